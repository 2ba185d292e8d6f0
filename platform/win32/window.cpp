// Window classes, windows, their geometry, showing, moving, sizing,
// activation and the default window procedure.
#include <algorithm>
#include <cstring>

#include "platform/win32/layer.h"

namespace winsys::detail {
namespace {

// Keeps a Win32-style window system as records in Layer().windows and speaks to programs through
// their window procedures. Public calls find a record by handle, change its rectangle, style or
// state, hand the result to the backend with NotifyBackend and report it by messages sent with
// Send. A sent message runs program code that may destroy the window, so code that goes on using a
// record after a Send looks it up again by handle. DefWindowProcA closes the circle: it turns
// system commands into Minimise, Maximise, Restore and Place, which change the same records. The
// frame last applied (frameStyle, frameMenu) is stored apart from the requested style and menu,
// and client areas are measured with the applied one.
constexpr int kBorder = 1;
constexpr int kDlgFrame = 3;
constexpr int kThickFrame = 4;
constexpr int kCaption = 19;
constexpr int kMenuBar = 19;
// A minimised window is parked at this far negative place, which still fits the signed 16-bit
// halves of the WM_MOVE parameter.
constexpr int kIconicX = -32000;
constexpr int kIconicY = -32000;
constexpr int kIconicW = 160;
constexpr int kIconicH = 24;
// Positions and sizes handed to the window calls are first bounded to the
// range of the 16-bit coordinates that WM_MOVE and WM_SIZE carry, so that the
// sums of edges, frames and sizes made with them stay far inside int.
constexpr int kCoordinateLimit = 32767;

int Bounded(int v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A popup with a parent counts as top level too, since the test looks at WS_CHILD and not at the
// parent handle.
bool IsTopLevel(const Window& w) { return (w.style & WS_CHILD) == 0; }

// Sends WM_GETMINMAXINFO and clamps the outer size to the tracking limits.
void ClampToMinMax(HWND hWnd, int* cx, int* cy) {
  Window* w = FindWindowRecord(hWnd);
  // WS_CAPTION is made of the border and dialog frame bits, so one of those bits is enough to ask
  // the window for its limits. A window with no frame at all keeps the size it was given.
  if (!w || (w->style & (WS_THICKFRAME | WS_CAPTION)) == 0) return;
  MINMAXINFO mmi{};
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int screenH = GetSystemMetrics(SM_CYSCREEN);
  const FrameMetrics m = NonClientMetrics(w->style, false);
  // The suggested maximised size lets the edges hang over the screen: with a 4-pixel sizing frame
  // on a 1024 by 768 screen it is 1032 by 776 at (-4, -4).
  mmi.ptMaxSize = {screenW + m.left + m.right, screenH + m.left + m.right};
  mmi.ptMaxPosition = {-m.left, -m.left};
  mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  // The procedure may rewrite the structure in place, even with a minimum above the maximum.
  // std::clamp needs its bounds in order, so the upper bound below is raised to the minimum and
  // the minimum wins.
  Send(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  *cx = std::clamp(*cx, static_cast<int>(mmi.ptMinTrackSize.x),
                   std::max(static_cast<int>(mmi.ptMinTrackSize.x), static_cast<int>(mmi.ptMaxTrackSize.x)));
  *cy = std::clamp(*cy, static_cast<int>(mmi.ptMinTrackSize.y),
                   std::max(static_cast<int>(mmi.ptMinTrackSize.y), static_cast<int>(mmi.ptMaxTrackSize.y)));
}

// After a change of rectangle or frame: WM_MOVE and WM_SIZE for what moved.
void SendClientChanges(HWND hWnd, const RECT& oldClient, UINT sizeType) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return;
  // The caller must measure oldClient before it changes the rectangle or the frame, as the
  // difference between the two decides which messages go out.
  const RECT now = ClientRectScreen(*w);
  const bool moved = now.left != oldClient.left || now.top != oldClient.top;
  const bool sized = Width(now) != Width(oldClient) || Height(now) != Height(oldClient);
  // The surface and the backend get the new geometry before the program hears of it, so a handler
  // that draws at once finds the new size in place.
  if (sized || moved) {
    ResizeSurface(*w);
    NotifyBackend(*w);
  }
  if (moved) Send(hWnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
  if (sized) {
    // The WM_MOVE handler may have destroyed the window. The size sent is the one measured before
    // that handler ran.
    w = FindWindowRecord(hWnd);
    if (w) Send(hWnd, WM_SIZE, sizeType, MAKELPARAM(Width(now), Height(now)));
  }
}

// Marks the window for painting and sends nothing; UpdateWindow reads needsPaint later.
void Invalidate(Window& w) {
  w.needsPaint = true;
  w.needsErase = true;
}

// Tells whether the application still has a window to be active with. Minimised windows and those
// being destroyed do not count.
bool AnyOtherVisibleTopLevel(HWND except) {
  for (auto& [value, w] : Layer().windows) {
    if (w.handle != except && w.visible && !w.minimised && IsTopLevel(w) && !w.destroying) return true;
  }
  return false;
}

// Returns a copy of the handles, so that callers can send messages while handlers create or
// destroy windows without disturbing a walk over the window table.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> out;
  for (auto& [value, w] : Layer().windows) {
    if (IsTopLevel(w)) out.push_back(w.handle);
  }
  return out;
}

}  // namespace

// The widest frame style wins: sizing frame, then dialog frame, then border. WS_OVERLAPPEDWINDOW
// with a menu gives edges of 4 and a top of 4 + 19 + 19 = 42.
FrameMetrics NonClientMetrics(DWORD style, bool menu) {
  FrameMetrics m;
  int edge = 0;
  if (style & WS_THICKFRAME) {
    edge = kThickFrame;
  } else if (style & WS_DLGFRAME) {
    edge = kDlgFrame;
  } else if (style & WS_BORDER) {
    edge = kBorder;
  }
  m.left = m.right = m.bottom = edge;
  m.top = edge;
  // WS_CAPTION is two bits and both must be set; a window with WS_BORDER alone gets its thin edge
  // and no caption.
  if ((style & WS_CAPTION) == WS_CAPTION) m.top += kCaption;
  if (menu && (style & WS_CHILD) == 0) m.top += kMenuBar;
  return m;
}

// Subtracts the applied frame from the outer rectangle. With a sizing frame, a caption and no
// menu, the outer rectangle (100, 100, 500, 400) gives the client area (104, 123, 496, 396). A
// minimised window has an empty client area at its top-left corner.
RECT ClientRectScreen(const Window& w) {
  if (w.minimised) return RECT{w.rect.left, w.rect.top, w.rect.left, w.rect.top};
  const FrameMetrics m = NonClientMetrics(w.frameStyle, w.frameMenu);
  RECT r{w.rect.left + m.left, w.rect.top + m.top, w.rect.right - m.right, w.rect.bottom - m.bottom};
  // An outer rectangle smaller than its frame gives an empty client area, never a negative width
  // or height.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Builds a fresh view from the record on each call, so it must run after the fields have been
// changed. Child windows are left out here, which lets callers pass them without a test of their
// own.
void NotifyBackend(const Window& w) {
  if (!IsTopLevel(w)) return;
  WindowView v;
  v.title = w.title;
  v.windowRect = w.rect;
  v.clientRect = ClientRectScreen(w);
  v.visible = w.visible;
  v.minimised = w.minimised;
  v.maximised = w.maximised;
  if (const WindowClass* c = FindClass(w)) v.icon = c->icon;
  Layer().backend->WindowChanged(w.handle, v);
}

// Makes a top-level window active and gives it the focus. The messages go in order: WM_ACTIVATE to
// the window losing activation, WM_ACTIVATEAPP to the top-level windows if the application was
// inactive, then WM_ACTIVATE to the new window.
void Activate(HWND hWnd) {
  State& s = Layer();
  Window* w = FindWindowRecord(hWnd);
  if (!w || !IsTopLevel(*w)) return;
  if (s.appActive && s.active == hWnd) return;
  const HWND previous = s.active;
  // When the application is inactive, DeactivateApp has already told the earlier window, so it is
  // not told a second time.
  if (s.appActive && previous && previous != hWnd && FindWindowRecord(previous)) {
    Send(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hWnd));
  }
  // The state is set before the remaining messages, so a handler that activates the same window
  // again while the application is active returns at the early test above.
  s.active = hWnd;
  s.focus = hWnd;
  if (!s.appActive) {
    s.appActive = true;
    for (HWND top : TopLevelWindows()) {
      if (FindWindowRecord(top)) Send(top, WM_ACTIVATEAPP, TRUE, 0);
    }
  }
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
}

// Takes activation from the whole application, but leaves s.active in place. GetForegroundWindow
// therefore tests appActive as well.
void DeactivateApp(bool minimised) {
  State& s = Layer();
  if (!s.appActive) return;
  // Cleared before the messages are sent, so a nested call from a handler ends at the test above.
  s.appActive = false;
  s.focus = nullptr;
  if (s.active && FindWindowRecord(s.active)) {
    // The high word of wParam tells the window whether it loses activation because it was
    // minimised.
    Send(s.active, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimised ? 1 : 0), 0);
  }
  for (HWND top : TopLevelWindows()) {
    if (FindWindowRecord(top)) Send(top, WM_ACTIVATEAPP, FALSE, 0);
  }
}

// Parks the window at the iconic place, keeps its normal rectangle for Restore, and takes
// activation away from the application if this was the active window.
void Minimise(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || w->minimised) return;
  if (!w->visible) {
    Send(hWnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = FindWindowRecord(hWnd))) return;
    w->visible = true;
    w->style |= WS_VISIBLE;
  }
  // A maximised window already has its normal rectangle in restoreRect; saving again would replace
  // it with the maximised one.
  if (!w->maximised) w->restoreRect = w->rect;
  w->placePending = false;  // a minimised window has no place of its own
  w->minimised = true;
  w->style |= WS_MINIMIZE;
  // The parked outer rectangle is (-32000, -32000, -31840, -31976), 160 by 24.
  w->rect = RECT{kIconicX, kIconicY, kIconicX + kIconicW, kIconicY + kIconicH};
  NotifyBackend(*w);
  Send(hWnd, WM_MOVE, 0, MAKELPARAM(kIconicX, kIconicY));
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
  State& s = Layer();
  if (s.appActive && s.active == hWnd) DeactivateApp(true);
}

