// Seeded random sequences of pushes, pops and mark changes, each applied to
// the real heap and to the reference model, compared after every call.
#include "node_queue/node_heap_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Few distinct values, so ties are common, including the ones whose order
// is a choice: signed zeros, infinities, NaNs of either sign.
const float kKeys[] = {-kInf, -2.0f, -1.0f, -0.0f, 0.0f, 1.0f, 1.5f, 2.0f, kInf, kNan, -kNan};
constexpr std::uint32_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

// Plain modulo rather than <random> distributions, whose output differs
// between standard libraries; a seed means the same sequence everywhere.
std::uint32_t below(std::mt19937& rng, std::uint32_t n) {
  return rng() % n;
}

// Runs one seeded sequence; returns the first mismatch, or empty.
std::string run_sequence(std::uint32_t seed, int ops) {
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
  node_heap_model::twin twin(keys, capacity);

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

TEST(node_heap_differential, matches_model_on_seeded_sequences) {
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    const std::string mismatch = run_sequence(seed, 400);
    ASSERT_TRUE(mismatch.empty()) << mismatch;
  }
}

// Every node pushed as often as the array allows, then drained: the deepest
// heaps, where each node occupies many slots at once.
TEST(node_heap_differential, matches_model_when_full_of_repeats) {
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    std::mt19937 rng(seed);
    std::vector<float> keys(5);
    for (float& key : keys) {
      key = kKeys[below(rng, kKeyCount)];
    }
    node_heap_model::twin twin(keys, 1000);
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

}  // namespace
