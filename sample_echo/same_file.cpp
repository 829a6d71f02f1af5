#include "sample_echo/same_file.h"

#include <cstring>

#include "sample_echo/same_file_decision.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// The volume and the file's identifier within it, from one query for both
// files. 0 and an identifier of zeros stand for "not known".
struct identity {
  std::uint64_t volume;
  unsigned char id[sizeof file_facts{}.id];
};

bool all_zero(const unsigned char* id) {
  static const unsigned char zeros[sizeof identity{}.id] = {};
  return std::memcmp(id, zeros, sizeof zeros) == 0;
}

// The file index, which is not unique on ReFS, in the identifier's low bytes.
identity index_identity(const file_facts* f) {
  const std::uint32_t index[] = {f->index_low, f->index_high};
  identity found{f->index_volume, {}};
  std::memcpy(found.id, index, sizeof index);
  return found;
}

enum identity_answer { identity_none, identity_differs, identity_same, identity_open };

// The 128-bit identifiers where both are known, else the file indexes where
// both are known, else no answer.
identity_answer compare_identity(const file_facts* a, const file_facts* b) {
  identity ia{};
  identity ib{};
  if (a->id_known && b->id_known) {
    ia.volume = a->id_volume;
    ib.volume = b->id_volume;
    std::memcpy(ia.id, a->id, sizeof ia.id);
    std::memcpy(ib.id, b->id, sizeof ib.id);
  } else if (a->index_known && b->index_known) {
    ia = index_identity(a);
    ib = index_identity(b);
  } else {
    return identity_none;
  }
  const bool ids_known = !all_zero(ia.id) && !all_zero(ib.id);
  if (ids_known && std::memcmp(ia.id, ib.id, sizeof ia.id) != 0) {
    return identity_differs;
  }
  if (ids_known && ia.volume != 0 && ib.volume != 0) {
    return ia.volume == ib.volume ? identity_same : identity_differs;
  }
  return identity_open;
}

}  // namespace

bool file_facts_identified(const file_facts* a, const file_facts* b) {
  return compare_identity(a, b) != identity_none;
}

bool file_facts_need_times(const file_facts* a, const file_facts* b) {
  return compare_identity(a, b) == identity_open;
}

// Where the identity leaves it open, one file must show the same size and
// the same change and write times, to 100 ns, through both handles.
bool file_facts_same_file(const file_facts* a, const file_facts* b) {
  switch (compare_identity(a, b)) {
    case identity_same:
      return true;
    case identity_open:
      return a->times_known && b->times_known && a->size == b->size &&
             a->change_time == b->change_time && a->write_time == b->write_time;
    case identity_none:
    case identity_differs:
      break;
  }
  return false;
}

#if defined(_WIN32)

namespace {

// _get_osfhandle gives the handle as an integer; that is its interface.
HANDLE handle_of(std::FILE* f) {
  const int fd = _fileno(f);
  return fd < 0
             ? INVALID_HANDLE_VALUE
             : reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

bool query_id(HANDLE h, file_facts* f) {
  FILE_ID_INFO info{};
  f->id_known = GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info) != 0;
  f->id_volume = info.VolumeSerialNumber;
  std::memcpy(f->id, &info.FileId, sizeof f->id);
  return f->id_known;
}

bool query_index(HANDLE h, file_facts* f) {
  BY_HANDLE_FILE_INFORMATION info{};
  f->index_known = GetFileInformationByHandle(h, &info) != 0;
  f->index_volume = info.dwVolumeSerialNumber;
  f->index_low = info.nFileIndexLow;
  f->index_high = info.nFileIndexHigh;
  return f->index_known;
}

bool query_times(HANDLE h, file_facts* f) {
  FILE_STANDARD_INFO st{};
  FILE_BASIC_INFO times{};
  f->times_known = GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st) != 0 &&
                   GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times) != 0;
  f->size = st.EndOfFile.QuadPart;
  f->change_time = times.ChangeTime.QuadPart;
  f->write_time = times.LastWriteTime.QuadPart;
  return f->times_known;
}

bool is_empty(HANDLE h) {
  FILE_STANDARD_INFO st{};
  return GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st) == 0 ||
         st.EndOfFile.QuadPart <= 0;
}

}  // namespace

// msvcrt's fstat gives every file the number 0, so it cannot tell two files
// apart: the handles are asked instead, through KERNEL32 alone, and
// file_facts_same_file draws the answer. Wine gives volume 0 to every file of
// a drive that a user maps in dosdevices and to a handle made from a
// descriptor of its host (standard output started from a host shell), while
// the file numbers there are the host's, per file system: two files on two
// file systems may share one, and then only the size and the times tell them
// apart.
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
  file_facts o{};
  file_facts i{};
  if (!(query_id(out_h, &o) && query_id(in_h, &i)) && query_index(out_h, &o)) {
    (void)query_index(in_h, &i);
  }
  if (!file_facts_identified(&o, &i) || is_empty(in_h)) {
    return false;
  }
  if (file_facts_need_times(&o, &i) && query_times(out_h, &o)) {
    (void)query_times(in_h, &i);
  }
  return file_facts_same_file(&o, &i);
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
