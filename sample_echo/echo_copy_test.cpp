#include "sample_echo/echo_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "sample_echo/testing/descriptor_zero_test.h"

#include <csignal>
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
    (void)std::fwrite(bytes.data(), 1, bytes.size(), f);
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

// The three buffering modes of an output stream. A fully buffered one gets a
// buffer of its own here, as the utility gives standard output one.
struct buffering {
  const char* name;
  int mode;
};
const buffering unbuffered{"unbuffered", _IONBF};
const buffering line_buffered{"line_buffered", _IOLBF};
const buffering fully_buffered{"fully_buffered", _IOFBF};

void PrintTo(const buffering& b, std::ostream* os) {
  *os << b.name;
}

void set_buffering(std::FILE* out, const buffering& b, std::vector<char>* buffer) {
  if (b.mode == _IOFBF) {
    buffer->assign(1000, '\0');
    (void)std::setvbuf(out, buffer->data(), _IOFBF, buffer->size());
  } else {
    (void)std::setvbuf(out, nullptr, b.mode, 0);
  }
}

// Where the input comes from: a regular file, which may be read ahead, or a
// pipe fed by a thread in small writes, which must not be.
enum class source { file, pipe };

// A pipe whose writing end a thread fills with `bytes`, 700 at a time, then
// closes. The thread is joined when the pipe is.
struct fed_pipe {
  std::FILE* read_end = nullptr;
  std::thread writer;
};

std::unique_ptr<fed_pipe> pipe_with(const std::string& bytes) {
  auto p = std::make_unique<fed_pipe>();
  int fds[2];
#if defined(_WIN32)
  if (_pipe(fds, 4096, _O_BINARY) != 0) {
    return p;
  }
  p->read_end = _fdopen(fds[0], "rb");
#else
  if (pipe(fds) != 0) {
    return p;
  }
  p->read_end = fdopen(fds[0], "r");
#endif
  const int write_fd = fds[1];
  p->writer = std::thread([bytes, write_fd] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const unsigned n = static_cast<unsigned>(std::min<std::size_t>(700, bytes.size() - done));
#if defined(_WIN32)
      const int w = _write(write_fd, bytes.data() + done, n);
#else
      const auto w = write(write_fd, bytes.data() + done, n);
#endif
      if (w <= 0) {
        break;
      }
      done += static_cast<std::size_t>(w);
    }
#if defined(_WIN32)
    _close(write_fd);
#else
    close(write_fd);
#endif
  });
  return p;
}

struct copy_result {
  echo_status status;
  std::string output;
};

