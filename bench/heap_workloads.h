// The node heap's benchmark workloads, shared by the Google Benchmark program
// (Linux) and the timing driver (every target, Windows included), so that both
// time the same work: the same nodes at shuffled addresses, the same
// caller-owned slot array, the same key order, the same flag updates (in_heap
// and mark on push, in_heap on pop) and the same push orders, for the heap
// and for its two peers: std::push_heap/pop_heap on that array, and the 4-ary
// heap that Boost.Heap offers (boost::heap::d_ary_heap), reserved for N.
#ifndef BENCH_HEAP_WORKLOADS_H
#define BENCH_HEAP_WORKLOADS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <boost/heap/d_ary_heap.hpp>

#include "node_queue/node_heap.h"
#include "node_queue/testing/grid_search.h"
#include "node_queue/testing/map_files.h"

namespace heap_workloads {

// The library's key order, restated: numbers by value, -0.0 equal to +0.0,
// NaN after them all.
inline bool key_less(float a, float b) {
  return a < b || (b != b && a == a);
}

// "Comes out later", for the standard max-heap, which keeps its largest first.
struct later {
  bool operator()(const heap_node* a, const heap_node* b) const { return key_less(b->key, a->key); }
};

// Each side is made on the fixture's slot array, for a heap of at most
// `capacity` nodes.
struct ours {
  node_heap heap;
  ours(heap_node** slots, std::size_t /*capacity*/) : heap{slots, 0} {}
  void push(heap_node* n) { heap_push(&heap, n); }
  heap_node* pop() { return heap_pop(&heap); }
};

struct std_heap {
  heap_node** slots;
  std::size_t count = 0;
  std_heap(heap_node** s, std::size_t /*capacity*/) : slots(s) {}
  void push(heap_node* n) {
    n->in_heap = true;
    n->mark = false;
    slots[count++] = n;
    std::push_heap(slots, slots + count, later{});
  }
  heap_node* pop() {
    if (count == 0) return nullptr;
    std::pop_heap(slots, slots + count, later{});
    heap_node* top = slots[--count];
    top->in_heap = false;
    return top;
  }
};

// The 4-ary heap keeps its own array (a std::vector), reserved up front, so
// that no push reallocates; the slot array is not used.
struct d4_heap {
  boost::heap::d_ary_heap<heap_node*, boost::heap::arity<4>, boost::heap::compare<later>> queue;
  d4_heap(heap_node** /*slots*/, std::size_t capacity) { queue.reserve(capacity); }
  void push(heap_node* n) {
    n->in_heap = true;
    n->mark = false;
    queue.push(n);
  }
  heap_node* pop() {
    if (queue.empty()) return nullptr;
    heap_node* top = queue.top();
    queue.pop();
    top->in_heap = false;
    return top;
  }
};

enum class keys { random, sixteen };

// The heap workloads that both programs run, each at every size below.
struct heap_kind {
  const char* name;
  keys k;
  bool hold;  // hold_steps on a full heap, else push_pop
};
inline constexpr heap_kind heap_kinds[] = {{"push_pop_random", keys::random, false},
                                           {"hold_random", keys::random, true},
                                           {"push_pop_16keys", keys::sixteen, false},
                                           {"hold_16keys", keys::sixteen, true}};
inline constexpr int heap_log2_sizes[] = {10, 14, 17, 20};

// N nodes with seeded keys, handed out in a shuffled order so that consecutive
// pushes touch unrelated addresses; key increments for hold, cycled through;
// and push orders for push_pop, one per iteration, cycled through. Replaying
// one order would let a small heap's compare outcomes be learnt by the branch
// predictor; so many distinct orders, together at least 2^20 pushes (at most
// 64 orders), make each iteration's outcomes new to it.
struct fixture {
  static constexpr std::size_t raise_count = 4096;
  std::vector<heap_node> storage;
  std::vector<float> initial_keys;
  std::vector<std::vector<heap_node*>> orders;  // orders[0]: the fill order of hold
  std::vector<heap_node*> slots;                // the caller-owned array
  std::vector<float> raise;