// Leaves the minimised or maximised state for the given outer rectangle, or for restoreRect when
// outer is null. A window in neither state is merely shown, and outer is then not used.
void Restore(HWND hWnd, const RECT* outer) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return;
  if (!w->minimised && !w->maximised) {
    ShowWindow(hWnd, SW_SHOW);
    return;
  }
  if (!w->visible) {
    Send(hWnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = FindWindowRecord(hWnd))) return;
    w->visible = true;
    w->style |= WS_VISIBLE;
  }
  w->minimised = false;
  w->maximised = false;
  w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
  w->rect = outer ? *outer : w->restoreRect;
  // The frame is taken over from the current style and menu before the client area is measured, so
  // changes made while the window was minimised count from here on.
  w->frameStyle = w->style;
  w->frameMenu = w->menu != nullptr;
  Invalidate(*w);
  ResizeSurface(*w);
  NotifyBackend(*w);
  const RECT now = ClientRectScreen(*w);
  Send(hWnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(now), Height(now)));
  if (FindWindowRecord(hWnd)) Activate(hWnd);
}

// Maximises to the given outer rectangle, or over the whole screen when outer is null. A window
// already maximised is handled again only if a different rectangle is given.
void Maximise(HWND hWnd, const RECT* outer) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return;
  if (w->maximised && !w->minimised && (!outer || SameRect(*outer, w->rect))) return;
  if (!w->visible) {
    Send(hWnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = FindWindowRecord(hWnd))) return;
    w->visible = true;
    w->style |= WS_VISIBLE;
  }
  // Saved only from the normal state. Coming from the minimised state, rect is the parked place at
  // -32000 and restoreRect already holds the normal one.
  if (!w->minimised && !w->maximised) w->restoreRect = w->rect;
  w->minimised = false;
  w->maximised = true;
  w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
  w->frameStyle = w->style;
  w->frameMenu = w->menu != nullptr;
  if (outer) {
    w->rect = *outer;
  } else {
    // The top uses the edge width, not m.top, so the edges lie outside the screen and the caption
    // stays on it. A 4-pixel frame on 1024 by 768 gives (-4, -4, 1028, 772), and without a menu
    // the client area starts at y = -4 + 23 = 19.
    const FrameMetrics m = NonClientMetrics(w->style, false);
    w->rect = RECT{-m.left, -m.left, GetSystemMetrics(SM_CXSCREEN) + m.right,
                   GetSystemMetrics(SM_CYSCREEN) + m.bottom};
  }
  Invalidate(*w);
  ResizeSurface(*w);
  NotifyBackend(*w);
  const RECT now = ClientRectScreen(*w);
  Send(hWnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(Width(now), Height(now)));
  if (FindWindowRecord(hWnd)) Activate(hWnd);
}

