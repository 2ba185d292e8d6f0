// duskmere_manpage: writes the program's manual page (section 6) from the
// tables --help prints.
//
//   duskmere_manpage <output file> <version> <date YYYY-MM-DD>
#include <cstdio>

#include "app/usage.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT VERSION DATE\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  const bool written = duskmere::WriteManPage(f, argv[2], argv[3]) != 0;
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
