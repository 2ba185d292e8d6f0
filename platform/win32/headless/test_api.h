// Test-only control of the window-system layer on the headless backend.
// Tests call Reset() first: it throws away every window, class, menu,
// timer and queued message and brings up a fresh headless backend that
// ignores the environment. Registered resources (resources.h) survive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/display.h"
#include "platform/win32/headless/headless_backend.h"
#include "platform/win32/headless/script.h"
#include "platform/win32/windows.h"

namespace winsys::test {

struct Options {
  DWORD desktopWidth = 1024;
  DWORD desktopHeight = 768;
  DWORD desktopBpp = 32;
  bool echoDebug = false;  // also write debugger output to stderr
};

void Reset(const Options& options = {});

// Displays.
void SetDesktop(DWORD width, DWORD height, DWORD bpp);  // display 0, with its standard modes
void AddDisplay(const Display& display);
BOOL SetDisplayModes(int index, std::vector<DisplayMode> modes);
DisplayMode CurrentMode(int index);

// Message boxes.
void SetMessageBoxPolicy(headless::BoxPolicy policy);
void QueueMessageBoxAnswer(int answer);          // used by the next box, before the policy
void SetMessageBoxOpenTime(DWORD milliseconds);  // virtual time a box stays open (default 0)
std::vector<headless::BoxRecord> MessageBoxes();

// Debugger output, captured in memory since Reset.
std::vector<std::string> DebugLines();
void ClearDebugLines();

// Scripted input.
BOOL LoadScript(std::string_view text, std::string* error);
void InjectEvent(const headless::ScriptEvent& event);

// Pictures: the last one presented, and the GDI surface of the client area.
BOOL LastPicture(HWND window, headless::Picture* out);
BOOL ClientSurface(HWND window, headless::Picture* out);

// Virtual clock.
ULONGLONG ClockCounter();
ULONGLONG FramesElapsed();
void AdvanceFrames(DWORD frames);

// System answers.
void SetOSVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId, std::string_view csd = "");
// keyPath starts with the root's name, e.g. "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet".
void SetRegistryValue(std::string_view keyPath, std::string_view name, DWORD type, std::vector<BYTE> data);

// Injected failures: the next `count` calls of the kind fail as the
// platform reports running out of resources (count -1: every call, 0: none).
enum class Fault { RegisterClass, CreateWindow, CreateMenu, CreatePopupMenu, CreateAcceleratorTable };
void InjectFault(Fault fault, int count = 1);

// Cursor.
int CursorShowCount();
BOOL CursorClip(RECT* out);

}  // namespace winsys::test
