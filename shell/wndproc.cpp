// The window procedure of the shell's window class.
#include "shell/d3dfe.h"
#include "shell/menu3d.h"
#include "shell/paint.h"
#include "shell/resize.h"

namespace {

// The pointer in 3D-menu units: the client area spans the display's width
// x 100 / 640 by its height x 100 / 480.
void MapPointerTo3DMenus(HWND hWnd, LPARAM lParam) {
  DWORD W = D3DFE.dwWindowWidth;
  DWORD H = D3DFE.dwWindowHeight;
  // Full screen takes the size from the chosen display mode. With an adapter or mode index out of
  // range, the window size set above stays in use, so the table is not read outside its entries.
  if (D3DFE.bFullScreen && D3DFE.nAdapter >= 0 && D3DFE.nAdapter < D3DFE.nNumAdapters && D3DFE.nMode >= 0 &&
      D3DFE.nMode < D3DFE.Adapter[D3DFE.nAdapter].nNumModes) {
    W = D3DFE.Adapter[D3DFE.nAdapter].Mode[D3DFE.nMode].Width;
    H = D3DFE.Adapter[D3DFE.nAdapter].Mode[D3DFE.nMode].Height;
  }
  RECT rc{};
  GetClientRect(hWnd, &rc);
  // These macros keep the sign, so a pointer left of or above the client area gives a negative
  // position.
  const float x = static_cast<float>(GET_X_LPARAM(lParam));
  const float y = static_cast<float>(GET_Y_LPARAM(lParam));
  // An empty client area (minimised) maps nowhere rather than dividing by 0.
  D3DFE.f3DMouseX =
      rc.right > 0 ? static_cast<float>(W) * 0.15625f * x / static_cast<float>(rc.right) : -1.0f;
  // With H = 480 and a client 480 high, y = 12 gives 480 x 0.20833333 x 12 / 480, about 2.5 menu
  // units.
  D3DFE.f3DMouseY =
      rc.bottom > 0 ? static_cast<float>(H) * 0.20833333f * y / static_cast<float>(rc.bottom) : -1.0f;
}

}  // namespace

