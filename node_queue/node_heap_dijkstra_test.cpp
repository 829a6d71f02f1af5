// A real client of the heap: shortest paths on grids must come out the same
// as with std::priority_queue, and the search must leave the flags as it used
// them (every cell settled, no node still queued).
#include "node_queue/testing/grid_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct grid_case {
  const char* name;
  int width;
  int height;
  std::uint32_t seed;
  bool fractional;
  int source;
};

// Degenerate shapes, corners and middles as sources, costs with many equal
// sums (whole numbers) and with rounding (fractions), and the benchmark's
// full 1000 x 1000 grid.
const grid_case kCases[] = {
    {"SingleCell", 1, 1, 1, false, 0},
    {"OneRow", 64, 1, 2, false, 10},
    {"OneColumn", 1, 64, 3, true, 63},
    {"SmallWhole", 37, 23, 4, false, 0},
    {"SmallFraction", 37, 23, 5, true, 37 * 11 + 18},
    {"WideFraction", 300, 40, 6, true, 299},
    {"FullWhole", 1000, 1000, 7, false, 0},
    {"FullFraction", 1000, 1000, 8, true, 500 * 1000 + 500},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const grid_case& c, std::ostream* os) {
  *os << c.name;
}

class DijkstraGrids : public testing::TestWithParam<grid_case> {};

TEST_P(DijkstraGrids, HeapDistancesEqualPriorityQueueDistances) {
  const grid_case& c = GetParam();
  const grid_search::grid g = grid_search::make_grid(c.width, c.height, c.seed, c.fractional);
  std::vector<float> expected;
  grid_search::shortest_paths_std(g, c.source, &expected);
  grid_search::heap_search s;
  std::vector<float> actual;
  grid_search::shortest_paths_heap(g, c.source, &s, &actual);

  ASSERT_EQ(actual.size(), expected.size());
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i] && ++mismatches <= 5) {
      ADD_FAILURE() << "cell " << i << ": heap " << actual[i] << ", priority_queue " << expected[i];
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(actual[static_cast<std::size_t>(c.source)], 0.0f);
  for (std::size_t i = 0; i < s.cells.size(); ++i) {
    ASSERT_TRUE(s.cells[i].mark) << "cell " << i << " never settled";
    ASSERT_FALSE(s.cells[i].in_heap) << "cell " << i << " left queued";
  }
  // Every push came out once: one per settled cell plus one per re-push.
  EXPECT_EQ(s.pops, s.cells.size() + s.spares_used);
}

INSTANTIATE_TEST_SUITE_P(Grids, DijkstraGrids, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<grid_case>& info) {
                           return std::string(info.param.name);
                         });

// With one cost everywhere the distances are known without either queue:
// the cost times the Manhattan distance.
TEST(DijkstraUniform, DistancesAreManhattan) {
  grid_search::grid g{41, 29, std::vector<float>(std::size_t{41} * 29, 2.0f)};
  const int sx = 13;
  const int sy = 20;
  grid_search::heap_search s;
  std::vector<float> dist;
  grid_search::shortest_paths_heap(g, sy * g.width + sx, &s, &dist);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const float want = 2.0f * static_cast<float>(std::abs(x - sx) + std::abs(y - sy));
      ASSERT_EQ(dist[static_cast<std::size_t>(y * g.width + x)], want) << x << "," << y;
    }
  }
}

}  // namespace