copy_result copy_to_file(const std::string& input, source from, const buffering& b) {
  std::FILE* out = temp_stream();
  EXPECT_NE(out, nullptr);
  std::vector<char> buffer;
  set_buffering(out, b, &buffer);
  copy_result r{echo_ok, ""};
  if (from == source::file) {
    std::FILE* in = stream_with(input);
    EXPECT_NE(in, nullptr);
    r.status = echo_copy(in, out);
    (void)std::fclose(in);
  } else {
    const auto p = pipe_with(input);
    EXPECT_NE(p->read_end, nullptr);
    r.status = echo_copy(p->read_end, out);
    (void)std::fclose(p->read_end);
    p->writer.join();
  }
  EXPECT_EQ(std::fflush(out), 0);
  r.output = contents(out);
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

class EchoCopy : public testing::TestWithParam<std::tuple<copy_case, buffering, source>> {};

// Whatever the input, the source and the output's buffering, the output is
// the input, byte for byte.
TEST_P(EchoCopy, OutputEqualsInput) {
  const auto& [c, b, from] = GetParam();
  const copy_result r = copy_to_file(c.input, from, b);
  EXPECT_EQ(r.status, echo_ok);
  EXPECT_EQ(r.output.size(), c.input.size());
  EXPECT_TRUE(r.output == c.input) << "output differs from input";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EchoCopy,
    testing::Combine(
        testing::Values(
            copy_case{"empty", ""}, copy_case{"one_byte", "x"},
            copy_case{"last_line_with_lf", "one\ntwo\n"},
            copy_case{"last_line_without_lf", "one\ntwo"}, copy_case{"only_line_feeds", "\n\n\n"},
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
            copy_case{"block_and_one_byte",
                      mixed_text(echo_block_size + 1, 3).substr(0, echo_block_size + 1)},
            copy_case{"mixed_300k", mixed_text(300000, 7)}),
        testing::Values(unbuffered, line_buffered, fully_buffered),
        testing::Values(source::file, source::pipe)),
    [](const testing::TestParamInfo<std::tuple<copy_case, buffering, source>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
             (std::get<2>(info.param) == source::file ? "_from_file" : "_from_pipe");
    });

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

TEST(EchoCopyInput, StartsAtTheCurrentPosition) {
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

// The outputs the utility is sent to, each a stream on a real descriptor,
// fully buffered, that already holds unwritten text when the copy starts and
// is written to again after it.
enum class output_kind { file, appending_file, pipe };

struct output_case {
  const char* name;
  output_kind kind;
};

void PrintTo(const output_case& c, std::ostream* os) {
  *os << c.name;
}

std::filesystem::path scratch_path(const char* what) {
#if defined(_WIN32)
  const long pid = _getpid();
#else
  const long pid = static_cast<long>(getpid());
#endif
  return std::filesystem::temp_directory_path() /
         ("echo_copy_test_" + std::string(what) + "_" + std::to_string(pid));
}

std::string read_whole_file(const std::filesystem::path& p) {
  std::FILE* f = std::fopen(p.string().c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) {
    return "";
  }
  std::string all = contents(f);
  (void)std::fclose(f);
  return all;
}

class EchoCopyOutputs : public testing::TestWithParam<output_case> {};

// Into a file, a file open for appending and a pipe: the text the stream held
// before the copy comes first, the rest of the input (from where `in` stood)
// next, and what is written through the stream after it last; `in` is left
// at its end, and a file's stream position is where its next byte goes.
TEST_P(EchoCopyOutputs, KeepsTheStreamsOrderAndPositions) {
  const output_case& c = GetParam();
  const std::string first_line = "skipped by the caller\n";
  const std::string input = first_line + mixed_text(300000, 11);
  const std::string expected_input = input.substr(first_line.size());
  std::FILE* in = stream_with(input);
  ASSERT_NE(in, nullptr);
  char skip[64];
  ASSERT_NE(std::fgets(skip, sizeof skip, in), nullptr);

  const std::filesystem::path path = scratch_path(c.name);
  std::string before_copy;  // already in the output before the stream's text
  std::FILE* out = nullptr;
  std::thread reader;
  std::string piped;
  if (c.kind == output_kind::pipe) {
    int fds[2];
#if defined(_WIN32)
    ASSERT_EQ(_pipe(fds, 65536, _O_BINARY), 0);
    out = _fdopen(fds[1], "wb");
#else
    ASSERT_EQ(pipe(fds), 0);
    out = fdopen(fds[1], "w");
#endif
    const int read_fd = fds[0];
    reader = std::thread([read_fd, &piped] {
      char chunk[4096];
      for (;;) {
#if defined(_WIN32)
        const int n = _read(read_fd, chunk, sizeof chunk);
#else
        const auto n = read(read_fd, chunk, sizeof chunk);
#endif
        if (n <= 0) {
          break;
        }
        piped.append(chunk, static_cast<std::size_t>(n));
      }
#if defined(_WIN32)
      _close(read_fd);
#else
      close(read_fd);
#endif
    });
  } else {
    if (c.kind == output_kind::appending_file) {
      before_copy = "already in the file\n";
      std::FILE* f = std::fopen(path.string().c_str(), "wb");
      ASSERT_NE(f, nullptr);
      (void)std::fputs(before_copy.c_str(), f);
      ASSERT_EQ(std::fclose(f), 0);
    }
    out = std::fopen(path.string().c_str(), c.kind == output_kind::file ? "wb" : "ab");
  }
  ASSERT_NE(out, nullptr);
  std::vector<char> buffer;
  set_buffering(out, fully_buffered, &buffer);
  EXPECT_GE(std::fputs("held by the stream\n", out), 0);

  EXPECT_EQ(echo_copy(in, out), echo_ok);
  EXPECT_EQ(std::ftell(in), static_cast<long>(input.size())) << "`in` is not left at its end";
  const std::string expected =
      before_copy + "held by the stream\n" + expected_input + "written after\n";
  EXPECT_GE(std::fputs("written after\n", out), 0);
  if (c.kind != output_kind::pipe) {
    EXPECT_EQ(std::ftell(out), static_cast<long>(expected.size()));
  }
  EXPECT_EQ(std::fclose(out), 0);
  (void)std::fclose(in);
  std::string got;
  if (c.kind == output_kind::pipe) {
    reader.join();
    got = piped;
  } else {
    got = read_whole_file(path);
    std::filesystem::remove(path);
  }
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the output is not the texts in their order";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, EchoCopyOutputs,
                         testing::Values(output_case{"file", output_kind::file},
                                         output_case{"appending_file", output_kind::appending_file},
                                         output_case{"pipe", output_kind::pipe}),
                         [](const testing::TestParamInfo<output_case>& info) {
                           return std::string(info.param.name);
                         });

#if !defined(_WIN32)
// A stream open for writing only fails its first read: the copy of a regular
// file reports a read error and writes nothing. (Wine's msvcrt.dll takes
// such a read for the end of the file, with no error, so not on Windows.)
TEST(EchoCopyErrors, StreamThatCannotBeReadIsAReadError) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() /
      ("echo_copy_test_write_only_" + std::to_string(static_cast<long>(getpid())));
  std::FILE* in = std::fopen(p.c_str(), "wb");
  std::FILE* out = temp_stream();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(echo_copy(in, out), echo_read_error);
  EXPECT_EQ(contents(out), "");
  (void)std::fclose(in);
  (void)std::fclose(out);
  std::filesystem::remove(p);
}
#endif

#if defined(__GLIBC__)
// Custom streams show what a FILE cannot: the size of every write, what had
// been written when the input was next read, and a read that fails part-way.
struct script {
  std::string data;  // what the input hands out
  std::size_t pos = 0;
  bool fail_after_data = false;
  // For an output: a write that would take it past this many bytes fails
  // (ENOSPC), and so does every write after it, as on a full device.
  std::size_t room = std::string::npos;
  bool failed = false;  // a write has failed
  // For an input: whether it was read after its output had failed.
  bool read_after_failure = false;
  std::vector<std::size_t> writes;  // sizes of the writes that reached the output
  std::string written;
  // For an input: the output it feeds, and whether it was ever read again
  // before a line it had handed out was all written there.
  const script* output = nullptr;
  bool read_before_shown = false;
};

ssize_t script_read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<script*>(cookie);
  if (s->output != nullptr && s->output->failed) {
    s->read_after_failure = true;
  }
  if (s->output != nullptr) {
    const std::size_t last_lf = s->data.rfind('\n', s->pos == 0 ? 0 : s->pos - 1);
    if (s->pos > 0 && last_lf != std::string::npos && s->output->written.size() <= last_lf) {
      s->read_before_shown = true;
    }
  }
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
  if (s->failed || s->written.size() + size > s->room) {
    s->failed = true;
    errno = ENOSPC;
    return -1;
  }
  s->writes.push_back(size);
  s->written.append(buf, size);
  return static_cast<ssize_t>(size);
}

