// Internal state of the window-system layer: one record, reached through
// Layer(), that holds every window, class, menu, accelerator table, device
// context, timer and the message queue, together with the backend.
// Only the layer's own .cpp files include this header.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/windows.h"

namespace winsys::detail {

// Handle values: kind in bits 24..30, a serial number (never reused while
// the layer lives) in bits 0..23. They fit in 32 bits.
enum class Kind : std::uint32_t {
  Window = 1,
  Menu = 2,
  Accel = 3,
  Dc = 4,
  Gdi = 5,
  Icon = 6,
  Cursor = 7,
  Key = 8,
  Instance = 9,
  Timer = 10,
};

std::uintptr_t MakeHandleValue(Kind kind, std::uint32_t serial);
Kind HandleKind(const void* handle);
template <typename H>
H ToHandle(std::uintptr_t value) {
  return reinterpret_cast<H>(value);
}
inline std::uintptr_t HandleValue(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
bool EqualNoCase(std::string_view a, std::string_view b);

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
};

struct Window {
  HWND handle = nullptr;
  std::string className;
  WNDPROC proc = nullptr;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};         // outer rectangle, screen coordinates
  RECT restoreRect{};  // outer rectangle to come back to from minimised/maximised
  // The frame the client area was last computed with (style, menu bar):
  // style changes take effect at the next SetWindowPos, as on the platform.
  DWORD frameStyle = 0;
  bool frameMenu = false;
  HMENU menu = nullptr;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  bool visible = false;
  bool minimised = false;
  bool maximised = false;
  bool needsPaint = false;
  bool needsErase = false;
  bool destroying = false;
  bool altAlone = false;  // Alt went down and no other key since (SC_KEYMENU on release)
  bool f10Down = false;
  // Target of an SC_SIZE from the user (client size), -1 when none.
  int sizeTargetW = -1;
  int sizeTargetH = -1;
  // A place the window manager gave the window (client area in screen
  // coordinates, maximised or not), applied by the system command that
  // InputPlace posted; later places replace it until then.
  bool placePending = false;
  RECT placeClient{};
  bool placeMaximised = false;
  // GDI surface of the whole window (outer size), 0xAARRGGBB.
  int surfaceW = 0;
  int surfaceH = 0;
  std::vector<DWORD> surface;
};

struct MenuItem {
  UINT flags = 0;  // MF_SEPARATOR, MF_POPUP, MF_CHECKED, MF_GRAYED, MF_DISABLED ...
  UINT_PTR id = 0;
  HMENU popup = nullptr;
  std::string text;
};

struct Menu {
  bool bar = false;
  std::vector<MenuItem> items;
};

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  ULONGLONG due = 0;  // clock counter
};

struct GdiObject {
  enum class Type { Brush, Pen, Font } type = Type::Brush;
  COLORREF color = 0;
  bool null = false;   // NULL_BRUSH, NULL_PEN
  bool stock = false;  // never deleted
};

struct DeviceContext {
  HWND window = nullptr;  // null: the screen
  bool whole = false;     // GetWindowDC: window coordinates, not client
  bool paint = false;     // from BeginPaint
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  int bkMode = OPAQUE;
  COLORREF textColor = 0x00000000;
  COLORREF bkColor = 0x00FFFFFF;
  bool drawn = false;
};

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct RegistryKey {
  std::map<std::string, RegistryKey, CaseLess> subKeys;
  std::map<std::string, RegistryValue, CaseLess> values;
};

// Calls that tests can make fail (see test_api.h).
enum class Fault { RegisterClass, CreateWindow, CreateMenu, CreatePopupMenu, CreateAcceleratorTable, Count };

struct State {
  std::unique_ptr<Backend> backend;
  // Remaining failures to inject per Fault; -1 fails every call.
  std::array<int, static_cast<std::size_t>(Fault::Count)> faults{};
  std::array<std::uint32_t, 16> nextSerial{};

  std::map<std::string, WindowClass, CaseLess> classes;
  std::map<std::uintptr_t, Window> windows;  // in creation order
  std::map<std::uintptr_t, Menu> menus;
  std::map<std::uintptr_t, std::vector<ACCEL>> accels;
  std::map<std::uintptr_t, DeviceContext> dcs;
  std::map<std::uintptr_t, GdiObject> gdi;
  std::map<std::uintptr_t, const RegistryKey*> openKeys;

