#include "sample_echo/echo_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#endif
#if defined(__GLIBC__)
#include <stdio_ext.h>
#include <unistd.h>
#endif

namespace {

// The one thread owns both streams, so the per-call locking of the plain
// calls buys nothing where the library offers calls without it.
#if defined(__GLIBC__)
std::size_t read_block(void* to, std::size_t n, std::FILE* in) {
  return fread_unlocked(to, 1, n, in);
}
int read_char(std::FILE* in) {
  return getc_unlocked(in);
}
// False once `out` has failed: a short count, or its error indicator set
// (a buffered stream may take the bytes and fail only its flush).
bool write_bytes(const void* from, std::size_t n, std::FILE* out) {
  return fwrite_unlocked(from, 1, n, out) == n && ferror_unlocked(out) == 0;
}
// Fully buffered: a buffer larger than one byte, and not line buffered.
bool fully_buffered(std::FILE* out) {
  return __fbufsize(out) > 1 && __flbf(out) == 0;
}
// The descriptor under `out`, its buffer handed on first so that what it
// held goes before the blocks; -1 when there is none (a memory or custom
// stream), or when the stream has failed, so that the stream reports it.
int descriptor_for_blocks(std::FILE* out) {
  return fflush_unlocked(out) == 0 && ferror_unlocked(out) == 0 ? fileno_unlocked(out) : -1;
}
// Hands `n` bytes to `fd`; returns how many it took before a write failed.
// An `fd` of -1 (no descriptor) takes nothing: its first write fails (EBADF).
std::size_t write_to_descriptor(int fd, const char* from, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = write(fd, from + done, n - done);
    if (w <= 0) {
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  return done;
}
bool is_regular_descriptor(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
// From a regular file into another, the kernel copies from file to file
// without the text passing through this process. Returns false only when
// `in` could not be set to where the kernel stopped; the rest, if any (after
// a failure, or all of a file that shows no size, such as those of /proc,
// whose copy the kernel refuses or, before Linux 5.19, returns empty), is
// then read and written the usual way, which tells a read error from a write
// error.
// (`in` is a regular file, so ftello cannot fail with 64-bit offsets; if it
// did, the kernel would refuse the offset -1 and copy nothing.)
bool copy_in_kernel(std::FILE* in, int out_fd) {
  off_t pos = ftello(in);  // the stream's own position, before its read-ahead
  const int in_fd = fileno_unlocked(in);
  if (!is_regular_descriptor(out_fd)) {
    return true;
  }
  const off_t start = pos;
  constexpr std::size_t most = std::size_t{1} << 30;  // a call's count, on 32-bit systems too
  while (copy_file_range(in_fd, &pos, out_fd, nullptr, most, 0) > 0) {
  }
  return pos == start || fseeko(in, pos, SEEK_SET) == 0;
}
#else
std::size_t read_block(void* to, std::size_t n, std::FILE* in) {
  return std::fread(to, 1, n, in);
}
int read_char(std::FILE* in) {
  return std::getc(in);
}
bool write_bytes(const void* from, std::size_t n, std::FILE* out) {
  return std::fwrite(from, 1, n, out) == n && std::ferror(out) == 0;
}
bool fully_buffered(std::FILE* /*out*/) {
  return false;  // not known here: every piece is written on its own
}
int descriptor_for_blocks(std::FILE* /*out*/) {
  return -1;
}
std::size_t write_to_descriptor(int /*fd*/, const char* /*from*/, std::size_t /*n*/) {
  return 0;
}
bool copy_in_kernel(std::FILE* /*in*/, int /*out_fd*/) {
  return true;
}
#endif

#if defined(_WIN32)
// msvcrt cannot tell a stream's buffering, and a console (any character
// device, which is what _isatty reports) must show each piece of an input
// that can wait as soon as it has arrived.
bool flushes_each_piece(std::FILE* out) {
  return _isatty(_fileno(out)) != 0;
}
// A console shows nothing of a write after a zero byte in it: there each
// write ends at one. A console, not NUL or another device: it alone has a
// console mode.
bool ends_writes_at_zero(std::FILE* out) {
  DWORD mode = 0;
  // _get_osfhandle gives the handle as an integer; that is its interface.
  const HANDLE h = reinterpret_cast<HANDLE>(  // NOLINT(performance-no-int-to-ptr)
      _get_osfhandle(_fileno(out)));
  return GetConsoleMode(h, &mode) != 0;
}
#else
bool flushes_each_piece(std::FILE* /*out*/) {
  return false;
}
bool ends_writes_at_zero(std::FILE* /*out*/) {
  return false;  // a terminal shows the text after a zero byte
}
#endif

// Writes a piece; where `at_zero`, each write that holds a zero byte ends
// with it and is handed on (flushed), so the text after it is a write of its
// own.
bool write_piece(const char* from, std::size_t n, std::FILE* out, bool at_zero) {
  const void* zero;
  while (at_zero && (zero = std::memchr(from, '\0', n)) != nullptr) {
    const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(zero) - from) + 1;
    if (!write_bytes(from, k, out) || std::fflush(out) != 0) {
      return false;
    }
    from += k;
    n -= k;
  }
  return write_bytes(from, n, out);
}

// Read-ahead for regular files, and what has arrived from an input that can
// wait: as large as the output buffer the utility gives standard output,
// which is as large as cat's, so that a block is one write.
constexpr std::size_t block_size = echo_block_size;

struct line_reader {
  std::FILE* in;
  bool regular;  // `in` is a regular file, so whole blocks may be read ahead
  bool at_end;   // the stream reported end of file or an error
  bool failed;   // ... and it was an error
  std::size_t pos;
  std::size_t len;
  char block[block_size];
};

// A stream without a descriptor (fileno gives -1) fails its fstat (EBADF).
bool is_regular_file(std::FILE* in) {
  struct stat st {};
  return fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode);
}

void mark_end(line_reader* r) {
  r->at_end = true;
  r->failed = std::ferror(r->in) != 0;
}

bool refill(line_reader* r) {
  if (r->at_end) {
    return false;
  }
  r->pos = 0;
  r->len = read_block(r->block, block_size, r->in);
  if (r->len < block_size) {
    mark_end(r);  // the bytes that did arrive are still handed out
  }
  return r->len > 0;
}

// Hands a block to `out`: to its descriptor `fd` where there is one (-1:
// none), and what that does not take to the stream, which tries it again at
// once: a failure that lasts then sets its error indicator, as a write of
// its own would, before anything more is read.
bool write_block(int fd, const char* from, std::size_t n, std::FILE* out) {
  const std::size_t done = write_to_descriptor(fd, from, n);
  return done == n ||
         (write_bytes(from + done, n - done, out) && (fd < 0 || std::fflush(out) == 0));
}

#if !defined(_WIN32)
// An input that can wait is read without waiting: its descriptor is set
// non-blocking for the copy, so that a block read of the stream ends with
// what has arrived (the read that finds nothing more fails with EAGAIN)
// rather than waiting for a whole block. Returns the flags to put back, or
// -1 when there is no descriptor or it cannot be set so: fcntl of -1 fails
// both times.
int set_nonblocking(std::FILE* in) {
  const int fd = fileno(in);
  const int flags = fcntl(fd, F_GETFL);
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return -1;
  }
  return flags;
}

