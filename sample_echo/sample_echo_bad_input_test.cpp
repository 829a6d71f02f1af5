// End to end, on the real sample_echo binary: inputs and outputs that a quiet
// copy can get wrong. Huge and odd samples, paths that cannot be opened, and
// standard output that fails or goes away part-way. Each case checks the exit
// status, standard output, that the error stream stays empty, that the sample
// is left as it was, and that the process ends within a deadline.
//
// POSIX only: the cases need pipes, /dev/full and symbolic links. The runner
// here adds a pipe whose reader leaves, the SIGPIPE disposition and a
// deadline to the shared child set-up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "sample_echo/test_process.h"

namespace {

namespace fs = std::filesystem;

const char* const sample_dir_relative = "D:/jeux/Kelvarn/omby/knowledge";
const char* const sample_name = "ZEM training sample - Iliad.txt";
const std::string open_message = "error opening file\n";

// Generous even for a sanitized build copying 50 MiB; a hang shows as a
// timeout rather than a test that never ends.
constexpr std::chrono::seconds deadline{60};

// How many bytes the reader of a pipe takes before it closes its end.
constexpr std::size_t pipe_reader_takes = 10;

enum class sink {
  file,                // captured in full
  dev_full,            // every write fails for lack of space
  closed,              // no standard output at all
  pipe_reader_closes,  // a pipe whose reader takes a few bytes, then closes
};

struct run_result {
  bool exited = false;     // returned or called exit
  int status = -1;         // exit status when `exited`
  int signal = 0;          // the signal that ended it, if any
  bool timed_out = false;  // still running at the deadline, then killed
  std::string out;         // standard output: the file, or what the pipe reader took
  std::string err;         // the error stream
};

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads up to `n` bytes from `fd`, waiting no later than `until`.
std::string read_some(int fd, std::size_t n, std::chrono::steady_clock::time_point until) {
  std::string got;
  char buf[64];
  while (got.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) {
      break;
    }
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// Runs the utility in `cwd` with standard input empty and standard output as
// `out`. SIGPIPE is left at its default action, or ignored when
// `ignore_sigpipe`, as a parent may pass on either. The error stream goes to a
// file in `capture_dir`, which lies outside `cwd`.
run_result run_utility(const fs::path& cwd, const fs::path& capture_dir, sink out,
                       bool ignore_sigpipe) {
  const test_process::capture_files files = test_process::fresh_capture(capture_dir);
  const fs::path& out_file = files.out;
  const fs::path& err_file = files.err;

  int pipe_fds[2] = {-1, -1};
  if (out == sink::pipe_reader_closes && pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return {};
  }
  std::string exe = SAMPLE_ECHO_EXE;
  char* const argv[] = {exe.data(), nullptr};

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    struct sigaction sa {};
    sa.sa_handler = ignore_sigpipe ? SIG_IGN : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
    int out_fd = -1;
    switch (out) {
      case sink::file:
        out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case sink::dev_full:
        out_fd = open("/dev/full", O_WRONLY);
        break;
      case sink::pipe_reader_closes:
        out_fd = pipe_fds[1];
        break;
      case sink::closed:
        break;
    }
    if (out != sink::closed && out_fd < 0) {
      _exit(127);
    }
    test_process::exec_child(argv, cwd.c_str(), out_fd, err_file.c_str());
  }

  run_result r;
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return r;
  }
  const auto until = start + deadline;
  if (out == sink::pipe_reader_closes) {
    close(pipe_fds[1]);
    r.out = read_some(pipe_fds[0], pipe_reader_takes, until);
    close(pipe_fds[0]);
  }

  int wstatus = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      done = waitpid(pid, &wstatus, 0);
      break;
    }
    const timespec pause{0, 5L * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (done != pid) {
    ADD_FAILURE() << "waitpid failed";
    return r;
  }
  r.exited = WIFEXITED(wstatus);
  r.status = r.exited ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  if (out == sink::file) {
    r.out = read_file(out_file);
  }
  r.err = read_file(err_file);
  return r;
}

// Sample contents, made when a case runs rather than when the table is built.
std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t v = gen();
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) {
      s[i + k] = static_cast<char>(v >> (8 * k));
    }
  }
  return s;
}

