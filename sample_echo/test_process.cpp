#include "sample_echo/test_process.h"

#include <fstream>
#include <iterator>
#include <sstream>

#if !defined(_WIN32)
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

#if !defined(_WIN32)

result run(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::filesystem::path& cwd, const std::filesystem::path& capture_dir,
           output_to out) {
  const std::filesystem::path out_file = capture_dir / "stdout";
  const std::filesystem::path err_file = capture_dir / "stderr";
  std::filesystem::create_directories(capture_dir);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);

  std::vector<std::string> owned{exe.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    int in_fd = open("/dev/null", O_RDONLY);
    int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out_fd = -1;
    if (out == output_to::capture) {
      out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (out == output_to::dev_full) {
      out_fd = open("/dev/full", O_WRONLY);
    }
    if (in_fd < 0 || err_fd < 0 || (out != output_to::closed && out_fd < 0) ||
        chdir(cwd.c_str()) != 0) {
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
    execv(argv[0], argv.data());
    _exit(127);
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

#endif

}  // namespace test_process
