// The narrow interface between the portable core of the window-system layer
// (windows, message queue, menus, accelerators, GDI surface, timers,
// resources) and a backend that owns the real or virtual desktop: displays,
// clock, input, pictures on screen, message boxes and the cursor.
//
// A backend implements Backend; the core calls nothing else of it. The
// backend, in turn, hands user input to the core through the Input*
// functions below, from inside PumpInput.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/display.h"
#include "platform/win32/windows.h"

namespace winsys::detail {

// What a backend needs to know to show a top-level window.
struct WindowView {
  std::string title;
  RECT windowRect{};  // outer rectangle, screen coordinates
  RECT clientRect{};  // client area, screen coordinates
  bool visible = false;
  bool minimised = false;
  bool maximised = false;
  HICON icon = nullptr;
};

struct CursorView {
  bool visible = true;  // the ShowCursor counter is >= 0
  HCURSOR cursor = nullptr;
  bool clipped = false;
  RECT clip{};
};

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // Displays. Display 0 is the primary display; at least one exists.
  virtual int DisplayCount() const = 0;
  virtual const Display& GetDisplay(int index) const = 0;
  // The mode the display runs now: its desktop mode, or the full-screen
  // mode set through SetMode.
  virtual DisplayMode CurrentMode(int index) const = 0;
  // `mode` null: back to the desktop mode. The core has checked that the
  // mode is in the display's list.
  virtual BOOL SetMode(int index, HWND window, const DisplayMode* mode) = 0;

  // Clock: a counter at a fixed frequency. GetTickCount is counter * 1000 /
  // frequency; QueryPerformanceCounter is the counter itself.
  virtual ULONGLONG ClockFrequency() const = 0;
  virtual ULONGLONG ClockCounter() const = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
  // The message queue was found empty (PeekMessageA/GetMessageA).
  virtual void Idle() = 0;

  // Hands every input event that is due to the core through the Input*
  // functions. `modal`: a message box is open; input then waits.
  virtual void PumpInput(bool modal) = 0;
  // Input may still arrive later (GetMessageA may wait for it).
  virtual bool InputPending() const = 0;

  // Windows and pictures.
  virtual void WindowChanged(HWND window, const WindowView& view) = 0;
  virtual void WindowDestroyed(HWND window) = 0;
  // `opaque`: the picture is kept with every alpha byte 0xFF (see
  // winsys::PresentPixels).
  virtual void Present(HWND window, const DWORD* pixels, int width, int height, int pitch, bool opaque) = 0;
  // See winsys::PreparePresent.
  virtual bool PreparePresent(HWND window, int width, int height) { return true; }
  // The window's native handles (see winsys::GetNativeWindow); a device
  // presented into it by itself (winsys::PresentedNatively).
  virtual bool GetNativeWindow(HWND window, NativeWindow* out) { return false; }
  virtual void PresentedNatively(HWND window) {}
  // See winsys::WaitForRetrace.
  virtual void WaitForRetrace(HWND window) {}
  // GDI drawing on the window (whole window, outer size) was finished.
  virtual void SurfaceChanged(HWND window, const DWORD* pixels, int width, int height) = 0;
  virtual void CursorChanged(const CursorView& view) = 0;

  // Message boxes: Begin, then the core keeps dispatching messages until
  // MessageBoxDone gives the answer (IDOK, IDCANCEL, IDYES...).
  virtual void BeginMessageBox(const MessageBoxRequest& request) = 0;
  virtual bool MessageBoxDone(int* answer) = 0;

  // The operating system this runs on.
  virtual void GetOSVersion(OSVERSIONINFOA* out) const = 0;

  // True for a backend on a real display (where a GPU may be reachable).
  virtual bool HasRealDisplay() const { return false; }

  // Set by the backend choice on a backend that runs because no display
  // could be opened (winsys::RunningWithoutDisplay).
  void SetStandIn() { standIn_ = true; }
  bool StandIn() const { return standIn_; }

 private:
  bool standIn_ = false;
};

// --- Core services for backends (called from PumpInput) -------------------

// The window that receives input: the active top-level window, else the
// most recently shown one; null when there is none.
HWND InputTarget();
// A key went down or up: WM_KEYDOWN/WM_KEYUP, or WM_SYSKEYDOWN/WM_SYSKEYUP
// while Alt is held without Ctrl (and for F10), posted with the usual lParam
// bits. The core keeps the keyboard state for GetKeyState.
void InputKey(UINT vk, bool down);
// WM_MOUSEMOVE, WM_LBUTTONDOWN or WM_LBUTTONUP at client coordinates; a
// button message at a new position is preceded by WM_MOUSEMOVE.
void InputMouse(UINT message, int clientX, int clientY);
// The system command a window frame would give: SC_MINIMIZE, SC_RESTORE,
// SC_MAXIMIZE, SC_CLOSE (close box), posted as WM_SYSCOMMAND.
void InputSysCommand(UINT command);
// The user switched to (true) or away from (false) the application.
void InputActivate(bool active);
// The user dragged the bottom-right corner until the client area had this
// size (WM_SYSCOMMAND SC_SIZE; the default handling sends WM_SIZING and
// applies the corrected rectangle).
void InputResize(int clientWidth, int clientHeight);
// The window manager put `window`'s client area at `client` (screen
// coordinates), maximised or not: posted as the system command a frame
// would give for it (SC_MAXIMIZE, SC_RESTORE, SC_SIZE through WM_SIZING,
// SC_MOVE), whose default handling moves and sizes the window there in one
// step. A newer place given before that command is handled replaces it.
void InputPlace(HWND window, const RECT& client, bool maximised);
// The user chose command `id` from the window's menu bar. FALSE (and
// nothing happens) when the bar has no enabled entry with that id. A window
// without a menu bar gets WM_CHOOSECOMMAND and chooses it from menus of
// its own; FALSE when it answers 0.
BOOL InputMenuCommand(UINT id);
// Writes a line to the debugger output stream.
void DebugOutput(const std::string& text);

// --- Backend choice ---------------------------------------------------------

// Creates the backend TORVANE_PLATFORM names: unset or "sdl", the SDL
// backend when a display can be opened, else the headless backend marked as
// a stand-in, with the log line to write in `error`; "headless", the
// headless backend. FALSE with `error` set for an unknown name or a bad
// setting (TORVANE_DESKTOP, TORVANE_MSGBOX, TORVANE_SCRIPT).
BOOL CreateBackendFromEnvironment(std::unique_ptr<Backend>* out, std::string* error);

}  // namespace winsys::detail
