// Map and scenario files as the A* benchmark reads them: generated maps
// survive a round trip with their optimal lengths, a user's file in the
// format's other spellings reads, and a bad file is refused with a message
// that says where and why, never with a crash.
#include "node_queue/testing/map_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using grid_search::grid_map;
using grid_search::path_length;
using grid_search::scenario;

bool read_map_text(const std::string& text, grid_map* m, std::string* error) {
  std::istringstream in(text);
  return grid_search::read_map(in, "t.map", m, error);
}

bool read_scen_text(const std::string& text, const grid_map& m, std::vector<scenario>* list,
                    std::string* error) {
  std::istringstream in(text);
  return grid_search::read_scenarios(in, "t.scen", m, list, error);
}

struct generated {
  const char* name;
  grid_map map;
};

TEST(MapFiles, GeneratedMapsRoundTripWithTheirOptimalLengths) {
  const generated maps[] = {
      {"arena", grid_search::make_arena(64, 48, 3)},
      {"maze", grid_search::make_maze(96, 80, 4)},
      {"rooms", grid_search::make_rooms(100, 70, 9, 5)},
  };
  for (const generated& g : maps) {
    const std::vector<scenario> made = grid_search::make_scenarios(g.map, 60, 11);
    ASSERT_EQ(made.size(), 60u) << g.name;
    std::ostringstream map_text;
    std::ostringstream scen_text;
    grid_search::write_map(map_text, g.map);
    grid_search::write_scenarios(scen_text, std::string(g.name) + ".map", g.map, made);

    grid_map m{};
    std::vector<scenario> read;
    std::string error;
    ASSERT_TRUE(read_map_text(map_text.str(), &m, &error)) << g.name << ": " << error;
    EXPECT_EQ(m.width, g.map.width) << g.name;
    EXPECT_EQ(m.height, g.map.height) << g.name;
    EXPECT_EQ(m.open, g.map.open) << g.name;
    ASSERT_TRUE(read_scen_text(scen_text.str(), m, &read, &error)) << g.name << ": " << error;
    ASSERT_EQ(read.size(), made.size()) << g.name;
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].q.start, made[i].q.start) << g.name << ", scenario " << i;
      EXPECT_EQ(read[i].q.goal, made[i].q.goal) << g.name << ", scenario " << i;
      EXPECT_EQ(read[i].bucket, made[i].bucket) << g.name << ", scenario " << i;
      EXPECT_EQ(made[i].bucket, static_cast<int>(made[i].optimal / 4)) << g.name << ", " << i;
      EXPECT_EQ(read[i].map_name, std::string(g.name) + ".map") << g.name << ", scenario " << i;
      EXPECT_EQ(read[i].line, static_cast<long>(i) + 2) << g.name << ", scenario " << i;
    }
    // The heap search agrees with the lengths as written to eight decimals.
    grid_search::astar_heap_search s;
    EXPECT_TRUE(grid_search::check_scenarios(
        "t.scen", read, [&](grid_search::query q) { return grid_search::astar_heap(m, q, &s); },
        &error))
        << g.name << ": " << error;
  }
}

// Generated queries have a path: a map with no open cell gets none, and
// one whose two open cells are apart gets only those from a cell to itself.
TEST(MapFiles, GeneratedScenariosHaveAPath) {
  const grid_map blocked{3, 2, std::vector<std::uint8_t>(6, 0)};
  EXPECT_TRUE(grid_search::make_scenarios(blocked, 5, 1).empty());
  const grid_map apart{3, 1, {1, 0, 1}};
  const std::vector<scenario> made = grid_search::make_scenarios(apart, 5, 1);
  EXPECT_EQ(made.size(), 5u);
  for (const scenario& s : made) {
    EXPECT_EQ(s.q.start, s.q.goal);
    EXPECT_EQ(s.optimal, 0.0);
  }
}

