// Test support: descriptor 0 lent to another open file for a scope,
// as a process started with standard input closed opens its first file
// there. Whatever ends the scope, a failed assertion included, descriptor 0
// is then what it was before, or closed where it was closed.
#ifndef SAMPLE_ECHO_TESTING_DESCRIPTOR_ZERO_TEST_H
#define SAMPLE_ECHO_TESTING_DESCRIPTOR_ZERO_TEST_H

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

class descriptor_zero_as {
 public:
  // Makes descriptor 0 a duplicate of `fd`; moved() tells whether it did.
  explicit descriptor_zero_as(int fd) : saved_(dup_of(0)), moved_(dup_onto(fd, 0) == 0) {}
  ~descriptor_zero_as() {
    if (saved_ >= 0) {
      (void)dup_onto(saved_, 0);
      (void)close_it(saved_);
    } else {
      (void)close_it(0);
    }
  }
  descriptor_zero_as(const descriptor_zero_as&) = delete;
  descriptor_zero_as& operator=(const descriptor_zero_as&) = delete;

  bool moved() const { return moved_; }

 private:
#if defined(_WIN32)
  static int dup_of(int fd) {
    return _dup(fd);
  }
  static int dup_onto(int fd, int to) {
    return _dup2(fd, to);
  }
  static int close_it(int fd) {
    return _close(fd);
  }
#else
  static int dup_of(int fd) {
    return dup(fd);
  }
  static int dup_onto(int fd, int to) {
    return dup2(fd, to);
  }
  static int close_it(int fd) {
    return close(fd);
  }
#endif

  int saved_;  // -1 where the runner started the test with descriptor 0 closed
  bool moved_;
};

#endif  // SAMPLE_ECHO_TESTING_DESCRIPTOR_ZERO_TEST_H