namespace {

// The sizing of a window with a sizing frame, dragged by its bottom-right
// corner to the outer rectangle `proposed`, which the window may correct
// (WM_SIZING) before it is taken.
void SizeLoop(HWND hWnd, RECT proposed) {
  Window* w = FindWindowRecord(hWnd);
  // Minimised and maximised windows are not sized by the corner, nor are windows without a sizing
  // frame.
  if (!w || !(w->style & WS_THICKFRAME) || w->minimised || w->maximised) return;
  Send(hWnd, WM_ENTERSIZEMOVE, 0, 0);
  if (!FindWindowRecord(hWnd)) return;
  // The procedure gets a pointer to the local rectangle and may change it in place; SetWindowPos
  // below takes whatever it holds afterwards.
  Send(hWnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&proposed));
  if (!FindWindowRecord(hWnd)) return;
  SetWindowPos(hWnd, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
               proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

// Turns a wanted client size into an outer rectangle with the same top-left corner and runs the
// sizing on it. With a sizing frame and a caption but no menu, a client area of 800 by 600 needs
// 808 by 627.
void RunSizeLoop(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  // A negative sizeTargetW means that no size is waiting.
  if (!w || w->sizeTargetW < 0) return;
  const int cw = w->sizeTargetW;
  const int ch = w->sizeTargetH;
  // The target is used up before the first message, so a nested SC_SIZE does not apply it again.
  w->sizeTargetW = w->sizeTargetH = -1;
  const FrameMetrics m = NonClientMetrics(w->frameStyle, w->frameMenu);
  SizeLoop(hWnd, RECT{w->rect.left, w->rect.top, w->rect.left + m.left + cw + m.right,
                      w->rect.top + m.top + ch + m.bottom});
}

// The window manager's place, as the platform's own frame would have made
// it: maximised, restored, sized (WM_SIZING, one WM_SIZE for the new size
// and place together) or moved.
void Place(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !w->placePending) return;
  // Cleared first, so that a system command sent from a handler during the change does not take
  // the same place twice.
  w->placePending = false;
  if (w->minimised) return;
  // Uses the current style and menu, not the applied frame, because the calls below take these
  // over as the new frame when they change the rectangle.
  const FrameMetrics m = NonClientMetrics(w->style, w->menu != nullptr);
  const RECT& c = w->placeClient;
  // The place is given for the client area and is widened by the frame: a client area of (104,
  // 123, 496, 396) becomes (100, 100, 500, 400) with a sizing frame and a caption.
  const RECT outer{c.left - m.left, c.top - m.top, c.right + m.right, c.bottom + m.bottom};
  if (w->placeMaximised) {
    Maximise(hWnd, &outer);
  } else if (w->maximised) {
    Restore(hWnd, &outer);
  } else if (Width(outer) != Width(w->rect) || Height(outer) != Height(w->rect)) {
    SizeLoop(hWnd, outer);
  } else if (outer.left != w->rect.left || outer.top != w->rect.top) {
    SetWindowPos(hWnd, nullptr, outer.left, outer.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

}  // namespace winsys::detail

using namespace winsys::detail;

namespace {

// Maps each class atom to its name. UnregisterClassA leaves entries here, which lets a class
// registered again get its former atom.
std::map<ATOM, std::string>& Atoms() {
  static std::map<ATOM, std::string> atoms;
  return atoms;
}

// A class may be named by a string or by an atom packed into the pointer. Null and unknown atoms
// give an empty name, which RegisterClassA refuses to register, so lookups with it fail in the
// ordinary way.
std::string ClassNameOf(LPCSTR name) {
  if (!name) return {};
  if (IS_INTRESOURCE(name)) {
    auto it = Atoms().find(static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name)));
    return it == Atoms().end() ? std::string() : it->second;
  }
  return name;
}

void DestroyRecursive(HWND hWnd);

}  // namespace

// A null name gives one fixed handle for the program itself; named modules are not found.
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (lpModuleName) return nullptr;
  return ToHandle<HMODULE>(MakeHandleValue(Kind::Instance, 1));
}

