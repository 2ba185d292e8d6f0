// Configuration validation, device creation and release, and the choice of
// the depth-stencil format.
#include "shell/device.h"

#include <cstdio>
#include <cstring>

#include "shell/enumerate.h"
#include "shell/menu3d.h"
#include "shell/paint.h"
#include "text/scrivel.h"

namespace {

// Turns a requested display configuration into a running Direct3D 8 device and takes it down
// again. D3DFERecreateDevice shows the full path: validate a copy of the rendering variables,
// release the old device, then create the new one. Validation may alter the request or ask the
// user through message boxes, and a refusal comes before the old device is touched. Creation
// stores the configuration in D3DFE, builds the menus, opens the device with its depth surface and
// viewport, and ends with the application's InitView. Release runs DestroyView while the device
// still exists, then frees the surfaces, the device and the menu bar.
int Box(const char* szText, UINT uType) { return MessageBoxA(D3DFE.hWnd, szText, D3DFE.szTitle, uType); }

// Does no range check: the adapter must be in the table and its nDefaultMode must index a listed
// mode.
const ModeInfo& SafeMode(int nAdapter) {
  const AdapterInfo& a = D3DFE.Adapter[nAdapter];
  return a.Mode[a.nDefaultMode];
}

// The display format in use on an adapter: the mode's in full screen, the
// desktop mode's in a window. D3DFMT_UNKNOWN when the mode is not listed.
D3DFORMAT DisplayFormat(int nAdapter, BOOL bFullScreen, int nMode) {
  if (nAdapter < 0 || nAdapter >= D3DFE.nNumAdapters) return D3DFMT_UNKNOWN;
  const AdapterInfo& a = D3DFE.Adapter[nAdapter];
  // In a window nMode plays no part: on a 1024 x 768 desktop at 32 bits, the format is that of the
  // adapter's 1024 x 768 x 32 entry.
  int nIndex = bFullScreen
                   ? nMode
                   : D3DFEFindMode(nAdapter, D3DFE.dwScreenWidth, D3DFE.dwScreenHeight, D3DFE.dwDesktopBPP);
  if (nIndex < 0 || nIndex >= a.nNumModes) return D3DFMT_UNKNOWN;
  return static_cast<D3DFORMAT>(a.Mode[nIndex].Format);
}

// The depth surface belongs to the device, so it goes first. Null pointers are skipped and
// released ones become null, which lets this serve a half-built device and repeated calls.
void ReleaseDepthAndDevice() {
  D3DFEReleaseLogged(D3DFE.lpDDSZBuffer, "D3DFE.lpDDSZBuffer");
  D3DFEReleaseLogged(D3DFE.lpDev8, "D3DFE.lpDev8");
}

}  // namespace

void D3DFEReleaseD3D8Object() { D3DFEReleaseLogged(D3DFE.lpD3D8, "D3DFE.lpD3D8"); }

