// Decrease-key against the lazy re-push, on the A* maps that bench/run times
// (astar_arena, astar_maze). The project's searches give a cell that improves
// while it is queued a spare node with the new key (grid_search.h's
// queue_with_key) and skip the stale entry when it comes out. The other way
// keeps one node per cell and lowers its key where it lies, then sifts it up;
// the heap does not say where a node lies, so it is found:
//   linear  scanning the occupied slots,
//   pruned  walking down from the root only below slots whose key is not
//           above the node's (its ancestors' keys are not above its own),
//   index   from a slot index that the queue keeps per node, which needs a
//           queue of its own (here: a plain binary heap over the same nodes
//           that writes each node's slot as it moves it).
// linear and pruned push and pop through the library's inline functions and
// sift up on its array; the lazy re-push runs through both of the library's
// forms, and through index's heap without the index (lazy_plain). Every search must find each
// query's length that the lazy one finds.
//
// Prints, per round, the nanoseconds per query of each way, the order of the
// ways rotating from round to round; then per way the cells it expanded and
// the median ratio of its time to lazy_inline's, with the rounds' range.
// --count MAP WAY N is the mode for counting, not timing (under cachegrind):
// the map's setup and N passes of one way over its queries, no clock; the
// same MAP and WAY at two values of N differ by the work of the extra passes.
// Usage: decrease_key [ROUNDS]   (11 unless given)
//        decrease_key --count astar_arena|astar_maze WAY N
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "heap_workloads.h"

namespace {

using grid_search::astar_state;
using grid_search::grid_map;
using grid_search::no_path;
using grid_search::path_length;
using grid_search::query;

// Moves the node in `slot` up while its key is strictly below its parent's,
// as a push does. The searches' keys are finite and not negative, so a plain
// float comparison orders them as the heap does.
void sift_up(heap_node** slots, std::size_t slot) {
  heap_node* node = slots[slot];
  while (slot > 0) {
    const std::size_t parent = (slot - 1) / 2;
    if (!(node->key < slots[parent]->key)) break;
    slots[slot] = slots[parent];
    slot = parent;
  }
  slots[slot] = node;
}

// The library's heap, the node found by a scan of every occupied slot.
struct linear_queue {
  node_heap heap{nullptr, 0};
  std::vector<heap_node*> slots;
  void reset(std::size_t cells) {
    slots.resize(cells + 1);
    heap = node_heap{slots.data(), 0};
  }
  void push(heap_node* n) { heap_push_inline(&heap, n); }
  heap_node* pop() { return heap_pop_inline(&heap); }
  void lower(heap_node* n, float key) {
    std::size_t i = 0;
    while (slots[i] != n) ++i;
    n->key = key;
    sift_up(slots.data(), i);
  }
};

// The library's heap, the node found by a walk from the root that leaves out
// every subtree whose root's key is above the node's.
struct pruned_queue {
  node_heap heap{nullptr, 0};
  std::vector<heap_node*> slots;
  std::vector<std::size_t> stack;
  void reset(std::size_t cells) {
    slots.resize(cells + 1);
    heap = node_heap{slots.data(), 0};
  }
  void push(heap_node* n) { heap_push_inline(&heap, n); }
  heap_node* pop() { return heap_pop_inline(&heap); }
  void lower(heap_node* n, float key) {
    const std::size_t count = static_cast<std::size_t>(heap.count);
    stack.assign(1, 0);
    std::size_t found = 0;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      if (slots[i] == n) {
        found = i;
        break;
      }
      if (slots[i]->key > n->key) continue;
      if (2 * i + 2 < count) stack.push_back(2 * i + 2);
      if (2 * i + 1 < count) stack.push_back(2 * i + 1);
    }
    n->key = key;
    sift_up(slots.data(), found);
  }
};

// A plain binary heap (the library's order and tie rules on these keys) that
// keeps each node's slot, by cell, as it moves it.
struct index_queue {
  std::vector<heap_node*> slots;
  std::vector<std::uint32_t> slot_of;  // by payload
  std::size_t count = 0;
  void reset(std::size_t cells) {
    slots.resize(cells + 1);
    slot_of.resize(cells);
    count = 0;
  }
  void place(heap_node* n, std::size_t i) {
    slots[i] = n;
    slot_of[static_cast<std::size_t>(n->payload)] = static_cast<std::uint32_t>(i);
  }
  void up(heap_node* n, std::size_t i) {
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!(n->key < slots[parent]->key)) break;
      place(slots[parent], i);
      i = parent;
    }
    place(n, i);
  }
  void push(heap_node* n) {
    n->in_heap = true;
    n->mark = false;
    up(n, count++);
  }
  heap_node* pop() {
    if (count == 0) return nullptr;
    heap_node* top = slots[0];
    top->in_heap = false;
    heap_node* moving = slots[--count];
    std::size_t hole = 0;
    while (2 * hole + 1 < count) {
      std::size_t child = 2 * hole + 1;
      if (child + 1 < count && slots[child + 1]->key < slots[child]->key) ++child;
      if (!(slots[child]->key < moving->key)) break;
      place(slots[child], hole);
      hole = child;
    }
    if (count > 0) place(moving, hole);
    return top;
  }
  void lower(heap_node* n, float key) {
    n->key = key;
    up(n, slot_of[static_cast<std::size_t>(n->payload)]);
  }
};

