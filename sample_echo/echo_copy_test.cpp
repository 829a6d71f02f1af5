#include "sample_echo/echo_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <filesystem>
#endif

namespace {

using namespace std::string_literals;

// An empty binary stream for reading and writing, gone once closed.
std::FILE* temp_stream() {
#if defined(_WIN32)
  // The Microsoft runtime's tmpfile() makes its file in the root of the
  // current drive, where an ordinary user may not write, and with test
  // processes running side by side it fails now and then (EACCES). So: the
  // user's temporary directory, a name holding the process id, created
  // exclusively.
  static unsigned serial = 0;
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() /
      ("echo_copy_test_" + std::to_string(_getpid()) + "_" + std::to_string(serial++));
  const int fd = _wopen(p.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                        _S_IREAD | _S_IWRITE);
  return fd < 0 ? nullptr : _wfdopen(fd, L"w+b");
#else
  return std::tmpfile();
#endif
}

// A temporary stream holding `bytes`, positioned at its start.
std::FILE* stream_with(const std::string& bytes) {
  std::FILE* f = temp_stream();
  if (f != nullptr) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      (void)std::fclose(f);
      return nullptr;
    }
    std::rewind(f);
  }
  return f;
}

std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string all;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    all.append(chunk, n);
  }
  return all;
}

struct copy_result {
  echo_status status;
  std::string output;
};

copy_result copy_through_files(const std::string& input) {
  std::FILE* in = stream_with(input);
  std::FILE* out = temp_stream();
  EXPECT_NE(in, nullptr);
  EXPECT_NE(out, nullptr);
  copy_result r{echo_copy(in, out), contents(out)};
  (void)std::fclose(in);
  (void)std::fclose(out);
  return r;
}

// Lines of many lengths, some far over one read, some crossing the internal
// read-ahead blocks, with every byte value present.
std::string mixed_text(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> length(0, 700);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  while (s.size() < size) {
    const int n = length(gen);
    for (int i = 0; i < n; ++i) {
      char c = static_cast<char>(byte(gen));
      s.push_back(c == '\n' ? 'x' : c);
    }
    s.push_back('\n');
  }
  return s;
}

struct copy_case {
  const char* name;
  std::string input;
};

void PrintTo(const copy_case& c, std::ostream* os) {
  *os << c.name;
}

class EchoCopy : public testing::TestWithParam<copy_case> {};

// Whatever the input, the output is the input, byte for byte.
TEST_P(EchoCopy, OutputEqualsInput) {
  const copy_result r = copy_through_files(GetParam().input);
  EXPECT_EQ(r.status, echo_ok);
  EXPECT_EQ(r.output.size(), GetParam().input.size());
  EXPECT_TRUE(r.output == GetParam().input) << "output differs from input";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EchoCopy,
    testing::Values(copy_case{"empty", ""}, copy_case{"last_line_with_lf", "one\ntwo\n"},
                    copy_case{"last_line_without_lf", "one\ntwo"},
                    copy_case{"only_line_feeds", "\n\n\n"},
                    copy_case{"line_254", std::string(254, 'a') + "\nnext\n"},
                    copy_case{"line_255", std::string(255, 'b') + "\nnext\n"},
                    copy_case{"line_256", std::string(256, 'c') + "\nnext\n"},
                    copy_case{"line_300", std::string(300, 'd') + "\n"},
                    copy_case{"line_511", std::string(511, 'e') + "\n"},
                    copy_case{"line_300_without_lf", std::string(300, 'f')},
                    copy_case{"percent_signs", "%s %n %% %d\n100%\n%"},
                    copy_case{"nul_bytes", "ab\0cd\n\0\0\nend\0"s},
                    copy_case{"nul_at_piece_boundary", std::string(254, 'g') + "\0\0z\n"s},
                    copy_case{"carriage_returns", "a\rb\r\rc"}, copy_case{"crlf", "one\r\ntwo\r\n"},
                    copy_case{"ctrl_z_and_ff",
                              "a\x1a"
                              "b\n\xff\xfe\n\x1a"},
                    copy_case{"long_line_across_blocks", std::string(200000, 'h') + "\nend"},
                    copy_case{"mixed_300k", mixed_text(300000, 7)}),
    [](const testing::TestParamInfo<copy_case>& info) { return std::string(info.param.name); });

