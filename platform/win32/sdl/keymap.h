// Keys of the SDL backend: which virtual-key code a key SDL reports stands
// for, and which presses and releases the core is told about.
//
// SDL names a key by its scancode, which is the USB HID usage id of the key
// (4 = A ... 29 = Z, 30 = 1 ... 39 = 0, 40 = Return, 41 = Escape, 58 = F1,
// 224 = left Ctrl ...), and by its keycode, the character the key gives
// with the current layout (ASCII for letters and digits). Nothing here
// needs SDL's headers, so it can be tested on its own.
#pragma once

#include <array>
#include <vector>

#include "platform/win32/wintypes.h"

namespace winsys::sdl {

// The virtual-key code of a key; 0 for a key that has none here. Letters
// and digits follow the layout (the keycode), every other key its place on
// the keyboard (the scancode). Both Shift, both Ctrl and both Alt keys give
// VK_SHIFT, VK_CONTROL and VK_MENU, as key messages carry them.
UINT VirtualKey(int scancode, int keycode);

// Turns SDL's key events into the presses and releases of virtual keys the
// core expects. Two physical keys with one virtual key (left and right
// Shift, Return and keypad Enter) are one virtual key held while either is
// down: its press is reported when the first goes down, its release when
// the last comes up.
class KeyState {
 public:
  struct Change {
    UINT vk = 0;  // 0: nothing to report
    bool down = false;
  };
  // A key went down. The keyboard's automatic repeats (a press of a key
  // already down) are reported as further presses.
  Change Press(int scancode, int keycode);
  Change Release(int scancode);
  // Every virtual key still held, released (the application lost the
  // keyboard and will not see the real releases).
  std::vector<UINT> ReleaseAll();

 private:
  static constexpr int kScancodes = 512;
  std::array<UINT, kScancodes> downAs_{};  // vk a held scancode reported, 0 when up
  std::array<int, 256> held_{};            // physical keys holding each vk
};

}  // namespace winsys::sdl
