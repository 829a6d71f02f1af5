// Test and benchmark support: octile grid maps and their queries in the text
// formats that grid path-search benchmarks share, so that the A* benchmark
// runs on a user's own maps as well as on generated ones. Not installed.
//
// A map file:
//   type octile
//   height H
//   width W
//   map
//   H rows of W cells: '.', 'G', 'S' open; '@', 'O', 'T', 'W' blocked
// A scenario file:
//   version 1
//   one query a line, fields separated by white space:
//   bucket  map-name  width  height  start-x  start-y  goal-x  goal-y  optimal-length
// x is the column and y the row, both from 0 at the top left.
//
// Either file may start with a UTF-8 byte order mark, which is skipped, and
// its lines may end in a carriage return as well as the line feed.
//
// The readers never trust the input: every fault (a missing or wrong header
// line, a bad number, a row of the wrong width, a cell character of no known
// terrain, a query outside the map or on a blocked cell, ...) makes them
// return false with a one-line message that names the file and line. A
// message quotes at most max_quoted_bytes of a line or field, marked as cut,
// with control characters written as escapes (\r, \x01). A stream that
// fails to read (a directory, an I/O error) is refused in the same form.
// No valid line is longer than max_line_bytes (and its carriage return); a
// longer one is refused as soon as max_line_bytes + 2 of its bytes are read,
// so a file with no line feed costs no more memory than one line. A scenario
// file holds at most max_scenario_queries lines of queries, each map name at
// most max_map_name_bytes, and a map file at most max_map_side blank lines
// after its rows; the line after the last allowed is refused as soon as it is
// read, so an endless file costs no more than the largest valid one.
#ifndef NODE_QUEUE_TESTING_MAP_FILES_H
#define NODE_QUEUE_TESTING_MAP_FILES_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <istream>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "node_queue/testing/grid_search.h"

namespace grid_search {

// Large enough for any game map, small enough that a corrupt header cannot
// ask for gigabytes.
constexpr long max_map_side = 1 << 14;
constexpr long max_map_cells = 1L << 26;

// The longest line of either format, line end not counted: the widest map row
// allowed. A header or query line is far shorter; a query's map name would
// need a path of over 16 000 bytes to reach it.
constexpr std::size_t max_line_bytes = max_map_side;

// How much of a line or field a message quotes.
constexpr std::size_t max_quoted_bytes = 40;

// The most queries a scenario file may hold, and the longest map name of a
// query: far more than any map has, and at most about 300 MB of queries
// kept (x86-64) should a file reach both. Blank lines after the version line
// count as queries here.
constexpr long max_scenario_queries = 1L << 18;
constexpr std::size_t max_map_name_bytes = 1024;

struct scenario {
  int bucket;
  std::string map_name;
  query q;
  double optimal;  // the file's length of a shortest path
  long line;       // where the query is in its file, for messages
};

namespace map_files_detail {

// Splits `line` at runs of spaces and tabs.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A decimal integer in [lo, hi] and nothing else.
inline bool to_long(const std::string& s, long lo, long hi, long* out) {
  if (s.empty() || s.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A finite, non-negative decimal number and nothing else.
inline bool to_length(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0) return false;
  *out = v;
  return true;
}

// `text` with each control character as an escape, so that a stray carriage
// return or tab shows in a message instead of moving the cursor.
inline std::string escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 32 && c != 127) {
      out.push_back(ch);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char shown[8];
      (void)std::snprintf(shown, sizeof shown, "\\x%02x", c);
      out += shown;
    }
  }
  return out;
}

// `text` in quotes, escaped: whole when short, else its first
// max_quoted_bytes (not splitting a UTF-8 character) and a mark that it was
// cut.
inline std::string quoted(const std::string& text) {
  if (text.size() <= max_quoted_bytes) return "'" + escaped(text) + "'";
  std::size_t n = max_quoted_bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  return "'" + escaped(text.substr(0, n)) + "...' (the first " + std::to_string(n) + " of " +
         std::to_string(text.size()) + " bytes)";
}

