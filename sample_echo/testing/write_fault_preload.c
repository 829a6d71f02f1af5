/* Loaded into the utility with LD_PRELOAD by its write-fault tests: takes the
 * place of write(2) for the program's own calls (the C library's streams
 * call the system without it), and upsets the first writes to descriptor 1
 * as a slow pipe or a non-blocking descriptor may. SAMPLE_ECHO_WRITE_FAULT
 * lists what each write to descriptor 1 does, in order, one letter a write:
 * "s" takes only its first 1000 bytes, "r" takes nothing and fails with
 * EAGAIN, "z" takes nothing and returns 0, "." takes what the system takes.
 * Every write after the list is left alone, unless the list ends in "*":
 * then each does what the letter before the "*" says. Each upset write is
 * logged, one letter a line, in the file named by SAMPLE_ECHO_WRITE_FAULT_LOG,
 * so that a test can tell that the fault was met. */
/* syscall() and O_CLOEXEC, whatever the C standard the build asks for. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static size_t writes_seen;

static ssize_t system_write(int fd, const void* buf, size_t n) {
  return (ssize_t)syscall(SYS_write, fd, buf, n);
}

static void log_fault(char what) {
  const char* path = getenv("SAMPLE_ECHO_WRITE_FAULT_LOG");
  if (path == NULL) {
    return;
  }
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const char line[2] = {what, '\n'};
    (void)system_write(fd, line, sizeof line);
    (void)close(fd);
  }
}

ssize_t write(int fd, const void* buf, size_t n) {
  const char* plan = getenv("SAMPLE_ECHO_WRITE_FAULT");
  if (fd != 1 || plan == NULL) {
    return system_write(fd, buf, n);
  }
  const size_t k = writes_seen++;
  const size_t len = strlen(plan);
  char what = '.';
  if (k < len) {
    what = plan[k];
  }
  if (len >= 2 && plan[len - 1] == '*' && k >= len - 1) {
    what = plan[len - 2];  // the "*" and every write after it
  }
  if (what == 'r') {
    log_fault(what);
    errno = EAGAIN;
    return -1;
  }
  if (what == 'z') {
    log_fault(what);
    return 0;
  }
  if (what == 's' && n > 1000) {
    log_fault(what);
    return system_write(fd, buf, 1000);
  }
  return system_write(fd, buf, n);
}
