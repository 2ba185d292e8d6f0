// The shell's menu and accelerator commands.
#include <cstdio>

#include "shell/capture.h"
#include "shell/d3dfe.h"
#include "shell/device.h"
#include "shell/enumerate.h"
#include "shell/menu3d.h"
#include "shell/shell_entries.h"

namespace {

// The nine rendering variables as a command asks for them: those in force,
// with the command's changes.
struct Request : D3DFERenderingVariables {
  Request() : D3DFERenderingVariables(D3DFECurrentRenderingVariables()) {}
};

// A refused validation leaves the device alone; a failed creation ends the program.
void Reconfigure(const Request& r, BOOL bModeChange) {
  if (D3DFERecreateDevice(r, 1, bModeChange) == D3DFE_RECREATION_FAILED) D3DFEShutdown();
}

DWORD PickDepth(int nAdapter, int nDeviceType) {
  return D3DFEPickDepthBufferFormat(nAdapter, nDeviceType, D3DFE.dwFlags & D3DFE_STENCIL, D3DFE.bFullScreen,
                                    D3DFE.dwZBufferFormat);
}

void DisplayInfo() {
  DWORD dwWidth = D3DFE.dwWindowWidth;
  DWORD dwHeight = D3DFE.dwWindowHeight;
  DWORD dwBPP = D3DFE.dwDesktopBPP;
  const char* szBuffering = "";
  if (D3DFE.bFullScreen && D3DFE.nAdapter >= 0 && D3DFE.nAdapter < D3DFE.nNumAdapters && D3DFE.nMode >= 0 &&
      D3DFE.nMode < D3DFE.Adapter[D3DFE.nAdapter].nNumModes) {
    const ModeInfo& m = D3DFE.Adapter[D3DFE.nAdapter].Mode[D3DFE.nMode];
    dwWidth = m.Width;
    dwHeight = m.Height;
    dwBPP = static_cast<DWORD>(D3DFEFormatBitDepth(m.Format));
    szBuffering = D3DFE.dwBackBufferCount == 1 ? "DB" : "TB";
  }
  D3DFELog("%ux%ux%u  %s  %s   %d fps\n", dwWidth, dwHeight, dwBPP, D3DFE.bZBuffer ? "Z" : " ", szBuffering,
           static_cast<int>(D3DFE.dwFPS));
}

}  // namespace

