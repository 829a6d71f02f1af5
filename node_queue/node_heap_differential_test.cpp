// Seeded random sequences of pushes, pops and mark changes, each applied to
// the real heap and to the reference model, compared after every call.
#include "node_queue/testing/heap_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using node_heap_model::form;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

float from_bits(std::uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Few distinct values, so ties are common, including the ones whose order
// is a choice: signed zeros, infinities, NaNs of either sign and with
// payloads. Neighbours in value are neighbours here, since a sequence may draw
// from a few adjacent entries only: the subnormals sit beside the zeros, where
// a build that reads denormals as zero would tie them.
const float kKeys[] = {
    -kInf,
    -2.0f,
    -1.0f,
    -std::numeric_limits<float>::min(),  // the smallest normal magnitude
    from_bits(0x807fffffu),              // the largest subnormal magnitude
    -kTiny,
    -0.0f,
    0.0f,
    kTiny,
    2 * kTiny,
    from_bits(0x007fffffu),
    std::numeric_limits<float>::min(),
    1.0f,
    1.5f,
    2.0f,
    kInf,
    kNan,
    -kNan,
    from_bits(0x7f800001u),  // the NaN with the smallest bit pattern
    from_bits(0x7fffffffu),  // the NaN with the largest
    from_bits(0x7fa00001u),  // a signalling NaN with a payload
    from_bits(0xff800001u),  // a negative one
};
constexpr std::uint32_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

constexpr form kForms[] = {form::exported, form::inline_header};

const char* form_name(form f) {
  return f == form::exported ? "exported functions" : "inline functions";
}

// Plain modulo rather than <random> distributions, whose output differs
// between standard libraries; a seed means the same sequence everywhere.
std::uint32_t below(std::mt19937& rng, std::uint32_t n) {
  return rng() % n;
}

// Runs one seeded sequence; returns the first mismatch, or empty.
std::string run_sequence(form f, std::uint32_t seed, int ops) {
  std::mt19937 rng(seed);

  // Some sequences draw from one or two keys only, where every comparison ties.
  const std::uint32_t distinct = 1 + below(rng, kKeyCount);
  const std::uint32_t first_key = below(rng, kKeyCount - distinct + 1);
  const std::uint32_t node_count = 1 + below(rng, 24);
  std::vector<float> keys;
  for (std::uint32_t i = 0; i < node_count; ++i) {
    keys.push_back(kKeys[first_key + below(rng, distinct)]);
  }
  // Often more slots than nodes, so nodes already in the heap get pushed again.
  const std::size_t capacity = 1 + below(rng, seed % 4 == 0 ? 200 : 40);
  node_heap_model::twin twin(keys, capacity, f);

  // Alternate between growing and shrinking phases to reach both full
  // arrays and pops of an empty heap.
  bool growing = true;
  for (int op = 0; op < ops; ++op) {
    if (below(rng, 40) == 0) {
      growing = !growing;
    }
    const int node = static_cast<int>(below(rng, node_count));
    const std::uint32_t roll = below(rng, 100);
    std::string mismatch;
    if (roll < 5) {
      mismatch = twin.set_mark(node, below(rng, 2) == 1);
    } else if (!twin.full() && roll < (growing ? 85u : 20u)) {
      mismatch = twin.push(node);
    } else {
      mismatch = twin.pop();
    }
    if (!mismatch.empty()) {
      return "seed " + std::to_string(seed) + ", op " + std::to_string(op) + ": " + mismatch;
    }
  }
  return std::string();
}

TEST(NodeHeapDifferential, MatchesModelOnSeededSequences) {
  for (form f : kForms) {
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
      const std::string mismatch = run_sequence(f, seed, 400);
      ASSERT_TRUE(mismatch.empty()) << form_name(f) << ", " << mismatch;
    }
  }
}

// Every node pushed as often as the array allows, then drained: the deepest
// heaps, where each node occupies many slots at once.
TEST(NodeHeapDifferential, MatchesModelWhenFullOfRepeats) {
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    std::mt19937 rng(seed);
    std::vector<float> keys(5);
    for (float& key : keys) {
      key = kKeys[below(rng, kKeyCount)];
    }
    node_heap_model::twin twin(keys, 1000, kForms[seed % 2]);
    std::string mismatch;
    while (mismatch.empty() && !twin.full()) {
      mismatch = twin.push(static_cast<int>(below(rng, 5)));
    }
    while (mismatch.empty() && twin.size() > 0) {
      mismatch = twin.pop();
    }
    ASSERT_TRUE(mismatch.empty()) << "seed " << seed << ": " << mismatch;
    ASSERT_TRUE(twin.pop().empty());  // one past empty
  }
}

// Heaps large enough for every descent strategy: the heap picks its strategy
// by size, and the thresholds lie far above the sizes of the sequences above.
// Fills past the largest threshold, runs pops and pushes around it, then
// drains through the smaller ones. Every call's returned node is compared;
// the whole slot range and every flag at checkpoints and at the end.
struct large_case {
  const char* name;
  std::uint32_t seed;
  std::uint32_t distinct;  // 0: random keys in [0, 1); else drawn from kKeys
};

