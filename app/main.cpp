// The program's main: --help (or -h) and --version are answered here,
// before the window system is brought up; everything else goes to WinMain
// unchanged.
#include <cstdio>
#include <cstring>

#include "app/usage.h"
#include "platform/win32/startup.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (duskmere::IsHelpArgument(argv[i])) return duskmere::PrintUsage(stdout) ? 0 : 1;
    if (std::strcmp(argv[i], "--version") == 0) {
      return std::printf("duskmere-terrain %s\n", DUSKMERE_VERSION) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return winsys::RunWinMain(argc, argv);
}
