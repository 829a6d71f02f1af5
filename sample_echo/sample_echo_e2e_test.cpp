// End to end: the real sample_echo binary, run in a scratch directory that
// holds the built-in path, with its output, error stream and status checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#endif

#include "sample_echo/testing/sample_place_test.h"
#include "sample_echo/testing/test_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_process::output_to;
using test_process::random_bytes;
using test_process::read_file;
using test_process::text_read;
using test_process::text_written;
using test_process::tree;

// What standard output shows for a sample holding `file` bytes.
std::string expected_stdout(const std::string& file) {
  // The read conversion runs first and the write conversion runs on its result, the order in which
  // a copy meets them. Comparing with the raw file bytes would fail wherever text mode alters
  // them.
  return text_written(text_read(file));
}

// The message travels through the same standard output as a sample, so its line feed needs the
// write conversion too. There is no text_read here because nothing was read from a file.
std::string open_message() {
  return text_written("error opening file\n");
}
[[maybe_unused]] std::string read_message() {  // POSIX only: Windows opens no directory
  return text_written("error reading file\n");
}

class SampleEchoE2E : public sample_place_test<> {
 protected:
  SampleEchoE2E() : sample_place_test(false) {}

  // Opening a file for writing creates no directories, so the parents have to exist first. Tests
  // that need the path absent must not call this.
  void write_sample(const std::string& bytes) {
    fs::create_directories(sample_.parent_path());
    test_process::write_file(sample_, bytes);
  }

  test_process::result run(const std::vector<std::string>& args = {},
                           output_to out = output_to::capture) {
    test_process::options opts;
    opts.out = out;
    return test_process::run(SAMPLE_ECHO_EXE, args, cwd_, base_ / "capture", opts);
  }

#if !defined(_WIN32)
  // Starts the utility on a pseudo-terminal with a FIFO at the sample path
  // and returns the FIFO's writing end once the utility has opened it; -1
  // when it did not.
  int start_on_terminal_with_fifo(std::unique_ptr<test_process::child>* c) {
    fs::create_directories(sample_.parent_path());
    if (mkfifo(sample_.c_str(), 0644) != 0) {
      return -1;
    }
    test_process::options opts;
    opts.out = output_to::terminal;
    opts.deadline = std::chrono::seconds(60);
    *c = std::make_unique<test_process::child>(SAMPLE_ECHO_EXE, std::vector<std::string>{}, cwd_,
                                               base_ / "capture", opts);
    return (*c)->started() ? test_process::open_fifo_writer(sample_, std::chrono::seconds(10)) : -1;
  }

  // Closes the FIFO and finishes the run, which must end well with the
  // terminal showing exactly `sent`.
  static test_process::result finish_showing(test_process::child* c, int fifo,
                                             const std::string& sent) {
    close(fifo);
    auto r = c->finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == sent) << "the terminal shows something else than the FIFO's text";
    return r;
  }
#endif

  // Everything in the working directory and, where the sample path lies on
  // a drive of its own, in the top directory of that path.
  std::vector<std::string> files_seen() const {
    std::vector<std::string> all = tree(cwd_);
    // With no separate drive, or when that directory does not exist yet, the list is just the
    // working directory's tree.
    if (!on_drive_.empty() && fs::exists(on_drive_)) {
      // The top directory is listed itself, so that a run which created it and left it empty would
      // still change the list. The prefix on the entries below keeps them apart from equal names
      // in the working directory.
      all.push_back(on_drive_.generic_string());
      for (const std::string& e : tree(on_drive_)) {
        all.push_back(on_drive_.generic_string() + "/" + e);
      }
    }
    return all;
  }

  // A run whose open fails: only the message, status 1, an empty error
  // stream, and nothing created.
  void expect_only_the_open_message() {
    // This must be taken before the run, since the final comparison is between two listings and
    // not with a fixed one.
    const auto before = files_seen();
    const auto r = run();
    // A failed ASSERT leaves only this helper, so the calling test goes on with its own checks
    // afterwards.
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, open_message());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_seen(), before) << "a failed open must create nothing";
  }
};

struct sample_case {
  // GoogleTest uses this as the suffix of the test's name, so it must be unique within the suite
  // and made of letters, digits and underscores.
  const char* name;
  std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name for a parameter,
// instead of a dump of the object's bytes.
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
  // EXPECT_TRUE over == keeps a mismatch from printing a megabyte of random bytes; the size check
  // just above still gives a number to start from.
  EXPECT_TRUE(r.out == expected_stdout(bytes)) << "standard output differs from the sample";
  EXPECT_TRUE(read_file(sample_) == bytes) << "the sample file was changed";
}