// Checks the arguments first, then an injected failure, then a duplicate name. Each failure
// returns 0 with lastError set and leaves the class table as it was.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  State& s = Layer();
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !wc->lpszClassName[0]) {
    s.lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  if (FaultDue(Fault::RegisterClass)) {
    s.lastError = 8;  // not enough memory
    return 0;
  }
  if (s.classes.count(wc->lpszClassName)) {
    s.lastError = 1410;  // class already exists
    return 0;
  }
  WindowClass c;
  c.name = wc->lpszClassName;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.instance = wc->hInstance;
  c.icon = wc->hIcon;
  c.cursor = wc->hCursor;
  c.background = wc->hbrBackground;
  // A menu given as a resource number is not kept; only a name is copied.
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c.menuName = wc->lpszMenuName;
  s.classes[c.name] = c;
  // Takes the first atom from 0xC000 on that is free or already stands for this name. The first
  // class gets 0xC000 and a second name gets 0xC001.
  ATOM atom = 0xC000;
  while (Atoms().count(atom) && !EqualNoCase(Atoms()[atom], c.name)) ++atom;
  Atoms()[atom] = c.name;
  return atom;
}

// Refuses while a window of the class exists, because windows look their class up by name for its
// icon, cursor and background.
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  State& s = Layer();
  const std::string name = ClassNameOf(lpClassName);
  auto it = s.classes.find(name);
  if (it == s.classes.end()) return FALSE;
  for (auto& [value, w] : s.windows) {
    if (EqualNoCase(w.className, name)) return FALSE;  // still in use
  }
  s.classes.erase(it);
  return TRUE;
}

// Stores the record first, then sends WM_GETMINMAXINFO (for framed windows), WM_NCCREATE,
// WM_CREATE, WM_SIZE and WM_MOVE, and shows the window last if the style asks for it. Handlers may
// destroy the window at each step, and the caller then gets null.
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  State& s = Layer();
  const std::string className = ClassNameOf(lpClassName);
  auto cit = s.classes.find(className);
  if (cit == s.classes.end()) {
    s.lastError = 1407;  // class does not exist
    return nullptr;
  }
  if (FaultDue(Fault::CreateWindow)) {
    s.lastError = 8;
    return nullptr;
  }
  // A child needs a living parent, while a top-level window may be created without one.
  if ((dwStyle & WS_CHILD) && !FindWindowRecord(hWndParent)) {
    s.lastError = 1400;
    return nullptr;
  }
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int screenH = GetSystemMetrics(SM_CYSCREEN);
  // CW_USEDEFAULT must be replaced before Bounded runs, which would turn it into -32767. A default
  // X sets Y as well, and a default width sets the height: 768 by 576 on a 1024 by 768 screen.
  if (X == CW_USEDEFAULT) {
    X = 64;
    Y = 64;
  }
  if (nWidth == CW_USEDEFAULT) {
    nWidth = screenW * 3 / 4;
    nHeight = screenH * 3 / 4;
  }
  X = Bounded(X);
  Y = Bounded(Y);
  nWidth = std::max(Bounded(nWidth), 0);
  nHeight = std::max(Bounded(nHeight), 0);

  const HWND hWnd = ToHandle<HWND>(NewHandle(Kind::Window));
  Window w;
  w.handle = hWnd;
  w.className = cit->second.name;
  w.proc = cit->second.proc;
  w.title = lpWindowName ? lpWindowName : "";
  // The state bits are held back so that the window starts hidden and normal. ShowWindow sets them
  // at the end, from the untouched dwStyle, together with the messages that belong to them.
  w.style = dwStyle & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  w.exStyle = dwExStyle;
  w.parent = hWndParent;
  w.instance = hInstance;
  // For a child window the menu argument carries its identifier. For a top-level window it is a
  // menu, and a null one falls back to the menu named by the class.
  if (dwStyle & WS_CHILD) {
    w.id = static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(hMenu));
  } else {
    w.menu = hMenu;
    if (!w.menu && !cit->second.menuName.empty()) w.menu = LoadMenuA(hInstance, cit->second.menuName.c_str());
  }
  w.frameStyle = w.style;
  w.frameMenu = w.menu != nullptr;
  w.rect = RECT{X, Y, X + nWidth, Y + nHeight};
  w.restoreRect = w.rect;
  // Send needs the record to reach the procedure, so it is stored before the first message. From
  // here on the local w is a stale copy, and changes must go to the stored record.
  s.windows[HandleValue(hWnd)] = w;

  ClampToMinMax(hWnd, &nWidth, &nHeight);
  if (Window* pw = FindWindowRecord(hWnd)) {
    pw->rect = RECT{X, Y, X + nWidth, Y + nHeight};
    pw->restoreRect = pw->rect;
    ResizeSurface(*pw);
  }

  // The procedure sees the bounded and clamped place and size, but the style, name and class just
  // as the caller passed them.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = lpParam;
  cs.hInstance = hInstance;
  cs.hMenu = hMenu;
  cs.hwndParent = hWndParent;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.x = X;
  cs.y = Y;
  cs.style = static_cast<LONG>(dwStyle);
  cs.lpszName = lpWindowName;
  cs.lpszClass = lpClassName;
  cs.dwExStyle = dwExStyle;

  // A zero answer refuses the window. It gets WM_NCDESTROY without WM_DESTROY, since WM_CREATE was
  // never sent.
  if (!Send(hWnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (FindWindowRecord(hWnd)) {
      Send(hWnd, WM_NCDESTROY, 0, 0);
      s.windows.erase(HandleValue(hWnd));
    }
    return nullptr;
  }
  if (!FindWindowRecord(hWnd)) return nullptr;
  // An answer of -1 cancels creation through the full DestroyWindow path, so WM_DESTROY is sent
  // here.
  if (Send(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hWnd);
    return nullptr;
  }
  Window* pw = FindWindowRecord(hWnd);
  if (!pw) return nullptr;
  const RECT client = ClientRectScreen(*pw);
  NotifyBackend(*pw);
  Send(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
  if (!FindWindowRecord(hWnd)) return nullptr;
  // If several state bits are set, minimised comes before maximised and maximised before plain
  // visible.
  if (dwStyle & WS_MINIMIZE) {
    ShowWindow(hWnd, SW_SHOWMINIMIZED);
  } else if (dwStyle & WS_MAXIMIZE) {
    ShowWindow(hWnd, SW_SHOWMAXIMIZED);
  } else if (dwStyle & WS_VISIBLE) {
    ShowWindow(hWnd, SW_SHOW);
  }
  return FindWindowRecord(hWnd) ? hWnd : nullptr;
}

namespace {

// Destroys depth first: WM_DESTROY goes to the parent before its children, WM_NCDESTROY after
// them. A window is matched by its parent field, so popups created with this parent go with it as
// well.
void DestroyRecursive(HWND hWnd) {
  State& s = Layer();
  Window* w = FindWindowRecord(hWnd);
  if (!w) return;
  Send(hWnd, WM_DESTROY, 0, 0);
  // The handles are collected first because each recursive call erases records from the table
  // being walked.
  std::vector<HWND> children;
  for (auto& [value, c] : s.windows) {
    if (c.parent == hWnd && !c.destroying) children.push_back(c.handle);
  }
  for (HWND c : children) {
    if (Window* cw = FindWindowRecord(c)) {
      // Set before the child's first message, so a DestroyWindow call on it from a handler fails
      // and does not start a second destruction.
      cw->destroying = true;
      DestroyRecursive(c);
    }
  }
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_NCDESTROY, 0, 0);
  w = FindWindowRecord(hWnd);
  if (!w) return;
  // These values are read now because w points into the table and dies with the erase below.
  const HMENU menu = (w->style & WS_CHILD) ? nullptr : w->menu;
  const bool top = (w->style & WS_CHILD) == 0;
  s.timers.erase(
      std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.window == hWnd; }),
      s.timers.end());
  RemoveWindowMessages(hWnd);
  ReleaseWindowDcs(hWnd);
  s.windows.erase(HandleValue(hWnd));
  // The shared state must not keep the handle of a window that no longer exists.
  if (s.active == hWnd) s.active = nullptr;
  if (s.focus == hWnd) s.focus = nullptr;
  if (s.lastShown == hWnd) s.lastShown = nullptr;
  if (s.mouseWindow == hWnd) s.mouseWindow = nullptr;
  // The program may have destroyed the menu itself in a handler, so it is looked up before its
  // tree is freed.
  if (menu && FindMenu(menu)) DestroyMenuTree(menu);
  if (top) s.backend->WindowDestroyed(hWnd);
}

}  // namespace

