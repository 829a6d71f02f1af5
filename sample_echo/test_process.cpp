#include "sample_echo/test_process.h"

#include <fstream>
#include <iterator>
#include <sstream>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test_process {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

capture_files fresh_capture(const std::filesystem::path& capture_dir) {
  capture_files files{capture_dir / "stdout", capture_dir / "stderr"};
  std::filesystem::create_directories(capture_dir);
  std::filesystem::remove(files.out);
  std::filesystem::remove(files.err);
  return files;
}

#if !defined(_WIN32)

void exec_child(char* const argv[], const char* cwd, int out_fd, const char* err_file) noexcept {
  const int in_fd = open("/dev/null", O_RDONLY);
  const int err_fd = open(err_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || err_fd < 0 || chdir(cwd) != 0) {
    _exit(127);
  }
  dup2(in_fd, 0);
  dup2(err_fd, 2);
  if (out_fd >= 0) {
    dup2(out_fd, 1);
  } else {
    close(1);
  }
  for (int fd : {in_fd, err_fd, out_fd}) {
    if (fd > 2) {
      close(fd);
    }
  }
  execv(argv[0], argv);
  _exit(127);
}

result run(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::filesystem::path& cwd, const std::filesystem::path& capture_dir,
           output_to out) {
  const capture_files files = fresh_capture(capture_dir);
  const std::filesystem::path& out_file = files.out;
  const std::filesystem::path& err_file = files.err;

  std::vector<std::string> owned{exe.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (std::string& a : owned) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    int out_fd = -1;
    if (out == output_to::capture) {
      out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (out == output_to::write_fails) {
      out_fd = open("/dev/full", O_WRONLY);
    }
    if (out != output_to::closed && out_fd < 0) {
      _exit(127);
    }
    exec_child(argv.data(), cwd.c_str(), out_fd, err_file.c_str());
  }

  result r;
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    return r;
  }
  r.exited = WIFEXITED(wstatus);
  r.status = r.exited ? WEXITSTATUS(wstatus) : -1;
  if (out == output_to::capture) {
    r.out = slurp(out_file);
  }
  r.err = slurp(err_file);
  return r;
}

#else  // _WIN32

namespace {

std::wstring widen(const std::string& s) {
  // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered here.
  if (s.empty()) {
    return std::wstring();
  }
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Quotes one argument so that the child's runtime splits the command line
// back into exactly that argument: backslashes count only before a quote.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring q = L"\"";
  // Backslashes are held back until the next character is known. Before a quote they are doubled
  // and one more is added to escape it: one backslash and a quote become three and a quote. Before
  // anything else they stay as they are. Those at the end are doubled, since the closing quote
  // follows them.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      q.append(2 * backslashes + 1, L'\\');
    } else {
      q.append(backslashes, L'\\');
    }
    backslashes = 0;
    q.push_back(c);
  }
  q.append(2 * backslashes, L'\\');
  q.push_back(L'"');
  return q;
}

HANDLE open_for_child(const std::filesystem::path& p, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable, without which the child could not use it. The sharing flags
  // let the child open the same file again, as when its output is its own input.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

result run(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::filesystem::path& cwd, const std::filesystem::path& capture_dir,
           output_to out) {
  const capture_files files = fresh_capture(capture_dir);
  const std::filesystem::path& out_file = files.out;
  const std::filesystem::path& err_file = files.err;

  // Drive-qualified paths: a path with a root but no drive would otherwise
  // depend on the current drive of whoever resolves it.
  const std::filesystem::path program = std::filesystem::absolute(exe);
  const std::filesystem::path dir = std::filesystem::absolute(cwd);
  std::wstring command_line = quoted(program.wstring());
  for (const std::string& a : args) {
    command_line += L' ';
    command_line += quoted(widen(a));
  }

  result r;
  HANDLE in_h = open_for_child(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE err_h = open_for_child(err_file, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE out_h = nullptr;  // output_to::closed: the child gets no handle at all
  if (out == output_to::capture) {
    out_h = open_for_child(out_file, GENERIC_WRITE, CREATE_ALWAYS);
  } else if (out == output_to::write_fails) {
    // Windows has no device that is always full. A pipe whose reading end is
    // already closed fails every write instead.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr;
    if (!CreatePipe(&read_end, &out_h, &sa, 0)) {
      out_h = INVALID_HANDLE_VALUE;
    } else {
      CloseHandle(read_end);
    }
  }

  const bool handles_ok = in_h != INVALID_HANDLE_VALUE && err_h != INVALID_HANDLE_VALUE &&
                          out_h != INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION pi{};
  bool started = false;
  if (handles_ok) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_h;
    si.hStdOutput = out_h;
    si.hStdError = err_h;
    // Only the three handles above are made inheritable here, and the tests
    // start one child at a time.
    started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, dir.c_str(), &si, &pi) != 0;
  }
  for (HANDLE h : {in_h, err_h, out_h}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }
  if (!started) {
    return r;
  }
  DWORD code = 0;
  const bool waited = WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (!waited) {
    return r;
  }
  // A process ended by an unhandled exception exits with its NTSTATUS, an
  // error code of 0xC0000000 and above; that is the counterpart of a signal.
  r.exited = code < 0xC0000000u;
  r.status = r.exited ? static_cast<int>(code) : -1;
  if (out == output_to::capture) {
    r.out = slurp(out_file);
  }
  r.err = slurp(err_file);
  return r;
}

#endif

}  // namespace test_process
