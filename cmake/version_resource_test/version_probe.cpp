// version_probe FILE VERSION NAME KIND: reads FILE's version resource the way
// Windows reads it for the file's properties (GetFileVersionInfo and
// VerQueryValue, from version.dll) and checks it against what the build
// wrote: the fixed file and product versions VERSION.0 (VERSION is X.Y.Z),
// the file type KIND (app or dll), and the strings FileVersion and
// ProductVersion (VERSION), OriginalFilename (NAME) and ProductName in the
// language that the resource's translation table names. Prints what it read;
// status 0 when everything matches, 1 when anything differs or is missing,
// 2 on bad arguments. Built wherever the tests are, it reads resources on
// Windows only.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
// The string NAME of the resource's first translation, or "" when missing.
std::string string_value(const std::vector<char>& info, const char* name) {
  void* table = nullptr;
  UINT size = 0;
  if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &table, &size) == 0 || size < 4) {
    return "";
  }
  WORD language = 0;
  WORD code_page = 0;
  std::memcpy(&language, table, sizeof language);
  std::memcpy(&code_page, static_cast<char*>(table) + 2, sizeof code_page);
  char path[128];
  (void)std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", language, code_page,
                      name);
  void* value = nullptr;
  if (VerQueryValueA(info.data(), path, &value, &size) == 0 || size == 0) {
    return "";
  }
  return static_cast<const char*>(value);
}

int probe(const char* file, const std::string& version, const std::string& name,
          const std::string& kind) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) {
    std::printf("%s: no version resource (error %lu)\n", file, GetLastError());
    return 1;
  }
  std::vector<char> info(size);
  if (GetFileVersionInfoA(file, 0, size, info.data()) == 0) {
    std::printf("%s: GetFileVersionInfo failed (error %lu)\n", file, GetLastError());
    return 1;
  }
  void* fixed_pointer = nullptr;
  UINT fixed_size = 0;
  if (VerQueryValueA(info.data(), "\\", &fixed_pointer, &fixed_size) == 0 ||
      fixed_size < sizeof(VS_FIXEDFILEINFO)) {
    std::printf("%s: no fixed file information\n", file);
    return 1;
  }
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, fixed_pointer, sizeof fixed);
  char file_version[64];
  char product_version[64];
  (void)std::snprintf(file_version, sizeof file_version, "%lu.%lu.%lu.%lu",
                      fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xffffU,
                      fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xffffU);
  (void)std::snprintf(product_version, sizeof product_version, "%lu.%lu.%lu.%lu",
                      fixed.dwProductVersionMS >> 16, fixed.dwProductVersionMS & 0xffffU,
                      fixed.dwProductVersionLS >> 16, fixed.dwProductVersionLS & 0xffffU);
  const std::string type = fixed.dwFileType == VFT_APP   ? "app"
                           : fixed.dwFileType == VFT_DLL ? "dll"
                                                         : "other";
  struct check {
    const char* what;
    std::string got;
    std::string want;
  };
  const check checks[] = {
      {"signature", fixed.dwSignature == 0xFEEF04BDUL ? "VS_FIXEDFILEINFO" : "wrong",
       "VS_FIXEDFILEINFO"},
      {"fixed file version", file_version, version + ".0"},
      {"fixed product version", product_version, version + ".0"},
      {"file type", type, kind},
      {"FileVersion", string_value(info, "FileVersion"), version},
      {"ProductVersion", string_value(info, "ProductVersion"), version},
      {"OriginalFilename", string_value(info, "OriginalFilename"), name},
      {"ProductName", string_value(info, "ProductName"), "sample_tools"},
  };
  int status = 0;
  for (const check& c : checks) {
    const bool same = c.got == c.want;
    std::printf("%s: %s \"%s\"%s%s%s\n", file, c.what, c.got.c_str(), same ? "" : ", not \"",
                same ? "" : c.want.c_str(), same ? "" : "\"");
    if (!same) {
      status = 1;
    }
  }
  return status;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[4], "app") != 0 && std::strcmp(argv[4], "dll") != 0)) {
    (void)std::fprintf(stderr, "usage: version_probe FILE X.Y.Z NAME app|dll\n");
    return 2;
  }
#if defined(_WIN32)
  return probe(argv[1], argv[2], argv[3], argv[4]);
#else
  (void)std::fprintf(stderr, "version_probe: reads version resources on Windows only\n");
  return 2;
#endif
}
