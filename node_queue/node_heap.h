/* A binary min-heap of pointers to caller-owned nodes, keyed by a float.
 *
 * The caller owns everything: the nodes and the array of slots that the heap
 * keeps its pointers in. The heap allocates nothing, frees nothing, calls
 * nothing outside itself and keeps no capacity. Valid C99 and C++11, and any
 * later standard of either; the records have the same layout in both. C89
 * and C++98/03 lack what it uses (stdbool.h and stdint.h; noexcept,
 * static_assert and nullptr).
 *
 * Usage:
 *   heap_node* slots[16];
 *   node_heap heap = {slots, 0};
 *   heap_push(&heap, &some_node);
 *   heap_node* first = heap_pop(&heap);
 */
#ifndef NODE_QUEUE_NODE_HEAP_H
#define NODE_QUEUE_NODE_HEAP_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* NODE_QUEUE_API marks the two exported functions. A shared build of the
 * library defines NODE_QUEUE_SHARED for itself and for its consumers (the
 * shared CMake target and node_queue-shared.pc pass it on; the static target
 * and node_queue.pc do not), and NODE_QUEUE_BUILDING_SHARED for itself alone.
 * On Windows that makes the functions dllexport in the DLL and dllimport in
 * its consumers; elsewhere it gives them default visibility in a library
 * built with hidden visibility. A static build needs nothing. */
#if defined(NODE_QUEUE_SHARED) && (defined(_WIN32) || defined(__CYGWIN__))
#if defined(NODE_QUEUE_BUILDING_SHARED)
#define NODE_QUEUE_API __declspec(dllexport)
#else
#define NODE_QUEUE_API __declspec(dllimport)
#endif
#elif defined(NODE_QUEUE_SHARED) && defined(__GNUC__)
#define NODE_QUEUE_API __attribute__((visibility("default")))
#else
#define NODE_QUEUE_API
#endif

#ifdef __cplusplus
#define NODE_QUEUE_NOEXCEPT noexcept
extern "C" {
#else
#define NODE_QUEUE_NOEXCEPT
#endif

/* One node. The heap reads `key`, writes `in_heap` and `mark`, and never
 * touches `payload`. */
typedef struct heap_node {
  int32_t payload; /* the caller's; never read or written by the heap */
  bool in_heap;    /* set by heap_push, cleared on the node heap_pop returns */
  bool mark;       /* cleared by heap_push; nothing in the heap sets it */
  float key;       /* smaller keys leave first; see the key order below */
} heap_node;

/* The queue. Slot 0 is the root; the children of slot i are 2i+1 and 2i+2.
 * Slots 0 to count - 1 are occupied; later slots may still point at nodes
 * that have left and mean nothing. A new heap is {array, 0}. */
typedef struct node_heap {
  heap_node** nodes; /* the caller's array of slots */
  int32_t count;     /* occupied slots; see below for a negative one */
} node_heap;

/* Key order: numbers compare by value, so -0.0 equals +0.0; a NaN orders
 * after every number, infinities included, and all NaNs are equal to each
 * other, whatever floating-point flags (fast or finite math) the library or
 * its caller is built with. Among equal keys the node that was in the heap
 * first stays above a newly pushed one, and on removal the left child moves
 * up before an equal right child.
 *
 * Caller guarantees, for both functions: a non-null heap has `nodes` pointing
 * at an array whose first `count` slots hold valid nodes, and no node's key
 * changes while it occupies a slot. One caller at a time uses a given heap;
 * there is no locking.
 *
 * The record is checked for two values of `count` only, and no array bound:
 * with a negative `count` (a corrupt record), heap_push changes nothing and
 * heap_pop returns null and changes nothing; with `count` at INT32_MAX (no
 * count left to push), heap_push changes nothing. A refused push leaves the
 * node's flags as they were, and `count` never overflows. An array with no
 * room for another pointer is not detected (the heap keeps no capacity).
 *
 * Cost: each call takes at most one step per level, so O(log count); neither
 * allocates, and each moves pointers only, never nodes. */

/* Inserts `node`. The caller guarantees that `node` is not null and that the
 * array has room for count + 1 pointers; no capacity is checked. Sets
 * `in_heap` to true and `mark` to false. Does not consult `in_heap`: a node
 * pushed again while in the heap takes a second slot and will be returned
 * twice; after the first of those pops its `in_heap` is false although it
 * still occupies a slot. With a null heap, a negative `count` or `count` at
 * INT32_MAX, returns at once and changes nothing, the node's flags included. */
NODE_QUEUE_API void heap_push(node_heap* heap, heap_node* node) NODE_QUEUE_NOEXCEPT;

/* Removes and returns the node with the smallest key, with `in_heap` set to
 * false and `mark` unchanged. Returns null, changing nothing, when the heap
 * is null, empty or has a negative `count`. After the last node leaves, slot
 * 0 still points at it. */
NODE_QUEUE_API heap_node* heap_pop(node_heap* heap) NODE_QUEUE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#define NODE_QUEUE_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#else
/* C99 has no static assertion; an array of negative size fails to compile. */
#define NODE_QUEUE_STATIC_ASSERT(cond, name) typedef char(name)[(cond) ? 1 : -1]
#endif

/* The layout that callers rely on, on every target. */
NODE_QUEUE_STATIC_ASSERT(sizeof(heap_node) == 12, node_queue_heap_node_size);
NODE_QUEUE_STATIC_ASSERT(offsetof(heap_node, payload) == 0, node_queue_payload_offset);
NODE_QUEUE_STATIC_ASSERT(offsetof(heap_node, in_heap) == 4, node_queue_in_heap_offset);
NODE_QUEUE_STATIC_ASSERT(offsetof(heap_node, mark) == 5, node_queue_mark_offset);
NODE_QUEUE_STATIC_ASSERT(offsetof(heap_node, key) == 8, node_queue_key_offset);
NODE_QUEUE_STATIC_ASSERT(sizeof(node_heap) == (sizeof(void*) == 4 ? 8 : 16),
                         node_queue_node_heap_size);
NODE_QUEUE_STATIC_ASSERT(offsetof(node_heap, count) == sizeof(void*), node_queue_count_offset);

#undef NODE_QUEUE_STATIC_ASSERT
#undef NODE_QUEUE_NOEXCEPT
#undef NODE_QUEUE_API

#endif /* NODE_QUEUE_NODE_HEAP_H */
