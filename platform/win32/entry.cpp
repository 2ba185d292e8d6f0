// From a program's arguments to WinMain: brings the window-system layer up,
// then calls the application's WinMain with the command line without the
// program name, arguments joined by single spaces and quoted as
// QuoteArgument says.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/posix/stop_signals.h"
#include "platform/win32/startup.h"
#include "platform/win32/windows.h"

namespace winsys {

namespace {

bool NamesCaptureDir(std::string_view arg) {
  constexpr std::string_view kKeyword = "CAPTURE_DIR=";
  for (std::size_t i = 0; i + kKeyword.size() <= arg.size(); ++i) {
    std::size_t k = 0;
    while (k < kKeyword.size() &&
           std::toupper(static_cast<unsigned char>(arg[i + k])) == static_cast<unsigned char>(kKeyword[k])) {
      ++k;
    }
    if (k == kKeyword.size()) return true;
  }
  return false;
}

}  // namespace

int RunWinMain(int argc, char** argv, std::string_view captureFolder) {
  std::string error;
  if (!Startup(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  // A program run this way ends in order on SIGINT, SIGTERM and SIGHUP.
  posix::CatchStopSignals();
  std::string line;
  bool captureDirGiven = false;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += QuoteArgument(argv[i]);
    captureDirGiven = captureDirGiven || NamesCaptureDir(argv[i]);
  }
  if (!captureFolder.empty() && !captureDirGiven) {
    std::string folder, why;
    // The command line quotes it whole and keeps 254 characters of it.
    if (ProgramCaptureFolder(captureFolder, &folder, &why) &&
        (folder.find('"') != std::string::npos || folder.size() > 254)) {
      why = "\"" + detail::EscapedText(folder, 60) + "\" cannot be given as -CAPTURE_DIR";
      folder.clear();
    }
    if (!folder.empty()) {
      // First, so that a long command line cannot cut it off.
      line = QuoteArgument("-CAPTURE_DIR=" + folder) + (line.empty() ? "" : " ") + line;
    } else {
      detail::DebugOutput("winsys: screen captures stay in the working directory: " + why + "\n");
    }
  }
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  return WinMain(GetModuleHandleA(nullptr), nullptr, buffer.data(), SW_SHOWDEFAULT);
}

}  // namespace winsys
