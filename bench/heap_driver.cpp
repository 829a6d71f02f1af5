// Times the node heap against std::push_heap/pop_heap and against Boost.Heap's
// 4-ary heap, and the A* and Dijkstra clients against their
// std::priority_queue versions, with the standard library and header-only
// Boost, so that the same workloads run on every target, Windows under Wine
// included (no Google Benchmark there).
//
// Per workload it picks an iteration count that lasts at least --min-ms, then
// runs --reps samples of each side, alternating which side goes first, and
// prints one line per sample:
//   sample <tab> name <tab> rep <tab> ours ns per unit <tab> peer ns per unit
// and for a heap workload a third figure, the 4-ary heap's (d4) ns per unit;
// there the order is peer, ours, d4 in even samples and d4, ours, peer in odd
// ones, so that ours runs next to each peer, before and after it in turn.
// Before the samples of a heap workload, the three sides must pop the same
// keys in the same order (heap_workloads::popped_keys), or the program ends
// with a message and status 1.
// Units: one push or pop (heap workloads), one query (astar_*), one search
// (dijkstra). Before its samples a search workload prints the cells that each
// side expands (closes) in one pass over its queries, which differ where the
// two queues break ties among equal keys differently:
//   expanded <tab> name <tab> ours <tab> peer
// bench/run turns the samples into medians and spreads.
//
// A map file and its scenario file (--map, --scen; any number of pairs) add
// a workload named map_<map file's name>: every query of the file, after a
// check that both searches find the file's optimal length for each. A bad
// file, a map whose searches need more memory than this process can have, or
// a map file whose name gives a workload name already taken (two files of one
// name in different directories) or holds a control character, ends the
// program with a message and status 1 before anything runs; so does a
// --filter that no workload's name holds, and a failed allocation at any
// point later. A number out of its bounds (below), like an unknown option,
// a value left out or a --map not followed by its --scen, gives the usage
// and status 2; --help gives it on standard output, status 0. The options
// are read by getopt_long, so each may be given as --name=value or shortened
// to a prefix that no other option has. Each sample line's figures are
// checked to come from the sides that their columns name (status 1 if not).
// Each workload frees what it allocated before the next one starts.
// --write-maps DIR writes the generated maps that bench/run times in that
// format, into DIR (made, with its parents, when missing), and ends.
//
// --count NAME SIDE N is the mode for counting, not timing (bench/costs.py
// runs it under cachegrind): the one workload called NAME, its setup, then
// N iterations of SIDE (ours, peer or, for a heap workload, d4) in one call,
// with no calibration, no clock and no check of the popped keys; it prints
// the expanded line of a search and
//   count <tab> name <tab> side <tab> N <tab> units
// The same NAME and SIDE at two values of N differ by exactly the work of
// the extra iterations, which is how the setup is taken off.
//
// Usage: heap_driver [--reps N] [--min-ms M] [--filter TEXT]
//                    [--map FILE.map --scen FILE.scen]...
//        heap_driver --count NAME ours|peer|d4 N [--map FILE.map --scen FILE.scen]...
//        heap_driver --write-maps DIR
//        heap_driver --help
// N is a whole number from 1 to max_reps (with --count, from 1 to max_count),
// M a number of milliseconds from 0 to max_min_ms.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <getopt.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "heap_workloads.h"

