#include <stdio.h>

#include "node_queue/node_heap.h"

int main(void) {
  heap_node a = {1, false, false, 2.0f}; /* payload, in_heap, mark, key */
  heap_node b = {2, false, false, 1.0f};
  heap_node* slots[8];         /* the capacity is yours: 8 nodes at most */
  node_heap heap = {slots, 0}; /* an empty heap */
  heap_push(&heap, &a);
  heap_push(&heap, &b);
  heap_node* first = heap_pop(&heap);  /* &b, with in_heap now false */
  heap_node* second = heap_pop(&heap); /* &a */
  heap_node* none = heap_pop(&heap);   /* NULL: the heap is empty */
  printf("popped %d, then %d, then %s\n", (int)first->payload, (int)second->payload,
         none == NULL ? "nothing" : "more");
  return first == &b && !b.in_heap && second == &a && none == NULL ? 0 : 1;
}
