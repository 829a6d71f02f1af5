#include "node_queue/node_heap.h"

namespace {

// A NaN is the one value unequal to itself; testing it so keeps the check
// inline at every optimisation level, with no call into the math library.
inline bool is_nan(float x) noexcept {
  return x != x;
}

// The one definition of the key order: a NaN sorts after every number and
// ties with every other NaN; -0.0 and +0.0 already tie under <.
inline bool key_less(float a, float b) noexcept {
  if (is_nan(b)) {
    return !is_nan(a);
  }
  return a < b;  // false for a NaN `a`
}

// Slot arithmetic is unsigned: with count <= INT32_MAX, 2 * hole + 2 still
// fits in 32 bits, so child indices cannot overflow.
using slot = size_t;

// Moves the hole up from `hole` while `key` is strictly less than the
// parent's, so a new node never passes an equal one. Returns the final hole.
inline slot sift_up(heap_node** nodes, slot hole, float key) noexcept {
  while (hole > 0) {
    const slot parent = (hole - 1) / 2;
    if (!key_less(key, nodes[parent]->key)) {
      break;
    }
    nodes[hole] = nodes[parent];
    hole = parent;
  }
  return hole;
}

// The smaller child of `hole`, taking the left one on equal keys.
inline slot smaller_child(heap_node* const* nodes, slot count, slot hole) noexcept {
  const slot left = 2 * hole + 1;
  const slot right = left + 1;
  if (right < count && key_less(nodes[right]->key, nodes[left]->key)) {
    return right;
  }
  return left;
}

// Moves the hole down from the root while a child's key is strictly less
// than `key`. Returns the final hole.
inline slot sift_down(heap_node** nodes, slot count, float key) noexcept {
  slot hole = 0;
  while (2 * hole + 1 < count) {
    const slot child = smaller_child(nodes, count, hole);
    if (!key_less(nodes[child]->key, key)) {
      break;
    }
    nodes[hole] = nodes[child];
    hole = child;
  }
  return hole;
}

}  // namespace

void heap_push(node_heap* heap, heap_node* node) noexcept {
  if (heap == nullptr) {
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