namespace {

using heap_workloads::fixture;
using heap_workloads::keys;

heap_node* volatile g_sink;
volatile std::uint64_t g_checksum;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One side of a workload: runs `iterations` and returns (seconds, units),
// with the name of the side that ran (ours, peer or d4), so that each column
// can be checked to hold the side it names.
struct measured {
  double seconds;
  double units;
  const char* side_name;
};
using side = std::function<measured(std::size_t iterations)>;

struct workload {
  std::string name;
  std::function<void()> prepare;  // builds the fixture; runs before any sample
  side ours;
  side peer;
  side d4;                          // heap workloads only: the 4-ary heap
  std::function<bool()> same_keys;  // heap workloads only: the sides pop the same keys
  std::function<void()> release;    // frees what prepare and the sides allocated
  double bytes = 0;                 // what it allocates, where that is large, for messages
  // Search workloads: the cells each side expands in one pass, {ours, peer},
  // counted by prepare's check, so that no other call of a search is compiled.
  std::shared_ptr<std::pair<std::uint64_t, std::uint64_t>> expanded;
};

template <typename F>
measured time_it(const char* side_name, F f) {
  const auto start = std::chrono::steady_clock::now();
  const double units = static_cast<double>(f());
  return measured{seconds_since(start), units, side_name};
}

// The most that this process can allocate, by what the system says now: on
// Windows, its free address space (2 GiB in all for a 32-bit program) and the
// free physical memory; elsewhere, the address space of a 32-bit program,
// the limit on it (ulimit -v) and the memory available without swapping.
heap_workloads::memory_limit process_memory_limit() {
  heap_workloads::memory_limit limit{std::numeric_limits<double>::infinity(), "no limit known"};
  auto lower = [&](double bytes, const char* source) {
    if (bytes < limit.bytes) limit = heap_workloads::memory_limit{bytes, source};
  };
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) != 0) {
    lower(static_cast<double>(status.ullAvailVirtual), "its free address space");
    lower(static_cast<double>(status.ullAvailPhys), "the free physical memory");
  }
#else
  if (sizeof(void*) == 4) lower(4294967296.0, "the address space of a 32-bit program");
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    lower(static_cast<double>(as.rlim_cur), "its address space limit, ulimit -v");
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kib = 0;
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") {
      lower(kib * 1024.0, "the memory available, MemAvailable in /proc/meminfo");
      break;
    }
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
#endif
  return limit;
}

// The maps read from files (--map, --scen), in the order given, and the
// path of each map file, for messages.
std::vector<heap_workloads::astar_map>& file_maps() {
  static std::vector<heap_workloads::astar_map> maps;
  return maps;
}
std::vector<std::string>& file_map_paths() {
  static std::vector<std::string> paths;
  return paths;
}

// The name that the workloads of two file maps named `a` and `b` would share
// (each map gives a workload of its name and one of its name and _inline),
// or "" when they share none.
std::string shared_name(const std::string& a, const std::string& b) {
  const std::string suffix = "_inline";
  if (a == b || a == b + suffix) return a;
  if (b == a + suffix) return b;
  return "";
}

// The bounds of --reps and --min-ms: a run of a few hours at most.
constexpr long max_reps = 1000;
constexpr double max_min_ms = 10000;

// --count's iterations: at most 2^30, as the calibration's doubling.
constexpr long max_count = long{1} << 30;

// A whole number in [1, most] and nothing else (empty text reads as 0, one
// out of range as the nearest long): --reps, and --count's iterations.
template <typename T>
bool parse_whole(const char* text, long most, T* out) {
  char* end = nullptr;
  // `text` is a word of argv, or getopt_long's value of an option that
  // requires one, never null; the analyzer cannot know the latter.
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < 1 || v > most) return false;
  *out = static_cast<T>(v);
  return true;
}

// A number in [0, max_min_ms] and nothing else; NaN is in no range, and
// one too small to tell from 0 is 0.
bool parse_min_ms(const char* text, double* out) {
  char* end = nullptr;
  // Never null, as parse_whole's `text`.
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= 0 && v <= max_min_ms)) return false;
  *out = v;
  return true;
}