  fixture(std::size_t n, keys k) : storage(n), initial_keys(n), slots(n + 1), raise(raise_count) {
    std::mt19937 rng(0x5eed + static_cast<std::uint32_t>(n));
    auto draw = [&](bool increment) {
      if (k == keys::sixteen) return static_cast<float>(rng() % 16 + (increment ? 1 : 0));
      return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f);
    };
    std::vector<heap_node*> order(n);
    for (std::size_t i = 0; i < n; ++i) {
      initial_keys[i] = draw(false);
      storage[i] = heap_node{static_cast<std::int32_t>(i), false, false, initial_keys[i]};
      order[i] = &storage[i];
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (float& r : raise) r = draw(true);
    const std::size_t count = std::min<std::size_t>(
        64, std::max<std::size_t>(1, (1u << 20) / std::max<std::size_t>(1, n)));
    orders.assign(count, order);
    for (std::size_t i = 1; i < count; ++i) std::shuffle(orders[i].begin(), orders[i].end(), rng);
  }

  std::size_t size() const { return storage.size(); }

  // Back to the state after construction: every key as drawn, nothing queued.
  void reset_keys() {
    for (std::size_t i = 0; i < storage.size(); ++i) {
      storage[i] = heap_node{static_cast<std::int32_t>(i), false, false, initial_keys[i]};
    }
  }
};

// Push N, pop N, `iterations` times, cycling through the push orders from the
// first; returns the operations done.
template <typename Heap>
std::size_t push_pop(fixture* f, std::size_t iterations, heap_node* volatile* sink) {
  Heap heap(f->slots.data(), f->size());
  const std::size_t n = f->size();
  std::size_t next = 0;
  for (std::size_t it = 0; it < iterations; ++it) {
    for (heap_node* node : f->orders[next]) heap.push(node);
    for (std::size_t i = 0; i < n; ++i) *sink = heap.pop();
    next = next + 1 == f->orders.size() ? 0 : next + 1;
  }
  return 2 * n * iterations;
}

// The pattern of a shortest-path search, on a heap that holds N nodes: pop the
// smallest, push it back with a larger key. Fills the heap (untimed) and
// returns it, for hold_steps.
template <typename Heap>
Heap hold_fill(fixture* f) {
  f->reset_keys();
  Heap heap(f->slots.data(), f->size());
  for (heap_node* node : f->orders[0]) heap.push(node);
  return heap;
}

constexpr std::size_t hold_block = 1024;

template <typename Heap>
std::size_t hold_steps(fixture* f, Heap* heap, std::size_t blocks) {
  std::size_t r = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t i = 0; i < hold_block; ++i) {
      heap_node* node = heap->pop();
      node->key += f->raise[r++ & (fixture::raise_count - 1)];
      heap->push(node);
    }
  }
  return 2 * hold_block * blocks;
}

// The keys in the order that `Heap` pops them, in one iteration of push_pop
// or in one block of hold_steps after the fill. Every side must give the same
// keys, whichever of the nodes with equal keys it returns first: a hold step
// pushes back the key popped plus the same increment, so the keys held stay
// the same on every side.
template <typename Heap>
std::vector<float> popped_keys(fixture* f, bool hold) {
  std::vector<float> out;
  if (hold) {
    Heap heap = hold_fill<Heap>(f);
    for (std::size_t i = 0; i < hold_block; ++i) {
      heap_node* node = heap.pop();
      out.push_back(node->key);
      node->key += f->raise[i & (fixture::raise_count - 1)];
      heap.push(node);
    }
    f->reset_keys();
    return out;
  }
  Heap heap(f->slots.data(), f->size());
  for (heap_node* node : f->orders[0]) heap.push(node);
  for (std::size_t i = 0; i < f->size(); ++i) out.push_back(heap.pop()->key);
  return out;
}

// ---- Path search: Dijkstra on a 1000 x 1000 grid from a corner, and A* on an
// arena and on a maze, many queries each. Maps and queries are seeded.

inline const grid_search::grid& dijkstra_grid() {
  static const grid_search::grid g = grid_search::make_grid(1000, 1000, 2024, false);
  return g;
}

