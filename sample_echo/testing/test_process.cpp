/*
 * Starts a program as a child process with a chosen standard output, collects its streams and how
 * it ended, and makes the files, bytes and directories such tests need. On POSIX systems the
 * `child` constructor spawns the process, wait_for_output() or read_output() may look at it while
 * it runs, and finish() reaps it and fills the result. Terminal output is gathered by a thread
 * that shares its text and flags with the caller under mutex_. On Windows run() does the whole job
 * itself. Both kill a child that passes its deadline or its output file limit.
 */
#include "sample_echo/testing/test_process.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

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
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace test_process {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
// keeps line endings and control characters as they are on disk.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists what lies below `root`, directories included, as relative paths with forward slashes, for
// example "a" and "a/b.txt". A missing root gives an empty list.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> entries;
  if (!fs::exists(root)) {
    return entries;
  }
  for (const auto& e :
       fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    entries.push_back(fs::relative(e.path(), root).generic_string());
  }
  // Directory iteration has no specified order, so sorting is what makes two listings comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

#if defined(_WIN32)
// What a text-mode read yields on Windows: reading stops at the first Ctrl-Z and "\r\n" becomes
// "\n", while a '\r' not followed by '\n' stays. So "a\r\nb\rc\x1a" followed by more bytes gives
// "a\nb\rc".
std::string text_read(const std::string& file) {
  std::string text;
  for (std::size_t i = 0; i < file.size() && file[i] != '\x1a'; ++i) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
      continue;
    }
    text.push_back(file[i]);
  }
  return text;
}

// The opposite direction: a '\r' goes before each '\n', even where one is already there, so
// "a\r\n" becomes "a\r\r\n".
std::string text_written(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') {
      shown.push_back('\r');
    }
    shown.push_back(c);
  }
  return shown;
}
#else
// POSIX systems have no separate text mode, so both conversions return their input unchanged and
// tests can call them on either platform.
std::string text_read(const std::string& file) {
  return file;
}

std::string text_written(const std::string& text) {
  return text;
}
#endif

// The same `n` and `seed` give the same bytes on each platform, since the output of std::mt19937
// is fixed by the standard and the bytes are taken by shifts, not from memory order.
std::string random_bytes(std::size_t n, std::uint32_t seed, bool no_ctrl_z) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t v = gen();
    // One generator value supplies four bytes, lowest first. The second bound cuts the last group
    // short: for n = 6 the second value supplies two bytes.
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) {
      s[i + k] = static_cast<char>(v >> (8 * k));
    }
  }
  if (no_ctrl_z) {
    // Replacing rather than erasing keeps the length at `n`. A Ctrl-Z would end a text-mode read
    // on Windows, as in text_read().
    std::replace(s.begin(), s.end(), '\x1a', '\r');
  }
  return s;
}

void write_sparse_file(const fs::path& p, const std::string& first, std::uint64_t size,
                       const std::string& last) {
  // Seeking past the end and writing there leaves a hole on POSIX systems
  // (and under Wine, whose writes at an offset are the host's).
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(first.data(), static_cast<std::streamsize>(first.size()));
  // `size` is the length of the whole file, so `last` starts at size - last.size(): with size 1000
  // and a `last` of 4 bytes it is written at 996. `size` must be at least first.size() +
  // last.size(), or the two ends overlap.
  f.seekp(static_cast<std::streamoff>(size - last.size()));
  f.write(last.data(), static_cast<std::streamsize>(last.size()));
}