#if !defined(_WIN32)
// Into a pipe the kernel cannot copy from file to file: every block goes
// through the copy's own reads and writes.
TEST_P(SampleEchoPresent, CopiesTheFileExactlyIntoAPipe) {
  const std::string& bytes = GetParam().bytes;
  write_sample(bytes);
  test_process::options opts;
  opts.out = output_to::pipe_counted;
  // One above the sample's size, so even the empty sample asks for 1 byte and not 0. The total is
  // checked separately through out_size.
  opts.keep = bytes.size() + 1;
  const auto r = test_process::run(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out_size, bytes.size());
  // The raw bytes are the expectation, without expected_stdout, because this test is built only
  // where text mode changes nothing.
  EXPECT_TRUE(r.out == bytes) << "the pipe shows something else than the sample";
}
#endif

// Lengths 0 to 600 put line ends at many different offsets, in 180300 letters plus 601 line feeds,
// 180901 bytes in all. The letter moves on with each line (1 is b, 25 is z, 26 is a), so a lost or
// doubled line shows up in the comparison.
std::string lines_of_every_length() {
  std::string s;
  for (int n = 0; n <= 600; ++n) {
    s += std::string(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26)) + "\n";
  }
  return s;
}

std::string crlf_lines_of_every_length() {
  std::string s;
  for (int n = 0; n <= 600; ++n) {
    s += std::string(static_cast<std::size_t>(n), static_cast<char>('A' + n % 26)) + "\r\n";
  }
  return s;
}

// The s suffix on nul_bytes is needed: as a plain literal it would end at the first zero byte and
// leave just "before". The block case is 131072 + 1 = 131073 bytes.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleEchoPresent,
    testing::Values(sample_case{"text", "Sing, copy, every line\nonce, in order.\n"},
                    sample_case{"empty", ""}, sample_case{"one_byte", "x"},
                    sample_case{"no_final_lf", "first\nlast without lf"},
                    sample_case{"line_300", std::string(300, 'w') + "\nafter\n"},
                    sample_case{"percent_signs", "%s %n %% %d\n%%%%\n50% off %x\n"},
                    sample_case{"nul_bytes", "before\0after\n\0\0\0\nend\0"s},
                    sample_case{"every_length_to_600", lines_of_every_length()},
                    sample_case{"crlf_every_length_to_600", crlf_lines_of_every_length()},
                    // One byte past a read-ahead block, and past the output buffer.
                    sample_case{"block_and_one_byte", random_bytes((128 << 10) + 1, 13, true)},
                    sample_case{"random_1mib", random_bytes(1 << 20, 11)},
                    sample_case{"random_1mib_no_ctrl_z", random_bytes(1 << 20, 12, true)}),
    [](const testing::TestParamInfo<sample_case>& info) { return std::string(info.param.name); });

// The bytes on which the platforms' text modes differ, with what each shows.
struct text_mode_case {
  const char* name;
  std::string file;
  // Written out by hand rather than computed with text_read and text_written, so these cases do
  // not depend on those helpers being right.
  std::string on_windows;  // POSIX systems show the file unchanged
};

