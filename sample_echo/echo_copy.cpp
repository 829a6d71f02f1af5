#include "sample_echo/echo_copy.h"

#include <cstring>

namespace {

// The one thread owns both streams, so the per-call stream locking of the
// plain calls buys nothing.
#if defined(__GLIBC__)
inline std::size_t read_bytes(void* to, std::size_t n, std::FILE* in) {
  return fread_unlocked(to, 1, n, in);
}
// A piece that fits in the room left in the stream's buffer is appended there
// directly, as the library's own putc_unlocked does for one character; any
// other piece takes fwrite_unlocked. The library keeps no room for a stream
// that is unbuffered, line buffered, not yet buffered or not in writing mode,
// so those always take the call and see each piece as one write.
inline void write_bytes(const void* from, std::size_t n, std::FILE* out) {
  if (static_cast<std::size_t>(out->_IO_write_end - out->_IO_write_ptr) > n) {
    std::memcpy(out->_IO_write_ptr, from, n);
    out->_IO_write_ptr += n;
    return;
  }
  fwrite_unlocked(from, 1, n, out);
}
#elif defined(_MSC_VER) || (defined(__MSVCRT_VERSION__) && __MSVCRT_VERSION__ >= 0x800)
// The Microsoft runtimes from msvcr80 on. The older msvcrt.dll that mingw-w64
// links by default has no _nolock calls and takes the plain ones below.
inline std::size_t read_bytes(void* to, std::size_t n, std::FILE* in) {
  return _fread_nolock(to, 1, n, in);
}
inline void write_bytes(const void* from, std::size_t n, std::FILE* out) {
  _fwrite_nolock(from, 1, n, out);
}
#else
inline std::size_t read_bytes(void* to, std::size_t n, std::FILE* in) {
  return std::fread(to, 1, n, in);
}
inline void write_bytes(const void* from, std::size_t n, std::FILE* out) {
  std::fwrite(from, 1, n, out);
}
#endif

// Reads take their characters from a block read ahead from the stream, so a
// read costs a memchr and a memcpy rather than a call per character.
constexpr std::size_t block_size = std::size_t{64} * 1024;

struct line_reader {
  std::FILE* in;
  std::size_t pos;
  std::size_t len;
  bool at_end;  // the stream reported end of file or an error
  bool failed;  // ... and it was an error
  char block[block_size];
};

bool refill(line_reader* r) {
  if (r->at_end) {
    return false;
  }
  r->pos = 0;
  r->len = read_bytes(r->block, block_size, r->in);
  if (r->len < block_size) {
    // A short block means the stream stopped: end of file or an error. The
    // bytes that did arrive are still handed out.
    r->at_end = true;
    r->failed = std::ferror(r->in) != 0;
  }
  return r->len > 0;
}

// One read into `line` (echo_line_size bytes): up to and including a line
// feed, at most echo_line_size - 1 characters; ends them with a zero byte and
// returns how many were taken. 0 means the input is over.
std::size_t read_line(line_reader* r, char* line) {
  const std::size_t limit = echo_line_size - 1;
  std::size_t taken = 0;
  while (taken < limit) {
    if (r->pos == r->len && !refill(r)) {
      break;
    }
    const char* from = r->block + r->pos;
    std::size_t n = r->len - r->pos;
    if (n > limit - taken) {
      n = limit - taken;
    }
    const void* lf = std::memchr(from, '\n', n);
    if (lf != nullptr) {
      n = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
    }
    std::memcpy(line + taken, from, n);
    taken += n;
    r->pos += n;
    if (lf != nullptr) {
      break;
    }
  }
  line[taken] = '\0';
  return taken;
}

}  // namespace

echo_status echo_copy(std::FILE* in, std::FILE* out) noexcept {
  if (in == nullptr || out == nullptr) {
    return echo_ok;
  }
  line_reader reader;  // 64 KiB of stack: well inside every target's default
  reader.in = in;
  reader.pos = 0;
  reader.len = 0;
  reader.at_end = false;
  reader.failed = false;

  char line[echo_line_size];
  std::size_t n;
  // The length comes from the read, never from strlen: a zero byte inside a
  // line is data and is written with the rest.
  while ((n = read_line(&reader, line)) > 0) {
    write_bytes(line, n, out);
  }
  return reader.failed ? echo_read_error : echo_ok;
}
