// System services: time, metrics, display settings and the display
// interface of display.h, version and registry, message boxes, cursor,
// files and strings.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/win32/display.h"
#include "platform/win32/layer.h"

using namespace winsys::detail;

namespace {

// The match is one-sided: a zero refresh rate in `b` accepts whatever rate `a` has, while a zero
// in `a` does not. A listed 640x480x16 at 60 Hz matches a request for 640x480x16 at 0; with the
// arguments swapped it would not.
bool SameMode(const winsys::DisplayMode& a, const winsys::DisplayMode& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         (b.refreshRate == 0 || a.refreshRate == b.refreshRate);
}

// The bounding rectangle of the displays, in screen coordinates. Each display's origin comes from
// its bounds but its size from the current mode, so the result follows mode switches. Displays of
// 1024x768 at (0,0) and 800x600 at (1024,0) give {0, 0, 1824, 768}.
RECT VirtualScreen() {
  State& s = Layer();
  RECT r{0, 0, 0, 0};
  for (int i = 0; i < s.backend->DisplayCount(); ++i) {
    const winsys::Display& d = s.backend->GetDisplay(i);
    const winsys::DisplayMode m = s.backend->CurrentMode(i);
    const RECT b{d.bounds.left, d.bounds.top, d.bounds.left + static_cast<LONG>(m.width),
                 d.bounds.top + static_cast<LONG>(m.height)};
    // The first display replaces the zero rectangle instead of being merged with it; otherwise a
    // layout away from the origin would be stretched to include (0,0). With no displays the
    // rectangle stays empty.
    if (i == 0) {
      r = b;
    } else {
      r.left = std::min(r.left, b.left);
      r.top = std::min(r.top, b.top);
      r.right = std::max(r.right, b.right);
      r.bottom = std::max(r.bottom, b.bottom);
    }
  }
  return r;
}

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK:
      return "IDOK";
    case IDCANCEL:
      return "IDCANCEL";
    case IDABORT:
      return "IDABORT";
    case IDRETRY:
      return "IDRETRY";
    case IDIGNORE:
      return "IDIGNORE";
    case IDYES:
      return "IDYES";
    case IDNO:
      return "IDNO";
    default:
      return "0";
  }
}

// Resolves both kinds of handle: the predefined roots by their fixed values, and keys opened by
// RegOpenKeyExA through `openKeys`. Null means the handle is neither, which callers report as
// ERROR_INVALID_HANDLE.
const RegistryKey* RootKey(HKEY h) {
  static const char* const kRoots[] = {
      "HKEY_CLASSES_ROOT",  "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", nullptr,
      "HKEY_CURRENT_CONFIG"};
  State& s = Layer();
  const std::uintptr_t v = HandleValue(h);
  if (v >= 0x80000000u && v <= 0x80000005u) {
    const char* name = kRoots[v - 0x80000000u];
    // The null entry keeps the table aligned with the handle values: 0x80000004 lands on index 4
    // and is refused, 0x80000005 on index 5.
    if (!name) return nullptr;
    auto it = s.registryRoot.subKeys.find(name);
    // A predefined root with no stored contents is still a valid key, so lookups in it end in
    // ERROR_FILE_NOT_FOUND and not in a handle error. It is static because callers keep the
    // pointer after this returns.
    static const RegistryKey kEmpty;
    return it == s.registryRoot.subKeys.end() ? &kEmpty : &it->second;
  }
  auto it = s.openKeys.find(v);
  return it == s.openKeys.end() ? nullptr : it->second;
}

}  // namespace

// --- Time ------------------------------------------------------------------

DWORD WINAPI GetTickCount() { return TickNow(); }

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* f) {
  if (!f) return FALSE;
  f->QuadPart = static_cast<LONGLONG>(Layer().backend->ClockFrequency());
  return TRUE;
}

// Counter and frequency come from the same backend clock, so dividing a difference of counts by
// QueryPerformanceFrequency's value gives seconds.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* c) {
  if (!c) return FALSE;
  c->QuadPart = static_cast<LONGLONG>(Layer().backend->ClockCounter());
  return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds) { Layer().backend->Sleep(dwMilliseconds); }

// --- Metrics and display settings ------------------------------------------

