// sample_echo: copies the built-in sample file to standard output.
//
// Exit status: 0 after a complete copy; 1 when standard output is closed
// (nothing is opened or said, even for an empty sample), when the file cannot
// be opened, when a read fails before its end, when standard output could not
// take it all (the copy stops at the first write that fails), or when standard
// output is the sample itself and the sample is not empty (nothing is copied).
// Every message goes to standard output; the error stream is never written.
#include <csignal>
#include <cstdio>
#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#endif
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

#include "sample_echo/echo_copy.h"
#include "sample_echo/same_file.h"

namespace {

// SAMPLE_ECHO_PATH comes from sample_path.txt. Absolute on Windows; on POSIX
// systems it has no root and resolves against the working directory, which is
// what the end-to-end tests rely on.
constexpr char sample_path[] = SAMPLE_ECHO_PATH;

// Whether `out` still has the buffering that the runtime gives it by default.
// A mode set before main, as stdbuf sets one from a preloaded library (line
// buffered, unbuffered, or a buffer of a given size), is the user's choice and
// is kept. glibc can tell: a stream nobody has set up has no buffer yet and is
// not line buffered. Other runtimes cannot tell, and their default is assumed.
bool default_buffering(std::FILE* out) {
#if defined(__GLIBC__)
  return __fbufsize(out) == 0 && __flbf(out) == 0;
#else
  (void)out;
  return true;
#endif
}

// Gives standard output a buffer as large as cat's, one block of the copy,
// unless its mode was chosen before main.
//
// Into a pipe or a file the stream would hand on 4 KiB at a time, a system
// call for every eighty lines or so; the buffer cuts that 32-fold on POSIX
// systems; on Windows, whose text mode writes at most 2 KiB at a time, it
// spares the short write that ended every 4 KiB. On a terminal the text goes
// out in blocks too, as cat writes it, instead of a write per line: the copy
// hands on what an input that can wait has brought before it waits for more,
// so each line of a slow one still shows when it arrives. msvcrt gives a
// character device (a console, NUL) no buffer at all and writes each
// character on its own. Measured: 64 MiB of short lines into a pipe under
// Wine 8.0, 819 ms against 1039 ms with the runtime's 4 KiB (12 interleaved
// rounds, U p < 0.0001); 6 MB into a pseudo-terminal in 46 writes, as cat;
// 100 KB into Wine's console 0.14 s, 22.9 s with a write per character.
void buffer_output() {
  static char out_buffer[echo_block_size];
  if (default_buffering(stdout)) {
    (void)std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  }
}

// Whether standard output has a descriptor (POSIX) or a handle (Windows) at
// all. A closed one takes nothing, so even an empty copy has not reached a
// reader; on POSIX systems the sample would moreover be opened as descriptor 1.
bool output_is_open(std::FILE* out) {
#if defined(_WIN32)
  // msvcrt gives -1 (INVALID_HANDLE_VALUE) for a descriptor without a handle
  // and -2 for a standard stream that the process was started without; it
  // never keeps a null handle for one.
  return _get_osfhandle(_fileno(out)) > 0;
#else
  return fcntl(fileno(out), F_GETFD) != -1;
#endif
}

}  // namespace

// Arguments and the environment are not read: they change nothing.
int main() {
#if defined(SIGPIPE)
  // A reader that goes away is one more output that could not take the copy:
  // the write fails and the status is 1, as for a full device and as on
  // systems without this signal, rather than an end by signal that would
  // depend on what the parent left its disposition at.
  (void)std::signal(SIGPIPE, SIG_IGN);
#endif
  if (!output_is_open(stdout)) {
    return 1;  // silently: there is nowhere to say it
  }
  std::FILE* in = std::fopen(sample_path, "r");
  buffer_output();  // before anything is written
  // The messages' own write results are not needed: a failed write leaves
  // the stream's error indicator set, and nothing else could be reported.
  if (in == nullptr) {
    (void)std::fputs("error opening file\n", stdout);
    return 1;
  }
  // Standard output is the sample (`>>` onto it, a link to it, `1<>`): the
  // copy would read back its own output and, appending, grow the file until
  // the disk is full. Nothing is copied and nothing is said, since anything
  // written would land in the sample.
  if (copies_onto_itself(in, stdout)) {
    (void)std::fclose(in);
    return 1;
  }
  const echo_status status = echo_copy(in, stdout);
  (void)std::fclose(in);  // opened for reading: closing loses nothing
  if (status == echo_read_error) {
    (void)std::fputs("error reading file\n", stdout);
  }
  // A copy that did not reach its reader is not reported as a success: the
  // copy stopped at a failed write, or the last flush fails here.
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  return status == echo_ok && written ? 0 : 1;
}
