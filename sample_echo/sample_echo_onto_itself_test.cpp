// End to end, on the real sample_echo binary: standard output is the sample
// itself, reached in every way a user can reach it (>> onto its path, a hard
// link, a symbolic link, another spelling of its path, 1<>). A copy there
// would read back what it has just written and, appending, grow the sample
// until the disk is full; it must end at once with status 1 and leave the
// sample as it was. Every run is bounded by a deadline and by a size limit on
// the output file, so that a copy that goes on cannot fill the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "sample_echo/testing/sample_place_test.h"
#include "sample_echo/testing/test_process.h"

namespace {

namespace fs = std::filesystem;
using test_process::output_to;
using test_process::read_file;

// Larger than the read-ahead block and the output buffer together, so that
// a copy appending onto its own input never reaches the end of it.
std::string sample_text() {
  std::string s;
  for (std::size_t i = 0; s.size() < std::size_t{600} * 1000; ++i) {
    s += "line " + std::to_string(i) + " " + std::string(i * 37 % 121, 'x') + "\n";
  }
  return s;
}

// How the test names the file that becomes standard output.
enum class reach {
  sample_path,  // the sample's own path
  hard_link,    // a hard link to the sample, beside it
#if !defined(_WIN32)
  symbolic_link,   // a symbolic link to the sample, in the working directory
  directory_link,  // the sample's name inside a symbolic link to its directory
#endif
  other_spelling,  // the same path written another way (.. and .; on Windows also
                   // backslashes and other letter cases)
  other_file,      // a different file in the sample's directory
};

// What the sample holds.
enum class sample_kind {
  large,     // sample_text()
  one_byte,  // the smallest sample that must be refused
  empty,     // nothing to copy, so nothing to refuse
};

struct onto_itself_case {
  const char* name;
  reach how;
  output_to mode;  // file_append or file_read_write
  sample_kind sample = sample_kind::large;
  // Standard input closed: the sample is then opened as descriptor 0 on
  // POSIX systems.
  bool input_closed = false;
};

void PrintTo(const onto_itself_case& c, std::ostream* os) {
  *os << c.name;
}

class SampleEchoOntoItself : public sample_place_test<testing::TestWithParam<onto_itself_case>> {
 protected:
  // Makes the path that standard output is opened on.
  fs::path output_path(reach how) const {
    const fs::path dir = sample_.parent_path();
    switch (how) {
      case reach::sample_path:
        return sample_;
      case reach::hard_link:
        fs::create_hard_link(sample_, dir / "hard link.txt");
        return dir / "hard link.txt";
#if !defined(_WIN32)
      case reach::symbolic_link:
        fs::create_symlink(sample_, cwd_ / "symbolic link.txt");
        return cwd_ / "symbolic link.txt";
      case reach::directory_link:
        fs::create_directory_symlink(dir, cwd_ / "knowledge link");
        return cwd_ / "knowledge link" / sample_.filename();
#endif
      case reach::other_spelling:
#if defined(_WIN32)
        return fs::path(
            "D:\\JEUX\\Kelvarn\\omby\\..\\OMBY\\.\\knowledge\\zem training sample - iliad.TXT");
#else
        return dir.parent_path() / ".." / "omby" / "." / "knowledge" / sample_.filename();
#endif
      case reach::other_file:
        test_process::write_file(dir / "other.txt", "what the other file held\n");
        return dir / "other.txt";
    }
    return fs::path();
  }
};

TEST_P(SampleEchoOntoItself, RefusesANonEmptySampleAndCopiesAnythingElse) {
  const onto_itself_case& c = GetParam();
  const std::string bytes = c.sample == sample_kind::large      ? sample_text()
                            : c.sample == sample_kind::one_byte ? std::string("x")
                                                                : std::string();
  test_process::write_file(sample_, bytes);
  test_process::options opts;
  opts.out = c.mode;
  opts.input_closed = c.input_closed;
  opts.out_path = output_path(c.how);
  const std::string held_before = read_file(opts.out_path);
  opts.out_path_limit = 2 * held_before.size() + 2 * bytes.size() + (std::uintmax_t{1} << 20);
  opts.deadline = std::chrono::seconds(30);
  const auto r = test_process::run(SAMPLE_ECHO_EXE, {}, cwd_, base_ / "capture", opts);
  ASSERT_FALSE(r.over_limit) << "the output grew past " << opts.out_path_limit
                             << " bytes: the copy read back its own output";
  ASSERT_FALSE(r.timed_out) << "still running after " << opts.deadline.count() << " s";
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.err, "");
  const std::string sample_after = read_file(sample_);
  if (c.how == reach::other_file) {
    // Copied as into any file: appended, or written over its start.
    const std::string shown = test_process::text_written(test_process::text_read(bytes));
    std::string expected = held_before + shown;
    if (c.mode == output_to::file_read_write) {
      expected = shown + held_before.substr(std::min(shown.size(), held_before.size()));
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(opts.out_path) == expected) << "the other file does not hold the copy";
    EXPECT_TRUE(sample_after == bytes) << "the sample was changed";
    return;
  }
  // An empty sample onto itself has nothing to copy: a plain success.
  EXPECT_EQ(r.status, bytes.empty() ? 0 : 1);
  EXPECT_EQ(sample_after.size(), bytes.size()) << "the sample's size changed";
  EXPECT_TRUE(sample_after == bytes) << "the sample's bytes changed";
}

const onto_itself_case onto_itself_cases[] = {
    {"append_onto_sample", reach::sample_path, output_to::file_append},
    {"append_onto_hard_link", reach::hard_link, output_to::file_append},
#if !defined(_WIN32)
    {"append_onto_symbolic_link", reach::symbolic_link, output_to::file_append},
    {"append_through_directory_link", reach::directory_link, output_to::file_append},
#endif
    {"append_onto_other_spelling", reach::other_spelling, output_to::file_append},
    {"read_write_onto_sample", reach::sample_path, output_to::file_read_write},
    {"read_write_onto_hard_link", reach::hard_link, output_to::file_read_write},
    {"append_one_byte_onto_itself", reach::sample_path, output_to::file_append,
     sample_kind::one_byte},
    {"read_write_one_byte_onto_itself", reach::sample_path, output_to::file_read_write,
     sample_kind::one_byte},
    {"append_empty_onto_itself", reach::sample_path, output_to::file_append, sample_kind::empty},
    {"read_write_empty_onto_itself", reach::sample_path, output_to::file_read_write,
     sample_kind::empty},
    {"append_onto_sample_input_closed", reach::sample_path, output_to::file_append,
     sample_kind::large, true},
    {"append_one_byte_onto_itself_input_closed", reach::sample_path, output_to::file_append,
     sample_kind::one_byte, true},
    {"read_write_onto_sample_input_closed", reach::sample_path, output_to::file_read_write,
     sample_kind::large, true},
    {"append_onto_other_file", reach::other_file, output_to::file_append},
    {"append_onto_other_file_input_closed", reach::other_file, output_to::file_append,
     sample_kind::large, true},
    {"read_write_onto_other_file", reach::other_file, output_to::file_read_write}};

INSTANTIATE_TEST_SUITE_P(Outputs, SampleEchoOntoItself, testing::ValuesIn(onto_itself_cases),
                         [](const testing::TestParamInfo<onto_itself_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
