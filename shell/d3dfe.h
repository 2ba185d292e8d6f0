// The shell's state record and the functions the shell's modules share.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/d3d8/d3d8_ref.h"
#include "shell/torvane.h"

inline constexpr int MAX_ADAPTERS = 5;
inline constexpr int MAX_MODES = 60;
inline constexpr int MAX_ACCELERATORS = 50;
inline constexpr UINT D3DFE_TIMER_ID = 99;
inline constexpr UINT D3DFE_TIMER_PERIOD = 2000;
inline constexpr int D3DFE_AUTOKILL_EXIT_CODE = 555;
// The run's exit code when the capture asked for with -CAPTURE= could not be
// written: a capture is never lost without the caller knowing.
inline constexpr int D3DFE_CAPTURE_FAILED_EXIT_CODE = 3;
inline constexpr int D3DFE_APP_CMDLINE_SIZE = 512;
// Frames of a run that falls back to off-screen rendering without -AUTOKILL.
inline constexpr int D3DFE_OFFSCREEN_FRAMES = 300;

// One usable full-screen display mode.
struct ModeInfo {
  DWORD Width;
  DWORD Height;
  DWORD RefreshRate;
  DWORD Format;  // D3DFORMAT
};

// One adapter with its usable modes and the capabilities of its HAL device.
struct AdapterInfo {
  D3DADAPTER_IDENTIFIER8 Identifier;
  int nNumModes;
  ModeInfo Mode[MAX_MODES];
  int nDefaultMode;  // the safe mode: 640 x 480 at 16 bits, else 0
  D3DCAPS8 HALCaps;
};

struct Menu3D;  // shell/menu3d.h

// The shell's single global state record; zero at load, given its defaults by
// D3DFEInitialiseVariables.
struct D3DFEState {
  // Direct3D objects.
  IDirect3D8* lpD3D8;
  IDirect3DDevice8* lpDev8;
  IDirect3DSurface8* lpDDSZBuffer;

  // Window.
  HWND hWnd;
  HINSTANCE hInstance;
  char szTitle[128];
  HICON hIcon;
  HACCEL hAccel;
  HMENU hAppMenu;
  DWORD dwWindowStyle;
  DWORD dwScreenWidth;
  DWORD dwScreenHeight;
  DWORD dwDesktopBPP;
  DWORD dwWindowWidth;
  DWORD dwWindowHeight;
  int nWindowX;
  int nWindowY;
  int nWindowCX;
  int nWindowCY;
  DWORD dwBorderWidth;
  DWORD dwBorderHeight;
  DWORD dwMinWindowWidth;
  DWORD dwMinWindowHeight;
  DWORD dwMaxWindowWidth;
  DWORD dwMaxWindowHeight;

  // Activity.
  BOOL bActive;
  BOOL bMinimised;
  BOOL bIgnoreSizeMessages;
  BOOL bWindowSizeSet;
  BOOL bInMenuLoop;

  // The configuration: the nine rendering variables, then pure device and VSync.
  int nAdapter;
  BOOL bFullScreen;
  int nMode;
  DWORD dwMultiSampleType;
  BOOL bZBuffer;
  DWORD dwZBufferFormat;
  DWORD dwBackBufferCount;
  int nDeviceType;  // 1 HAL, 2 REF, 3 SW
  BOOL bHardwareTnL;
  BOOL bPureDevice;
  BOOL bVSync;

  // Preferences.
  DWORD dwFlags;
  char szPausedMessage[64];
  DWORD dwClearColor;
  BOOL bClear;
  BOOL bNoZClear;
  BOOL b3DMenus;
  BOOL bFKeyHints;
  BOOL bLockableBackBuffer;

  // Frame counters and the automatic exit.
  int nFrame;
  DWORD dwFrameCount;
  DWORD dwFPS;
  DWORD dwPresentCount;
  BOOL bFramePresented;
  BOOL bLossLogged;  // the current device loss has been logged (once per loss)
  BOOL bAutoKill;
  int nAutoKillFrames;
  BOOL bAutoKilled;
  BOOL bOffscreenRun;  // bounded because no display could be opened: ends with 0

  // Capture and options.
  int nCaptureFrame;
  BOOL bCaptureFailed;  // the capture at nCaptureFrame was not written
  char szCaptureDir[256];
  int nSetting;

  // Adapter tables.
  int nNumAdapters;
  AdapterInfo Adapter[MAX_ADAPTERS];

  // Device life.
  BOOL bViewInitialised;
  BOOL b3DMenusConverted;
  BOOL b3DMenusCreated;
  BOOL b3DMenusShown;  // the 3D menus are on screen (F9 toggles)

  // 3D menus: the model converted once from the first menu bar.
  int nNum3DMenus;
  int nNum3DSubMenus;
  int* pn3DMenuItems;     // entry count of each title's popup
  int* pn3DSubMenuItems;  // entry count of each sub-popup
  Menu3D* p3DMenu;        // the titles
  Menu3D* p3DSubMenu;     // the sub-popups
  // 3D menus: their windows, fade levels and width on the bar.
  int n3DMenuBarWindow;
  float f3DMenuBarPixels;
  DWORD dw3DPopupAlpha;     // fade level of the open popup, in the alpha byte
  DWORD dw3DSubPopupAlpha;  // fade level of the open sub-popup, likewise
  // 3D menus: selection and the pointer in menu units.
  BOOL b3DMenuOpen;
  BOOL b3DInSubMenu;
  int n3DSelMenu;
  int n3DSelItem;
  int n3DSelSubItem;
  float f3DMouseX;
  float f3DMouseY;
  WPARAM w3DMenuKeyHeld;  // a key whose press the open menus took, until it comes up

