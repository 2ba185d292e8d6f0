// The program's main: --help and --version are answered here, before the
// window system is brought up; everything else goes to WinMain unchanged.
#include <cstdio>
#include <cstring>

#include "platform/win32/startup.h"

namespace {

constexpr const char* kUsage =
    "Usage: duskmere-terrain [OPTION]...\n"
    "A real-time 3D terrain-shadowing demonstration.\n"
    "\n"
    "Options (case-insensitive; the leading minus sign is optional):\n"
    "  -AUTOKILL            exit after 21 presented frames with exit code 555 (43 on Linux)\n"
    "  -AUTOKILL_TIME=n     exit after n + 1 presented frames with exit code 555\n"
    "  -FULLSCREEN          start full screen\n"
    "  -REFDEVICE           start on the reference rasteriser\n"
    "  -HALDEVICE           start on the hardware device without hardware vertex processing\n"
    "  -SWDEVICE, -NOMEMORYCHECK, -SETTING=n\n"
    "                       accepted; no effect\n"
    "  -BUFFER=n            n back buffers (1 to 3)\n"
    "  -WIDTH=n, -HEIGHT=n  window client size; in full screen, the display mode\n"
    "  -BPP=n               display-mode depth in full screen (16, 24 or 32)\n"
    "  -CAPTURE=n           capture the frame presented when the frame counter is n (0 is the first)\n"
    "  -CAPTURE_DIR=dir     directory for captures (default: the working directory)\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Keys:\n"
    "  F1 / F2              previous / next help step\n"
    "  F3                   show or hide the help window\n"
    "  Space                pause; each further Space steps the paused scene by 1/30 s\n"
    "  Enter                continue\n"
    "  Ctrl+N               new terrain\n"
    "  Esc                  quit\n"
    "  Alt+Enter            full screen on and off\n"
    "  Tab                  write the display mode and frame rate to the log\n"
    "  F4 / F5 / F6         vertical sync / depth buffer / per-frame clear\n"
    "  F9                   hide or show the 3D menus\n"
    "  F12                  screen capture (ScreenNNNN.bmp)\n"
    "\n"
    "Environment: TORVANE_PLATFORM (sdl | headless), TORVANE_DESKTOP (WxHxBPP),\n"
    "TORVANE_MSGBOX (ok | cancel), TORVANE_SCRIPT (scripted input), TORVANE_LOG (log file).\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("duskmere-terrain %s\n", DUSKMERE_VERSION);
      return 0;
    }
  }
  return winsys::RunWinMain(argc, argv);
}