TEST(EchoCopyNull, NullStreamsCopyNothing) {
  std::FILE* out = temp_stream();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(echo_copy(nullptr, out), echo_ok);
  EXPECT_EQ(contents(out), "");
  std::FILE* in = stream_with("text\n");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(echo_copy(in, nullptr), echo_ok);
  EXPECT_EQ(std::ftell(in), 0) << "a null output must not consume the input";
  (void)std::fclose(in);
  (void)std::fclose(out);
}

TEST(EchoCopyNull, StartsAtTheCurrentPosition) {
  std::FILE* in = stream_with("skip\nkeep\n");
  std::FILE* out = temp_stream();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  char skip[8];
  ASSERT_NE(std::fgets(skip, sizeof skip, in), nullptr);
  EXPECT_EQ(echo_copy(in, out), echo_ok);
  EXPECT_EQ(contents(out), "keep\n");
  (void)std::fclose(in);
  (void)std::fclose(out);
}

#if defined(__GLIBC__)
// Custom streams show what a FILE cannot: the size of every write, and a read
// that fails part-way.
struct script {
  std::string data;  // what the input hands out
  std::size_t pos = 0;
  bool fail_after_data = false;
  std::vector<std::size_t> writes;  // sizes of the writes that reached the output
  std::string written;
};

ssize_t script_read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<script*>(cookie);
  if (s->pos == s->data.size()) {
    if (s->fail_after_data) {
      errno = EIO;
      return -1;
    }
    return 0;
  }
  // Hand out a little at a time so that reads see partial data.
  std::size_t n = std::min<std::size_t>({size, s->data.size() - s->pos, 1000});
  s->data.copy(buf, n, s->pos);
  s->pos += n;
  return static_cast<ssize_t>(n);
}

ssize_t script_write(void* cookie, const char* buf, std::size_t size) {
  auto* s = static_cast<script*>(cookie);
  s->writes.push_back(size);
  s->written.append(buf, size);
  return static_cast<ssize_t>(size);
}

struct piece_case {
  const char* name;
  std::string input;
  std::vector<std::size_t> pieces;
};

void PrintTo(const piece_case& c, std::ostream* os) {
  *os << c.name;
}

class EchoCopyPieces : public testing::TestWithParam<piece_case> {};

// Each read is one piece: up to and including a line feed, at most 255 bytes.
// An unbuffered output shows every piece as one write.
TEST_P(EchoCopyPieces, ReadsAreLinesOfAtMost255) {
  script in_s;
  in_s.data = GetParam().input;
  script out_s;
  std::FILE* in = fopencookie(&in_s, "r", {script_read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, script_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::setvbuf(out, nullptr, _IONBF, 0), 0);
  EXPECT_EQ(echo_copy(in, out), echo_ok);
  (void)std::fclose(in);
  (void)std::fclose(out);
  EXPECT_EQ(out_s.writes, GetParam().pieces);
  EXPECT_TRUE(out_s.written == GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EchoCopyPieces,
    testing::Values(piece_case{"empty", "", {}}, piece_case{"two_lines", "ab\nc", {3, 1}},
                    piece_case{"line_254", std::string(254, 'a') + "\n", {255}},
                    piece_case{"line_255", std::string(255, 'a') + "\n", {255, 1}},
                    piece_case{"line_300", std::string(300, 'a') + "\n", {255, 46}},
                    piece_case{"line_511", std::string(511, 'a') + "\n", {255, 255, 2}},
                    piece_case{"nul_inside", "a\0b\n"s, {4}},
                    piece_case{"across_source_chunks",
                               std::string(999, 'a') + "\nb\n",
                               {255, 255, 255, 235, 2}}),
    [](const testing::TestParamInfo<piece_case>& info) { return std::string(info.param.name); });

TEST(EchoCopyErrors, ReadFailureKeepsWhatCameBefore) {
  const std::string before = "first line\n" + std::string(70000, 'x') + "\npartial";
  script in_s;
  in_s.data = before;
  in_s.fail_after_data = true;
  std::FILE* in = fopencookie(&in_s, "r", {script_read, nullptr, nullptr, nullptr});
  std::FILE* out = temp_stream();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(echo_copy(in, out), echo_read_error);
  EXPECT_TRUE(contents(out) == before) << "text read before the failure must be written";
  (void)std::fclose(in);
  (void)std::fclose(out);
}
#endif

}  // namespace