// index_queue's heap without the index, in the searches' Heap form: the
// lazy re-push over it tells what the index itself costs or saves.
struct plain_heap {
  static void push(node_heap* heap, heap_node* n) {
    const std::size_t i = static_cast<std::size_t>(heap->count++);
    n->in_heap = true;
    n->mark = false;
    heap->nodes[i] = n;
    sift_up(heap->nodes, i);
  }
  static heap_node* pop(node_heap* heap) {
    if (heap->count == 0) return nullptr;
    heap_node** slots = heap->nodes;
    heap_node* top = slots[0];
    top->in_heap = false;
    const std::size_t count = static_cast<std::size_t>(--heap->count);
    heap_node* moving = slots[count];
    std::size_t hole = 0;
    while (2 * hole + 1 < count) {
      std::size_t child = 2 * hole + 1;
      if (child + 1 < count && slots[child + 1]->key < slots[child]->key) ++child;
      if (!(slots[child]->key < moving->key)) break;
      slots[hole] = slots[child];
      hole = child;
    }
    slots[hole] = moving;
    return top;
  }
};

struct one_node_search {
  astar_state state;
  std::vector<heap_node> cells;  // `mark` closed, `in_heap` open
};

// A* as grid_search.h's astar_heap, but with one node per cell: a cell that
// improves while open has its key lowered in place.
template <typename Queue>
path_length astar_one_node(const grid_map& m, query q, one_node_search* s, Queue* queue) {
  const std::size_t n = m.open.size();
  astar_state& st = s->state;
  st.begin(n);
  if (s->cells.size() != n) s->cells.assign(n, heap_node{0, false, false, 0.0f});
  queue->reset(n);
  heap_node* cells = s->cells.data();
  auto touch = [&](int c) {
    const std::size_t i = static_cast<std::size_t>(c);
    if (st.stamp[i] != st.query) {
      st.stamp[i] = st.query;
      st.g[i] = no_path;
      cells[i] = heap_node{c, false, false, 0.0f};
    }
  };
  touch(q.start);
  st.g[static_cast<std::size_t>(q.start)] = path_length{0, 0};
  cells[q.start].key = grid_search::f_key({0, 0}, grid_search::octile(m, q.start, q.goal));
  queue->push(&cells[q.start]);
  while (heap_node* top = queue->pop()) {
    ++st.pops;
    const int c = top->payload;
    top->mark = true;
    ++st.expanded;
    const path_length g = st.g[static_cast<std::size_t>(c)];
    if (c == q.goal) return g;
    grid_search::for_each_move(m, c, [&](int v, bool diagonal) {
      touch(v);
      heap_node* next = &cells[v];
      const std::size_t vi = static_cast<std::size_t>(v);
      const path_length ng = grid_search::step(g, diagonal);
      if (next->mark || !(st.g[vi] == no_path || grid_search::shorter(ng, st.g[vi]))) return;
      st.g[vi] = ng;
      const float f = grid_search::f_key(ng, grid_search::octile(m, v, q.goal));
      if (next->in_heap) {
        queue->lower(next, f);
      } else {
        next->key = f;
        queue->push(next);
      }
    });
  }
  return no_path;
}

struct way {
  const char* name;
  // Runs every query once; returns the sum of the lengths' counts.
  std::uint64_t (*all)(const heap_workloads::astar_map& a);
  std::uint64_t expanded = 0;
};

template <typename Heap>
std::uint64_t lazy_all(const heap_workloads::astar_map& a) {
  static grid_search::astar_heap_search s;
  const std::uint64_t sum = heap_workloads::astar_all_heap<Heap>(a, &s);
  s.state.expanded = 0;
  return sum;
}

template <typename Queue>
std::uint64_t one_node_all(const heap_workloads::astar_map& a) {
  static one_node_search s;
  static Queue queue;
  s.state.expanded = 0;
  return heap_workloads::astar_checksum(
      a, [&](query q) { return astar_one_node(a.map, q, &s, &queue); });
}

