// End to end: the real sample_echo binary, run in a scratch directory that
// holds the built-in path, with its output, error stream and status checked.
#include <gtest/gtest.h>

#include <algorithm>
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
using namespace std::string_literals;
using test_process::output_to;

// Spelled out again here rather than shared with the utility, so that a typo
// in the built-in path fails these tests.
const char* const sample_dir_relative = "D:/jeux/Kelvarn/omby/knowledge";
const char* const sample_name = "ZEM training sample - Iliad.txt";

const std::string open_message = "error opening file\n";
const std::string read_message = "error reading file\n";

// What standard output shows for a sample holding `file` bytes. The POSIX
// runtime's text mode changes nothing.
std::string expected_stdout(const std::string& file) {
  return file;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every entry below `root`, for checking that a run created nothing.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    entries.push_back(fs::relative(e.path(), root).generic_string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class SampleEchoE2E : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    base_ = fs::path(SAMPLE_ECHO_SCRATCH) / name;
    fs::remove_all(base_);
    work_ = base_ / "work";
    fs::create_directories(work_);
    sample_ = work_ / sample_dir_relative / sample_name;
  }

  void write_sample(const std::string& bytes) {
    fs::create_directories(sample_.parent_path());
    std::ofstream f(sample_, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  test_process::result run(const std::vector<std::string>& args = {},
                           output_to out = output_to::capture) {
    return test_process::run(SAMPLE_ECHO_EXE, args, work_, base_ / "capture", out);
  }

  fs::path base_;    // the test's own scratch directory
  fs::path work_;    // the utility's working directory, inside base_
  fs::path sample_;  // the built-in path, resolved inside work_
};

struct sample_case {
  const char* name;
  std::string bytes;
};

void PrintTo(const sample_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoPresent : public SampleEchoE2E, public testing::WithParamInterface<sample_case> {};

TEST_P(SampleEchoPresent, CopiesTheFileExactly) {
  const std::string& bytes = GetParam().bytes;
  write_sample(bytes);
  const auto r = run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), expected_stdout(bytes).size());
  EXPECT_TRUE(r.out == expected_stdout(bytes)) << "standard output differs from the sample";
  EXPECT_TRUE(read_file(sample_) == bytes) << "the sample file was changed";
}

std::string lines_of_every_length() {
  std::string s;
  for (int n = 0; n <= 600; ++n) {
    s += std::string(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26)) + "\n";
  }
  return s;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (char& c : s) {
    c = static_cast<char>(byte(gen));
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SampleEchoPresent,
    testing::Values(sample_case{"text", "Sing, copy, every line\nonce, in order.\n"},
                    sample_case{"empty", ""}, sample_case{"no_final_lf", "first\nlast without lf"},
                    sample_case{"line_300", std::string(300, 'w') + "\nafter\n"},
                    sample_case{"percent_signs", "%s %n %% %d\n%%%%\n50% off %x\n"},
                    sample_case{"nul_bytes", "before\0after\n\0\0\0\nend\0"s},
                    sample_case{"cr_and_crlf", "dos\r\nline\r\nmac\rend\r"},
                    sample_case{"ctrl_z_and_high_bytes", "one\n\x1atwo\n\xff\xfe\x80\n"},
                    sample_case{"every_length_to_600", lines_of_every_length()},
                    sample_case{"random_1mib", random_bytes(1 << 20, 11)}),
    [](const testing::TestParamInfo<sample_case>& info) { return std::string(info.param.name); });

TEST_F(SampleEchoE2E, MissingSampleGivesOnlyTheMessage) {
  fs::create_directories(sample_.parent_path());
  const auto before = tree(work_);
  const auto r = run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, open_message);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(work_), before) << "a failed open must create nothing";
}

TEST_F(SampleEchoE2E, MissingDirectoriesGiveOnlyTheMessage) {
  const auto r = run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, open_message);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(tree(work_).empty()) << "a failed open must create nothing";
}

TEST_F(SampleEchoE2E, ArgumentsChangeNothing) {
  const std::string bytes = "line one\nline %s two\n";
  write_sample(bytes);
  const auto plain = run();
  const auto with_args = run({"--help", "%s%n", "-", "/etc/passwd", ""});
  ASSERT_TRUE(plain.exited);
  ASSERT_TRUE(with_args.exited);
  EXPECT_EQ(with_args.status, plain.status);
  EXPECT_EQ(with_args.out, plain.out);
  EXPECT_EQ(with_args.out, expected_stdout(bytes));
  EXPECT_EQ(with_args.err, "");
}

TEST_F(SampleEchoE2E, SamplePathIsADirectory) {
  fs::create_directories(sample_);
  const auto r = run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, read_message);
  EXPECT_EQ(r.err, "");
}

struct broken_output_case {
  const char* name;
  output_to out;
  bool sample_present;
};

void PrintTo(const broken_output_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoBrokenOutput : public SampleEchoE2E,
                               public testing::WithParamInterface<broken_output_case> {};

// Output that never arrived is not reported as a success, and the error
// stream stays silent about it.
TEST_P(SampleEchoBrokenOutput, FailsQuietlyWithStatusOne) {
  if (GetParam().sample_present) {
    write_sample("a line that cannot be written\n" + std::string(100000, 'z') + "\n");
  }
  const auto r = run({}, GetParam().out);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SampleEchoBrokenOutput,
    testing::Values(broken_output_case{"dev_full", output_to::dev_full, true},
                    broken_output_case{"closed", output_to::closed, true},
                    broken_output_case{"dev_full_missing_sample", output_to::dev_full, false},
                    broken_output_case{"closed_missing_sample", output_to::closed, false}),
    [](const testing::TestParamInfo<broken_output_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