// An output whose first write appends to the input file it is copied from.
struct growing_output {
  int grow_fd = -1;
  bool grown = false;
  std::string written;
};

ssize_t growing_write(void* cookie, const char* buf, std::size_t size) {
  auto* g = static_cast<growing_output*>(cookie);
  if (!g->grown) {
    static const char more[] = "appended while the copy was writing\n";
    g->grown = write(g->grow_fd, more, sizeof more - 1) == static_cast<ssize_t>(sizeof more - 1);
  }
  g->written.append(buf, size);
  return static_cast<ssize_t>(size);
}

class EchoCopyBufferings : public testing::TestWithParam<buffering> {};

struct piece_case {
  const char* name;
  std::string input;
  std::vector<std::size_t> pieces;
};

void PrintTo(const piece_case& c, std::ostream* os) {
  *os << c.name;
}

// What a line-buffered output hands on: one write per line, each ending at
// its line feed, and the rest when the stream is closed.
std::vector<std::size_t> line_writes(const std::string& text) {
  std::vector<std::size_t> writes;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      writes.push_back(i + 1 - start);
      start = i + 1;
    }
  }
  if (start < text.size()) {
    writes.push_back(text.size() - start);
  }
  return writes;
}

// A piece that starts in one read-ahead block and ends in the next, the
// last and short one: 100 bytes of a 300-byte line before the boundary.
std::string line_across_block_end() {
  std::string s;
  while (s.size() + 100 < echo_block_size - 100) {
    s += std::string(99, 'a') + "\n";
  }
  s += std::string(echo_block_size - 100 - s.size() - 1, 'a') + "\n";
  return s + std::string(300, 'b');
}

// The pieces of `text` as the reads take them: each line, up to and
// including its line feed, in pieces of at most 255 bytes.
std::vector<std::size_t> pieces_of(const std::string& text) {
  std::vector<std::size_t> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    for (std::size_t at = start; at < end; at += 255) {
      pieces.push_back(std::min<std::size_t>(255, end - at));
    }
    start = end;
  }
  return pieces;
}

class EchoCopyPieces : public testing::TestWithParam<std::tuple<piece_case, buffering, source>> {};