LRESULT CALLBACK D3DFEWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // While a 3D popup is open the menus own the input.
  if (!(D3DFE.b3DMenus && D3DFE.b3DMenuOpen)) FilterWindowMessage(hWnd, uMsg, wParam, lParam);

  switch (uMsg) {
    case WM_DESTROY:
      // A failed capture outranks the automatic exit, and an off-screen run that ends by itself
      // reports 0.
      PostQuitMessage(D3DFE.bCaptureFailed                        ? D3DFE_CAPTURE_FAILED_EXIT_CODE
                      : D3DFE.bAutoKilled && !D3DFE.bOffscreenRun ? D3DFE_AUTOKILL_EXIT_CODE
                                                                  : 0);
      return 0;

    case WM_MOVE:
      // Full-screen and minimised positions must not replace the stored one, which describes the
      // normal window.
      if (!D3DFE.bFullScreen && !D3DFE.bMinimised && !D3DFE.bIgnoreSizeMessages && D3DFE.bActive) {
        RECT rc;
        GetWindowRect(hWnd, &rc);
        D3DFE.nWindowX = rc.left;
        D3DFE.nWindowY = rc.top;
      }
      return 0;

    case WM_SIZE:
      if (!D3DFE.bIgnoreSizeMessages) {
        LRESULT lResult = 0;
        D3DFEHandleWM_SIZE(&lResult, hWnd, uMsg, wParam, lParam);
      }
      return 0;

    case WM_PAINT:
      // The paused picture is left alone during a menu loop. DefWindowProcA still runs, because it
      // validates the update region; without that, WM_PAINT would keep coming.
      if (!D3DFE.bInMenuLoop) D3DFEPaintWindow(hWnd);
      return DefWindowProcA(hWnd, uMsg, wParam, lParam);

    case WM_ENTERMENULOOP:
      if (D3DFE.bFullScreen && !D3DFE.b3DMenus) {
        D3DFEDisplayPaused();
        D3DFEShowCursor(1);
        D3DFE.bInMenuLoop = 1;
      }
      return 0;

    case WM_EXITMENULOOP:
      if (D3DFE.bFullScreen && !D3DFE.b3DMenus) {
        D3DFEShowCursor(0);
        D3DFE.bInMenuLoop = 0;
      }
      return 0;

    case WM_QUIT:
      D3DFELog("Torvane : Exiting...\n");
      return 0;

    case WM_ACTIVATEAPP:
      D3DFE.bActive = wParam != 0 ? 1 : 0;
      return 0;

    case WM_DISPLAYCHANGE:
      D3DFELog("WM_DISPLAYCHANGE\n");
      return DefWindowProcA(hWnd, uMsg, wParam, lParam);

    case WM_KEYDOWN:
      if (D3DFE.b3DMenus) D3DFEHandle3DMenuKey(wParam);
      return 0;

    case WM_COMMAND:
      // The low word is the command id; the high word merely tells a menu choice from an
      // accelerator. Ids the shell does not take go on to the default handling.
      if (D3DFEHandleCommand(LOWORD(wParam))) return 0;
      return DefWindowProcA(hWnd, uMsg, wParam, lParam);

    case WM_CHOOSECOMMAND:
      return D3DFE.b3DMenus ? D3DFEChoose3DMenuCommand(static_cast<DWORD>(wParam)) : 0;

    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam internally, so they are masked off before
      // comparing.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          // Both flags are set before DefWindowProcA minimises the window, so the WM_MOVE this
          // causes finds them and leaves the stored position alone.
          D3DFE.bMinimised = 1;
          D3DFE.bActive = 0;
          return DefWindowProcA(hWnd, uMsg, wParam, lParam);
        case SC_CLOSE:
          D3DFEShutdown();
          return DefWindowProcA(hWnd, uMsg, wParam, lParam);
        case SC_KEYMENU:
          // Alt or F10 alone comes with no character; Alt held with a letter
          // that no accelerator takes comes with the letter, and is a chord
          // that leaves the 3D menus as they are.
          if (D3DFE.b3DMenus) return lParam == 0 ? D3DFEHandle3DMenuSysKey() : 1;
          return DefWindowProcA(hWnd, uMsg, wParam, lParam);
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          // Returning without DefWindowProcA keeps the default handling from starting the screen
          // saver or powering down the monitor.
          return 1;
        default:
          return DefWindowProcA(hWnd, uMsg, wParam, lParam);
      }

    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (D3DFE.b3DMenus) {
        // The handler is passed just the message, so the position in D3DFE has to be updated
        // first.
        MapPointerTo3DMenus(hWnd, lParam);
        D3DFEHandle3DMenuMouse(uMsg);
      }
      return 0;

    case WM_SIZING:
      if ((D3DFE.dwFlags & D3DFE_FIXEDWINDOWSIZE) || D3DFE.bFullScreen) {
        // Writing the current rectangle over the proposed one cancels the drag.
        GetWindowRect(hWnd, reinterpret_cast<RECT*>(lParam));
      } else {
        D3DFEHandleWM_SIZING(reinterpret_cast<RECT*>(lParam));
      }
      return 0;

    case WM_MOVING:
      if (D3DFE.bFullScreen) GetWindowRect(hWnd, reinterpret_cast<RECT*>(lParam));
      return 0;

    default:
      return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  }
}

void D3DFEHandleWM_SIZING(RECT* pRect) {
  if (pRect == nullptr) return;
  // The right and bottom edges count as inclusive, as in D3DFECentreWindow, hence the + 1. With a
  // border of 16, left 100 and right 700 give a client width of 585.
  LONG w = pRect->right - pRect->left - static_cast<LONG>(D3DFE.dwBorderWidth) + 1;
  LONG h = pRect->bottom - pRect->top - static_cast<LONG>(D3DFE.dwBorderHeight) + 1;
  // The comparisons are signed, so a rectangle narrower than its border, whose width comes out
  // negative, is raised to the minimum instead of passing for a huge size.
  if (w < static_cast<LONG>(D3DFE.dwMinWindowWidth)) w = static_cast<LONG>(D3DFE.dwMinWindowWidth);
  if (w > static_cast<LONG>(D3DFE.dwMaxWindowWidth)) w = static_cast<LONG>(D3DFE.dwMaxWindowWidth);
  if (h < static_cast<LONG>(D3DFE.dwMinWindowHeight)) h = static_cast<LONG>(D3DFE.dwMinWindowHeight);
  if (h > static_cast<LONG>(D3DFE.dwMaxWindowHeight)) h = static_cast<LONG>(D3DFE.dwMaxWindowHeight);
  // This reverses the sum above: 100 + 16 + 585 - 1 is 700 again, so a size within the limits is
  // unchanged. Left and top stay as proposed.
  pRect->right = pRect->left + static_cast<LONG>(D3DFE.dwBorderWidth) + w - 1;
  pRect->bottom = pRect->top + static_cast<LONG>(D3DFE.dwBorderHeight) + h - 1;
}