// Reads lines, dropping a UTF-8 byte order mark at the start of the file and
// a trailing carriage return (files written on Windows), and counts them for
// messages. A line longer than max_line_bytes ends the reading there: next()
// returns false with `too_long` set, and the rest of the line is never read.
// A stream that throws as it reads (a file stream on a directory does)
// ends it too, with `read_error` set; only a failed allocation goes on.
struct line_reader {
  using traits = std::streambuf::traits_type;
  std::istream* in;
  std::string name;
  long number = 0;
  bool too_long = false;
  bool read_error = false;
  traits::int_type get(std::streambuf* buf) {
    try {
      return buf->sbumpc();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      read_error = true;
      return traits::eof();
    }
  }
  bool next(std::string* line) {
    line->clear();
    if (too_long || read_error) return false;
    std::streambuf* buf = in->rdbuf();
    if (buf == nullptr) return false;
    traits::int_type c = get(buf);
    if (traits::eq_int_type(c, traits::eof()) && !read_error) return false;
    ++number;
    if (read_error) return false;
    // A carriage return before the line feed is not counted in the bound.
    while (!traits::eq_int_type(c, traits::eof()) && traits::to_char_type(c) != '\n') {
      if (line->size() > max_line_bytes) {
        too_long = true;
        return false;
      }
      line->push_back(traits::to_char_type(c));
      c = get(buf);
    }
    if (read_error) return false;
    if (number == 1 && line->compare(0, 3, "\xef\xbb\xbf") == 0) line->erase(0, 3);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (line->size() > max_line_bytes) {
      too_long = true;
      return false;
    }
    return true;
  }
  bool fail(std::string* error, const std::string& what) const {
    *error = name + ":" + std::to_string(number) + ": " + what;
    return false;
  }
  // After next() returned false: the line that was too long or could not be
  // read, or else `what` said of the line after the last one.
  bool fail_at_end(std::string* error, const std::string& what) {
    if (read_error) return fail(error, "the file cannot be read");
    if (too_long) {
      return fail(error, "the line is longer than " + std::to_string(max_line_bytes) +
                             " bytes, the widest row a map may have");
    }
    ++number;
    return fail(error, what);
  }
};

// The next line must be "<keyword> <value>"; its value goes to *value.
inline bool header_line(line_reader* r, const char* keyword, std::string* value,
                        std::string* error) {
  std::string line;
  if (!r->next(&line)) {
    return r->fail_at_end(error, std::string("the file ends where '") + keyword + "' was expected");
  }
  const std::vector<std::string> f = fields(line);
  if (f.size() != 2 || f[0] != keyword) {
    return r->fail(error, std::string("expected '") + keyword + " <value>', found " +
                              map_files_detail::quoted(line));
  }
  *value = f[1];
  return true;
}

inline bool header_size(line_reader* r, const char* keyword, long* out, std::string* error) {
  std::string v;
  if (!header_line(r, keyword, &v, error)) return false;
  if (!to_long(v, 1, max_map_side, out)) {
    return r->fail(error, std::string(keyword) + " " + map_files_detail::quoted(v) +
                              " is not a whole number from 1 to " + std::to_string(max_map_side));
  }
  return true;
}

}  // namespace map_files_detail

// For the messages of the files' users too (a file's name, a filter).
using map_files_detail::escaped;

// Reads a map file; `name` is used in messages only.
inline bool read_map(std::istream& in, const std::string& name, grid_map* out, std::string* error) {
  map_files_detail::line_reader r{&in, name};
  std::string line;
  std::string type;
  if (!map_files_detail::header_line(&r, "type", &type, error)) return false;
  if (type != "octile") {
    return r.fail(error, "map type " + map_files_detail::quoted(type) + " is not 'octile'");
  }
  long height = 0;
  long width = 0;
  if (!map_files_detail::header_size(&r, "height", &height, error) ||
      !map_files_detail::header_size(&r, "width", &width, error)) {
    return false;
  }
  if (width * height > max_map_cells) {
    return r.fail(error, "a map of " + std::to_string(width) + " x " + std::to_string(height) +
                             " is larger than " + std::to_string(max_map_cells) + " cells");
  }
  if (!r.next(&line)) return r.fail_at_end(error, "the file ends where 'map' was expected");
  if (map_files_detail::fields(line) != std::vector<std::string>{"map"}) {
    return r.fail(error, "expected 'map' after the header");
  }
  grid_map m{static_cast<int>(width), static_cast<int>(height), {}};
  m.open.reserve(static_cast<std::size_t>(width * height));
  for (long y = 0; y < height; ++y) {
    if (!r.next(&line)) {
      return r.fail_at_end(error, "the file ends after " + std::to_string(y) + " of " +
                                      std::to_string(height) + " rows");
    }
    if (static_cast<long>(line.size()) != width) {
      return r.fail(error, "row " + std::to_string(y) + " has " + std::to_string(line.size()) +
                               " cells, the width is " + std::to_string(width));
    }
    for (std::size_t x = 0; x < line.size(); ++x) {
      switch (line[x]) {
        case '.':
        case 'G':
        case 'S':
          m.open.push_back(1);
          break;
        case '@':
        case 'O':
        case 'T':
        case 'W':
          m.open.push_back(0);
          break;
        default: {
          const unsigned char c = static_cast<unsigned char>(line[x]);
          char shown[8];
          (void)std::snprintf(shown, sizeof shown, c >= 32 && c < 127 ? "'%c'" : "0x%02x", c);
          return r.fail(error, "cell " + std::to_string(x) + " of row " + std::to_string(y) +
                                   " is " + shown + ", which is no terrain of the format");
        }
      }
    }
  }
  // Blank lines may follow the rows, but not without end.
  for (long blank = 0; r.next(&line); ++blank) {
    if (!map_files_detail::fields(line).empty()) {
      return r.fail(error, "text after the " + std::to_string(height) + " rows of the map");
    }
    if (blank == max_map_side) {
      return r.fail(error, "more than " + std::to_string(max_map_side) +
                               " blank lines after the rows of the map");
    }
  }
  if (r.too_long || r.read_error) return r.fail_at_end(error, "");
  *out = std::move(m);
  return true;
}

