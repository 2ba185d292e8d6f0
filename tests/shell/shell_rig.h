// Helpers for the shell's device-side tests: the shell brought up as WinMain
// does it, without the message loop, on a Direct3D object that records (and
// can refuse) the checks and creations the shell asks of it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "shell/d3dfe.h"
#include "shell/device.h"
#include "shell/enumerate.h"
#include "tests/shell/test_app.h"

namespace shelltest {

inline int CountLines(const std::string& text) {
  int n = 0;
  for (const std::string& s : winsys::test::DebugLines()) n += s == text ? 1 : 0;
  return n;
}

// A display mode of the window system (format16: 565 or 555 for 16 bits).
inline winsys::DisplayMode Mode(DWORD w, DWORD h, DWORD bpp, DWORD refresh = 60, DWORD format16 = 0) {
  winsys::DisplayMode m;
  m.width = w;
  m.height = h;
  m.bitsPerPixel = bpp;
  m.refreshRate = refresh;
  m.format16 = bpp == 16 ? (format16 != 0 ? format16 : 565) : 0;
  return m;
}

// The message loop's inner part: dispatches what is queued, accelerators
// first when `bAccelerators` (as the program's loop does). `seen` gets each
// message before it is handled. Returns whether the quit message came; it is
// noted, not acted on.
template <typename Seen>
bool PumpMessages(bool bAccelerators, Seen&& seen) {
  bool bQuit = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      bQuit = true;
      continue;
    }
    seen(msg);
    if (bAccelerators) {
      D3DFEDispatchMessage(&msg);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return bQuit;
}
inline bool PumpMessages(bool bAccelerators) {
  return PumpMessages(bAccelerators, [](const MSG&) {});
}

// The shell brought up through WinMain's start-up steps (the application's
// configuration given directly, no command line), then validated and created
// on demand.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { Close(); }

  // Window system, device layer and test application back to their plain
  // state, with the given desktop.
  void ResetAll(DWORD dwWidth = 1024, DWORD dwHeight = 768, DWORD dwBPP = 32) {
    Close();
    winsys::test::Options o;
    o.desktopWidth = dwWidth;
    o.desktopHeight = dwHeight;
    o.desktopBpp = dwBPP;
    winsys::test::Reset(o);
    d3d8test::Reset();
    testapp::Reset();
    D3DFEInitialiseVariables();
  }

  // Defaults, window, Direct3D object (recording into Calls() unless bRecord
  // is false), enumeration and the starting configuration. `dwFlags` are the
  // preference flags, taken as the application would give them.
  void Open(DWORD dwFlags = 0, bool bRecord = true) {
    bOpen_ = true;
    calls_ = d3d8test::ObjectCalls{};
    D3DFEInitialiseVariables();
    const HINSTANCE hInstance = GetModuleHandleA(nullptr);
    D3DFERegisterWindowClass(hInstance);  // a second registration fails harmlessly
    D3DFEMeasureDesktop();
    ASSERT_TRUE(D3DFECreateMainWindow(hInstance));
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    if (bRecord) d3d8test::RecordCalls(d3d, &calls_);
    D3DFE.lpD3D8 = d3d;
    ASSERT_TRUE(D3DFEGetDirect3DConfig());
    D3DFESetStartingConfiguration();
    D3DFEConfigureShell("Shell test", nullptr, nullptr, nullptr, dwFlags);
    D3DFEApplyPreferenceFlags();
    D3DFEChooseStartingDevice();
    // The tests compare against a configuration in which only the HAL asks
    // for hardware transform and lighting.
    if (D3DFE.nDeviceType != D3DDEVTYPE_HAL) D3DFE.bHardwareTnL = 0;
    if (dwFlags & D3DFE_3DMENUS) D3DFE.b3DMenus = 1;
    ShowWindow(D3DFE.hWnd, SW_SHOW);
  }

  // Validation of the shell's own fields, as start-up does it.
  BOOL Check(BOOL bModeChange = 0) { return D3DFECheckCurrentRenderingVariables(bModeChange); }

  // Creation from the shell's own fields.
  BOOL Init() { return D3DFEInitialiseCurrentDirect3D(); }

  BOOL Start() { return Check() && Init(); }

  // Dispatches what is queued; the quit message is noted, not acted on.
  void Pump() {
    if (PumpMessages(false)) bQuit_ = true;
  }

  void Close() {
    if (!bOpen_) return;
    bOpen_ = false;
    if (D3DFE.hWnd != nullptr) D3DFEShutdown();
    D3DFEReleaseDirect3D();
    Pump();
    d3d8test::RecordCalls(D3DFE.lpD3D8, nullptr);  // the record ends with the test
    D3DFEReleaseD3D8Object();
  }

  // What the shell asked of the Direct3D object since Open, and the rules
  // that refuse checks.
  d3d8test::ObjectCalls& Calls() { return calls_; }

  d3d8test::ObjectCalls calls_;
  bool bQuit_ = false;
  bool bOpen_ = false;
};

}  // namespace shelltest
