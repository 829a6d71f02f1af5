// Test and benchmark support: shortest paths on a four-connected grid
// (Dijkstra) and on an eight-connected map of open and blocked cells (A*),
// each once with the node heap and once with std::priority_queue, so that the
// two can be checked for equal results and timed against each other. Not
// installed.
//
// The heap search uses the node flags as a search would: `mark` says a cell
// is settled, `in_heap` says its node is queued. The heap has no decrease-key
// and a queued node's key must not change, so an improvement to a queued cell
// is a lazy re-push of a spare node for the same cell; the stale entry is
// skipped when it comes out, because the cell is settled by then. A key
// lowered in place instead took 1.00 to 1.18 times the re-push's time with
// the node found by a scan of the slots, 1.32 to 2.54 by a walk pruned by
// key, 1.03 to 1.09 with a slot index per node (bench/decrease_key.cpp, 15
// interleaved rounds on the A* maps, every target).
#ifndef NODE_QUEUE_TESTING_GRID_SEARCH_H
#define NODE_QUEUE_TESTING_GRID_SEARCH_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "node_queue/node_heap.h"
#include "node_queue/node_heap_inline.h"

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
  if (x > 0) {
    visit(c - 1);
  }
  if (x + 1 < g.width) {
    visit(c + 1);
  }
  if (c >= g.width) {
    visit(c - g.width);
  }
  if (c + g.width < g.width * g.height) {
    visit(c + g.width);
  }
}

// The heap operations that the heap searches call, as a parameter, so that one
// search times either form of the heap: by default the library's exported
// functions, as a consumer who links it calls them.
struct exported_heap {
  static void push(node_heap* heap, heap_node* node) { heap_push(heap, node); }
  static heap_node* pop(node_heap* heap) { return heap_pop(heap); }
};

// The same operations compiled into the search's own loop.
struct inline_heap {
  static void push(node_heap* heap, heap_node* node) { heap_push_inline(heap, node); }
  static heap_node* pop(node_heap* heap) { return heap_pop_inline(heap); }
};

// Queues cell `cell`'s node with `key`. A node that is not in the heap takes
// the key itself; one that is may not change its key there, so a spare copy
// with the new key is pushed instead, and the stale entry is skipped when it
// comes out (its cell is closed by then).
template <typename Heap = exported_heap>
inline void queue_with_key(node_heap* heap, heap_node* node, int cell, float key,
                           std::vector<heap_node>* spares, std::size_t* spares_used) {
  if (!node->in_heap) {
    node->key = key;
    Heap::push(heap, node);
    return;
  }
  heap_node* spare = &(*spares)[(*spares_used)++];
  *spare = heap_node{cell, false, false, key};
  Heap::push(heap, spare);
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
template <typename Heap = exported_heap>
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
  Heap::push(&heap, &cells[source]);
  while (heap_node* top = Heap::pop(&heap)) {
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
      queue_with_key<Heap>(&heap, next, v, nd, &s->spares, &s->spares_used);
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

// ---- A* on an eight-connected map of open and blocked cells: straight moves
// cost 1, diagonal ones sqrt 2, and a diagonal move may not cut the corner of
// a blocked cell (both cells beside it must be open).

struct grid_map {
  int width;
  int height;
  std::vector<std::uint8_t> open;  // 1: open, 0: blocked
};

inline bool is_open(const grid_map& m, int x, int y) {
  return x >= 0 && y >= 0 && x < m.width && y < m.height &&
         m.open[static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) +
                static_cast<std::size_t>(x)] != 0;
}

// A game arena: open ground with scattered blocks of walls, 1 to 5 cells on
// a side, over about a quarter of the map.
inline grid_map make_arena(int width, int height, std::uint32_t seed) {
  grid_map m{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 1)};
  std::mt19937 rng(seed);
  const int blocks = width * height / 60;
  for (int b = 0; b < blocks; ++b) {
    const int w = 1 + static_cast<int>(rng() % 5);
    const int h = 1 + static_cast<int>(rng() % 5);
    const int x0 = static_cast<int>(rng() % static_cast<std::uint32_t>(width));
    const int y0 = static_cast<int>(rng() % static_cast<std::uint32_t>(height));
    for (int y = y0; y < std::min(height, y0 + h); ++y) {
      for (int x = x0; x < std::min(width, x0 + w); ++x) {
        m.open[static_cast<std::size_t>(y) * width + x] = 0;
      }
    }
  }
  return m;
}

