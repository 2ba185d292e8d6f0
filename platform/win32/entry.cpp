// From a program's arguments to WinMain: brings the window-system layer up,
// then calls the application's WinMain with the command line without the
// program name, arguments joined by single spaces and quoted as
// QuoteArgument says.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/posix/stop_signals.h"
#include "platform/win32/startup.h"
#include "platform/win32/windows.h"

namespace winsys {

int RunWinMain(int argc, char** argv) {
  std::string error;
  if (!Startup(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  // A program run this way ends in order on SIGINT, SIGTERM and SIGHUP.
  posix::CatchStopSignals();
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += QuoteArgument(argv[i]);
  }
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  return WinMain(GetModuleHandleA(nullptr), nullptr, buffer.data(), SW_SHOWDEFAULT);
}

}  // namespace winsys