namespace {

struct capture_files {
  fs::path out;
  fs::path err;
};

// Whether the output file has grown past its limit.
bool over_limit(const options& opts) {
  // Zero means that no limit is set, and out_path is then not looked at.
  if (opts.out_path_limit == 0) {
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(opts.out_path, ec);
  // A size that cannot be read counts as within the limit, and so does a file of exactly the
  // limit.
  return !ec && size > opts.out_path_limit;
}

// The capture directory is created and any earlier captures are removed.
capture_files fresh_capture(const fs::path& capture_dir) {
  capture_files files{capture_dir / "stdout", capture_dir / "stderr"};
  fs::create_directories(capture_dir);
  // Old captures must go even though the child's own open would truncate them: with a child that
  // does not start, or an output mode that captures nothing, an earlier run's file would otherwise
  // stay. Removing a missing file is not an error.
  fs::remove(files.out);
  fs::remove(files.err);
  return files;
}

}  // namespace

#if !defined(_WIN32)

namespace {

// Opens a pseudo-terminal whose slave side passes bytes unchanged (no output
// processing, no echo). Returns false, with nothing left open, on failure.
bool open_raw_terminal(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0) {
    return false;
  }
  const char* name = nullptr;
  // The order matters: the slave side can be opened once the master has been granted and unlocked,
  // and its name comes from the master.
  if (grantpt(*master) == 0 && unlockpt(*master) == 0 && (name = ptsname(*master)) != nullptr) {
    *slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (*slave >= 0 && tcgetattr(*slave, &t) == 0) {
      cfmakeraw(&t);
      if (tcsetattr(*slave, TCSANOW, &t) == 0) {
        return true;
      }
    }
    if (*slave >= 0) {
      close(*slave);
    }
  }
  close(*master);
  return false;
}

// Reads up to `n` bytes from `fd`, waiting no later than `until`.
std::string read_some(int fd, std::size_t n, std::chrono::steady_clock::time_point until) {
  std::string got;
  char buf[64];
  // May return fewer than `n` bytes, at the deadline, at end of file or on an error; the caller
  // cannot tell which. Since no read asks for more than is still wanted, bytes past `n` stay in
  // the pipe: for n = 100 the requests are at most 64 and then what remains.
  while (got.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The remaining time is cut to whole milliseconds, so less than one millisecond left already
    // counts as expired.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) {
      break;
    }
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// output_to::pipe_counted: reads `fd` to its end, no later than `until`,
// keeping only the counts and the two ends.
void count_pipe(int fd, std::size_t keep, std::chrono::steady_clock::time_point until, result* r) {
  // A large buffer kept on the heap, because the output counted here can be far larger than what
  // is worth storing.
  std::vector<char> buf(std::size_t{1} << 20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return;
    }
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got <= 0) {
      return;
    }
    const auto n = static_cast<std::size_t>(got);
    const char* end = buf.data() + n;
    r->out_size += n;
    r->out_nonzero +=
        n - static_cast<std::size_t>(std::count(buf.cbegin(), buf.cbegin() + got, '\0'));
    // The head fills up to `keep` bytes over as many reads as it takes and is left alone from then
    // on.
    if (r->out.size() < keep) {
      r->out.append(buf.data(), std::min(n, keep - r->out.size()));
    }
    // A read of at least `keep` bytes replaces the tail outright. A shorter one is appended and
    // the excess dropped from the front: with keep 4, a tail "ab" and a read of "cde" give
    // "abcde", then "bcde".
    if (n >= keep) {
      r->out_tail.assign(end - keep, end);
    } else {
      r->out_tail.append(buf.data(), n);
      if (r->out_tail.size() > keep) {
        r->out_tail.erase(0, r->out_tail.size() - keep);
      }
    }
  }
}

// One count of /proc/PID/io ("rchar:", "syscw:") of an ended child, while it
// is still a zombie; -1 where not known.
std::int64_t io_count_of(pid_t pid, const char* name) {
#if defined(__linux__)
  std::ifstream io("/proc/" + std::to_string(static_cast<long>(pid)) + "/io");
  std::string key;
  std::int64_t value = 0;
  // The file holds lines of a name and a number, and the name is read together with its colon, so
  // `name` must contain the colon too.
  while (io >> key >> value) {
    if (key == name) {
      return value;
    }
  }
#else
  (void)pid;
  (void)name;
#endif
  return -1;
}

}  // namespace

