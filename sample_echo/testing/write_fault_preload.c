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
 * so that a test can tell that the fault was met.
 *
 * With SAMPLE_ECHO_SEEK_FAULT set, it also takes the place of fseeko, which
 * then fails with EIO (logged "k"): the stream of a regular file cannot be
 * set to where the kernel's copy stopped. With SAMPLE_ECHO_TELL_LOG set,
 * each ftello (an lseek of the stream's descriptor) is logged "t". */
/* syscall(), O_CLOEXEC, RTLD_NEXT, fseeko64 and ftello64, whatever the C
 * standard the build asks for; both forms of each, whatever the offsets'
 * size. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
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

static int seek_fails(void) {
  if (getenv("SAMPLE_ECHO_SEEK_FAULT") == NULL) {
    return 0;
  }
  log_fault('k');
  errno = EIO;
  return 1;
}

int fseeko(FILE* f, off_t offset, int whence) {
  if (seek_fails()) {
    return -1;
  }
  void* sym = dlsym(RTLD_NEXT, "fseeko");
  int (*next)(FILE*, off_t, int) = NULL;
  memcpy(&next, &sym, sizeof next); /* a function's address, as dlsym gives it */
  return next(f, offset, whence);
}

int fseeko64(FILE* f, off64_t offset, int whence) {
  if (seek_fails()) {
    return -1;
  }
  void* sym = dlsym(RTLD_NEXT, "fseeko64");
  int (*next)(FILE*, off64_t, int) = NULL;
  memcpy(&next, &sym, sizeof next);
  return next(f, offset, whence);
}

static void tell_seen(void) {
  if (getenv("SAMPLE_ECHO_TELL_LOG") != NULL) {
    log_fault('t');
  }
}

off_t ftello(FILE* f) {
  tell_seen();
  void* sym = dlsym(RTLD_NEXT, "ftello");
  off_t (*next)(FILE*) = NULL;
  memcpy(&next, &sym, sizeof next);
  return next(f);
}

off64_t ftello64(FILE* f) {
  tell_seen();
  void* sym = dlsym(RTLD_NEXT, "ftello64");
  off64_t (*next)(FILE*) = NULL;
  memcpy(&next, &sym, sizeof next);
  return next(f);
}
