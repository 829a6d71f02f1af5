// Fuzz target for the copy loop: the input is the file's bytes. The output
// must equal them byte for byte, and every read must be one piece: up to and
// including a line feed, at most 255 bytes, or what is left at the end.
//
// Each input is copied three times, and a fourth time in part:
//   1. From a regular file (read ahead in blocks), into an unbuffered stream,
//      so that every piece reaches the output as a write of its own and the
//      sizes of the writes are the sizes of the reads.
//   2. From a stream that hands its bytes out in small chunks and then
//      reports a read error, into a line-buffered stream: one write per
//      line, the source is never read again before the lines it handed out
//      were all written, the status is a read error and the output still
//      holds every byte that arrived before it.
//   3. From a regular file (read ahead in blocks) into a fully buffered
//      stream: the same bytes.
//   4. The first bytes only, from a stream as in 2, into a small fully
//      buffered stream whose writes do not line up with the pieces: the
//      same bytes and the read error. A character-at-a-time read costs most
//      under the sanitizers, and a few pieces show what this pass checks.
//   5. From a regular file into a fully buffered stream on a file that
//      holds unwritten text, so that the copy goes to the descriptor: the
//      kernel's copy from file to file, or, when the output is open for
//      appending (which that copy refuses), blocks written to the
//      descriptor. The held text, then the same bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

struct sink {
  std::string bytes;
  std::vector<std::size_t> writes;
};

struct source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  std::size_t chunk;               // most bytes handed out by one read
  bool fail_at_end;                // report an error instead of the end of the input
  const sink* output = nullptr;    // where the copy goes, when watched
  bool read_before_shown = false;  // read again before a line handed out was written
  std::size_t lf_end = 0;          // just past the last line feed handed out
};

ssize_t source_read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<source*>(cookie);
  if (s->output != nullptr && s->output->bytes.size() < s->lf_end) {
    s->read_before_shown = true;
  }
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
  const void* lf = memrchr(s->data + s->pos, '\n', n);
  s->pos += n;
  if (lf != nullptr) {
    s->lf_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - s->data) + 1;
  }
  return static_cast<ssize_t>(n);
}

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
    // Up to and including the next line feed, if one comes within the limit.
    const std::size_t most = std::min(limit, size - pos);
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(data + pos, '\n', most));
    const std::size_t n = lf == nullptr ? most : static_cast<std::size_t>(lf - (data + pos)) + 1;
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

// A regular file holding the input, positioned at its start.
std::FILE* regular_file_with(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("echo_copy_fuzz", MFD_CLOEXEC);
  if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    fail("cannot make the input file", size);
  }
  return fdopen(fd, "r");
}

void copy_and_check(const std::uint8_t* data, std::size_t size) {
  sink out_s;
  std::FILE* in = regular_file_with(data, size);
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, sink_write, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    fail("cannot make the streams", size);
  }
  (void)std::setvbuf(out, nullptr, _IONBF, 0);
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

// What a line-buffered output hands on: one write per line, then the rest.
std::vector<std::size_t> line_writes(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> writes;
  std::size_t start = 0;
  const void* lf;
  while (start < size && (lf = std::memchr(data + start, '\n', size - start)) != nullptr) {
    const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - data) + 1;
    writes.push_back(end - start);
    start = end;
  }
  if (start < size) {
    writes.push_back(size - start);
  }
  return writes;
}

// Chunks of 1 to 4081 bytes, so that a read of the stream is split into
// many calls.
std::size_t chunk_for(const std::uint8_t* data, std::size_t size) {
  return 1 + (size > 0 ? std::size_t{data[size - 1]} * 16 : 0);
}