  // Window menus and accelerators.
  HMENU hMenuBar;
  HMENU hFileMenu;
  HMENU hDevicesMenu;
  HMENU hBufferingMenu;
  HMENU hModesMenu;
  ACCEL Accel[MAX_ACCELERATORS];
};

// D3DFEInitialiseVariables zero-fills the record, as the program's load does.
static_assert(std::is_trivially_copyable_v<D3DFEState>);

extern D3DFEState D3DFE;

// Start-up, in WinMain's order. Each step works on the record; the test rigs
// bring the shell up through the same steps.
inline constexpr char kD3DFEWindowClass[] = "TorvaneClass";
void D3DFEInitialiseVariables();
BOOL D3DFECheckOSVersion(DWORD dwMajor, DWORD dwMinor, DWORD dwServicePack);
void D3DFERegisterWindowClass(HINSTANCE hInstance);
// Window style, desktop, size limits and starting client size; 0 when the
// desktop's colour depth is below 16 bits (everything is set all the same).
BOOL D3DFEMeasureDesktop();
// The hidden main window, centred for the starting client size.
BOOL D3DFECreateMainWindow(HINSTANCE hInstance);
// After enumeration: adapter 0 in a window at its default mode, HAL with
// hardware transform and lighting, no depth buffer, one back buffer.
void D3DFESetStartingConfiguration();
// Bounds a run that has no display to show it (after the command line).
void D3DFEBoundOffscreenRun();
void D3DFEApplyPreferenceFlags();
// Device type (with its fall-backs) and depth format for the configuration.
void D3DFEChooseStartingDevice();
// Title, icon, frame, final rectangle, cursor, accelerators and menu style;
// then the window is shown with `nCmdShow`.
void D3DFEPrepareWindow(int nCmdShow);
void D3DFEStartFrameRateTimer();
// Runs until the quit message; returns the exit code.
int D3DFEMessageLoop();
// One message of the loop: accelerators first, except for the keys an open
// 3D popup takes (D3DFE3DMenuTakesKey); then translation and dispatch.
void D3DFEDispatchMessage(MSG* pMsg);

// Window placement and the desktop.
void D3DFECentreWindow();
// Reads the desktop's size and colour depth into dwScreenWidth,
// dwScreenHeight and dwDesktopBPP.
void D3DFEReadDesktop();
// The window's client rectangle moved to its position on the screen.
RECT D3DFEClientRectOnScreen(HWND hWnd);
// Releases D3DFE.lpD3D8 and logs the count; nothing when already null.
void D3DFEReleaseD3D8Object();
// Writes "%s released. Ref count=%d\n" for a shell-held interface.
void D3DFELogRelease(const char* szField, ULONG nCount);
// Releases an interface the shell holds, logs the count under `szName` and
// sets the pointer to null; nothing at all when it is already null.
template <typename T>
void D3DFEReleaseLogged(T*& p, const char* szName) {
  if (p == nullptr) return;
  D3DFELogRelease(szName, d3d8::ReleaseRef(p));
}

// The pointer's shown state back to "shown", as at load.
void D3DFEResetCursorState();

// Logging through the debugger output stream, printf style, bounded.
void D3DFELog(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// The window procedure.
LRESULT CALLBACK D3DFEWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
void D3DFEHandleWM_SIZING(RECT* pRect);

// Command-line options.
void D3DFEFilterCommandLine(LPCSTR lpCmdLine, char* lpAppCmdLine);
void D3DFEProcessCommandLine(LPCSTR lpCmdLine);
void D3DFERemoveOption(char* lpLine, LPCSTR lpOption);
// What the command line asked for: the sizes of WIDTH=, HEIGHT= and BPP=
// and the back-buffer count of BUFFER= (0 when absent), and whether an
// over-long CAPTURE_DIR= was refused (no capture is then taken at a frame).
struct D3DFERequestedSize {
  int nWidth;
  int nHeight;
  int nBPP;
  int nBackBufferCount;
  bool bCaptureDirRefused;
};
D3DFERequestedSize D3DFEGetCommandLineSize();
// Clear what the options and D3DFEConfigureShell remember outside the record,
// so that a new run in the same process starts from zero as a new process does.
void D3DFEResetCommandLineSizes();
void D3DFEResetScreenRequest();

// The frame step and frame rate.
BOOL D3DFERender();
void CALLBACK D3DFETimerProc(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
DWORD D3DFEMeasureFrameRate();
// Forgets the performance-counter readings (a new run in the same process).
void D3DFEResetFrameRate();

// The shell's menu and accelerator commands; FALSE for an id that is not the
// shell's.
BOOL D3DFEHandleCommand(UINT uId);