// Every query of the map, through the heap search and through the
// std::priority_queue one.
template <typename Heap = grid_search::exported_heap>
workload astar_workload(const heap_workloads::astar_map* a, const char* suffix = "") {
  auto hs = std::make_shared<grid_search::astar_heap_search>();
  auto ss = std::make_shared<grid_search::astar_std_search>();
  auto counts = std::make_shared<std::pair<std::uint64_t, std::uint64_t>>();
  workload w;
  w.name = a->name + suffix;
  w.bytes = heap_workloads::astar_map_bytes(a->map.open.size());
  w.prepare = [a, hs, ss, counts, name = w.name] {
    hs->state.expanded = 0;
    ss->state.expanded = 0;
    if (heap_workloads::astar_all_heap<Heap>(*a, hs.get()) !=
        heap_workloads::astar_all_std(*a, ss.get())) {
      (void)std::fprintf(stderr, "%s: path lengths differ between the searches\n", name.c_str());
      std::exit(1);
    }
    *counts = {hs->state.expanded, ss->state.expanded};
  };
  w.release = [hs, ss] {
    *hs = grid_search::astar_heap_search{};
    *ss = grid_search::astar_std_search{};
  };
  w.expanded = counts;
  w.ours = [a, hs](std::size_t it) {
    return time_it("ours", [&] {
      for (std::size_t i = 0; i < it; ++i) {
        g_checksum = heap_workloads::astar_all_heap<Heap>(*a, hs.get());
      }
      return it * a->queries.size();
    });
  };
  w.peer = [a, ss](std::size_t it) {
    return time_it("peer", [&] {
      for (std::size_t i = 0; i < it; ++i) {
        g_checksum = heap_workloads::astar_all_std(*a, ss.get());
      }
      return it * a->queries.size();
    });
  };
  return w;
}

// One side of a heap workload: hold_steps on a heap filled untimed, or
// push_pop.
template <typename Heap>
side heap_side(const std::shared_ptr<std::unique_ptr<fixture>>& f, bool hold,
               const char* side_name) {
  if (hold) {
    return [f, side_name](std::size_t it) {
      Heap heap = heap_workloads::hold_fill<Heap>(f->get());
      return time_it(side_name, [&] { return heap_workloads::hold_steps(f->get(), &heap, it); });
    };
  }
  return [f, side_name](std::size_t it) {
    return time_it(side_name,
                   [&] { return heap_workloads::push_pop<Heap>(f->get(), it, &g_sink); });
  };
}

std::vector<workload> all_workloads() {
  std::vector<workload> list;
  for (const heap_workloads::heap_kind& kind : heap_workloads::heap_kinds) {
    for (int log2n : heap_workloads::heap_log2_sizes) {
      const std::size_t n = std::size_t{1} << log2n;
      auto f = std::make_shared<std::unique_ptr<fixture>>();
      workload w;
      w.name = std::string(kind.name) + "/" + std::to_string(n);
      const keys k = kind.k;
      w.prepare = [f, n, k] { *f = std::make_unique<fixture>(n, k); };
      w.release = [f] { f->reset(); };
      const bool hold = kind.hold;
      w.same_keys = [f, hold] {
        const std::vector<float> ours =
            heap_workloads::popped_keys<heap_workloads::ours>(f->get(), hold);
        return ours == heap_workloads::popped_keys<heap_workloads::std_heap>(f->get(), hold) &&
               ours == heap_workloads::popped_keys<heap_workloads::d4_heap>(f->get(), hold);
      };
      w.ours = heap_side<heap_workloads::ours>(f, hold, "ours");
      w.peer = heap_side<heap_workloads::std_heap>(f, hold, "peer");
      w.d4 = heap_side<heap_workloads::d4_heap>(f, hold, "d4");
      list.push_back(std::move(w));
    }
  }
  // Each map through the exported functions, then through the inline form.
  std::vector<const heap_workloads::astar_map*> maps = {&heap_workloads::arena(),
                                                        &heap_workloads::maze()};
  for (const heap_workloads::astar_map& a : file_maps()) maps.push_back(&a);
  for (const heap_workloads::astar_map* a : maps) {
    list.push_back(astar_workload(a));
    list.push_back(astar_workload<grid_search::inline_heap>(a, "_inline"));
  }
  {
    auto hs = std::make_shared<grid_search::heap_search>();
    auto dist = std::make_shared<std::vector<float>>();
    auto counts = std::make_shared<std::pair<std::uint64_t, std::uint64_t>>();
    workload w;
    w.name = "dijkstra_1000x1000";
    w.prepare = [hs, dist, counts] {
      std::vector<float> expected;
      grid_search::shortest_paths_std(heap_workloads::dijkstra_grid(), 0, &expected);
      grid_search::shortest_paths_heap(heap_workloads::dijkstra_grid(), 0, hs.get(), dist.get());
      if (expected != *dist) {
        (void)std::fprintf(stderr, "dijkstra: distances differ between the searches\n");
        std::exit(1);
      }
      *counts = {heap_workloads::settled_cells(*dist), heap_workloads::settled_cells(expected)};
    };
    w.release = [hs, dist] {
      *hs = grid_search::heap_search{};
      *dist = std::vector<float>();
    };
    w.expanded = counts;
    w.ours = [hs, dist](std::size_t it) {
      return time_it("ours", [&] {
        for (std::size_t i = 0; i < it; ++i) {
          grid_search::shortest_paths_heap(heap_workloads::dijkstra_grid(), 0, hs.get(),
                                           dist.get());
        }
        return it;
      });
    };
    w.peer = [dist](std::size_t it) {
      return time_it("peer", [&] {
        for (std::size_t i = 0; i < it; ++i) {
          grid_search::shortest_paths_std(heap_workloads::dijkstra_grid(), 0, dist.get());
        }
        return it;
      });
    };
    list.push_back(std::move(w));
  }
  return list;
}

