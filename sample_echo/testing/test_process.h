// Runs a program as a child process for the end-to-end tests, with a chosen
// working directory and standard output, and collects what it did; plus the
// file and data helpers that those tests share.
#ifndef SAMPLE_ECHO_TESTING_TEST_PROCESS_H
#define SAMPLE_ECHO_TESTING_TEST_PROCESS_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_process {

enum class output_to {
  capture,             // a file that the result returns
  write_fails,         // every write fails: /dev/full on POSIX systems (no space left),
                       // on Windows a pipe whose reading end is closed
  closed,              // no standard output at all
  pipe_reader_closes,  // a pipe whose reader takes `reader_takes` bytes, then closes
  file_append,         // the existing file `out_path`, opened for writing at its end
                       // (a shell's >>; on Windows cmd's: its position moved to the end)
  file_read_write,     // the existing file `out_path`, opened for reading and writing
                       // at its start (a shell's 1<>)
#if !defined(_WIN32)
  pipe_counted,  // a pipe read to its end without keeping it all: see result
  terminal,      // a pseudo-terminal with output processing off, read as it
                 // is written; the result holds everything it showed
#endif
};

struct options {
  output_to out = output_to::capture;
  bool sigpipe_ignored = false;       // POSIX: the SIGPIPE disposition the child starts with
  bool input_closed = false;          // no standard input at all, rather than an empty one
  std::chrono::seconds deadline{60};  // from the start; then the child is killed
  std::size_t reader_takes = 10;      // for output_to::pipe_reader_closes
  std::size_t keep = 64;              // for output_to::pipe_counted
  std::filesystem::path out_path;     // for output_to::file_append and file_read_write
  // Not 0: the child is killed as soon as `out_path` is seen to hold more
  // bytes than this (looked at every few milliseconds), so that a program
  // that writes without end cannot fill the disk.
  std::uintmax_t out_path_limit = 0;
#if !defined(_WIN32)
  std::vector<std::string> env;  // "NAME=value" entries added to the child's environment
#endif
};

struct result {
  bool exited = false;     // ended by returning or exiting, not by a signal
  int status = -1;         // its exit status when `exited`
  int signal = 0;          // POSIX: the signal that ended it, if one did
  bool timed_out = false;  // still running at the deadline, and killed
  std::string out;         // standard output, unless it was closed or failing;
                           // output_to::pipe_counted: its first `keep` bytes
  std::string err;         // the error stream, always captured
  // output_to::pipe_counted: how many bytes came out, how many of them were
  // not zero, and the last `keep` of them.
  std::uint64_t out_size = 0;
  std::uint64_t out_nonzero = 0;
  std::string out_tail;
  // Linux: the bytes the child read through read() and its kin (rchar of
  // /proc/PID/io, taken as it ended), loader and runtime included; -1 where
  // not known.
  std::int64_t bytes_read = -1;
  // Linux: the write() calls and their kin that the child made (syscw of
  // /proc/PID/io), loader and runtime included; -1 where not known.
  std::int64_t write_calls = -1;
  // Linux: the read() calls and their kin (syscr of /proc/PID/io), as above.
  std::int64_t read_calls = -1;
  // `out_path` grew past `out_path_limit`, and the child was killed.
  bool over_limit = false;
};

// Runs `exe` with `args` in `cwd`, standard input empty (or closed), and waits for it no
// longer than the deadline. Captured streams go through files in
// `capture_dir`, which must lie outside `cwd` so that they are not mistaken
// for files the program made.
result run(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::filesystem::path& cwd, const std::filesystem::path& capture_dir,
           const options& opts = {});

#if !defined(_WIN32)
// A child that is started at once and finished later, so that a test can act
// while it runs (feed a FIFO, watch a terminal).
class child {
 public:
  child(const std::filesystem::path& exe, const std::vector<std::string>& args,
        const std::filesystem::path& cwd, const std::filesystem::path& capture_dir,
        const options& opts);
  child(const child&) = delete;
  child& operator=(const child&) = delete;
  ~child();  // kills a child that was not finished