// Every terrain letter, Windows line endings, spaces for tabs, "version 1.0",
// blank lines and a start equal to its goal.
TEST(MapFiles, ReadsTheFormatsOtherSpellings) {
  const std::string map_text =
      "type octile\r\nheight 3\r\nwidth 4\r\nmap\r\n.GS.\r\n@OT.\r\nW...\r\n\r\n";
  grid_map m{};
  std::string error;
  ASSERT_TRUE(read_map_text(map_text, &m, &error)) << error;
  EXPECT_EQ(m.open, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1}));

  const std::string scen_text =
      "version 1.0\n"
      "0 a.map 4 3 0 0 3 2 5\n"
      "\n"
      "1\tsub/a.map\t4\t3\t2\t0\t2\t0\t0\r\n" +
      std::string("2 ") + std::string(grid_search::max_map_name_bytes, 'n') +
      " 4 3 0 0 0 0 0\n"
      // Numbers with leading zeros are decimal: 010 is ten, and 09 nine.
      "010 a.map 04 03 03 00 03 02 02\n"
      "09 a.map 4 3 0 0 0 0 0\n"
      // The longest number there may be: 20 digits.
      "00000000000000000007 a.map 4 3 0 0 0 0 0\n";
  std::vector<scenario> list;
  ASSERT_TRUE(read_scen_text(scen_text, m, &list, &error)) << error;
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[2].map_name.size(), grid_search::max_map_name_bytes);
  EXPECT_EQ(list[3].bucket, 10);
  EXPECT_EQ(list[3].q.start, 3);
  EXPECT_EQ(list[3].q.goal, 2 * 4 + 3);
  EXPECT_EQ(list[4].bucket, 9);
  EXPECT_EQ(list[5].bucket, 7);
  EXPECT_EQ(list[0].q.start, 0);
  EXPECT_EQ(list[0].q.goal, 2 * 4 + 3);
  EXPECT_DOUBLE_EQ(list[0].optimal, 5.0);
  EXPECT_EQ(list[1].q.start, 2);
  EXPECT_EQ(list[1].q.goal, 2);
  EXPECT_EQ(list[1].line, 4);
  grid_search::astar_std_search s;
  EXPECT_TRUE(grid_search::check_scenarios(
      "t.scen", list, [&](grid_search::query q) { return grid_search::astar_std(m, q, &s); },
      &error))
      << error;
}

const char kGoodMap[] = "type octile\nheight 2\nwidth 3\nmap\n..@\n...\n";

// Both files as a Windows editor saves them: a UTF-8 byte order mark first.
TEST(MapFiles, AByteOrderMarkMayStartEitherFile) {
  grid_map m{};
  std::string error;
  ASSERT_TRUE(
      read_map_text("\xef\xbb\xbftype octile\r\nheight 1\r\nwidth 2\r\nmap\r\n.@\r\n", &m, &error))
      << error;
  EXPECT_EQ(m.open, (std::vector<std::uint8_t>{1, 0}));
  std::vector<scenario> list;
  ASSERT_TRUE(read_scen_text("\xef\xbb\xbfversion 1\n0 a.map 2 1 0 0 0 0 0\n", m, &list, &error))
      << error;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].line, 2);
}

// The widest row allowed is a line of max_line_bytes, and reads; one byte
// more is a line longer than the format has, refused as such.
TEST(MapFiles, TheWidestRowReadsAndOneCellMoreIsTooLong) {
  const std::size_t widest = grid_search::max_line_bytes;
  ASSERT_EQ(widest, static_cast<std::size_t>(grid_search::max_map_side));
  const std::string header =
      "type octile\nheight 2\nwidth " + std::to_string(grid_search::max_map_side) + "\nmap\n";
  grid_map m{};
  std::string error;
  ASSERT_TRUE(read_map_text(
      header + std::string(widest, '.') + "\r\n" + std::string(widest, '@') + "\n", &m, &error))
      << error;
  EXPECT_EQ(m.open.size(), 2 * widest);
  EXPECT_FALSE(read_map_text(header + std::string(widest + 1, '.') + "\n", &m, &error));
  EXPECT_EQ(error, "t.map:5: the line is longer than " + std::to_string(widest) +
                       " bytes, the widest row a map may have");
}

