// The window procedure on a running shell: edge dragging and its limits,
// moves, minimise and restore, resizing with device re-creation, the GDI
// status text, and the paused screen under a window menu in full screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/paint.h"
#include "tests/shell/window_rig.h"

namespace {

using winsys::headless::EventType;

// The client area as the GDI left it.
winsys::headless::Picture Surface() {
  winsys::headless::Picture p;
  EXPECT_TRUE(winsys::test::ClientSurface(D3DFE.hWnd, &p));
  return p;
}

// The whole client area painted white, so that a repaint shows.
void Whiten() {
  HDC hdc = GetDC(D3DFE.hWnd);
  RECT rc{};
  GetClientRect(D3DFE.hWnd, &rc);
  HGDIOBJ hPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  HGDIOBJ hBrush = SelectObject(hdc, GetStockObject(WHITE_BRUSH));
  Rectangle(hdc, 0, 0, rc.right + 1, rc.bottom + 1);
  SelectObject(hdc, hBrush);
  SelectObject(hdc, hPen);
  ReleaseDC(D3DFE.hWnd, hdc);
}

void Repaint() {
  InvalidateRect(D3DFE.hWnd, nullptr, FALSE);
  UpdateWindow(D3DFE.hWnd);
}

// The client area is black but for `szText` in white at
// ((right - text width) / 2, (bottom - text height) / 2): the shell's picture
// equals one drawn here the same way.
::testing::AssertionResult ShowsStatus(const char* szText) {
  const winsys::headless::Picture shown = Surface();
  HDC hdc = GetDC(D3DFE.hWnd);
  const int nLength = static_cast<int>(std::strlen(szText));
  SIZE extent{};
  GetTextExtentPoint32A(hdc, szText, nLength, &extent);
  RECT rc{};
  GetClientRect(D3DFE.hWnd, &rc);
  HGDIOBJ hPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  HGDIOBJ hBrush = SelectObject(hdc, GetStockObject(BLACK_BRUSH));
  Rectangle(hdc, 0, 0, rc.right + 1, rc.bottom + 1);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, 0x00FFFFFF);
  TextOutA(hdc, (rc.right - extent.cx) / 2, (rc.bottom - extent.cy) / 2, szText, nLength);
  SelectObject(hdc, hBrush);
  SelectObject(hdc, hPen);
  ReleaseDC(D3DFE.hWnd, hdc);
  const winsys::headless::Picture want = Surface();
  int nWhite = 0;
  for (DWORD c : want.pixels) nWhite += (c & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
  if (nWhite == 0) return ::testing::AssertionFailure() << "no text drawn";
  for (size_t i = 0; i < want.pixels.size(); ++i) {
    if (shown.pixels[i] != want.pixels[i]) {
      return ::testing::AssertionFailure()
             << "differs at (" << i % want.width << ", " << i / want.width << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

class WindowTest : public shelltest::WindowRig {};

TEST_F(WindowTest, EdgeDragKeepsTheClientWithinItsLimits) {
  Run();
  const LONG bw = static_cast<LONG>(D3DFE.dwBorderWidth);
  const LONG bh = static_cast<LONG>(D3DFE.dwBorderHeight);
  ASSERT_EQ(D3DFE.dwMinWindowWidth, 128u);
  ASSERT_EQ(D3DFE.dwMaxWindowWidth, 1024u);
  ASSERT_EQ(D3DFE.dwMaxWindowHeight, 614u);
  // A proposed client size (the rectangle is the frame around it at 100, 50)
  // and the client size that comes back.
  struct Case {
    const char* name;
    LONG cw, ch;
    LONG wantW, wantH;
  } cases[] = {
      {"within the limits", 300, 200, 300, 200},       {"client 127 x 127 is inside", 127, 127, 127, 127},
      {"below the minimum", 100, 20, 127, 127},        {"one below the minimum", 126, 126, 127, 127},
      {"above the maximum", 2000, 700, 1023, 613},     {"at the maximum", 1024, 614, 1023, 613},
      {"one below the maximum", 1023, 613, 1023, 613}, {"smaller than the frame", -bw - 5, -bh - 5, 127, 127},
  };
  for (const Case& c : cases) {
    RECT r{100, 50, 100 + bw + c.cw, 50 + bh + c.ch};
    EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r)), 0)
        << c.name;
    EXPECT_EQ(r.left, 100) << c.name;
    EXPECT_EQ(r.top, 50) << c.name;
    EXPECT_EQ(r.right - r.left - bw, c.wantW) << c.name;
    EXPECT_EQ(r.bottom - r.top - bh, c.wantH) << c.name;
  }
}

TEST_F(WindowTest, FixedSizeAndFullScreenKeepTheWindowRectangle) {
  struct Case {
    DWORD dwFlags;
    UINT uMsg;
    bool bKept;  // the proposal is replaced by the window's own rectangle
  } cases[] = {
      {D3DFE_FIXEDWINDOWSIZE, WM_SIZING, true},
      {D3DFE_FULLSCREEN, WM_SIZING, true},
      {D3DFE_FULLSCREEN, WM_MOVING, true},
      {0, WM_MOVING, false},
  };
  for (const Case& c : cases) {
    ResetAll();
    Run(c.dwFlags);
    RECT own{};
    GetWindowRect(D3DFE.hWnd, &own);
    RECT r{3, 4, 503, 404};
    EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, c.uMsg, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r)), 0);
    const RECT want = c.bKept ? own : RECT{3, 4, 503, 404};
    EXPECT_EQ(r.left, want.left) << c.dwFlags << " " << c.uMsg;
    EXPECT_EQ(r.top, want.top) << c.dwFlags << " " << c.uMsg;
    EXPECT_EQ(r.right, want.right) << c.dwFlags << " " << c.uMsg;
    EXPECT_EQ(r.bottom, want.bottom) << c.dwFlags << " " << c.uMsg;
  }
}