  struct Queued {
    MSG msg{};
    bool input = false;  // from the user (keyboard state follows it when retrieved)
  };
  std::deque<Queued> queue;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimerId = 1;

  HWND active = nullptr;  // active top-level window
  HWND lastShown = nullptr;
  HWND focus = nullptr;
  bool appActive = false;
  std::array<BYTE, 256> keys{};       // as of the last retrieved input message (GetKeyState)
  std::array<BYTE, 256> asyncKeys{};  // as the input arrives (GetAsyncKeyState)
  POINT mouse{};                      // last mouse position, screen coordinates
  HWND mouseWindow = nullptr;

  int cursorCount = 0;
  HCURSOR cursor = nullptr;
  bool clipped = false;
  RECT clip{};

  int modalDepth = 0;
  DWORD lastError = 0;

  // Icons handed out by LoadIconA (registered ones, by name).
  std::map<std::string, HICON, CaseLess> loadedIcons;
  std::map<std::uintptr_t, std::string> iconNames;
  std::map<std::string, HACCEL, CaseLess> loadedAccels;

  RegistryKey registryRoot;  // children: "HKEY_LOCAL_MACHINE", ...
  bool versionOverride = false;
  OSVERSIONINFOA version{};

  // Debugger output captured in memory (tests), and whether stderr gets it.
  bool captureDebug = false;
  bool echoDebug = true;
  std::vector<std::string> debugLines;
  // The file TORVANE_LOG names, open for appending for the whole run.
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> logFile;
};

// The layer's state; brings the backend up from the environment on first
// use (a bad setting there ends the process with a message and exit code 2).
State& Layer();
// True once the layer is up.
bool LayerStarted();
// Replaces the whole state (tests, start-up); `backend` must not be null.
void ResetLayer(std::unique_ptr<Backend> backend);

// True when an injected failure is due for this call (and uses it up).
bool FaultDue(Fault fault);

// Handles.
std::uintptr_t NewHandle(Kind kind);
Window* FindWindowRecord(HWND hWnd);
Menu* FindMenu(HMENU hMenu);
const WindowClass* FindClass(const Window& w);

// Geometry (window.cpp).
struct FrameMetrics {
  int left = 0, top = 0, right = 0, bottom = 0;  // widths of the non-client edges
};
FrameMetrics NonClientMetrics(DWORD style, bool menu);
RECT ClientRectScreen(const Window& w);
void NotifyBackend(const Window& w);

// Messages (message.cpp).
LRESULT Send(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool input = false);
void RemoveWindowMessages(HWND hWnd);
// Activation: makes hWnd the active window (WM_ACTIVATEAPP to every
// top-level window when the application was inactive, then WM_ACTIVATE).
void Activate(HWND hWnd);
// The application loses activation (WM_ACTIVATE inactive, WM_ACTIVATEAPP).
void DeactivateApp(bool minimised);
void Minimise(HWND hWnd);
// `outer`: the rectangle to take (the window manager's choice); null for
// the rectangle before minimising or maximising, or the whole screen.
void Restore(HWND hWnd, const RECT* outer = nullptr);
void Maximise(HWND hWnd, const RECT* outer = nullptr);
void RunMenuLoop(HWND hWnd, UINT commandToChoose);
// SC_SIZE: the user's target size (sizeTargetW/H) from the window's
// top-left corner, through WM_SIZING.
void RunSizeLoop(HWND hWnd);
// Applies the window manager's pending place (see InputPlace).
void Place(HWND hWnd);

// Menus (menu.cpp).
void DestroyMenuTree(HMENU hMenu);
bool FindEnabledCommand(HMENU menu, UINT id, int depth);

// GDI (gdi.cpp).
void ResizeSurface(Window& w);
void ReleaseWindowDcs(HWND hWnd);
void InitStockObjects(State& s);

// Built-in text face (font.cpp): 6 x 10 pixel cells.
constexpr int kFontCellW = 6;
constexpr int kFontCellH = 10;
// Bit rows of a character's glyph: 8 rows of 5 bits, bit 4 the leftmost.
const BYTE* Glyph(unsigned char c);

// Clock.
ULONGLONG ClockNow();
DWORD TickNow();

}  // namespace winsys::detail
