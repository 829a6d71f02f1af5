// The node heap against the standard library's heaps, on the same nodes at
// shuffled addresses, the same caller-owned slot array (except for
// std::priority_queue, which owns its vector, reserved ahead), the same key
// order and the same flag updates: in_heap and mark on push, in_heap on pop.
//
// Names: <workload>/<variant>/<N>. Workloads: push_pop (push N, pop N) and
// hold (pop one, push it back with a larger key), each with random keys and
// with keys from 16 values; and dijkstra on a 1000 x 1000 grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "node_queue/node_heap.h"
#include "node_queue/node_heap_grid_search.h"

namespace {

// The library's key order, restated: numbers by value, NaN after them all.
inline bool key_less(float a, float b) {
  return a < b || (b != b && a == a);
}

// "Comes out later" orders for the standard max-heaps, which keep their
// largest element first.
struct later_by_key_order {
  bool operator()(const heap_node* a, const heap_node* b) const { return key_less(b->key, a->key); }
};
struct later_by_raw_less {
  bool operator()(const heap_node* a, const heap_node* b) const { return b->key < a->key; }
};

// ---- The variants: push and pop with the same flag updates.

struct ours {
  node_heap heap;
  explicit ours(heap_node** slots, std::size_t) : heap{slots, 0} {}
  void push(heap_node* n) { heap_push(&heap, n); }
  heap_node* pop() { return heap_pop(&heap); }
};

template <typename Later>
struct std_heap {
  heap_node** slots;
  std::size_t count = 0;
  explicit std_heap(heap_node** s, std::size_t) : slots(s) {}
  void push(heap_node* n) {
    n->in_heap = true;
    n->mark = false;
    slots[count++] = n;
    std::push_heap(slots, slots + count, Later{});
  }
  heap_node* pop() {
    if (count == 0) return nullptr;
    std::pop_heap(slots, slots + count, Later{});
    heap_node* top = slots[--count];
    top->in_heap = false;
    return top;
  }
};

struct std_pq {
  std::priority_queue<heap_node*, std::vector<heap_node*>, later_by_key_order> queue;
  static std::vector<heap_node*> reserved(std::size_t n) {
    std::vector<heap_node*> v;
    v.reserve(n);
    return v;
  }
  explicit std_pq(heap_node**, std::size_t capacity)
      : queue(later_by_key_order{}, reserved(capacity)) {}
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

// The ceiling: the same sift rules as ours over (key, node) pairs, so that a
// comparison never follows a pointer; only the flag updates touch the nodes.
struct pairs {
  struct entry {
    float key;
    heap_node* node;
  };
  std::vector<entry> slots;
  std::size_t count = 0;
  explicit pairs(heap_node**, std::size_t capacity) : slots(capacity) {}
  void push(heap_node* n) {
    const float key = n->key;
    n->in_heap = true;
    n->mark = false;
    entry* e = slots.data();
    std::size_t hole = count++;
    while (hole > 0) {
      const std::size_t parent = (hole - 1) / 2;
      if (!key_less(key, e[parent].key)) break;
      e[hole] = e[parent];
      hole = parent;
    }
    e[hole] = entry{key, n};
  }
  heap_node* pop() {
    if (count == 0) return nullptr;
    entry* e = slots.data();
    heap_node* top = e[0].node;
    top->in_heap = false;
    const entry moving = e[--count];
    std::size_t hole = 0;
    while (2 * hole + 1 < count) {
      std::size_t child = 2 * hole + 1;
      if (child + 1 < count && key_less(e[child + 1].key, e[child].key)) ++child;
      if (!key_less(e[child].key, moving.key)) break;
      e[hole] = e[child];
      hole = child;
    }
    e[hole] = moving;
    return top;
  }
};

// ---- The nodes: N of them, keys seeded, handed out in a shuffled order so
// that consecutive pushes touch unrelated addresses.

enum class keys { random, sixteen };

struct fixture {
  std::vector<heap_node> storage;
  std::vector<heap_node*> order;  // the nodes in shuffled order
  std::vector<heap_node*> slots;  // the caller-owned array
  std::vector<float> raise;       // key increments for hold, cycled through
  static constexpr std::size_t raise_count = 4096;