const large_case kLargeCases[] = {
    {"random_keys", 11, 0},
    {"two_keys", 12, 2},
    {"all_keys_with_nans", 13, kKeyCount},
};

std::string large_mismatch(const std::vector<heap_node>& real, const node_heap& heap,
                           const node_heap_model::model& m) {
  if (static_cast<std::size_t>(heap.count) != m.slots.size()) {
    return "count " + std::to_string(heap.count) + ", model " + std::to_string(m.slots.size());
  }
  for (std::size_t i = 0; i < m.slots.size(); ++i) {
    if (heap.nodes[i] != &real[static_cast<std::size_t>(m.slots[i])]) {
      return "slot " + std::to_string(i) + " differs";
    }
  }
  for (std::size_t i = 0; i < real.size(); ++i) {
    if (real[i].in_heap != m.nodes[i].in_heap || real[i].mark != m.nodes[i].mark) {
      return "flags of node " + std::to_string(i) + " differ";
    }
  }
  return std::string();
}

TEST(NodeHeapDifferential, MatchesModelOnLargeHeaps) {
  constexpr std::size_t kNodes = 266000;  // above every strategy threshold
  constexpr int kCheckEvery = 65521;
  for (const large_case& c : kLargeCases) {
    std::mt19937 rng(c.seed);
    std::vector<heap_node> real(kNodes);
    node_heap_model::model m;
    for (std::size_t i = 0; i < kNodes; ++i) {
      const float key = c.distinct == 0 ? static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f)
                                        : kKeys[below(rng, c.distinct)];
      real[i] = heap_node{static_cast<std::int32_t>(i), false, true, key};
      m.nodes.push_back(node_heap_model::model_node{key, false, true});
    }
    std::vector<heap_node*> slots(kNodes + 1, nullptr);
    node_heap heap{slots.data(), 0};
    // Each returns the mismatch it found, or empty.
    int calls = 0;
    auto checkpoint = [&]() -> std::string {
      if (++calls % kCheckEvery != 0) {
        return std::string();
      }
      const std::string diff = large_mismatch(real, heap, m);
      return diff.empty() ? diff : "after call " + std::to_string(calls) + ": " + diff;
    };
    auto pop_both = [&]() -> std::string {
      const heap_node* got = heap_pop(&heap);
      const int expected = node_heap_model::model_pop(m);
      const int got_index = got == nullptr ? -1 : static_cast<int>(got - real.data());
      if (got_index == expected) {
        return std::string();
      }
      return "pop, call " + std::to_string(calls) + ": node " + std::to_string(got_index) +
             ", the model's " + std::to_string(expected);
    };
    // A pop, then a checkpoint if the pop matched.
    auto pop_and_check = [&]() -> std::string {
      const std::string diff = pop_both();
      return diff.empty() ? checkpoint() : diff;
    };
    // Fill with every node, in a shuffled order.
    std::vector<int> order(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) {
      order[i] = static_cast<int>(i);
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (int node : order) {
      heap_push(&heap, &real[static_cast<std::size_t>(node)]);
      node_heap_model::model_push(m, node);
      const std::string diff = checkpoint();
      ASSERT_TRUE(diff.empty()) << c.name << ", " << diff;
    }
    // Hold near the top: pop one, push a node that is not in the heap.
    for (int step = 0; step < 8000; ++step) {
      const std::string popped = pop_both();
      ASSERT_TRUE(popped.empty()) << c.name << ", " << popped;
      int node = static_cast<int>(below(rng, kNodes));
      while (m.nodes[static_cast<std::size_t>(node)].in_heap) {
        node = static_cast<int>((static_cast<std::size_t>(node) + 1) % kNodes);
      }
      heap_push(&heap, &real[static_cast<std::size_t>(node)]);
      node_heap_model::model_push(m, node);
      const std::string diff = checkpoint();
      ASSERT_TRUE(diff.empty()) << c.name << ", " << diff;
    }
    // Drain through every smaller size, and one pop past empty.
    while (!m.slots.empty()) {
      const std::string diff = pop_and_check();
      ASSERT_TRUE(diff.empty()) << c.name << ", " << diff;
    }
    const std::string popped = pop_both();
    ASSERT_TRUE(popped.empty()) << c.name << ", " << popped;
    const std::string diff = large_mismatch(real, heap, m);
    ASSERT_TRUE(diff.empty()) << c.name << ", " << diff;
  }
}