child::child(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd,
             const fs::path& capture_dir, const options& opts)
    : opts_(opts) {
  // The test process itself must survive a reader that leaves; whether the
  // child does is set below.
  (void)signal(SIGPIPE, SIG_IGN);
  const capture_files files = fresh_capture(capture_dir);
  out_file_ = files.out;
  err_file_ = files.err;
  // The deadline runs from here, not from finish(), so time a test spends between the two counts
  // against the child.
  until_ = std::chrono::steady_clock::now() + opts.deadline;

  std::vector<std::string> owned{exe.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv holds pointers into the strings of `owned`, so that vector must neither grow nor go away
  // before posix_spawn has returned.
  argv.reserve(owned.size() + 1);
  for (std::string& a : owned) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The file actions below run in the child in the order in which they are added, before the
  // program is executed.
  if (opts.input_closed) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  int child_end = -1;  // the parent's copy of the child's standard output
  bool ready = true;
  switch (opts.out) {
    case output_to::capture:
      posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      break;
    case output_to::write_fails:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case output_to::closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case output_to::file_append:
      posix_spawn_file_actions_addopen(&actions, 1, opts.out_path.c_str(), O_WRONLY | O_APPEND, 0);
      break;
    case output_to::file_read_write:
      posix_spawn_file_actions_addopen(&actions, 1, opts.out_path.c_str(), O_RDWR, 0);
      break;
    case output_to::pipe_reader_closes:
    case output_to::pipe_counted: {
      int fds[2];
      // O_CLOEXEC keeps the reading end out of the child. If the child held a copy, its writes
      // would not fail after the parent closes its own.
      ready = pipe2(fds, O_CLOEXEC) == 0;
      if (ready) {
        pipe_read_ = fds[0];
        child_end = fds[1];
      }
      break;
    }
    case output_to::terminal:
      ready = open_raw_terminal(&terminal_, &child_end);
      break;
  }
  if (child_end >= 0) {
    // The duplicate on descriptor 1 does not carry the close-on-exec flag, so it survives into the
    // program while the original is closed.
    posix_spawn_file_actions_adddup2(&actions, child_end, 1);
  }
  // Added last, so that relative capture and output paths above are resolved in the parent's
  // working directory. The program is executed after it, so a relative `exe` would be looked up
  // from `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // An ignored signal stays ignored across exec, and this process ignores SIGPIPE. Unless the test
  // wants that, the default is restored in the child, so that writing to a pipe without a reader
  // ends it.
  if (!opts.sigpipe_ignored) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  std::vector<std::string> env_owned = opts.env;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    envp.push_back(*e);
  }
  for (std::string& e : env_owned) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  // When the pipe, the terminal or the spawn fails, pid_ is not set and finish() returns a default
  // result.
  if (ready && posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (child_end >= 0) {
    // Were this copy left open, the pipe would not reach its end and the terminal would not report
    // its last writer gone when the child exits.
    close(child_end);  // the child's copy is the only one left
  }
  if (terminal_ >= 0 && pid_ > 0) {
    reader_ = std::thread([this] { read_terminal(); });
  }
}

child::~child() {
  // Reached with a live pid_ when finish() was not called or did not get as far as reaping.
  // Killing first keeps finish() from waiting out the deadline.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    (void)finish();
  }
  if (reader_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_reading_ = true;
    }
    reader_.join();
  }
  for (int fd : {pipe_read_, terminal_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

// Collects what the terminal shows until its last writer closes it, or until
// told to stop.
void child::read_terminal() {
  char buf[65536];
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_reading_) {
        return;
      }
    }
    pollfd p{terminal_, POLLIN, 0};
    // The timeout of 100 ms bounds how long a request to stop goes unnoticed while the terminal is
    // silent.
    if (poll(&p, 1, 100) <= 0) {
      continue;
    }
    const ssize_t n = read(terminal_, buf, sizeof buf);
    if (n <= 0 && errno != EINTR && errno != EAGAIN) {
      const std::lock_guard<std::mutex> lock(mutex_);
      reader_done_ = true;  // EIO: every slave descriptor is closed
      shown_.notify_all();
      return;
    }
    if (n > 0) {
      // The lock covers the append alone and not the read, so a waiting test is not held up by a
      // silent terminal.
      const std::lock_guard<std::mutex> lock(mutex_);
      terminal_out_.append(buf, static_cast<std::size_t>(n));
    }
    shown_.notify_all();
  }
}

bool child::wait_for_output(const std::function<bool(const std::string&)>& ready,
                            std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `ready` gets everything shown so far, not just the newest piece, and runs with mutex_ held, so
  // it must not call wait_for_output() itself. At the timeout it is asked once more and its answer
  // is returned.
  return shown_.wait_for(lock, within, [&] { return ready(terminal_out_); });
}

std::string child::read_output(std::size_t n, std::chrono::milliseconds within) {
  // Without a pipe, or once finish() has closed it, there is nothing to read. Bytes taken here are
  // gone from the pipe and do not appear in the result of finish().
  if (pipe_read_ < 0) {
    return std::string();
  }
  return read_some(pipe_read_, n, std::chrono::steady_clock::now() + within);
}