// Hides the window, passes activation on, then destroys it with its children. A second call during
// the destruction finds the destroying flag and fails with the code for an invalid window handle.
BOOL WINAPI DestroyWindow(HWND hWnd) {
  State& s = Layer();
  Window* w = FindWindowRecord(hWnd);
  if (!w || w->destroying) {
    s.lastError = 1400;
    return FALSE;
  }
  w->destroying = true;
  if (w->visible) {
    w->visible = false;
    w->style &= ~WS_VISIBLE;
    NotifyBackend(*w);
  }
  if (s.active == hWnd && s.appActive) {
    // While another visible top-level window remains the application stays active, and just this
    // window hears of its loss. Otherwise the whole application is deactivated, with
    // WM_ACTIVATEAPP.
    if (AnyOtherVisibleTopLevel(hWnd)) {
      Send(hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
    } else {
      DeactivateApp(false);
    }
    s.active = nullptr;
  }
  DestroyRecursive(hWnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) { return FindWindowRecord(hWnd) != nullptr; }

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  return w && w->visible;
}

BOOL WINAPI IsIconic(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  return w && w->minimised;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  return w && w->maximised;
}

// Gives the standard answer to messages a procedure passes on. The record pointer is read once at
// the top, so a case must not use it after a call that may run program code.
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return 0;
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // Win32 uses the low four bits of the command itself, so they are masked off before the
      // comparison.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: {
          const WindowClass* c = FindClass(*w);
          // The command becomes WM_CLOSE instead of a direct destruction, so the program can ask
          // the user or refuse.
          if (!c || !(c->style & CS_NOCLOSE)) Send(hWnd, WM_CLOSE, 0, 0);
          return 0;
        }
        case SC_MINIMIZE:
          Minimise(hWnd);
          return 0;
        // A place from the window manager comes with one of these
        // commands (InputPlace).
        case SC_MAXIMIZE:
          if (w->placePending) {
            Place(hWnd);
          } else {
            Maximise(hWnd);
          }
          return 0;
        case SC_RESTORE:
          // Place drops the waiting place of a minimised window, so such a window goes to Restore
          // and its saved rectangle instead.
          if (w->placePending && !w->minimised) {
            Place(hWnd);
          } else {
            Restore(hWnd);
          }
          return 0;
        case SC_SIZE:
          if (w->placePending) {
            Place(hWnd);
          } else {
            RunSizeLoop(hWnd);
          }
          return 0;
        case SC_MOVE:
          Place(hWnd);
          return 0;
        case SC_KEYMENU:
          RunMenuLoop(hWnd, 0);
          return 0;
        default:
          // SC_SCREENSAVE, SC_MONITORPOWER and the rest: the virtual desktop
          // has no screen saver and no monitor to power down.
          return 0;
      }
    case WM_SYSKEYDOWN:
      if (wParam == VK_MENU) {
        // Bit 30 is set on repeats of a key held down, so the first press alone starts the "Alt by
        // itself" state. With Alt then F, the press of F clears it and releasing Alt opens no
        // menu.
        if (!(lParam & (1L << 30))) w->altAlone = true;
      } else {
        w->altAlone = false;
      }
      if (wParam == VK_F10) w->f10Down = true;
      // Bit 29 says that Alt is held, which tells Alt+F4 from F4 alone.
      if (wParam == VK_F4 && (lParam & (1L << 29))) Send(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_KEYDOWN:
      w->altAlone = false;
      w->f10Down = false;
      return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP: {
      // Worked out before the two flags are cleared below.
      const bool menuKey = (wParam == VK_MENU && w->altAlone) || (wParam == VK_F10 && w->f10Down);
      // Any key that comes up: Alt was not pressed alone, also when the key's
      // press went to an accelerator (Alt+Enter) and never reached here.
      w->altAlone = false;
      if (wParam == VK_F10) w->f10Down = false;
      if (menuKey && Msg == WM_SYSKEYUP) Send(hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
      return 0;
    }
    case WM_SYSCHAR:
      if (lParam & (1L << 29)) Send(hWnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // In Win32 the pair marks the window as painted; without it an unhandled WM_PAINT would keep
      // coming back.
      if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      const WindowClass* c = FindClass(*w);
      // Zero tells the sender that the background was not erased.
      if (!c || !c->background) return 0;
      RECT r;
      GetClientRect(hWnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, c->background);
      return 1;
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        const WindowClass* c = FindClass(*w);
        if (c && c->cursor) {
          SetCursor(c->cursor);
          return TRUE;
        }
      }
      return FALSE;
    case WM_SETTEXT:
      w->title = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      NotifyBackend(*w);
      return TRUE;
    case WM_GETTEXT: {
      // A count of 0 has no room for the terminator, and wParam - 1 would wrap to a huge value.
      if (!lParam || wParam == 0) return 0;
      char* out = reinterpret_cast<char*>(lParam);
      // The count includes the terminator: the title "Window" with a count of 4 gives "Win" and
      // returns 3.
      const std::size_t n = std::min<std::size_t>(w->title.size(), wParam - 1);
      std::memcpy(out, w->title.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return 0;
  }
}

// Returns whether the window was visible before the call, not whether the call succeeded. The
// value is saved up front because the messages below may destroy the record.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  State& s = Layer();
  Window* w = FindWindowRecord(hWnd);
  if (!w) return FALSE;
  const BOOL wasVisible = w->visible ? TRUE : FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      if (w->visible) {
        Send(hWnd, WM_SHOWWINDOW, FALSE, 0);
        if (!(w = FindWindowRecord(hWnd))) return wasVisible;
        w->visible = false;
        w->style &= ~WS_VISIBLE;
        NotifyBackend(*w);
        // Hiding the active window deactivates the application only if no other visible top-level
        // window remains.
        if (s.active == hWnd && s.appActive && !AnyOtherVisibleTopLevel(hWnd)) DeactivateApp(false);
      }
      return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      Minimise(hWnd);
      return wasVisible;
    case SW_SHOWMAXIMIZED:
      Maximise(hWnd);
      return wasVisible;
    case SW_RESTORE:
      Restore(hWnd);
      return wasVisible;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      if (w->minimised || w->maximised) {
        Restore(hWnd);
        return wasVisible;
      }
      [[fallthrough]];
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    default:
      // A window already visible gets no second WM_SHOWWINDOW, but the activation below still
      // applies to it.
      if (!w->visible) {
        Send(hWnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = FindWindowRecord(hWnd))) return wasVisible;
        w->visible = true;
        w->style |= WS_VISIBLE;
        Invalidate(*w);
        s.lastShown = hWnd;
        NotifyBackend(*w);
      }
      if (nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE && (w->style & WS_CHILD) == 0)
        Activate(hWnd);
      return wasVisible;
  }
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return FALSE;
  // Sends WM_PAINT straight to the procedure, so the painting is done when this call returns.
  if (w->visible && !w->minimised && w->needsPaint) Send(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

// The rectangle is not used: the whole window is marked. A false bErase leaves an earlier request
// to erase standing.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL bErase) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return FALSE;
  w->needsPaint = true;
  if (bErase) w->needsErase = true;
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT*) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return FALSE;
  w->needsPaint = false;
  w->needsErase = false;
  return TRUE;
}

