// Torvane: what an application linked with the shell supplies and may call.
//
// The application defines the six callbacks below as plain functions; the
// shell calls them from its one thread at fixed points of start-up, the frame
// step and shutdown. It configures the shell with D3DFEConfigureShell, in
// BeginApplication.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/win32/windows.h"

// ---------------------------------------------------------------------------
// Preference flags (the word dwFlags). Bits only accumulate.
inline constexpr DWORD D3DFE_REFDEVICE = 0x00000001;
inline constexpr DWORD D3DFE_ZBUFFER = 0x00000002;
inline constexpr DWORD D3DFE_TRIPLEBUFFER = 0x00000004;
inline constexpr DWORD D3DFE_CLEAR = 0x00000008;
inline constexpr DWORD D3DFE_FULLSCREEN = 0x00000010;
inline constexpr DWORD D3DFE_NOVSYNC = 0x00000020;
inline constexpr DWORD D3DFE_HALDEVICE = 0x00000040;
inline constexpr DWORD D3DFE_FORCEZBUFFER = 0x00000080;
inline constexpr DWORD D3DFE_FIXEDZBUFFER = 0x00000100;
inline constexpr DWORD D3DFE_FORCEDOUBLEBUFFER = 0x00000200;
inline constexpr DWORD D3DFE_FORCETRIPLEBUFFER = 0x00000400;
inline constexpr DWORD D3DFE_FORCECLEAR = 0x00000800;
inline constexpr DWORD D3DFE_FORCENOCLEAR = 0x00001000;
inline constexpr DWORD D3DFE_FULLSCREENONLY = 0x00002000;
inline constexpr DWORD D3DFE_NOTRIPLEBUFFER = 0x00004000;
inline constexpr DWORD D3DFE_MAXWIDTH1024 = 0x00008000;
inline constexpr DWORD D3DFE_FIXEDWINDOWSIZE = 0x00010000;
inline constexpr DWORD D3DFE_NOZCLEAR = 0x00020000;
inline constexpr DWORD D3DFE_NOPUREDEVICE = 0x00040000;
inline constexpr DWORD D3DFE_PERFCOUNTERFPS = 0x00080000;
inline constexpr DWORD D3DFE_STENCIL = 0x00100000;
inline constexpr DWORD D3DFE_3DMENUS = 0x00200000;
inline constexpr DWORD D3DFE_LOCKABLEBACKBUFFER = 0x00400000;
inline constexpr DWORD D3DFE_SMALLWINDOW = 0x00800000;
inline constexpr DWORD D3DFE_FKEYHINTS = 0x01000000;
inline constexpr DWORD D3DFE_NOERRORBOX = 0x02000000;
inline constexpr DWORD D3DFE_NOMEMORYCHECK = 0x80000000;

// ---------------------------------------------------------------------------
// The shell's command ids. Applications choose their own ids outside these.
inline constexpr UINT D3DFE_IDM_EXIT = 19802;
inline constexpr UINT D3DFE_IDM_SCREENCAPTURE = 19803;
inline constexpr UINT D3DFE_IDM_DISPLAYINFO = 19804;
inline constexpr UINT D3DFE_IDM_TOGGLEMENU = 19805;
inline constexpr UINT D3DFE_IDM_ADAPTER = 29810;  // + adapter index
inline constexpr UINT D3DFE_IDM_HALTNL = 29820;
inline constexpr UINT D3DFE_IDM_HALTNLPURE = 29821;
inline constexpr UINT D3DFE_IDM_HAL = 29822;
inline constexpr UINT D3DFE_IDM_SW = 29823;
inline constexpr UINT D3DFE_IDM_REF = 29824;
inline constexpr UINT D3DFE_IDM_VSYNC = 39805;
inline constexpr UINT D3DFE_IDM_MULTISAMPLE = 39810;  // + number of samples
inline constexpr UINT D3DFE_IDM_ZBUFFER = 39860;
inline constexpr UINT D3DFE_IDM_ZD16LOCKABLE = 39861;
inline constexpr UINT D3DFE_IDM_ZD32 = 39862;
inline constexpr UINT D3DFE_IDM_ZD15S1 = 39863;
inline constexpr UINT D3DFE_IDM_ZD24S8 = 39864;
inline constexpr UINT D3DFE_IDM_ZD16 = 39865;
inline constexpr UINT D3DFE_IDM_ZD24X8 = 39866;
inline constexpr UINT D3DFE_IDM_ZD24X4S4 = 39867;
inline constexpr UINT D3DFE_IDM_DOUBLEBUFFER = 39870;
inline constexpr UINT D3DFE_IDM_TRIPLEBUFFER = 39871;
inline constexpr UINT D3DFE_IDM_CLEAR = 39872;
inline constexpr UINT D3DFE_IDM_FULLSCREEN = 49809;
inline constexpr UINT D3DFE_IDM_MODE = 49810;  // + mode index

// ---------------------------------------------------------------------------
// The callbacks the application defines.

// Once, after the window exists and the hardware is enumerated, before any
// device. `lpCmdLine` is the upper-case command line without the shell's
// options. The result is not used.
BOOL BeginApplication(HINSTANCE hInstance, HWND hWnd, LPSTR lpCmdLine);
// Once, on leaving.
void EndApplication();
// Every message the window procedure receives, first (not while a 3D popup is
// open). Cannot stop the shell's own handling; the result is ignored.
LRESULT FilterWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// After every successful device creation. 0 makes the creation fail.
BOOL InitView(IDirect3D8* lpD3D8, IDirect3DDevice8* lpDev8, DWORD dwWidth, DWORD dwHeight);
// Once per frame between the clear and the present. 0 is a fatal failure.
BOOL RenderScene(IDirect3DDevice8* lpDev8);
// At the start of every device release, once for each successful InitView.
void DestroyView();

// ---------------------------------------------------------------------------
// Shell calls for the application.

// Named defaults ("_DefaultClearColor", "_DefaultWindowWidth", ...) or, for
// any other name, the flags form: title, menu, accelerators, icon, flags.
// The value is pointer-sized so that "_DefaultPausedMessage" can pass its
// text (reinterpret_cast<std::uintptr_t>(text)); numbers use the low 32 bits.
DWORD D3DFEConfigureShell(LPCSTR lpName, HMENU hMenu, HACCEL hAccel, HICON hIcon, std::uintptr_t dwValue);

// The 3D menus (with D3DFE_3DMENUS): draws them; call as the last drawing of
// RenderScene, before EndScene. 1 when drawn, 0 when off or hidden.
BOOL D3DFEDisplay3DMenus();
// Checks (1) or unchecks (0) the application's 3D-menu entry with this
// command id. Always 1.
BOOL D3DFECheck3DMenuItem(DWORD dwCommandId, BOOL bChecked);

// Shows or hides the mouse pointer, at most one level deep.
void D3DFEShowCursor(BOOL bShow);
// The orderly shutdown: timer, device, window, 3D menus. Safe to call twice.
void D3DFEShutdown();