struct astar_map {
  std::string name;
  grid_search::grid_map map;
  std::vector<grid_search::query> queries;
};

inline const astar_map& arena() {
  static const astar_map a = [] {
    grid_search::grid_map m = grid_search::make_arena(50, 50, 7);
    std::vector<grid_search::query> q = grid_search::make_queries(m, 1000, 8);
    return astar_map{"astar_arena", std::move(m), std::move(q)};
  }();
  return a;
}

inline const astar_map& maze() {
  static const astar_map a = [] {
    grid_search::grid_map m = grid_search::make_maze(512, 512, 7);
    std::vector<grid_search::query> q = grid_search::make_queries(m, 16, 8);
    return astar_map{"astar_maze", std::move(m), std::move(q)};
  }();
  return a;
}

// Every query once through `search`; returns a checksum of the lengths
// (unsigned, so that it wraps), so that the work is used and the two searches
// can be checked against each other.
template <typename Search>
inline std::uint64_t astar_checksum(const astar_map& a, Search search) {
  std::uint64_t sum = 0;
  for (const grid_search::query& q : a.queries) {
    const grid_search::path_length p = search(q);
    sum = sum * 31 + static_cast<std::uint64_t>(p.straight) * 1000003 +
          static_cast<std::uint64_t>(p.diagonal);
  }
  return sum;
}

template <typename Heap = grid_search::exported_heap>
inline std::uint64_t astar_all_heap(const astar_map& a, grid_search::astar_heap_search* s) {
  return astar_checksum(
      a, [&](grid_search::query q) { return grid_search::astar_heap<Heap>(a.map, q, s); });
}

inline std::uint64_t astar_all_std(const astar_map& a, grid_search::astar_std_search* s) {
  return astar_checksum(a,
                        [&](grid_search::query q) { return grid_search::astar_std(a.map, q, s); });
}

// Dijkstra settles every cell that it reaches once, on either side: the
// cells with a distance.
inline std::uint64_t settled_cells(const std::vector<float>& dist) {
  return static_cast<std::uint64_t>(
      std::count_if(dist.begin(), dist.end(), [](float d) { return d != grid_search::unreached; }));
}

// ---- Maps from files: a map file and its scenario file, read and checked.

// The generated maps that the benchmark writes out and reads back: larger
// than the arena, with queries between connected cells in buckets of length.
struct generated_map {
  const char* name;
  grid_search::grid_map (*make)();
  int queries;
};
inline const generated_map generated_maps[] = {
    {"arena_256", [] { return grid_search::make_arena(256, 256, 21); }, 100},
    {"rooms_256", [] { return grid_search::make_rooms(256, 256, 15, 22); }, 100},
};

// Writes every generated map to dir/<name>.map and dir/<name>.scen; false,
// with a message, when a file cannot be written.
inline bool write_generated_maps(const std::string& dir, std::string* error) {
  for (const generated_map& g : generated_maps) {
    const grid_search::grid_map m = g.make();
    const std::vector<grid_search::scenario> list = grid_search::make_scenarios(m, g.queries, 23);
    const std::string base = dir + "/" + g.name;
    std::ofstream map_file(base + ".map", std::ios::binary);
    grid_search::write_map(map_file, m);
    std::ofstream scen_file(base + ".scen", std::ios::binary);
    grid_search::write_scenarios(scen_file, std::string(g.name) + ".map", m, list);
    map_file.close();
    scen_file.close();
    if (!map_file || !scen_file) {
      *error = "cannot write ";
      *error += base;
      *error += ".map or .scen";
      return false;
    }
  }
  return true;
}

// What a process may allocate, in bytes, and what sets that figure (for
// messages).
struct memory_limit {
  double bytes;
  std::string source;
};

// The bytes that a map of `cells` cells and its two searches hold at once:
// what the check of its files needs, and then each of its workloads, which
// frees its searches before the next one starts. About 280 bytes a cell on
// x86-64 and 240 on i686, the searches' queues sized for every cell queued
// nine times.
inline double astar_map_bytes(std::size_t cells) {
  return static_cast<double>(cells) *
         static_cast<double>(sizeof(std::uint8_t) + grid_search::astar_heap_bytes_per_cell +
                             grid_search::astar_std_bytes_per_cell);
}

