// The GDI status display.
#pragma once

#include "platform/win32/windows.h"

// WM_PAINT: presents the last frame again, or paints the status text.
void D3DFEPaintWindow(HWND hWnd);
// Before a window menu or a message box covers the display: "Paused" where
// the device cannot render in a window, and the flip chain brought back.
void D3DFEDisplayPaused();
