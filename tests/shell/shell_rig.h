// Helpers for the shell's device-side tests: a Direct3D object that records
// (and can refuse) the calls the shell makes before passing them on, and the
// shell brought up as WinMain does it, without the message loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "shell/d3dfe.h"
#include "shell/device.h"
#include "shell/enumerate.h"
#include "tests/shell/test_app.h"

namespace shelltest {

// Passes every call to a real Direct3D object; records the checks and the
// device creations, and answers D3DERR_NOTAVAILABLE where a rule says so.
class RecordingD3D8 final : public IDirect3D8 {
 public:
  struct TypeCall {
    UINT adapter;
    D3DDEVTYPE type;
    D3DFORMAT display;
    D3DFORMAT back;
    BOOL windowed;
  };
  struct FormatCall {
    UINT adapter;
    D3DDEVTYPE type;
    D3DFORMAT adapterFormat;
    DWORD usage;
    D3DRESOURCETYPE rtype;
    D3DFORMAT format;
  };
  struct CreateCall {
    UINT adapter;
    D3DDEVTYPE type;
    HWND focus;
    DWORD behaviour;
    D3DPRESENT_PARAMETERS pp;
  };

  std::vector<TypeCall> typeCalls;
  std::vector<FormatCall> formatCalls;
  std::vector<CreateCall> createCalls;
  std::function<bool(const TypeCall&)> refuseType;
  std::function<bool(const FormatCall&)> refuseFormat;

  explicit RecordingD3D8(IDirect3D8* inner) : inner_(inner) {}
  ~RecordingD3D8() {
    if (inner_ != nullptr) inner_->Release();
  }
  RecordingD3D8(const RecordingD3D8&) = delete;
  RecordingD3D8& operator=(const RecordingD3D8&) = delete;

  ULONG AddRef() override { return ++refs_; }
  // The object itself belongs to the test; the last release lets go of the
  // real one.
  ULONG Release() override {
    if (refs_ == 0) return 0;
    if (--refs_ == 0 && inner_ != nullptr) {
      inner_->Release();
      inner_ = nullptr;
    }
    return refs_;
  }
  UINT GetAdapterCount() override { return inner_->GetAdapterCount(); }
  HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER8* p) override {
    return inner_->GetAdapterIdentifier(a, f, p);
  }
  UINT GetAdapterModeCount(UINT a) override { return inner_->GetAdapterModeCount(a); }
  HRESULT EnumAdapterModes(UINT a, UINT m, D3DDISPLAYMODE* p) override {
    return inner_->EnumAdapterModes(a, m, p);
  }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* p) override {
    return inner_->GetAdapterDisplayMode(a, p);
  }
  HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b, BOOL w) override {
    const TypeCall c{a, t, d, b, w};
    typeCalls.push_back(c);
    if (refuseType && refuseType(c)) return D3DERR_NOTAVAILABLE;
    return inner_->CheckDeviceType(a, t, d, b, w);
  }
  HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u, D3DRESOURCETYPE r,
                            D3DFORMAT f) override {
    const FormatCall c{a, t, af, u, r, f};
    formatCalls.push_back(c);
    if (refuseFormat && refuseFormat(c)) return D3DERR_NOTAVAILABLE;
    return inner_->CheckDeviceFormat(a, t, af, u, r, f);
  }
  HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w,
                                     D3DMULTISAMPLE_TYPE m) override {
    return inner_->CheckDeviceMultiSampleType(a, t, f, w, m);
  }
  HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT rf, D3DFORMAT df) override {
    return inner_->CheckDepthStencilMatch(a, t, af, rf, df);
  }
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS8* p) override { return inner_->GetDeviceCaps(a, t, p); }
  HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND h, DWORD f, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice8** out) override {
    createCalls.push_back({a, t, h, f, *pp});
    return inner_->CreateDevice(a, t, h, f, pp, out);
  }

 private:
  IDirect3D8* inner_;
  ULONG refs_ = 1;
};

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
    if (bAccelerators && TranslateAcceleratorA(D3DFE.hWnd, D3DFE.hAccel, &msg)) continue;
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

  // Defaults, window, Direct3D object (behind a recorder unless bRecord is
  // false), enumeration and the starting configuration. `dwFlags` are the
  // preference flags, taken as the application would give them.
  void Open(DWORD dwFlags = 0, bool bRecord = true) {
    bOpen_ = true;
    D3DFEInitialiseVariables();
    const HINSTANCE hInstance = GetModuleHandleA(nullptr);
    D3DFERegisterWindowClass(hInstance);  // a second registration fails harmlessly
    D3DFEMeasureDesktop();
    ASSERT_TRUE(D3DFECreateMainWindow(hInstance));
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    if (bRecord) {
      proxy_ = std::make_unique<RecordingD3D8>(d3d);
      D3DFE.lpD3D8 = proxy_.get();
    } else {
      D3DFE.lpD3D8 = d3d;
    }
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
    D3DFEReleaseD3D8Object();
    proxy_.reset();
  }

  RecordingD3D8& Proxy() { return *proxy_; }

  std::unique_ptr<RecordingD3D8> proxy_;
  bool bQuit_ = false;
  bool bOpen_ = false;
};

}  // namespace shelltest