int WINAPI GetSystemMetrics(int nIndex) {
  State& s = Layer();
  // Display 0 serves as the primary screen. Its current mode is read on each call, so the screen
  // sizes change after a full-screen mode switch.
  const winsys::DisplayMode m = s.backend->CurrentMode(0);
  const int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
  const RECT v = VirtualScreen();
  switch (nIndex) {
    case SM_CXSCREEN:
      return w;
    case SM_CYSCREEN:
      return h;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CYMENU:
      return 19;
    case SM_CXFULLSCREEN:
      return w;
    case SM_CYFULLSCREEN:
      // The screen height less the caption height reported above: 480 lines give 461.
      return h - 19;
    case SM_MOUSEPRESENT:
      return 1;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXMINTRACK:
      return 112;
    case SM_CYMINTRACK:
      return 27;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXMAXTRACK:
      return (v.right - v.left) + 12;
    case SM_CYMAXTRACK:
      return (v.bottom - v.top) + 12;
    case SM_CXMAXIMIZED:
      // One sizing frame of 4 on either side is added to the screen: a width of 640 gives 648.
      return w + 8;
    case SM_CYMAXIMIZED:
      return h + 8;
    case SM_XVIRTUALSCREEN:
      return v.left;
    case SM_YVIRTUALSCREEN:
      return v.top;
    case SM_CXVIRTUALSCREEN:
      return v.right - v.left;
    case SM_CYVIRTUALSCREEN:
      return v.bottom - v.top;
    case SM_CMONITORS:
      return s.backend->DisplayCount();
    default:
      return 0;
  }
}

// Fills `dm` with one mode of one display. Callers list modes by counting `iModeNum` up from 0
// until FALSE comes back; on FALSE `dm` is left untouched.
BOOL WINAPI EnumDisplaySettingsA(LPCSTR name, DWORD iModeNum, DEVMODEA* dm) {
  State& s = Layer();
  if (!dm) return FALSE;
  int index = 0;
  // A null or empty name means the first display. Otherwise the number after the prefix counts
  // from 1, so \\.\DISPLAY2 selects index 1.
  if (name && name[0]) {
    const char* prefix = "\\\\.\\DISPLAY";
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return FALSE;
    char* end = nullptr;
    const long k = std::strtol(name + n, &end, 10);
    // Refuses trailing text after the number, and a missing number too, since strtol then yields
    // 0.
    if (!end || *end != '\0' || k < 1) return FALSE;
    index = static_cast<int>(k - 1);
  }
  if (index >= s.backend->DisplayCount()) return FALSE;
  const winsys::Display& d = s.backend->GetDisplay(index);
  winsys::DisplayMode mode;
  // The two special values are tested before the list index because they are very large DWORDs
  // that would otherwise fall through to the out-of-range case.
  if (iModeNum == ENUM_CURRENT_SETTINGS) {
    mode = s.backend->CurrentMode(index);
  } else if (iModeNum == ENUM_REGISTRY_SETTINGS) {
    mode = d.desktop;
  } else if (iModeNum < d.modes.size()) {
    mode = d.modes[iModeNum];
  } else {
    return FALSE;
  }
  // Clears the whole field first so no old bytes remain behind the terminator that snprintf
  // writes.
  std::memset(dm->dmDeviceName, 0, sizeof(dm->dmDeviceName));
  std::snprintf(reinterpret_cast<char*>(dm->dmDeviceName), sizeof(dm->dmDeviceName), "\\\\.\\DISPLAY%d",
                index + 1);
  dm->dmSpecVersion = 0x0401;
  dm->dmDriverVersion = 0;
  dm->dmDriverExtra = 0;
  dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  dm->dmBitsPerPel = mode.bitsPerPixel;
  dm->dmPelsWidth = mode.width;
  dm->dmPelsHeight = mode.height;
  dm->dmDisplayFlags = 0;
  dm->dmDisplayFrequency = mode.refreshRate;
  return TRUE;
}

namespace winsys {

int DisplayCount() { return Layer().backend->DisplayCount(); }

BOOL GetDisplay(int index, Display* out) {
  State& s = Layer();
  // The range is checked here because a backend may index its list directly; the SDL one uses
  // `at`, which throws when out of range.
  if (!out || index < 0 || index >= s.backend->DisplayCount()) return FALSE;
  *out = s.backend->GetDisplay(index);
  return TRUE;
}

BOOL GetClientScreenRect(HWND hWnd, RECT* out) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !out) return FALSE;
  *out = ClientRectScreen(*w);
  return TRUE;
}