TEST_F(WindowTest, MoveIsRecordedOnlyWhenTheUserMovesAnActiveWindow) {
  Run();
  RECT own{};
  GetWindowRect(D3DFE.hWnd, &own);
  struct Case {
    BOOL bFullScreen, bMinimised, bIgnore, bActive;
    bool bRecorded;
  } cases[] = {
      {0, 0, 0, 1, true}, {1, 0, 0, 1, false}, {0, 1, 0, 1, false}, {0, 0, 1, 1, false}, {0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    D3DFE.bFullScreen = c.bFullScreen;
    D3DFE.bMinimised = c.bMinimised;
    D3DFE.bIgnoreSizeMessages = c.bIgnore;
    D3DFE.bActive = c.bActive;
    D3DFE.nWindowX = D3DFE.nWindowY = -4321;
    EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, WM_MOVE, 0, MAKELPARAM(7, 9)), 0);
    EXPECT_EQ(D3DFE.nWindowX, c.bRecorded ? own.left : -4321);
    EXPECT_EQ(D3DFE.nWindowY, c.bRecorded ? own.top : -4321);
  }
  D3DFE.bFullScreen = 0;
  D3DFE.bMinimised = 0;
  D3DFE.bIgnoreSizeMessages = 0;
  D3DFE.bActive = 1;
}

