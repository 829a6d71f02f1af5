// Whether a copy would write into the very file that it reads.
#ifndef SAMPLE_ECHO_SAME_FILE_H
#define SAMPLE_ECHO_SAME_FILE_H

#include <cstdio>

// True when `out` is a regular file, the same file as `in`, and that file is
// not empty: a copy of `in` into `out` would then read back what it has just
// written (into an output opened for appending, without end). Any path that
// reaches the file counts, a hard or symbolic link included, since only the
// open streams are compared: the device and file number on POSIX systems; on
// Windows the volume serial number and the 128-bit file identifier, or the
// 64-bit file index where the identifier cannot be had. A volume serial of 0
// or an identifier of zeros is not known, never equal: the same size and the
// same change and write times must then show that it is one file.
//
// False in every other case, and whenever the answer cannot be had (a null
// stream, one without a descriptor, a query that fails): the copy then goes
// ahead as it would have. Neither stream is read, written or moved.
bool copies_onto_itself(std::FILE* in, std::FILE* out) noexcept;

#endif  // SAMPLE_ECHO_SAME_FILE_H
