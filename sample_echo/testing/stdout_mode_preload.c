/* Loaded into the utility with LD_PRELOAD by its buffering-mode tests: sets
 * standard output's buffering before main, as the library that stdbuf
 * preloads does, from SAMPLE_ECHO_STDOUT_MODE: "L" line buffered, "0"
 * unbuffered, anything else left alone. It is built for the target, so that
 * a 32-bit build, which cannot load the system's 64-bit library of stdbuf, is
 * tested the same way. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void set_stdout_mode(void) {
  const char* mode = getenv("SAMPLE_ECHO_STDOUT_MODE");
  if (mode == NULL) {
    return;
  }
  if (strcmp(mode, "L") == 0) {
    (void)setvbuf(stdout, NULL, _IOLBF, 0);
  } else if (strcmp(mode, "0") == 0) {
    (void)setvbuf(stdout, NULL, _IONBF, 0);
  }
}