BOOL D3DFEHandleCommand(UINT uId) {
  if (uId == D3DFE_IDM_EXIT) {
    D3DFE.bFramePresented = 0;
    D3DFEShutdown();
    return 1;
  }
  if (uId == D3DFE_IDM_SCREENCAPTURE) {
    D3DFELog("Torvane : Screen capture occuring\n");
    D3DFEScreenCapture(D3DFE.szCaptureDir);
    return 1;
  }
  if (uId == D3DFE_IDM_DISPLAYINFO) {
    DisplayInfo();
    return 1;
  }
  if (uId == D3DFE_IDM_TOGGLEMENU) {
    if (D3DFE.b3DMenus) {
      D3DFE.b3DMenusShown = D3DFE.b3DMenusShown ? 0 : 1;
      if (D3DFE.bFullScreen) D3DFEShowCursor(D3DFE.b3DMenusShown);
      D3DFEClose3DMenus();
    }
    return 1;
  }
  if (uId >= D3DFE_IDM_ADAPTER && uId < D3DFE_IDM_ADAPTER + MAX_ADAPTERS) {
    const int i = static_cast<int>(uId - D3DFE_IDM_ADAPTER);
    // An adapter that is not in the table has nothing to switch to.
    if (i == D3DFE.nAdapter || i >= D3DFE.nNumAdapters) return 1;
    // The depth format must suit the mode the new adapter will run in: the
    // validation moves it to its safe mode, so the choice is made for that
    // mode rather than for an index into the old adapter's list.
    const int nSavedMode = D3DFE.nMode;
    D3DFE.nMode = D3DFE.Adapter[i].nDefaultMode;
    D3DFE.dwZBufferFormat = PickDepth(i, D3DFE.nDeviceType);
    D3DFE.nMode = nSavedMode;
    Request r;
    r.nAdapter = i;
    Reconfigure(r, 0);
    return 1;
  }
  if (uId >= D3DFE_IDM_HALTNL && uId <= D3DFE_IDM_REF) {
    // Device type, hardware transform and lighting, pure device: HAL TnL,
    // HAL TnL (PURE), HAL, SW, REF.
    static constexpr int kDevice[5][3] = {{D3DDEVTYPE_HAL, 1, 0},
                                          {D3DDEVTYPE_HAL, 1, 1},
                                          {D3DDEVTYPE_HAL, 0, 0},
                                          {D3DDEVTYPE_SW, 0, 0},
                                          {D3DDEVTYPE_REF, 0, 0}};
    const int* want = kDevice[uId - D3DFE_IDM_HALTNL];
    if (want[0] == D3DFE.nDeviceType && want[1] == D3DFE.bHardwareTnL && want[2] == D3DFE.bPureDevice)
      return 1;
    D3DFE.bPureDevice = want[2];
    D3DFE.dwZBufferFormat = PickDepth(D3DFE.nAdapter, want[0]);
    Request r;
    r.nDeviceType = want[0];
    r.bHardwareTnL = want[1];
    Reconfigure(r, 0);
    return 1;
  }
  if (uId == D3DFE_IDM_VSYNC) {
    D3DFE.bVSync = D3DFE.bVSync ? 0 : 1;
    Reconfigure(Request{}, 0);
    return 1;
  }
  if (uId == D3DFE_IDM_MULTISAMPLE ||
      (uId >= D3DFE_IDM_MULTISAMPLE + 2 && uId <= D3DFE_IDM_MULTISAMPLE + 16)) {
    Request r;
    r.dwMultiSampleType = uId - D3DFE_IDM_MULTISAMPLE;
    Reconfigure(r, 0);
    return 1;
  }
  if (uId == D3DFE_IDM_ZBUFFER) {
    if (D3DFE.dwFlags & (D3DFE_FORCEZBUFFER | D3DFE_FIXEDZBUFFER)) return 1;
    D3DFE.dwZBufferFormat = PickDepth(D3DFE.nAdapter, D3DFE.nDeviceType);
    Request r;
    r.bZBuffer = D3DFE.bZBuffer ? 0 : 1;
    Reconfigure(r, 0);
    return 1;
  }
  if (const D3DFEDepthEntry* pDepth = D3DFEFindDepthEntry(uId); pDepth != nullptr) {
    const DWORD dwFormat = static_cast<DWORD>(pDepth->format);
    if (dwFormat == D3DFE.dwZBufferFormat) return 1;
    Request r;
    r.dwZBufferFormat = dwFormat;
    Reconfigure(r, 0);
    return 1;
  }
  if (uId == D3DFE_IDM_DOUBLEBUFFER || uId == D3DFE_IDM_TRIPLEBUFFER) {
    const DWORD dwCount = D3DFEBackBufferCountOf(uId);
    if (dwCount == D3DFE.dwBackBufferCount) return 1;
    Request r;
    r.dwBackBufferCount = dwCount;
    Reconfigure(r, 0);
    return 1;
  }
  if (uId == D3DFE_IDM_CLEAR) {
    if (D3DFE.dwFlags & (D3DFE_FORCECLEAR | D3DFE_FORCENOCLEAR)) return 1;
    D3DFE.bClear = D3DFE.bClear ? 0 : 1;
    if (!D3DFE.b3DMenus) D3DFEUpdateMenuState();
    return 1;
  }
  if (uId == D3DFE_IDM_FULLSCREEN) {
    if (D3DFE.dwFlags & D3DFE_FULLSCREENONLY) return 1;
    Request r;
    r.bFullScreen = D3DFE.bFullScreen ? 0 : 1;
    Reconfigure(r, 0);
    return 1;
  }
  if (uId >= D3DFE_IDM_MODE && uId < D3DFE_IDM_MODE + MAX_MODES) {
    // A mode the current adapter does not list has no size or format to use.
    const int i = static_cast<int>(uId - D3DFE_IDM_MODE);
    if (D3DFE.nAdapter < 0 || D3DFE.nAdapter >= D3DFE.nNumAdapters ||
        i >= D3DFE.Adapter[D3DFE.nAdapter].nNumModes) {
      return 1;
    }
    Request r;
    r.nMode = i;
    Reconfigure(r, 1);
    return 1;
  }
  return 0;
}