// Works out the new outer rectangle, applies it together with the current frame, then sends
// WM_MOVE and WM_SIZE for what changed in the client area. The insert-after handle is not used. If
// a handler destroys the window on the way, the call still returns TRUE.
BOOL WINAPI SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  State& s = Layer();
  Window* w = FindWindowRecord(hWnd);
  if (!w) {
    s.lastError = 1400;
    return FALSE;
  }
  X = Bounded(X);
  Y = Bounded(Y);
  cx = Bounded(cx);
  cy = Bounded(cy);
  if (uFlags & SWP_HIDEWINDOW) {
    ShowWindow(hWnd, SW_HIDE);
    if (!(w = FindWindowRecord(hWnd))) return TRUE;
  }
  if (w->minimised) {
    // The outer rectangle applies when the window is restored.
    RECT& r = w->restoreRect;
    if (!(uFlags & SWP_NOMOVE)) {
      const int width = Width(r), height = Height(r);
      r = RECT{X, Y, X + width, Y + height};
    }
    if (!(uFlags & SWP_NOSIZE)) {
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    return TRUE;
  }
  bool becameVisible = false;
  // The window is shown before its old client area is measured, since the WM_SHOWWINDOW handler
  // may itself move or size it.
  if ((uFlags & SWP_SHOWWINDOW) && !w->visible) {
    Send(hWnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = FindWindowRecord(hWnd))) return TRUE;
    w->visible = true;
    w->style |= WS_VISIBLE;
    Invalidate(*w);
    s.lastShown = hWnd;
    becameVisible = true;
  }
  const RECT oldClient = ClientRectScreen(*w);
  RECT r = w->rect;
  if (!(uFlags & SWP_NOMOVE)) {
    const int width = Width(r), height = Height(r);
    r = RECT{X, Y, X + width, Y + height};
  }
  bool frameChanged = (uFlags & SWP_FRAMECHANGED) != 0;
  if (!(uFlags & SWP_NOSIZE) && (cx != Width(r) || cy != Height(r))) {
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);
    ClampToMinMax(hWnd, &cx, &cy);
    // ClampToMinMax sends a message, so the old pointer can no longer be relied on.
    if (!(w = FindWindowRecord(hWnd))) return TRUE;
    r.right = r.left + cx;
    r.bottom = r.top + cy;
    frameChanged = true;
  }
  // This is where a style set earlier through SetWindowLongPtrA takes effect on the frame:
  // SWP_FRAMECHANGED brings it in even if the rectangle stays the same.
  if (!SameRect(r, w->rect) || frameChanged) {
    w->rect = r;
    w->maximised = false;
    w->style &= ~WS_MAXIMIZE;
    w->frameStyle = w->style;
    w->frameMenu = w->menu != nullptr;
    if (!(uFlags & SWP_NOREDRAW)) Invalidate(*w);
  }
  NotifyBackend(*w);
  if (becameVisible && !(uFlags & SWP_NOACTIVATE) && (w->style & WS_CHILD) == 0) Activate(hWnd);
  SendClientChanges(hWnd, oldClient, SIZE_RESTORED);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0u : SWP_NOREDRAW));
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  if (!FindWindowRecord(hWnd)) return FALSE;
  // Goes through the window's procedure, which may handle or change the text; DefWindowProcA is
  // what stores it. A null string clears the title.
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (!FindWindowRecord(hWnd) || !lpString || nMaxCount <= 0) return 0;
  return static_cast<int>(
      Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

// Swaps one field and returns its old value. Zero is also the answer for an unknown window or
// index, so it is not a sure sign of failure.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR v) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWL_STYLE: {
      old = static_cast<LONG_PTR>(w->style);
      const DWORD style = static_cast<DWORD>(v);
      const bool visible = (style & WS_VISIBLE) != 0;
      // Minimised and maximised keep their present bits, because they go with rectangles and flags
      // that this call does not change. The new frame bits wait until the frame is next applied,
      // for example by SetWindowPos.
      w->style = (style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (w->style & (WS_MINIMIZE | WS_MAXIMIZE));
      if (visible != w->visible) {
        w->visible = visible;
        NotifyBackend(*w);
      }
      break;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(v);
      break;
    case GWL_USERDATA:
      old = w->userData;
      w->userData = v;
      break;
    case GWL_ID:
      old = w->id;
      w->id = v;
      break;
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      // A null procedure is ignored, so the window keeps one that can be called; the old value is
      // returned all the same.
      if (v) w->proc = reinterpret_cast<WNDPROC>(v);
      break;
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(v);
      break;
    default:
      Layer().lastError = ERROR_INVALID_PARAMETER;
      return 0;
  }
  return old;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA:
      return w->userData;
    case GWL_ID:
      return w->id;
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    default:
      return 0;
  }
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG v) {
  if (nIndex == GWL_WNDPROC) return 0;  // a procedure does not fit in 32 bits: use SetWindowLongPtrA
  // Styles are widened without a sign: WS_POPUP, 0x80000000, stays 0x80000000 and does not fill
  // the upper half with ones. Other values, such as a negative identifier, keep their sign.
  const LONG_PTR value = (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE)
                             ? static_cast<LONG_PTR>(static_cast<DWORD>(v))
                             : static_cast<LONG_PTR>(v);
  return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, value));
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
  if (nIndex == GWL_WNDPROC) return 0;
  return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