  fixture(std::size_t n, keys k) : storage(n), order(n), slots(n + 1), raise(raise_count) {
    std::mt19937 rng(0x5eed + static_cast<std::uint32_t>(n));
    auto draw = [&](bool increment) {
      if (k == keys::sixteen) {
        return static_cast<float>(rng() % 16 + (increment ? 1 : 0));
      }
      return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f);
    };
    for (std::size_t i = 0; i < n; ++i) {
      storage[i] = heap_node{static_cast<std::int32_t>(i), false, false, draw(false)};
      order[i] = &storage[i];
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (float& r : raise) r = draw(true);
  }
};

// Push orders for push_pop, prepared before timing and cycled through, one per
// iteration. Replaying one order would let a small heap's compare outcomes be
// learnt by the branch predictor; so many distinct orders, together at least
// 2^20 pushes (at most 64 orders), make each iteration's outcomes new to it.
// Every variant gets the same orders in the same sequence.
std::vector<std::vector<heap_node*>> push_orders(const fixture& f) {
  const std::size_t n = f.order.size();
  const std::size_t count = std::min<std::size_t>(64, std::max<std::size_t>(1, (1u << 20) / n));
  std::vector<std::vector<heap_node*>> orders(count, f.order);
  std::mt19937 rng(0x0dd5 + static_cast<std::uint32_t>(n));
  for (std::size_t i = 1; i < count; ++i) std::shuffle(orders[i].begin(), orders[i].end(), rng);
  return orders;
}

template <typename Heap>
void push_pop(benchmark::State& state, keys k) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  fixture f(n, k);
  const std::vector<std::vector<heap_node*>> orders = push_orders(f);
  Heap heap(f.slots.data(), n + 1);
  std::size_t next = 0;
  for (auto _ : state) {
    for (heap_node* node : orders[next]) heap.push(node);
    for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(heap.pop());
    next = next + 1 == orders.size() ? 0 : next + 1;
  }
  state.counters["ops_per_iter"] = static_cast<double>(2 * n);
}

// The pattern of a shortest-path search: the heap stays at N; each step pops
// the smallest node and pushes it back with a larger key.
template <typename Heap>
void hold(benchmark::State& state, keys k) {
  constexpr std::size_t steps = 1024;
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  fixture f(n, k);
  Heap heap(f.slots.data(), n + 1);
  for (heap_node* node : f.order) heap.push(node);
  std::size_t r = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < steps; ++i) {
      heap_node* node = heap.pop();
      node->key += f.raise[r++ & (fixture::raise_count - 1)];
      heap.push(node);
    }
  }
  state.counters["ops_per_iter"] = static_cast<double>(2 * steps);
}

const grid_search::grid& big_grid() {
  static const grid_search::grid g = grid_search::make_grid(1000, 1000, 2024, false);
  return g;
}

void dijkstra_ours(benchmark::State& state) {
  grid_search::heap_search s;
  std::vector<float> dist;
  for (auto _ : state) {
    grid_search::shortest_paths_heap(big_grid(), 0, &s, &dist);
    benchmark::DoNotOptimize(dist.data());
  }
  state.counters["ops_per_iter"] = static_cast<double>(2 * s.pops);
}

void dijkstra_pq(benchmark::State& state) {
  std::vector<float> dist;
  for (auto _ : state) {
    grid_search::shortest_paths_std(big_grid(), 0, &dist);
    benchmark::DoNotOptimize(dist.data());
  }
  // The same pushes and pops as the heap search: one per improvement.
  grid_search::heap_search s;
  std::vector<float> check;
  grid_search::shortest_paths_heap(big_grid(), 0, &s, &check);
  state.counters["ops_per_iter"] = static_cast<double>(2 * s.pops);
  if (check != dist) state.SkipWithError("distances differ from the heap search");
}

void register_all() {
  struct workload {
    const char* name;
    keys k;
    bool is_hold;
  };
  const workload workloads[] = {{"push_pop_random", keys::random, false},
                                {"hold_random", keys::random, true},
                                {"push_pop_16keys", keys::sixteen, false},
                                {"hold_16keys", keys::sixteen, true}};
  for (const workload& w : workloads) {
    // A size's variants run back to back, so that they share the machine's
    // state of the moment.
    for (int log2n : {10, 14, 17, 20}) {
      auto add = [&](const char* variant, auto fn_push_pop, auto fn_hold) {
        const std::string name = std::string(w.name) + "/" + variant;
        auto* b = w.is_hold ? benchmark::RegisterBenchmark(name.c_str(), fn_hold, w.k)
                            : benchmark::RegisterBenchmark(name.c_str(), fn_push_pop, w.k);
        b->Arg(1 << log2n)->Unit(benchmark::kMicrosecond);
      };
      add("ours", push_pop<ours>, hold<ours>);
      add("std_heap", push_pop<std_heap<later_by_key_order>>, hold<std_heap<later_by_key_order>>);
      add("std_heap_raw", push_pop<std_heap<later_by_raw_less>>, hold<std_heap<later_by_raw_less>>);
      add("std_pq", push_pop<std_pq>, hold<std_pq>);
      add("pairs", push_pop<pairs>, hold<pairs>);
    }
  }
  benchmark::RegisterBenchmark("dijkstra/ours/1000000", dijkstra_ours)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("dijkstra/std_pq/1000000", dijkstra_pq)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