void PrintTo(const text_mode_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoTextMode : public SampleEchoE2E,
                           public testing::WithParamInterface<text_mode_case> {};

TEST_P(SampleEchoTextMode, ShowsWhatThePlatformsTextModeMakesOfIt) {
  write_sample(GetParam().file);
  const auto r = run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
#if defined(_WIN32)
  EXPECT_EQ(r.out, GetParam().on_windows);
#else
  EXPECT_EQ(r.out, GetParam().file);
#endif
}

// Take cr_cr_lf on Windows: reading turns the CR LF pair into LF, giving a, CR, LF, b, and writing
// puts a CR back before the LF, so the output equals the file. Ctrl-Z (0x1a) ends the reading,
// which is why nothing after it is expected. In crlf_across_4096 the CR is at offset 4095 and the
// LF at 4096. The literal of ctrl_z_first is split because the a and f of "after" would otherwise
// be read as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SampleEchoTextMode,
    testing::Values(
        text_mode_case{"lf", "one\ntwo\n", "one\r\ntwo\r\n"},
        text_mode_case{"crlf", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        text_mode_case{"cr_and_crlf", "dos\r\nline\r\nmac\rend\r", "dos\r\nline\r\nmac\rend\r"},
        text_mode_case{"cr_cr_lf", "a\r\r\nb", "a\r\r\nb"},
        text_mode_case{"lf_cr", "a\n\rb", "a\r\n\rb"},
        text_mode_case{"crlf_after_255", std::string(255, 'x') + "\r\nz",
                       std::string(255, 'x') + "\r\nz"},
        text_mode_case{"crlf_across_4096", std::string(4095, 'y') + "\r\nz",
                       std::string(4095, 'y') + "\r\nz"},
        text_mode_case{"ctrl_z_and_high_bytes", "one\n\x1atwo\n\xff\xfe\x80\n", "one\r\n"},
        text_mode_case{"ctrl_z_first",
                       "\x1a"
                       "after\n",
                       ""},
        text_mode_case{"cr_before_ctrl_z", "a\r\x1a\nb", "a\r"},
        text_mode_case{"nul_and_high_bytes", "a\0b\xff\n"s, "a\0b\xff\r\n"s}),
    [](const testing::TestParamInfo<text_mode_case>& info) {
      return std::string(info.param.name);
    });

TEST_F(SampleEchoE2E, MissingSampleGivesOnlyTheMessage) {
  // Only the file is absent here; the next test leaves out its directories as well.
  fs::create_directories(sample_.parent_path());
  expect_only_the_open_message();
}

TEST_F(SampleEchoE2E, MissingDirectoriesGiveOnlyTheMessage) {
  expect_only_the_open_message();
  // The helper only shows that the listing did not change; this shows that it was empty to begin
  // with.
  EXPECT_TRUE(tree(cwd_).empty()) << "a failed open must create nothing";
}

TEST_F(SampleEchoE2E, ArgumentsChangeNothing) {
  const std::string bytes = "line one\nline %s two\n";
  write_sample(bytes);
  const auto plain = run();
  // An option, format directives, the usual sign for standard input, another file's path and an
  // empty string: acting on one of them would be likely to change the output or the status.
  const auto with_args = run({"--help", "%s%n", "-", "/etc/passwd", ""});
  ASSERT_TRUE(plain.exited);
  ASSERT_TRUE(with_args.exited);
  EXPECT_EQ(with_args.status, plain.status);
  EXPECT_EQ(with_args.out, plain.out);
  // Two runs that were wrong in the same way would still agree with each other, so the output is
  // also held against the sample.
  EXPECT_EQ(with_args.out, expected_stdout(bytes));
  EXPECT_EQ(with_args.err, "");
}

TEST_F(SampleEchoE2E, SamplePathIsADirectory) {
  // Creates the sample path itself as a directory, not just its parents.
  fs::create_directories(sample_);
  const auto r = run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
#if defined(_WIN32)
  // The Microsoft runtime does not open a directory as a file.
  EXPECT_EQ(r.out, open_message());
#else
  // A POSIX system opens it; the first read fails (EISDIR).
  EXPECT_EQ(r.out, read_message());
#endif
  EXPECT_EQ(r.err, "");
}

// What the sample path holds.
enum class sample_state { text, empty, missing };

struct broken_output_case {
  const char* name;
  output_to out;
  sample_state sample;
};

void PrintTo(const broken_output_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoBrokenOutput : public SampleEchoE2E,
                               public testing::WithParamInterface<broken_output_case> {};

// Output that never arrived is not reported as a success, and the error
// stream stays silent about it.
TEST_P(SampleEchoBrokenOutput, FailsQuietlyWithStatusOne) {
  // The missing state matches neither branch, so not even the parent directories are created.
  if (GetParam().sample == sample_state::text) {
    write_sample("a line that cannot be written\n" + std::string(100000, 'z') + "\n");
  } else if (GetParam().sample == sample_state::empty) {
    write_sample("");  // nothing to write, but still nowhere to write it
  }
  const auto r = run({}, GetParam().out);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

// There is no write_fails case with an empty sample, since without bytes to write no write could
// fail. A closed output counts as a failure even then.
INSTANTIATE_TEST_SUITE_P(
    Outputs, SampleEchoBrokenOutput,
    testing::Values(
        broken_output_case{"write_fails", output_to::write_fails, sample_state::text},
        broken_output_case{"closed", output_to::closed, sample_state::text},
        broken_output_case{"closed_empty_sample", output_to::closed, sample_state::empty},
        broken_output_case{"write_fails_missing_sample", output_to::write_fails,
                           sample_state::missing},
        broken_output_case{"closed_missing_sample", output_to::closed, sample_state::missing}),
    [](const testing::TestParamInfo<broken_output_case>& info) {
      return std::string(info.param.name);
    });

#if !defined(_WIN32)
// A regular sample goes out to a terminal in blocks, as into a pipe: a
// write per line (the terminal's line buffering) would be thousands.
struct terminal_case {
  const char* name;
  // A function rather than a string, so that a text of several megabytes is built when its test
  // runs and not when the suite is registered.
  std::string (*make)();
};

void PrintTo(const terminal_case& c, std::ostream* os) {
  *os << c.name;
}

std::string staged_sample() {
  return read_file(SAMPLE_ECHO_SAMPLE_TEXT);
}

// Lines of `min` to `max` characters, seeded, until `size` bytes.
std::string lines_between(std::size_t size, int min, int max, unsigned seed) {
  // A fixed seed repeats the same text on each run with the same standard library; the
  // distributions may give other values with another one.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> length(min, max);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string s;
  // The size is tested between lines, so the text ends with a whole line and may pass `size` by up
  // to `max` bytes: 165000 asked with lines of up to 800 gives at most 165800.
  while (s.size() < size) {
    const int n = length(gen);
    for (int i = 0; i < n; ++i) {
      s.push_back(static_cast<char>(letter(gen)));
    }
    s.push_back('\n');
  }
  return s;
}

std::string long_lines() {
  return lines_between(std::size_t{300} * 550, 300, 800, 3);  // several hundred lines
}

std::string text_8mib() {
  // A minimum of 0 lets empty lines in among the long ones.
  return lines_between(8u << 20, 0, 900, 4);
}

// With its line feed the first line is exactly 256 bytes; in line_256 the line feed is the 257th
// byte.
std::string line_255() {
  return std::string(255, 'a') + "\nnext\n";
}

std::string line_256() {
  return std::string(256, 'b') + "\nnext\n";
}

class SampleEchoTerminal : public SampleEchoE2E,
                           public testing::WithParamInterface<terminal_case> {};

TEST_P(SampleEchoTerminal, ShowsTheFileExactly) {
  const std::string bytes = GetParam().make();
  // An empty text would match an empty terminal and prove nothing, for instance if the staged file
  // had no content.
  ASSERT_FALSE(bytes.empty());
  write_sample(bytes);
  const auto r = run({}, output_to::terminal);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), bytes.size());
  EXPECT_TRUE(r.out == bytes) << "the terminal shows something else than the sample";
  // A negative count means that none was taken, and the limit is then skipped.
  if (r.write_calls >= 0) {  // Linux
    // One write per 64 KiB and four to spare: the 8 MiB text may take 8388608 / 65536 + 4 = 132
    // writes, a sample of a few hundred bytes 4.
    EXPECT_LE(r.write_calls, static_cast<std::int64_t>(bytes.size() / 65536 + 4))
        << "a " << bytes.size() << "-byte sample took that many writes";
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SampleEchoTerminal,
                         testing::Values(terminal_case{"staged_sample", staged_sample},
                                         terminal_case{"lines_300_to_800", long_lines},
                                         terminal_case{"text_8mib", text_8mib},
                                         terminal_case{"line_255", line_255},
                                         terminal_case{"line_256", line_256}),
                         [](const testing::TestParamInfo<terminal_case>& info) {
                           return std::string(info.param.name);
                         });

// A slow source: each line is on the terminal before the next one is
// written to the FIFO at the sample path.
TEST_F(SampleEchoE2E, FifoLinesReachTheTerminalOneByOne) {
  std::unique_ptr<test_process::child> c;
  const int fifo = start_on_terminal_with_fifo(&c);
  ASSERT_GE(fifo, 0) << "the utility did not start or did not open the FIFO";
  const std::vector<std::string> lines = {"first line\n", std::string(300, 'x') + "\n", "\n",
                                          "a line with a %s and a \0 in it\n"s,
                                          "the last line, without a line feed"};
  std::string sent;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(test_process::write_all(fifo, lines[i]));
    sent += lines[i];
    if (sent.back() == '\n') {
      const bool shown = c->wait_for_output([&](const std::string& s) { return s == sent; },
                                            std::chrono::seconds(5));
      EXPECT_TRUE(shown) << "line " << i << " was not on the terminal within 5 s";
    }
  }
  finish_showing(c.get(), fifo, sent);
}

// A FIFO at the sample path that another reader, waiting in read as cat
// does, reads too, fed a line at a time: the two take turns, as two cats
// do, and each line goes whole to one of them. (A copy that waited in poll
// got none of them; one that waited in a read of one byte left the rest of
// each line it began to the other reader.)
TEST_F(SampleEchoE2E, FifoSharedWithAnotherReaderGivesEachItsShare) {
  fs::create_directories(sample_.parent_path());
  ASSERT_EQ(mkfifo(sample_.c_str(), 0644), 0);
  // The other reader's open does not wait for a writer; its reads do.
  const int other = open(sample_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(fcntl(other, F_SETFL, fcntl(other, F_GETFL) & ~O_NONBLOCK), 0);
  test_process::options opts;
  opts.deadline = std::chrono::seconds(60);
  test_process::child c(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
  ASSERT_TRUE(c.started());
  std::string other_got;
  std::thread other_reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(other, chunk, sizeof chunk)) > 0) {
      other_got.append(chunk, static_cast<std::size_t>(n));
    }
  });
  const int fifo = test_process::open_fifo_writer(sample_, std::chrono::seconds(10));
  EXPECT_GE(fifo, 0);
  constexpr int lines = 10;
  // Time for the utility to open the FIFO and wait in its read, then a line
  // each 0.1 s, each read by one of the two long before the next comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 1; fifo >= 0 && i <= lines; ++i) {
    EXPECT_TRUE(test_process::write_all(fifo, "slow line " + std::to_string(i) + "\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (fifo >= 0) {
    close(fifo);
  }
  const auto r = c.finish();
  other_reader.join();
  close(other);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  // Each side's text is whole lines of the writer's, in the order sent.
  const auto whole_lines = [](const std::string& text, std::vector<int>* numbers) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t lf = text.find('\n', at);
      const std::string line = text.substr(at, lf == std::string::npos ? lf : lf - at);
      if (lf == std::string::npos || line.rfind("slow line ", 0) != 0) {
        return false;
      }
      numbers->push_back(std::stoi(line.substr(10)));
      at = lf + 1;
    }
    return std::is_sorted(numbers->begin(), numbers->end());
  };
  std::vector<int> ours;
  std::vector<int> theirs;
  EXPECT_TRUE(whole_lines(r.out, &ours)) << "ours is not whole lines in order: " << r.out;
  EXPECT_TRUE(whole_lines(other_got, &theirs))
      << "the other reader's is not whole lines in order: " << other_got;
  EXPECT_EQ(ours.size() + theirs.size(), static_cast<std::size_t>(lines));
  EXPECT_GE(ours.size(), 3u) << "ours got " << ours.size() << " of " << lines << " lines";
  EXPECT_LE(ours.size(), 7u) << "ours got " << ours.size() << " of " << lines << " lines";
}

