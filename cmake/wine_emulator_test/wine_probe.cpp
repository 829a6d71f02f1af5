// A GoogleTest program that ends in each of the ways that wine_emulator.sh
// must tell apart: a case that passes, fails, is skipped, crashes or hangs,
// and, after a complete report, an exit by SIGSEGV (as Wine's crash at exit
// ends a program), a page fault, an exit status or a hang. check.sh runs it.
//
//   wine_probe [GoogleTest flags] [--at-exit=sigsegv|fault|status139|hang]
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Ends the process by SIGSEGV from the kernel, with no exception that the
// program or Wine could see. Under Wine (i386 Linux) it makes the Linux
// system calls itself: signal(SIGSEGV, SIG_DFL), which takes Wine's handler
// away, then kill(getpid(), SIGSEGV).
[[noreturn]] void die_by_sigsegv() {
  (void)std::fflush(nullptr);
#if defined(_WIN32) && defined(__i386__)
  long result = 0;
  __asm__ __volatile__("int $0x80" : "=a"(result) : "0"(48L), "b"(11L), "c"(0L) : "memory");
  long pid = 0;
  __asm__ __volatile__("int $0x80" : "=a"(pid) : "0"(20L) : "memory");
  __asm__ __volatile__("int $0x80" : "=a"(result) : "0"(37L), "b"(pid), "c"(11L) : "memory");
#else
  (void)std::signal(SIGSEGV, SIG_DFL);
  (void)std::raise(SIGSEGV);
#endif
  std::abort();  // not reached
}

[[noreturn]] void hang() {
  for (;;) {
#if defined(_WIN32)
    Sleep(1000);
#else
    sleep(1);
#endif
  }
}

TEST(Probe, Passes) {
  EXPECT_EQ(1 + 1, 2);
}

TEST(Probe, Fails) {
  EXPECT_EQ(1 + 1, 3) << "a failure that the wrapper must pass on";
}

TEST(Probe, Skips) {
  GTEST_SKIP() << "a skipped case is no passed case";
}

TEST(Probe, CrashesInCase) {
  die_by_sigsegv();
}

TEST(Probe, Hangs) {
  hang();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);  // leaves the arguments it does not know
  const char* at_exit = "";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--at-exit=", 10) == 0) {
      at_exit = argv[i] + 10;
    }
  }
  const int status = RUN_ALL_TESTS();
  if (std::strcmp(at_exit, "sigsegv") == 0) {
    die_by_sigsegv();
  }
  if (std::strcmp(at_exit, "fault") == 0) {
    (void)std::fflush(nullptr);
    // A fault of the program's own, which Wine reports: the null write is the point.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;  // NOLINT(clang-analyzer-core.NullDereference)
  }
  if (std::strcmp(at_exit, "status139") == 0) {
    return 139;  // the status a SIGSEGV gives in a shell, without the signal
  }
  if (std::strcmp(at_exit, "hang") == 0) {
    hang();
  }
  return status;
}