// Minimised and restored by the user. A window on a desktop deeper than 8 bits
// keeps its device; full screen (and an 8-bit desktop) validate and re-create
// on restore. Every validation here meets a refused colour-depth test, so it
// shows as the safe-mode question, whose answer decides.
TEST_F(WindowTest, MinimiseAndRestore) {
  struct Case {
    const char* name;
    DWORD dwFlags;
    bool bEightBitDesktop;
    int nAnswer;  // 0: no question expected
    bool bRecreated;
  } cases[] = {
      {"window", 0, false, 0, false},
      {"full screen", D3DFE_FULLSCREEN, false, IDOK, true},
      {"full screen, question cancelled", D3DFE_FULLSCREEN, false, IDCANCEL, false},
      {"window on an 8-bit desktop", 0, true, IDOK, true},
  };
  for (const Case& c : cases) {
    ResetAll();
    Run(c.dwFlags);
    if (c.bEightBitDesktop) D3DFE.dwDesktopBPP = 8;
    const Life before = Now();

    User(EventType::Minimise);
    EXPECT_EQ(D3DFE.bMinimised, 1) << c.name;
    EXPECT_EQ(D3DFE.bActive, 0) << c.name;
    EXPECT_EQ(D3DFE.bFramePresented, 0) << c.name;
    EXPECT_TRUE(Untouched(before)) << c.name;

    RefuseNextTypeCheck();
    if (c.nAnswer != 0) winsys::test::QueueMessageBoxAnswer(c.nAnswer);
    User(EventType::Restore);
    EXPECT_EQ(D3DFE.bMinimised, 0) << c.name;
    EXPECT_EQ(D3DFE.bActive, 1) << c.name;
    const auto boxes = winsys::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), c.nAnswer != 0 ? 1u : 0u) << c.name;
    if (c.nAnswer != 0) {
      EXPECT_EQ(boxes[0].text.rfind("This 3D device does not support this color depth.", 0), 0u) << c.name;
    }
    if (c.bRecreated) {
      EXPECT_EQ(testapp::record().nDestroyView, before.nDestroyView + 1) << c.name;
      EXPECT_EQ(testapp::record().nInitView, before.nInitView + 1) << c.name;
      EXPECT_EQ(D3DFE.nMode, D3DFE.Adapter[0].nDefaultMode) << c.name;
    } else {
      EXPECT_EQ(D3DFE.lpDev8, before.lpDev8) << c.name;
      EXPECT_EQ(testapp::record().nDestroyView, before.nDestroyView) << c.name;
      EXPECT_EQ(testapp::record().nInitView, before.nInitView) << c.name;
    }
    EXPECT_NE(D3DFE.lpDev8, nullptr) << c.name;
  }
}

// Dragging the frame re-creates the device at the new client size, without
// validation; the window procedure's limits apply on the way.
TEST_F(WindowTest, ResizeRecreatesTheDeviceAtTheNewClientSize) {
  struct Case {
    int w, h;
    DWORD wantW, wantH;
  } cases[] = {{800, 500, 800, 500}, {50, 40, 127, 127}, {3000, 2000, 1023, 613}};
  for (const Case& c : cases) {
    ResetAll();
    Run();
    Calls().refuseType = [](const d3d8test::TypeCheck&) { return true; };
    const Life before = Now();
    User(EventType::Resize, c.w, c.h);
    EXPECT_TRUE(RecreatedOnce(before)) << c.w;
    EXPECT_TRUE(winsys::test::MessageBoxes().empty()) << c.w;  // no validation
    EXPECT_EQ(D3DFE.dwWindowWidth, c.wantW) << c.w;
    EXPECT_EQ(D3DFE.dwWindowHeight, c.wantH) << c.w;
    EXPECT_EQ(testapp::record().dwViewWidth, c.wantW) << c.w;
    EXPECT_EQ(testapp::record().dwViewHeight, c.wantH) << c.w;
    const D3DPRESENT_PARAMETERS& pp = Calls().creations.back().pp;
    EXPECT_EQ(pp.BackBufferWidth, c.wantW) << c.w;
    EXPECT_EQ(pp.BackBufferHeight, c.wantH) << c.w;
    RECT rc{}, wr{};
    GetClientRect(D3DFE.hWnd, &rc);
    GetWindowRect(D3DFE.hWnd, &wr);
    EXPECT_EQ(rc.right, static_cast<LONG>(c.wantW)) << c.w;
    EXPECT_EQ(rc.bottom, static_cast<LONG>(c.wantH)) << c.w;
    EXPECT_EQ(D3DFE.nWindowX, wr.left) << c.w;
    EXPECT_EQ(D3DFE.nWindowY, wr.top) << c.w;
    EXPECT_EQ(D3DFE.nWindowCX, wr.right - wr.left) << c.w;
    EXPECT_EQ(D3DFE.nWindowCY, wr.bottom - wr.top) << c.w;
    // Until the next frame the window shows the status text.
    Whiten();
    Repaint();
    EXPECT_TRUE(ShowsStatus("Loading")) << c.w;
  }
}

TEST_F(WindowTest, SizeMessageInFullScreenChangesNothing) {
  Run(D3DFE_FULLSCREEN);
  const Life before = Now();
  const DWORD dwWidth = D3DFE.dwWindowWidth;
  EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200)), 0);
  EXPECT_TRUE(Untouched(before));
  EXPECT_EQ(D3DFE.dwWindowWidth, dwWidth);
}