// Each read is one piece: up to and including a line feed, at most 255
// bytes, written before the next read. An unbuffered output shows every
// piece as one write, a line-buffered one every line; from a source that is
// not a regular file, each line is written before the source is read again.
TEST_P(EchoCopyPieces, EachPieceIsWrittenBeforeTheNextRead) {
  const auto& [c, b, from] = GetParam();
  script out_s;
  script in_s;
  in_s.data = c.input;
  in_s.output = &out_s;
  std::FILE* in = from == source::file
                      ? stream_with(c.input)
                      : fopencookie(&in_s, "r", {script_read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, script_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  (void)std::setvbuf(out, nullptr, b.mode, 0);
  EXPECT_EQ(echo_copy(in, out), echo_ok);
  (void)std::fclose(in);
  (void)std::fclose(out);
  EXPECT_EQ(out_s.writes, b.mode == _IONBF ? c.pieces : line_writes(c.input));
  EXPECT_TRUE(out_s.written == c.input);
  if (from == source::pipe) {  // a regular file may be read ahead
    EXPECT_FALSE(in_s.read_before_shown) << "the source was read again before a line was shown";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EchoCopyPieces,
    testing::Combine(
        testing::Values(piece_case{"empty", "", {}}, piece_case{"two_lines", "ab\nc", {3, 1}},
                        piece_case{"line_254", std::string(254, 'a') + "\n", {255}},
                        piece_case{"line_255", std::string(255, 'a') + "\n", {255, 1}},
                        piece_case{"line_300", std::string(300, 'a') + "\n", {255, 46}},
                        piece_case{"line_511", std::string(511, 'a') + "\n", {255, 255, 2}},
                        piece_case{"nul_inside", "a\0b\n"s, {4}},
                        piece_case{"across_source_chunks",
                                   std::string(999, 'a') + "\nb\n",
                                   {255, 255, 255, 235, 2}},
                        piece_case{"lines_across_source_chunks",
                                   std::string(600, 'a') + "\n" + std::string(600, 'b') + "\nc\n",
                                   {255, 255, 91, 255, 255, 91, 2}},
                        piece_case{"line_across_block_end", line_across_block_end(),
                                   pieces_of(line_across_block_end())}),
        testing::Values(unbuffered, line_buffered), testing::Values(source::file, source::pipe)),
    [](const testing::TestParamInfo<std::tuple<piece_case, buffering, source>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
             (std::get<2>(info.param) == source::file ? "_from_file" : "_from_stream");
    });

class EchoCopyWriteFailure : public testing::TestWithParam<std::tuple<buffering, source>> {};

// The copy ends at the first write that fails: the status says so, the input
// is read no further (a regular file: not past the block being copied), and
// what the output took is the start of the input.
TEST_P(EchoCopyWriteFailure, StopsReading) {
  const auto& [b, from] = GetParam();
  std::string input;
  for (int i = 0; input.size() < 1000000; ++i) {
    input += "line " + std::to_string(i) + (i % 7 == 0 ? std::string(300, 'x') : "") + "\n";
  }
  script out_s;
  out_s.room = 5000;
  script in_s;
  in_s.data = input;
  in_s.output = &out_s;
  std::FILE* in = from == source::file
                      ? stream_with(input)
                      : fopencookie(&in_s, "r", {script_read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, script_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  std::vector<char> buffer;
  set_buffering(out, b, &buffer);
  EXPECT_EQ(echo_copy(in, out), echo_write_error);
  EXPECT_TRUE(out_s.failed);
  EXPECT_NE(std::ferror(out), 0) << "the error indicator is the caller's to see";
  if (from == source::file) {
    EXPECT_LE(std::ftell(in), static_cast<long>(echo_block_size))
        << "read on past the block whose write failed";
  } else {
    EXPECT_FALSE(in_s.read_after_failure) << "the source was read after a write had failed";
  }
  EXPECT_TRUE(input.compare(0, out_s.written.size(), out_s.written) == 0)
      << "the output is not the start of the input";
  (void)std::fclose(in);
  (void)std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Outputs, EchoCopyWriteFailure,
                         testing::Combine(testing::Values(unbuffered, line_buffered,
                                                          fully_buffered),
                                          testing::Values(source::file, source::pipe)),
                         [](const testing::TestParamInfo<std::tuple<buffering, source>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == source::file ? "_from_file"
                                                                           : "_from_stream");
                         });

// Outputs on a descriptor that refuses the text: a full device, a pipe
// whose reader has left, a regular file at the process's size limit; and a
// full device on descriptor 0 behind a buffer of several blocks, which takes
// each refused block without a write of its own until it is flushed.
enum class refusal { full_device, reader_left, size_limit, full_device_at_zero };

struct refusal_case {
  const char* name;
  refusal kind;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
  *os << c.name;
}

class EchoCopyRefusingDescriptor : public testing::TestWithParam<refusal_case> {};

// The copy ends at the first block the descriptor refuses: the status says
// so, the stream's error indicator is set (the stream was given the block
// and failed too), `in` was read no further than one block past what the
// output took, and a file holds the start of the input.
TEST_P(EchoCopyRefusingDescriptor, StopsWithTheStreamsErrorSet) {
  const refusal_case& c = GetParam();
  const std::string input = mixed_text(1000000, 5);
  std::FILE* in = stream_with(input);
  ASSERT_NE(in, nullptr);
  const std::filesystem::path path = scratch_path(c.name);
  std::FILE* out = nullptr;
  int read_fd = -1;
  std::optional<descriptor_zero_as> zero;  // full_device_at_zero: /dev/full as descriptor 0
  if (c.kind == refusal::full_device) {
    out = std::fopen("/dev/full", "w");
  } else if (c.kind == refusal::full_device_at_zero) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    zero.emplace(full);
    close(full);
    ASSERT_TRUE(zero->moved());
    out = fdopen(0, "w");
  } else if (c.kind == refusal::reader_left) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    read_fd = fds[0];
    out = fdopen(fds[1], "w");
  } else {
    out = std::fopen(path.c_str(), "wb");
  }
  ASSERT_NE(out, nullptr);
  // As large as a block, as the utility's: a stream would take a whole
  // block into it without a write.
  std::vector<char> buffer(c.kind == refusal::full_device_at_zero ? 8 * echo_block_size
                                                                  : echo_block_size);
  (void)std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  // A write past the size limit would raise SIGXFSZ, one into a pipe
  // without a reader SIGPIPE; ignored, as the utility ignores SIGPIPE, the
  // write fails instead.
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  const auto old_xfsz = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  constexpr rlim_t limit = 300000;
  // Written and handed on while the output still takes it, this leaves the
  // stream with an empty buffer set for writing, which takes a block into
  // the buffer without a write.
  const bool full = c.kind == refusal::full_device || c.kind == refusal::full_device_at_zero;
  const std::string header = full ? "" : "before the copy\n";
  EXPECT_GE(std::fputs(header.c_str(), out), 0);
  EXPECT_EQ(std::fflush(out), 0);
  if (c.kind == refusal::reader_left) {
    close(read_fd);
  } else if (c.kind == refusal::size_limit) {
    rlimit lower = old_limit;
    lower.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
  }
  const echo_status status = echo_copy(in, out);
  const bool out_error = std::ferror(out) != 0;
  if (c.kind == refusal::size_limit) {
    (void)setrlimit(RLIMIT_FSIZE, &old_limit);
  }
  (void)std::fclose(out);
  zero.reset();
  (void)std::signal(SIGPIPE, old_pipe);
  (void)std::signal(SIGXFSZ, old_xfsz);

  EXPECT_EQ(status, echo_write_error);
  EXPECT_TRUE(out_error) << "the error indicator is the caller's to see";
  std::string taken;
  if (c.kind == refusal::size_limit) {
    taken = read_whole_file(path);
    std::filesystem::remove(path);
    EXPECT_EQ(taken.size(), limit);
    EXPECT_TRUE((header + input).compare(0, taken.size(), taken) == 0)
        << "the file is not the input's start";
  }
  EXPECT_LE(std::ftell(in), static_cast<long>(taken.size() + echo_block_size))
      << "read on past the block whose write failed";
  (void)std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, EchoCopyRefusingDescriptor,
    testing::Values(refusal_case{"full_device", refusal::full_device},
                    refusal_case{"reader_left", refusal::reader_left},
                    refusal_case{"size_limit", refusal::size_limit},
                    refusal_case{"full_device_at_zero", refusal::full_device_at_zero}),
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// A stream whose error indicator is already set when the copy starts fails
// it, as its first write would, though its descriptor would take the text;
// and no other descriptor takes the text instead (descriptor 0 is a
// writable file here, which would take it).
TEST(EchoCopyErrors, StreamThatHasFailedFailsTheCopy) {
  std::FILE* in = stream_with("some text\n");
  std::FILE* out = temp_stream();
  std::FILE* at_zero = temp_stream();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(at_zero, nullptr);
  std::optional<descriptor_zero_as> zero(std::in_place, fileno(at_zero));
  ASSERT_TRUE(zero->moved());
  const int fd = fileno(out);
  const int saved = dup(fd);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(full, 0);
  ASSERT_EQ(dup2(full, fd), fd);  // the next flush fails...
  (void)std::fputc('x', out);
  EXPECT_NE(std::fflush(out), 0);
  ASSERT_EQ(dup2(saved, fd), fd);  // ... and the descriptor is sound again
  close(saved);
  close(full);
  ASSERT_NE(std::ferror(out), 0);
  EXPECT_EQ(echo_copy(in, out), echo_write_error);
  zero.reset();
  EXPECT_EQ(contents(at_zero), "") << "the text went to descriptor 0";
  (void)std::fclose(at_zero);
  (void)std::fclose(in);
  (void)std::fclose(out);
}

// A stream without a descriptor keeps its own buffering: the blocks go into
// its buffer, and a failure shows only when it hands the buffer on, which
// here is at the caller's flush; the input is read to its end meanwhile.
TEST(EchoCopyErrors, StreamWithoutADescriptorFailsAtItsOwnFlush) {
  const std::string input = mixed_text(300000, 9);
  std::FILE* in = stream_with(input);
  script out_s;
  out_s.room = 0;  // every write fails
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, script_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  std::vector<char> buffer(input.size() + 1);
  (void)std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  EXPECT_EQ(echo_copy(in, out), echo_ok);
  EXPECT_EQ(std::ftell(in), static_cast<long>(input.size()));
  EXPECT_FALSE(out_s.failed) << "the stream was made to hand its buffer on";
  EXPECT_NE(std::fflush(out), 0);
  EXPECT_TRUE(out_s.failed);
  (void)std::fclose(in);
  (void)std::fclose(out);
}

// The end of a regular file is where a read first comes up short: text that
// is appended to it after that, while the copy is still writing, is not
// read (as a stream's end-of-file indicator stays set).
TEST_P(EchoCopyBufferings, GrowingFileIsReadToTheEndItFirstShowed) {
  const buffering& b = GetParam();
  const std::string input = mixed_text(5000, 4);
  const std::filesystem::path path = scratch_path(b.name);
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), f), input.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  growing_output out_s;
  out_s.grow_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(out_s.grow_fd, 0);
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, growing_write, nullptr, nullptr});
  ASSERT_NE(out, nullptr);
  std::vector<char> buffer;
  set_buffering(out, b, &buffer);
  EXPECT_EQ(echo_copy(in, out), echo_ok);
  EXPECT_EQ(std::fclose(out), 0);
  (void)std::fclose(in);
  close(out_s.grow_fd);
  std::filesystem::remove(path);
  EXPECT_TRUE(out_s.grown) << "the input never grew";
  EXPECT_EQ(out_s.written.size(), input.size());
  EXPECT_TRUE(out_s.written == input) << "the copy is not the file as it first ended";
}