void PresentPixels(HWND hWnd, const DWORD* pixels, int width, int height, int pitch, BOOL opaque) {
  State& s = Layer();
  // A picture for an unknown window, without pixels, of empty size or with rows shorter than its
  // width is dropped silently; backends can rely on these conditions.
  if (!FindWindowRecord(hWnd) || !pixels || width <= 0 || height <= 0 || pitch < width) return;
  s.backend->Present(hWnd, pixels, width, height, pitch, opaque != FALSE);
}

BOOL PreparePresent(HWND hWnd, int width, int height) {
  State& s = Layer();
  // Nothing can be shown in these cases, so the answer is TRUE without asking the backend;
  // PresentPixels drops such a picture as well.
  if (!FindWindowRecord(hWnd) || width <= 0 || height <= 0) return TRUE;
  return s.backend->PreparePresent(hWnd, width, height) ? TRUE : FALSE;
}

BOOL GetNativeWindow(HWND hWnd, NativeWindow* out) {
  State& s = Layer();
  if (!out || !FindWindowRecord(hWnd)) return FALSE;
  *out = NativeWindow{};
  return s.backend->GetNativeWindow(hWnd, out) ? TRUE : FALSE;
}

void WaitForRetrace(HWND hWnd) {
  State& s = Layer();
  if (FindWindowRecord(hWnd)) s.backend->WaitForRetrace(hWnd);
}

void PresentedNatively(HWND hWnd) {
  State& s = Layer();
  if (FindWindowRecord(hWnd)) s.backend->PresentedNatively(hWnd);
}

// Switches the display to a listed mode, or passes a null `mode` through to the backend without
// the list check. Top-level windows then get WM_DISPLAYCHANGE, but just when the mode read back
// afterwards differs from the one before.
BOOL SetFullScreenMode(int display, HWND hWnd, const DisplayMode* mode) {
  State& s = Layer();
  if (display < 0 || display >= s.backend->DisplayCount()) return FALSE;
  const Display& d = s.backend->GetDisplay(display);
  if (mode) {
    const bool listed =
        std::any_of(d.modes.begin(), d.modes.end(), [&](const DisplayMode& m) { return SameMode(m, *mode); });
    if (!listed) return FALSE;
  }
  const DisplayMode before = s.backend->CurrentMode(display);
  if (!s.backend->SetMode(display, hWnd, mode)) return FALSE;
  const DisplayMode after = s.backend->CurrentMode(display);
  // The refresh rates are compared separately because SameMode ignores them when `after` has rate
  // 0: a change from 60 to 0 would otherwise go unnoticed.
  if (!SameMode(before, after) || before.refreshRate != after.refreshRate) {
    // Handles are gathered before anything is sent, since a window procedure may create or destroy
    // windows and so upset a walk over `s.windows`.
    std::vector<HWND> tops;
    for (auto& [value, w] : s.windows) {
      if ((w.style & WS_CHILD) == 0) tops.push_back(w.handle);
    }
    for (HWND t : tops) {
      // An earlier window's handler may have destroyed this one, so the handle is looked up again
      // just before sending.
      if (FindWindowRecord(t))
        Send(t, WM_DISPLAYCHANGE, after.bitsPerPixel, MAKELPARAM(after.width, after.height));
    }
  }
  return TRUE;
}

}  // namespace winsys

// --- Version and registry ---------------------------------------------------

BOOL WINAPI GetVersionExA(OSVERSIONINFOA* info) {
  // The caller must set the size field before the call. A larger size is accepted, but just the
  // OSVERSIONINFOA part is written.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    Layer().lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  State& s = Layer();
  OSVERSIONINFOA v{};
  if (s.versionOverride) {
    v = s.version;
  } else {
    s.backend->GetOSVersion(&v);
  }
  // The assignment below overwrites the whole structure, so the caller's own size is carried over
  // first.
  v.dwOSVersionInfoSize = info->dwOSVersionInfoSize;
  *info = v;
  return TRUE;
}