// Works on local copies and writes them back at the end, so a refusal (0) leaves the caller's
// variables as they were. This matters when the pointers lead into D3DFE itself: until the
// write-back, D3DFE.nAdapter and D3DFE.bFullScreen still describe the configuration in force,
// which the steps compare with the request. The desktop and window sizes in D3DFE can change
// before a refusal.
BOOL D3DFECheckRenderingVariables(int* pnAdapter, BOOL* pbFullScreen, int* pnMode, DWORD* pdwMultiSampleType,
                                  BOOL* pbZBuffer, DWORD* pdwZBufferFormat, DWORD* pdwBackBufferCount,
                                  int* pnDeviceType, BOOL* pbHardwareTnL, BOOL bModeChange) {
  int A = *pnAdapter;
  BOOL F = *pbFullScreen;
  int M = *pnMode;
  DWORD S = *pdwMultiSampleType;
  int T = *pnDeviceType;
  BOOL L = *pbHardwareTnL;
  char szText[512];

  if (A < 0 || A >= D3DFE.nNumAdapters) A = 0;
  if (D3DFE.nNumAdapters <= 0) return 0;

  // 1: desktop metrics, while windowed.
  if (!D3DFE.bFullScreen) {
    D3DFEReadDesktop();
  }
  // A mode index outside the adapter's list stands for its safe mode.
  if (M < 0 || M >= D3DFE.Adapter[A].nNumModes) M = D3DFE.Adapter[A].nDefaultMode;

  // Set once the desktop check has run, so that step 3 does not replace the safe mode chosen there
  // with a mode matching the window size.
  bool bSkipStep3 = false;
  if (!F) {
    // 2.1: a mode picked while windowed.
    bool bDesktopCheck = true;
    if (!D3DFE.bFullScreen && bModeChange) {
      const ModeInfo& m = D3DFE.Adapter[A].Mode[M];
      // A window shares the desktop's colour depth. Picking a 16-bit mode on a 32-bit desktop
      // therefore leads to the question below, and OK keeps the picked mode but turns on full
      // screen.
      if (static_cast<DWORD>(D3DFEFormatBitDepth(m.Format)) != D3DFE.dwDesktopBPP) {
        std::snprintf(
            szText, sizeof(szText),
            "Your current GDI colour depth is %u bpp\nand does not correspond to the selected "
            "resolution.\nTherefore you can not set this resolution in Window Mode.\nSelect OK to set "
            "this resolution in FullScreen mode.",
            D3DFE.dwDesktopBPP);
        if (Box(szText, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) return 0;
        F = 1;
        bDesktopCheck = false;
      } else if (m.Width > D3DFE.dwMaxWindowWidth || m.Height > D3DFE.dwMaxWindowHeight) {
        if (Box("This new window size is too large for your desktop.\nSelect OK to go to FullScreen mode.",
                MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) {
          return 0;
        }
        F = 1;
        bDesktopCheck = false;
      } else {
        // A mode that fits the desktop is used just for its size: the window takes its width and
        // height and is centred again.
        D3DFE.dwWindowWidth = m.Width;
        D3DFE.dwWindowHeight = m.Height;
        D3DFECentreWindow();
      }
    }
    // 2.2: the desktop mode must be one of the adapter's.
    if (bDesktopCheck) {
      if (D3DFEFindMode(A, D3DFE.dwScreenWidth, D3DFE.dwScreenHeight, D3DFE.dwDesktopBPP) < 0) {
        D3DFEShowCursor(1);
        if (!D3DFE.b3DMenus) D3DFEDisplayPaused();
        // From full screen the switch to a window is refused and the present device carries on.
        // From a window there is no usable desktop mode to stay in, so the request becomes full
        // screen in the safe mode.
        if (D3DFE.bFullScreen) {
          Box("This desktop mode is not supported by any 3D device. Keeping current mode.",
              MB_OK | MB_ICONWARNING);
          D3DFEShowCursor(0);
          return 0;
        }
        const ModeInfo& safe = SafeMode(A);
        std::snprintf(
            szText, sizeof(szText),
            "This desktop mode is not supported by any 3D device.\nSwitching to safe mode (Fullscreen "
            "%dx%dx%d).",
            static_cast<int>(safe.Width), static_cast<int>(safe.Height), D3DFEFormatBitDepth(safe.Format));
        Box(szText, MB_OK | MB_ICONWARNING);
        M = D3DFE.Adapter[A].nDefaultMode;
        F = 1;
      }
      bSkipStep3 = true;
    }
  }

  // 3: full screen asked for from a window.
  if (!bSkipStep3 && F && !D3DFE.bFullScreen && !bModeChange) {
    // Full screen takes over the window's size: an 800 x 600 window on a 32-bit desktop asks for
    // 800 x 600 x 32, and the default mode steps in when that is not listed. A mode picked by the
    // user (bModeChange) is not replaced here.
    M = D3DFEFindMode(A, D3DFE.dwWindowWidth, D3DFE.dwWindowHeight, D3DFE.dwDesktopBPP);
    if (M < 0) M = D3DFE.Adapter[A].nDefaultMode;
  }

  // 4: a HAL that cannot render into a window tries the primary adapter.
  if (T == 1 && !(D3DFE.Adapter[A].HALCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) && !F) {
    D3DFEShowCursor(1);
    // If this changes the adapter in force, step 5 picks its mode and device type afresh. If
    // adapter 0 can't render in a window either, step 6 offers full screen.
    A = 0;
  }

  // 5: a new adapter starts in its safe mode; the device type is chosen for
  // that mode, which is the one that will be used.
  if (A != D3DFE.nAdapter) {
    M = D3DFE.Adapter[A].nDefaultMode;
    // D3DFEChooseDeviceType has no mode parameter, so the new mode stands in the record for the
    // length of the call. The old one must come back, as a later step can still refuse the
    // request.
    const int nSavedMode = D3DFE.nMode;
    D3DFE.nMode = M;
    T = D3DFEChooseDeviceType(A, T, F);
    D3DFE.nMode = nSavedMode;
    // The caller's transform and lighting choice is replaced on a new adapter: 1 for a HAL device
    // with the capability, otherwise 0.
    L = (T == 1 && (D3DFE.Adapter[A].HALCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) ? 1 : 0;
  }

  // 6: window capability.
  if (T == 1 && !(D3DFE.Adapter[A].HALCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)) {
    if (!F) {
      if (Box("This display driver requires a FullScreen mode.\nPress OK to enter FullScreen mode\n",
              MB_OKCANCEL | MB_ICONINFORMATION) == IDCANCEL) {
        return 0;
      }
      F = 1;
    }
  } else if (!F) {
    // A window is held to the desktop's size: 1280 wide on a 1024-wide desktop becomes 1024.
    if (D3DFE.dwWindowWidth > D3DFE.dwScreenWidth) D3DFE.dwWindowWidth = D3DFE.dwScreenWidth;
    if (D3DFE.dwWindowHeight > D3DFE.dwScreenHeight) D3DFE.dwWindowHeight = D3DFE.dwScreenHeight;
  }

  const AdapterInfo& a = D3DFE.Adapter[A];
  if (M < 0 || M >= a.nNumModes) M = a.nDefaultMode;

  // 7: colour depth.
  D3DFORMAT fmt = static_cast<D3DFORMAT>(a.Mode[M].Format);
  // The same format is asked for display and back buffer; the variant with alpha is tried at
  // creation.
  if (FAILED(D3DFE.lpD3D8->CheckDeviceType(static_cast<UINT>(A), static_cast<D3DDEVTYPE>(T), fmt, fmt,
                                           F ? FALSE : TRUE))) {
    D3DFEShowCursor(1);
    const ModeInfo& safe = SafeMode(A);
    std::snprintf(szText, sizeof(szText),
                  "This 3D device does not support this color depth.\nPress OK to use safe mode (%u*%u*%u)",
                  safe.Width, safe.Height, static_cast<unsigned>(D3DFEFormatBitDepth(safe.Format)));
    int nAnswer = Box(szText, MB_OKCANCEL | MB_ICONWARNING);
    D3DFEShowCursor(0);
    if (nAnswer == IDCANCEL) return 0;
    M = a.nDefaultMode;
    // The format must follow the mode, since the multisample check below tests it.
    fmt = static_cast<D3DFORMAT>(a.Mode[M].Format);
  }

  // 8: multisampling.
  if (FAILED(D3DFE.lpD3D8->CheckDeviceMultiSampleType(static_cast<UINT>(A), static_cast<D3DDEVTYPE>(T), fmt,
                                                      F ? FALSE : TRUE,
                                                      static_cast<D3DMULTISAMPLE_TYPE>(S)))) {
    D3DFEShowCursor(1);
    int nAnswer =
        Box("This number of MultiSample is not supported by the current 3D configuration. \nPress OK to "
            "switch to NO "
            "MULTISAMPLE",
            MB_OKCANCEL | MB_ICONWARNING);
    D3DFEShowCursor(0);
    if (nAnswer == IDCANCEL) return 0;
    S = 0;
  }

  // 9: write back.
  *pnAdapter = A;
  *pbFullScreen = F;
  *pnMode = M;
  *pdwMultiSampleType = S;
  *pnDeviceType = T;
  *pbHardwareTnL = L;
  (void)pbZBuffer;
  (void)pdwZBufferFormat;
  (void)pdwBackBufferCount;
  // The result 1 can come with another adapter, mode or device type than was asked for, so callers
  // must go on with the written-back values. The depth-buffer switch, depth format and back-buffer
  // count are not checked here.
  return 1;
}

// The record serves as both input and output, so accepted changes land in D3DFE at once while any
// existing device keeps running unchanged.
BOOL D3DFECheckCurrentRenderingVariables(BOOL bModeChange) {
  return D3DFECheckRenderingVariables(
      &D3DFE.nAdapter, &D3DFE.bFullScreen, &D3DFE.nMode, &D3DFE.dwMultiSampleType, &D3DFE.bZBuffer,
      &D3DFE.dwZBufferFormat, &D3DFE.dwBackBufferCount, &D3DFE.nDeviceType, &D3DFE.bHardwareTnL, bModeChange);
}

// The depth format goes last here, whereas D3DFECheckRenderingVariables takes it sixth.
BOOL D3DFEInitialiseCurrentDirect3D() {
  return D3DFEInitialiseDirect3D(D3DFE.nAdapter, D3DFE.bFullScreen, D3DFE.nMode, D3DFE.dwMultiSampleType,
                                 D3DFE.bZBuffer, D3DFE.dwBackBufferCount, D3DFE.nDeviceType,
                                 D3DFE.bHardwareTnL, D3DFE.dwZBufferFormat);
}

// The values are matched to the members by position. Two int or BOOL values in the wrong order
// would still compile.
D3DFERenderingVariables D3DFECurrentRenderingVariables() {
  return {D3DFE.nAdapter,          D3DFE.bFullScreen, D3DFE.nMode,
          D3DFE.dwMultiSampleType, D3DFE.bZBuffer,    D3DFE.dwZBufferFormat,
          D3DFE.dwBackBufferCount, D3DFE.nDeviceType, D3DFE.bHardwareTnL};
}

// The variables come by value, so validation edits this copy and the record keeps the old
// configuration until creation stores the new one. After D3DFE_RECREATION_REFUSED the old device
// still runs; after D3DFE_RECREATION_FAILED it is already gone.
D3DFERecreation D3DFERecreateDevice(D3DFERenderingVariables v, BOOL bValidate, BOOL bModeChange) {
  if (bValidate && !D3DFECheckRenderingVariables(&v.nAdapter, &v.bFullScreen, &v.nMode, &v.dwMultiSampleType,
                                                 &v.bZBuffer, &v.dwZBufferFormat, &v.dwBackBufferCount,
                                                 &v.nDeviceType, &v.bHardwareTnL, bModeChange)) {
    return D3DFE_RECREATION_REFUSED;
  }
  D3DFEReleaseDirect3D();
  if (!D3DFEInitialiseDirect3D(v.nAdapter, v.bFullScreen, v.nMode, v.dwMultiSampleType, v.bZBuffer,
                               v.dwBackBufferCount, v.nDeviceType, v.bHardwareTnL, v.dwZBufferFormat)) {
    return D3DFE_RECREATION_FAILED;
  }
  return D3DFE_RECREATION_DONE;
}

// Returns the first candidate the device accepts, so the order below is the order of preference.
// In full screen the display format comes from D3DFE.nMode; a caller choosing for another mode
// must set that field around the call.
DWORD D3DFEPickDepthBufferFormat(int nAdapter, int nDeviceType, DWORD dwStencil, BOOL bFullScreen,
                                 DWORD dwPreferredFormat) {
  const D3DFORMAT adapterFormat = DisplayFormat(nAdapter, bFullScreen, D3DFE.nMode);
  // Eight is the exact maximum: one preferred format, three with stencil and four without. Another
  // candidate needs a larger array.
  DWORD candidates[8];
  int n = 0;
  if (dwPreferredFormat != 0) candidates[n++] = dwPreferredFormat;
  if (dwStencil) {
    candidates[n++] = D3DFMT_D24S8;
    candidates[n++] = D3DFMT_D24X4S4;
    candidates[n++] = D3DFMT_D15S1;
  }
  candidates[n++] = D3DFMT_D16_LOCKABLE;
  candidates[n++] = D3DFMT_D16;
  candidates[n++] = D3DFMT_D24X8;
  candidates[n++] = D3DFMT_D32;
  if (D3DFE.lpD3D8 != nullptr && adapterFormat != D3DFMT_UNKNOWN) {
    for (int i = 0; i < n; ++i) {
      if (SUCCEEDED(D3DFE.lpD3D8->CheckDeviceFormat(
              static_cast<UINT>(nAdapter), static_cast<D3DDEVTYPE>(nDeviceType), adapterFormat,
              D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, static_cast<D3DFORMAT>(candidates[i])))) {
        return candidates[i];
      }
    }
  }
  D3DFELog("Torvane *WARNING* : No depth buffer was found in D3DFEPickDepthBufferFormat()\n");
  // This is a fallback that no check has confirmed, and the return value doesn't show it; the log
  // line does.
  return D3DFMT_D16;
}

BOOL D3DFEInitialiseDirect3D(int nAdapter, BOOL bFullScreen, int nMode, DWORD dwMultiSampleType,
                             BOOL bZBuffer, DWORD dwBackBufferCount, int nDeviceType, BOOL bHardwareTnL,
                             DWORD dwZBufferFormat) {
  D3DFELog("*******************************\n");
  D3DFELog("** Torvane Initialising D3D **\n");
  D3DFELog("*******************************\n");

  // The record is filled before anything can fail and is not put back, so after a failure it
  // describes the configuration that was attempted.
  D3DFE.nAdapter = nAdapter;
  D3DFE.bFullScreen = bFullScreen;
  D3DFE.nMode = nMode;
  D3DFE.dwMultiSampleType = dwMultiSampleType;
  D3DFE.bZBuffer = bZBuffer;
  D3DFE.dwBackBufferCount = dwBackBufferCount;
  D3DFE.nDeviceType = nDeviceType;
  D3DFE.bHardwareTnL = bHardwareTnL;
  D3DFE.dwZBufferFormat = dwZBufferFormat;
  D3DFE.bFramePresented = 0;

  if (!D3DFEBuildMenus()) {
    D3DFEShowCursor(1);
    D3DFELog("Torvane *ERROR* : D3DFEBuildMenus() failed in D3DFEInitialiseDirect3D\n");
    return 0;
  }
  if (nAdapter < 0 || nAdapter >= D3DFE.nNumAdapters || D3DFE.lpD3D8 == nullptr) return 0;
  const AdapterInfo& a = D3DFE.Adapter[nAdapter];

  // Behaviour flags.
  DWORD dwBehaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  // Other device types keep software vertex processing, even with bHardwareTnL set.
  if (nDeviceType == D3DDEVTYPE_HAL && bHardwareTnL) {
    dwBehaviour = D3DCREATE_MIXED_VERTEXPROCESSING;
    if (!(D3DFE.dwFlags & D3DFE_NOPUREDEVICE) && (a.HALCaps.DevCaps & D3DDEVCAPS_PUREDEVICE) &&
        D3DFE.bPureDevice) {
      dwBehaviour |= D3DCREATE_PUREDEVICE;
    }
  }

  // Presentation parameters.
  D3DPRESENT_PARAMETERS pp;
  std::memset(&pp, 0, sizeof(pp));
  if (bFullScreen) {
    if (nMode < 0 || nMode >= a.nNumModes) return 0;
    pp.BackBufferWidth = a.Mode[nMode].Width;
    pp.BackBufferHeight = a.Mode[nMode].Height;
    pp.BackBufferFormat = static_cast<D3DFORMAT>(a.Mode[nMode].Format);
    pp.BackBufferCount = dwBackBufferCount;
    // Direct3D 8 allows multisampling with the discard swap effect alone.
    pp.SwapEffect = dwMultiSampleType != 0 ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_FLIP;
    pp.Windowed = FALSE;
    pp.FullScreen_PresentationInterval =
        D3DFE.bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  } else {
    pp.BackBufferWidth = D3DFE.dwWindowWidth;
    pp.BackBufferHeight = D3DFE.dwWindowHeight;
    pp.BackBufferFormat = DisplayFormat(nAdapter, FALSE, nMode);
    // The copy swap effects allow a single back buffer, so dwBackBufferCount has no effect in a
    // window, though the record keeps it.
    pp.BackBufferCount = 1;
    // In a window VSync is chosen through the swap effect, because the presentation interval below
    // must stay at its default there.
    pp.SwapEffect = dwMultiSampleType > 1 ? D3DSWAPEFFECT_DISCARD
                                          : (D3DFE.bVSync ? D3DSWAPEFFECT_COPY_VSYNC : D3DSWAPEFFECT_COPY);
    pp.Windowed = TRUE;
    pp.FullScreen_PresentationInterval = 0;
  }
  pp.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(dwMultiSampleType);
  pp.hDeviceWindow = D3DFE.hWnd;
  // The shell creates and attaches its own depth surface below, so the format on the next line
  // goes unused.
  pp.EnableAutoDepthStencil = FALSE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  pp.Flags = D3DFE.bLockableBackBuffer ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
  pp.FullScreen_RefreshRateInHz = 0;
  // The depth surface, viewport, text textures and InitView all take this size, which keeps them
  // equal to the back buffer.
  const DWORD W = pp.BackBufferWidth;
  const DWORD H = pp.BackBufferHeight;

  // An X8R8G8B8 back buffer becomes A8R8G8B8 where the device takes it.
  if (pp.BackBufferFormat == D3DFMT_X8R8G8B8 &&
      SUCCEEDED(D3DFE.lpD3D8->CheckDeviceType(static_cast<UINT>(nAdapter),
                                              static_cast<D3DDEVTYPE>(nDeviceType), D3DFMT_X8R8G8B8,
                                              D3DFMT_A8R8G8B8, bFullScreen ? FALSE : TRUE))) {
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  }

  if (FAILED(D3DFE.lpD3D8->CreateDevice(static_cast<UINT>(nAdapter), static_cast<D3DDEVTYPE>(nDeviceType),
                                        D3DFE.hWnd, dwBehaviour, &pp, &D3DFE.lpDev8))) {
    D3DFE.lpDev8 = nullptr;
    D3DFELog("Torvane *ERROR* : CreateDevice() failed.\n");
    D3DFEShowCursor(1);
    Box("Failed to create Direct3D device\nExiting program", MB_ICONERROR);
    return 0;
  }

  if (bZBuffer) {
    // Size and multisample type must match the back buffer, or the surface can't be used together
    // with it.
    if (FAILED(D3DFE.lpDev8->CreateDepthStencilSurface(W, H, static_cast<D3DFORMAT>(dwZBufferFormat),
                                                       static_cast<D3DMULTISAMPLE_TYPE>(dwMultiSampleType),
                                                       &D3DFE.lpDDSZBuffer))) {
      D3DFE.lpDDSZBuffer = nullptr;
      D3DFELog("Torvane *ERROR* : CreateDepthStencilSurface() failed.\n");
      D3DFEShowCursor(1);
      Box("Failed to create Z-Buffer surface\nExiting program", MB_ICONERROR);
      D3DFEReleaseLogged(D3DFE.lpDev8, "D3DFE.lpDev8");
      return 0;
    }
    // A null first argument keeps the present colour target and changes just the depth surface.
    if (FAILED(D3DFE.lpDev8->SetRenderTarget(nullptr, D3DFE.lpDDSZBuffer))) {
      D3DFELog("Torvane *ERROR* : SetRenderTarget() failed.\n");
      D3DFEShowCursor(1);
      Box("Unable to attach depth buffer to back buffer\nExiting program", MB_ICONERROR);
      ReleaseDepthAndDevice();
      return 0;
    }
    // Direct3D turns depth testing on by itself only with an automatic depth surface, which was
    // declined above.
    D3DFE.lpDev8->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  }

  if (!bFullScreen) {
    // SetWindowPos sends its size messages before it returns, so raising the flag around this one
    // call covers them.
    D3DFE.bIgnoreSizeMessages = 1;
    SetWindowPos(D3DFE.hWnd, nullptr, D3DFE.nWindowX, D3DFE.nWindowY, D3DFE.nWindowCX, D3DFE.nWindowCY,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    D3DFE.bIgnoreSizeMessages = 0;
    D3DFEShowCursor(1);
  } else {
    D3DFEShowCursor(D3DFE.b3DMenus && D3DFE.b3DMenusShown ? 1 : 0);
  }

  D3DVIEWPORT8 vp;
  vp.X = 0;
  vp.Y = 0;
  vp.Width = W;
  vp.Height = H;
  vp.MinZ = 0.0f;
  vp.MaxZ = 1.0f;
  D3DFE.lpDev8->SetViewport(&vp);

  // The text library and the 3D menus at the first device; later devices
  // rebuild the menus from the bar made above, which lists what this
  // adapter and device type offer.
  if (D3DFE.b3DMenus && !D3DFE.b3DMenusCreated) {
    if (!ScrivelSetTextures(D3DFE.lpDev8, W, H)) {
      D3DFELog("Failed to initialise text textures.\n");
      return 0;
    }
    if (!D3DFE.b3DMenusConverted) {
      if (!D3DFEConvertTo3DMenus()) {
        D3DFELog("Torvane *ERROR* : D3DFEConvertTo3DMenus failed in D3DFEInitialiseDirect3D\n");
        return 0;
      }
      D3DFE.b3DMenusConverted = 1;
    }
    if (!D3DFECreate3DMenus()) {
      D3DFELog("Torvane *ERROR* : D3DFECreate3DMenus failed in D3DFEInitialiseDirect3D\n");
      return 0;
    }
    // Set after both conversion and creation have succeeded; from then on each new device takes
    // the rebuild branch below.
    D3DFE.b3DMenusCreated = 1;
  } else if (D3DFE.b3DMenus && !D3DFERebuild3DMenus()) {
    D3DFELog("Torvane *ERROR* : D3DFEConvertTo3DMenus failed in D3DFEInitialiseDirect3D\n");
    return 0;
  }

  if (!InitView(D3DFE.lpD3D8, D3DFE.lpDev8, W, H)) {
    D3DFEShowCursor(1);
    D3DFELog("Torvane *ERROR* : InitView() failed.\n");
    if (!(D3DFE.dwFlags & D3DFE_NOERRORBOX))
      Box("The InitView() function has failed\nExiting program", MB_ICONERROR);
    // The text library's resources of the 3D menus hold the device too.
    if (D3DFE.b3DMenus) ScrivelReleaseTextures();
    ReleaseDepthAndDevice();
    return 0;
  }
  // Set only after InitView succeeds, so D3DFEReleaseDirect3D never calls DestroyView for a view
  // that failed to start.
  D3DFE.bViewInitialised = 1;
  if (!D3DFE.b3DMenus) D3DFEUpdateMenuState();
  D3DFE.dwPresentCount = 0;
  return 1;
}

// D3DFE.lpD3D8 is left alone because the next creation needs it. The flag and the null pointers
// make a second call skip the view, device and menu bar.
void D3DFEReleaseDirect3D() {
  D3DFE.bFramePresented = 0;
  if (D3DFE.bViewInitialised) {
    DestroyView();
    D3DFE.bViewInitialised = 0;
  }
  if (D3DFE.b3DMenus) ScrivelReleaseTextures();
  ReleaseDepthAndDevice();

  if (D3DFE.hMenuBar != nullptr) {
    // Take the application's popups off the bar so that destroying the bar
    // leaves the application's menu whole.
    if (D3DFE.hAppMenu != nullptr) {
      const int nItems = GetMenuItemCount(D3DFE.hAppMenu);
      for (int i = 0; i < nItems; ++i) {
        char szText[64];
        szText[0] = '\0';
        GetMenuStringA(D3DFE.hAppMenu, static_cast<UINT>(i), szText, sizeof(szText), MF_BYPOSITION);
        if (lstrcmpiA(szText, "File") != 0 && lstrcmpiA(szText, "&File") != 0) {
          HMENU hPopup = GetSubMenu(D3DFE.hAppMenu, i);
          if (hPopup != nullptr)
            RemoveMenu(D3DFE.hMenuBar, static_cast<UINT>(reinterpret_cast<UINT_PTR>(hPopup)), MF_BYCOMMAND);
        } else if (D3DFE.hFileMenu != nullptr) {
          // Counts down because each removal shifts the later entries: with popups at 2 and 3,
          // removing 2 first would move the other to 2, and an upward loop would step past it.
          // RemoveMenu detaches a popup without destroying it.
          for (int k = GetMenuItemCount(D3DFE.hFileMenu) - 1; k >= 0; --k) {
            if (GetSubMenu(D3DFE.hFileMenu, k) != nullptr)
              RemoveMenu(D3DFE.hFileMenu, static_cast<UINT>(k), MF_BYPOSITION);
          }
        }
      }
    }
    // DestroyMenu also destroys the popups still attached, so the handles kept for them are
    // cleared along with the bar's.
    DestroyMenu(D3DFE.hMenuBar);
    D3DFE.hMenuBar = nullptr;
    D3DFE.hFileMenu = nullptr;
    D3DFE.hDevicesMenu = nullptr;
    D3DFE.hBufferingMenu = nullptr;
    D3DFE.hModesMenu = nullptr;
  }
}
