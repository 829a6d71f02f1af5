// A C++ program (C++11 or later) of a consumer with strict warnings: nodes with keys 3, NaN,
// -0, 1, +0 and -inf, pushed in that order, leave as -inf, +0, -0, 1, 3, NaN
// (the zeros are equal keys; +0 is the left child when -inf leaves, so it
// moves up first), through the exported functions and through the inline
// ones; then the heap is empty, and a null heap gives nothing.
#include "node_queue/node_heap.h"
#include "node_queue/node_heap_inline.h"

#include <array>
#include <cstdio>
#include <limits>

namespace {

using push_fn = void (*)(node_heap*, heap_node*);
using pop_fn = heap_node* (*)(node_heap*);

void push_with_inline(node_heap* heap, heap_node* node) noexcept {
  heap_push_inline(heap, node);
}
heap_node* pop_with_inline(node_heap* heap) noexcept {
  return heap_pop_inline(heap);
}

bool run(const char* form, push_fn push, pop_fn pop) {
  const std::array<float, 6> keys = {3.0f, std::numeric_limits<float>::quiet_NaN(), -0.0f, 1.0f,
                                     0.0f, -std::numeric_limits<float>::infinity()};
  const std::array<int32_t, 6> expected = {5, 4, 2, 3, 0, 1};
  std::array<heap_node, 6> nodes{};
  std::array<heap_node*, 6> slots{};
  node_heap heap = {slots.data(), 0};
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i] = heap_node{static_cast<int32_t>(i), false, true, keys[i]};
    push(&heap, &nodes[i]);
    if (!nodes[i].in_heap || nodes[i].mark) {
      std::printf("%s: push left wrong flags on node %zu\n", form, i);
      return false;
    }
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    const heap_node* got = pop(&heap);
    if (got == nullptr || got->payload != expected[i] || got->in_heap) {
      std::printf("%s: pop %zu returned the wrong node\n", form, i);
      return false;
    }
  }
  if (pop(&heap) != nullptr || heap.count != 0 || pop(nullptr) != nullptr) {
    std::printf("%s: an empty or null heap returned a node\n", form);
    return false;
  }
  return true;
}

}  // namespace

int main() {
  if (!run("exported", heap_push, heap_pop) || !run("inline", push_with_inline, pop_with_inline)) {
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
