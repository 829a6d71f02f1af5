// Test support: a reference model of the node heap and a harness that runs
// the real heap and the model side by side. Shared by the unit tests and the
// fuzz target; not installed, and free of any test framework.
//
// The model is a plain transcription of sift up and sift down over a
// std::vector of node indices, with its own statement of the key order, so a
// change to the library's order or tie rules shows up as a mismatch.
#ifndef NODE_QUEUE_TESTING_HEAP_MODEL_H
#define NODE_QUEUE_TESTING_HEAP_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "node_queue/node_heap.h"
#include "node_queue/node_heap_inline.h"

namespace node_heap_model {

// Numbers by value, then every NaN; NaNs tie with each other. Stated on the
// keys' sign and magnitude bits, case by case, so that the model stays right
// in a build with fast or finite math, where a NaN test or a comparison with
// an infinity may be folded away.
inline bool key_less(float a, float b) {
  std::uint32_t a_bits = 0;
  std::uint32_t b_bits = 0;
  std::memcpy(&a_bits, &a, sizeof a_bits);
  std::memcpy(&b_bits, &b, sizeof b_bits);
  const std::uint32_t a_magnitude = a_bits & 0x7fffffffu;
  const std::uint32_t b_magnitude = b_bits & 0x7fffffffu;
  const std::uint32_t infinity = 0x7f800000u;
  const bool a_nan = a_magnitude > infinity;
  const bool b_nan = b_magnitude > infinity;
  if (a_nan || b_nan) {
    return !a_nan && b_nan;
  }
  if (a_magnitude == 0 && b_magnitude == 0) {
    return false;  // -0 and +0
  }
  const bool a_negative = (a_bits >> 31) != 0;
  const bool b_negative = (b_bits >> 31) != 0;
  if (a_negative != b_negative) {
    return a_negative;
  }
  return a_negative ? a_magnitude > b_magnitude : a_magnitude < b_magnitude;
}

struct model_node {
  float key;
  bool in_heap;
  bool mark;
};

// The model: nodes by index, and the occupied slots as node indices.
struct model {
  std::vector<model_node> nodes;
  std::vector<int> slots;
};

inline void model_push(model& m, int node) {
  const float key = m.nodes[node].key;
  std::size_t hole = m.slots.size();
  m.slots.push_back(-1);
  while (hole != 0) {
    const std::size_t parent = (hole - 1) / 2;
    if (!key_less(key, m.nodes[m.slots[parent]].key)) {
      break;
    }
    m.slots[hole] = m.slots[parent];
    hole = parent;
  }
  m.nodes[node].in_heap = true;
  m.nodes[node].mark = false;
  m.slots[hole] = node;
}

// Returns the removed node's index, or -1 when the model is empty.
inline int model_pop(model& m) {
  if (m.slots.empty()) {
    return -1;
  }
  const int result = m.slots[0];
  m.nodes[result].in_heap = false;
  const int moving = m.slots.back();
  m.slots.pop_back();
  const std::size_t count = m.slots.size();
  if (count == 0) {
    return result;
  }
  const float key = m.nodes[moving].key;
  std::size_t hole = 0;
  while (2 * hole + 1 < count) {
    std::size_t child = 2 * hole + 1;
    if (child + 1 < count &&
        key_less(m.nodes[m.slots[child + 1]].key, m.nodes[m.slots[child]].key)) {
      child += 1;
    }
    if (!key_less(m.nodes[m.slots[child]].key, key)) {
      break;
    }
    m.slots[hole] = m.slots[child];
    hole = child;
  }
  m.slots[hole] = moving;
  return result;
}

// Which of the heap's two forms a test calls: the library's exported
// functions, or the inline ones compiled into the test itself.
enum class form { exported, inline_header };

inline void push_with(form f, node_heap* heap, heap_node* node) {
  if (f == form::exported) {
    heap_push(heap, node);
  } else {
    heap_push_inline(heap, node);
  }
}

inline heap_node* pop_with(form f, node_heap* heap) {
  return f == form::exported ? heap_pop(heap) : heap_pop_inline(heap);
}

// Real nodes and the model's nodes, twinned by index, with the real heap in a
// caller-sized array. Each operation is applied to both, then every piece of
// observable state is compared; the result is empty when they agree and
// otherwise describes the first difference. With `full_check_every` above 1,
// every operation's returned node, count and the flags of the node it
// touched are compared, but every node's flags, the slots and the heap
// property only on every that many operations and on check(), so that heaps
// of many thousand slots stay cheap.
class twin {
 public:
  twin(const std::vector<float>& keys, std::size_t capacity, form f = form::exported,
       unsigned full_check_every = 1)
      : real_nodes_(keys.size()),
        slots_(capacity, nullptr),
        form_(f),
        full_check_every_(full_check_every == 0 ? 1 : full_check_every) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The caller may leave `mark` set before a node is first pushed.
      real_nodes_[i] = heap_node{static_cast<int32_t>(i), false, true, keys[i]};
      model_.nodes.push_back(model_node{keys[i], false, true});
    }
    heap_ = node_heap{slots_.data(), 0};
  }

  twin(const twin&) = delete;
  twin& operator=(const twin&) = delete;

  std::size_t node_count() const { return real_nodes_.size(); }
  std::size_t capacity() const { return slots_.size(); }
  std::size_t size() const { return model_.slots.size(); }
  bool full() const { return size() == capacity(); }
  const node_heap& heap() const { return heap_; }

  // The caller must not push into a full array; that is refused here.
  std::string push(int node) {
    if (full()) {
      return "harness: push into a full array";
    }
    push_with(form_, &heap_, &real_nodes_[static_cast<std::size_t>(node)]);
    model_push(model_, node);
    return compare(op_push, node, -2, -2);
  }

  std::string pop() {
    const heap_node* got = pop_with(form_, &heap_);
    const int expected = model_pop(model_);
    return compare(op_pop, -1, index_of(got), expected);
  }

  // What a caller may do between calls: set or clear a node's mark.
  std::string set_mark(int node, bool value) {
    real_nodes_[static_cast<std::size_t>(node)].mark = value;
    model_.nodes[static_cast<std::size_t>(node)].mark = value;
    return compare(op_set_mark, node, -2, -2);
  }

  // The whole state, now.
  std::string check() const { return first_difference(-2, -2, true); }

 private:
  // -1 for null, the node's index for one of ours, -3 for a foreign pointer.
  int index_of(const heap_node* node) const {
    if (node == nullptr) {
      return -1;
    }
    // std::less orders any two pointers, ours or not.
    const heap_node* first = real_nodes_.data();
    const heap_node* end = first + real_nodes_.size();
    if (std::less<const heap_node*>()(node, first) || !std::less<const heap_node*>()(node, end)) {
      return -3;
    }
    return static_cast<int>(node - first);
  }

  enum op_kind { op_push, op_pop, op_set_mark };

  // Names the operation in a mismatch report; built only when there is one,
  // since the fuzz target compares after every call.
  static std::string where(op_kind op, int node) {
    switch (op) {
      case op_push:
        return "after push node " + std::to_string(node) + ": ";
      case op_pop:
        return "after pop: ";
      case op_set_mark:
        break;
    }
    return "after set mark of node " + std::to_string(node) + ": ";
  }

  // `got` and `expected` are the returned node indices, or -2 when the
  // operation returns nothing.
  std::string compare(op_kind op, int node, int got, int expected) {
    const bool whole = ++calls_ % full_check_every_ == 0;
    const std::string diff = first_difference(got, expected, whole, op == op_pop ? got : node);
    return diff.empty() ? diff : where(op, node) + diff;
  }

  // `touched`: the node whose flags the call may change, the only one
  // compared when the state is not compared whole.
  std::string first_difference(int got, int expected, bool whole, int touched = -1) const {
    const std::string at;
    if (got != expected) {
      return at + "returned node " + std::to_string(got) + ", model returned " +
             std::to_string(expected);
    }
    if (heap_.count < 0 || static_cast<std::size_t>(heap_.count) != model_.slots.size()) {
      return at + "count " + std::to_string(heap_.count) + ", model count " +
             std::to_string(model_.slots.size());
    }
    if (heap_.nodes != slots_.data()) {
      return at + "the heap's array pointer changed";
    }
    for (std::size_t i = 0; i < real_nodes_.size(); ++i) {
      if (!whole && static_cast<int>(i) != touched) {
        continue;
      }
      const heap_node& r = real_nodes_[i];
      const model_node& m = model_.nodes[i];
      if (r.in_heap != m.in_heap || r.mark != m.mark) {
        return at + "node " + std::to_string(i) + " flags in_heap=" + std::to_string(r.in_heap) +
               " mark=" + std::to_string(r.mark) + ", model in_heap=" + std::to_string(m.in_heap) +
               " mark=" + std::to_string(m.mark);
      }
      if (r.payload != static_cast<int32_t>(i)) {
        return at + "node " + std::to_string(i) + " payload changed";
      }
    }
    if (!whole) {
      return std::string();
    }
    for (std::size_t i = 0; i < model_.slots.size(); ++i) {
      const int held = index_of(slots_[i]);
      if (held != model_.slots[i]) {
        return at + "slot " + std::to_string(i) + " holds node " + std::to_string(held) +
               ", model has node " + std::to_string(model_.slots[i]);
      }
    }
    for (std::size_t i = 1; i < model_.slots.size(); ++i) {
      if (key_less(slots_[i]->key, slots_[(i - 1) / 2]->key)) {
        return at + "heap property broken at slot " + std::to_string(i);
      }
    }
    return std::string();
  }

  std::vector<heap_node> real_nodes_;
  std::vector<heap_node*> slots_;
  node_heap heap_{};
  model model_;
  form form_;
  unsigned full_check_every_;
  unsigned calls_ = 0;
};

}  // namespace node_heap_model

#endif  // NODE_QUEUE_TESTING_HEAP_MODEL_H
