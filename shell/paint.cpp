// The GDI status display: the window painted while no frame can be shown,
// and the paused screen under window menus and message boxes.
#include "shell/paint.h"

#include <cstring>

#include "shell/d3dfe.h"

namespace {

// Black area with a white text in its centre, drawn on `hdc`.
void DrawStatus(HDC hdc, RECT rc, const char* szText) {
  HGDIOBJ hOldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  HGDIOBJ hOldBrush = SelectObject(hdc, GetStockObject(BLACK_BRUSH));
  int nOldMode = SetBkMode(hdc, TRANSPARENT);
  COLORREF crOldText = SetTextColor(hdc, 0x00FFFFFF);

  Rectangle(hdc, rc.left, rc.top, rc.right + 1, rc.bottom + 1);
  const int nLength = static_cast<int>(std::strlen(szText));
  SIZE extent = {0, 0};
  GetTextExtentPoint32A(hdc, szText, nLength, &extent);
  TextOutA(hdc, (rc.right - extent.cx) / 2, (rc.bottom - extent.cy) / 2, szText, nLength);

  SetTextColor(hdc, crOldText);
  SetBkMode(hdc, nOldMode);
  SelectObject(hdc, hOldBrush);
  SelectObject(hdc, hOldPen);
}

}  // namespace

void D3DFEPaintWindow(HWND hWnd) {
  if (D3DFE.bFramePresented && !D3DFE.bFullScreen && D3DFE.lpDev8 != nullptr &&
      SUCCEEDED(D3DFE.lpDev8->Present(nullptr, nullptr, hWnd, nullptr))) {
    ++D3DFE.dwPresentCount;
    return;
  }
  HDC hdc = GetDC(hWnd);
  if (hdc == nullptr) return;
  RECT rc;
  GetClientRect(hWnd, &rc);
  DrawStatus(hdc, rc, D3DFE.szPausedMessage);
  ReleaseDC(hWnd, hdc);
}

void D3DFEDisplayPaused() {
  const bool bAdapter = D3DFE.nAdapter >= 0 && D3DFE.nAdapter < D3DFE.nNumAdapters;
  if (bAdapter && !(D3DFE.Adapter[D3DFE.nAdapter].HALCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)) {
    HDC hdc = GetWindowDC(D3DFE.hWnd);
    if (hdc != nullptr) {
      DrawStatus(hdc, D3DFEClientRectOnScreen(D3DFE.hWnd), "Paused");
      ReleaseDC(D3DFE.hWnd, hdc);
    }
  }

  if (D3DFE.bFullScreen && D3DFE.lpDev8 != nullptr) {
    // The chain turns once every back-buffer count + 1 presents: double
    // buffering needs an even count, triple buffering a multiple of 3, and
    // three back buffers a multiple of 4.
    const DWORD dwChain = D3DFE.dwBackBufferCount + 1;
    const DWORD dwPresents = (dwChain - D3DFE.dwPresentCount % dwChain) % dwChain;
    for (DWORD i = 0; i < dwPresents; ++i) {
      D3DFE.lpDev8->Present(nullptr, nullptr, nullptr, nullptr);
      ++D3DFE.dwPresentCount;
    }
  }

  D3DFE.bIgnoreSizeMessages = 1;
  DrawMenuBar(D3DFE.hWnd);
  ShowWindow(D3DFE.hWnd, SW_SHOW);
  D3DFE.bIgnoreSizeMessages = 0;
}