// Walks the backslash-separated path down from `hKey` one subkey at a time. Empty parts are
// skipped, so leading, doubled or trailing backslashes do no harm, and a null or empty path opens
// the same key under a new handle. A missing part gives ERROR_FILE_NOT_FOUND and leaves
// `*phkResult` null; keys are not created.
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, DWORD, HKEY* phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  const RegistryKey* key = RootKey(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  std::string path = lpSubKey ? lpSubKey : "";
  std::size_t start = 0;
  // With `<=` an empty path still makes one pass. After the last part `end` equals the path's
  // size, so `start` becomes size + 1 and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty()) {
      auto it = key->subKeys.find(part);
      if (it == key->subKeys.end()) return ERROR_FILE_NOT_FOUND;
      key = &it->second;
    }
    start = end + 1;
  }
  const HKEY h = ToHandle<HKEY>(NewHandle(Kind::Key));
  // The table holds a pointer into the registry tree, not a copy, so the key must stay in place
  // for as long as the handle is open.
  Layer().openKeys[HandleValue(h)] = key;
  *phkResult = h;
  return ERROR_SUCCESS;
}

// Reads a value in the usual two calls: without `lpData` it reports the size needed, with it the
// bytes are copied as stored, with no terminator added. A null name looks up the value stored
// under the empty name.
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD*, DWORD* lpType, BYTE* lpData,
                             DWORD* lpcbData) {
  const RegistryKey* key = RootKey(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  auto it = key->values.find(lpValueName ? lpValueName : "");
  if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
  const RegistryValue& v = it->second;
  if (lpType) *lpType = v.type;
  const DWORD size = static_cast<DWORD>(v.data.size());
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // The type has already been written and the needed size is reported, but no data is copied: a
  // 4-byte value and a 2-byte buffer give size 4 and ERROR_MORE_DATA.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpData, v.data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  // The erase count tells whether the handle was open, so closing it a second time gives
  // ERROR_INVALID_HANDLE.
  return Layer().openKeys.erase(HandleValue(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// --- Message boxes, beeps, cursor -------------------------------------------

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  State& s = Layer();
  MessageBoxRequest request;
  // A stale or unknown owner handle does not stop the box; it is shown without an owner.
  request.owner = FindWindowRecord(hWnd) ? hWnd : nullptr;
  request.text = lpText ? lpText : "";
  request.caption = lpCaption ? lpCaption : "Error";
  request.type = uType;
  DebugOutput("winsys: MessageBoxA \"" + EscapedText(request.caption) + "\": \"" + EscapedText(request.text) +
              "\"\n");
  // Raised before the box begins and lowered after its loop ends, so the layer can tell that a box
  // is open while messages are dispatched; nested boxes add up.
  ++s.modalDepth;
  s.backend->BeginMessageBox(request);
  int answer = 0;
  bool quit = false;
  int quitCode = 0;
  int timers = 0, paints = 0;
  // The box is modal to its caller, yet the program's windows live on: each turn dispatches at
  // most one message, then asks the backend for an answer. An answered box therefore closes even
  // while messages are still queued.
  for (;;) {
    MSG m;
    if (!quit && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT does not close the box. Its code is kept, and from then on no more messages are
      // taken from the queue; Idle is called each turn until the user or the policy answers.
      if (m.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(m.wParam);
      } else {
        timers += m.message == WM_TIMER;
        paints += m.message == WM_PAINT;
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    } else if (quit) {
      s.backend->Idle();
    }
    if (s.backend->MessageBoxDone(&answer)) break;
  }
  --s.modalDepth;
  if (quit) PostQuitMessage(quitCode);  // the box's loop does not swallow the quit message
  if (timers > 0 || paints > 0) {
    DebugOutput("winsys: MessageBoxA: while it was open, " + std::to_string(timers) + " timer and " +
                std::to_string(paints) + " paint messages were dispatched\n");
  }
  DebugOutput(std::string("winsys: MessageBoxA answered ") + AnswerName(answer) + "\n");
  return answer;
}

BOOL WINAPI MessageBeep(UINT uType) {
  char line[64];
  std::snprintf(line, sizeof(line), "winsys: MessageBeep 0x%X\n", uType);
  DebugOutput(line);
  return TRUE;
}

namespace {
// Sends the backend the complete cursor state, so callers must update the layer's fields before
// calling it.
void CursorNotify() {
  State& s = Layer();
  CursorView v;
  v.visible = s.cursorCount >= 0;
  v.cursor = s.cursor;
  v.clipped = s.clipped;
  v.clip = s.clip;
  s.backend->CursorChanged(v);
}
}  // namespace

int WINAPI ShowCursor(BOOL bShow) {
  State& s = Layer();
  // Calls are counted, and the cursor is visible from 0 upwards. Two hides starting at 0 lead to
  // -2, and it takes two shows to make it visible again.
  s.cursorCount += bShow ? 1 : -1;
  CursorNotify();
  return s.cursorCount;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  State& s = Layer();
  const HCURSOR old = s.cursor;
  s.cursor = hCursor;
  // Setting the cursor that is already in place does not reach the backend.
  if (old != hCursor) CursorNotify();
  return old;
}

HCURSOR WINAPI GetCursor() { return Layer().cursor; }

BOOL WINAPI ClipCursor(const RECT* lpRect) {
  State& s = Layer();
  if (lpRect) {
    s.clipped = true;
    s.clip = *lpRect;
  } else {
    s.clipped = false;
    s.clip = RECT{};
  }
  CursorNotify();
  return TRUE;
}

BOOL WINAPI GetClipCursor(LPRECT lpRect) {
  if (!lpRect) return FALSE;
  // Without a clip the cursor may roam the whole virtual screen, so that rectangle is returned.
  State& s = Layer();
  *lpRect = s.clipped ? s.clip : VirtualScreen();
  return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  *lpPoint = Layer().mouse;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
  Layer().mouse = POINT{X, Y};
  return TRUE;
}

// --- Files, errors, strings --------------------------------------------------

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName || !lpFileName[0]) {
    Layer().lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (std::remove(lpFileName) != 0) {
    Layer().lastError = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The link itself is examined, not its target, so a link that leads nowhere still counts as
  // present; MoveFileA relies on this when testing the new name. A null or empty name gets the
  // type `none`, which fails the test below.
  const fs::file_status st =
      lpFileName && lpFileName[0] ? fs::symlink_status(lpFileName, ec) : fs::file_status(fs::file_type::none);
  if (ec || !fs::exists(st)) {
    Layer().lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_FILE_ATTRIBUTES;
  }
  // A link to a directory is reported as a reparse point, without the directory attribute.
  if (fs::is_symlink(st)) return FILE_ATTRIBUTE_REPARSE_POINT;
  return fs::is_directory(st) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  namespace fs = std::filesystem;
  State& s = Layer();
  if (!lpExistingFileName || !lpExistingFileName[0] || !lpNewFileName || !lpNewFileName[0]) {
    s.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // A second link under the new name is made only while that name is free
  // (a link that leads nowhere counts as taken); the old name goes after.
  std::error_code ec;
  // Creating the link fails if the new name exists, which makes the test and the claim of the name
  // one step. The error-code form reports failure without throwing.
  fs::create_hard_link(lpExistingFileName, lpNewFileName, ec);
  if (!ec) {
    fs::remove(lpExistingFileName, ec);
    return TRUE;
  }
  if (ec == std::errc::file_exists) {
    s.lastError = ERROR_ALREADY_EXISTS;
    return FALSE;
  }
  if (ec == std::errc::no_such_file_or_directory) {
    s.lastError = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  // Where the file system has no hard links (or for a directory) the name is
  // tested, then the file renamed: two steps, but still never onto a name
  // that was taken when tested.
  if (GetFileAttributesA(lpNewFileName) != INVALID_FILE_ATTRIBUTES) {
    s.lastError = ERROR_ALREADY_EXISTS;
    return FALSE;
  }
  // A rename may replace an existing file on POSIX systems, so the test above has to come first.
  fs::rename(lpExistingFileName, lpNewFileName, ec);
  if (ec) {
    s.lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetLastError() { return Layer().lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { Layer().lastError = dwErrCode; }

// Null sorts before a string, and two nulls are equal.
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    // The cast matters: tolower is undefined for negative values, which a signed char gives for
    // bytes above 127.
    const int ca = std::tolower(static_cast<unsigned char>(*a));
    const int cb = std::tolower(static_cast<unsigned char>(*b));
    // A shorter string ends in 0 where the longer one still has a character, so "ab" against "ABC"
    // gives -1.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  const int r = std::strcmp(a, b);
  // strcmp promises just the sign, so it is reduced to -1, 0 or 1.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// `n` counts the terminator: with `n` 4, "hello" becomes "hel". The result is terminated whenever
// `n` is positive, and a null source gives an empty string; with `n` zero or less nothing is
// written.
LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int n) {
  if (!dst || n <= 0) return dst;
  int i = 0;
  if (src) {
    for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
  }
  dst[i] = '\0';
  return dst;
}

int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
