// A* as a game uses the heap: `mark` is the closed set, `in_heap` the open
// one. Every query's path length must equal that of the same search with
// std::priority_queue, and small maps with a known answer pin the moves down.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "node_queue/testing/grid_search.h"

namespace {

using grid_search::grid_map;
using grid_search::path_length;
using grid_search::query;

std::string describe(path_length p) {
  return p == grid_search::no_path ? std::string("no path")
                                   : std::to_string(p.straight) + " straight + " +
                                         std::to_string(p.diagonal) + " diagonal";
}

// A map drawn as text: '#' blocked, anything else open.
grid_map from_rows(const std::vector<std::string>& rows) {
  grid_map m{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  for (const std::string& row : rows) {
    for (char c : row) {
      m.open.push_back(c == '#' ? 0 : 1);
    }
  }
  return m;
}

struct map_case {
  const char* name;
  grid_map (*make)(int, int, std::uint32_t);
  int size;
  std::uint32_t seed;
  int queries;
};

// The benchmark's maps and more seeds of each; the searches keep their memory
// from one query to the next, as they do in the benchmark.
const map_case kMaps[] = {
    {"Arena", grid_search::make_arena, 50, 1, 2000},
    {"ArenaOtherSeed", grid_search::make_arena, 50, 2, 2000},
    {"SmallArena", grid_search::make_arena, 9, 3, 300},
    {"Maze", grid_search::make_maze, 512, 1, 40},
    {"Rooms",
     [](int w, int h, std::uint32_t seed) { return grid_search::make_rooms(w, h, 15, seed); }, 256,
     4, 200},
    {"MazeOtherSeed", grid_search::make_maze, 512, 2, 40},
};

void PrintTo(const map_case& c, std::ostream* os) {
  *os << c.name;
}

class AStarMaps : public testing::TestWithParam<map_case> {};

TEST_P(AStarMaps, HeapLengthsEqualPriorityQueueLengths) {
  const map_case& c = GetParam();
  const grid_map m = c.make(c.size, c.size, c.seed);
  const std::vector<query> queries = grid_search::make_queries(m, c.queries, c.seed + 100);
  grid_search::astar_heap_search heap_search;
  grid_search::astar_heap_search inline_search;
  grid_search::astar_std_search std_search;
  int found = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const path_length ours = grid_search::astar_heap(m, queries[i], &heap_search);
    const path_length theirs = grid_search::astar_std(m, queries[i], &std_search);
    ASSERT_EQ(ours, theirs) << "query " << i << ": heap " << describe(ours) << ", priority_queue "
                            << describe(theirs);
    const path_length inlined =
        grid_search::astar_heap<grid_search::inline_heap>(m, queries[i], &inline_search);
    ASSERT_EQ(inlined, theirs) << "query " << i << ": inline heap " << describe(inlined)
                               << ", priority_queue " << describe(theirs);
    // The two forms of the heap do the same work, pop for pop.
    ASSERT_EQ(inline_search.state.pops, heap_search.state.pops) << "query " << i;
    found += ours != grid_search::no_path;
    // The start is closed by the first pop of every query.
    ASSERT_TRUE(heap_search.cells[static_cast<std::size_t>(queries[i].start)].mark);
  }
  // Mostly connected maps: nearly every query has a path.
  EXPECT_GT(found, c.queries * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Maps, AStarMaps, testing::ValuesIn(kMaps),
                         [](const testing::TestParamInfo<map_case>& info) {
                           return std::string(info.param.name);
                         });

struct known_case {
  const char* name;
  std::vector<std::string> rows;  // 'S' start, 'G' goal
  path_length want;
};

// Built on first use: the rows are strings, whose construction may throw.
const std::vector<known_case>& known_cases() {
  static const std::vector<known_case> cases = {
      {"SameCell", {"S"}, {0, 0}},
      {"OpenDiagonal", {"S...", "....", "....", "...G"}, {0, 3}},
      {"OpenOctile", {"S.....", "......", ".....G"}, {3, 2}},
      // The diagonal step would cut the corner of the wall: two straight moves.
      {"NoCornerCutting", {"S#", ".G"}, {2, 0}},
      {"NoSqueezeBetweenDiagonalWalls", {"S#", "#G"}, grid_search::no_path},
      // Under the wall and back up, never past its corners diagonally.
      {"AroundAWall", {"S.#..", "..#..", "..#.G", "....."}, {4, 2}},
      {"Walled", {"S.#..", "..#..", "..#.G", "..#.."}, grid_search::no_path},
  };
  return cases;
}

void PrintTo(const known_case& c, std::ostream* os) {
  *os << c.name;
}

class AStarKnown : public testing::TestWithParam<known_case> {};

TEST_P(AStarKnown, BothSearchesFindTheKnownLength) {
  const known_case& c = GetParam();
  const grid_map m = from_rows(c.rows);
  query q{-1, -1};
  for (std::size_t y = 0; y < c.rows.size(); ++y) {
    for (std::size_t x = 0; x < c.rows[y].size(); ++x) {
      const int cell = static_cast<int>(y) * m.width + static_cast<int>(x);
      if (c.rows[y][x] == 'S') {
        q.start = cell;
      }
      if (c.rows[y][x] == 'G') {
        q.goal = cell;
      }
    }
  }
  if (q.goal < 0) {
    q.goal = q.start;
  }
  grid_search::astar_heap_search heap_search;
  grid_search::astar_std_search std_search;
  EXPECT_EQ(grid_search::astar_heap(m, q, &heap_search), c.want)
      << describe(grid_search::astar_heap(m, q, &heap_search));
  EXPECT_EQ(grid_search::astar_std(m, q, &std_search), c.want)
      << describe(grid_search::astar_std(m, q, &std_search));
}

INSTANTIATE_TEST_SUITE_P(Maps, AStarKnown, testing::ValuesIn(known_cases()),
                         [](const testing::TestParamInfo<known_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