// A maze of corridors three cells wide between walls one cell thick (a
// random depth-first spanning tree of 4 x 4 rooms), with one wall in eight
// knocked through afterwards so that there are loops and so several routes.
inline grid_map make_maze(int width, int height, std::uint32_t seed) {
  constexpr int pitch = 4;
  grid_map m{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0)};
  std::mt19937 rng(seed);
  const int rooms_x = width / pitch;
  const int rooms_y = height / pitch;
  auto carve = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < std::min(height, y0 + h); ++y) {
      for (int x = x0; x < std::min(width, x0 + w); ++x) {
        m.open[static_cast<std::size_t>(y) * width + x] = 1;
      }
    }
  };
  // Opens the wall between room r and its neighbour in direction d.
  const int dx[] = {1, -1, 0, 0};
  const int dy[] = {0, 0, 1, -1};
  auto open_wall = [&](int rx, int ry, int d) {
    const int nx = rx + dx[d];
    const int ny = ry + dy[d];
    const int x = std::min(rx, nx) * pitch + 1;
    const int y = std::min(ry, ny) * pitch + 1;
    if (dx[d] != 0) {
      carve(x, y, 2 * pitch - 1, pitch - 1);
    } else {
      carve(x, y, pitch - 1, 2 * pitch - 1);
    }
  };
  std::vector<char> seen(static_cast<std::size_t>(rooms_x) * rooms_y, 0);
  std::vector<int> stack{0};
  seen[0] = 1;
  carve(1, 1, pitch - 1, pitch - 1);
  while (!stack.empty()) {
    const int r = stack.back();
    const int rx = r % rooms_x;
    const int ry = r / rooms_x;
    int options[4];
    int n = 0;
    for (int d = 0; d < 4; ++d) {
      const int nx = rx + dx[d];
      const int ny = ry + dy[d];
      if (nx >= 0 && ny >= 0 && nx < rooms_x && ny < rooms_y &&
          seen[static_cast<std::size_t>(ny) * rooms_x + nx] == 0) {
        options[n++] = d;
      }
    }
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    const int d = options[rng() % static_cast<std::uint32_t>(n)];
    open_wall(rx, ry, d);
    const int next = (ry + dy[d]) * rooms_x + rx + dx[d];
    seen[static_cast<std::size_t>(next)] = 1;
    stack.push_back(next);
  }
  for (int ry = 0; ry < rooms_y; ++ry) {
    for (int rx = 0; rx < rooms_x; ++rx) {
      if (rng() % 8 == 0 && rx + 1 < rooms_x) {
        open_wall(rx, ry, 0);
      }
      if (rng() % 8 == 0 && ry + 1 < rooms_y) {
        open_wall(rx, ry, 2);
      }
    }
  }
  return m;
}

// An indoor level: rooms of `room` x `room` cells behind walls one cell thick,
// a doorway of 1 to 4 cells in every wall between two rooms, and a few pillars
// of 1 or 2 cells on a side in each room. `room` is at least 5.
inline grid_map make_rooms(int width, int height, int room, std::uint32_t seed) {
  grid_map m{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 1)};
  std::mt19937 rng(seed);
  const int pitch = room + 1;
  auto set = [&](int x, int y, std::uint8_t v) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      m.open[static_cast<std::size_t>(y) * width + x] = v;
    }
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x % pitch == room || y % pitch == room) set(x, y, 0);
    }
  }
  for (int ry = 0; ry * pitch < height; ++ry) {
    for (int rx = 0; rx * pitch < width; ++rx) {
      const int x0 = rx * pitch;
      const int y0 = ry * pitch;
      for (int wall = 0; wall < 2; ++wall) {  // the east wall, then the south one
        const int len = 1 + static_cast<int>(rng() % 4);
        const int at = static_cast<int>(rng() % static_cast<std::uint32_t>(room - len + 1));
        for (int i = 0; i < len; ++i) {
          if (wall == 0) {
            set(x0 + room, y0 + at + i, 1);
          } else {
            set(x0 + at + i, y0 + room, 1);
          }
        }
      }
      const int pillars = static_cast<int>(rng() % 4);
      for (int p = 0; p < pillars; ++p) {
        const int side = 1 + static_cast<int>(rng() % 2);
        const int px = x0 + 2 + static_cast<int>(rng() % static_cast<std::uint32_t>(room - 4));
        const int py = y0 + 2 + static_cast<int>(rng() % static_cast<std::uint32_t>(room - 4));
        for (int dy = 0; dy < side; ++dy) {
          for (int dx = 0; dx < side; ++dx) set(px + dx, py + dy, 0);
        }
      }
    }
  }
  return m;
}

struct query {
  int start;
  int goal;
};