// 10 MiB in one line with no line feed anywhere, every other byte value present.
std::string one_line_10mib() {
  std::string s = random_bytes(10u << 20, 5);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

std::string random_50mib() {
  return random_bytes(50u << 20, 7);
}

// Far more than a pipe holds, so the utility is still writing when the reader
// leaves.
std::string text_4mib() {
  std::string s;
  for (int i = 0; s.size() < (4u << 20); ++i) {
    s += "line " + std::to_string(i) + " of a sample too long for a pipe to hold\n";
  }
  return s;
}

std::string short_text() {
  return "Sing, copy, every line\nonce, in order.\n";
}

// How the built-in path looks in the scratch directory.
enum class fixture {
  sample,            // a regular file holding `make()`
  dangling_symlink,  // a symbolic link to a file that does not exist
  parent_is_file,    // "knowledge" is a regular file, so the path cannot exist
};

enum class expected_out {
  sample,        // the sample's bytes, all of them
  open_message,  // "error opening file\n" and nothing else
  sample_start,  // what the pipe reader took: the sample's first bytes
  nothing,       // no standard output to look at
};

struct bad_input_case {
  const char* name;
  fixture layout;
  std::string (*make)();  // the sample's bytes, for fixture::sample
  sink out;
  bool ignore_sigpipe;
  int status;
  expected_out shows;
};

void PrintTo(const bad_input_case& c, std::ostream* os) {
  *os << c.name;
}

// A snapshot of one path, to show that a run left it as it was.
struct file_state {
  bool exists = false;
  fs::file_type type = fs::file_type::none;
  std::string bytes;
  std::int64_t mtime_ns = 0;

  bool operator==(const file_state& o) const {
    return exists == o.exists && type == o.type && bytes == o.bytes && mtime_ns == o.mtime_ns;
  }
};

file_state snapshot(const fs::path& p) {
  file_state s;
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) {
    return s;
  }
  s.exists = true;
  s.type = fs::symlink_status(p).type();
  s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode)) {
    s.bytes = read_file(p);
  } else if (S_ISLNK(st.st_mode)) {
    s.bytes = fs::read_symlink(p).string();
  }
  return s;
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    entries.push_back(fs::relative(e.path(), root).generic_string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class SampleEchoBadInput : public testing::TestWithParam<bad_input_case> {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    base_ = fs::path(SAMPLE_ECHO_SCRATCH) / name;
    fs::remove_all(base_);
    cwd_ = base_ / "cwd";
    fs::create_directories(cwd_);
    sample_ = cwd_ / sample_dir_relative / sample_name;
  }

  // The large samples are not worth keeping once a case has passed.
  void TearDown() override {
    if (!HasFailure()) {
      fs::remove_all(base_);
    }
  }

  fs::path base_;    // the case's own scratch directory
  fs::path cwd_;     // the utility's working directory
  fs::path sample_;  // the built-in path, inside cwd_
};

TEST_P(SampleEchoBadInput, GivesTheDocumentedAnswer) {
  const bad_input_case& c = GetParam();
  std::string bytes;
  fs::path watched = sample_;  // the one path that must stay as it was
  switch (c.layout) {
    case fixture::sample: {
      bytes = c.make();
      fs::create_directories(sample_.parent_path());
      std::ofstream f(sample_, std::ios::binary);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      break;
    }
    case fixture::dangling_symlink:
      fs::create_directories(sample_.parent_path());
      fs::create_symlink("not there.txt", sample_);
      break;
    case fixture::parent_is_file:
      fs::create_directories(sample_.parent_path().parent_path());
      std::ofstream(sample_.parent_path()) << "a file where a directory should be\n";
      watched = sample_.parent_path();
      break;
  }
  const file_state before = snapshot(watched);
  const std::vector<std::string> tree_before = tree(cwd_);

  const run_result r = run_utility(cwd_, base_ / "capture", c.out, c.ignore_sigpipe);

  ASSERT_FALSE(r.timed_out) << "still running after " << deadline.count() << " s";
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  switch (c.shows) {
    case expected_out::sample:
      EXPECT_EQ(r.out.size(), bytes.size());
      EXPECT_TRUE(r.out == bytes) << "standard output differs from the sample";
      break;
    case expected_out::open_message:
      EXPECT_EQ(r.out, open_message);
      break;
    case expected_out::sample_start:
      EXPECT_EQ(r.out, bytes.substr(0, pipe_reader_takes));
      break;
    case expected_out::nothing:
      break;
  }
  EXPECT_TRUE(snapshot(watched) == before) << watched << " was changed";
  EXPECT_EQ(tree(cwd_), tree_before) << "the run created or removed files";
  if (c.layout == fixture::dangling_symlink) {
    EXPECT_FALSE(fs::exists(sample_)) << "the link's target was created";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, SampleEchoBadInput,
    testing::Values(bad_input_case{"line_10mib_without_lf", fixture::sample, one_line_10mib,
                                   sink::file, false, 0, expected_out::sample},
                    bad_input_case{"random_50mib", fixture::sample, random_50mib, sink::file, false,
                                   0, expected_out::sample},
                    bad_input_case{"dangling_symlink", fixture::dangling_symlink, nullptr,
                                   sink::file, false, 1, expected_out::open_message},
                    bad_input_case{"parent_is_a_regular_file", fixture::parent_is_file, nullptr,
                                   sink::file, false, 1, expected_out::open_message},
                    // The reader leaves while the utility is writing: it sees a failed
                    // write and exits 1 like any other write failure, whether the parent
                    // left SIGPIPE at its default or ignored it.
                    bad_input_case{"pipe_closed_after_10_bytes", fixture::sample, text_4mib,
                                   sink::pipe_reader_closes, false, 1, expected_out::sample_start},
                    bad_input_case{"pipe_closed_after_10_bytes_sigpipe_ignored", fixture::sample,
                                   text_4mib, sink::pipe_reader_closes, true, 1,
                                   expected_out::sample_start},
                    bad_input_case{"dev_full_line_10mib", fixture::sample, one_line_10mib,
                                   sink::dev_full, false, 1, expected_out::nothing},
                    bad_input_case{"dev_full_short", fixture::sample, short_text, sink::dev_full,
                                   false, 1, expected_out::nothing},
                    // With descriptor 1 closed, the sample itself is opened as descriptor
                    // 1; it is read-only, so the writes meant for standard output fail
                    // and cannot reach it.
                    bad_input_case{"stdout_closed_random_50mib", fixture::sample, random_50mib,
                                   sink::closed, false, 1, expected_out::nothing},
                    bad_input_case{"stdout_closed_short", fixture::sample, short_text, sink::closed,
                                   false, 1, expected_out::nothing}),
    [](const testing::TestParamInfo<bad_input_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