// Reads a scenario file whose queries are on `m`; `name` is used in messages
// only. The map name of each query is kept but not checked: files are often
// moved away from the directory that the names assume.
inline bool read_scenarios(std::istream& in, const std::string& name, const grid_map& m,
                           std::vector<scenario>* out, std::string* error) {
  map_files_detail::line_reader r{&in, name};
  std::string line;
  if (!r.next(&line)) return r.fail_at_end(error, "empty file: expected 'version 1'");
  const std::vector<std::string> version = map_files_detail::fields(line);
  if (version.size() != 2 || version[0] != "version" ||
      (version[1] != "1" && version[1] != "1.0")) {
    return r.fail(error, "expected 'version 1', found " + map_files_detail::quoted(line));
  }
  std::vector<scenario> list;
  while (r.next(&line)) {
    const std::vector<std::string> f = map_files_detail::fields(line);
    // Blank lines count, so that no file goes on without end.
    if (r.number > max_scenario_queries + 1) {
      return r.fail(error, "more than " + std::to_string(max_scenario_queries) +
                               " lines of queries, the most a file may have");
    }
    if (f.empty()) continue;
    if (f.size() != 9) {
      return r.fail(error,
                    "expected 9 fields (bucket, map, width, height, start x, start y, "
                    "goal x, goal y, length), found " +
                        std::to_string(f.size()));
    }
    long v[7];
    const char* what[7] = {"bucket", "width", "height", "start x", "start y", "goal x", "goal y"};
    const std::size_t at[7] = {0, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 7; ++i) {
      if (!map_files_detail::to_long(f[at[i]], 0, 0x7fffffffL, &v[i])) {
        return r.fail(error, std::string(what[i]) + " " + map_files_detail::quoted(f[at[i]]) +
                                 " is not a whole number from 0 up");
      }
    }
    if (v[1] != m.width || v[2] != m.height) {
      return r.fail(error, "the query is for a " + f[2] + " x " + f[3] + " map, the map is " +
                               std::to_string(m.width) + " x " + std::to_string(m.height));
    }
    for (int p = 0; p < 2; ++p) {
      const long x = v[3 + 2 * p];
      const long y = v[4 + 2 * p];
      const char* which = p == 0 ? "start" : "goal";
      if (x >= m.width || y >= m.height) {
        return r.fail(error, std::string(which) + " (" + std::to_string(x) + ", " +
                                 std::to_string(y) + ") is outside the map");
      }
      if (!is_open(m, static_cast<int>(x), static_cast<int>(y))) {
        return r.fail(error, std::string(which) + " (" + std::to_string(x) + ", " +
                                 std::to_string(y) + ") is on a blocked cell");
      }
    }
    if (f[1].size() > max_map_name_bytes) {
      return r.fail(error, "map name " + map_files_detail::quoted(f[1]) + " is longer than " +
                               std::to_string(max_map_name_bytes) + " bytes");
    }
    double optimal = 0;
    if (!map_files_detail::to_length(f[8], &optimal)) {
      return r.fail(
          error, "length " + map_files_detail::quoted(f[8]) + " is not a finite number from 0 up");
    }
    const int w = m.width;
    list.push_back(scenario{static_cast<int>(v[0]), f[1],
                            query{static_cast<int>(v[4]) * w + static_cast<int>(v[3]),
                                  static_cast<int>(v[6]) * w + static_cast<int>(v[5])},
                            optimal, r.number});
  }
  if (r.too_long || r.read_error) return r.fail_at_end(error, "");
  if (list.empty()) return r.fail(error, "no queries");
  *out = std::move(list);
  return true;
}

