#include "sample_echo/same_file.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include <cstring>
#else
#include <sys/stat.h>
#endif

#if defined(_WIN32)

namespace {

// _get_osfhandle gives the handle as an integer; that is its interface.
HANDLE handle_of(std::FILE* f) {
  const int fd = _fileno(f);
  return fd < 0
             ? INVALID_HANDLE_VALUE
             : reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

// msvcrt's fstat gives every file the number 0, so it cannot tell two files
// apart: the handles are asked instead, through KERNEL32 alone.
bool copies_onto_itself(std::FILE* in, std::FILE* out) noexcept {
  if (in == nullptr || out == nullptr) {
    return false;
  }
  const HANDLE out_h = handle_of(out);
  if (out_h == INVALID_HANDLE_VALUE || GetFileType(out_h) != FILE_TYPE_DISK) {
    return false;
  }
  const HANDLE in_h = handle_of(in);
  if (in_h == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION o{};
  BY_HANDLE_FILE_INFORMATION i{};
  if (GetFileInformationByHandle(out_h, &o) != 0 && GetFileInformationByHandle(in_h, &i) != 0) {
    return o.dwVolumeSerialNumber == i.dwVolumeSerialNumber &&
           o.nFileIndexHigh == i.nFileIndexHigh && o.nFileIndexLow == i.nFileIndexLow &&
           (i.nFileSizeHigh != 0 || i.nFileSizeLow != 0);
  }
  // Wine cannot name the volume of a handle made from a descriptor of its
  // host, as standard output is when a host shell starts the program: the
  // call above fails for it, and the one below gives it volume 0. The file
  // number is still the host's; with no volume to go by, the same size and
  // the same change and write times, to 100 ns, must show it is one file.
  FILE_ID_INFO out_id{};
  FILE_ID_INFO in_id{};
  if (GetFileInformationByHandleEx(out_h, FileIdInfo, &out_id, sizeof out_id) == 0 ||
      GetFileInformationByHandleEx(in_h, FileIdInfo, &in_id, sizeof in_id) == 0 ||
      std::memcmp(&out_id.FileId, &in_id.FileId, sizeof out_id.FileId) != 0) {
    return false;
  }
  FILE_STANDARD_INFO out_std{};
  FILE_STANDARD_INFO in_std{};
  if (GetFileInformationByHandleEx(out_h, FileStandardInfo, &out_std, sizeof out_std) == 0 ||
      GetFileInformationByHandleEx(in_h, FileStandardInfo, &in_std, sizeof in_std) == 0 ||
      in_std.EndOfFile.QuadPart <= 0) {
    return false;
  }
  if (out_id.VolumeSerialNumber == in_id.VolumeSerialNumber) {
    return true;
  }
  FILE_BASIC_INFO out_times{};
  FILE_BASIC_INFO in_times{};
  return out_id.VolumeSerialNumber == 0 &&
         GetFileInformationByHandleEx(out_h, FileBasicInfo, &out_times, sizeof out_times) != 0 &&
         GetFileInformationByHandleEx(in_h, FileBasicInfo, &in_times, sizeof in_times) != 0 &&
         out_std.EndOfFile.QuadPart == in_std.EndOfFile.QuadPart &&
         out_times.ChangeTime.QuadPart == in_times.ChangeTime.QuadPart &&
         out_times.LastWriteTime.QuadPart == in_times.LastWriteTime.QuadPart;
}

#else

bool copies_onto_itself(std::FILE* in, std::FILE* out) noexcept {
  if (in == nullptr || out == nullptr) {
    return false;
  }
  const int out_fd = fileno(out);
  struct stat o {};
  if (out_fd < 0 || fstat(out_fd, &o) != 0 || !S_ISREG(o.st_mode)) {
    return false;
  }
  const int in_fd = fileno(in);
  struct stat i {};
  return in_fd >= 0 && fstat(in_fd, &i) == 0 && i.st_dev == o.st_dev && i.st_ino == o.st_ino &&
         i.st_size > 0;
}

#endif
