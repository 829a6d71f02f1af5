// The workloads of heap_workloads.h under Google Benchmark (Linux targets),
// for interleaved A/B comparisons of two builds with compare.py; bench/run's
// table comes from heap_driver, which runs on every target.
//
// Names: <workload>/<side>/<N>, side ours, std_heap or d4_heap (Boost.Heap's
// 4-ary heap); astar_<map>/<side> and dijkstra/<side>, side ours, ours_inline
// (astar: the inline form) or std_pq. ops_per_iter: pushes and pops (heap
// workloads), queries (astar) or searches (dijkstra).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "heap_workloads.h"

namespace {

using heap_workloads::fixture;
using heap_workloads::keys;

// The pointer itself is volatile, so the compiler has to perform each store push_pop makes to it.
heap_node* volatile g_sink;

// The fixture is built before the loop, so its setup stays out of the timing. Each iteration asks
// for one round and adds the operations that round reports.
template <typename Heap>
void push_pop(benchmark::State& state, keys k) {
  fixture f(static_cast<std::size_t>(state.range(0)), k);
  std::size_t ops = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    ops += heap_workloads::push_pop<Heap>(&f, 1, &g_sink);
  }
  // The sum over the loop is divided by the iterations, so 8 iterations of 2048 operations give
  // 2048. Dividing an iteration's time by this counter gives the time per push or pop.
  state.counters["ops_per_iter"] =
      static_cast<double>(ops) / static_cast<double>(state.iterations());
}

template <typename Heap>
void hold(benchmark::State& state, keys k) {
  fixture f(static_cast<std::size_t>(state.range(0)), k);
  // Filled once, untimed. The same heap then carries over from iteration to iteration, so each one
  // starts from the state the last one left.
  Heap heap = heap_workloads::hold_fill<Heap>(&f);
  std::size_t ops = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    ops += heap_workloads::hold_steps(&f, &heap, 1);
  }
  state.counters["ops_per_iter"] =
      static_cast<double>(ops) / static_cast<double>(state.iterations());
}

// Heap selects the exported or the inline form. The search object outlives the iterations, so
// storage it has grown can be reused rather than allocated again for each pass.
template <typename Heap>
void astar_ours(benchmark::State& state, const heap_workloads::astar_map* a) {
  grid_search::astar_heap_search s;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(heap_workloads::astar_all_heap<Heap>(*a, &s));
  }
  // One iteration runs the map's whole query list, so the count is fixed and needs no division.
  state.counters["ops_per_iter"] = static_cast<double>(a->queries.size());
}

void astar_pq(benchmark::State& state, const heap_workloads::astar_map* a) {
  grid_search::astar_std_search s;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(heap_workloads::astar_all_std(*a, &s));
  }
  state.counters["ops_per_iter"] = static_cast<double>(a->queries.size());
}

void dijkstra_ours(benchmark::State& state) {
  grid_search::heap_search s;
  std::vector<float> dist;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    grid_search::shortest_paths_heap(heap_workloads::dijkstra_grid(), 0, &s, &dist);
    benchmark::DoNotOptimize(dist.data());
  }
  state.counters["ops_per_iter"] = 1;
}

// Only the distance vector is kept between iterations here; the std search takes no state object,
// unlike dijkstra_ours.
void dijkstra_pq(benchmark::State& state) {
  std::vector<float> dist;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    grid_search::shortest_paths_std(heap_workloads::dijkstra_grid(), 0, &dist);
    benchmark::DoNotOptimize(dist.data());
  }
  state.counters["ops_per_iter"] = 1;
}

void register_all() {
  for (const heap_workloads::heap_kind& w : heap_workloads::heap_kinds) {
    // A size's sides run back to back, so that they share the machine's state.
    for (int log2n : heap_workloads::heap_log2_sizes) {
      // Both functions are passed in and w.hold picks one at run time. The name leaves out the
      // size because Arg appends it: log2n = 10 turns "x/ours" into "x/ours/1024".
      auto add = [&](const char* side, auto fn_push_pop, auto fn_hold) {
        const std::string name = std::string(w.name) + "/" + side;
        auto* b = w.hold ? benchmark::RegisterBenchmark(name.c_str(), fn_hold, w.k)
                         : benchmark::RegisterBenchmark(name.c_str(), fn_push_pop, w.k);
        b->Arg(1 << log2n)->Unit(benchmark::kMicrosecond);
      };
      add("ours", push_pop<heap_workloads::ours>, hold<heap_workloads::ours>);
      add("std_heap", push_pop<heap_workloads::std_heap>, hold<heap_workloads::std_heap>);
      add("d4_heap", push_pop<heap_workloads::d4_heap>, hold<heap_workloads::d4_heap>);
    }
  }
  // The benchmarks keep these pointers and use them after this function has returned, so the maps
  // must live until the run ends.
  for (const heap_workloads::astar_map* a : {&heap_workloads::arena(), &heap_workloads::maze()}) {
    const std::string name = a->name;
    benchmark::RegisterBenchmark((name + "/ours").c_str(), astar_ours<grid_search::exported_heap>,
                                 a)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/ours_inline").c_str(),
                                 astar_ours<grid_search::inline_heap>, a)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/std_pq").c_str(), astar_pq, a)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("dijkstra/ours", dijkstra_ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("dijkstra/std_pq", dijkstra_pq)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  // Initialize removes the flags it knows from argv, so it has to come before the check for
  // unrecognized arguments, which looks at what is left.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
