// D3DFEConfigureShell: the application's named defaults and preference flags.
#include <cstdio>
#include <cstring>

#include "shell/d3dfe.h"
#include "shell/enumerate.h"

namespace {

// The screen mode the application asked for; 0 while not given.
DWORD s_dwScreenWidth = 0;
DWORD s_dwScreenHeight = 0;
DWORD s_dwScreenBPP = 0;

// Finds the remembered screen mode on the current adapter: its index, -1 when
// the adapter lacks it, 0 while width or height is missing.
DWORD LookUpScreenMode() {
  // Width and height come in separate calls, so the first of the two ends here and the second
  // starts the search. The caller can't tell this 0 from a match at index 0.
  if (s_dwScreenWidth == 0 || s_dwScreenHeight == 0) return 0;
  // Without a requested depth the desktop's is used. If 640 and 480 arrive on a 16-bit desktop,
  // 640 x 480 x 16 is looked up; a later request for 32 bits searches again and moves D3DFE.nMode
  // if it finds a match. A failed search leaves nMode as it was.
  DWORD dwBPP = s_dwScreenBPP != 0 ? s_dwScreenBPP : D3DFE.dwDesktopBPP;
  int nFound = D3DFEFindMode(D3DFE.nAdapter, s_dwScreenWidth, s_dwScreenHeight, dwBPP);
  if (nFound < 0) return static_cast<DWORD>(-1);
  D3DFE.nMode = nFound;
  return static_cast<DWORD>(nFound);
}

// The lower limit is applied last, so it wins if the limits cross: 70 with a minimum of 100 and a
// maximum of 50 becomes 50, then 100.
DWORD Clamp(DWORD dwValue, DWORD dwMin, DWORD dwMax) {
  if (dwValue > dwMax) dwValue = dwMax;
  if (dwValue < dwMin) dwValue = dwMin;
  return dwValue;
}

}  // namespace

void D3DFEResetScreenRequest() {
  s_dwScreenWidth = 0;
  s_dwScreenHeight = 0;
  s_dwScreenBPP = 0;
}

DWORD D3DFEConfigureShell(LPCSTR lpName, HMENU hMenu, HACCEL hAccel, HICON hIcon, std::uintptr_t dwValue) {
  const DWORD dwNumber = static_cast<DWORD>(dwValue);
  if (lpName != nullptr) {
    if (std::strcmp(lpName, "_DefaultPausedMessage") == 0) {
      const char* szText = reinterpret_cast<const char*>(dwValue);
      if (szText != nullptr) {
        std::snprintf(D3DFE.szPausedMessage, sizeof(D3DFE.szPausedMessage), "%.62s", szText);
      }
      return 0;
    }
    if (std::strcmp(lpName, "_DefaultClearColor") == 0) {
      D3DFE.dwClearColor = dwNumber;
      return dwNumber;
    }
    if (std::strcmp(lpName, "_DefaultWindowWidth") == 0) {
      // The size limits must be set before this call: while both are still 0, a request for 800 is
      // clamped to 0.
      D3DFE.dwWindowWidth = Clamp(dwNumber, D3DFE.dwMinWindowWidth, D3DFE.dwMaxWindowWidth);
      D3DFE.bWindowSizeSet = 1;
      return 0;
    }
    if (std::strcmp(lpName, "_DefaultWindowHeight") == 0) {
      D3DFE.dwWindowHeight = Clamp(dwNumber, D3DFE.dwMinWindowHeight, D3DFE.dwMaxWindowHeight);
      D3DFE.bWindowSizeSet = 1;
      return 0;
    }
    if (std::strcmp(lpName, "_DefaultScreenWidth") == 0) {
      s_dwScreenWidth = dwNumber;
      return LookUpScreenMode();
    }
    if (std::strcmp(lpName, "_DefaultScreenHeight") == 0) {
      s_dwScreenHeight = dwNumber;
      return LookUpScreenMode();
    }
    if (std::strcmp(lpName, "_DefaultScreenBPP") == 0) {
      if (dwNumber == 16 || dwNumber == 24 || dwNumber == 32) s_dwScreenBPP = dwNumber;
      return LookUpScreenMode();
    }
    // Any other name is the flags form, the name being the title.
    std::snprintf(D3DFE.szTitle, sizeof(D3DFE.szTitle), "%.127s", lpName);
  }

  if (hMenu != nullptr) D3DFE.hAppMenu = hMenu;
  if (hAccel != nullptr) D3DFE.hAccel = hAccel;
  if (hIcon != nullptr) D3DFE.hIcon = hIcon;
  // Flags add up over calls, and the whole set is applied again below, not just the new bits.
  D3DFE.dwFlags |= dwNumber;

  const DWORD dwFlags = D3DFE.dwFlags;
  if (dwFlags & D3DFE_ZBUFFER) D3DFE.bZBuffer = 1;
  if (dwFlags & D3DFE_CLEAR) D3DFE.bClear = 1;
  if (dwFlags & D3DFE_FULLSCREEN) D3DFE.bFullScreen = 1;
  if (dwFlags & D3DFE_FULLSCREENONLY) D3DFE.bFullScreen = 1;
  if (dwFlags & D3DFE_FORCECLEAR) D3DFE.bClear = 1;
  // This comes after the tests for D3DFE_CLEAR and D3DFE_FORCECLEAR, so D3DFE_FORCENOCLEAR wins
  // when several are set.
  if (dwFlags & D3DFE_FORCENOCLEAR) D3DFE.bClear = 0;
  if (dwFlags & D3DFE_SMALLWINDOW) {
    if (dwFlags & (D3DFE_FULLSCREEN | D3DFE_FULLSCREENONLY)) {
      // Full screen wins over the small window, and the dropped bit is also missing from the
      // returned flags.
      D3DFE.dwFlags &= ~D3DFE_SMALLWINDOW;
    } else {
      D3DFE.dwWindowWidth = 320;
      D3DFE.dwWindowHeight = 240;
      D3DFE.bWindowSizeSet = 1;
    }
  }
  if (dwFlags & D3DFE_NOZCLEAR) D3DFE.bNoZClear = 1;
  if (dwFlags & D3DFE_3DMENUS) D3DFE.b3DMenus = 1;
  return D3DFE.dwFlags;
}