// The cells expanded over every query, counted in a pass of their own.
template <typename Heap>
std::uint64_t lazy_expanded(const heap_workloads::astar_map& a) {
  grid_search::astar_heap_search s;
  for (const query q : a.queries) (void)grid_search::astar_heap<Heap>(a.map, q, &s);
  return s.state.expanded;
}
template <typename Queue>
std::uint64_t one_node_expanded(const heap_workloads::astar_map& a) {
  one_node_search s;
  Queue queue;
  for (const query q : a.queries) (void)astar_one_node(a.map, q, &s, &queue);
  return s.state.expanded;
}

volatile std::uint64_t g_sink;

// A whole number from 1 up, and nothing else; 0 otherwise.
long whole(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && v >= 1 ? v : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool counting = argc == 5 && std::string(argv[1]) == "--count";
  const long rounds = counting ? 1 : argc > 1 ? whole(argv[1]) : 11;
  if (rounds < 1 || (!counting && argc > 2)) {
    (void)std::fprintf(stderr, "usage: %s [ROUNDS]\n       %s --count MAP WAY N\n", argv[0],
                       argv[0]);
    return 2;
  }
  const heap_workloads::astar_map* maps[] = {&heap_workloads::arena(), &heap_workloads::maze()};
  for (const heap_workloads::astar_map* a : maps) {
    way ways[] = {
        {"lazy_exported", lazy_all<grid_search::exported_heap>},
        {"lazy_inline", lazy_all<grid_search::inline_heap>},
        {"linear", one_node_all<linear_queue>},
        {"pruned", one_node_all<pruned_queue>},
        {"index", one_node_all<index_queue>},
        {"lazy_plain", lazy_all<plain_heap>},
    };
    if (counting) {
      if (a->name != argv[2]) continue;
      const long n = whole(argv[4]);
      for (const way& w : ways) {
        if (w.name != std::string(argv[3]) || n < 1) continue;
        for (long p = 0; p < n; ++p) g_sink = w.all(*a);
        (void)std::printf("count\t%s\t%s\t%ld\n", a->name.c_str(), w.name, n);
        return 0;
      }
      (void)std::fprintf(stderr, "%s: no way %s, or N not a whole number\n", argv[0], argv[3]);
      return 2;
    }
    ways[0].expanded = lazy_expanded<grid_search::exported_heap>(*a);
    ways[1].expanded = lazy_expanded<grid_search::inline_heap>(*a);
    ways[2].expanded = one_node_expanded<linear_queue>(*a);
    ways[3].expanded = one_node_expanded<pruned_queue>(*a);
    ways[4].expanded = one_node_expanded<index_queue>(*a);
    ways[5].expanded = lazy_expanded<plain_heap>(*a);
    const std::size_t count = sizeof ways / sizeof ways[0];
    const std::uint64_t want = ways[0].all(*a);
    for (way& w : ways) {
      if (w.all(*a) != want) {
        (void)std::fprintf(stderr, "%s: %s finds other lengths than the lazy re-push\n",
                           a->name.c_str(), w.name);
        return 1;
      }
    }
    // Enough passes over the queries for about 100 ms of the lazy search.
    std::size_t passes = 1;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t p = 0; p < passes; ++p) g_sink = ways[1].all(*a);
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (s > 0.1 || passes > (1u << 20)) break;
      passes *= 2;
    }
    std::vector<std::vector<double>> ratios(count);  // per way, per round: to lazy_inline
    for (long r = 0; r < rounds; ++r) {
      std::vector<double> ns(count);
      for (std::size_t k = 0; k < count; ++k) {
        // Rotate the order, and reverse it every other round.
        const std::size_t step = (static_cast<std::size_t>(r) + k) % count;
        const std::size_t i = r % 2 == 0 ? step : count - 1 - step;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t p = 0; p < passes; ++p) g_sink = ways[i].all(*a);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ns[i] = s * 1e9 / static_cast<double>(passes * a->queries.size());
      }
      for (std::size_t i = 0; i < count; ++i) {
        (void)std::printf("round\t%s\t%ld\t%s\t%.1f\n", a->name.c_str(), r, ways[i].name, ns[i]);
        ratios[i].push_back(ns[i] / ns[1]);
      }
    }
    // Per way: the cells expanded, and the median of the rounds' time ratios
    // to lazy_inline with the lowest and highest round.
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<double>& q = ratios[i];
      std::sort(q.begin(), q.end());
      (void)std::printf("summary\t%s\t%s\texpanded %llu\t%.2f [%.2f-%.2f]\n", a->name.c_str(),
                        ways[i].name, static_cast<unsigned long long>(ways[i].expanded),
                        q[q.size() / 2], q.front(), q.back());
    }
    (void)std::fflush(stdout);
  }
  if (counting) {
    (void)std::fprintf(stderr, "%s: no map %s\n", argv[0], argv[2]);
    return 2;
  }
  return 0;
}