double ns_per_unit(measured m) {
  return m.seconds * 1e9 / m.units;
}

// The workload that is running, for the message should it run out of memory.
std::string g_running;
double g_running_bytes = 0;

void print_expanded(const workload& w) {
  if (w.expanded) {
    const std::pair<std::uint64_t, std::uint64_t> e = *w.expanded;
    (void)std::printf("expanded\t%s\t%.0f\t%.0f\n", w.name.c_str(), static_cast<double>(e.first),
                      static_cast<double>(e.second));
  }
}

// Whether the sample `m` of the column `column` ran the side of that name;
// if not, says so (rep -1: --count's run).
bool ran(const measured& m, const char* column, const std::string& name, int rep) {
  if (std::strcmp(m.side_name, column) == 0) return true;
  (void)std::fprintf(stderr, "%s, sample %d: the %s column ran the %s side\n", name.c_str(), rep,
                     column, m.side_name);
  return false;
}

// --count: one side (ours, peer or d4) of one workload, `iterations` at
// once; status 1 when no workload has that name or that side.
int count_workload(const char* name, const std::string& which, std::size_t iterations) {
  for (workload& w : all_workloads()) {
    if (w.name != name) continue;
    const side& s = which == "ours" ? w.ours : which == "peer" ? w.peer : w.d4;
    if (!s) {
      (void)std::fprintf(stderr, "%s has no side %s\n", name, which.c_str());
      return 1;
    }
    g_running = w.name;
    g_running_bytes = w.bytes;
    w.prepare();
    print_expanded(w);
    const measured m = s(iterations);
    if (!ran(m, which.c_str(), w.name, -1)) return 1;
    (void)std::printf("count\t%s\t%s\t%.0f\t%.0f\n", name, which.c_str(),
                      static_cast<double>(iterations), m.units);
    w.release();
    return 0;
  }
  (void)std::fprintf(stderr, "no workload is called %s\n", name);
  return 1;
}

