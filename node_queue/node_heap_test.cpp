#include "node_queue/node_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

static_assert(noexcept(heap_push(nullptr, nullptr)), "heap_push must be noexcept");
static_assert(noexcept(heap_pop(nullptr)), "heap_pop must be noexcept");

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

float from_bits(std::uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Nodes with the given keys, payload = index, and an array with room for
// `capacity` pointers.
struct fixture {
  fixture(std::vector<float> keys, std::size_t capacity) : nodes(keys.size()), slots(capacity) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      nodes[i] = heap_node{static_cast<int32_t>(i), false, false, keys[i]};
    }
  }
  int index_of(const heap_node* node) const {
    return node == nullptr ? -1 : static_cast<int>(node - nodes.data());
  }
  void push(int i) { heap_push(&heap, &nodes[static_cast<std::size_t>(i)]); }
  int pop() { return index_of(heap_pop(&heap)); }

  std::vector<heap_node> nodes;
  std::vector<heap_node*> slots;
  node_heap heap{slots.data(), 0};
};

struct order_case {
  const char* name;
  std::vector<float> keys;  // node i has keys[i]; nodes are pushed 0, 1, 2, ...
  std::vector<int> pops;    // expected node of each pop, -1 for null
};

// Push every node in order, then pop until one past empty.
TEST(NodeHeap, PopsInKeyOrder) {
  const order_case cases[] = {
      {"empty heap", {}, {-1}},
      {"keys 3 1 2", {3, 1, 2}, {1, 2, 0, -1}},
      {"negative and zero", {2.5f, -1, 0}, {1, 2, 0, -1}},
      {"equal keys P Q R", {7, 7, 7}, {0, 2, 1, -1}},
      {"signed zeros are equal", {0.0f, -0.0f, 0.0f}, {0, 2, 1, -1}},
      {"NaN after numbers and infinities", {kNan, kInf, 5, -kInf}, {3, 2, 1, 0, -1}},
      {"NaNs are equal", {kNan, -kNan, kNan}, {0, 2, 1, -1}},
      // A NaN at the root must not hold back smaller keys pushed after it.
      {"NaN first, then numbers", {kNan, 4, 3, 2, 1}, {4, 3, 2, 1, 0, -1}},
      {"negative NaN with a payload after the largest numbers",
       {from_bits(0xffc00001u), kInf, std::numeric_limits<float>::max()},
       {2, 1, 0, -1}},
      {"subnormals on either side of the zeros", {kTiny, -0.0f, -kTiny, 0.0f}, {2, 3, 1, 0, -1}},
  };
  for (const order_case& c : cases) {
    fixture f(c.keys, c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      f.push(static_cast<int>(i));
    }
    std::vector<int> popped;
    for (std::size_t i = 0; i < c.pops.size(); ++i) {
      const int got = f.pop();
      popped.push_back(got);
      if (got >= 0) {
        EXPECT_FALSE(f.nodes[static_cast<std::size_t>(got)].in_heap) << c.name << ", pop " << i;
      }
    }
    EXPECT_EQ(popped, c.pops) << c.name;
    EXPECT_EQ(f.heap.count, 0) << c.name;
  }
}

TEST(NodeHeap, NullHeapChangesNothing) {
  EXPECT_EQ(heap_pop(nullptr), nullptr);
  for (const bool flag : {false, true}) {
    heap_node node{42, flag, !flag, 1.0f};
    heap_push(nullptr, &node);
    EXPECT_EQ(node.in_heap, flag);
    EXPECT_EQ(node.mark, !flag);
    EXPECT_EQ(node.payload, 42);
  }
}

TEST(NodeHeap, PopOfEmptyHeapLeavesSlotsAndCount) {
  fixture f({1}, 1);
  f.slots[0] = &f.nodes[0];
  EXPECT_EQ(heap_pop(&f.heap), nullptr);
  EXPECT_EQ(f.heap.count, 0);
  EXPECT_EQ(f.slots[0], &f.nodes[0]);
  EXPECT_FALSE(f.nodes[0].in_heap);
}