TEST_F(WindowTest, FailedRecreationAfterAResizeEndsTheProgram) {
  Run();
  testapp::hooks().initView = [](IDirect3D8*, IDirect3DDevice8*, DWORD, DWORD) -> BOOL { return 0; };
  User(EventType::Resize, 700, 500);
  EXPECT_EQ(
      shelltest::CountLines("Torvane *ERROR* : D3DFEInitialiseDirect3D() failed in D3DFEHandleWM_SIZE().\n"),
      1);
  const auto boxes = winsys::test::MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Failed to recreate Direct3D variables\n");
  EXPECT_TRUE(boxes.back().type & MB_ICONERROR);
  EXPECT_EQ(D3DFE.hWnd, nullptr);
  EXPECT_EQ(D3DFE.lpDev8, nullptr);
  PumpKeys();
  EXPECT_TRUE(bQuit_);
}

TEST_F(WindowTest, FirstPaintShowsLoadingBeforeTheDevice) {
  Open();
  ASSERT_EQ(D3DFE.lpDev8, nullptr);
  Whiten();
  Repaint();
  EXPECT_TRUE(ShowsStatus("Loading"));
}

// WM_PAINT after a frame: a window presents the frame again; full screen, or a
// present that fails, paints the status text.
TEST_F(WindowTest, PaintPresentsAgainAfterAFrame) {
  struct Case {
    const char* name;
    DWORD dwFlags;
    bool bFrame;
    bool bPresentFails;
    bool bPresents;
  } cases[] = {
      {"window after a frame", 0, true, false, true},
      {"window before a frame", 0, false, false, false},
      {"full screen after a frame", D3DFE_FULLSCREEN, true, false, false},
      {"present fails", 0, true, true, false},
  };
  for (const Case& c : cases) {
    ResetAll();
    // The frame's present passes, the next one fails.
    if (c.bPresentFails) d3d8test::FailCall(d3d8test::Fault::kPresent, 1);
    Run(c.dwFlags);
    if (c.bFrame) {
      ASSERT_TRUE(D3DFERender()) << c.name;
    }
    const UINT nPresents = d3d8test::PresentCount(D3DFE.lpDev8);
    const DWORD dwCount = D3DFE.dwPresentCount;
    Whiten();
    Repaint();
    EXPECT_EQ(d3d8test::PresentCount(D3DFE.lpDev8), nPresents + (c.bPresents ? 1 : 0)) << c.name;
    EXPECT_EQ(D3DFE.dwPresentCount, dwCount + (c.bPresents ? 1 : 0)) << c.name;
    if (!c.bPresents) {
      EXPECT_TRUE(ShowsStatus("Loading")) << c.name;
    }
  }
}

// A window menu opened over a full-screen display: the flip chain is brought
// back to the buffer it started with, "Paused" drawn where the HAL cannot
// render in a window, the menu bar redrawn. Three back buffers (BUFFER=3)
// make a chain of four.
TEST_F(WindowTest, PausedScreenResynchronisesTheFlipChain) {
  struct Case {
    DWORD dwBackBuffers;
    DWORD dwCount;
    UINT nPresents;
  } cases[] = {
      {1, 7, 1}, {1, 8, 0}, {2, 7, 2}, {2, 8, 1}, {2, 9, 0}, {3, 5, 3}, {3, 7, 1}, {3, 8, 0},
  };
  for (const Case& c : cases) {
    for (const bool bCanRenderWindowed : {false, true}) {
      ResetAll();
      Open(D3DFE_FULLSCREEN);
      D3DFE.dwBackBufferCount = c.dwBackBuffers;
      ASSERT_TRUE(Start());
      PumpKeys();
      ASSERT_EQ(Calls().creations.back().pp.BackBufferCount, c.dwBackBuffers);
      if (bCanRenderWindowed) {
        D3DFE.Adapter[0].HALCaps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
      } else {
        D3DFE.Adapter[0].HALCaps.Caps2 &= ~static_cast<DWORD>(D3DCAPS2_CANRENDERWINDOWED);
      }
      D3DFE.dwPresentCount = c.dwCount;
      const UINT nBefore = d3d8test::PresentCount(D3DFE.lpDev8);
      Whiten();
      const winsys::headless::Picture white = Surface();
      EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, WM_ENTERMENULOOP, 0, 0), 0);
      const std::string name = std::to_string(D3DFE.dwBackBufferCount) + " back buffers, count " +
                               std::to_string(c.dwCount) + (bCanRenderWindowed ? ", windowed HAL" : "");
      EXPECT_EQ(d3d8test::PresentCount(D3DFE.lpDev8) - nBefore, c.nPresents) << name;
      EXPECT_EQ(D3DFE.dwPresentCount, c.dwCount + c.nPresents) << name;
      EXPECT_EQ(D3DFE.bInMenuLoop, 1) << name;
      EXPECT_EQ(D3DFE.bIgnoreSizeMessages, 0) << name;
      EXPECT_EQ(Surface().pixels != white.pixels, !bCanRenderWindowed) << name;
      // While the menu is open WM_PAINT paints nothing of the shell's.
      const winsys::headless::Picture paused = Surface();
      Repaint();
      EXPECT_EQ(Surface().pixels, paused.pixels) << name;
      EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, WM_EXITMENULOOP, 0, 0), 0);
      EXPECT_EQ(D3DFE.bInMenuLoop, 0) << name;
    }
  }
}

