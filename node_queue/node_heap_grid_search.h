// Test and benchmark support: shortest paths on a four-connected grid, once
// with the node heap and once with std::priority_queue, so that the two can be
// checked for equal distances and timed against each other. Not installed.
//
// The heap search uses the node flags as a search would: `mark` says a cell
// is settled, `in_heap` says its node is queued. The heap has no decrease-key
// and a queued node's key must not change, so an improvement to a queued cell
// is a lazy re-push of a spare node for the same cell; the stale entry is
// skipped when it comes out, because the cell is settled by then.
#ifndef NODE_QUEUE_NODE_HEAP_GRID_SEARCH_H
#define NODE_QUEUE_NODE_HEAP_GRID_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "node_queue/node_heap.h"

namespace grid_search {

// A width x height grid; entering cell c costs cost[c], which is positive.
struct grid {
  int width;
  int height;
  std::vector<float> cost;
};

constexpr float unreached = std::numeric_limits<float>::infinity();

// Costs 1 to 9, or with `fractional`, values in [0.5, 1.5) whose sums round.
// Plain modulo of mt19937 output, so a seed gives the same grid everywhere.
inline grid make_grid(int width, int height, std::uint32_t seed, bool fractional) {
  grid g{width, height, {}};
  std::mt19937 rng(seed);
  g.cost.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (float& c : g.cost) {
    c = fractional ? 0.5f + static_cast<float>(rng() % 4096) / 4096.0f
                   : static_cast<float>(1 + rng() % 9);
  }
  return g;
}

// Calls visit(neighbour) for each of the up to four neighbours of `c`.
template <typename Visit>
inline void for_each_neighbour(const grid& g, int c, Visit visit) {
  const int x = c % g.width;
  if (x > 0) visit(c - 1);
  if (x + 1 < g.width) visit(c + 1);
  if (c >= g.width) visit(c - g.width);
  if (c + g.width < g.width * g.height) visit(c + g.width);
}

// The heap search's working memory, kept between runs so that a benchmark
// times the search and not the allocation.
struct heap_search {
  std::vector<heap_node> cells;   // one node per cell; payload is the cell
  std::vector<heap_node> spares;  // lazy re-pushes; payload is the cell
  std::vector<heap_node*> slots;  // the heap's array
  std::size_t spares_used = 0;
  std::size_t pops = 0;  // every pop, stale ones included
};

// Distances from `source` to every cell with the node heap; writes them to
// `dist` (resized to the grid).
inline void shortest_paths_heap(const grid& g, int source, heap_search* s,
                                std::vector<float>* dist) {
  const std::size_t n = g.cost.size();
  s->cells.resize(n);
  // A cell improves only when one of its at most four neighbours settles.
  s->spares.resize(4 * n);
  s->slots.resize(5 * n + 1);
  for (std::size_t c = 0; c < n; ++c) {
    s->cells[c] = heap_node{static_cast<std::int32_t>(c), false, false, unreached};
  }
  s->spares_used = 0;
  s->pops = 0;
  dist->assign(n, unreached);

  node_heap heap{s->slots.data(), 0};
  heap_node* cells = s->cells.data();
  cells[source].key = 0.0f;
  heap_push(&heap, &cells[source]);
  while (heap_node* top = heap_pop(&heap)) {
    ++s->pops;
    heap_node* cell = &cells[top->payload];
    if (cell->mark) {
      continue;  // a stale entry of a cell already settled
    }
    cell->mark = true;
    const float d = top->key;
    (*dist)[static_cast<std::size_t>(top->payload)] = d;
    for_each_neighbour(g, top->payload, [&](int v) {
      heap_node* next = &cells[v];
      const float nd = d + g.cost[static_cast<std::size_t>(v)];
      if (next->mark || !(nd < (*dist)[static_cast<std::size_t>(v)])) {
        return;
      }
      (*dist)[static_cast<std::size_t>(v)] = nd;
      if (!next->in_heap) {
        next->key = nd;  // not queued, so its key may change
        heap_push(&heap, next);
      } else {
        heap_node* spare = &s->spares[s->spares_used++];
        *spare = heap_node{v, false, false, nd};
        heap_push(&heap, spare);
      }
    });
  }
}

// The same search with std::priority_queue of (distance, cell) pairs and a
// settled flag per cell: the textbook lazy version.
inline void shortest_paths_std(const grid& g, int source, std::vector<float>* dist) {
  const std::size_t n = g.cost.size();
  dist->assign(n, unreached);
  std::vector<char> settled(n, 0);
  using entry = std::pair<float, int>;
  std::vector<entry> storage;
  storage.reserve(5 * n + 1);
  std::priority_queue<entry, std::vector<entry>, std::greater<entry>> queue(std::greater<entry>(),
                                                                            std::move(storage));
  (*dist)[static_cast<std::size_t>(source)] = 0.0f;
  queue.push({0.0f, source});
  while (!queue.empty()) {
    const entry top = queue.top();
    queue.pop();
    if (settled[static_cast<std::size_t>(top.second)]) {
      continue;
    }
    settled[static_cast<std::size_t>(top.second)] = 1;
    const float d = top.first;
    for_each_neighbour(g, top.second, [&](int v) {
      const float nd = d + g.cost[static_cast<std::size_t>(v)];
      if (settled[static_cast<std::size_t>(v)] || !(nd < (*dist)[static_cast<std::size_t>(v)])) {
        return;
      }
      (*dist)[static_cast<std::size_t>(v)] = nd;
      queue.push({nd, v});
    });
  }
}

}  // namespace grid_search

#endif  // NODE_QUEUE_NODE_HEAP_GRID_SEARCH_H
