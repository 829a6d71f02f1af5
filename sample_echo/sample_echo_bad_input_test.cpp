// End to end, on the real sample_echo binary: inputs and outputs that a quiet
// copy can get wrong. Huge and odd samples, paths that cannot be opened, and
// standard output that fails or goes away part-way. Each case checks the exit
// status, standard output, that the error stream stays empty, that the sample
// is left as it was, and that the process ends within a deadline.
//
// POSIX only: the cases need pipes, /dev/full and symbolic links.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "sample_echo/testing/test_process.h"

namespace {

namespace fs = std::filesystem;

constexpr char open_message[] = "error opening file\n";
constexpr char read_message[] = "error reading file\n";

// Generous even for a sanitized build copying 50 MiB; a hang shows as a
// timeout rather than a test that never ends.
constexpr std::chrono::seconds deadline{60};

// How many bytes the reader of a pipe takes before it closes its end.
constexpr std::size_t pipe_reader_takes = 10;

using test_process::output_to;
using test_process::random_bytes;
using test_process::read_file;
using test_process::tree;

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
  failing_read,      // a symbolic link to /proc/self/mem: a regular file whose read at
                     // offset 0 fails (EIO), as a bad disk's would
};

enum class expected_out {
  sample,        // the sample's bytes, all of them
  open_message,  // "error opening file\n" and nothing else
  read_message,  // "error reading file\n" and nothing else
  sample_start,  // what the pipe reader took: the sample's first bytes
  nothing,       // no standard output to look at
};

struct bad_input_case {
  const char* name;
  fixture layout;
  std::string (*make)();  // the sample's bytes, for fixture::sample
  output_to out;
  bool sigpipe_ignored;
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

class SampleEchoBadInput : public testing::TestWithParam<bad_input_case> {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    base_ = fs::path(SAMPLE_ECHO_SCRATCH) / name;
    fs::remove_all(base_);
    cwd_ = base_ / "cwd";
    fs::create_directories(cwd_);
    sample_ = cwd_ / SAMPLE_ECHO_PATH;  // no root on POSIX: inside the working directory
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
    case fixture::failing_read:
      fs::create_directories(sample_.parent_path());
      fs::create_symlink("/proc/self/mem", sample_);
      break;
    case fixture::parent_is_file:
      fs::create_directories(sample_.parent_path().parent_path());
      std::ofstream(sample_.parent_path()) << "a file where a directory should be\n";
      watched = sample_.parent_path();
      break;
  }
  const file_state before = snapshot(watched);
  const std::vector<std::string> tree_before = tree(cwd_);

  test_process::options opts;
  opts.out = c.out;
  opts.sigpipe_ignored = c.sigpipe_ignored;
  opts.deadline = deadline;
  opts.reader_takes = pipe_reader_takes;
  const test_process::result r =
      test_process::run(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);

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
    case expected_out::read_message:
      EXPECT_EQ(r.out, read_message);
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
                                   output_to::capture, false, 0, expected_out::sample},
                    bad_input_case{"random_50mib", fixture::sample, random_50mib,
                                   output_to::capture, false, 0, expected_out::sample},
                    // Into a file and into a pipe, with and without the kernel's copy.
                    bad_input_case{"read_fails", fixture::failing_read, nullptr, output_to::capture,
                                   false, 1, expected_out::read_message},
                    bad_input_case{"read_fails_into_pipe", fixture::failing_read, nullptr,
                                   output_to::pipe_counted, false, 1, expected_out::read_message},
                    bad_input_case{"dangling_symlink", fixture::dangling_symlink, nullptr,
                                   output_to::capture, false, 1, expected_out::open_message},
                    bad_input_case{"parent_is_a_regular_file", fixture::parent_is_file, nullptr,
                                   output_to::capture, false, 1, expected_out::open_message},
                    // The reader leaves while the utility is writing: it sees a failed
                    // write and exits 1 like any other write failure, whether the parent
                    // left SIGPIPE at its default or ignored it.
                    bad_input_case{"pipe_closed_after_10_bytes", fixture::sample, text_4mib,
                                   output_to::pipe_reader_closes, false, 1,
                                   expected_out::sample_start},
                    bad_input_case{"pipe_closed_after_10_bytes_sigpipe_ignored", fixture::sample,
                                   text_4mib, output_to::pipe_reader_closes, true, 1,
                                   expected_out::sample_start},
                    bad_input_case{"dev_full_line_10mib", fixture::sample, one_line_10mib,
                                   output_to::write_fails, false, 1, expected_out::nothing},
                    bad_input_case{"dev_full_short", fixture::sample, short_text,
                                   output_to::write_fails, false, 1, expected_out::nothing},
                    // With descriptor 1 closed nothing is opened: the sample cannot become
                    // descriptor 1 and take the writes meant for standard output.
                    bad_input_case{"stdout_closed_random_50mib", fixture::sample, random_50mib,
                                   output_to::closed, false, 1, expected_out::nothing},
                    bad_input_case{"stdout_closed_short", fixture::sample, short_text,
                                   output_to::closed, false, 1, expected_out::nothing}),
    [](const testing::TestParamInfo<bad_input_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
