/* A C99 program of a consumer, built by the find_package, pkg-config and
 * shared-library consumer tests: nodes with keys 3, NaN, 1, 2 leave as 1, 2,
 * 3, NaN; then the heap is empty. Once through the exported functions and
 * once through the inline ones, which must compile as C99 too. */
#include "node_queue/node_heap.h"
#include "node_queue/node_heap_inline.h"

#include <math.h>
#include <stdio.h>

typedef void (*push_fn)(node_heap*, heap_node*);
typedef heap_node* (*pop_fn)(node_heap*);

static void push_with_inline(node_heap* heap, heap_node* node) {
  heap_push_inline(heap, node);
}
static heap_node* pop_with_inline(node_heap* heap) {
  return heap_pop_inline(heap);
}

static int run(const char* form, push_fn push, pop_fn pop) {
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
    push(&heap, &nodes[i]);
    if (!nodes[i].in_heap || nodes[i].mark) {
      printf("%s: push left wrong flags on node %d\n", form, i);
      return 1;
    }
  }
  for (i = 0; i < 4; ++i) {
    heap_node* got = pop(&heap);
    if (got == NULL || got->payload != expected[i] || got->in_heap) {
      printf("%s: pop %d returned the wrong node\n", form, i);
      return 1;
    }
  }
  if (pop(&heap) != NULL || heap.count != 0 || pop(NULL) != NULL) {
    printf("%s: an empty or null heap returned a node\n", form);
    return 1;
  }
  return 0;
}

int main(void) {
  if (run("exported", heap_push, heap_pop) != 0 ||
      run("inline", push_with_inline, pop_with_inline) != 0) {
    return 1;
  }
  printf("ok\n");
  return 0;
}
