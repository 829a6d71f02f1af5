// copies_onto_itself on streams made here: the same file through two streams
// and through a link, files of the sizes that matter, and the streams for
// which no answer can be had. Then the answers that the Windows queries lead
// to, on records made here, since Wine cannot show most of them.
#include "sample_echo/same_file.h"

#include "sample_echo/same_file_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "sample_echo/testing/descriptor_zero_test.h"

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

int descriptor_of(std::FILE* f) {
#if defined(_WIN32)
  return _fileno(f);
#else
  return fileno(f);
#endif
}

std::FILE* stream_on(int fd, const char* mode) {
#if defined(_WIN32)
  return _fdopen(fd, mode);
#else
  return fdopen(fd, mode);
#endif
}

// Runs `check` with the descriptor of `f` closed, and then opens it again.
template <typename Check>
void with_descriptor_closed(std::FILE* f, Check check) {
  const int fd = descriptor_of(f);
#if defined(_WIN32)
  const int saved = _dup(fd);
  ASSERT_EQ(_close(fd), 0);
  check();
  ASSERT_EQ(_dup2(saved, fd), 0);
  (void)_close(saved);
#else
  const int saved = dup(fd);
  ASSERT_EQ(close(fd), 0);
  check();
  ASSERT_EQ(dup2(saved, fd), fd);
  (void)close(saved);
#endif
}

// A stream whose descriptor is closed gives no answer, input or output.
TEST_F(CopiesOntoItself, ClosedDescriptorsAreNoAnswer) {
  const fs::path sample = file("sample", "text\n");
  std::FILE* in = open(sample, "rb");
  std::FILE* out = open(sample, "ab");
  ASSERT_TRUE(copies_onto_itself(in, out));
  with_descriptor_closed(in, [&] {
    EXPECT_FALSE(copies_onto_itself(in, out)) << "an input whose descriptor is closed";
  });
  with_descriptor_closed(out, [&] {
    EXPECT_FALSE(copies_onto_itself(in, out)) << "an output whose descriptor is closed";
  });
  EXPECT_TRUE(copies_onto_itself(in, out)) << "both open again";
}

