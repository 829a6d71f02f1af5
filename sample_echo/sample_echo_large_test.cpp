// End to end, on the real sample_echo binary: samples past 2 and 4 GiB (sparse
// files, so they cost no disk) and outputs that fail part-way. A copy must
// open and read such files on every target, and it must stop reading once a
// write has failed: a reader that left or a full device never takes the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "sample_echo/testing/sample_place_test.h"
#include "sample_echo/testing/test_process.h"

namespace {

namespace fs = std::filesystem;
using test_process::output_to;
using test_process::text_written;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

const std::string first_line = "Sing, goddess, the first line of a sparse sample\n";
const std::string last_line = "and the last line, past the hole\n";

// A copy that stopped at its failed write has read its buffers' worth at
// most, plus what the loader and the runtime read; a copy that went on has
// read gigabytes.
constexpr std::int64_t read_bound = std::int64_t{64} << 20;

class SampleEchoLarge : public sample_place_test<> {
 protected:
  // The sample as a sparse file of `size` bytes with known first and last
  // lines; asserts that it is sparse where that can be seen.
  void write_sparse_sample(std::uint64_t size) {
    test_process::write_sparse_file(sample_, first_line, size, last_line);
    ASSERT_EQ(fs::file_size(sample_), size);
#if !defined(_WIN32)
    struct stat st {};
    ASSERT_EQ(stat(sample_.c_str(), &st), 0);
    ASSERT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20)
        << "the file system stored the hole: these tests need sparse files";
#endif
  }

  test_process::result run(const test_process::options& opts) {
    return test_process::run(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
  }
};

struct stop_case {
  const char* name;
  std::uint64_t size;
  output_to out;  // fails part-way: a reader that leaves, or every write
};

void PrintTo(const stop_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoLargeStop : public SampleEchoLarge,
                            public testing::WithParamInterface<stop_case> {};

// The first line arrives exact, whatever the file's size; then the output
// fails, and the copy ends there with status 1 instead of reading the rest.
TEST_P(SampleEchoLargeStop, EndsAtTheFailedWrite) {
  const stop_case& c = GetParam();
  write_sparse_sample(c.size);
  test_process::options opts;
  opts.out = c.out;
  opts.reader_takes = text_written(first_line).size();
  // Reading the whole of the largest sample would take minutes.
  opts.deadline = std::chrono::seconds(60);
  const auto r = run(opts);
  ASSERT_FALSE(r.timed_out) << "still copying " << opts.deadline.count()
                            << " s after its output failed";
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  if (c.out == output_to::pipe_reader_closes) {
    EXPECT_EQ(r.out, text_written(first_line));
  }
  if (r.bytes_read >= 0) {
    EXPECT_LT(r.bytes_read, read_bound) << "the copy read on after its output had failed";
  }
}

// Windows has no /dev/full: write_fails is a pipe without a reader there.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SampleEchoLargeStop,
    testing::Values(
        stop_case{"past_2gib_reader_leaves", 2 * gib + 4096 + 7, output_to::pipe_reader_closes},
        stop_case{"past_4gib_reader_leaves", 4 * gib + 4096 + 7, output_to::pipe_reader_closes},
        stop_case{"past_64gib_reader_leaves", 64 * gib + 5, output_to::pipe_reader_closes},
        stop_case{"past_4gib_write_fails", 4 * gib + 4096 + 7, output_to::write_fails},
        stop_case{"past_64gib_write_fails", 64 * gib + 5, output_to::write_fails}),
    [](const testing::TestParamInfo<stop_case>& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// The whole of a file past 4 GiB, into a reader that counts it: every byte,
// the hole's zeros included, and the last line at the very end.
TEST_F(SampleEchoLarge, CopiesAFilePast4GiBWhole) {
  const std::uint64_t size = 4 * gib + 65536 + 3;
  write_sparse_sample(size);
  test_process::options opts;
  opts.out = output_to::pipe_counted;
  opts.keep = 64;
  opts.deadline = std::chrono::seconds(240);
  const auto r = run(opts);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out_size, size);
  EXPECT_EQ(r.out_nonzero, first_line.size() + last_line.size());
  EXPECT_EQ(r.out, first_line + std::string(64 - first_line.size(), '\0'));
  EXPECT_EQ(r.out_tail, std::string(64 - last_line.size(), '\0') + last_line);
}

// An endless FIFO at the sample path, and a reader that takes a few bytes
// and leaves: the copy ends, since nothing will read the rest.
TEST_F(SampleEchoLarge, EndlessFifoIntoAReaderThatLeaves) {
  ASSERT_EQ(mkfifo(sample_.c_str(), 0644), 0);
  test_process::options opts;
  opts.out = output_to::pipe_reader_closes;
  opts.reader_takes = 10;
  opts.deadline = std::chrono::seconds(20);
  std::string text;
  for (int i = 0; text.size() < 4096; ++i) {
    text += "line " + std::to_string(i) + " of a source that never ends\n";
  }
  test_process::child c(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
  ASSERT_TRUE(c.started());
  // Writes until the utility closes the FIFO (EPIPE: SIGPIPE is ignored in
  // this process), however long that is.
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    const int fd = test_process::open_fifo_writer(sample_, std::chrono::seconds(10));
    if (fd < 0) {
      return;
    }
    opened = true;
    while (test_process::write_all(fd, text)) {
    }
    close(fd);
  });
  const auto r = c.finish();
  writer.join();
  ASSERT_TRUE(opened) << "the utility did not open the FIFO";
  ASSERT_FALSE(r.timed_out) << "still copying " << opts.deadline.count()
                            << " s after its reader left";
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text.substr(0, 10));
}
#endif

}  // namespace
