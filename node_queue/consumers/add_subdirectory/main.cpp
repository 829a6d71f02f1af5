// Equal keys P, Q, R pushed in that order into an empty heap leave as P, R, Q.
#include "node_queue/node_heap.h"

#include <cstdio>

int main() {
  heap_node p{1, false, false, 2.0f};
  heap_node q{2, false, false, 2.0f};
  heap_node r{3, false, false, 2.0f};
  heap_node* slots[3] = {};
  node_heap heap{slots, 0};
  heap_push(&heap, &p);
  heap_push(&heap, &q);
  heap_push(&heap, &r);

  const heap_node* expected[] = {&p, &r, &q, nullptr};
  for (const heap_node* want : expected) {
    const heap_node* got = heap_pop(&heap);
    if (got != want || (got != nullptr && got->in_heap)) {
      std::printf("unexpected pop: payload %d\n", got == nullptr ? 0 : got->payload);
      return 1;
    }
  }
  std::printf("ok\n");
  return 0;
}