// `count` pairs of open cells, drawn uniformly; some may not be connected.
inline std::vector<query> make_queries(const grid_map& m, int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::uint32_t cells = static_cast<std::uint32_t>(m.open.size());
  auto draw = [&]() {
    for (;;) {
      const std::uint32_t c = rng() % cells;
      if (m.open[c] != 0) {
        return static_cast<int>(c);
      }
    }
  };
  std::vector<query> queries(static_cast<std::size_t>(count));
  for (query& q : queries) {
    q.start = draw();
    q.goal = draw();
  }
  return queries;
}

// A length as counts of straight and diagonal moves, straight + diagonal *
// sqrt 2. Exact, so two searches that find different shortest paths report
// the same length whatever the order of their additions; sqrt 2 is
// irrational, so equal lengths have equal counts.
struct path_length {
  std::int32_t straight;
  std::int32_t diagonal;
};
inline bool operator==(path_length a, path_length b) {
  return a.straight == b.straight && a.diagonal == b.diagonal;
}
inline bool operator!=(path_length a, path_length b) {
  return !(a == b);
}
constexpr path_length no_path{-1, -1};

inline double length_value(path_length p) {
  return static_cast<double>(p.straight) + static_cast<double>(p.diagonal) * 1.4142135623730951;
}

// Strictly shorter; equal counts are never shorter, whatever the rounding.
inline bool shorter(path_length a, path_length b) {
  return a != b && length_value(a) < length_value(b);
}

// The octile distance: the length of the shortest path if nothing were
// blocked. Never more than the true length and consistent across a move.
inline path_length octile(const grid_map& m, int from, int to) {
  const int dx = std::abs(from % m.width - to % m.width);
  const int dy = std::abs(from / m.width - to / m.width);
  return path_length{std::max(dx, dy) - std::min(dx, dy), std::min(dx, dy)};
}

// f = g + h, the key of both searches, rounded to a float the same way in both.
inline float f_key(path_length g, path_length h) {
  return static_cast<float>(length_value({g.straight + h.straight, g.diagonal + h.diagonal}));
}

// Calls visit(neighbour, diagonal) for every move out of `c`.
template <typename Visit>
inline void for_each_move(const grid_map& m, int c, Visit visit) {
  const int x = c % m.width;
  const int y = c / m.width;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if ((dx == 0 && dy == 0) || !is_open(m, x + dx, y + dy)) {
        continue;
      }
      const bool diagonal = dx != 0 && dy != 0;
      if (diagonal && (!is_open(m, x + dx, y) || !is_open(m, x, y + dy))) {
        continue;
      }
      visit((y + dy) * m.width + x + dx, diagonal);
    }
  }
}

inline path_length step(path_length g, bool diagonal) {
  return diagonal ? path_length{g.straight, g.diagonal + 1}
                  : path_length{g.straight + 1, g.diagonal};
}

// Working memory of either search, kept between queries. A cell's entries are
// valid only when its stamp is the current query's, so a query costs the
// cells it touches, not the map.
struct astar_state {
  std::vector<path_length> g;
  std::vector<std::uint32_t> stamp;
  std::uint32_t query = 0;
  std::size_t pops = 0;      // every pop, stale ones included
  std::size_t expanded = 0;  // cells closed, the goals included, since the owner zeroed it

  void begin(std::size_t cells) {
    if (g.size() != cells) {
      g.assign(cells, no_path);
      stamp.assign(cells, 0);
      query = 0;
    }
    ++query;
    pops = 0;
  }
};

// A cell is queued at most once for itself and once more for each of its
// eight neighbours that improves it: the searches size their queues so.
constexpr std::size_t astar_spares_per_cell = 8;
constexpr std::size_t astar_queued_per_cell = 1 + astar_spares_per_cell;

struct astar_heap_search {
  astar_state state;
  std::vector<heap_node> cells;   // one node per cell: `mark` closed, `in_heap` open
  std::vector<heap_node> spares;  // lazy re-pushes; payload is the cell
  std::vector<heap_node*> slots;
  std::size_t spares_used = 0;
};

