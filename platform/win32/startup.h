// Bringing the window-system layer up. RunWinMain (the platform's main in
// torvane_winmain, or a program's own main) calls Startup before WinMain; other programs may call it themselves, or
// rely on the first window-system call doing it (which ends the process
// with exit code 2 when the environment holds a bad setting).
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/wintypes.h"

namespace winsys {

// Chooses the backend from TORVANE_PLATFORM (headless | sdl; unset: sdl
// when a display can be opened, else headless with one log line saying so)
// and reads its settings (TORVANE_DESKTOP, TORVANE_MSGBOX,
// TORVANE_SCRIPT, TORVANE_LOG). FALSE with one clear message in `error`
// for a bad setting; the layer is then not started.
BOOL Startup(std::string* error);

// TRUE exactly when the layer runs headless because no display could be
// opened (TORVANE_PLATFORM unset or "sdl"); FALSE when headless was asked
// for, and on a real display.
BOOL RunningWithoutDisplay();

// One program argument as it goes into the command line handed to WinMain:
// as it is, or in double quotes when it holds blanks or is empty. The value
// of an option written "-NAME=value" is quoted alone when it holds blanks or
// minus signs (which would otherwise split it): -CAPTURE_DIR="/tmp/my-shots".
std::string QuoteArgument(std::string_view arg);

// Startup, then WinMain with the arguments after the program name joined
// into one command line (QuoteArgument); WinMain's result. A bad setting
// ends it before WinMain with its message on standard error and 2.
int RunWinMain(int argc, char** argv);

}  // namespace winsys
