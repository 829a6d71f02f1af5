// The heap on a slot array that the process may touch only where it is: the
// array sits between pages that fault on any access, so a push or pop that
// reads or writes a slot outside it ends the test with a fault, in every
// build, not only in a sanitizer's.
#include "node_queue/testing/heap_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using node_heap_model::form;

std::size_t page_bytes() {
#ifdef _WIN32
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Room for `slots` pointers, either starting right after a page that faults
// or ending right before one. Past the end the faulting pages go on for
// twice the array's size and a page, further than any slot of a child of a
// grandchild of an occupied slot, so that no read that a descent could make
// past the array lands in memory of another.
struct guarded_slots {
  guarded_slots(std::size_t slots, bool at_end) {
    const std::size_t page = page_bytes();
    const std::size_t bytes = slots * sizeof(heap_node*);
    const std::size_t data = (bytes + page - 1) / page * page;
    const std::size_t after = (2 * bytes + page - 1) / page * page + page;
    size_ = page + data + after;
#ifdef _WIN32
    base_ =
        static_cast<char*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    protected_ = base_ != nullptr && VirtualProtect(base_, page, PAGE_NOACCESS, &old) != 0 &&
                 VirtualProtect(base_ + page + data, after, PAGE_NOACCESS, &old) != 0;
#else
    void* p = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    protected_ = base_ != nullptr && mprotect(base_ + page, data, PROT_READ | PROT_WRITE) == 0;
#endif
    char* first = base_ + page;
    if (at_end) first += data - bytes;
    nodes = reinterpret_cast<heap_node**>(first);
  }
  ~guarded_slots() {
#ifdef _WIN32
    if (base_ != nullptr) (void)VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) (void)munmap(base_, size_);
#endif
  }
  guarded_slots(const guarded_slots&) = delete;
  guarded_slots& operator=(const guarded_slots&) = delete;

  bool ready() const {
    return protected_;
  }
  heap_node** nodes = nullptr;

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
  bool protected_ = false;
};

// Fills an array of exactly `n` slots, then pops it empty, keys in order,
// through either form: one slot (the pop of the last node must write no
// slot but slot 0), and heaps past the sizes from which the pop fetches
// grandchildren ahead and predicts its child.
TEST(NodeHeapGuardPage, FullArrayBetweenFaultingPages) {
  const std::size_t sizes[] = {1, 2, 3, 10000, 300000};
  for (const form f : {form::exported, form::inline_header}) {
    for (const std::size_t n : sizes) {
      for (const bool at_end : {true, false}) {
        // The case goes into each message: a scoped trace would start
        // GoogleTest's thread-local watcher thread on Windows.
        const std::string where = std::string(f == form::exported ? "exported" : "inline") + ", " +
                                  std::to_string(n) + " slots, " +
                                  (at_end ? "ending at" : "starting after") + " a faulting page";
        guarded_slots slots(n, at_end);
        ASSERT_TRUE(slots.ready()) << where;
        std::mt19937 random(static_cast<std::uint32_t>(n));
        std::uniform_real_distribution<float> key(0, 1);
        std::vector<heap_node> nodes(n);
        node_heap heap{slots.nodes, 0};
        for (std::size_t i = 0; i < n; ++i) {
          nodes[i] = heap_node{static_cast<int32_t>(i), false, false, key(random)};
          node_heap_model::push_with(f, &heap, &nodes[i]);
        }
        ASSERT_EQ(heap.count, static_cast<int32_t>(n)) << where;
        float last = -1;
        bool in_order = true;
        for (std::size_t i = 0; i < n; ++i) {
          const heap_node* top = node_heap_model::pop_with(f, &heap);
          ASSERT_NE(top, nullptr) << where << ", pop " << i;
          in_order = in_order && !(top->key < last) && !top->in_heap;
          last = top->key;
        }
        EXPECT_TRUE(in_order) << where;
        EXPECT_EQ(heap.count, 0) << where;
        EXPECT_EQ(node_heap_model::pop_with(f, &heap), nullptr) << where;
      }
    }
  }
}