// The length of a shortest path from q.start to q.goal with the node heap, or
// no_path. A cell is pushed at most once for itself and once more for each of
// its eight neighbours that improves it.
template <typename Heap = exported_heap>
inline path_length astar_heap(const grid_map& m, query q, astar_heap_search* s) {
  const std::size_t n = m.open.size();
  astar_state& st = s->state;
  st.begin(n);
  if (s->cells.size() != n) {
    s->cells.assign(n, heap_node{0, false, false, 0.0f});
    s->spares.resize(astar_spares_per_cell * n);
    s->slots.resize(astar_queued_per_cell * n + 1);
  }
  s->spares_used = 0;
  heap_node* cells = s->cells.data();
  auto touch = [&](int c) {
    const std::size_t i = static_cast<std::size_t>(c);
    if (st.stamp[i] != st.query) {
      st.stamp[i] = st.query;
      st.g[i] = no_path;
      cells[i] = heap_node{c, false, false, 0.0f};
    }
  };
  node_heap heap{s->slots.data(), 0};
  touch(q.start);
  st.g[static_cast<std::size_t>(q.start)] = path_length{0, 0};
  cells[q.start].key = f_key({0, 0}, octile(m, q.start, q.goal));
  Heap::push(&heap, &cells[q.start]);
  while (heap_node* top = Heap::pop(&heap)) {
    ++st.pops;
    const int c = top->payload;
    heap_node* cell = &cells[c];
    if (cell->mark) {
      continue;  // a stale entry of a closed cell
    }
    cell->mark = true;
    ++st.expanded;
    const path_length g = st.g[static_cast<std::size_t>(c)];
    if (c == q.goal) {
      return g;
    }
    for_each_move(m, c, [&](int v, bool diagonal) {
      touch(v);
      heap_node* next = &cells[v];
      const path_length ng = step(g, diagonal);
      if (next->mark || !(st.g[static_cast<std::size_t>(v)] == no_path ||
                          shorter(ng, st.g[static_cast<std::size_t>(v)]))) {
        return;
      }
      st.g[static_cast<std::size_t>(v)] = ng;
      const float f = f_key(ng, octile(m, v, q.goal));
      queue_with_key<Heap>(&heap, next, v, f, &s->spares, &s->spares_used);
    });
  }
  return no_path;
}

struct astar_std_search {
  using entry = std::pair<float, int>;  // (f, cell): smaller f first, then smaller cell
  // std::priority_queue with a way to empty it and keep its storage.
  struct queue_type : std::priority_queue<entry, std::vector<entry>, std::greater<entry>> {
    void clear() { c.clear(); }
    void reserve(std::size_t n) { c.reserve(n); }
  };
  astar_state state;
  std::vector<std::uint8_t> closed;
  queue_type queue;
};

// The bytes per cell of its map that each search holds once it has run on
// the map, and keeps until it is destroyed.
constexpr std::size_t astar_state_bytes_per_cell = sizeof(path_length) + sizeof(std::uint32_t);
constexpr std::size_t astar_heap_bytes_per_cell = astar_state_bytes_per_cell +
                                                  (1 + astar_spares_per_cell) * sizeof(heap_node) +
                                                  astar_queued_per_cell * sizeof(heap_node*);
constexpr std::size_t astar_std_bytes_per_cell =
    astar_state_bytes_per_cell + sizeof(std::uint8_t) +
    astar_queued_per_cell * sizeof(astar_std_search::entry);

// The same search with std::priority_queue of (f, cell) pairs and a closed
// flag per cell: the textbook lazy version.
inline path_length astar_std(const grid_map& m, query q, astar_std_search* s) {
  const std::size_t n = m.open.size();
  astar_state& st = s->state;
  st.begin(n);
  if (s->closed.size() != n) {
    s->closed.assign(n, 0);
    s->queue.reserve(astar_queued_per_cell * n + 1);
  }
  s->queue.clear();
  auto touch = [&](int c) {
    const std::size_t i = static_cast<std::size_t>(c);
    if (st.stamp[i] != st.query) {
      st.stamp[i] = st.query;
      st.g[i] = no_path;
      s->closed[i] = 0;
    }
  };
  touch(q.start);
  st.g[static_cast<std::size_t>(q.start)] = path_length{0, 0};
  s->queue.push({f_key({0, 0}, octile(m, q.start, q.goal)), q.start});
  while (!s->queue.empty()) {
    const int c = s->queue.top().second;
    s->queue.pop();
    ++st.pops;
    if (s->closed[static_cast<std::size_t>(c)] != 0) {
      continue;
    }
    s->closed[static_cast<std::size_t>(c)] = 1;
    ++st.expanded;
    const path_length g = st.g[static_cast<std::size_t>(c)];
    if (c == q.goal) {
      return g;
    }
    for_each_move(m, c, [&](int v, bool diagonal) {
      touch(v);
      const path_length ng = step(g, diagonal);
      if (s->closed[static_cast<std::size_t>(v)] != 0 ||
          !(st.g[static_cast<std::size_t>(v)] == no_path ||
            shorter(ng, st.g[static_cast<std::size_t>(v)]))) {
        return;
      }
      st.g[static_cast<std::size_t>(v)] = ng;
      s->queue.push({f_key(ng, octile(m, v, q.goal)), v});
    });
  }
  return no_path;
}

}  // namespace grid_search

#endif  // NODE_QUEUE_TESTING_GRID_SEARCH_H
