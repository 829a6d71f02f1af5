/* heap_push and heap_pop as inline functions, for callers who want the heap
 * compiled into their own loop.
 *
 * heap_push_inline and heap_pop_inline have exactly the signatures, contract
 * and results of heap_push and heap_pop in node_queue/node_heap.h: same key
 * order, same slots left in the array after every call, same handling of a
 * null heap, a negative `count` and a `count` at INT32_MAX (the only values
 * checked; no array bound is). The library's exported functions call these,
 * so there is one implementation. Valid C99 and C++11; every definition here
 * has internal linkage, so translation units built with different flags never
 * share a copy, and the key order uses integer operations only, so no
 * floating-point flag of the including program changes it.
 *
 * Which to call: the inline functions save the call, which counts where the
 * heap is small and the calls are many (a path search on a map of a few
 * thousand cells); each function that calls them gets its own copy of the
 * code (about 1.4 KB of machine code for the two on x86). The exported
 * functions keep one copy, and are what a shared library exports.
 *
 * Usage:
 *   #include "node_queue/node_heap_inline.h"
 *   heap_push_inline(&heap, &some_node);
 *   heap_node* first = heap_pop_inline(&heap);
 */
#ifndef NODE_QUEUE_NODE_HEAP_INLINE_H
#define NODE_QUEUE_NODE_HEAP_INLINE_H

#include "node_queue/node_heap.h"

#include <string.h>

/* This header is compiled with the including program's warnings, so in C++
 * its casts are static_cast (no -Wold-style-cast) and its null is nullptr. */
#ifdef __cplusplus
#define NODE_HEAP_NOEXCEPT_ noexcept
#define NODE_HEAP_NULL_ nullptr
#define NODE_HEAP_CAST_(type, value) static_cast<type>(value)
#else
#define NODE_HEAP_NOEXCEPT_
#define NODE_HEAP_NULL_ NULL
#define NODE_HEAP_CAST_(type, value) ((type)(value))
#endif

/* The helpers are always inlined, so that each descent variant is compiled
 * with its switches as constants. */
#if defined(__GNUC__) || defined(__clang__)
#define NODE_HEAP_HELPER_ static inline __attribute__((always_inline))
#define NODE_HEAP_PREFETCH_(p) __builtin_prefetch(p)
#elif defined(_MSC_VER)
#define NODE_HEAP_HELPER_ static __forceinline
#define NODE_HEAP_PREFETCH_(p) ((void)(p))
#else
#define NODE_HEAP_HELPER_ static inline
#define NODE_HEAP_PREFETCH_(p) ((void)(p))
#endif

/* The key order, on the key's bit pattern and with integer operations only,
 * so that no floating-point flag of the build (fast or finite math, or
 * denormals read as zero) can change it.
 *
 * Its one definition is the rank: numbers in value order, both zeros at 0,
 * every NaN at 0x7f800001, one above +inf. The comparisons below use two
 * cheaper stand-ins where they give the same answer:
 *
 * - A key whose sign bit is clear has its bit pattern as its rank, except a
 *   positive NaN, whose bits lie at or above the NaN rank. So when neither
 *   child of a pop's hole has its sign bit set, their bits stand in for
 *   their ranks: they order two children as the ranks do unless both are
 *   NaNs, and then the smaller of them is not below the moving key's rank
 *   (no rank is above a NaN's), so the descent stops either way.
 * - A push compares the new key with each parent; a parent whose sign bit is
 *   clear stands in with its bits, and the new key's rank is taken with a NaN
 *   at INT32_MAX, so that a NaN still passes no parent.
 * With the rank everywhere a pop took 656 instructions (16 keys, 2^17 nodes,
 * x86, callgrind), with the stand-ins 453. */
NODE_HEAP_HELPER_ uint32_t node_heap_key_bits_(float key) NODE_HEAP_NOEXCEPT_ {
  uint32_t bits = 0;
  memcpy(&bits, &key, sizeof bits);
  return bits;
}

#define NODE_HEAP_INFINITY_BITS_ 0x7f800000u
#define NODE_HEAP_NAN_RANK_ INT32_C(0x7f800001)

NODE_HEAP_HELPER_ int32_t node_heap_rank_(uint32_t bits) NODE_HEAP_NOEXCEPT_ {
  const uint32_t magnitude = bits & 0x7fffffffu;
  const int32_t sign = -NODE_HEAP_CAST_(int32_t, bits >> 31); /* 0 or -1 */
  /* The magnitude, negated for a negative sign; below 2^31, so no overflow. */
  const int32_t rank = (NODE_HEAP_CAST_(int32_t, magnitude) ^ sign) - sign;
  return magnitude > NODE_HEAP_INFINITY_BITS_ ? NODE_HEAP_NAN_RANK_ : rank;
}