// The window serves just to find its class, and the change is made to the class itself.
ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR v) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return 0;
  auto it = Layer().classes.find(w->className);
  if (it == Layer().classes.end()) return 0;
  WindowClass& c = it->second;
  ULONG_PTR old = 0;
  switch (nIndex) {
    case GCL_HICON: {
      old = HandleValue(c.icon);
      c.icon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(v));
      // The class's windows show the new icon at once (caption, task bar).
      for (auto& [value, other] : Layer().windows) {
        if (EqualNoCase(other.className, c.name)) NotifyBackend(other);
      }
      break;
    }
    case GCL_HICONSM:
      old = HandleValue(c.iconSmall);
      c.iconSmall = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(v));
      break;
    case GCL_HCURSOR:
      old = HandleValue(c.cursor);
      c.cursor = reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(v));
      break;
    case GCL_HBRBACKGROUND:
      old = HandleValue(c.background);
      c.background = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(v));
      break;
    case GCL_STYLE:
      old = c.style;
      c.style = static_cast<UINT>(v);
      break;
    case GCL_WNDPROC:
      old = reinterpret_cast<ULONG_PTR>(c.proc);
      // Existing windows keep the procedure copied at their creation; windows created later get
      // the new one.
      if (v) c.proc = reinterpret_cast<WNDPROC>(v);
      break;
    default:
      return 0;
  }
  for (auto& [value, win] : Layer().windows) {
    if (EqualNoCase(win.className, c.name)) NotifyBackend(win);
  }
  return old;
}

