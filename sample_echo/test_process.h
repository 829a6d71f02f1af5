// Runs a program as a child process for the end-to-end tests, with a chosen
// working directory and standard output, and collects what it did.
#ifndef SAMPLE_ECHO_TEST_PROCESS_H
#define SAMPLE_ECHO_TEST_PROCESS_H

#include <filesystem>
#include <string>
#include <vector>

namespace test_process {

enum class output_to {
  capture,      // a file that the result returns
  write_fails,  // every write fails: /dev/full on POSIX systems (no space left),
                // on Windows a pipe whose reading end is closed
  closed,       // no standard output at all
};

struct result {
  bool exited = false;  // ended by returning or exiting, not by a signal
  int status = -1;      // its exit status when `exited`
  std::string out;      // standard output, when captured
  std::string err;      // the error stream, always captured
};

// The files that hold a child's captured streams, in `capture_dir`. The
// directory is created and any earlier captures are removed.
struct capture_files {
  std::filesystem::path out;
  std::filesystem::path err;
};
capture_files fresh_capture(const std::filesystem::path& capture_dir);

#if !defined(_WIN32)
// For a child just forked: standard input from /dev/null, standard output to
// `out_fd` (closed when it is -1), the error stream to the file `err_file`,
// working directory `cwd`, then exec of argv[0]. Only async-signal-safe
// calls; never returns, and exits with 127 when any step fails.
[[noreturn]] void exec_child(char* const argv[], const char* cwd, int out_fd,
                             const char* err_file) noexcept;
#endif

// Runs `exe` with `args` in `cwd`, standard input empty. Captured streams go
// through files in `capture_dir`, which must lie outside `cwd` so that they
// are not mistaken for files the program made.
result run(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::filesystem::path& cwd, const std::filesystem::path& capture_dir,
           output_to out = output_to::capture);

}  // namespace test_process

#endif  // SAMPLE_ECHO_TEST_PROCESS_H
