// Bringing the window-system layer up. The platform's main (torvane_winmain)
// calls Startup before WinMain; other programs may call it themselves, or
// rely on the first window-system call doing it (which ends the process
// with exit code 2 when the environment holds a bad setting).
#pragma once

#include <string>

#include "platform/win32/wintypes.h"

namespace winsys {

// Chooses the backend from TORVANE_PLATFORM (headless | sdl; default
// headless) and reads its settings (TORVANE_DESKTOP, TORVANE_MSGBOX,
// TORVANE_SCRIPT, TORVANE_LOG). FALSE with one clear message in `error`
// for a bad setting; the layer is then not started.
BOOL Startup(std::string* error);

}  // namespace winsys
