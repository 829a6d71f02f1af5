// Fuzz target for the node heap: the input becomes a set of nodes and a
// sequence of pushes, pops and mark changes, each applied to the real heap and
// to the reference model that the unit tests use. After every call the
// returned node, both flags of every node, count, every occupied slot and the
// heap property must agree; the first difference aborts.
//
// Built twice. node_heap_fuzz uses arrays of up to 256 slots. The heap
// descends differently from 2^13 and from 2^18 nodes, so node_heap_large_fuzz
// (NODE_HEAP_FUZZ_LARGE) fills an array of 2^13 or 2^18 slots first, and
// then compares the returned node, count and the touched node's flags after
// every call but the whole state only every 16384 calls and at the end.
//
// Input layout:
//   byte 0     number of nodes, 1 + b % 32; with b & 0x20 the calls go to the
//              inline functions instead of the exported ones
//   byte 1     number of slots in the caller's array: 1 + b (1 to 256); for
//              node_heap_large_fuzz 2^k + 64 slots, k 13 or 18 (b even or odd), filled
//              with 2^k - 32 pushes before the operations, the pushed nodes
//              drawn by a generator seeded with the four bytes after the keys
//   keys       one per node: a selector byte below 0xe0 picks one of the
//              special keys (few values, so ties are common); 0xe0 and above
//              takes the next four bytes as the key's bit pattern
//   operations one byte each, b % 8:
//              0-3  push node (b / 8) % nodes; into a full array, pop instead
//              4-6  pop
//              7    set the mark of node (b / 16) % nodes to (b / 8) % 2
// Missing bytes read as zero, so every input is valid.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "node_queue/testing/heap_model.h"

namespace {

struct byte_reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;

  bool done() const { return pos >= size; }
  std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

constexpr float kInf = std::numeric_limits<float>::infinity();

float from_bits(std::uint32_t bits) noexcept {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Every class of key whose order is a choice or an edge: NaNs of both signs
// and with a payload, both zeros, both infinities, the extremes of the range,
// the smallest subnormal, and a few plain numbers that repeat.
const float kSpecialKeys[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    from_bits(0x7fa00001u),  // a signalling NaN with a payload
    -0.0f,
    0.0f,
    kInf,
    -kInf,
    std::numeric_limits<float>::max(),
    std::numeric_limits<float>::lowest(),
    std::numeric_limits<float>::min(),
    std::numeric_limits<float>::denorm_min(),
    -1.0f,
    1.0f,
    1.0f + std::numeric_limits<float>::epsilon(),
    2.0f,
    3.0f,
};
constexpr std::size_t kSpecialCount = sizeof(kSpecialKeys) / sizeof(kSpecialKeys[0]);

float read_key(byte_reader& in) {
  const std::uint8_t selector = in.next();
  if (selector < 0xe0) {
    return kSpecialKeys[selector % kSpecialCount];
  }
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits = (bits << 8) | in.next();
  }
  return from_bits(bits);
}

// Aborts whether or not the report could be written.
[[noreturn]] void mismatch(const std::string& what, std::size_t op) {
  (void)std::fprintf(stderr, "node heap differs from the model at operation %zu: %s\n", op,
                     what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader in{data, size};
  const std::uint8_t first = in.next();
  const std::size_t node_count = 1 + first % 32;
  const node_heap_model::form form =
      (first & 0x20) != 0 ? node_heap_model::form::inline_header : node_heap_model::form::exported;
  const std::uint8_t slots_byte = in.next();
#ifdef NODE_HEAP_FUZZ_LARGE
  const std::size_t large_size = std::size_t{1} << (slots_byte % 2 == 0 ? 13 : 18);
  const std::size_t capacity = large_size + 64;
  const unsigned full_check_every = 16384;
#else
  const std::size_t capacity = 1 + static_cast<std::size_t>(slots_byte);
  const unsigned full_check_every = 1;
#endif
  std::vector<float> keys;
  keys.reserve(node_count);
  for (std::size_t i = 0; i < node_count; ++i) {
    keys.push_back(read_key(in));
  }

  node_heap_model::twin twin(keys, capacity, form, full_check_every);
#ifdef NODE_HEAP_FUZZ_LARGE
  {  // fill to 32 below the power of two
    std::uint32_t state = 0;
    for (int i = 0; i < 4; ++i) {
      state = (state << 8) | in.next();
    }
    for (std::size_t i = 0; i + 32 < large_size; ++i) {
      state = state * 1664525u + 1013904223u;  // a linear congruential generator
      const std::string result = twin.push(static_cast<int>((state >> 16) % node_count));
      if (!result.empty()) {
        mismatch("filling: " + result, i);
      }
    }
    const std::string filled = twin.check();
    if (!filled.empty()) {
      mismatch("filled: " + filled, 0);
    }
  }
#endif
  for (std::size_t op = 0; !in.done(); ++op) {
    const std::uint8_t b = in.next();
    std::string result;
    switch (b % 8) {
      case 0:
      case 1:
      case 2:
      case 3:
        result = twin.full() ? twin.pop() : twin.push(static_cast<int>((b / 8) % node_count));
        break;
      case 4:
      case 5:
      case 6:
        result = twin.pop();
        break;
      default:
        result = twin.set_mark(static_cast<int>((b / 16) % node_count), (b / 8) % 2 == 1);
        break;
    }
    if (!result.empty()) {
      mismatch(result, op);
    }
  }
  // Drain what is left: every pop is compared too, down to the null of an
  // empty heap.
  for (std::size_t op = 0; twin.size() > 0; ++op) {
    const std::string result = twin.pop();
    if (!result.empty()) {
      mismatch("draining: " + result, op);
    }
  }
  const std::string last = twin.pop();
  if (!last.empty()) {
    mismatch("pop of the empty heap: " + last, 0);
  }
  const std::string end = twin.check();
  if (!end.empty()) {
    mismatch("at the end: " + end, 0);
  }
  return 0;
}