// The usage, on `to`: standard output for --help, else standard error.
void print_usage(std::FILE* to, const char* program) {
  (void)std::fprintf(to,
                     "usage: %s [--reps N] [--min-ms M] [--filter TEXT]"
                     " [--map FILE.map --scen FILE.scen]...\n"
                     "       %s --count NAME ours|peer|d4 N [--map FILE.map --scen FILE.scen]...\n"
                     "       %s --write-maps DIR\n"
                     "N: samples per workload, a whole number from 1 to %ld (default 11);\n"
                     "   with --count, iterations, a whole number from 1 to %ld\n"
                     "M: the least milliseconds of a sample, from 0 to %.0f (default 50)\n",
                     program, program, program, max_reps, max_count, max_min_ms);
}

int usage_error(const char* program) {
  print_usage(stderr, program);
  return 2;
}

// getopt_long's codes for the options, none of them a character.
enum option_code : int {
  option_reps = 256,
  option_min_ms,
  option_filter,
  option_count,
  option_map,
  option_scen,
  option_write_maps,
  option_help,
};

const option long_options[] = {
    {"reps", required_argument, nullptr, option_reps},
    {"min-ms", required_argument, nullptr, option_min_ms},
    {"filter", required_argument, nullptr, option_filter},
    {"count", required_argument, nullptr, option_count},
    {"map", required_argument, nullptr, option_map},
    {"scen", required_argument, nullptr, option_scen},
    {"write-maps", required_argument, nullptr, option_write_maps},
    {"help", no_argument, nullptr, option_help},
    {nullptr, 0, nullptr, 0},
};

bool is_side_name(const char* text) {
  return std::strcmp(text, "ours") == 0 || std::strcmp(text, "peer") == 0 ||
         std::strcmp(text, "d4") == 0;
}

// Reads the map file and its scenario file of one --map/--scen pair into
// file_maps(); false, with a message, when either is bad or its workload's
// name is taken.
bool add_file_map(const char* program, const char* map_path, const char* scen_path) {
  heap_workloads::astar_map a;
  std::string error;
  if (!heap_workloads::load_map_files(map_path, scen_path, process_memory_limit(), &a, &error)) {
    (void)std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return false;
  }
  for (std::size_t k = 0; k < file_maps().size(); ++k) {
    const std::string shared = shared_name(a.name, file_maps()[k].name);
    if (!shared.empty()) {
      (void)std::fprintf(stderr,
                         "%s: %s: it and %s would both give a workload named %s;"
                         " give one of the two map files another name\n",
                         program, map_path, file_map_paths()[k].c_str(), shared.c_str());
      return false;
    }
  }
  file_maps().push_back(std::move(a));
  file_map_paths().emplace_back(map_path);
  return true;
}

