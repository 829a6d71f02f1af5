// Writes a seeded text file of a given size for the whole-process timings:
//   make_text <path> <bytes> short   lines of 20 to 80 characters (mean ~50)
//   make_text <path> <bytes> long    lines of 255 to 600 characters
// Words of lower-case letters and blanks, each line ending in a line feed;
// the last line is cut at the size and so may lack one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "short") != 0 && std::strcmp(argv[3], "long") != 0)) {
    (void)std::fputs("usage: make_text <path> <bytes> short|long\n", stderr);
    return 2;
  }
  const bool long_lines = std::strcmp(argv[3], "long") == 0;
  const unsigned long long total = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::mt19937 rng(long_lines ? 255 : 50);
  std::vector<char> line;
  unsigned long long written = 0;
  while (written < total) {
    const unsigned length = long_lines ? 255 + rng() % 346 : 20 + rng() % 61;
    line.clear();
    while (line.size() < length) {
      const unsigned word = 1 + rng() % 9;
      for (unsigned i = 0; i < word && line.size() < length; ++i) {
        line.push_back(static_cast<char>('a' + rng() % 26));
      }
      if (line.size() < length) line.push_back(' ');
    }
    line.push_back('\n');
    unsigned long long n = line.size();
    if (n > total - written) n = total - written;
    if (std::fwrite(line.data(), 1, n, out) != n) {
      std::perror(argv[1]);
      return 1;
    }
    written += n;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
