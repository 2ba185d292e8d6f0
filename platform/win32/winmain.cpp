// The program's entry: brings the window-system layer up, then calls the
// application's WinMain with the command line without the program name
// (arguments joined by single spaces, an argument holding blanks or
// nothing at all in double quotes).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/startup.h"
#include "platform/win32/windows.h"

int main(int argc, char** argv) {
  std::string error;
  if (!winsys::Startup(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i > 1) line += ' ';
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) line += '"';
    line += arg;
    if (quote) line += '"';
  }
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  return WinMain(GetModuleHandleA(nullptr), nullptr, buffer.data(), SW_SHOWDEFAULT);
}
