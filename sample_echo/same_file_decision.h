// Inside the same-file check: what the Windows queries found about one open
// file, and the answers drawn from two such records. No Windows API is used
// here, so the unit test checks these answers on every platform.
#ifndef SAMPLE_ECHO_SAME_FILE_DECISION_H
#define SAMPLE_ECHO_SAME_FILE_DECISION_H

#include <cstdint>

struct file_facts {
  // FILE_ID_INFO: the volume serial number and the 128-bit identifier.
  bool id_known;
  std::uint64_t id_volume;
  unsigned char id[16];
  // BY_HANDLE_FILE_INFORMATION, asked where the identifier is not known for
  // both files: the volume serial number and the 64-bit file index.
  bool index_known;
  std::uint32_t index_volume;
  std::uint32_t index_low;
  std::uint32_t index_high;
  // The size (FILE_STANDARD_INFO) and the change and write times
  // (FILE_BASIC_INFO, in 100 ns), asked where the identity cannot decide.
  bool times_known;
  std::int64_t size;
  std::int64_t change_time;
  std::int64_t write_time;
};

// Whether the two records hold an identity for both files: the 128-bit
// identifier for both, else the file index for both.
bool file_facts_identified(const file_facts* a, const file_facts* b);

// Whether the identity alone cannot tell: the two are identified, but a
// volume serial of 0 or an identifier of zeros leaves it open, and no
// difference in the identifiers settles it.
bool file_facts_need_times(const file_facts* a, const file_facts* b);

// Whether the records show one file: identified, with equal identifiers on
// one known volume; or, where that is left open, with the size and both
// times known and equal. False where the answer cannot be had.
bool file_facts_same_file(const file_facts* a, const file_facts* b);

#endif  // SAMPLE_ECHO_SAME_FILE_DECISION_H
