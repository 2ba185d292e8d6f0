// The shell's spine: WinMain as a sequence of named start-up steps, the
// message loop, the exit path and the orderly shutdown. The test rigs bring
// the shell up through the same steps.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/win32/startup.h"
#include "shell/d3dfe.h"
#include "shell/device.h"
#include "shell/enumerate.h"
#include "shell/menu3d.h"
#include "text/scrivel.h"

// Brings the program from its defaults to a running message loop and takes it down again. WinMain
// runs the steps in a fixed order, because each leaves fields in this one global state that later
// steps read: defaults, window, Direct3D object, configuration, application, command line, device.
// D3DFEMessageLoop then empties the message queue before each frame until WM_QUIT arrives. A
// failure before the loop is unwound in WinMain; a rendering failure goes through D3DFEShutdown,
// and the loop still waits for the quit message.
D3DFEState D3DFE;

namespace {

// A fatal start-up path: log, box, "End of program", exit code 0.
int FailStartup(const char* szDebug, HWND hOwner, const char* szBox) {
  // Nothing is released here, so a caller that already holds more than this, such as the
  // enumeration failure in WinMain, writes out its own clean-up.
  D3DFELog("%s", szDebug);
  MessageBoxA(hOwner, szBox, D3DFE.szTitle, MB_ICONERROR);
  D3DFELog("Torvane : End of program\n");
  return 0;
}

// The exit path, once the quit message has arrived.
int ExitProgram(const MSG& msg) {
  Sleep(100);
  // Cursor confinement belongs to the whole desktop, not to this window, so it is lifted before
  // leaving.
  ClipCursor(nullptr);
  if (D3DFE.hAccel != nullptr) {
    DestroyAcceleratorTable(D3DFE.hAccel);
    D3DFE.hAccel = nullptr;
  }
  D3DFEReleaseD3D8Object();
  EndApplication();
  D3DFEShowCursor(1);
  ScrivelDeleteAllWindows();
  D3DFELog("Torvane : End of program\n");
  // The wParam of WM_QUIT is the value given to PostQuitMessage and becomes the exit code.
  return static_cast<int>(msg.wParam);
}

}  // namespace

// Must run before anything is stored in D3DFE: the memset wipes the whole state, and on a later
// call it would lose open handles without releasing them. The fields set below are those whose
// default is not zero.
void D3DFEInitialiseVariables() {
  std::memset(&D3DFE, 0, sizeof(D3DFE));
  D3DFEResetCursorState();
  D3DFEResetCommandLineSizes();
  D3DFEResetScreenRequest();
  D3DFEResetFrameRate();

  D3DFE.dwMinWindowWidth = 128;
  D3DFE.dwMinWindowHeight = 128;
  // Zero is a valid index, so -1 marks "none chosen"; the range checks on nAdapter in the menu
  // code rely on it.
  D3DFE.nAdapter = -1;
  D3DFE.nMode = -1;
  D3DFE.nCaptureFrame = -1;
  D3DFE.nSetting = -1;
  D3DFE.dwWindowWidth = 640;
  D3DFE.dwWindowHeight = 480;
  D3DFE.dwMaxWindowWidth = 1024;
  D3DFE.dwMaxWindowHeight = 768;
  D3DFE.bActive = 1;
  // Creating the window can send size messages before any device exists to be re-created.
  D3DFE.bIgnoreSizeMessages = 1;
  D3DFE.dwBackBufferCount = 1;
  D3DFE.nDeviceType = D3DDEVTYPE_REF;
  D3DFE.dwZBufferFormat = D3DFMT_D16;
  D3DFE.bVSync = 1;
  D3DFE.nAutoKillFrames = 20;
  D3DFE.dwClearColor = 0x00969696;
  D3DFE.b3DMenusShown = 1;
  D3DFE.n3DSelMenu = -1;
  D3DFE.n3DSelItem = -1;
  D3DFE.n3DSelSubItem = -1;
  // Puts 32 in the top byte, giving 0x20000000.
  D3DFE.dw3DSubPopupAlpha = 32u << 24;
  std::snprintf(D3DFE.szTitle, sizeof(D3DFE.szTitle), "%s", "Torvane");
  std::snprintf(D3DFE.szPausedMessage, sizeof(D3DFE.szPausedMessage), "%s", "Loading");
}