// A stream of `head` and then `tail` over and over, that counts what it gave
// out: a file with no line feed, or endless lines, as large as any. `tail`'s
// length divides 4096. It ends after 64 MiB, so that a reader that reads a
// whole line fails the test instead of taking all memory.
struct endless_buffer : std::streambuf {
  std::string head;
  char chunk[4096];
  std::size_t served = 0;
  endless_buffer(const std::string& h, const std::string& tail) : head(h) {
    for (std::size_t i = 0; i < sizeof chunk; ++i) chunk[i] = tail[i % tail.size()];
    setg(&head[0], &head[0], &head[0] + head.size());
  }
  int_type underflow() override {
    if (served >= std::size_t{64} << 20) return traits_type::eof();
    served += sizeof chunk;
    setg(chunk, chunk, chunk + sizeof chunk);
    return traits_type::to_int_type(chunk[0]);
  }
};

// Endless files: a line without end is refused once it is longer than the
// longest valid line; endless lines (blank ones after a map's rows, queries
// or blank lines in a scenario file) at the first line past the bound, by
// its number.
TEST(MapFiles, EndlessFilesAreRefusedAtTheirBound) {
  struct endless_case {
    const char* name;
    const char* head;
    std::string message;
    bool map;  // else a scenario file
    std::string tail;
  };
  const std::size_t one_line = grid_search::max_line_bytes;
  // The bounds as the header documents them, 2^14 blank lines and 2^18
  // lines of queries, written out: a changed bound must fail here.
  const std::string blank_lines_past_the_map =
      "t.map:16390: more than 16384 blank lines after the rows";
  const std::string queries_past_the_bound = "t.scen:262146: more than 262144 lines of queries";
  const endless_case cases[] = {
      {"MapFirstLine", "", "t.map:1: the line is longer than", true, "x"},
      {"MapHeaderValue", "type octile\nheight ", "t.map:2: the line is longer than", true, "7"},
      {"MapRow", "type octile\nheight 2\nwidth 3\nmap\n...\n", "t.map:6: the line is longer than",
       true, "."},
      {"MapAfterTheRows", "type octile\nheight 1\nwidth 3\nmap\n...\n",
       "t.map:6: the line is longer than", true, " "},
      {"MapBlankLinesAfterTheRows", "type octile\nheight 1\nwidth 3\nmap\n...\n",
       blank_lines_past_the_map, true, "\r\n"},
      {"ScenFirstLine", "\xef\xbb\xbf", "t.scen:1: the line is longer than", false, "v"},
      {"ScenQuery", "version 1\n0 a.map 3 2 0 0 1 1 1.41421356\n0 a.map",
       "t.scen:3: the line is longer than", false, "\t"},
      // 32 bytes a line.
      {"ScenQueries", "version 1\n", queries_past_the_bound, false,
       "0 a.map 3 2 0 0 1 1 1.41421356 \n"},
      {"ScenBlankLines", "version 1\n0 a.map 3 2 0 0 1 1 1.41421356\n", queries_past_the_bound,
       false, "\n"},
  };
  grid_map good{};
  std::string error;
  ASSERT_TRUE(read_map_text(kGoodMap, &good, &error)) << error;
  for (const endless_case& c : cases) {
    endless_buffer buffer(c.head, c.tail);
    std::istream in(&buffer);
    grid_map m{};
    std::vector<scenario> list;
    const bool ok = c.map ? grid_search::read_map(in, "t.map", &m, &error)
                          : grid_search::read_scenarios(in, "t.scen", good, &list, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.name << ": " << error;
    const std::size_t lines = static_cast<std::size_t>(grid_search::max_scenario_queries) + 2;
    // A line without end, or lines up to the bound.
    const std::size_t most =
        c.tail.find('\n') == std::string::npos ? one_line : lines * c.tail.size();
    EXPECT_LE(buffer.served, most + 2 * sizeof buffer.chunk) << c.name;
  }
}

// A stream of `head` that then fails as it reads, by throwing `thrown`: the
// file streams of some libraries do on a directory or an I/O error.
template <typename Thrown>
struct throwing_buffer : std::streambuf {
  std::string head;
  explicit throwing_buffer(const std::string& h) : head(h) {
    setg(&head[0], &head[0], &head[0] + head.size());
  }
  int_type underflow() override { throw Thrown("read"); }
};

struct bad_alloc_with_text : std::bad_alloc {
  explicit bad_alloc_with_text(const char*) {}
};

// A failed read ends the reading with a message that names the line where
// it failed; a failed allocation is not a failed read, and goes on up.
TEST(MapFiles, AStreamThatFailsToReadIsRefusedAtItsLine) {
  struct failing_case {
    const char* name;
    const char* head;
    const char* message;
    bool map;
  };
  const failing_case cases[] = {
      {"MapFirstLine", "", "t.map:1: the file cannot be read", true},
      {"MapInALine", "type octile\nhei", "t.map:2: the file cannot be read", true},
      {"MapAfterALine", "type octile\nheight 2\n", "t.map:3: the file cannot be read", true},
      {"MapAfterTheRows", "type octile\nheight 1\nwidth 3\nmap\n...\n",
       "t.map:6: the file cannot be read", true},
      {"ScenFirstLine", "", "t.scen:1: the file cannot be read", false},
      {"ScenAfterAQuery", "version 1\n0 a.map 3 2 0 0 1 1 1.41421356\n",
       "t.scen:3: the file cannot be read", false},
  };
  grid_map good{};
  std::string error;
  ASSERT_TRUE(read_map_text(kGoodMap, &good, &error)) << error;
  for (const failing_case& c : cases) {
    throwing_buffer<std::runtime_error> buffer(c.head);
    std::istream in(&buffer);
    grid_map m{};
    std::vector<scenario> list;
    error.clear();
    const bool ok = c.map ? grid_search::read_map(in, "t.map", &m, &error)
                          : grid_search::read_scenarios(in, "t.scen", good, &list, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(error, c.message) << c.name;

    throwing_buffer<bad_alloc_with_text> no_memory(c.head);
    std::istream in_no_memory(&no_memory);
    EXPECT_THROW(
        (void)(c.map ? grid_search::read_map(in_no_memory, "t.map", &m, &error)
                     : grid_search::read_scenarios(in_no_memory, "t.scen", good, &list, &error)),
        std::bad_alloc)
        << c.name;
  }
  // A stream without a buffer has nothing to read: an empty file.
  std::istream no_buffer(nullptr);
  grid_map m{};
  std::vector<scenario> list;
  EXPECT_FALSE(grid_search::read_map(no_buffer, "t.map", &m, &error));
  EXPECT_EQ(error, "t.map:1: the file ends where 'type' was expected");
  EXPECT_FALSE(grid_search::read_scenarios(no_buffer, "t.scen", good, &list, &error));
  EXPECT_EQ(error, "t.scen:1: empty file: expected 'version 1'");
}

// A 2048 x 2048 open map, where every length is the octile distance, with
// long diagonal queries: each corner to the opposite one, and random pairs.
// Lengths there reach 2896, past 2048, where the float keys of two lengths
// whose diagonal counts differ can round equal; both searches, through both
// forms of the heap, must still find the shortest lengths, as the check of
// a file's lengths accepts them.
TEST(MapFiles, LongQueriesOnALargeOpenMapFindLengthsTheCheckAccepts) {
  const int side = 2048;
  const grid_map m{side, side, std::vector<std::uint8_t>(std::size_t{side} * side, 1)};
  const int last = side * side - 1;
  std::vector<grid_search::query> queries = {
      {0, last}, {last, 0}, {side - 1, last - (side - 1)}, {last - (side - 1), side - 1}};
  for (const grid_search::query& q : grid_search::make_queries(m, 8, 31)) queries.push_back(q);
  grid_search::astar_heap_search hs;
  grid_search::astar_std_search ss;
  for (const grid_search::query& q : queries) {
    const path_length want = grid_search::octile(m, q.start, q.goal);
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.8f", grid_search::length_value(want));
    const double in_file = std::strtod(text, nullptr);
    const path_length found[3] = {grid_search::astar_heap(m, q, &hs),
                                  grid_search::astar_heap<grid_search::inline_heap>(m, q, &hs),
                                  grid_search::astar_std(m, q, &ss)};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(found[i], want) << q.start << " to " << q.goal << ", search " << i;
      EXPECT_TRUE(grid_search::matches_optimal(found[i], in_file))
          << q.start << " to " << q.goal << ", search " << i;
    }
  }
}

struct bad_case {
  const char* name;
  std::string text;
  const char* message;  // the start of the message, after the file name
};

TEST(MapFiles, BadMapsAreRefusedWithWhereAndWhy) {
  const bad_case cases[] = {
      {"Empty", "", "t.map:1: the file ends where 'type' was expected"},
      {"NoHeader", "..@\n...\n", "t.map:1: expected 'type <value>'"},
      {"HeaderWithoutType", "height 2\nwidth 3\nmap\n..@\n...\n", "t.map:1: expected 'type"},
      {"NotOctile", "type hex\nheight 2\nwidth 3\nmap\n..@\n...\n", "t.map:1: map type 'hex'"},
      // Control characters are quoted as escapes, not as what a terminal makes of them.
      {"CarriageReturnInType", "type octile\r\r\nheight 2\n",
       "t.map:1: map type 'octile\\r' is not 'octile'"},
      {"ControlCharactersInAHeaderLine", "type octile\nheight\x01\x7f 2\x1b\n",
       "t.map:2: expected 'height <value>', found 'height\\x01\\x7f 2\\x1b'"},
      {"TabsInAHeaderLine", "type octile\nheight\t2\t3\n",
       "t.map:2: expected 'height <value>', found 'height\\t2\\t3'"},
      {"HeightMissing", "type octile\nwidth 3\nmap\n", "t.map:2: expected 'height"},
      {"WidthNotANumber", "type octile\nheight 2\nwidth 3x\nmap\n", "t.map:3: width '3x'"},
      {"WidthZero", "type octile\nheight 2\nwidth 0\nmap\n", "t.map:3: width '0'"},
      {"HeightNegative", "type octile\nheight -2\nwidth 3\nmap\n", "t.map:2: height '-2'"},
      {"HeightHuge", "type octile\nheight 99999999999999999999\nwidth 3\nmap\n", "t.map:2: height"},
      {"TooManyCells", "type octile\nheight 16384\nwidth 16384\nmap\n", "t.map:3: a map of"},
      // 2^26 cells are allowed (their rows are then looked for), one row more is not.
      {"AsManyCellsAsAllowed", "type octile\nheight 8192\nwidth 8192\nmap\n",
       "t.map:5: the file ends after 0 of 8192 rows"},
      {"OneRowTooMany", "type octile\nheight 8193\nwidth 8192\nmap\n",
       "t.map:3: a map of 8192 x 8193 is larger than 67108864 cells"},
      {"NoMapLine", "type octile\nheight 2\nwidth 3\n..@\n...\n", "t.map:4: expected 'map'"},
      {"RowTooShort", "type octile\nheight 2\nwidth 3\nmap\n..@\n..\n",
       "t.map:6: row 1 has 2 cells, the width is 3"},
      {"RowTooLong", "type octile\nheight 2\nwidth 3\nmap\n..@.\n...\n",
       "t.map:5: row 0 has 4 cells"},
      {"TooFewRows", "type octile\nheight 2\nwidth 3\nmap\n..@\n",
       "t.map:6: the file ends after 1 of 2 rows"},
      {"UnknownTerrain", "type octile\nheight 2\nwidth 3\nmap\n..@\n.#.\n",
       "t.map:6: cell 1 of row 1 is '#'"},
      {"ControlCharacter", "type octile\nheight 2\nwidth 3\nmap\n..@\n.\x01.\n",
       "t.map:6: cell 1 of row 1 is 0x01"},
      {"Space", "type octile\nheight 2\nwidth 3\nmap\n..@\n. .\n",
       "t.map:6: cell 1 of row 1 is ' '"},
      {"DeleteCharacter", "type octile\nheight 2\nwidth 3\nmap\n..@\n.\x7f.\n",
       "t.map:6: cell 1 of row 1 is 0x7f"},
      {"TextAfterTheRows", "type octile\nheight 2\nwidth 3\nmap\n..@\n...\n...\n",
       "t.map:7: text after the 2 rows"},
      {"ByteOrderMarkOnLine2", "type octile\n\xef\xbb\xbfheight 2\nwidth 3\nmap\n..@\n...\n",
       "t.map:2: expected 'height <value>'"},
      {"ByteOrderMarkTwice", "\xef\xbb\xbf\xef\xbb\xbftype octile\nheight 2\nwidth 3\nmap\n",
       "t.map:1: expected 'type <value>'"},
      {"FirstLineAsLongAsAQuote", std::string(40, 'x') + "\n",
       "t.map:1: expected 'type <value>', found 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'"},
      {"LongFirstLine", std::string(5000, 'x') + "\n",
       "t.map:1: expected 'type <value>', found 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' "
       "(the first 40 of 5000 bytes)"},
      {"LongFirstLineCutBeforeAUtf8Character",
       std::string(39, 'x') + "\xc3\xa9" + std::string(5000, 'x') + "\n",
       "t.map:1: expected 'type <value>', found 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' "
       "(the first 39 of 5041 bytes)"},
      // No whole character in the bytes that a message may quote: none quoted.
      {"LongFirstLineOfContinuationBytes", std::string(50, '\x80') + "\n",
       "t.map:1: expected 'type <value>', found '...' (the first 0 of 50 bytes)"},
      {"LongMapType", "type " + std::string(3000, 'h') + "\n",
       "t.map:1: map type 'hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh...' (the first 40 of 3000"},
      {"LongWidth", "type octile\nheight 2\nwidth " + std::string(3000, '3') + "\n",
       "t.map:3: width '3333333333333333333333333333333333333333...' (the first 40 of 3000"},
      {"LineLongerThanAnyRow",
       "type octile\nheight 2\nwidth 3\n" + std::string(grid_search::max_line_bytes + 1, ' '),
       "t.map:4: the line is longer than 16384 bytes, the widest row a map may have"},
  };
  for (const bad_case& c : cases) {
    grid_map m{7, 7, {}};
    std::string error;
    EXPECT_FALSE(read_map_text(c.text, &m, &error)) << c.name;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(m.width, 7) << c.name << ": a refused file leaves the map as it was";
    EXPECT_LT(error.size(), 160u) << c.name << ": " << error;
  }
}

TEST(MapFiles, BadScenariosAreRefusedWithWhereAndWhy) {
  grid_map m{};
  std::string error;
  ASSERT_TRUE(read_map_text(kGoodMap, &m, &error)) << error;
  const bad_case cases[] = {
      {"Empty", "", "t.scen:1: empty file"},
      {"NoVersion", "0 a.map 3 2 0 0 1 1 1.41421356\n", "t.scen:1: expected 'version 1'"},
      {"OtherVersion", "version 2\n0 a.map 3 2 0 0 1 1 1\n", "t.scen:1: expected 'version 1'"},
      {"CarriageReturnInVersion", "version 1\r\r\n",
       "t.scen:1: expected 'version 1', found 'version 1\\r'"},
      {"MapNameTooLong",
       "version 1\n0 " + std::string(grid_search::max_map_name_bytes + 1, 'n') + " 3 2 0 0 1 1 1\n",
       "t.scen:2: map name 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...' (the first 40 of 1025 "
       "bytes) "
       "is longer than 1024 bytes"},
      {"NoQueries", "version 1\n\n", "t.scen:2: no queries"},
      {"TooFewFields", "version 1\n0 a.map 3 2 0 0 1 1\n", "t.scen:2: expected 9 fields"},
      {"TooManyFields", "version 1\n0 a.map 3 2 0 0 1 1 1 1\n", "t.scen:2: expected 9 fields"},
      {"StartNotANumber", "version 1\n0 a.map 3 2 x 0 1 1 1\n", "t.scen:2: start x 'x'"},
      {"StartOf21Digits", "version 1\n0 a.map 3 2 000000000000000000001 0 1 1 1\n",
       "t.scen:2: start x '000000000000000000001' is not a whole number from 0 up"},
      {"NegativeGoal", "version 1\n0 a.map 3 2 0 0 -1 1 1\n", "t.scen:2: goal x '-1'"},
      {"WrongWidth", "version 1\n0 a.map 4 2 0 0 1 1 1\n",
       "t.scen:2: the query is for a 4 x 2 map, the map is 3 x 2"},
      {"WrongHeight", "version 1\n0 a.map 3 3 0 0 1 1 1\n", "t.scen:2: the query is for a 3 x 3"},
      {"StartOutside", "version 1\n0 a.map 3 2 3 0 1 1 1\n",
       "t.scen:2: start (3, 0) is outside the map"},
      {"GoalOutside", "version 1\n0 a.map 3 2 0 0 1 2 1\n",
       "t.scen:2: goal (1, 2) is outside the map"},
      {"StartBlocked", "version 1\n0 a.map 3 2 2 0 1 1 1\n",
       "t.scen:2: start (2, 0) is on a blocked cell"},
      {"GoalBlockedOnALaterLine", "version 1\n0 a.map 3 2 0 0 1 1 1\n0 a.map 3 2 0 0 2 0 2\n",
       "t.scen:3: goal (2, 0) is on a blocked cell"},
      {"LengthNotANumber", "version 1\n0 a.map 3 2 0 0 1 1 abc\n", "t.scen:2: length 'abc'"},
      {"LengthNaN", "version 1\n0 a.map 3 2 0 0 1 1 nan\n", "t.scen:2: length 'nan'"},
      {"LengthInfinite", "version 1\n0 a.map 3 2 0 0 1 1 inf\n", "t.scen:2: length 'inf'"},
      {"LengthNegative", "version 1\n0 a.map 3 2 0 0 1 1 -1\n", "t.scen:2: length '-1'"},
      {"ByteOrderMarkOnLine2",
       "version 1\n\xef\xbb\xbf"
       "0 a.map 3 2 0 0 1 1 1\n",
       "t.scen:2: bucket '\xef\xbb\xbf"
       "0' is not"},
      {"LongVersionLine", "version 1" + std::string(5000, ' ') + "x\n",
       "t.scen:1: expected 'version 1', found 'version 1                               ...' "
       "(the first 40 of 5010 bytes)"},
      {"LongLength", "version 1\n0 a.map 3 2 0 0 1 1 " + std::string(2000, '1') + "\n",
       "t.scen:2: length '1111111111111111111111111111111111111111...' (the first 40 of 2000"},
      {"LongStart", "version 1\n0 a.map 3 2 " + std::string(2000, '0') + "1 0 1 1 1\n",
       "t.scen:2: start x '0000000000000000000000000000000000000000...' (the first 40 of 2001"},
      {"LineLongerThanAnyRow",
       "version 1\n0 a.map 3 2 0 0 1 1 1.41421356\n0 " +
           std::string(grid_search::max_line_bytes, 'a') + ".map 3 2 0 0 1 1 1\n",
       "t.scen:3: the line is longer than 16384 bytes"},
  };
  for (const bad_case& c : cases) {
    std::vector<scenario> list(3);
    EXPECT_FALSE(read_scen_text(c.text, m, &list, &error)) << c.name;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(list.size(), 3u) << c.name << ": a refused file leaves the list as it was";
    EXPECT_LT(error.size(), 160u) << c.name << ": " << error;
  }
}

TEST(MapFiles, LengthsMustMatchWithinOneInTenThousand) {
  struct length_case {
    path_length found;
    double optimal;
    bool matches;
  };
  const length_case cases[] = {
      {{3, 2}, 3 + 2 * 1.4142135623730951, true},
      {{3, 2}, 5.82842712, true},  // eight decimals, as the files have them
      {{3, 2}, 5.8284 * (1 + 0.9e-4), true},
      {{3, 2}, 5.828427 * (1 + 1.1e-4), false},
      {{3, 2}, 5.828427 * (1 - 1.1e-4), false},
      {{5, 0}, 3 + 2 * 1.4142135623730951, false},  // another path's length
      {{0, 0}, 0, true},
      {{1, 0}, 0, false},
      {grid_search::no_path, 3, false},
  };
  for (const length_case& c : cases) {
    EXPECT_EQ(grid_search::matches_optimal(c.found, c.optimal), c.matches)
        << c.found.straight << " straight, " << c.found.diagonal << " diagonal against "
        << c.optimal;
  }
}

TEST(MapFiles, AWrongOptimalLengthNamesItsLine) {
  grid_map m{};
  std::vector<scenario> list;
  std::string error;
  ASSERT_TRUE(read_map_text(kGoodMap, &m, &error)) << error;
  // (0,0) to (1,1) is one diagonal; (0,0) to (2,1) is one straight and one
  // diagonal, not the two straight moves that the file claims.
  ASSERT_TRUE(
      read_scen_text("version 1\n0 a.map 3 2 0 0 1 1 1.41421356\n"
                     "0 a.map 3 2 0 0 2 1 2\n",
                     m, &list, &error))
      << error;
  grid_search::astar_heap_search s;
  EXPECT_FALSE(grid_search::check_scenarios(
      "t.scen", list, [&](grid_search::query q) { return grid_search::astar_heap(m, q, &s); },
      &error));
  EXPECT_EQ(error,
            "t.scen:3: the search finds a length of 2.41421356 (1 straight, 1 diagonal), the "
            "file's is 2.00000000");
  // The largest length a file may give is quoted whole.
  ASSERT_TRUE(read_scen_text("version 1\n0 a.map 3 2 0 0 1 1 1e300\n", m, &list, &error)) << error;
  EXPECT_FALSE(grid_search::check_scenarios(
      "t.scen", list, [&](grid_search::query q) { return grid_search::astar_heap(m, q, &s); },
      &error));
  char huge[400];
  (void)std::snprintf(huge, sizeof huge, "%.8f", 1e300);
  EXPECT_EQ(error,
            "t.scen:2: the search finds a length of 1.41421356 (0 straight, 1 diagonal), "
            "the file's is " +
                std::string(huge));
}

// Random damage to a good pair of files: each result is a refusal with a
// message, or a map and queries that a search can run on safely.
TEST(MapFiles, DamagedFilesAreRefusedOrSafe) {
  const grid_map original = grid_search::make_rooms(30, 20, 6, 8);
  std::ostringstream map_out;
  std::ostringstream scen_out;
  grid_search::write_map(map_out, original);
  grid_search::write_scenarios(scen_out, "r.map", original,
                               grid_search::make_scenarios(original, 20, 9));
  const std::string good[2] = {map_out.str(), scen_out.str()};
  const char alphabet[] = ".@GSOTW#0123456789-x \t\r\n";
  // A fixed seed, so that a failure can be replayed.
  std::mt19937 rng(12);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  int refused[2] = {0, 0};
  for (int round = 0; round < 3000; ++round) {
    const int which = round % 2;
    std::string text = good[which];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0:
          text[at] = alphabet[rng() % (sizeof alphabet - 1)];
          break;
        case 1:
          text.erase(at, 1 + rng() % 8);
          break;
        case 2:
          text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
        default:
          text.resize(at);  // a file cut short
          break;
      }
    }
    grid_map m = original;
    std::vector<scenario> list;
    std::string error;
    bool ok = false;
    if (which == 0) {
      ok = read_map_text(text, &m, &error);
      if (ok) {
        ASSERT_EQ(m.open.size(), static_cast<std::size_t>(m.width) * m.height) << text;
      }
    } else {
      ok = read_scen_text(text, original, &list, &error);
      if (ok) {
        grid_search::astar_std_search s;
        for (const scenario& sc : list) {
          ASSERT_TRUE(grid_search::is_open(original, sc.q.start % 30, sc.q.start / 30)) << text;
          ASSERT_TRUE(grid_search::is_open(original, sc.q.goal % 30, sc.q.goal / 30)) << text;
          (void)grid_search::astar_std(original, sc.q, &s);
        }
      }
    }
    if (!ok) {
      ++refused[which];
      ASSERT_EQ(error.rfind(which == 0 ? "t.map:" : "t.scen:", 0), 0u) << error;
    }
  }
  // Most damage is seen; a change inside a number or an edit to an open cell
  // may leave a valid file.
  EXPECT_GT(refused[0], 1000);
  EXPECT_GT(refused[1], 500);
}

}  // namespace
