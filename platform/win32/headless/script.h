// Scripted input for the headless backend, and the desktop setting.
//
// A script is plain text, one event per line, keyed by frame number:
//
//   # comment (also after an event)
//   12 key F2              press and release (modifiers: ctrl+, alt+, shift+)
//   30 key ctrl+N
//   40 keydown SPACE       hold ...
//   41 keyup SPACE         ... and release
//   50 move 320 240        mouse to client pixel (320, 240)
//   51 lbuttondown 320 240
//   52 lbuttonup 320 240
//   53 click 100 20        button down and up
//   60 minimise            (or minimize) the minimise box
//   70 restore
//   75 maximise            (or maximize)
//   80 resize 800 600      drag the frame to a client size of 800 x 600
//   90 close               the close box
//   95 alt+f4
//   100 deactivate         switch away from the program ...
//   101 activate           ... and back
//   110 menu 40002         choose command 40002 from the window's menus (its
//                          menu bar, or menus it draws itself), when enabled
//   120 hold 3000          keep the window as it is for 3000 ms of real time,
//                          once the queue is empty (a desktop backend shows
//                          the picture unchanged meanwhile, for screenshots;
//                          the headless backend only logs it)
//
// Frame numbers never decrease from one line to the next. Frame N fires
// when the virtual clock has run N frame steps since start (see
// headless_backend.h for how the clock moves).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"

namespace winsys::headless {

enum class EventType {
  Key,
  KeyDown,
  KeyUp,
  Move,
  LButtonDown,
  LButtonUp,
  Click,
  Minimise,
  Restore,
  Maximise,
  Resize,
  Close,
  AltF4,
  Activate,
  Deactivate,
  Menu,
  Hold,
};

constexpr UINT kModCtrl = 1;
constexpr UINT kModAlt = 2;
constexpr UINT kModShift = 4;

struct ScriptEvent {
  DWORD frame = 0;
  EventType type = EventType::Key;
  UINT vk = 0;         // Key, KeyDown, KeyUp
  UINT modifiers = 0;  // kMod* bits
  int x = 0;           // mouse position, resize width, menu command id, hold ms
  int y = 0;           // mouse position, resize height
  int line = 0;        // source line, for messages
};

// The largest script file that is read: 16 MiB.
constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

// Parses a whole script. On failure `error` names the source and the line:
//   <name>:<line>: <what is wrong>: "<the line>"
// The line is quoted escaped (detail::EscapedText) and cut to 60 bytes.
BOOL ParseScript(std::string_view text, std::string_view name, std::vector<ScriptEvent>* out,
                 std::string* error);
// Reads and parses a script file: a regular file of at most kMaxScriptBytes
// (a directory, FIFO or device is refused without waiting on it).
BOOL ReadScriptFile(const std::string& path, std::vector<ScriptEvent>* out, std::string* error);
// "F2", "ctrl+N", "alt+RETURN", "shift+ctrl+TAB", "VK_ESCAPE"... (any case).
BOOL ParseKeySpec(std::string_view text, UINT* vk, UINT* modifiers);
// Hands a scripted event to the core the way the user's input arrives
// (detail::Input*): keys with their modifiers pressed around them, mouse,
// frame commands, activation, menu commands. A Hold does nothing here: it
// is the backend's own.
void FireScriptEvent(const ScriptEvent& e);
// "WxHxBPP", e.g. "1024x768x32"; BPP one of 8, 15, 16, 24, 32; sizes 16..16384.
BOOL ParseDesktop(std::string_view text, DWORD* width, DWORD* height, DWORD* bpp, std::string* error);

}  // namespace winsys::headless