// Compares major, then minor, and looks at the service pack only when both are equal. For a
// request of 4, 0, 0, version 5.1 passes on the major number, 3.51 fails on it, and 4.0 passes
// because no service pack is asked for.
BOOL D3DFECheckOSVersion(DWORD dwMajor, DWORD dwMinor, DWORD dwServicePack) {
  OSVERSIONINFOA vi;
  std::memset(&vi, 0, sizeof(vi));
  // The size of OSVERSIONINFOA: five 4-byte fields and a 128-character string. GetVersionExA
  // rejects a size it does not know.
  vi.dwOSVersionInfoSize = 148;
  if (!GetVersionExA(&vi)) return 0;
  if (vi.dwMajorVersion > dwMajor) return 1;
  if (vi.dwMajorVersion < dwMajor) return 0;
  if (vi.dwMinorVersion > dwMinor) return 1;
  if (vi.dwMinorVersion < dwMinor) return 0;
  if (dwServicePack == 0 || vi.dwPlatformId != VER_PLATFORM_WIN32_NT) return 1;

  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0, KEY_QUERY_VALUE,
                    &hKey) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD dwValue = 0;
  DWORD dwType = 0;
  DWORD dwSize = sizeof(dwValue);
  LONG lResult =
      RegQueryValueExA(hKey, "CSDVersion", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &dwSize);
  RegCloseKey(hKey);
  if (lResult != ERROR_SUCCESS || dwSize != sizeof(dwValue)) return 0;
  // The registry keeps the service pack number in the second byte, so dwServicePack must come in
  // that form: 0x200 asks for service pack 2, and a stored 0x300 satisfies it.
  return (dwValue & 0xFFFF) >= dwServicePack ? 1 : 0;
}

// Clearing bFramePresented first keeps D3DFEPaintWindow from presenting during the teardown. The
// timer goes while its window still exists, and Direct3D is released before the window it draws
// to.
void D3DFEShutdown() {
  D3DFE.bFramePresented = 0;
  if (D3DFE.hWnd != nullptr) KillTimer(D3DFE.hWnd, D3DFE_TIMER_ID);
  D3DFEReleaseDirect3D();
  if (D3DFE.hWnd != nullptr) {
    HWND hWnd = D3DFE.hWnd;
    // DestroyWindow sends messages before it returns. With the field already null, a nested or
    // repeated call to this function skips the window steps instead of destroying it twice.
    D3DFE.hWnd = nullptr;
    DestroyWindow(hWnd);
  }
  D3DFEDelete3DMenuWindows();
  D3DFEFree3DMenus();
}

// The zeroed fields leave the class without a background brush, so Windows does not erase the
// window, and without an icon, which D3DFEPrepareWindow sets later.
void D3DFERegisterWindowClass(HINSTANCE hInstance) {
  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = D3DFEWndProc;
  wc.hInstance = hInstance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kD3DFEWindowClass;
  RegisterClassA(&wc);
}

// Picks the default client size from the desktop and returns 0 below 16 bits per pixel. A 1024x768
// desktop allows up to 1024x614 and keeps 640x480; a 640x480 desktop allows 640x384 and gets
// 512x384.
BOOL D3DFEMeasureDesktop() {
  D3DFE.dwWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  D3DFEReadDesktop();
  D3DFE.dwMaxWindowWidth = D3DFE.dwScreenWidth;
  D3DFE.dwMaxWindowHeight = static_cast<DWORD>(static_cast<float>(D3DFE.dwScreenHeight) * 0.8f);
  D3DFE.dwWindowWidth = 640;
  D3DFE.dwWindowHeight = 480;
  if (D3DFE.dwScreenWidth < 800) {
    D3DFE.dwWindowWidth = 512;
    D3DFE.dwWindowHeight = 384;
  }
  // Not an else branch: a desktop narrower than 640 passes both tests, and this one, coming last,
  // decides.
  if (D3DFE.dwScreenWidth < 640) {
    D3DFE.dwWindowWidth = 320;
    D3DFE.dwWindowHeight = 240;
  }
  // Width and height are cut separately, so the 4:3 shape can be lost: a 320x200 desktop ends with
  // 320x160.
  if (D3DFE.dwWindowWidth > D3DFE.dwMaxWindowWidth) D3DFE.dwWindowWidth = D3DFE.dwMaxWindowWidth;
  if (D3DFE.dwWindowHeight > D3DFE.dwMaxWindowHeight) D3DFE.dwWindowHeight = D3DFE.dwMaxWindowHeight;
  return D3DFE.dwDesktopBPP >= 16 ? 1 : 0;
}

