// The program's main: --help (or -h) and --version are answered here,
// before the window system is brought up; --pictures (which the desktop
// entry passes) sends screen captures to the pictures folder; everything
// else goes to WinMain unchanged.
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/usage.h"
#include "platform/win32/startup.h"

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool pictures = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && duskmere::IsHelpArgument(argv[i])) return duskmere::PrintUsage(stdout) ? 0 : 1;
    if (i > 0 && std::strcmp(argv[i], "--version") == 0) {
      return std::printf("duskmere-terrain %s\n", DUSKMERE_VERSION) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (i > 0 && std::strcmp(argv[i], duskmere::kPicturesOption) == 0) {
      pictures = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  return winsys::RunWinMain(static_cast<int>(args.size()) - 1, args.data(),
                            pictures ? duskmere::kCaptureFolder : "");
}