void copy_line_buffered(const std::uint8_t* data, std::size_t size) {
  sink out_s;
  source src{data, size, 0, chunk_for(data, size), true};
  src.output = &out_s;
  std::FILE* in = fopencookie(&src, "r", {source_read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, sink_write, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    fail("cannot make the streams", size);
  }
  // Lines longer than the buffer are split where it fills up.
  char buffer[4096];
  const std::size_t buffer_size = sizeof buffer;
  (void)std::setvbuf(out, buffer, _IOLBF, buffer_size);
  const echo_status status = echo_copy(in, out);
  (void)std::fclose(in);
  (void)std::fclose(out);

  if (status != echo_read_error) {
    fail("line buffered: a failed read was not reported", size);
  }
  if (!same_bytes(out_s.bytes, data, size)) {
    fail("line buffered: the output differs from the input", size);
  }
  if (src.read_before_shown) {
    fail("line buffered: the source was read again before a line was written", size);
  }
  const std::vector<std::size_t> lines = line_writes(data, size);
  const bool short_lines =
      std::all_of(lines.begin(), lines.end(), [&](std::size_t n) { return n < buffer_size; });
  if (short_lines && out_s.writes != lines) {
    fail("line buffered: the writes are not the lines", size);
  }
}

void copy_regular_file(const std::uint8_t* data, std::size_t size) {
  std::FILE* in = regular_file_with(data, size);
  sink out_s;
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, sink_write, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    fail("cannot make the streams", size);
  }
  char buffer[1000];
  (void)std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  const echo_status status = echo_copy(in, out);
  (void)std::fclose(in);
  (void)std::fclose(out);
  if (status != echo_ok) {
    fail("regular file: a complete input was reported as a read error", size);
  }
  if (!same_bytes(out_s.bytes, data, size)) {
    fail("regular file: the output differs from the input", size);
  }
}

// Pass 4 looks at this many bytes of the input at most.
constexpr std::size_t small_buffer_prefix = 2048;

void copy_failing_input(const std::uint8_t* data, std::size_t size) {
  size = std::min(size, small_buffer_prefix);
  source src{data, size, 0, chunk_for(data, size), true};
  sink out_s;
  std::FILE* in = fopencookie(&src, "r", {source_read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, sink_write, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    fail("cannot make the streams", size);
  }
  char buffer[100];  // writes that do not line up with the pieces
  (void)std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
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

void copy_to_descriptor(const std::uint8_t* data, std::size_t size) {
  std::FILE* in = regular_file_with(data, size);
  const int out_fd = memfd_create("echo_copy_fuzz_out", MFD_CLOEXEC);
  const bool appending = size > 0 && data[0] % 2 == 1;
  if (out_fd < 0 || (appending && fcntl(out_fd, F_SETFL, O_APPEND) != 0)) {
    fail("cannot make the output file", size);
  }
  std::FILE* out = fdopen(out_fd, "w");
  if (in == nullptr || out == nullptr) {
    fail("cannot make the streams", size);
  }
  char buffer[1000];
  (void)std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  const char held[] = "held";
  (void)std::fputs(held, out);
  const echo_status status = echo_copy(in, out);
  const bool flushed = std::fflush(out) == 0;
  // One byte more than is due, so that a longer file shows.
  std::string got(sizeof held + size, '\0');
  const ssize_t n = pread(out_fd, got.data(), got.size(), 0);
  (void)std::fclose(in);
  (void)std::fclose(out);
  if (status != echo_ok || !flushed) {
    fail("into a file: the copy or its flush failed", size);
  }
  if (n != static_cast<ssize_t>(sizeof held - 1 + size) ||
      got.compare(0, sizeof held - 1, held) != 0 ||
      !same_bytes(got.substr(sizeof held - 1, size), data, size)) {
    fail(appending ? "into a file open for appending: the output is not the held text and the input"
                   : "into a file: the output is not the held text and the input",
         size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  copy_and_check(data, size);
  copy_line_buffered(data, size);
  copy_regular_file(data, size);
  copy_failing_input(data, size);
  copy_to_descriptor(data, size);
  return 0;
}
