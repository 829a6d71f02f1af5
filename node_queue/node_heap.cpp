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

inline bool key_less(float a, float b) noexcept {
  return key_rank(a) < key_rank(b);
}

// Asks for the cache line at `p` without waiting for it; never faults.
inline void prefetch(const void* p) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Slot arithmetic is unsigned. Every index formed below is at most
// 2 * count, and with count <= INT32_MAX that fits in 32 bits, so it cannot
// overflow even where size_t is 32 bits wide.
using slot = size_t;

// Moves the hole up from `hole` while `key` is strictly less than the
// parent's, so a new node never passes an equal one. Returns the final hole.
inline slot sift_up(heap_node** nodes, slot hole, float key) noexcept {
  while (hole > 0) {
    const slot parent = (hole - 1) / 2;
    heap_node* above = nodes[parent];
    if (!key_less(key, above->key)) {
      break;
    }
    nodes[hole] = above;
    hole = parent;
  }
  return hole;
}

// From this many nodes on, the descent fetches ahead. Below it the slots and
// nodes are likely to be in the caches already, and the fetches would only
// add instructions.
constexpr slot fetch_ahead_from = 8192;

// From this many nodes on (slots and nodes well past the second-level
// cache), the choice of child is a jump rather than a select. A select makes
// each level's loads wait for the previous level's compare; a jump lets the
// processor guess and overlap the misses of consecutive levels, which is
// worth its mispredictions once each level is a trip to memory. Measured:
// at 2^20 nodes the jump is faster, at 2^17 and below the select is.
constexpr slot jump_from = 262144;

// Runs the hole from the root to the bottom along the smaller children, the
// left one on equal keys, moving each child up by one level; returns the
// slot where it stops. With `fetch_ahead`, each level asks for the nodes of
// the hole's four grandchildren (one pair of them is compared next, which one
// is not known yet) and the slots of the level below them: in a large heap a
// level costs two dependent cache misses, the slots and then the nodes they
// point at, and this overlaps them with the level being compared. The
// fetches are written here, in a function that also stores, because a
// helper that did nothing but fetch would be judged free of effects and its
// calls removed.
template <bool fetch_ahead, bool jump>
inline slot descend(heap_node** nodes, slot count) noexcept {
  slot hole = 0;
  slot child = 1;
  while (child + 1 < count) {  // both children exist
    if (fetch_ahead) {
      const slot grandchild = 2 * child + 1;
      if (grandchild + 3 < count) {
        prefetch(nodes[grandchild]);
        prefetch(nodes[grandchild + 1]);
        prefetch(nodes[grandchild + 2]);
        prefetch(nodes[grandchild + 3]);
        if (2 * grandchild + 1 < count) {
          prefetch(&nodes[2 * grandchild + 1]);
        }
      }
    }
    if (jump) {
      // A jump: the processor guesses the side and starts on the next level
      // while this level's nodes are still on their way.
      if (key_less(nodes[child + 1]->key, nodes[child]->key)) {
        ++child;
      }
    } else {
      // The nodes are close at hand and random keys make the choice a coin
      // toss for the predictor, so it is an add and an indexed load.
      child += key_less(nodes[child + 1]->key, nodes[child]->key);
    }
    nodes[hole] = nodes[child];
    hole = child;
    child = 2 * hole + 1;
  }
  if (child < count) {  // a lone left child
    nodes[hole] = nodes[child];
    hole = child;
  }
  return hole;
}

// Finds the slot for a node with `key` that replaces the root, moving the
// nodes on its way up by one level; returns that slot.
//
// The result is the plain sift down's (the hole follows the smaller child,
// the left one on equal keys, while that child is strictly less than `key`),
// found in two passes: the hole first runs to the bottom along the smaller
// children, then climbs back while the node above it is not strictly less
// than `key`. Keys along that path never decrease, so both stop at the same
// slot and leave the same nodes in the same slots. The descent never needs
// `key`, so its loads do not wait for the moving node's, which in a large
// heap is a cache miss of its own.
inline slot sift_down(heap_node** nodes, slot count, float key) noexcept {
  slot hole = count >= jump_from          ? descend<true, true>(nodes, count)
              : count >= fetch_ahead_from ? descend<true, false>(nodes, count)
                                          : descend<false, false>(nodes, count);
  while (hole > 0) {
    const slot parent = (hole - 1) / 2;
    heap_node* above = nodes[parent];
    if (key_less(above->key, key)) {
      break;
    }
    nodes[hole] = above;
    hole = parent;
  }
  return hole;
}

}  // namespace

void heap_push(node_heap* heap, heap_node* node) noexcept {
  // A corrupt (negative) or full count: nothing is pushed, so the node's
  // flags stay as they are and count never overflows.
  if (heap == nullptr || heap->count < 0 || heap->count == INT32_MAX) {
    return;
  }
  const slot hole = sift_up(heap->nodes, static_cast<slot>(heap->count), node->key);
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
  nodes[sift_down(nodes, count, moving->key)] = moving;
  return top;
}
