// Fuzz target for the copy loop: the input is the file's bytes. The output
// must equal them byte for byte, and every read must be one piece: up to and
// including a line feed, at most 255 bytes, or what is left at the end.
//
// Each input is copied twice:
//   1. From a stream that ends normally, into an unbuffered stream, so that
//      every piece reaches the output as a write of its own and the sizes of
//      the writes are the sizes of the reads.
//   2. From a stream that hands its bytes out in small chunks and then
//      reports a read error, into a buffered stream: the status is a read
//      error and the output still holds every byte that arrived before it.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sample_echo/echo_copy.h"

namespace {

struct source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  std::size_t chunk;  // most bytes handed out by one read
  bool fail_at_end;   // report an error instead of the end of the input
};

ssize_t source_read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<source*>(cookie);
  if (s->pos == s->size) {
    if (s->fail_at_end) {
      errno = EIO;
      return -1;
    }
    return 0;
  }
  std::size_t n = s->size - s->pos;
  if (n > size) {
    n = size;
  }
  if (n > s->chunk) {
    n = s->chunk;
  }
  std::memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  return static_cast<ssize_t>(n);
}

struct sink {
  std::string bytes;
  std::vector<std::size_t> writes;
};

ssize_t sink_write(void* cookie, const char* buf, std::size_t size) {
  auto* s = static_cast<sink*>(cookie);
  s->bytes.append(buf, size);
  s->writes.push_back(size);
  return static_cast<ssize_t>(size);
}

// The pieces that the reads must produce, computed the plain way.
std::vector<std::size_t> expected_pieces(const std::uint8_t* data, std::size_t size) {
  const std::size_t limit = echo_line_size - 1;
  std::vector<std::size_t> pieces;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t n = 0;
    while (n < limit && pos + n < size) {
      ++n;
      if (data[pos + n - 1] == '\n') {
        break;
      }
    }
    pieces.push_back(n);
    pos += n;
  }
  return pieces;
}

[[noreturn]] void fail(const char* what, std::size_t size) {
  (void)std::fprintf(stderr, "copy loop, input of %zu bytes: %s\n", size, what);
  std::abort();
}

bool same_bytes(const std::string& out, const std::uint8_t* data, std::size_t size) {
  return out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0);
}

void copy_and_check(const std::uint8_t* data, std::size_t size) {
  source src{data, size, 0, size + 1, false};
  sink out_s;
  std::FILE* in = fopencookie(&src, "r", {source_read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, sink_write, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    fail("cannot make the streams", size);
  }
  if (std::setvbuf(out, nullptr, _IONBF, 0) != 0) {
    fail("cannot make the output unbuffered", size);
  }
  const echo_status status = echo_copy(in, out);
  const bool out_error = std::ferror(out) != 0;
  (void)std::fclose(in);
  (void)std::fclose(out);

  if (status != echo_ok) {
    fail("a complete input was reported as a read error", size);
  }
  if (out_error) {
    fail("the output stream reports an error", size);
  }
  if (!same_bytes(out_s.bytes, data, size)) {
    fail("the output differs from the input", size);
  }
  if (out_s.writes != expected_pieces(data, size)) {
    fail("the writes are not the pieces of at most 255 bytes ending at a line feed", size);
  }
}

void copy_failing_input(const std::uint8_t* data, std::size_t size) {
  // Chunks of 1 to 4081 bytes, so that a read of the stream is split into
  // many calls before it meets the error.
  const std::size_t chunk = 1 + (size > 0 ? std::size_t{data[size - 1]} * 16 : 0);
  source src{data, size, 0, chunk, true};
  sink out_s;
  std::FILE* in = fopencookie(&src, "r", {source_read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, sink_write, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    fail("cannot make the streams", size);
  }
  char buffer[100];  // writes that do not line up with the pieces
  if (std::setvbuf(out, buffer, _IOFBF, sizeof buffer) != 0) {
    fail("cannot give the output its small buffer", size);
  }
  const echo_status status = echo_copy(in, out);
  (void)std::fclose(in);
  (void)std::fclose(out);

  if (status != echo_read_error) {
    fail("a failed read was not reported", size);
  }
  if (!same_bytes(out_s.bytes, data, size)) {
    fail("the bytes read before the failure were not all written", size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  copy_and_check(data, size);
  copy_failing_input(data, size);
  return 0;
}
