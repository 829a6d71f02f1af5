#include "node_queue/node_heap.h"

#include <cstring>

namespace {

// The one definition of the key order, as an integer rank of the key's bit
// pattern: numbers in value order, both zeros at 0, every NaN one above +inf.
// Integer operations only, so no floating-point flag of the build (fast or
// finite math) can change it.
inline int32_t key_rank(float key) noexcept {
  uint32_t bits = 0;
  std::memcpy(&bits, &key, sizeof bits);
  const uint32_t magnitude = bits & 0x7fffffffu;
  const int32_t sign = -static_cast<int32_t>(bits >> 31);  // 0 or -1
  // The magnitude, negated for a negative sign; below 2^31, so no overflow.
  const int32_t rank = (static_cast<int32_t>(magnitude) ^ sign) - sign;
  constexpr uint32_t infinity = 0x7f800000u;
  return magnitude > infinity ? static_cast<int32_t>(infinity + 1) : rank;
}

// Slot arithmetic is unsigned. Every index formed below is at most
// 2 * count, and with count <= INT32_MAX that fits in 32 bits, so it cannot
// overflow even where size_t is 32 bits wide.
using slot = size_t;

// Moves the hole up from `hole` while `rank` is strictly below the parent's
// key's, so a new node never passes an equal one. Returns the final hole.
inline slot sift_up(heap_node** nodes, slot hole, int32_t rank) noexcept {
  while (hole > 0) {
    const slot parent = (hole - 1) / 2;
    heap_node* above = nodes[parent];
    if (!(rank < key_rank(above->key))) {
      break;
    }
    nodes[hole] = above;
    hole = parent;
  }
  return hole;
}

// Asks for the cache line at `p` without waiting for it; never faults.
#if defined(__GNUC__) || defined(__clang__)
#define NODE_QUEUE_PREFETCH(p) __builtin_prefetch(p)
#else
#define NODE_QUEUE_PREFETCH(p) ((void)(p))
#endif

// Heap sizes at which the pop changes how it descends (docs/node_queue_performance.md has the
// measurements): from fetch_ahead_from nodes it asks for the next levels ahead; from
// predict_child_from nodes the choice of child is a predicted branch instead of a select.
constexpr slot fetch_ahead_from = 8192;
constexpr slot predict_child_from = 65536;

// The one-pass sift-down: the hole follows the smaller child, the left one on
// equal keys, while that child ranks strictly below `rank`; returns where it
// stops. The variants differ in speed only, never in the slots they leave.
template <bool fetch_ahead, bool predict_child>
inline slot sift_down_as(heap_node** nodes, slot count, int32_t rank) noexcept {
  slot hole = 0;
  slot child = 1;
  while (child + 1 < count) {  // both children exist
    if constexpr (fetch_ahead) {
      // The nodes of all four grandchildren (which pair is compared next is
      // not known yet) and the slots below them.
      const slot grandchild = 2 * child + 1;
      if (grandchild + 3 < count) {
        NODE_QUEUE_PREFETCH(nodes[grandchild]);
        NODE_QUEUE_PREFETCH(nodes[grandchild + 1]);
        NODE_QUEUE_PREFETCH(nodes[grandchild + 2]);
        NODE_QUEUE_PREFETCH(nodes[grandchild + 3]);
        if (2 * grandchild + 1 < count) {
          NODE_QUEUE_PREFETCH(&nodes[2 * grandchild + 1]);
        }
      }
    }
    const int32_t left = key_rank(nodes[child]->key);
    const int32_t right = key_rank(nodes[child + 1]->key);
    int32_t smaller = left;
    if constexpr (predict_child) {
      // A guess lets the next level's misses start before this compare ends.
      if (right < left) {
        smaller = right;
        ++child;
      }
    } else {
      // Random keys make the choice a coin toss: no guess to get wrong.
      smaller = right < left ? right : left;
      child += static_cast<slot>(right < left);
    }
    if (!(smaller < rank)) {
      return hole;
    }
    nodes[hole] = nodes[child];
    hole = child;
    child = 2 * hole + 1;
  }
  if (child < count && key_rank(nodes[child]->key) < rank) {  // a lone left child
    nodes[hole] = nodes[child];
    hole = child;
  }
  return hole;
}

inline slot sift_down(heap_node** nodes, slot count, int32_t rank) noexcept {
  if (count >= predict_child_from) {
    return sift_down_as<true, true>(nodes, count, rank);
  }
  if (count >= fetch_ahead_from) {
    return sift_down_as<true, false>(nodes, count, rank);
  }
  return sift_down_as<false, false>(nodes, count, rank);
}

#undef NODE_QUEUE_PREFETCH

}  // namespace

void heap_push(node_heap* heap, heap_node* node) noexcept {
  // A corrupt (negative) or full count: nothing is pushed, so the node's
  // flags stay as they are and count never overflows.
  if (heap == nullptr || heap->count < 0 || heap->count == INT32_MAX) {
    return;
  }
  const slot hole = sift_up(heap->nodes, static_cast<slot>(heap->count), key_rank(node->key));
  node->in_heap = true;
  node->mark = false;
  heap->nodes[hole] = node;
  heap->count += 1;
}

heap_node* heap_pop(node_heap* heap) noexcept {
  if (heap == nullptr || heap->count <= 0) {
    return nullptr;
  }
  heap_node** nodes = heap->nodes;
  heap_node* top = nodes[0];
  top->in_heap = false;
  heap->count -= 1;
  const slot count = static_cast<slot>(heap->count);
  // The last node fills the root's hole; with one node it is `top` itself.
  heap_node* moving = nodes[count];
  nodes[sift_down(nodes, count, key_rank(moving->key))] = moving;
  return top;
}