TEST_F(WindowTest, MenuLoopInAWindowDoesNothing) {
  Run();
  D3DFE.dwPresentCount = 7;
  const UINT nBefore = d3d8test::PresentCount(D3DFE.lpDev8);
  EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, WM_ENTERMENULOOP, 0, 0), 0);
  EXPECT_EQ(D3DFE.bInMenuLoop, 0);
  EXPECT_EQ(d3d8test::PresentCount(D3DFE.lpDev8), nBefore);
}

// The pointer in 3D-menu units: the client area spans the display's width x
// 100 / 640 by its height x 100 / 480; the coordinates are signed.
TEST_F(WindowTest, PointerMappingForThe3DMenus) {
  struct Case {
    DWORD dwFlags;
    DWORD dwModeWidth;  // full screen: the mode in use
    int x, y;           // in the 640 x 480 client area
    float fx, fy;
  } cases[] = {
      {D3DFE_FULLSCREEN, 1024, 320, 240, 80.0f, 80.0f},
      {0, 0, 320, 240, 50.0f, 50.0f},
      {0, 0, -64, 48, -10.0f, 10.0f},
  };
  for (const Case& c : cases) {
    ResetAll();
    Run(c.dwFlags);
    if (c.dwModeWidth != 0) {
      const AdapterInfo& a = D3DFE.Adapter[0];
      for (int i = 0; i < a.nNumModes; ++i) {
        if (a.Mode[i].Width == c.dwModeWidth) D3DFE.nMode = i;
      }
      ASSERT_EQ(a.Mode[D3DFE.nMode].Width, c.dwModeWidth);
    }
    RECT rc{};
    GetClientRect(D3DFE.hWnd, &rc);
    ASSERT_EQ(rc.right, 640);
    ASSERT_EQ(rc.bottom, 480);
    D3DFE.b3DMenus = 1;
    EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y)), 0);
    D3DFE.b3DMenus = 0;
    EXPECT_FLOAT_EQ(D3DFE.f3DMouseX, c.fx) << c.x;
    EXPECT_FLOAT_EQ(D3DFE.f3DMouseY, c.fy) << c.y;
  }
}

TEST_F(WindowTest, MessageResults) {
  Run();
  struct Case {
    const char* name;
    UINT uMsg;
    WPARAM wParam;
    LRESULT result;
  } cases[] = {
      {"screen saver", WM_SYSCOMMAND, SC_SCREENSAVE, 1},
      {"monitor power, low bits set", WM_SYSCOMMAND, SC_MONITORPOWER | 2, 1},
      {"key press with window menus", WM_KEYDOWN, 'A', 0},
      {"Enter with window menus", WM_KEYDOWN, VK_RETURN, 0},
      {"mouse with window menus", WM_LBUTTONDOWN, 0, 0},
  };
  for (const Case& c : cases) {
    const Life before = Now();
    EXPECT_EQ(D3DFEWndProc(D3DFE.hWnd, c.uMsg, c.wParam, 0), c.result) << c.name;
    EXPECT_TRUE(Untouched(before)) << c.name;
    EXPECT_NE(D3DFE.hWnd, nullptr) << c.name;
  }
}

}  // namespace
