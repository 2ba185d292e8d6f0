// Minimising, restoring and resizing the window: the device is re-created,
// never reset in place.
#include "shell/resize.h"

#include "shell/d3dfe.h"
#include "shell/device.h"

namespace {

// Releases and re-creates the device; a failure ends the program.
void Recreate(bool bValidate) {
  if (D3DFERecreateDevice(D3DFECurrentRenderingVariables(), bValidate ? 1 : 0, 0) ==
      D3DFE_RECREATION_FAILED) {
    D3DFELog("Torvane *ERROR* : D3DFEInitialiseDirect3D() failed in D3DFEHandleWM_SIZE().\n");
    MessageBoxA(D3DFE.hWnd, "Failed to recreate Direct3D variables\n", D3DFE.szTitle, MB_ICONERROR);
    // Comes after the message box, which needs the window as its owner; D3DFEShutdown destroys it.
    D3DFEShutdown();
  }
}

}  // namespace

BOOL D3DFEHandleWM_SIZE(LRESULT* plResult, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (wParam == SIZE_MINIMIZED) {
    D3DFE.bMinimised = 1;
    // Makes D3DFEPaintWindow draw the status text instead of presenting an old frame.
    D3DFE.bFramePresented = 0;
    *plResult = DefWindowProcA(hWnd, uMsg, wParam, lParam);
    return 1;
  }
  // The first size message after minimising counts as the restore, and its size is not stored. A
  // windowed device is kept unless the desktop has 8 bits per pixel.
  if (D3DFE.bMinimised) {
    *plResult = DefWindowProcA(hWnd, uMsg, wParam, lParam);
    D3DFE.bMinimised = 0;
    D3DFE.bActive = 1;
    if (D3DFE.bFullScreen || D3DFE.dwDesktopBPP == 8) Recreate(true);
    return 1;
  }
  if (D3DFE.bFullScreen) return 1;

  // lParam holds the client size, whereas GetWindowRect gives the outer frame in screen
  // coordinates.
  D3DFE.dwWindowWidth = LOWORD(lParam);
  D3DFE.dwWindowHeight = HIWORD(lParam);
  RECT rc;
  GetWindowRect(hWnd, &rc);
  D3DFE.nWindowX = rc.left;
  D3DFE.nWindowY = rc.top;
  D3DFE.nWindowCX = rc.right - rc.left;
  D3DFE.nWindowCY = rc.bottom - rc.top;
  D3DFE.bFramePresented = 0;
  Recreate(false);
  return 1;
}