BOOL D3DFECreateMainWindow(HINSTANCE hInstance) {
  // Comes first because the creation call reads the window's position and outer size from D3DFE.
  // The style lacks WS_VISIBLE, so the window stays hidden until D3DFEPrepareWindow.
  D3DFECentreWindow();
  D3DFE.hWnd =
      CreateWindowExA(0, kD3DFEWindowClass, D3DFE.szTitle, D3DFE.dwWindowStyle, D3DFE.nWindowX,
                      D3DFE.nWindowY, D3DFE.nWindowCX, D3DFE.nWindowCY, nullptr, nullptr, hInstance, nullptr);
  return D3DFE.hWnd != nullptr ? 1 : 0;
}

void D3DFESetStartingConfiguration() {
  D3DFE.nAdapter = 0;
  D3DFE.bFullScreen = 0;
  // Needs the enumeration to have filled adapter 0. What is set here is a wish, which the flags
  // and D3DFEChooseStartingDevice may still change.
  D3DFE.nMode = D3DFE.Adapter[0].nDefaultMode;
  D3DFE.bVSync = 1;
  D3DFE.bZBuffer = 0;
  D3DFE.dwZBufferFormat = D3DFMT_D16;
  D3DFE.dwBackBufferCount = 1;
  D3DFE.nDeviceType = D3DDEVTYPE_HAL;
  D3DFE.bHardwareTnL = 1;
}

// Later lines win over earlier ones. The count excludes the front buffer, so double buffering is 1
// and triple is 2; with both a double and a triple flag set, the result is 2.
void D3DFEApplyPreferenceFlags() {
  const DWORD dwFlags = D3DFE.dwFlags;
  if (dwFlags & (D3DFE_FULLSCREEN | D3DFE_FULLSCREENONLY)) D3DFE.bFullScreen = 1;
  if (dwFlags & D3DFE_NOVSYNC) D3DFE.bVSync = 0;
  if (dwFlags & (D3DFE_ZBUFFER | D3DFE_FORCEZBUFFER)) D3DFE.bZBuffer = 1;
  if (dwFlags & D3DFE_FORCEDOUBLEBUFFER) D3DFE.dwBackBufferCount = 1;
  if (dwFlags & (D3DFE_TRIPLEBUFFER | D3DFE_FORCETRIPLEBUFFER)) D3DFE.dwBackBufferCount = 2;
  // The shell's options override the application's choices: a count given
  // with BUFFER= wins over its buffering flags.
  if (const int nBackBuffers = D3DFEGetCommandLineSize().nBackBufferCount; nBackBuffers != 0) {
    D3DFE.dwBackBufferCount = static_cast<DWORD>(nBackBuffers);
  }
  if (dwFlags & D3DFE_REFDEVICE) {
    D3DFE.nDeviceType = D3DDEVTYPE_REF;
    D3DFE.bHardwareTnL = 0;
  }
  if (dwFlags & D3DFE_LOCKABLEBACKBUFFER) D3DFE.bLockableBackBuffer = 1;
}