// Works in a fixed order: empty the pipe, wait for the end or kill, look up the I/O counts, reap,
// then gather the output. A second call finds pid_ cleared and returns a default result.
result child::finish() {
  result r;
  if (pid_ <= 0) {
    return r;
  }
  // Read before waiting, because a child blocked on a full pipe would not end. After the close,
  // further writes by the child meet a pipe without a reader.
  if (pipe_read_ >= 0) {
    if (opts_.out == output_to::pipe_counted) {
      count_pipe(pipe_read_, opts_.keep, until_, &r);
    } else {
      r.out = read_some(pipe_read_, opts_.reader_takes, until_);
    }
    close(pipe_read_);
    pipe_read_ = -1;
  }
  // Waited for without reaping it first (WNOWAIT), so that what it read can
  // still be looked up.
  bool ended = false;
  for (;;) {
    // With WNOHANG, waitid also succeeds when nothing has ended yet. The zeroed si_pid then
    // differs from pid_, which is how the two cases are told apart.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      break;
    }
    if (info.si_pid == pid_) {
      ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= until_) {
      r.timed_out = true;
      kill(pid_, SIGKILL);
      break;
    }
    if (over_limit(opts_)) {
      r.over_limit = true;
      kill(pid_, SIGKILL);
      break;
    }
    const timespec pause{0, 5000000};  // 5 ms
    nanosleep(&pause, nullptr);
  }
  // A child killed in the loop above skips this, since it has not been seen as a zombie yet. The
  // lookup must come before waitpid, which removes the /proc entry.
  if (ended) {
    r.bytes_read = io_count_of(pid_, "rchar:");
    r.write_calls = io_count_of(pid_, "syscw:");
    r.read_calls = io_count_of(pid_, "syscr:");
  }
  int wstatus = 0;
  const pid_t done = waitpid(pid_, &wstatus, 0);
  // Once reaped, the number may be given to another process, so it is cleared before the
  // destructor could send a signal to it.
  pid_ = -1;
  if (done <= 0) {
    return r;
  }
  r.exited = WIFEXITED(wstatus);
  r.status = r.exited ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  if (reader_.joinable()) {
    // The child is gone, so its end of the terminal is closed: the reader
    // takes what is left and stops; a grandchild holding it open is cut off.
    const auto drain_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      (void)shown_.wait_until(lock, drain_until, [this] { return reader_done_; });
      // Set under the same lock that the reader takes to check it. If the reader has already
      // finished this changes nothing; otherwise it leaves at its next pass.
      stop_reading_ = true;
    }
    reader_.join();
    // Read without the lock, which is sound because the thread that appends to it has been joined.
    r.out = terminal_out_;
  } else if (opts_.out == output_to::capture) {
    r.out = read_file(out_file_);
  }
  r.err = read_file(err_file_);
  return r;
}

result run(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd,
           const fs::path& capture_dir, const options& opts) {
  child c(exe, args, cwd, capture_dir, opts);
  return c.finish();
}

// Opens a FIFO for writing once a reader is there, and gives up after `within`. The caller owns
// the descriptor; -1 means that no reader came or that the open failed for another reason.
int open_fifo_writer(const fs::path& path, std::chrono::seconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    // Without O_NONBLOCK the open would block until a reader appears, with no deadline. With it, a
    // missing reader shows as ENXIO, the one error that is retried.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // The flag served the open alone; it is cleared so that later writes wait for room instead
      // of failing with EAGAIN.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO || std::chrono::steady_clock::now() >= until) {
      return -1;
    }
    const timespec pause{0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
  }
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take just part of the bytes, so the loop goes on from where it stopped. On
    // false, some of the bytes may already have been written.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

#else  // _WIN32

namespace {

std::wstring widen(const std::string& s) {
  // MultiByteToWideChar reports a length of zero as an error, so the empty string is handled
  // apart.
  if (s.empty()) {
    return std::wstring();
  }
  // The first call asks for the length in UTF-16 units and the second fills a string of that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Quotes one argument so that the child's runtime splits the command line
// back into exactly that argument: backslashes count only before a quote.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument has to be quoted, or it would vanish from the command line. Backslashes
  // alone need no quoting, so C:\dir\file passes as it is.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
      // "a\\\"b".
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

// Reads up to `n` bytes from the pipe `h`, waiting no later than `until`.
std::string read_some(HANDLE h, std::size_t n, std::chrono::steady_clock::time_point until) {
  std::string got;
  char buf[64];
  while (got.size() < n && std::chrono::steady_clock::now() < until) {
    DWORD ready = 0;
    // ReadFile on an empty pipe would block past the deadline, so the pipe is peeked first and no
    // more is requested than is ready.
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &ready, nullptr)) {
      break;  // the writer is gone
    }
    if (ready == 0) {
      Sleep(1);
      continue;
    }
    DWORD r = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>({sizeof buf, n - got.size(), ready}));
    if (!ReadFile(h, buf, want, &r, nullptr) || r == 0) {
      break;
    }
    got.append(buf, r);
  }
  return got;
}