// One step of each operation for every combination of key classes, in both
// forms and at heap sizes on both sides of every power of two up to 2^18, so
// that each way of descending the heap meets every pair of children and every
// moving key. The slot array is set up directly: the root, its two children,
// a quiet NaN in every other slot (no key orders after it, so a pop stops
// within the first level below the root) and the moving key in the last slot.
// Every slot a pop can write is compared with the model's.
TEST(NodeHeapDifferential, MatchesModelOnEveryCombinationOfKeys) {
  std::vector<std::size_t> sizes = {1, 2, 3, 4, 5, 6, 7};
  for (std::size_t n = 8; n <= (std::size_t{1} << 18); n *= 2) {
    sizes.insert(sizes.end(), {n - 1, n, n + 1});
  }
  constexpr std::size_t kLeft = kKeyCount, kRight = kKeyCount + 1, kFiller = kKeyCount + 2;
  constexpr std::size_t kTop = kKeyCount + 3;
  std::vector<heap_node> real(kKeyCount + 4);
  node_heap_model::model m;
  for (std::size_t i = 0; i < real.size(); ++i) {
    const float key = i < kKeyCount ? kKeys[i] : i == kFiller ? kNan : -kInf;
    real[i] = heap_node{static_cast<std::int32_t>(i), false, false, key};
    m.nodes.push_back(node_heap_model::model_node{key, false, false});
  }
  auto set_key = [&](std::size_t node, float key) {
    real[node].key = key;
    m.nodes[node].key = key;
  };
  for (form f : kForms) {
    for (std::size_t remaining : sizes) {
      // After the pop `remaining` nodes are left; the moving one comes from
      // slot `remaining`.
      const std::string where =
          std::string(form_name(f)) + ", pop leaving " + std::to_string(remaining) + " nodes";
      std::vector<heap_node*> slots(remaining + 1, &real[kFiller]);
      m.slots.assign(remaining + 1, static_cast<int>(kFiller));
      slots[0] = &real[kTop];
      m.slots[0] = static_cast<int>(kTop);
      for (std::size_t child = 1; child <= 2 && child < remaining; ++child) {
        slots[child] = &real[child == 1 ? kLeft : kRight];
        m.slots[child] = static_cast<int>(child == 1 ? kLeft : kRight);
      }
      const std::size_t compared = std::min<std::size_t>(remaining, 7);
      for (std::uint32_t left = 0; left < kKeyCount; ++left) {
        set_key(kLeft, kKeys[left]);
        for (std::uint32_t right = 0; right < kKeyCount; ++right) {
          set_key(kRight, kKeys[right]);
          for (std::uint32_t moving = 0; moving < kKeyCount; ++moving) {
            slots[remaining] = &real[moving];
            m.slots.resize(remaining + 1);
            m.slots[remaining] = static_cast<int>(moving);
            const std::vector<heap_node*> before(slots.data(), slots.data() + compared);
            node_heap heap{slots.data(), static_cast<std::int32_t>(remaining + 1)};
            const heap_node* got = node_heap_model::pop_with(f, &heap);
            const int expected = node_heap_model::model_pop(m);
            ASSERT_EQ(got, &real[static_cast<std::size_t>(expected)])
                << where << "; left " << left << ", right " << right << ", moving " << moving;
            ASSERT_EQ(static_cast<std::size_t>(heap.count), remaining) << where;
            for (std::size_t i = 0; i < compared; ++i) {
              ASSERT_EQ(slots[i], &real[static_cast<std::size_t>(m.slots[i])])
                  << where << "; slot " << i << "; left " << left << ", right " << right
                  << ", moving " << moving;
            }
            // Put back what the pop moved.
            std::copy(before.begin(), before.end(), slots.begin());
            for (std::size_t i = 0; i < compared; ++i) {
              m.slots[i] = static_cast<int>(before[i] - real.data());
            }
          }
        }
      }
    }
    // A push meets one parent at a time: every parent key against every
    // pushed key.
    for (std::uint32_t parent = 0; parent < kKeyCount; ++parent) {
      for (std::uint32_t pushed = 0; pushed < kKeyCount; ++pushed) {
        heap_node* slots[2] = {&real[parent], nullptr};
        node_heap heap{slots, 1};
        node_heap_model::push_with(f, &heap, &real[pushed]);
        m.slots.assign(1, static_cast<int>(parent));
        node_heap_model::model_push(m, static_cast<int>(pushed));
        ASSERT_EQ(heap.count, 2) << form_name(f);
        for (std::size_t i = 0; i < 2; ++i) {
          ASSERT_EQ(slots[i], &real[static_cast<std::size_t>(m.slots[i])])
              << form_name(f) << ", push; slot " << i << "; parent " << parent << ", pushed "
              << pushed;
        }
      }
    }
  }
}

#ifdef NODE_HEAP_TEST_LINKED_WITH_FAST_MATH
// A program linked with -ffast-math starts with the processor reading
// subnormals as zero; where floats are compared with SSE, a subnormal key then
// ties with zero in any float compare, so the combinations above would catch
// an order that compared keys as floats.
TEST(NodeHeapDifferential, RunsWithSubnormalsReadAsZero) {
#ifdef __SSE_MATH__
  volatile float tiny = kTiny;
  EXPECT_TRUE(tiny == 0.0f);
#else
  GTEST_SKIP() << "floats are not compared with SSE in this build";
#endif
}
#endif

}  // namespace
