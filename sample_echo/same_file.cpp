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

// The volume and the file's identifier within it, as one query gives them
// for both handles. 0 and an identifier of zeros stand for "not known".
struct file_identity {
  unsigned long long volume;
  unsigned char id[16];
};

bool all_zero(const unsigned char* id) {
  static const unsigned char zeros[16] = {};
  return std::memcmp(id, zeros, sizeof zeros) == 0;
}

// The file system's 128-bit identifier (FILE_ID_INFO) for both; where that
// query fails for either, the 64-bit file index for both, which is not unique
// on ReFS, in the identifier's low bytes. False when neither answers for both.
bool identify(HANDLE a, HANDLE b, file_identity* ia, file_identity* ib) {
  FILE_ID_INFO fa{};
  FILE_ID_INFO fb{};
  if (GetFileInformationByHandleEx(a, FileIdInfo, &fa, sizeof fa) != 0 &&
      GetFileInformationByHandleEx(b, FileIdInfo, &fb, sizeof fb) != 0) {
    ia->volume = fa.VolumeSerialNumber;
    ib->volume = fb.VolumeSerialNumber;
    std::memcpy(ia->id, &fa.FileId, sizeof ia->id);
    std::memcpy(ib->id, &fb.FileId, sizeof ib->id);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION ha{};
  BY_HANDLE_FILE_INFORMATION hb{};
  if (GetFileInformationByHandle(a, &ha) == 0 || GetFileInformationByHandle(b, &hb) == 0) {
    return false;
  }
  const DWORD index_a[2] = {ha.nFileIndexLow, ha.nFileIndexHigh};
  const DWORD index_b[2] = {hb.nFileIndexLow, hb.nFileIndexHigh};
  *ia = file_identity{ha.dwVolumeSerialNumber, {}};
  *ib = file_identity{hb.dwVolumeSerialNumber, {}};
  std::memcpy(ia->id, index_a, sizeof index_a);
  std::memcpy(ib->id, index_b, sizeof index_b);
  return true;
}

// With no volume or no identifier to go by, one file must show the same
// size and the same change and write times, to 100 ns, through both handles.
bool same_size_and_times(HANDLE a, HANDLE b) {
  FILE_STANDARD_INFO sa{};
  FILE_STANDARD_INFO sb{};
  FILE_BASIC_INFO ta{};
  FILE_BASIC_INFO tb{};
  return GetFileInformationByHandleEx(a, FileStandardInfo, &sa, sizeof sa) != 0 &&
         GetFileInformationByHandleEx(b, FileStandardInfo, &sb, sizeof sb) != 0 &&
         GetFileInformationByHandleEx(a, FileBasicInfo, &ta, sizeof ta) != 0 &&
         GetFileInformationByHandleEx(b, FileBasicInfo, &tb, sizeof tb) != 0 &&
         sa.EndOfFile.QuadPart == sb.EndOfFile.QuadPart &&
         ta.ChangeTime.QuadPart == tb.ChangeTime.QuadPart &&
         ta.LastWriteTime.QuadPart == tb.LastWriteTime.QuadPart;
}

bool is_empty(HANDLE h) {
  FILE_STANDARD_INFO st{};
  return GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st) == 0 ||
         st.EndOfFile.QuadPart <= 0;
}

}  // namespace

// msvcrt's fstat gives every file the number 0, so it cannot tell two files
// apart: the handles are asked instead, through KERNEL32 alone. Wine gives
// volume 0 to every file of a drive that a user maps in dosdevices and to a
// handle made from a descriptor of its host (standard output started from a
// host shell), while the file numbers there are the host's, per file
// system: two files on two file systems may share one, and then only the
// size and the times tell them apart.
bool copies_onto_itself(std::FILE* in, std::FILE* out) noexcept {
  if (in == nullptr || out == nullptr) {
    return false;
  }
  const HANDLE out_h = handle_of(out);
  if (out_h == INVALID_HANDLE_VALUE || GetFileType(out_h) != FILE_TYPE_DISK) {
    return false;
  }
  const HANDLE in_h = handle_of(in);
  file_identity o{};
  file_identity i{};
  if (in_h == INVALID_HANDLE_VALUE || !identify(out_h, in_h, &o, &i) || is_empty(in_h)) {
    return false;
  }
  const bool ids_known = !all_zero(o.id) && !all_zero(i.id);
  if (ids_known && std::memcmp(o.id, i.id, sizeof o.id) != 0) {
    return false;
  }
  if (ids_known && o.volume != 0 && i.volume != 0) {
    return o.volume == i.volume;
  }
  return same_size_and_times(out_h, in_h);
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
