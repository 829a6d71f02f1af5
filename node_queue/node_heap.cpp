#include "node_queue/node_heap.h"

#include "node_queue/node_heap_inline.h"

// The exported functions are the inline ones compiled once, so callers of
// either form get the same slots from the same code.

void heap_push(node_heap* heap, heap_node* node) noexcept {
  heap_push_inline(heap, node);
}

heap_node* heap_pop(node_heap* heap) noexcept {
  return heap_pop_inline(heap);
}
