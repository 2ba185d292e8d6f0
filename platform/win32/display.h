// The narrow interface between the device layer and the window system:
// which displays exist, where a window's client area sits on the screen,
// and how a finished picture reaches the window. Only platform/ code uses it;
// portable code goes through the Win32-style calls of windows.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"

namespace winsys {

struct DisplayMode {
  DWORD width = 0;
  DWORD height = 0;
  DWORD bitsPerPixel = 0;  // 8, 16, 24 or 32
  DWORD refreshRate = 0;   // Hz, 0 when unknown
  // For 16 bits per pixel: 565 (5-6-5) or 555 (X1-5-5-5); 0 otherwise.
  DWORD format16 = 0;
};

struct Display {
  std::string name;         // e.g. "Headless virtual display"
  std::string description;  // one-line human description
  DWORD vendorId = 0;
  DWORD deviceId = 0;
  DisplayMode desktop;             // the current desktop mode
  std::vector<DisplayMode> modes;  // every full-screen mode the display offers
  RECT bounds{};                   // the display's rectangle on the virtual screen
};

// Number of displays (at least 1 once the backend is up).
int DisplayCount();
// Copies display `index`; FALSE when out of range.
BOOL GetDisplay(int index, Display* out);

// The window's client area in screen coordinates; FALSE for a window that
// does not exist.
BOOL GetClientScreenRect(HWND hWnd, RECT* out);

// Shows a finished picture in the window's client area. Pixels are 32-bit
// 0xAARRGGBB values, `pitch` counts pixels per row. With `opaque` the alpha
// bytes are not the picture's: the window takes every pixel as 0xFF alpha
// while it copies the picture in, so that a device can hand over its own
// surface's memory without making an opaque copy first. On the headless
// backend every call advances the virtual clock by one frame step.
void PresentPixels(HWND hWnd, const DWORD* pixels, int width, int height, int pitch, BOOL opaque = FALSE);
// Makes room for the window's pictures of `width` x `height`, so that
// presenting them later needs no memory; FALSE when it cannot be had. TRUE
// for a window that does not exist (nothing is presented there).
BOOL PreparePresent(HWND hWnd, int width, int height);

// The window system's own handles of a window, for a device that shows its
// frames by its own means (OpenGL on X11): the X11 Display* and Window.
struct NativeWindow {
  void* x11Display = nullptr;
  unsigned long x11Window = 0;
};
// FALSE when the window has none (the headless backend, a video driver
// other than X11, a window not shown yet).
BOOL GetNativeWindow(HWND hWnd, NativeWindow* out);
// A device showed a frame in the window by its own means: counted as a
// present, and the window no longer repaints an older picture over it.
void PresentedNatively(HWND hWnd);

// Waits until the display showing the window may show a new picture: at
// most one return per refresh period of the display (60 Hz when it does not
// say), for presents in step with the retrace. The headless backend, whose
// clock is virtual, returns at once.
void WaitForRetrace(HWND hWnd);

// TRUE when the displays are real ones (the SDL backend), FALSE on the
// headless backend's virtual desktop.
BOOL DisplaysAreReal();

// Switches `display` to `mode` for full-screen use by `hWnd`, or back to the
// desktop mode when `mode` is null. FALSE when the mode cannot be set.
BOOL SetFullScreenMode(int display, HWND hWnd, const DisplayMode* mode);

namespace detail {

// Outside text made safe to quote in a message: newline, return, tab,
// backslash and double quote as \n \r \t \\ \", every other byte below
// 0x20 or above 0x7E as \xNN. At most `maxBytes` bytes of `text` are
// quoted; a longer text ends in "...". The window system's settings and the
// device layer's quote their values through it.
std::string EscapedText(std::string_view text, std::size_t maxBytes = std::string_view::npos);

}  // namespace detail

}  // namespace winsys