// A FIFO fed in chunks of many lines, each at most PIPE_BUF bytes and so
// read at once, each sent once the one before is on the terminal: every
// chunk goes out in one write, where a write per line would be 80 each, and
// the copy waits in its read: a read a chunk and the loader's, where reading
// until something comes would be thousands (Linux: syscw and syscr of /proc/PID/io; sanitizers
// read more at start-up).
TEST_F(SampleEchoE2E, FifoChunksReachTheTerminalInOneWriteEach) {
  std::unique_ptr<test_process::child> c;
  const int fifo = start_on_terminal_with_fifo(&c);
  ASSERT_GE(fifo, 0) << "the utility did not start or did not open the FIFO";
  constexpr int chunks = 20;
  std::string sent;
  for (int i = 0; i < chunks; ++i) {
    std::string chunk;
    for (int j = 0; chunk.size() < 3900; ++j) {
      chunk += "chunk " + std::to_string(i) + ", line " + std::to_string(j) + " of about fifty\n";
    }
    ASSERT_LE(chunk.size(), 4096u);
    ASSERT_TRUE(test_process::write_all(fifo, chunk));
    sent += chunk;
    const bool shown = c->wait_for_output([&](const std::string& s) { return s == sent; },
                                          std::chrono::seconds(5));
    EXPECT_TRUE(shown) << "chunk " << i << " was not on the terminal within 5 s";
  }
  const auto r = finish_showing(c.get(), fifo, sent);
  if (r.write_calls >= 0) {  // Linux
    EXPECT_LE(r.write_calls, chunks + 4) << "writes for " << chunks << " chunks";
  }
  if (r.read_calls >= 0) {  // Linux
    EXPECT_LE(r.read_calls, 4 * chunks + 40) << "reads for " << chunks << " chunks";
  }
}
#endif

}  // namespace
