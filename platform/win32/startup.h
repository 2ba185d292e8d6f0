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

// The user's pictures folder: XDG_PICTURES_DIR from the environment, else
// from user-dirs.dirs (in XDG_CONFIG_HOME, else ~/.config), else ~/Pictures.
// FALSE with the reason in `why` when there is no home folder.
BOOL PicturesFolder(std::string* folder, std::string* why);
// The folder `name` in the pictures folder, made when it is missing. FALSE
// with the reason in `why` when it cannot be made.
BOOL ProgramCaptureFolder(std::string_view name, std::string* folder, std::string* why);

// Startup, then WinMain with the arguments after the program name joined
// into one command line (QuoteArgument); WinMain's result. A bad setting
// ends it before WinMain with its message on standard error and 2.
//
// With a `captureFolder` and no CAPTURE_DIR= among the arguments,
// -CAPTURE_DIR= naming that folder in the user's pictures folder
// (ProgramCaptureFolder) opens the command line: a program started from the
// desktop asks for it, where the working directory is no place for files.
// When the folder cannot be made the log says why and captures stay in the
// working directory.
int RunWinMain(int argc, char** argv, std::string_view captureFolder = {});

}  // namespace winsys
