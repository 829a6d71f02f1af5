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
// What it needs of `in`: a stream open for reading, on an open file
// description of its own (its descriptor's flags and position are not
// shared with another user), that only this thread uses during the copy, as
// `out`. `in` is read from its current position. An input that can wait
// (not a regular file) is read through its descriptor on POSIX systems, so
// its stream must hold nothing read ahead (not read since it was opened),
// and the descriptor must be a blocking one: a non-blocking one that holds
// nothing fails its read, a read error.
//
// On POSIX systems such an input with a descriptor is read as cat reads it,
// in a read that waits until something has arrived and takes what has, at
// most echo_block_size bytes: that goes to `out` in one write, its pieces
// end to end, before the copy waits again. Into a fully buffered stream
// (glibc) the blocks go to its descriptor, as from a regular file; any
// other stream is flushed after each block, before the copy reads again.
//
// A regular file is read ahead in blocks of echo_block_size, which never wait
// for a writer. Where the library tells that `out` is fully buffered (glibc),
// a regular file is copied in blocks, as the stream itself would hand on a
// write of its buffer's size or more: its pieces lie end to end, and such a
// stream shows no boundary between writes. The stream is flushed first, and
// the blocks then go straight to its descriptor; into a regular file, the
// kernel copies from file to file. A stream without a descriptor (a memory
// or custom stream) takes one write per block. `out` may be written through
// its stream again afterwards; after a complete copy of a regular file `in`
// is at its end.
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
// or already reports one (its error indicator is set) when the copy starts:
// then nothing is read or written. echo_ok otherwise.
//
// On Windows, where the runtime cannot tell how `out` is buffered, every
// piece is written on its own, and a piece read from an input that can wait
// (a character at a time) is handed on (flushed) as soon as it is written
// when `out` is a character device (a console, NUL): each line then shows
// when it arrives, in one write, whatever buffer `out` was given. On a
// console each write that holds a zero byte ends with it and is handed on.
//
// A null `in` or `out` copies nothing and returns echo_ok. The streams are
// not closed. `out` is flushed where the blocks go to its descriptor (before
// the first, and after a block the descriptor refused part of), after each
// block of an input that can wait when the stream takes the blocks, on
// Windows after each piece of such an input into a character device,
// and on a Windows console after each zero byte.
echo_status echo_copy(std::FILE* in, std::FILE* out) noexcept;

#endif  // SAMPLE_ECHO_ECHO_COPY_H