int run_driver(int argc, char** argv) {
  int reps = 11;
  double min_ms = 50;
  const char* filter = "";
  const char* count_name = nullptr;  // --count: the workload, its side and N
  std::string count_side;
  std::size_t count_iterations = 0;
  const char* map_path = nullptr;  // a --map, whose --scen must be the next option
  // "+": the options end at the first word that is none, which is then an
  // error, rather than being looked for past it. Files are read, and
  // --write-maps run, as their options come, as the words are given.
  int code = 0;
  while ((code = getopt_long(argc, argv, "+", long_options, nullptr)) != -1) {
    if ((map_path != nullptr) != (code == option_scen)) return usage_error(argv[0]);
    switch (code) {
      case option_reps:
        if (!parse_whole(optarg, max_reps, &reps)) return usage_error(argv[0]);
        break;
      case option_min_ms:
        if (!parse_min_ms(optarg, &min_ms)) return usage_error(argv[0]);
        break;
      case option_filter:
        filter = optarg;
        break;
      case option_count:
        // NAME is the option's value; SIDE and N the two words after it.
        if (optind + 1 >= argc || !is_side_name(argv[optind]) ||
            !parse_whole(argv[optind + 1], max_count, &count_iterations)) {
          return usage_error(argv[0]);
        }
        count_name = optarg;
        count_side = argv[optind];
        optind += 2;
        break;
      case option_map:
        map_path = optarg;
        break;
      case option_scen:
        if (!add_file_map(argv[0], map_path, optarg)) return 1;
        map_path = nullptr;
        break;
      case option_write_maps: {
        std::string error;
        std::error_code made;
        std::filesystem::create_directories(optarg, made);
        if (made) {
          (void)std::fprintf(stderr, "%s: cannot make %s: %s\n", argv[0], optarg,
                             made.message().c_str());
          return 1;
        }
        if (!heap_workloads::write_generated_maps(optarg, &error)) {
          (void)std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
          return 1;
        }
        return 0;
      }
      case option_help:
        print_usage(stdout, argv[0]);
        return 0;
      default:  // an unknown option or a value left out, which getopt_long has named
        return usage_error(argv[0]);
    }
  }
  if (map_path != nullptr || optind < argc) return usage_error(argv[0]);
  if (count_name != nullptr) {
    return count_workload(count_name, count_side, count_iterations);
  }
  bool any = false;
  for (workload& w : all_workloads()) {
    if (w.name.find(filter) == std::string::npos) {
      continue;
    }
    any = true;
    g_running = w.name;
    g_running_bytes = w.bytes;
    w.prepare();
    print_expanded(w);
    if (w.same_keys && !w.same_keys()) {
      (void)std::fprintf(stderr, "%s: the sides pop different keys\n", w.name.c_str());
      return 1;
    }
    // The calibration runs warm every side up as well.
    std::size_t iterations = 1;
    while (w.ours(iterations).seconds * 1e3 < min_ms && iterations < (std::size_t{1} << 30)) {
      iterations *= 2;
    }
    w.peer(iterations);
    if (w.d4) w.d4(iterations);
    for (int rep = 0; rep < reps; ++rep) {
      measured a{};
      measured b{};
      measured c{};
      if (!w.d4) {
        if (rep % 2 == 0) {
          a = w.ours(iterations);
          b = w.peer(iterations);
        } else {
          b = w.peer(iterations);
          a = w.ours(iterations);
        }
      } else {
        // Ours in the middle, each peer before it in turn.
        const side& before = rep % 2 == 0 ? w.peer : w.d4;
        const side& after = rep % 2 == 0 ? w.d4 : w.peer;
        const measured first = before(iterations);
        a = w.ours(iterations);
        const measured last = after(iterations);
        b = rep % 2 == 0 ? first : last;
        c = rep % 2 == 0 ? last : first;
      }
      if (!ran(a, "ours", w.name, rep) || !ran(b, "peer", w.name, rep) ||
          (w.d4 && !ran(c, "d4", w.name, rep))) {
        return 1;
      }
      if (!w.d4) {
        (void)std::printf("sample\t%s\t%d\t%.3f\t%.3f\n", w.name.c_str(), rep, ns_per_unit(a),
                          ns_per_unit(b));
      } else {
        (void)std::printf("sample\t%s\t%d\t%.3f\t%.3f\t%.3f\n", w.name.c_str(), rep, ns_per_unit(a),
                          ns_per_unit(b), ns_per_unit(c));
      }
      (void)std::fflush(stdout);
    }
    w.release();
  }
  if (!any) {
    (void)std::fprintf(stderr, "%s: no workload's name holds '%s' (--filter)\n", argv[0],
                       grid_search::escaped(filter).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Nothing ends the driver by an exception: a failed allocation names the
// workload that made it, and anything else is reported as it is; status 1.
int main(int argc, char** argv) {
  try {
    return run_driver(argc, argv);
  } catch (const std::bad_alloc&) {
    const std::string need =
        g_running_bytes > 0 ? " (it needs " + heap_workloads::mebibytes(g_running_bytes) + ")" : "";
    (void)std::fprintf(stderr, "%s: %s: out of memory%s\n", argv[0],
                       g_running.empty() ? "before any workload" : g_running.c_str(), need.c_str());
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
  }
  return 1;
}
