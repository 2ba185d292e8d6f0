// Where the main window sits: the desktop's size and depth, the centred
// outer rectangle for a client size, the client rectangle on the screen.
#include "shell/d3dfe.h"

void D3DFECentreWindow() {
  // Unsigned subtraction, then a shift: a client larger than the desktop
  // gives a huge position, which the signed fields then hold as negative.
  LONG x = static_cast<LONG>((D3DFE.dwScreenWidth - D3DFE.dwWindowWidth) >> 1);
  LONG y = static_cast<LONG>((D3DFE.dwScreenHeight - D3DFE.dwWindowHeight) >> 1);
  // A client wider or taller than the desktop is placed at the desktop's
  // left edge and below the caption, rather than off screen.
  if (D3DFE.dwWindowWidth > D3DFE.dwScreenWidth) x = 0;
  if (D3DFE.dwWindowHeight > D3DFE.dwScreenHeight) y = 38;
  if (y < 38) y = 38;
  RECT rc;
  rc.left = x;
  rc.top = y;
  rc.right = x + static_cast<LONG>(D3DFE.dwWindowWidth) - 1;
  rc.bottom = y + static_cast<LONG>(D3DFE.dwWindowHeight) - 1;
  AdjustWindowRect(&rc, D3DFE.dwWindowStyle, D3DFE.b3DMenus ? FALSE : TRUE);
  D3DFE.nWindowX = rc.left;
  D3DFE.nWindowY = rc.top;
  D3DFE.nWindowCX = rc.right - rc.left + 1;
  D3DFE.nWindowCY = rc.bottom - rc.top + 1;
  D3DFE.dwBorderWidth = static_cast<DWORD>(D3DFE.nWindowCX) - D3DFE.dwWindowWidth;
  D3DFE.dwBorderHeight = static_cast<DWORD>(D3DFE.nWindowCY) - D3DFE.dwWindowHeight;
}

void D3DFEReadDesktop() {
  D3DFE.dwScreenWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
  D3DFE.dwScreenHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));
  HDC hdc = GetDC(nullptr);
  D3DFE.dwDesktopBPP = static_cast<DWORD>(GetDeviceCaps(hdc, BITSPIXEL));
  ReleaseDC(nullptr, hdc);
}

RECT D3DFEClientRectOnScreen(HWND hWnd) {
  RECT rc = {0, 0, 0, 0};
  GetClientRect(hWnd, &rc);
  POINT origin = {0, 0};
  ClientToScreen(hWnd, &origin);
  rc.left += origin.x;
  rc.right += origin.x;
  rc.top += origin.y;
  rc.bottom += origin.y;
  return rc;
}