void D3DFEChooseStartingDevice() {
  D3DFE.nDeviceType = D3DFEChooseDeviceType(D3DFE.nAdapter, D3DFE.nDeviceType, D3DFE.bFullScreen);
  if (D3DFE.nDeviceType == D3DDEVTYPE_HAL) {
    // Replaces the hopeful 1 from D3DFESetStartingConfiguration with what the adapter reports.
    D3DFE.bHardwareTnL =
        (D3DFE.Adapter[D3DFE.nAdapter].HALCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 1 : 0;
  }
  // Comes after the choice above and overrides it, even a reference device; hardware transform is
  // switched off with it. D3DFECheckCurrentRenderingVariables still has to accept the result in
  // WinMain.
  if (D3DFE.dwFlags & D3DFE_HALDEVICE) {
    D3DFE.nDeviceType = D3DDEVTYPE_HAL;
    D3DFE.bHardwareTnL = 0;
  }
  // Last, because the depth format is picked for the final device type.
  D3DFE.dwZBufferFormat = D3DFEPickDepthBufferFormat(D3DFE.nAdapter, D3DFE.nDeviceType,
                                                     D3DFE.dwFlags & D3DFE_STENCIL, D3DFE.bFullScreen, 0);
}

void D3DFEPrepareWindow(int nCmdShow) {
  SetWindowTextA(D3DFE.hWnd, D3DFE.szTitle);
  SetClassLongA(D3DFE.hWnd, GCL_HICON, reinterpret_cast<LONG_PTR>(D3DFE.hIcon));
  if (D3DFE.dwFlags & D3DFE_FIXEDWINDOWSIZE) {
    // The exclusive or removes the sizing border only because D3DFEMeasureDesktop has set that
    // bit; a second run would put it back.
    D3DFE.dwWindowStyle ^= WS_THICKFRAME;
    SetWindowLongA(D3DFE.hWnd, GWL_STYLE, static_cast<LONG>(D3DFE.dwWindowStyle));
  }
  if (D3DFE.bWindowSizeSet) {
    D3DFECentreWindow();
    // No device exists yet, so the size message from this move must not reach the code that
    // re-creates it.
    D3DFE.bIgnoreSizeMessages = 1;
    SetWindowPos(D3DFE.hWnd, nullptr, D3DFE.nWindowX, D3DFE.nWindowY, D3DFE.nWindowCX, D3DFE.nWindowCY,
                 SWP_SHOWWINDOW | SWP_NOZORDER);
    D3DFE.bIgnoreSizeMessages = 0;
  }
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  D3DFEShowCursor(1);

  // BeginApplication has run by now, so a table the application left in D3DFE.hAccel is merged
  // here.
  D3DFEBuildAccelerators();
  if (D3DFE.dwFlags & D3DFE_3DMENUS) D3DFE.b3DMenus = 1;
  if (D3DFE.dwFlags & D3DFE_FKEYHINTS) D3DFE.bFKeyHints = 1;
  ShowWindow(D3DFE.hWnd, nCmdShow);
  UpdateWindow(D3DFE.hWnd);
}

void D3DFEStartFrameRateTimer() {
  if (!(D3DFE.dwFlags & D3DFE_PERFCOUNTERFPS)) {
    SetTimer(D3DFE.hWnd, D3DFE_TIMER_ID, D3DFE_TIMER_PERIOD, D3DFETimerProc);
  }
}

void D3DFEBoundOffscreenRun() {
  // Without a display the program renders off-screen; unless the command
  // line already bounds the run, it ends by itself after a while and keeps a
  // capture of its last frame, so that nobody waits on an invisible window.
  if (!winsys::RunningWithoutDisplay() || D3DFE.bAutoKill) return;
  D3DFE.bOffscreenRun = 1;
  D3DFE.bAutoKill = 1;
  // Frames are numbered from 0, so the last of N is N - 1. The capture below uses the same number
  // unless a frame was already set.
  D3DFE.nAutoKillFrames = D3DFE_OFFSCREEN_FRAMES - 1;
  // A refused capture directory leaves nowhere the user named to write to.
  if (D3DFEGetCommandLineSize().bCaptureDirRefused) {
    D3DFELog("Torvane : No display: rendering off-screen, ending after %d frames\n", D3DFE_OFFSCREEN_FRAMES);
    return;
  }
  if (D3DFE.nCaptureFrame == -1) D3DFE.nCaptureFrame = D3DFE.nAutoKillFrames;
  D3DFELog("Torvane : No display: rendering off-screen, ending after %d frames with a capture of the last\n",
           D3DFE_OFFSCREEN_FRAMES);
}

namespace {

// Where F12 and -CAPTURE= put their files, said once at start.
void D3DFELogCaptureDirectory() {
  // An empty setting means the working directory. The error_code overload does not throw, and if
  // the lookup fails a plain phrase is logged instead.
  std::string dir = D3DFE.szCaptureDir;
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::current_path(ec).string();
    if (ec) dir = "the working directory";
  }
  D3DFELog("Torvane : Screen captures go to %s\n", dir.c_str());
}

}  // namespace

void D3DFEDispatchMessage(MSG* pMsg) {
  // The 3D menu is asked first, so a key it claims, say Escape, does not also fire the shell's
  // exit command. A message that TranslateAcceleratorA has handled must not be dispatched again.
  if (!D3DFE3DMenuTakesKey(*pMsg) && TranslateAcceleratorA(D3DFE.hWnd, D3DFE.hAccel, pMsg)) return;
  TranslateMessage(pMsg);
  DispatchMessageA(pMsg);
}