// Reads what has arrived, at most a block. True when the read stopped
// because nothing more had: the stream's buffer is then empty too, and the
// next read would wait.
bool refill_arrived(line_reader* r) {
  r->len = read_block(r->block, block_size, r->in);
  if (r->len == block_size) {
    return false;  // more may have arrived: read on before waiting
  }
  if (std::ferror(r->in) != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    std::clearerr(r->in);
    return true;
  }
  mark_end(r);
  return false;  // the end, or an error: the copy stops there
}

// The one place where the copy of such an input waits, once all it has read
// is on its way: until input arrives, the writers leave or the descriptor
// fails, which the next read then reports. A wait that a signal cuts short
// only makes the copy read, find nothing and wait again.
void wait_for_input(int fd) {
  pollfd p{fd, POLLIN, 0};
  (void)poll(&p, 1, -1);
}

// What one read brings goes out in one write: its pieces lie end to end in
// the block, as a read per piece would have taken them, and are on their way
// before the copy waits for more. Into a fully buffered stream the blocks
// go to its descriptor, as from a regular file.
echo_status copy_as_it_arrives(line_reader* r, std::FILE* out, int in_fd) {
  const int fd = fully_buffered(out) ? descriptor_for_blocks(out) : -1;
  for (;;) {
    const bool drained = refill_arrived(r);
    if (r->len > 0 && !write_block(fd, r->block, r->len, out)) {
      return echo_write_error;
    }
    if (r->at_end) {
      return r->failed ? echo_read_error : echo_ok;
    }
    if (drained) {
      if (fd < 0 && std::fflush(out) != 0) {
        return echo_write_error;
      }
      wait_for_input(in_fd);
    }
  }
}
#endif

