// End to end, on the real sample_echo binary (Linux): standard output is a
// pipe whose first writes are upset by a preloaded library, as a slow pipe
// or a non-blocking descriptor upsets them: a write that takes only part of
// a block, one refused with EAGAIN, both in turn, and one that takes nothing
// without an error. The copy must carry on from the first byte the
// descriptor did not take, so that the reader gets the sample exactly, with
// status 0. Into a regular file the kernel copies from file to file, so
// there the program writes none of the text itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

#include "sample_echo/testing/sample_place_test.h"
#include "sample_echo/testing/test_process.h"

namespace {

using test_process::output_to;

struct fault_case {
  const char* name;
  const char* plan;  // SAMPLE_ECHO_WRITE_FAULT: what each write to descriptor 1 does
  const char* log;   // the faults the library must have met, one a line
  output_to out = output_to::pipe_counted;  // or capture: a regular file
};

void PrintTo(const fault_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoWriteFault : public sample_place_test<testing::TestWithParam<fault_case>> {};
class SampleEchoWriteFaultE2E : public sample_place_test<testing::Test> {};

TEST_P(SampleEchoWriteFault, TheOutputGetsTheSampleExactly) {
  const fault_case& c = GetParam();
  // Two whole blocks and part of a third, so that a fault in the first
  // block is followed by more copying.
  const std::string bytes = test_process::random_bytes(300000, 21);
  test_process::write_file(sample_, bytes);
  const std::filesystem::path log = base_ / "faults.log";
  test_process::options opts;
  opts.out = c.out;
  opts.keep = bytes.size() + 1;
  opts.deadline = std::chrono::seconds(60);
  opts.env = {"LD_PRELOAD=" SAMPLE_ECHO_WRITE_FAULT_PRELOAD,
              std::string("SAMPLE_ECHO_WRITE_FAULT=") + c.plan,
              "SAMPLE_ECHO_WRITE_FAULT_LOG=" + log.string()};
  const auto r = test_process::run(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(test_process::read_file(log), c.log) << "the faults were not met as planned";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  if (c.out == output_to::pipe_counted) {
    EXPECT_EQ(r.out_size, bytes.size());
  }
  if (r.out != bytes) {
    std::size_t i = 0;
    while (i < r.out.size() && i < bytes.size() && r.out[i] == bytes[i]) {
      ++i;
    }
    ADD_FAILURE() << "the output differs from the sample from byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SampleEchoWriteFault,
    testing::Values(fault_case{"first_write_short", "s", "s\n"},
                    fault_case{"first_write_refused", "r", "r\n"},
                    fault_case{"short_then_refused", "sr", "s\nr\n"},
                    fault_case{"second_block_short_then_refused", ".sr", "s\nr\n"},
                    // A write that takes nothing and reports no error must not be
                    // tried again for ever: each block then goes to the stream.
                    fault_case{"first_write_takes_nothing", "z", "z\n"},
                    fault_case{"every_write_takes_nothing", "z*", "z\nz\nz\n"},
                    // A write of the program's own would be refused, and logged.
                    fault_case{"into_a_file_the_kernel_copies", "r", "", output_to::capture}),
    [](const testing::TestParamInfo<fault_case>& info) { return std::string(info.param.name); });

// Into a regular file the kernel copies the sample, and then the sample's
// stream cannot be set to where the copy stopped (fseeko fails): the rest
// would be read again from the wrong place, so the copy ends as after a
// failed read. The file holds the sample, which the kernel copied, then the
// message; the status is 1.
TEST_F(SampleEchoWriteFaultE2E, StreamNotSetAfterTheKernelsCopyIsAReadError) {
  const std::string bytes = test_process::random_bytes(300000, 22);
  test_process::write_file(sample_, bytes);
  const std::filesystem::path log = base_ / "faults.log";
  test_process::options opts;
  opts.out = output_to::capture;
  opts.deadline = std::chrono::seconds(60);
  opts.env = {"LD_PRELOAD=" SAMPLE_ECHO_WRITE_FAULT_PRELOAD, "SAMPLE_ECHO_SEEK_FAULT=1",
              "SAMPLE_ECHO_WRITE_FAULT_LOG=" + log.string()};
  const auto r = test_process::run(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(test_process::read_file(log), "k\n") << "the fault was not met";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == bytes + "error reading file\n")
      << "the file holds " << r.out.size() << " bytes, not the sample and the message";
}

// The kernel's copy asks for the sample stream's position (ftello, an
// lseek) only where it can copy, into a regular file: not into a pipe.
TEST_F(SampleEchoWriteFaultE2E, PositionIsAskedOnlyWhereTheKernelCopies) {
  const std::string bytes = test_process::random_bytes(300000, 23);
  test_process::write_file(sample_, bytes);
  const std::filesystem::path log = base_ / "tells.log";
  for (const auto& [out, tells] :
       {std::pair{output_to::pipe_counted, ""}, std::pair{output_to::capture, "t\n"}}) {
    std::filesystem::remove(log);
    test_process::options opts;
    opts.out = out;
    opts.deadline = std::chrono::seconds(60);
    opts.env = {"LD_PRELOAD=" SAMPLE_ECHO_WRITE_FAULT_PRELOAD, "SAMPLE_ECHO_TELL_LOG=1",
                "SAMPLE_ECHO_WRITE_FAULT_LOG=" + log.string()};
    const auto r = test_process::run(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test_process::read_file(log), tells)
        << (out == output_to::capture ? "into a file" : "into a pipe");
  }
}

}  // namespace
