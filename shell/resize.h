// The window's size messages.
#pragma once

#include "platform/win32/windows.h"

// WM_SIZE: minimise, restore (re-creating the device where needed), or a new
// client size (always re-creating it). Always returns 1.
BOOL D3DFEHandleWM_SIZE(LRESULT* plResult, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
