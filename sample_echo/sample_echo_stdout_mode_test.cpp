// End to end, on the real sample_echo binary (glibc): a buffering mode that
// standard output was given before main, as stdbuf gives one, is kept (a
// regular sample is written a line or a piece at a time, as the mode says),
// and in each, as in the utility's own 128 KiB buffer, each line of a slowly
// fed sample (a FIFO at the sample path, written a line at a time) reaches
// the pipe as soon as it has arrived.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "sample_echo/testing/sample_place_test.h"
#include "sample_echo/testing/test_process.h"

namespace {

namespace fs = std::filesystem;
using test_process::output_to;

// Each line must be in the pipe this soon after it was written to the FIFO:
// the copy hands on what has arrived before it waits for more, in the
// utility's own buffering and in the modes set before it started.
constexpr std::chrono::milliseconds line_within{2000};

struct mode_case {
  const char* name;
  bool with_stdbuf;  // run through stdbuf; else preload the test's own library
  const char* mode;  // stdbuf's -o argument: L or 0; null: neither, the default
};

void PrintTo(const mode_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoStdoutMode : public sample_place_test<testing::TestWithParam<mode_case>> {};

// The utility, started in the case's mode: through stdbuf, or with the
// test's library preloaded, or as it is.
struct launch {
  fs::path program = SAMPLE_ECHO_EXE;
  std::vector<std::string> args;
};

launch in_mode(const mode_case& c, test_process::options* opts) {
  launch l;
  if (c.with_stdbuf) {
    l.program = "/usr/bin/stdbuf";
    l.args = {std::string("-o") + c.mode, SAMPLE_ECHO_EXE};
  } else if (c.mode != nullptr) {
    opts->env = {"LD_PRELOAD=" SAMPLE_ECHO_STDOUT_MODE_PRELOAD,
                 std::string("SAMPLE_ECHO_STDOUT_MODE=") + c.mode};
  }
  return l;
}

TEST_P(SampleEchoStdoutMode, EachLineOfASlowSourceReachesThePipeAtOnce) {
  const mode_case& c = GetParam();
  ASSERT_EQ(mkfifo(sample_.c_str(), 0644), 0);
  test_process::options opts;
  opts.out = output_to::pipe_reader_closes;
  opts.reader_takes = 4096;  // what finish() may still find: nothing
  opts.deadline = std::chrono::seconds(60);
  const launch l = in_mode(c, &opts);
  test_process::child child(l.program, l.args, cwd_, base_ / "capture", opts);
  ASSERT_TRUE(child.started());
  const int fifo = test_process::open_fifo_writer(sample_, std::chrono::seconds(10));
  ASSERT_GE(fifo, 0) << "the utility did not open the FIFO";
  const std::vector<std::string> lines = {"the first line\n", std::string(300, 'l') + "\n",
                                          "the third line\n"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(test_process::write_all(fifo, lines[i]));
    EXPECT_EQ(child.read_output(lines[i].size(), line_within), lines[i])
        << "line " << i << " was not in the pipe within " << line_within.count() << " ms";
  }
  close(fifo);
  const auto r = child.finish();
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "") << "more output than the FIFO's lines";
}

// A regular sample of 200 lines: line buffered, a write a line; unbuffered,
// a write a piece; in the utility's own buffer, the sample in one write.
TEST_P(SampleEchoStdoutMode, ARegularSampleIsWrittenAsTheModeSays) {
  const mode_case& c = GetParam();
  constexpr int line_count = 200;
  std::string text;
  for (int i = 0; i < line_count; ++i) {
    text += "line " + std::to_string(i) + " of the sample\n";
  }
  std::ofstream(sample_, std::ios::binary) << text;
  test_process::options opts;
  opts.out = output_to::pipe_counted;
  opts.keep = text.size();
  const launch l = in_mode(c, &opts);
  const auto r = test_process::run(l.program, l.args, cwd_, base_ / "capture", opts);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text);
  ASSERT_GE(r.write_calls, 0) << "no write count in /proc";
  if (c.mode == nullptr) {
    EXPECT_LE(r.write_calls, std::int64_t{4}) << "the utility's own buffer writes in blocks";
  } else {
    EXPECT_GE(r.write_calls, std::int64_t{line_count}) << "the mode set before main was not kept";
  }
}

const mode_case mode_cases[] = {
#if SAMPLE_ECHO_SYSTEM_STDBUF
    // The system's stdbuf preloads a library of the system's word size.
    mode_case{"stdbuf_line_buffered", true, "L"}, mode_case{"stdbuf_unbuffered", true, "0"},
#endif
    mode_case{"preload_line_buffered", false, "L"}, mode_case{"preload_unbuffered", false, "0"},
    mode_case{"default", false, nullptr}};

INSTANTIATE_TEST_SUITE_P(Modes, SampleEchoStdoutMode, testing::ValuesIn(mode_cases),
                         [](const testing::TestParamInfo<mode_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