  bool started() const { return pid_ > 0; }

  // output_to::pipe_reader_closes: reads up to `n` bytes from the pipe,
  // waiting no longer than `within`, and returns them; the pipe stays open.
  // finish() then reads up to `reader_takes` bytes more.
  std::string read_output(std::size_t n, std::chrono::milliseconds within);

  // output_to::terminal: waits until what the terminal showed so far
  // satisfies `ready`, no longer than `within`. Returns whether it did.
  bool wait_for_output(const std::function<bool(const std::string&)>& ready,
                       std::chrono::milliseconds within);

  // Waits for the end, no later than the deadline, and collects the result.
  result finish();

 private:
  void read_terminal();

  options opts_;
  std::filesystem::path out_file_;
  std::filesystem::path err_file_;
  std::chrono::steady_clock::time_point until_;
  int pid_ = -1;
  int pipe_read_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's master side
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable shown_;
  std::string terminal_out_;   // guarded by mutex_
  bool stop_reading_ = false;  // guarded by mutex_
  bool reader_done_ = false;   // guarded by mutex_
};

// Opens the writing end of the FIFO at `path` once a reader has opened it,
// or gives -1 after `within`.
int open_fifo_writer(const std::filesystem::path& path, std::chrono::seconds within);
// Writes all of `bytes` to `fd`; false when a write fails.
bool write_all(int fd, const std::string& bytes);
#endif

// The helpers the end-to-end tests share.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
// Every entry below `root`, sorted, for checking that a run created nothing.
std::vector<std::string> tree(const std::filesystem::path& root);
// `n` seeded random bytes; `no_ctrl_z` replaces 0x1A, which ends a text-mode
// read on Windows, by a CR.
std::string random_bytes(std::size_t n, std::uint32_t seed, bool no_ctrl_z = false);
// The runtime's text mode. On Windows a read turns CR LF into LF and ends the
// text at the first byte 0x1A, and a write turns every LF into CR LF; any
// other byte, a lone CR included, passes unchanged. On POSIX systems both
// change nothing.
std::string text_read(const std::string& file);
std::string text_written(const std::string& text);
// Makes `p` a file of `size` bytes: `first`, then zero bytes, then `last` at
// its very end. The zero bytes are a hole, so the file takes (next to) no
// disk where the file system supports it.
void write_sparse_file(const std::filesystem::path& p, const std::string& first, std::uint64_t size,
                       const std::string& last);

// The built-in path, spelled out again here rather than shared with the
// utility, so that a typo in the utility's path fails the tests.
inline constexpr const char* sample_dir = "D:/jeux/Kelvarn/omby/knowledge";
inline constexpr const char* sample_name = "ZEM training sample - Iliad.txt";

// Where an end-to-end test runs the utility and puts its sample. On POSIX
// systems the built-in path has no root and resolves inside the test's own
// working directory; on Windows it is absolute, on drive D:.
struct sample_place {
  std::filesystem::path base;      // the test's scratch directory, made empty
  std::filesystem::path cwd;       // the child's working directory, in `base`
  std::filesystem::path sample;    // where the utility looks for its sample
  std::filesystem::path on_drive;  // Windows: the tree on D: that the test owns
};

// Empties and makes `scratch_root`/`test_name` and the working directory in
// it; on Windows also removes the tree on D:. Returns false, making nothing,
// on Windows when the runner has not marked drive D: as scratch
// (SAMPLE_TOOLS_SCRATCH_DRIVE_D=1): the tests never assume they may write to it.
bool make_sample_place(const std::filesystem::path& scratch_root, const std::string& test_name,
                       sample_place* place);

}  // namespace test_process

#endif  // SAMPLE_ECHO_TESTING_TEST_PROCESS_H
