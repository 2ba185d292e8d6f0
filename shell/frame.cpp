// The frame step and the frame-rate measurement.
#include "shell/capture.h"
#include "shell/d3dfe.h"
#include "shell/device.h"
#include "shell/menu3d.h"

namespace {

// The performance counter's frequency (low 32 bits; all bits set until first
// read) and the previous counter value.
DWORD s_dwCounterFrequency = 0xFFFFFFFFu;
LONGLONG s_llPreviousCounter = 0;

}  // namespace

void D3DFEResetFrameRate() {
  s_dwCounterFrequency = 0xFFFFFFFFu;
  s_llPreviousCounter = 0;
}

BOOL D3DFERender() {
  IDirect3DDevice8* dev = D3DFE.lpDev8;
  if (dev == nullptr) return 1;

  const HRESULT hr = dev->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) {
    // Once per loss: a device may stay lost for a great many frame steps.
    if (!D3DFE.bLossLogged) D3DFELog("Torvane *WARNING* : Device Lost - waiting for cooperative level\n");
    D3DFE.bLossLogged = 1;
    return 1;
  }
  if (hr == D3DERR_DEVICENOTRESET || SUCCEEDED(hr)) D3DFE.bLossLogged = 0;
  if (hr == D3DERR_DEVICENOTRESET) {
    // The device can be had again: it is built anew rather than reset.
    switch (D3DFERecreateDevice(D3DFECurrentRenderingVariables(), 1, 0)) {
      case D3DFE_RECREATION_REFUSED:
        return 0;
      case D3DFE_RECREATION_FAILED:
        D3DFEShutdown();
        return 0;
      case D3DFE_RECREATION_DONE:
        break;
    }
    return 1;
  }
  if (FAILED(hr)) return 1;

  if (D3DFE.bAutoKill && D3DFE.nFrame > D3DFE.nAutoKillFrames) {
    D3DFELog("Torvane AUTOKILL : %d frames elapsed, quitting application\n", D3DFE.nFrame);
    D3DFE.bAutoKilled = 1;
    D3DFEShutdown();
    return 1;
  }

  if (D3DFE.dwFlags & D3DFE_PERFCOUNTERFPS) D3DFE.dwFPS = D3DFEMeasureFrameRate();

  DWORD dwClearFlags = 0;
  if (D3DFE.bClear) dwClearFlags |= D3DCLEAR_TARGET;
  if (D3DFE.lpDDSZBuffer != nullptr && !D3DFE.bNoZClear) dwClearFlags |= D3DCLEAR_ZBUFFER;
  if (dwClearFlags != 0 && FAILED(dev->Clear(0, nullptr, dwClearFlags, D3DFE.dwClearColor, 1.0f, 0))) {
    D3DFELog("Torvane *WARNING* : Viewport clear failed in D3DFERender()\n");
  }

  if (D3DFE.b3DMenus) D3DFEUpdate3DMenus();

  if (!RenderScene(dev)) {
    D3DFELog("Torvane *ERROR* : RenderScene failed in D3DFERender()\n");
    return 0;
  }
  if (FAILED(dev->Present(nullptr, nullptr, D3DFE.hWnd, nullptr))) {
    D3DFELog("Torvane *ERROR* : Present() failed in D3DFERender()\n");
    return 0;
  }
  ++D3DFE.dwPresentCount;
  // The capture's own lines say why one failed; the run's exit code says
  // that it did.
  if (D3DFE.nCaptureFrame != -1 && D3DFE.nCaptureFrame == D3DFE.nFrame &&
      !D3DFEScreenCapture(D3DFE.szCaptureDir))
    D3DFE.bCaptureFailed = 1;

  ++D3DFE.nFrame;
  ++D3DFE.dwFrameCount;
  D3DFE.bFramePresented = 1;
  return 1;
}

void CALLBACK D3DFETimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (D3DFE.bFramePresented && D3DFE.bActive && !D3DFE.bMinimised) {
    D3DFE.dwFPS = (D3DFE.dwFrameCount * 1000u) / D3DFE_TIMER_PERIOD;
  } else {
    D3DFE.dwFPS = 0;
  }
  D3DFE.dwFrameCount = 0;
}

DWORD D3DFEMeasureFrameRate() {
  LARGE_INTEGER li;
  if (s_dwCounterFrequency == 0xFFFFFFFFu) {
    li.QuadPart = 0;
    QueryPerformanceFrequency(&li);
    if (li.QuadPart == 0)
      D3DFELog("Torvane *WARNING* : High resolution performance counter not supported.\n");
    s_dwCounterFrequency = static_cast<DWORD>(li.QuadPart & 0xFFFFFFFF);
    li.QuadPart = 0;
    QueryPerformanceCounter(&li);
    s_llPreviousCounter = li.QuadPart;
  }
  li.QuadPart = 0;
  QueryPerformanceCounter(&li);
  DWORD dwInterval =
      static_cast<DWORD>(li.QuadPart & 0xFFFFFFFF) - static_cast<DWORD>(s_llPreviousCounter & 0xFFFFFFFF);
  if (dwInterval == 0) dwInterval = 1;
  s_llPreviousCounter = li.QuadPart;
  return s_dwCounterFrequency / dwInterval;
}