ULONG_PTR WINAPI GetClassLongPtrA(HWND hWnd, int nIndex) {
  Window* w = FindWindowRecord(hWnd);
  if (!w) return 0;
  const WindowClass* c = FindClass(*w);
  if (!c) return 0;
  switch (nIndex) {
    case GCL_HICON:
      return HandleValue(c->icon);
    case GCL_HICONSM:
      return HandleValue(c->iconSmall);
    case GCL_HCURSOR:
      return HandleValue(c->cursor);
    case GCL_HBRBACKGROUND:
      return HandleValue(c->background);
    case GCL_STYLE:
      return c->style;
    case GCL_WNDPROC:
      return reinterpret_cast<ULONG_PTR>(c->proc);
    default:
      return 0;
  }
}

DWORD WINAPI SetClassLongA(HWND hWnd, int nIndex, LONG v) {
  if (nIndex == GCL_WNDPROC) return 0;
  // Passing through DWORD keeps a 32-bit handle value with its top bit set from being
  // sign-extended.
  return static_cast<DWORD>(SetClassLongPtrA(hWnd, nIndex, static_cast<LONG_PTR>(static_cast<DWORD>(v))));
}

DWORD WINAPI GetClassLongA(HWND hWnd, int nIndex) {
  if (nIndex == GCL_WNDPROC) return 0;
  return static_cast<DWORD>(GetClassLongPtrA(hWnd, nIndex));
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !lpRect) return FALSE;
  *lpRect = w->rect;
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !lpRect) return FALSE;
  // The client rectangle starts at (0, 0) and carries just a size, which is empty for a minimised
  // window.
  const RECT c = ClientRectScreen(*w);
  *lpRect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !lpPoint) return FALSE;
  const RECT c = ClientRectScreen(*w);
  // With a client area starting at (104, 123), the client point (10, 20) becomes the screen point
  // (114, 143). ScreenToClient is the exact reverse.
  lpPoint->x += c.left;
  lpPoint->y += c.top;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !lpPoint) return FALSE;
  const RECT c = ClientRectScreen(*w);
  lpPoint->x -= c.left;
  lpPoint->y -= c.top;
  return TRUE;
}

// Finds the outer rectangle for a wanted client area from the style alone, without a window. For
// (0, 0, 640, 480), WS_OVERLAPPEDWINDOW and a menu, the result is (-4, -42, 644, 484).
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD) {
  if (!lpRect) return FALSE;
  const FrameMetrics m = NonClientMetrics(dwStyle, bMenu != FALSE);
  // Bounded before the frame is added, so extreme coordinates cannot overflow.
  lpRect->left = Bounded(lpRect->left) - m.left;
  lpRect->top = Bounded(lpRect->top) - m.top;
  lpRect->right = Bounded(lpRect->right) + m.right;
  lpRect->bottom = Bounded(lpRect->bottom) + m.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

HWND WINAPI GetForegroundWindow() {
  State& s = Layer();
  // s.active may still name a window while the application is inactive, so the flag decides.
  return s.appActive ? s.active : nullptr;
}

HWND WINAPI GetActiveWindow() { return GetForegroundWindow(); }

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !w->visible) return FALSE;
  Activate(hWnd);
  return TRUE;
}

// Null clears the focus. An unknown handle returns null and leaves the focus where it was. No
// focus messages are sent.
HWND WINAPI SetFocus(HWND hWnd) {
  State& s = Layer();
  const HWND old = s.focus;
  if (hWnd && !FindWindowRecord(hWnd)) return nullptr;
  s.focus = hWnd;
  return old;
}

HWND WINAPI GetFocus() { return Layer().focus; }

// Puts a menu on a top-level window or takes it off with null. The menu that was there before is
// not destroyed. A first menu moves the client area down by 19 pixels and shortens it by as much,
// so both WM_MOVE and WM_SIZE follow.
BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || (w->style & WS_CHILD)) return FALSE;
  if (hMenu && !FindMenu(hMenu)) return FALSE;
  const RECT oldClient = ClientRectScreen(*w);
  w->menu = hMenu;
  // A minimised window keeps its applied frame; Restore or Maximise takes the new menu into
  // account.
  if (!w->minimised) {
    w->frameStyle = w->style;
    w->frameMenu = hMenu != nullptr;
  }
  if (Menu* m = FindMenu(hMenu)) m->bar = true;
  SendClientChanges(hWnd, oldClient, w->maximised ? SIZE_MAXIMIZED : SIZE_RESTORED);
  return TRUE;
}

HMENU WINAPI GetMenu(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  return w->menu;
}

BOOL WINAPI DrawMenuBar(HWND hWnd) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !w->menu) return FALSE;
  // The bar is not drawn here; the backend is told of the window again.
  NotifyBackend(*w);
  return TRUE;
}