// One read from a regular file, out of the read-ahead block.
std::size_t read_line_from_block(line_reader* r, char* line) {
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
  return taken;
}

// One read from any other stream, a character at a time: the stream refills
// its buffer with one read of what the source has, so this never waits for
// more than the piece needs.
std::size_t read_line_by_char(line_reader* r, char* line) {
  const std::size_t limit = echo_line_size - 1;
  std::size_t taken = 0;
  while (!r->at_end && taken < limit) {
    const int c = read_char(r->in);
    if (c == EOF) {
      mark_end(r);
      return taken;
    }
    line[taken++] = static_cast<char>(c);
    if (c == '\n') {
      break;
    }
  }
  return taken;
}

// One read into `line` (echo_line_size bytes): up to and including a line
// feed, at most echo_line_size - 1 characters, ended by a zero byte. Returns
// how many were taken; 0 means the input is over.
std::size_t read_line(line_reader* r, char* line) {
  const std::size_t taken = r->regular ? read_line_from_block(r, line) : read_line_by_char(r, line);
  line[taken] = '\0';
  return taken;
}

}  // namespace

echo_status echo_copy(std::FILE* in, std::FILE* out) noexcept {
  if (in == nullptr || out == nullptr) {
    return echo_ok;
  }
  // 128 KiB of stack, well inside every target's default (8 MiB for a glibc
  // thread, 2 MiB on Windows), where static storage would make two copies
  // running at once share the block.
  line_reader reader;
  reader.in = in;
  reader.regular = is_regular_file(in);
  reader.at_end = false;
  reader.failed = false;
  reader.pos = 0;
  reader.len = 0;

  std::size_t n;
  if (reader.regular && fully_buffered(out)) {
    // The pieces of one block lie end to end in it, and a fully buffered
    // stream shows no boundary between writes: one write per block. Such a
    // stream would hand a block as large as its buffer to its descriptor,
    // but glibc copies every other one into the buffer first; written to
    // the descriptor, none is copied.
    const int fd = descriptor_for_blocks(out);
    if (!copy_in_kernel(in, fd)) {  // -1 is no regular file: nothing copied
      return echo_read_error;
    }
    while (refill(&reader)) {
      if (!write_block(fd, reader.block, reader.len, out)) {
        return echo_write_error;
      }
    }
    return reader.failed ? echo_read_error : echo_ok;
  }
#if !defined(_WIN32)
  const int flags = reader.regular ? -1 : set_nonblocking(in);
  if (flags >= 0) {
    const echo_status status = copy_as_it_arrives(&reader, out, fileno(in));
    (void)fcntl(fileno(in), F_SETFL, flags);  // as the caller had it
    return status;
  }
#endif
  const bool flush_each = !reader.regular && flushes_each_piece(out);
  const bool at_zero = ends_writes_at_zero(out);
  char line[echo_line_size];
  // The length comes from the read, never from strlen: a zero byte inside a
  // line is data and is written with the rest.
  while ((n = read_line(&reader, line)) > 0) {
    // Nothing would read the rest: a pipe whose reader left, a full device.
    if (!write_piece(line, n, out, at_zero) || (flush_each && std::fflush(out) != 0)) {
      return echo_write_error;
    }
  }
  return reader.failed ? echo_read_error : echo_ok;
}
