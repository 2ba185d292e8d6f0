// Records the messages a window procedure receives, for comparing with a
// table of expected (message, wParam) pairs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/headless/test_api.h"
#include "platform/win32/windows.h"

namespace wintest {

// Gives tests a window class whose procedure logs the messages it receives, and the means to drive
// such windows and compare the log. A message reaches RecordingProc from a send or from Pump, is
// logged first, and then goes to the hook or the default procedure. The log and the hook are
// shared by all tests in the program, so the fixture resets both before each test.
struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Expected entry; kAny matches any wParam.
constexpr WPARAM kAny = ~static_cast<WPARAM>(0);
struct Expect {
  UINT msg;
  WPARAM wParam = kAny;
};

inline std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

// Optional per-message hook that may answer instead of DefWindowProcA.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>& Hook() {
  static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
  return hook;
}

inline LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Logged before it is handled, so messages sent while handling this one follow it in the log.
  Log().push_back({m, w, l});
  LRESULT r = 0;
  if (Hook() && Hook()(h, m, w, l, &r)) return r;
  return DefWindowProcA(h, m, w, l);
}

inline std::string Name(UINT m) {
  // clang-format off
  switch (m) {
// The # operator keeps the argument's spelling, so a message prints as WM_SIZE and not as its
// number.
#define N(x) case x: return #x;
    N(WM_CREATE) N(WM_DESTROY) N(WM_MOVE) N(WM_SIZE) N(WM_ACTIVATE) N(WM_PAINT) N(WM_CLOSE) N(WM_QUIT)
    N(WM_ERASEBKGND) N(WM_SHOWWINDOW) N(WM_ACTIVATEAPP) N(WM_SETCURSOR) N(WM_GETMINMAXINFO) N(WM_NCCREATE)
    N(WM_NCDESTROY) N(WM_KEYDOWN) N(WM_KEYUP) N(WM_CHAR) N(WM_SYSKEYDOWN) N(WM_SYSKEYUP) N(WM_SYSCHAR)
    N(WM_COMMAND) N(WM_SYSCOMMAND) N(WM_TIMER) N(WM_INITMENU) N(WM_INITMENUPOPUP) N(WM_MOUSEMOVE)
    N(WM_LBUTTONDOWN) N(WM_LBUTTONUP) N(WM_ENTERMENULOOP) N(WM_EXITMENULOOP) N(WM_SIZING)
    N(WM_ENTERSIZEMOVE) N(WM_EXITSIZEMOVE) N(WM_SETTEXT) N(WM_DISPLAYCHANGE) N(WM_USER)
#undef N
    default: {
      char buf[16];
      // A message not listed above prints as hex, so WM_USER + 1 gives 0x0401.
      std::snprintf(buf, sizeof(buf), "0x%04X", m);
      return buf;
    }
  }
  // clang-format on
}

inline std::string Describe(const std::vector<Seen>& seen) {
  std::string s;
  for (const Seen& e : seen) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "(0x%llX) ", static_cast<unsigned long long>(e.wParam));
    s += Name(e.msg) + buf;
  }
  return s;
}

inline void ExpectSequence(const std::vector<Expect>& want, const std::vector<Seen>& got) {
  bool same = want.size() == got.size();
  // The size check comes first and keeps got[i] in range; the loop stops at the first mismatch.
  // lParam is not compared, so tests that care about it read Log() themselves.
  for (std::size_t i = 0; same && i < want.size(); ++i) {
    same = want[i].msg == got[i].msg && (want[i].wParam == kAny || want[i].wParam == got[i].wParam);
  }
  std::vector<Seen> w;
  for (const Expect& e : want) w.push_back({e.msg, e.wParam, 0});
  EXPECT_TRUE(same) << "expected: " << Describe(w) << "\n     got: " << Describe(got);
}

// A fresh layer with one registered recording class.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsys::test::Reset();
    Log().clear();
    Hook() = nullptr;
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Rec";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override { Hook() = nullptr; }

  // WS_VISIBLE is left out, so windows from Make start hidden unless a test adds it.
  static constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

  HWND Make(DWORD style = kStyle, int w = 648, int h = 518) {
    HWND hwnd = CreateWindowExA(0, "Rec", "t", style, 100, 100, w, h, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }
  // Shown, active and painted, with the log cleared.
  HWND MakeShown() {
    HWND h = Make(kStyle | WS_VISIBLE);
    // Takes the first paint now, so that a later Pump does not return it.
    UpdateWindow(h);
    Log().clear();
    return h;
  }
  // Retrieves and dispatches everything queued; returns the messages
  // retrieved (WM_QUIT included, which stops the pump).
  std::vector<UINT> Pump(HACCEL accel = nullptr, HWND accelWindow = nullptr) {
    std::vector<UINT> got;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      got.push_back(m.message);
      // Quit itself is not dispatched, and whatever is still queued stays there for the next call.
      if (m.message == WM_QUIT) break;
      // An accelerator hit uses up the message: it is listed in got but is neither translated nor
      // dispatched.
      if (accel && TranslateAcceleratorA(accelWindow, accel, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    return got;
  }
};

}  // namespace wintest
