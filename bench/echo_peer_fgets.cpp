// The plain loop that sample_echo is measured against: fgets into a 256-byte
// buffer and fputs, from the same built-in path, with default stream buffers.
#include <cstdio>

int main() {
  std::FILE* in = std::fopen("D:/jeux/Kelvarn/omby/knowledge/ZEM training sample - Iliad.txt", "r");
  if (in == nullptr) {
    (void)std::fputs("error opening file\n", stdout);
    return 1;
  }
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    (void)std::fputs(line, stdout);
  }
  (void)std::fclose(in);
  return 0;
}