TEST(NodeHeap, OnlyNodeLeavesWithSlotStillPointingAtIt) {
  fixture f({9}, 1);
  f.push(0);
  EXPECT_TRUE(f.nodes[0].in_heap);
  EXPECT_EQ(f.heap.count, 1);
  EXPECT_EQ(heap_pop(&f.heap), &f.nodes[0]);
  EXPECT_FALSE(f.nodes[0].in_heap);
  EXPECT_EQ(f.heap.count, 0);
  EXPECT_EQ(f.slots[0], &f.nodes[0]);
}

TEST(NodeHeap, PushClearsMarkAndPopLeavesIt) {
  fixture f({1, 2}, 2);
  f.nodes[0].mark = true;
  f.nodes[1].mark = true;
  f.push(0);
  f.push(1);
  EXPECT_FALSE(f.nodes[0].mark);
  EXPECT_FALSE(f.nodes[1].mark);

  EXPECT_EQ(f.pop(), 0);
  EXPECT_FALSE(f.nodes[0].mark);

  f.nodes[1].mark = true;  // set by the caller while in the heap
  EXPECT_EQ(f.pop(), 1);
  EXPECT_TRUE(f.nodes[1].mark);
}

TEST(NodeHeap, NodePushedTwiceComesOutTwice) {
  fixture f({5, 3}, 3);
  f.push(0);
  f.push(0);  // in_heap is not consulted: a second slot
  f.push(1);
  EXPECT_EQ(f.heap.count, 3);

  EXPECT_EQ(f.pop(), 1);
  EXPECT_EQ(f.pop(), 0);
  EXPECT_FALSE(f.nodes[0].in_heap);  // although its second copy is still in the heap
  EXPECT_EQ(f.heap.count, 1);
  EXPECT_EQ(f.slots[0], &f.nodes[0]);

  EXPECT_EQ(f.pop(), 0);
  EXPECT_EQ(f.pop(), -1);
}

// A record that claims a count its array cannot back: a negative one (corrupt)
// or INT32_MAX (full). Each call must be refused without touching anything:
// the array of four slots sits inside a guard of known pointers, and the
// record, the slots, the guard and every node's flags must be as before. (A
// pop at INT32_MAX is no refusal: it pops a heap of that many nodes.)
struct record_case {
  const char* name;
  int32_t count;
  bool push;  // heap_push of a fresh node, else heap_pop
};

TEST(NodeHeapRecord, RefusesNegativeAndFullCounts) {
  const record_case cases[] = {
      {"push, count -1", -1, true},
      {"push, count INT32_MIN", INT32_MIN, true},
      {"push, count INT32_MAX", INT32_MAX, true},
      {"pop, count -1", -1, false},
      {"pop, count INT32_MIN", INT32_MIN, false},
  };
  constexpr std::size_t kGuard = 8;
  constexpr std::size_t kSlots = 4;
  for (const record_case& c : cases) {
    fixture f({1, 2, 3, 4, 5}, 2 * kGuard + kSlots);
    heap_node* const guard = &f.nodes[4];
    for (heap_node*& p : f.slots) {
      p = guard;
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
      f.slots[kGuard + i] = &f.nodes[i];
    }
    for (heap_node& node : f.nodes) {
      node.in_heap = true;
      node.mark = true;
    }
    f.heap = node_heap{&f.slots[kGuard], c.count};
    const std::vector<heap_node*> slots_before = f.slots;
    if (c.push) {
      heap_push(&f.heap, &f.nodes[4]);
    } else {
      EXPECT_EQ(heap_pop(&f.heap), nullptr) << c.name;
    }
    EXPECT_EQ(f.heap.count, c.count) << c.name;
    EXPECT_EQ(f.heap.nodes, &f.slots[kGuard]) << c.name;
    EXPECT_EQ(f.slots, slots_before) << c.name;
    for (const heap_node& node : f.nodes) {
      EXPECT_TRUE(node.in_heap) << c.name << ", node " << node.payload;
      EXPECT_TRUE(node.mark) << c.name << ", node " << node.payload;
    }
  }
}

}  // namespace