HANDLE open_for_child(const std::filesystem::path& p, DWORD access, DWORD disposition) {
  // The TRUE makes the handle inheritable, without which the child could not use it. Failure gives
  // INVALID_HANDLE_VALUE, which run() keeps apart from nullptr, its mark for a stream left out on
  // purpose.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

result run(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::filesystem::path& cwd, const std::filesystem::path& capture_dir,
           const options& opts) {
  const output_to out = opts.out;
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
  // opts.input_closed: the child gets no handle at all.
  HANDLE in_h = opts.input_closed ? nullptr : open_for_child(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE err_h = open_for_child(err_file, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE out_h = nullptr;   // output_to::closed: the child gets no handle at all
  HANDLE reader = nullptr;  // output_to::pipe_reader_closes: our end of the pipe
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
  } else if (out == output_to::file_append || out == output_to::file_read_write) {
    const DWORD access =
        out == output_to::file_append ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    out_h = open_for_child(opts.out_path, access, OPEN_EXISTING);
    // The handle has no append mode of its own here; moving its position to the end before the
    // start makes the child's output follow the existing content.
    if (out == output_to::file_append && out_h != INVALID_HANDLE_VALUE &&
        !SetFilePointerEx(out_h, LARGE_INTEGER{}, nullptr, FILE_END)) {
      CloseHandle(out_h);
      out_h = INVALID_HANDLE_VALUE;
    }
  } else if (out == output_to::pipe_reader_closes) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // The reading end is made non-inheritable, or the child would hold it too and its writes would
    // go on succeeding into the buffer after the parent closes its end.
    if (!CreatePipe(&reader, &out_h, &sa, 0) ||
        !SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0)) {
      out_h = INVALID_HANDLE_VALUE;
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
  // The child has its own copies by now. The parent's writing end must be closed before the pipe
  // is read, or read_some() would not notice that the child has gone.
  for (HANDLE h : {in_h, err_h, out_h}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }
  const auto until = std::chrono::steady_clock::now() + opts.deadline;
  if (reader != nullptr) {
    if (started) {
      r.out = read_some(reader, opts.reader_takes, until);
    }
    CloseHandle(reader);  // the reader leaves
  }
  if (!started) {
    return r;
  }
  DWORD code = 0;
  bool waited = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // In steps of 5 ms while an output file is watched, else to the deadline.
    DWORD ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (opts.out_path_limit != 0 && ms > 5) {
      ms = 5;
    }
    // Tried at least once even with no time left, so a child that ended while its pipe was being
    // read is not reported as timed out.
    waited = WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0;
    if (waited) {
      break;
    }
    if (over_limit(opts)) {
      r.over_limit = true;
      break;
    }
    if (left.count() <= 0) {
      r.timed_out = true;
      break;
    }
  }
  if (!waited) {
    TerminateProcess(pi.hProcess, 1);
    // TerminateProcess returns before the process is gone; waiting ensures that its handles are
    // released before the test goes on to its files.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  waited = waited && GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // A killed child returns here with its timed_out or over_limit flag and what the pipe gave; the
  // capture files are not read.
  if (!waited) {
    return r;
  }
  // A process ended by an unhandled exception exits with its NTSTATUS, an
  // error code of 0xC0000000 and above; that is the counterpart of a signal.
  r.exited = code < 0xC0000000u;
  // An exit code of 3 gives exited and status 3, while 0xC0000005 gives not exited and status -1.
  r.status = r.exited ? static_cast<int>(code) : -1;
  if (out == output_to::capture) {
    r.out = read_file(out_file);
  }
  r.err = read_file(err_file);
  return r;
}

#endif

bool make_sample_place(const std::filesystem::path& scratch_root, const std::string& test_name,
                       sample_place* place) {
  namespace fs = std::filesystem;
#if defined(_WIN32)
  const char* scratch = std::getenv("SAMPLE_TOOLS_SCRATCH_DRIVE_D");
  // Must be exactly "1", and is checked before anything is touched, because the next steps delete
  // D:/jeux with all it holds. On false, `place` is unchanged.
  if (scratch == nullptr || std::string(scratch) != "1") {
    return false;
  }
  place->on_drive = "D:/jeux";
  fs::remove_all(place->on_drive);
  place->sample = fs::path(sample_dir) / sample_name;
#endif
  place->base = scratch_root / test_name;
  // Leftovers of an interrupted run under the same name are cleared, so the working directory
  // starts empty.
  fs::remove_all(place->base);
  place->cwd = place->base / "cwd";
  fs::create_directories(place->cwd);
#if !defined(_WIN32)
  // A drive prefix means nothing special in a POSIX path, so a sample_dir without a leading slash
  // stays inside cwd and goes away with base. Its directories are not created here.
  place->sample = place->cwd / sample_dir / sample_name;
#endif
  return true;
}

}  // namespace test_process
