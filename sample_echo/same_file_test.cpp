// copies_onto_itself on streams made here: the same file through two streams
// and through a link, files of the sizes that matter, and the streams for
// which no answer can be had.
#include "sample_echo/same_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include "sample_echo/testing/descriptor_zero_test.h"
#endif

namespace {

namespace fs = std::filesystem;

class CopiesOntoItself : public testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    const long pid = _getpid();
#else
    const long pid = static_cast<long>(getpid());
#endif
    dir_ = fs::temp_directory_path() / ("same_file_test_" + std::to_string(pid));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (std::FILE* f : opened_) {
      (void)std::fclose(f);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path file(const char* name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      (void)std::fwrite(bytes.data(), 1, bytes.size(), f);
      (void)std::fclose(f);
    }
    return p;
  }
  std::FILE* open(const fs::path& p, const char* mode) {
    std::FILE* f = std::fopen(p.string().c_str(), mode);
    EXPECT_NE(f, nullptr) << p;
    if (f != nullptr) {
      opened_.push_back(f);
    }
    return f;
  }

  fs::path dir_;
  std::vector<std::FILE*> opened_;
};

TEST_F(CopiesOntoItself, NullStreamsAreNoAnswer) {
  std::FILE* f = open(file("sample", "text\n"), "rb");
  EXPECT_FALSE(copies_onto_itself(nullptr, f));
  EXPECT_FALSE(copies_onto_itself(f, nullptr));
  EXPECT_FALSE(copies_onto_itself(nullptr, nullptr));
}

struct size_case {
  const char* name;
  std::string bytes;
  bool refused;
};

void PrintTo(const size_case& c, std::ostream* os) {
  *os << c.name;
}

class CopiesOntoItselfSizes : public CopiesOntoItself,
                              public testing::WithParamInterface<size_case> {};

// The same file, appended to and opened for reading and writing, through its
// own path and through a hard link: refused unless it is empty.
TEST_P(CopiesOntoItselfSizes, SameFileIsRefusedUnlessEmpty) {
  const size_case& c = GetParam();
  const fs::path sample = file("sample", c.bytes);
  fs::create_hard_link(sample, dir_ / "link");
  std::FILE* in = open(sample, "rb");
  for (const char* mode : {"ab", "r+b"}) {
    EXPECT_EQ(copies_onto_itself(in, open(sample, mode)), c.refused) << mode;
    EXPECT_EQ(copies_onto_itself(in, open(dir_ / "link", mode)), c.refused) << mode << " link";
  }
  // Another file of the same size is never the same one.
  EXPECT_FALSE(copies_onto_itself(in, open(file("other", c.bytes), "ab")));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CopiesOntoItselfSizes,
    testing::Values(size_case{"empty", "", false}, size_case{"one_byte", "x", true},
                    size_case{"two_bytes", "xy", true}, size_case{"lines", "one\ntwo\n", true}),
    [](const testing::TestParamInfo<size_case>& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// Runs `check` with the stream `f` moved onto descriptor 0, as a process
// started with standard input closed opens its first file there.
template <typename Check>
void with_stream_at_zero(const fs::path& p, const char* mode, Check check) {
  std::FILE* f = std::fopen(p.c_str(), mode);
  ASSERT_NE(f, nullptr);
  const descriptor_zero_as zero(fileno(f));
  (void)std::fclose(f);
  ASSERT_TRUE(zero.moved());
  std::FILE* at_zero = fdopen(0, mode);
  ASSERT_NE(at_zero, nullptr);
  ASSERT_EQ(fileno(at_zero), 0);
  check(at_zero);
  (void)std::fclose(at_zero);  // closes descriptor 0; `zero` puts back what it was
}

TEST_F(CopiesOntoItself, StreamsOnDescriptorZeroAreCompared) {
  const fs::path sample = file("sample", "text\n");
  std::FILE* in = open(sample, "rb");
  with_stream_at_zero(sample, "ab", [&](std::FILE* out) {
    EXPECT_TRUE(copies_onto_itself(in, out)) << "an output on descriptor 0";
  });
  std::FILE* out = open(sample, "ab");
  with_stream_at_zero(sample, "rb", [&](std::FILE* at_zero) {
    EXPECT_TRUE(copies_onto_itself(at_zero, out)) << "an input on descriptor 0";
  });
}

// Only a regular file can be copied onto: a directory (opened as one, with
// a size of its own), a pipe and a stream without a descriptor are not.
TEST_F(CopiesOntoItself, OutputsThatAreNoRegularFile) {
  std::FILE* dir_in = open(dir_, "r");
  std::FILE* dir_out = open(dir_, "r");
  EXPECT_FALSE(copies_onto_itself(dir_in, dir_out)) << "a directory";

  std::FILE* in = open(file("sample", "text\n"), "rb");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* pipe_out = fdopen(fds[1], "w");
  ASSERT_NE(pipe_out, nullptr);
  EXPECT_FALSE(copies_onto_itself(in, pipe_out)) << "a pipe";
  (void)std::fclose(pipe_out);
  close(fds[0]);

  char memory[16];
  std::FILE* mem = fmemopen(memory, sizeof memory, "w");
  ASSERT_NE(mem, nullptr);
  EXPECT_FALSE(copies_onto_itself(in, mem)) << "an output without a descriptor";
  EXPECT_FALSE(copies_onto_itself(mem, open(dir_ / "sample", "ab")))
      << "an input without a descriptor";
  (void)std::fclose(mem);
}
#endif

}  // namespace