/* A pushed key's rank, with a NaN at the top of the range. */
NODE_HEAP_HELPER_ int32_t node_heap_push_rank_(uint32_t bits) NODE_HEAP_NOEXCEPT_ {
  const int32_t rank = node_heap_rank_(bits);
  return rank == NODE_HEAP_NAN_RANK_ ? INT32_MAX : rank;
}

/* The rank, or the bits when the sign bit is clear. */
NODE_HEAP_HELPER_ int32_t node_heap_stand_in_(uint32_t bits) NODE_HEAP_NOEXCEPT_ {
  return (bits >> 31) == 0 ? NODE_HEAP_CAST_(int32_t, bits) : node_heap_rank_(bits);
}

/* Index arithmetic is unsigned. Every index formed below is at most
 * 2 * count, and with count <= INT32_MAX that fits in 32 bits, so it cannot
 * overflow even where size_t is 32 bits wide. The descent's loop works on
 * slot addresses instead, each inside the occupied slots. */

/* Moves the hole up from `hole` while the pushed key (`rank`, from
 * node_heap_push_rank_) is strictly below the parent's key, so a new node
 * never passes an equal one. Returns the final hole. */
NODE_HEAP_HELPER_ size_t node_heap_sift_up_(heap_node** nodes, size_t hole,
                                            int32_t rank) NODE_HEAP_NOEXCEPT_ {
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    heap_node* above = nodes[parent];
    if (!(rank < node_heap_stand_in_(node_heap_key_bits_(above->key)))) {
      break;
    }
    nodes[hole] = above;
    hole = parent;
  }
  return hole;
}

/* Heap sizes at which the pop changes how it descends, each set by an
 * interleaved A/B of two builds (bench/ab.py; docs/node_queue_performance.md):
 * - from NODE_HEAP_FETCH_AHEAD_FROM_ nodes it asks for the next level's nodes
 *   ahead: without that, random keys took 0.99 to 1.76 times as long from 2^14
 *   to 2^20 (most cells significant), and 16 keys no significant difference;
 * - from NODE_HEAP_PREDICT_CHILD_FROM_ nodes the choice of child is a
 *   predicted branch instead of a select: on 32-bit x86 the select took 0.81
 *   to 1.04 of the branch's time at 2^17 and 1.03 to 1.23 at 2^20. */
#define NODE_HEAP_FETCH_AHEAD_FROM_ NODE_HEAP_CAST_(size_t, 8192)
#define NODE_HEAP_PREDICT_CHILD_FROM_ NODE_HEAP_CAST_(size_t, 262144)

/* The one-pass sift-down: the hole follows the smaller child, the left one on
 * equal keys, while that child ranks strictly below `rank`; returns where it
 * stops. The variants differ in speed only, never in the slots they leave.
 *
 * The loop keeps slot addresses rather than indices (the children of slot s
 * start at s + (s - nodes) + 1): on 32-bit x86 that keeps the hole and the
 * child in registers, where indices went through the stack (a predicted
 * level: 44 instructions and 5 stack references against 52 and 10; about
 * 3 % faster at 2^20). Each bound is
 * an address inside the occupied slots, and the address it guards is formed
 * only after the test, so no address past them is ever formed. */