int D3DFEMessageLoop() {
  MSG msg;
  for (;;) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return ExitProgram(msg);
      D3DFEDispatchMessage(&msg);
    }
    // While minimised or inactive only messages are handled; D3DFEHandleWM_SIZE clears the one and
    // sets the other on restore.
    if (D3DFE.bMinimised || !D3DFE.bActive) continue;
    if (!D3DFERender()) {
      D3DFELog("Torvane : D3DFERender() failed\n");
      // Cleared before the message box opens, so that a repaint beneath it draws the status text
      // rather than presenting again.
      D3DFE.bFramePresented = 0;
      D3DFEShowCursor(1);
      D3DFELog("Torvane : D3DFERender() has failed! Aborting program\n");
      if (!(D3DFE.dwFlags & D3DFE_NOERRORBOX)) {
        MessageBoxA(D3DFE.hWnd, "Rendering has failed\nAborting program", D3DFE.szTitle, MB_ICONERROR);
      }
      // The loop is not left here. It goes on taking messages until WM_QUIT leads to ExitProgram.
      D3DFEShutdown();
    }
  }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  // Defaults and the system.
  D3DFEInitialiseVariables();
  D3DFE.hInstance = hInstance;
  if (!D3DFECheckOSVersion(4, 0, 0)) {
    return FailStartup("Torvane *ERROR* : Windows 98 minimum is required to run Torvane for DirectX8.\n",
                       nullptr, "Windows 98 minimum is required to run Torvane for DirectX8.");
  }

  // The window class, the desktop and the hidden window.
  if (hPrevInstance == nullptr) D3DFERegisterWindowClass(hInstance);
  if (!D3DFEMeasureDesktop()) {
    char szBox[128];
    std::snprintf(szBox, sizeof(szBox),
                  "Can not run program with a color depth of %u\nColor depth must be at least 16 bpp",
                  D3DFE.dwDesktopBPP);
    return FailStartup("Torvane *ERROR* : Color depth is lower than 16 bpp.\n", nullptr, szBox);
  }
  if (!D3DFECreateMainWindow(hInstance)) {
    return FailStartup("Torvane *ERROR* : Window could not be created\n", nullptr, "Unable to create Window");
  }

  // Direct3D, enumeration and the starting configuration.
  D3DFE.lpD3D8 = Direct3DCreate8(D3D_SDK_VERSION);
  if (D3DFE.lpD3D8 == nullptr) {
    return FailStartup("Torvane *ERROR* : Direct3DCreate8() failed.\n", nullptr,
                       "Unable to create Direct3D8 object");
  }
  if (!D3DFEGetDirect3DConfig()) {
    D3DFELog("%s", "Torvane *ERROR* : D3DFEGetDirect3DConfig() failed.\n");
    MessageBoxA(nullptr, "Direct3D configuration does not match minimal requirements", D3DFE.szTitle,
                MB_ICONERROR);
    D3DFEReleaseD3D8Object();
    D3DFELog("Torvane : End of program\n");
    return 0;
  }
  D3DFESetStartingConfiguration();

  // The application's copy of the command line, the application, then the
  // shell's own options, which override the application's choices.
  char szAppCmdLine[D3DFE_APP_CMDLINE_SIZE];
  // The application gets a filtered copy of the command line, while D3DFEProcessCommandLine reads
  // the full one afterwards.
  D3DFEFilterCommandLine(lpCmdLine, szAppCmdLine);
  BeginApplication(D3DFE.hInstance, D3DFE.hWnd, szAppCmdLine);
  D3DFEProcessCommandLine(lpCmdLine);
  D3DFEBoundOffscreenRun();
  D3DFELogCaptureDirectory();

  // Preferences to rendering variables, device type and depth format, the
  // window shown.
  D3DFEApplyPreferenceFlags();
  D3DFEChooseStartingDevice();
  D3DFEPrepareWindow(nCmdShow);

  // Validation, the first device and the frame-rate timer.
  if (!D3DFECheckCurrentRenderingVariables(0)) {
    D3DFELog("%s", "Torvane *ERROR* : D3DFECheckRenderingVariables failed in Winmain().\n");
    MessageBoxA(D3DFE.hWnd, "Default variables are not supported", D3DFE.szTitle, MB_ICONERROR);
    EndApplication();
    D3DFEReleaseD3D8Object();
    D3DFELog("Torvane : End of program\n");
    return 0;
  }
  if (!D3DFEInitialiseCurrentDirect3D()) {
    D3DFELog("%s", "Torvane *ERROR* : D3DFEInitialiseDirect3D() failed in Winmain().\n");
    MessageBoxA(D3DFE.hWnd, "Failed to initialise Direct3D\n", D3DFE.szTitle, MB_ICONERROR);
    EndApplication();
    D3DFEReleaseDirect3D();
    // The 3D menus may have been made before the failure, as D3DFEShutdown frees them.
    D3DFEDelete3DMenuWindows();
    D3DFEFree3DMenus();
    D3DFEReleaseD3D8Object();
    D3DFELog("Torvane : End of program\n");
    return 0;
  }
  D3DFEStartFrameRateTimer();

  return D3DFEMessageLoop();
}