// Runs `check` with the stream `f` moved onto descriptor 0, as a process
// started with standard input closed opens its first file there.
template <typename Check>
void with_stream_at_zero(const fs::path& p, const char* mode, Check check) {
  std::FILE* f = std::fopen(p.string().c_str(), mode);
  ASSERT_NE(f, nullptr);
  const descriptor_zero_as zero(descriptor_of(f));
  (void)std::fclose(f);
  ASSERT_TRUE(zero.moved());
  std::FILE* at_zero = stream_on(0, mode);
  ASSERT_NE(at_zero, nullptr);
  ASSERT_EQ(descriptor_of(at_zero), 0);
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

#if !defined(_WIN32)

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

// What the Windows queries could find for a file of 5 bytes; the
// identifier's first and last bytes given, the others zero.
file_facts by_id(std::uint64_t volume, unsigned char first, unsigned char last) {
  file_facts f{};
  f.id_known = true;
  f.id_volume = volume;
  f.id[0] = first;
  f.id[15] = last;
  f.times_known = true;
  f.size = 5;
  f.change_time = 132'000'000'000'000'001;
  f.write_time = 132'000'000'000'000'002;
  return f;
}

// The same, where the 128-bit identifier was not had (what its bytes hold then
// counts for nothing) and the file index was.
file_facts by_index(std::uint32_t volume, std::uint32_t low, std::uint32_t high) {
  file_facts f = by_id(7, 1, 2);
  f.id_known = false;
  f.index_known = true;
  f.index_volume = volume;
  f.index_low = low;
  f.index_high = high;
  return f;
}

file_facts with(file_facts f, void (*change)(file_facts*)) {
  change(&f);
  return f;
}
void larger(file_facts* f) {
  f->size += 1;
}
void changed(file_facts* f) {
  f->change_time += 1;
}
void written(file_facts* f) {
  f->write_time += 1;
}
void no_times(file_facts* f) {
  f->times_known = false;
}
void no_id(file_facts* f) {
  f->id_known = false;
}
void no_index(file_facts* f) {
  f->index_known = false;
}
void index_of_one(file_facts* f) {
  f->index_known = true;
  f->index_volume = 7;
  f->index_low = 1;
}
void index_of_two(file_facts* f) {
  f->index_known = true;
  f->index_volume = 7;
  f->index_low = 2;
}

struct facts_case {
  const char* name;
  file_facts out;
  file_facts in;
  bool identified;
  bool need_times;
  bool same;
};

void PrintTo(const facts_case& c, std::ostream* os) {
  *os << c.name;
}

class FileFacts : public testing::TestWithParam<facts_case> {};

TEST_P(FileFacts, Answer) {
  const facts_case& c = GetParam();
  EXPECT_EQ(file_facts_identified(&c.out, &c.in), c.identified) << c.name;
  EXPECT_EQ(file_facts_need_times(&c.out, &c.in), c.need_times) << c.name;
  EXPECT_EQ(file_facts_same_file(&c.out, &c.in), c.same) << c.name;
  // The answers do not depend on which of the two is the output.
  EXPECT_EQ(file_facts_identified(&c.in, &c.out), c.identified) << c.name << " swapped";
  EXPECT_EQ(file_facts_need_times(&c.in, &c.out), c.need_times) << c.name << " swapped";
  EXPECT_EQ(file_facts_same_file(&c.in, &c.out), c.same) << c.name << " swapped";
}

const file_facts id = by_id(7, 1, 2);

INSTANTIATE_TEST_SUITE_P(
    Windows, FileFacts,
    testing::Values(
        // A known volume and identifier on both sides decides alone.
        facts_case{"equal_ids", id, id, true, false, true},
        facts_case{"equal_ids_times_apart", id, with(id, changed), true, false, true},
        facts_case{"ids_apart_in_first_byte", id, by_id(7, 3, 2), true, false, false},
        facts_case{"ids_apart_in_last_byte", id, by_id(7, 1, 3), true, false, false},
        facts_case{"volumes_apart", id, by_id(8, 1, 2), true, false, false},
        // Volume 0 is not known: equal identifiers leave it to the size and times.
        facts_case{"out_volume_zero", by_id(0, 1, 2), id, true, true, true},
        facts_case{"in_volume_zero", id, by_id(0, 1, 2), true, true, true},
        facts_case{"both_volumes_zero", by_id(0, 1, 2), by_id(0, 1, 2), true, true, true},
        facts_case{"volume_zero_sizes_apart", by_id(0, 1, 2), with(id, larger), true, true, false},
        facts_case{"volume_zero_change_times_apart", by_id(0, 1, 2), with(id, changed), true, true,
                   false},
        facts_case{"volume_zero_write_times_apart", by_id(0, 1, 2), with(id, written), true, true,
                   false},
        facts_case{"volume_zero_times_not_had", with(by_id(0, 1, 2), no_times), id, true, true,
                   false},
        facts_case{"volume_zero_ids_apart", by_id(0, 1, 2), by_id(0, 1, 3), true, false, false},
        // An identifier of zeros is not known either, never a difference.
        facts_case{"out_id_zeros", by_id(7, 0, 0), id, true, true, true},
        facts_case{"in_id_zeros", id, by_id(7, 0, 0), true, true, true},
        facts_case{"both_ids_zeros", by_id(7, 0, 0), by_id(7, 0, 0), true, true, true},
        facts_case{"id_zeros_sizes_apart", by_id(7, 0, 0), with(id, larger), true, true, false},
        facts_case{"id_zeros_volumes_apart", by_id(8, 0, 0), id, true, true, true},
        facts_case{"id_zeros_times_not_had", with(by_id(7, 0, 0), no_times), id, true, true, false},
        // The file index where the identifier was not had for both; the
        // identifier bytes either side holds then count for nothing.
        facts_case{"index_equal", by_index(7, 1, 2), by_index(7, 1, 2), true, false, true},
        facts_case{"index_low_apart", by_index(7, 1, 2), by_index(7, 3, 2), true, false, false},
        facts_case{"index_high_apart", by_index(7, 1, 2), by_index(7, 1, 3), true, false, false},
        facts_case{"index_volumes_apart", by_index(7, 1, 2), by_index(8, 1, 2), true, false, false},
        facts_case{"index_only_high", by_index(7, 0, 2), by_index(7, 0, 2), true, false, true},
        facts_case{"index_volume_zero", by_index(0, 1, 2), by_index(7, 1, 2), true, true, true},
        facts_case{"index_zeros", by_index(7, 0, 0), by_index(7, 0, 0), true, true, true},
        facts_case{"index_zeros_write_times_apart", by_index(7, 0, 0),
                   with(by_index(7, 0, 0), written), true, true, false},
        facts_case{"index_where_one_id_not_had", with(by_id(7, 9, 9), index_of_one),
                   by_index(7, 1, 0), true, false, true},
        facts_case{"index_apart_where_one_id_not_had", with(id, index_of_one), by_index(7, 2, 0),
                   true, false, false},
        facts_case{"ids_over_equal_index", with(id, index_of_one),
                   with(by_id(7, 9, 9), index_of_one), true, false, false},
        facts_case{"ids_over_index_apart", with(id, index_of_one), with(id, index_of_two), true,
                   false, true},
        // Neither query answered for both: no answer, whatever else is known.
        facts_case{"no_id_no_index", with(id, no_id), with(id, no_id), false, false, false},
        facts_case{"id_on_one_index_on_other", id, by_index(7, 1, 2), false, false, false},
        facts_case{"index_on_one_only", by_index(7, 1, 2), with(by_index(7, 1, 2), no_index), false,
                   false, false}),
    [](const testing::TestParamInfo<facts_case>& info) { return std::string(info.param.name); });

}  // namespace