NODE_HEAP_HELPER_ size_t node_heap_sift_down_as_(heap_node** nodes, size_t count, int32_t rank,
                                                 bool fetch_ahead,
                                                 bool predict_child) NODE_HEAP_NOEXCEPT_ {
  heap_node** hole = nodes;
  heap_node** pairs_end = NODE_HEAP_NULL_;
  size_t child = 0;
  if (count == 0) {
    return 0;
  }
  /* A hole below this slot has both children: 2h + 2 < count. */
  pairs_end = nodes + (count - 1) / 2;
  while (hole < pairs_end) {
    heap_node** pair = hole + (hole - nodes) + 1; /* the left child; the right is next */
    int32_t left = 0;
    int32_t right = 0;
    int32_t smaller = 0;
    if (fetch_ahead) {
      /* The nodes of all four grandchildren (which pair is compared next is
       * not known yet) and the slots below them, for a left child c: while
       * the last grandchild, 2c + 4, and then the first slot below, 4c + 3,
       * are below count (count >= 3 inside the loop, so no bound wraps). */
      if (pair < nodes + (count - 3) / 2) {
        heap_node** grand = pair + (pair - nodes) + 1;
        NODE_HEAP_PREFETCH_(grand[0]);
        NODE_HEAP_PREFETCH_(grand[1]);
        NODE_HEAP_PREFETCH_(grand[2]);
        NODE_HEAP_PREFETCH_(grand[3]);
        if (grand < nodes + count / 2) {
          NODE_HEAP_PREFETCH_(grand + (grand - nodes) + 1);
        }
      }
    }
    {
      const uint32_t left_bits = node_heap_key_bits_(pair[0]->key);
      const uint32_t right_bits = node_heap_key_bits_(pair[1]->key);
      if (((left_bits | right_bits) >> 31) == 0) {
        left = NODE_HEAP_CAST_(int32_t, left_bits);
        right = NODE_HEAP_CAST_(int32_t, right_bits);
      } else {
        left = node_heap_rank_(left_bits);
        right = node_heap_rank_(right_bits);
      }
    }
    smaller = left;
    if (predict_child) {
      /* A guess lets the next level's misses start before this compare ends. */
      if (right < left) {
        smaller = right;
        ++pair;
      }
    } else {
      /* Random keys make the choice a coin toss: no guess to get wrong. */
      smaller = right < left ? right : left;
      pair += (right < left);
    }
    if (!(smaller < rank)) {
      return NODE_HEAP_CAST_(size_t, hole - nodes);
    }
    *hole = *pair;
    hole = pair;
  }
  child = 2 * NODE_HEAP_CAST_(size_t, hole - nodes) + 1;
  if (child < count && node_heap_stand_in_(node_heap_key_bits_(nodes[child]->key)) < rank) {
    /* a lone left child */
    *hole = nodes[child];
    return child;
  }
  return NODE_HEAP_CAST_(size_t, hole - nodes);
}

NODE_HEAP_HELPER_ size_t node_heap_sift_down_(heap_node** nodes, size_t count,
                                              int32_t rank) NODE_HEAP_NOEXCEPT_ {
  if (count >= NODE_HEAP_PREDICT_CHILD_FROM_) {
    return node_heap_sift_down_as_(nodes, count, rank, true, true);
  }
  if (count >= NODE_HEAP_FETCH_AHEAD_FROM_) {
    return node_heap_sift_down_as_(nodes, count, rank, true, false);
  }
  return node_heap_sift_down_as_(nodes, count, rank, false, false);
}

/* heap_push, inline; the contract is heap_push's. */
static inline void heap_push_inline(node_heap* heap, heap_node* node) NODE_HEAP_NOEXCEPT_ {
  size_t hole = 0;
  /* A corrupt (negative) count, or one at INT32_MAX: nothing is pushed, so
   * the node's flags stay as they are and count never overflows. The array's
   * room is the caller's to ensure. */
  if (heap == NODE_HEAP_NULL_ || heap->count < 0 || heap->count == INT32_MAX) {
    return;
  }
  hole = node_heap_sift_up_(heap->nodes, NODE_HEAP_CAST_(size_t, heap->count),
                            node_heap_push_rank_(node_heap_key_bits_(node->key)));
  node->in_heap = true;
  node->mark = false;
  heap->nodes[hole] = node;
  heap->count += 1;
}

/* heap_pop, inline; the contract is heap_pop's. */
static inline heap_node* heap_pop_inline(node_heap* heap) NODE_HEAP_NOEXCEPT_ {
  heap_node** nodes = NODE_HEAP_NULL_;
  heap_node* top = NODE_HEAP_NULL_;
  heap_node* moving = NODE_HEAP_NULL_;
  size_t count = 0;
  if (heap == NODE_HEAP_NULL_ || heap->count <= 0) {
    return NODE_HEAP_NULL_;
  }
  nodes = heap->nodes;
  top = nodes[0];
  top->in_heap = false;
  heap->count -= 1;
  count = NODE_HEAP_CAST_(size_t, heap->count);
  /* The last node fills the root's hole; with one node it is `top` itself. */
  moving = nodes[count];
  nodes[node_heap_sift_down_(nodes, count, node_heap_rank_(node_heap_key_bits_(moving->key)))] =
      moving;
  return top;
}

#undef NODE_HEAP_INFINITY_BITS_
#undef NODE_HEAP_NAN_RANK_
#undef NODE_HEAP_FETCH_AHEAD_FROM_
#undef NODE_HEAP_PREDICT_CHILD_FROM_
#undef NODE_HEAP_PREFETCH_
#undef NODE_HEAP_HELPER_
#undef NODE_HEAP_NULL_
#undef NODE_HEAP_CAST_
#undef NODE_HEAP_NOEXCEPT_

#endif /* NODE_QUEUE_NODE_HEAP_INLINE_H */