// Whether a search's length matches the file's, within 1e-4 of it. The
// files give lengths to eight decimals. The searches count moves exactly and
// round only their keys, each once, to a float; so a search can end on a
// longer path than the shortest only by popping a key that rounds equal to a
// shorter one's, and each such pop on the way adds less than one float step
// of the length, at most 2^-23 of it. 1e-4 of the length leaves room for 838
// of them; on a 2048 x 2048 open map there are none (the map tests).
inline bool matches_optimal(path_length found, double optimal) {
  if (found == no_path) return false;
  return std::fabs(length_value(found) - optimal) <= 1e-4 * optimal;
}

// Runs every query through `search` (query -> path_length) and compares its
// length with the file's; false, with a message naming the first query that
// differs, when one does. `name` is the scenario file's, for messages.
template <typename Search>
inline bool check_scenarios(const std::string& name, const std::vector<scenario>& list,
                            Search search, std::string* error) {
  for (const scenario& s : list) {
    const path_length p = search(s.q);
    if (!matches_optimal(p, s.optimal)) {
      // Room for any file's length in full: up to 309 digits before the point.
      char text[512];
      if (p == no_path) {
        (void)std::snprintf(text, sizeof text, "no path found, the file's length is %.8f",
                            s.optimal);
      } else {
        (void)std::snprintf(text, sizeof text,
                            "the search finds a length of %.8f (%d straight, %d diagonal), the "
                            "file's is %.8f",
                            length_value(p), static_cast<int>(p.straight),
                            static_cast<int>(p.diagonal), s.optimal);
      }
      *error = name + ":" + std::to_string(s.line) + ": " + text;
      return false;
    }
  }
  return true;
}

// Writes `m` as a map file: '.' open, '@' blocked.
inline void write_map(std::ostream& out, const grid_map& m) {
  out << "type octile\nheight " << m.height << "\nwidth " << m.width << "\nmap\n";
  std::string row;
  for (int y = 0; y < m.height; ++y) {
    row.clear();
    for (int x = 0; x < m.width; ++x) row.push_back(is_open(m, x, y) ? '.' : '@');
    out << row << '\n';
  }
}

// Writes the queries of `m` as a scenario file, each with its length to eight
// decimals (the format's usual precision) and its bucket, the length / 4.
inline void write_scenarios(std::ostream& out, const std::string& map_name, const grid_map& m,
                            const std::vector<scenario>& list) {
  out << "version 1\n";
  for (const scenario& s : list) {
    char length[32];
    (void)std::snprintf(length, sizeof length, "%.8f", s.optimal);
    out << s.bucket << '\t' << map_name << '\t' << m.width << '\t' << m.height << '\t'
        << s.q.start % m.width << '\t' << s.q.start / m.width << '\t' << s.q.goal % m.width << '\t'
        << s.q.goal / m.width << '\t' << length << '\n';
  }
}

// `count` queries between connected open cells of `m`, drawn from `seed`,
// with the lengths that the std::priority_queue search finds. Gives up (and
// returns fewer) when the map is so broken up that few pairs connect.
inline std::vector<scenario> make_scenarios(const grid_map& m, int count, std::uint32_t seed) {
  std::vector<scenario> list;
  if (std::find(m.open.begin(), m.open.end(), 1) == m.open.end()) return list;
  astar_std_search s;
  std::uint32_t draw_seed = seed;
  for (int tries = 0; tries < 100 && static_cast<int>(list.size()) < count; ++tries) {
    for (const query& q : make_queries(m, count, draw_seed++)) {
      const path_length p = astar_std(m, q, &s);
      if (p == no_path || static_cast<int>(list.size()) == count) continue;
      const double length = length_value(p);
      list.push_back(scenario{static_cast<int>(length / 4), std::string(), q, length, 0});
    }
  }
  return list;
}

}  // namespace grid_search

#endif  // NODE_QUEUE_TESTING_MAP_FILES_H
