// The read-and-write loop of sample_echo, apart from the fixed path so that it
// can be driven with any pair of streams.
#ifndef SAMPLE_ECHO_ECHO_COPY_H
#define SAMPLE_ECHO_ECHO_COPY_H

#include <cstddef>
#include <cstdio>

// The line buffer: a read stores at most echo_line_size - 1 characters and a
// terminating zero byte.
inline constexpr std::size_t echo_line_size = 256;

// A regular file is read ahead in blocks of this size (as large as the
// utility's output buffer); the copy takes it on the stack.
inline constexpr std::size_t echo_block_size = std::size_t{128} * 1024;

enum echo_status {
  echo_ok = 0,           // the input was read to its end
  echo_read_error = 1,   // a read failed before the end; what came before it was written
  echo_write_error = 2,  // a write to `out` failed, and the copy stopped there
};

// Copies `in` to `out`, one read at a time: each read takes characters up to
// and including a line feed, at most echo_line_size - 1 of them, or what is
// left before the end of the input. Each piece is written to `out` whole,
// before the next read, and as bytes: zero bytes and percent signs are data.
// A read never waits for more input than its piece needs, so on a line
// buffered or unbuffered `out` each line shows as soon as it has arrived.
//
// On POSIX systems an input that can wait (not a regular file) with a
// descriptor is read without waiting (the descriptor non-blocking during the
// copy, its flags put back afterwards): what has arrived, at most
// echo_block_size bytes, goes to `out` in one write, its pieces end to end,
// and `out` is flushed before the copy waits for more. Into a fully buffered
// stream (glibc) the blocks go to its descriptor, as from a regular file.
//
// A regular file is read ahead in blocks of echo_block_size, which never wait
// for a writer. Where the library tells that `out` is fully buffered (glibc),
// a regular file is copied in blocks, as the stream itself would hand on a
// write of its buffer's size or more: its pieces lie end to end, and such a
// stream shows no boundary between writes. The stream is flushed first, and
// the blocks then go straight to its descriptor; into a regular file, the
// kernel copies from file to file. A stream without a descriptor (a memory
// or custom stream) takes one write per block. `out` may be written through
// its stream again afterwards; after a complete copy `in` is at its end.
//
// The copy ends at the first write after which `out`'s error indicator is
// set (or that takes fewer bytes than it was given): nothing would read the
// rest, so the input is not read any further and echo_write_error is
// returned. The indicator stays set for the caller. A buffered `out` fails
// only when it hands its buffer on, so up to one buffer of pieces may have
// been taken before that. What the descriptor refuses is handed to the
// stream, which tries it again at once and sets its error indicator when it
// fails too. After a failed copy in the kernel, one block is read to tell a
// read error from a write error.
//
// Returns echo_read_error when the input reports an error before its end,
// echo_ok otherwise.
//
// On Windows, where the runtime cannot tell how `out` is buffered, a piece
// read from an input that can wait is handed on (flushed) as soon as it is
// written when `out` is a character device (a console, NUL): each line then
// shows when it arrives, in one write, whatever buffer `out` was given.
//
// A null `in` or `out` copies nothing and returns echo_ok. The streams are
// not closed, and `out` is flushed only where the blocks go to its
// descriptor, before the copy waits for an input that can wait or, on
// Windows, after each piece of such an input; `in` is read from its current
// position.
echo_status echo_copy(std::FILE* in, std::FILE* out) noexcept;

#endif  // SAMPLE_ECHO_ECHO_COPY_H
