#include "sample_echo/echo_copy.h"

#include <sys/stat.h>

#include <cstring>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace {

// The one thread owns both streams, so where the library offers calls
// without the per-call locking, every call the copy makes on them is one.
#if defined(__GLIBC__)
std::size_t read_block(void* to, std::size_t n, std::FILE* in) {
  return fread_unlocked(to, 1, n, in);
}
int read_char(std::FILE* in) {
  return getc_unlocked(in);
}
int descriptor_of(std::FILE* f) {
  return fileno_unlocked(f);
}
bool has_failed(std::FILE* f) {
  return ferror_unlocked(f) != 0;
}
bool hand_on(std::FILE* out) {
  return fflush_unlocked(out) == 0;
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
  return fflush_unlocked(out) == 0 && ferror_unlocked(out) == 0 ? descriptor_of(out) : -1;
}
// Hands `n` bytes to `fd`; returns how many it took before a write failed.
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
// without the text passing through this process. Against the same copy in
// blocks, 256 MiB of short lines, interleaved rounds (U p < 0.001 each):
// into ext4 92.4 against 96.5 ms and into tmpfs 142.0 against 151.9 ms
// (20 rounds), into XFS, whose files then share their blocks, 0.7 against
// 60.5 ms (10 rounds). Returns false only when `in` could not be
// set to where the kernel stopped; the rest, if any (after a failure, or all
// of a file that shows no size, such as those of /proc, whose copy the
// kernel refuses or, before Linux 5.19, returns empty), is then read and
// written the usual way, which tells a read error from a write error.
// (`in` is a regular file, so ftello cannot fail with 64-bit offsets; if it
// did, the kernel would refuse the offset -1 and copy nothing.)
bool copy_in_kernel(std::FILE* in, int out_fd) {
  if (out_fd < 0 || !is_regular_descriptor(out_fd)) {
    return true;  // nothing to copy into: no lseek for the stream's position
  }
  off_t pos = ftello(in);  // the stream's own position, before its read-ahead
  const off_t start = pos;
  const int in_fd = descriptor_of(in);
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
int descriptor_of(std::FILE* f) {
  return fileno(f);
}
bool has_failed(std::FILE* f) {
  return std::ferror(f) != 0;
}
bool hand_on(std::FILE* out) {
  return std::fflush(out) == 0;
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
// Wine's console shows nothing of a write after a zero byte in it: there
// each write ends at one. A console, not NUL or another device: it alone has
// a console mode.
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
    if (!write_bytes(from, k, out) || !hand_on(out)) {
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

// Where the text comes from, chosen once.
enum class source_kind {
  read_ahead,  // a regular file: whole blocks, which never wait for a writer
  arrivals,    // an input that can wait (POSIX): what has arrived, in one read
  by_char,     // any other stream, a character at a time
};

struct echo_source {
  std::FILE* in;
  source_kind kind;
  int fd;       // arrivals: the descriptor under `in`
  bool at_end;  // the input reported its end or an error
  bool failed;  // ... and it was an error
  std::size_t pos;
  std::size_t len;
  char block[block_size];
};

// A stream without a descriptor (fileno gives -1) fails its fstat (EBADF).
bool is_regular_file(std::FILE* in) {
  struct stat st {};
  return fstat(descriptor_of(in), &st) == 0 && S_ISREG(st.st_mode);
}

void mark_end(echo_source* s) {
  s->at_end = true;
  s->failed = has_failed(s->in);
}

#if !defined(_WIN32)
// An input that can wait is read as it arrives where it has a descriptor.
bool can_wait_for_input(int fd) {
  return fd >= 0;
}

// One read of what has arrived, at most a block, waiting for it in the read
// as cat does: beside another reader of the same FIFO each then takes its
// turn, and each takes what a write brought whole, where a wait in poll
// would leave the bytes to the other. Straight from the descriptor: the
// stream cannot hand on what one read brought without waiting for more or
// reading a byte at a time, which would leave the rest of a line to the
// other reader.
void take_arrived(echo_source* s) {
  ssize_t n;
  do {
    n = read(s->fd, s->block, block_size);
  } while (n < 0 && errno == EINTR);  // a signal's handler ran: nothing was read
  s->len = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (n <= 0) {
    s->at_end = true;
    s->failed = n < 0;
  }
}

#else
// msvcrt cannot tell what a pipe or a console holds: a character at a time.
bool can_wait_for_input(int /*fd*/) {
  return false;
}
void take_arrived(echo_source* /*s*/) {}
#endif

// The next block: read ahead from a regular file, or what has arrived.
void fill(echo_source* s) {
  if (s->kind == source_kind::arrivals) {
    take_arrived(s);
    return;
  }
  s->pos = 0;
  s->len = 0;
  if (s->at_end) {
    return;
  }
  s->len = read_block(s->block, block_size, s->in);
  if (s->len < block_size) {
    mark_end(s);  // the bytes that did arrive are still handed out
  }
}

// Hands a block to `out`: to its descriptor `fd` where there is one (-1:
// none), and what that does not take to the stream, which tries it again at
// once: a failure that lasts then sets its error indicator, as a write of
// its own would, before anything more is read.
bool write_block(int fd, const char* from, std::size_t n, std::FILE* out) {
  const std::size_t done = fd < 0 ? 0 : write_to_descriptor(fd, from, n);
  return done == n || (write_bytes(from + done, n - done, out) && (fd < 0 || hand_on(out)));
}

// Blocks as they come, each in one write: read ahead from a regular file,
// or what one read of an input that can wait brought, its pieces end to end
// as a read per piece would have taken them, and on their way before the
// copy waits for more. `fd` is the output's descriptor, or -1 to write
// through the stream, which is then flushed after each block that has
// arrived.
echo_status copy_blocks(echo_source* s, std::FILE* out, int fd) {
  for (;;) {
    fill(s);
    if (s->len > 0 && !write_block(fd, s->block, s->len, out)) {
      return echo_write_error;
    }
    if (s->at_end) {
      return s->failed ? echo_read_error : echo_ok;
    }
    // The next read may wait. Flushing only when the descriptor held
    // nothing (FIONREAD) made the same writes: 24 MiB from a FIFO in bulk
    // into a line-buffered stream, 767 either way, 384 unbuffered.
    if (fd < 0 && s->kind == source_kind::arrivals && !hand_on(out)) {
      return echo_write_error;
    }
  }
}

// The next read-ahead block; false at the end of the input.
bool refill(echo_source* s) {
  fill(s);
  return s->len > 0;
}

// One read from a regular file, out of the read-ahead block.
std::size_t read_line_from_block(echo_source* s, char* line) {
  const std::size_t limit = echo_line_size - 1;
  std::size_t taken = 0;
  while (taken < limit) {
    if (s->pos == s->len && !refill(s)) {
      break;
    }
    const char* from = s->block + s->pos;
    std::size_t n = s->len - s->pos;
    if (n > limit - taken) {
      n = limit - taken;
    }
    const void* lf = std::memchr(from, '\n', n);
    if (lf != nullptr) {
      n = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
    }
    std::memcpy(line + taken, from, n);
    taken += n;
    s->pos += n;
    if (lf != nullptr) {
      break;
    }
  }
  return taken;
}

// One read from any other stream, a character at a time: the stream refills
// its buffer with one read of what the source has, so this never waits for
// more than the piece needs.
std::size_t read_line_by_char(echo_source* s, char* line) {
  const std::size_t limit = echo_line_size - 1;
  std::size_t taken = 0;
  while (!s->at_end && taken < limit) {
    const int c = read_char(s->in);
    if (c == EOF) {
      mark_end(s);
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
std::size_t read_line(echo_source* s, char* line) {
  const std::size_t taken = s->kind == source_kind::read_ahead ? read_line_from_block(s, line)
                                                               : read_line_by_char(s, line);
  line[taken] = '\0';
  return taken;
}

// A piece per read, each written on its own: into an output whose mode is
// not known to be fully buffered, and on Windows. Into a console each
// piece of an input that can wait is handed on as soon as it is written.
echo_status copy_pieces(echo_source* s, std::FILE* out) {
  const bool flush_each = s->kind != source_kind::read_ahead && flushes_each_piece(out);
  const bool at_zero = ends_writes_at_zero(out);
  char line[echo_line_size];
  std::size_t n;
  // The length comes from the read, never from strlen: a zero byte inside a
  // line is data and is written with the rest.
  while ((n = read_line(s, line)) > 0) {
    // Nothing would read the rest: a pipe whose reader left, a full device.
    if (!write_piece(line, n, out, at_zero) || (flush_each && !hand_on(out))) {
      return echo_write_error;
    }
  }
  return s->failed ? echo_read_error : echo_ok;
}

}  // namespace

echo_status echo_copy(std::FILE* in, std::FILE* out) noexcept {
  if (in == nullptr || out == nullptr) {
    return echo_ok;
  }
  // An error the input already reports is one, whatever the source: nothing
  // is read or written.
  if (has_failed(in)) {
    return echo_read_error;
  }
  // 128 KiB of stack, well inside every target's default (8 MiB for a glibc
  // thread, 2 MiB on Windows), where static storage would make two copies
  // running at once share the block.
  echo_source source;
  source.in = in;
  source.fd = descriptor_of(in);
  source.kind = is_regular_file(in)             ? source_kind::read_ahead
                : can_wait_for_input(source.fd) ? source_kind::arrivals
                                                : source_kind::by_char;
  source.at_end = false;
  source.failed = false;
  source.pos = 0;
  source.len = 0;

  const bool into_blocks = fully_buffered(out);
  if (source.kind == source_kind::arrivals ||
      (source.kind == source_kind::read_ahead && into_blocks)) {
    // The pieces of one block lie end to end in it, and a fully buffered
    // stream shows no boundary between writes: one write per block. Such a
    // stream would hand a block as large as its buffer to its descriptor,
    // but glibc copies every other one into the buffer first; written to
    // the descriptor, none is copied. Measured on 256 MiB of short lines into
    // a pipe: a write per piece took 2.2 times as long (272 against 126 ms,
    // 12 interleaved rounds, U p < 0.0001); the descriptor took 0.77 to 0.94
    // of the time of 64 KiB blocks through the stream (10 rounds, U p < 0.02).
    const int fd = into_blocks ? descriptor_for_blocks(out) : -1;
    if (source.kind == source_kind::read_ahead && !copy_in_kernel(in, fd)) {
      return echo_read_error;
    }
    return copy_blocks(&source, out, fd);
  }
  return copy_pieces(&source, out);
}