INSTANTIATE_TEST_SUITE_P(Outputs, EchoCopyBufferings,
                         testing::Values(unbuffered, line_buffered, fully_buffered),
                         [](const testing::TestParamInfo<buffering>& info) {
                           return std::string(info.param.name);
                         });

#if defined(__linux__)
// A file of /proc shows no size, and its copy in the kernel fails (EXDEV)
// or, on kernels before 5.19, comes back empty: it is read the usual way and
// copied whole.
TEST(EchoCopyInput, FileWithoutASizeIsCopiedWhole) {
  const char* const path = "/proc/self/mountinfo";
  std::FILE* expected_in = std::fopen(path, "r");
  std::FILE* in = std::fopen(path, "r");
  std::FILE* out = temp_stream();
  ASSERT_NE(expected_in, nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  const std::string expected = contents(expected_in);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(echo_copy(in, out), echo_ok);
  EXPECT_EQ(std::fflush(out), 0);
  EXPECT_TRUE(contents(out) == expected);
  (void)std::fclose(expected_in);
  (void)std::fclose(in);
  (void)std::fclose(out);
}
#endif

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

// An output that records its writes for a thread that waits to see them.
struct watched_output {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::size_t> writes;
  std::string written;
};

ssize_t watched_write(void* cookie, const char* buf, std::size_t size) {
  auto* w = static_cast<watched_output*>(cookie);
  {
    const std::lock_guard<std::mutex> lock(w->m);
    w->writes.push_back(size);
    w->written.append(buf, size);
  }
  w->cv.notify_all();
  return static_cast<ssize_t>(size);
}

class EchoCopyArrivals : public testing::TestWithParam<buffering> {};

// A pipe fed in chunks, each sent only once the one before is all in the
// output: every chunk arrives in one read (at most PIPE_BUF bytes, written at
// once) and goes out in one write, on an unbuffered output and on a fully
// buffered one as large as a block; a line-buffered one shows each chunk
// before the next is sent. The pipe's flags are as they were. Descriptor 0
// is lent to a spare pipe meanwhile: a copy that took it for the output's
// descriptor would write there.
TEST_P(EchoCopyArrivals, WhatOneReadBringsGoesOutAtOnce) {
  const buffering& b = GetParam();
  std::string many_lines;
  for (int i = 0; many_lines.size() < 3800; ++i) {
    many_lines += "line " + std::to_string(i) + " of a chunk\n";
  }
  const std::vector<std::string> chunks = {
      "first line\n",        std::string(300, 'x') + "\nshort\n", many_lines, "a\0b %s\n\n"s,
      std::string(600, 'y'), "the end, without a line feed"};
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int flags = fcntl(fds[0], F_GETFL);
  std::FILE* in = fdopen(fds[0], "r");
  watched_output w;
  std::FILE* out = fopencookie(&w, "w", {nullptr, watched_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  std::vector<char> buffer(echo_block_size);
  (void)std::setvbuf(out, b.mode == _IOFBF ? buffer.data() : nullptr, b.mode,
                     b.mode == _IOFBF ? buffer.size() : 0);
  std::vector<std::size_t> not_shown;
  std::thread writer([&] {
    std::string sent;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (write(fds[1], chunks[i].data(), chunks[i].size()) !=
          static_cast<ssize_t>(chunks[i].size())) {
        break;
      }
      sent += chunks[i];
      std::unique_lock<std::mutex> lock(w.m);
      if (!w.cv.wait_for(lock, std::chrono::seconds(10), [&] { return w.written == sent; })) {
        not_shown.push_back(i);
      }
    }
    close(fds[1]);
  });
  int spare[2];
  ASSERT_EQ(pipe(spare), 0);
  {
    const descriptor_zero_as zero(spare[1]);
    EXPECT_TRUE(zero.moved());
    EXPECT_EQ(echo_copy(in, out), echo_ok);
  }
  writer.join();
  close(spare[1]);
  char stray = 0;
  EXPECT_EQ(read(spare[0], &stray, 1), 0) << "the copy wrote to descriptor 0";
  close(spare[0]);
  EXPECT_EQ(fcntl(fds[0], F_GETFL), flags) << "the copy left the pipe's flags changed";
  EXPECT_EQ(std::fclose(out), 0);
  (void)std::fclose(in);
  EXPECT_EQ(not_shown, std::vector<std::size_t>{}) << "chunks not in the output within 10 s";
  std::string all;
  std::vector<std::size_t> sizes;
  for (const std::string& c : chunks) {
    all += c;
    sizes.push_back(c.size());
  }
  EXPECT_TRUE(w.written == all);
  if (b.mode != _IOLBF) {
    EXPECT_EQ(w.writes, sizes);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, EchoCopyArrivals,
                         testing::Values(unbuffered, line_buffered, fully_buffered),
                         [](const testing::TestParamInfo<buffering>& info) {
                           return std::string(info.param.name);
                         });

// A pipe as descriptor 0 is an input that can wait as any other: what
// one read brings goes out in one write, not a write per line.
TEST(EchoCopyArrivalsAtZero, WhatOneReadBringsGoesOutAtOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const descriptor_zero_as zero(fds[0]);
  ASSERT_TRUE(zero.moved());
  close(fds[0]);
  std::FILE* in = fdopen(0, "r");
  watched_output w;
  std::FILE* out = fopencookie(&w, "w", {nullptr, watched_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  (void)std::setvbuf(out, nullptr, _IONBF, 0);
  const std::vector<std::string> chunks = {"one\ntwo\nthree\n", "four\nfive\n"};
  std::thread writer([&] {
    std::string sent;
    for (const std::string& c : chunks) {
      if (write(fds[1], c.data(), c.size()) != static_cast<ssize_t>(c.size())) {
        break;
      }
      sent += c;
      std::unique_lock<std::mutex> lock(w.m);
      (void)w.cv.wait_for(lock, std::chrono::seconds(10), [&] { return w.written == sent; });
    }
    close(fds[1]);
  });
  EXPECT_EQ(echo_copy(in, out), echo_ok);
  writer.join();
  EXPECT_EQ(w.writes, (std::vector<std::size_t>{chunks[0].size(), chunks[1].size()}));
  EXPECT_TRUE(w.written == chunks[0] + chunks[1]);
  (void)std::fclose(out);
  (void)std::fclose(in);  // descriptor 0, which the guard then puts back
}

class EchoCopyArrivalsFailure : public testing::TestWithParam<buffering> {};

// An output that refuses its first write, fed from a pipe whose writer stays:
// unbuffered, the write of what arrived fails; fully buffered, the flush
// before the copy waits does. Either is a write error, at once, without
// waiting for the writer to leave, and the pipe's flags are as they were.
TEST_P(EchoCopyArrivalsFailure, FailsAtOnceWithAWriteError) {
  const buffering& b = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int flags = fcntl(fds[0], F_GETFL);
  std::FILE* in = fdopen(fds[0], "r");
  script out_s;
  out_s.room = 0;
  std::FILE* out = fopencookie(&out_s, "w", {nullptr, script_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  std::vector<char> buffer;
  set_buffering(out, b, &buffer);
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  bool left_first = false;
  std::thread writer([&] {
    static const char line[] = "one line\n";
    if (write(fds[1], line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1)) {
      std::unique_lock<std::mutex> lock(m);
      left_first = !cv.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
    }
    close(fds[1]);
  });
  const echo_status status = echo_copy(in, out);
  {
    const std::lock_guard<std::mutex> lock(m);
    returned = true;
  }
  cv.notify_all();
  writer.join();
  EXPECT_EQ(status, echo_write_error);
  EXPECT_FALSE(left_first) << "the copy waited for the writer to leave";
  EXPECT_TRUE(out_s.failed);
  EXPECT_NE(std::ferror(out), 0);
  EXPECT_EQ(fcntl(fds[0], F_GETFL), flags) << "a failed copy left the pipe's flags changed";
  (void)std::fclose(in);
  (void)std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Outputs, EchoCopyArrivalsFailure,
                         testing::Values(unbuffered, fully_buffered),
                         [](const testing::TestParamInfo<buffering>& info) {
                           return std::string(info.param.name);
                         });

// Makes the next read of `in` fail: its descriptor is for a moment one open
// for writing only (EBADF), and is then the input again, holding all it held.
bool fail_one_read(std::FILE* in) {
  const int fd = fileno(in);
  const int saved = dup(fd);
  const int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool failed = saved >= 0 && write_only >= 0 && dup2(write_only, fd) == fd &&
                      std::fgetc(in) == EOF && std::ferror(in) != 0;
  const bool back = saved >= 0 && dup2(saved, fd) == fd;
  close(saved);
  close(write_only);
  return failed && back;
}

class EchoCopyInputHasFailed : public testing::TestWithParam<source> {};

// A stream whose error indicator is set when the copy starts reports a read
// error, from a file as from a pipe, though the input would read well now
// and errno still holds what an earlier call left (EAGAIN); nothing is
// written.
TEST_P(EchoCopyInputHasFailed, IsAReadError) {
  const std::string text = "text that could be read\n";
  std::unique_ptr<fed_pipe> p;
  std::FILE* in = nullptr;
  if (GetParam() == source::file) {
    in = stream_with(text);
  } else {
    p = pipe_with(text);
    in = p->read_end;
  }
  std::FILE* out = temp_stream();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  if (p) {
    p->writer.join();  // the text is in the pipe, its writer gone
  }
  ASSERT_TRUE(fail_one_read(in));
  errno = EAGAIN;
  EXPECT_EQ(echo_copy(in, out), echo_read_error);
  EXPECT_EQ(contents(out), "");
  (void)std::fclose(in);
  (void)std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EchoCopyInputHasFailed,
                         testing::Values(source::file, source::pipe),
                         [](const testing::TestParamInfo<source>& info) {
                           return info.param == source::file ? "file" : "pipe";
                         });

void note_signal(int /*sig*/) {}

// A signal whose handler runs while the copy waits for a pipe cuts that
// wait short (the handler asks for no restart): the copy waits again, and
// the text that comes after it is copied, with no error.
TEST(EchoCopyArrivalsSignal, AWaitCutShortIsWaitedAgain) {
  struct sigaction act {};
  struct sigaction old {};
  act.sa_handler = note_signal;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no SA_RESTART: the wait fails with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &act, &old), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* in = fdopen(fds[0], "r");
  watched_output w;
  std::FILE* out = fopencookie(&w, "w", {nullptr, watched_write, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  (void)std::setvbuf(out, nullptr, _IONBF, 0);
  const pthread_t copier = pthread_self();
  const std::string first = "before the signal\n";
  const std::string second = "after it\n";
  bool shown = false;
  std::thread writer([&] {
    if (write(fds[1], first.data(), first.size()) == static_cast<ssize_t>(first.size())) {
      std::unique_lock<std::mutex> lock(w.m);
      shown = w.cv.wait_for(lock, std::chrono::seconds(10), [&] { return w.written == first; });
    }
    // The copy has nothing more to do than wait in its read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)pthread_kill(copier, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)write(fds[1], second.data(), second.size());
    close(fds[1]);
  });
  const echo_status status = echo_copy(in, out);
  writer.join();
  (void)sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(shown);
  EXPECT_EQ(status, echo_ok);
  EXPECT_TRUE(w.written == first + second) << "copied: " << w.written;
  (void)std::fclose(in);
  (void)std::fclose(out);
}
#endif

}  // namespace
