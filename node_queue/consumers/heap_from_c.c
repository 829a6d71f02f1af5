/* A C99 program of a consumer, built by the find_package, pkg-config and
 * shared-library consumer tests: nodes with keys 3, NaN, 1, 2 leave as 1, 2,
 * 3, NaN; then the heap is empty. */
#include "node_queue/node_heap.h"

#include <math.h>
#include <stdio.h>

int main(void) {
  heap_node nodes[4] = {{0, false, true, 3.0f},
                        {1, false, true, 0.0f},
                        {2, false, true, 1.0f},
                        {3, false, true, 2.0f}};
  heap_node* slots[4];
  node_heap heap = {slots, 0};
  const int32_t expected[] = {2, 3, 0, 1};
  int i;

  nodes[1].key = NAN;
  for (i = 0; i < 4; ++i) {
    heap_push(&heap, &nodes[i]);
    if (!nodes[i].in_heap || nodes[i].mark) {
      printf("push left wrong flags on node %d\n", i);
      return 1;
    }
  }
  for (i = 0; i < 4; ++i) {
    heap_node* got = heap_pop(&heap);
    if (got == NULL || got->payload != expected[i] || got->in_heap) {
      printf("pop %d returned the wrong node\n", i);
      return 1;
    }
  }
  if (heap_pop(&heap) != NULL || heap.count != 0 || heap_pop(NULL) != NULL) {
    printf("an empty or null heap returned a node\n");
    return 1;
  }
  printf("ok\n");
  return 0;
}