// The holes whose descent a pop of an array of exactly `slots` slots is
// steered through: every inner hole of a small heap; in a large one, the
// holes whose left child lies near the bound of the fetch ahead (about a
// quarter of the way down the occupied slots, where the grandchildren it
// loads end at the last one) and the parent of the last occupied slot.
std::vector<std::size_t> steered_holes(std::size_t slots) {
  const std::size_t count = slots - 1;  // what the descent sees
  std::vector<std::size_t> holes;
  if (slots < 64) {
    for (std::size_t h = 0; 2 * h + 1 < count; ++h) holes.push_back(h);
    return holes;
  }
  for (std::size_t c = (count - 3) / 2 - 3; c <= (count + 3) / 2 + 3; ++c) {
    if (c % 2 == 1) holes.push_back((c - 1) / 2);
  }
  holes.push_back((count - 2) / 2);
  return holes;
}

// One pop of a full array ending right before a faulting page, its keys
// steering the moving node down through a chosen hole: 0 at the root, 1 on
// the path from the root to the hole, 2 elsewhere, 3 in the last slot, which
// is the moving node. So the descent passes the chosen hole, where the fetch
// ahead decides whether to load the four grandchild slots, at sizes just
// below and above each size from which the pop descends differently;
// a load past the occupied slots (the moving node's slot is the one past
// them still inside the array) ends the test with a fault. The slots left
// must be the model's.
TEST(NodeHeapGuardPage, SteeredDescentEndsBeforeTheFaultingPage) {
  // Heap sizes before the pop: counts the descent sees of every remainder
  // modulo 4 on both sides of 8192 and 262144, and in between.
  const std::size_t sizes[] = {2,      3,      4,      5,      6,      7,      8,      9,
                               10,     11,     8190,   8193,   8194,   8195,   8196,   8198,
                               100002, 262142, 262143, 262145, 262146, 262147, 262148, 262150};
  for (const std::size_t n : sizes) {
    guarded_slots slots(n, true);
    ASSERT_TRUE(slots.ready()) << n << " slots";
    for (const std::size_t steer : steered_holes(n)) {
      std::vector<bool> on_path(n, false);
      for (std::size_t s = steer; s > 0; s = (s - 1) / 2) on_path[s] = true;
      std::vector<heap_node> nodes(n);
      node_heap_model::model expected;
      for (std::size_t i = 0; i < n; ++i) {
        const float key = i == 0 ? 0.0f : i == n - 1 ? 3.0f : on_path[i] ? 1.0f : 2.0f;
        nodes[i] = heap_node{static_cast<int32_t>(i), true, false, key};
        expected.nodes.push_back(node_heap_model::model_node{key, true, false});
      }
      expected.slots.resize(n);
      std::iota(expected.slots.begin(), expected.slots.end(), 0);
      ASSERT_EQ(node_heap_model::model_pop(expected), 0);
      for (const form f : {form::exported, form::inline_header}) {
        const std::string where = std::string(f == form::exported ? "exported" : "inline") + ", " +
                                  std::to_string(n) + " slots, steered through hole " +
                                  std::to_string(steer);
        for (std::size_t i = 0; i < n; ++i) {
          nodes[i].in_heap = true;
          slots.nodes[i] = &nodes[i];
        }
        node_heap heap{slots.nodes, static_cast<int32_t>(n)};
        const heap_node* top = node_heap_model::pop_with(f, &heap);
        ASSERT_EQ(top, &nodes[0]) << where;
        EXPECT_FALSE(top->in_heap) << where;
        ASSERT_EQ(heap.count, static_cast<int32_t>(n - 1)) << where;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i + 1 < n; ++i) {
          if (slots.nodes[i] != &nodes[static_cast<std::size_t>(expected.slots[i])]) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << where << ": slots that differ from the model's";
      }
    }
  }
}

}  // namespace