// `bytes` in whole MiB, for messages.
inline std::string mebibytes(double bytes) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.0f MiB", bytes / 1048576.0);
  return text;
}

namespace detail {

// Whether `path` names a directory: a file stream opens one on Linux, and
// only its first read fails.
inline bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// load_map_files, which may throw std::bad_alloc; *reading is the file that
// it is reading or checking, for the message should it throw.
inline bool read_and_check_map_files(const std::string& map_path, const std::string& scen_path,
                                     const memory_limit& limit, astar_map* out, std::string* error,
                                     const std::string** reading) {
  std::string name = map_path.substr(map_path.find_last_of("/\\") + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".map") == 0) {
    name.resize(name.size() - 4);
  }
  // The name is a field of the driver's tab-separated lines.
  if (grid_search::escaped(name) != name) {
    *error = grid_search::escaped(map_path) +
             ": the file's name holds a control character, and a workload cannot be named so";
    return false;
  }
  for (const std::string* path : {&map_path, &scen_path}) {
    if (is_directory(*path)) {
      *error = *path + ": is a directory, not a file";
      return false;
    }
  }
  std::ifstream map_in(map_path, std::ios::binary);
  if (!map_in) {
    *error = map_path + ": cannot open";
    return false;
  }
  std::ifstream scen_in(scen_path, std::ios::binary);
  if (!scen_in) {
    *error = scen_path + ": cannot open";
    return false;
  }
  grid_search::grid_map m{};
  std::vector<grid_search::scenario> list;
  *reading = &map_path;
  if (!grid_search::read_map(map_in, map_path, &m, error)) return false;
  const double need = astar_map_bytes(m.open.size());
  const std::string size = "a " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                           " map (" + std::to_string(m.open.size()) + " cells)";
  if (need > limit.bytes) {
    *error = map_path + ": " + size + ": its searches need " + mebibytes(need) +
             ", more than the " + mebibytes(limit.bytes) + " that this process can have (" +
             limit.source + ")";
    return false;
  }
  *reading = &scen_path;
  if (!grid_search::read_scenarios(scen_in, scen_path, m, &list, error)) return false;
  *reading = &map_path;
  grid_search::astar_heap_search hs;
  grid_search::astar_std_search ss;
  try {
    (void)grid_search::astar_heap(m, list[0].q, &hs);
    (void)grid_search::astar_std(m, list[0].q, &ss);
  } catch (const std::bad_alloc&) {
    *error = map_path + ": " + size + ": its searches need " + mebibytes(need) +
             ", which this process could not allocate";
    return false;
  }
  if (!grid_search::check_scenarios(
          scen_path, list, [&](grid_search::query q) { return grid_search::astar_heap(m, q, &hs); },
          error) ||
      !grid_search::check_scenarios(
          scen_path, list, [&](grid_search::query q) { return grid_search::astar_std(m, q, &ss); },
          error)) {
    return false;
  }
  std::vector<grid_search::query> queries;
  queries.reserve(list.size());
  for (const grid_search::scenario& sc : list) queries.push_back(sc.q);
  *out = astar_map{"map_" + name, std::move(m), std::move(queries)};
  return true;
}

}  // namespace detail

// A map and its queries from files, named after the map file without its
// directory and extension, with the files' optimal lengths checked against
// both searches; false, with a message, when a file cannot be read, is not
// in the format, has a length that a search does not find, or is a map
// whose searches need more memory than `limit` or than can be allocated.
// Never throws; out of memory, it names the file that it was reading, or the
// map when it was checking the queries.
inline bool load_map_files(const std::string& map_path, const std::string& scen_path,
                           const memory_limit& limit, astar_map* out, std::string* error) {
  const std::string* reading = &map_path;
  try {
    return detail::read_and_check_map_files(map_path, scen_path, limit, out, error, &reading);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  *error = *reading + ": out of memory while reading or checking the map and its queries";
  return false;
}

}  // namespace heap_workloads

#endif  // BENCH_HEAP_WORKLOADS_H
