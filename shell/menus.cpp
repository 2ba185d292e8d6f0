// The window menu bar, the accelerator table, the menu state and the shell's
// menu commands.
#include <cstdio>
#include <cstring>

#include "shell/device.h"
#include "shell/enumerate.h"
#include "shell/shell_entries.h"

namespace {

// MergeApplicationFile and D3DFEBuildMenus both decide with this test, so an application popup
// goes either into the shell's File popup or onto the bar. Case is ignored, but the ampersand must
// be absent or lead: "FILE" and "&file" match, "Fi&le" does not.
bool IsFileTitle(const char* szText) {
  return lstrcmpiA(szText, "File") == 0 || lstrcmpiA(szText, "&File") == 0;
}

// A failure is logged and null returned. The builder carries on, and appending to a null menu then
// simply fails.
HMENU NewPopup(const char* szWarning) {
  HMENU h = CreatePopupMenu();
  if (h == nullptr) D3DFELog("%s", szWarning);
  return h;
}

// With MF_POPUP the id argument of AppendMenuA carries the submenu's handle, hence the cast.
void AppendPopup(HMENU hMenu, HMENU hPopup, const char* szTitle) {
  AppendMenuA(hMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hPopup), szTitle);
}

void AppendEntry(HMENU hMenu, UINT uId, const char* szText) { AppendMenuA(hMenu, MF_STRING, uId, szText); }

void AppendSeparator(HMENU hMenu) { AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr); }

// The application's File entries go first in the shell's File popup.
void MergeApplicationFile() {
  if (D3DFE.hAppMenu == nullptr) return;
  const int nTop = GetMenuItemCount(D3DFE.hAppMenu);
  for (int i = 0; i < nTop; ++i) {
    char szTitle[100];
    // Terminated first, so that an entry without readable text leaves an empty title, which is not
    // taken for File.
    szTitle[0] = '\0';
    GetMenuStringA(D3DFE.hAppMenu, static_cast<UINT>(i), szTitle, sizeof(szTitle), MF_BYPOSITION);
    if (!IsFileTitle(szTitle)) continue;
    HMENU hAppFile = GetSubMenu(D3DFE.hAppMenu, i);
    // A File entry that is a plain command has no submenu; it counts as zero items, and just the
    // separator below is added.
    const int nItems = hAppFile != nullptr ? GetMenuItemCount(hAppFile) : 0;
    for (int k = 0; k < nItems; ++k) {
      char szText[100];
      szText[0] = '\0';
      GetMenuStringA(hAppFile, static_cast<UINT>(k), szText, sizeof(szText), MF_BYPOSITION);
      HMENU hSub = GetSubMenu(hAppFile, k);
      if (hSub != nullptr) {
        // The submenu handle itself is appended, not a copy, so the popup hangs under both menus
        // and a change to it shows in each.
        AppendPopup(D3DFE.hFileMenu, hSub, szText);
      } else {
        // GetMenuState returns the entry's MF_ flags, which AppendMenuA accepts as they are.
        // Greyed and checked entries keep their look, and separators stay separators.
        UINT uState = GetMenuState(hAppFile, static_cast<UINT>(k), MF_BYPOSITION);
        AppendMenuA(D3DFE.hFileMenu, uState, GetMenuItemID(hAppFile, k), szText);
      }
    }
    AppendSeparator(D3DFE.hFileMenu);
  }
}

// The shell's eight keys, ahead of the application's.
constexpr ACCEL kShellAccelerators[8] = {
    {FALT | FVIRTKEY, VK_RETURN, static_cast<WORD>(D3DFE_IDM_FULLSCREEN)},
    {FVIRTKEY, VK_ESCAPE, static_cast<WORD>(D3DFE_IDM_EXIT)},
    {FVIRTKEY, VK_TAB, static_cast<WORD>(D3DFE_IDM_DISPLAYINFO)},
    {FVIRTKEY, VK_F9, static_cast<WORD>(D3DFE_IDM_TOGGLEMENU)},
    {FVIRTKEY, VK_F4, static_cast<WORD>(D3DFE_IDM_VSYNC)},
    {FVIRTKEY, VK_F5, static_cast<WORD>(D3DFE_IDM_ZBUFFER)},
    {FVIRTKEY, VK_F6, static_cast<WORD>(D3DFE_IDM_CLEAR)},
    {FVIRTKEY, VK_F12, static_cast<WORD>(D3DFE_IDM_SCREENCAPTURE)},
};

// MF_BYCOMMAND searches the submenus too, so callers can pass the bar for an entry in one of its
// popups. An id found nowhere changes nothing, which matters because D3DFEForEachShellEntryState
// also reports entries that the builder left out.
void Check(HMENU hMenu, UINT uId, bool bChecked) {
  CheckMenuItem(hMenu, uId, MF_BYCOMMAND | (bChecked ? MF_CHECKED : MF_UNCHECKED));
}

void Enable(HMENU hMenu, UINT uId, bool bEnabled) {
  EnableMenuItem(hMenu, uId, MF_BYCOMMAND | (bEnabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

// Builds the bar from the enumerated adapters, the configuration in use and the preference flags,
// so those must be settled first. Popups are attached before they are filled, which works because
// the bar holds their handles. The result is 1 even when a menu could not be created; the log
// alone tells.
BOOL D3DFEBuildMenus() {
  D3DFE.hMenuBar = CreateMenu();
  if (D3DFE.hMenuBar == nullptr)
    D3DFELog("Torvane *WARNING* : Failed to create main menu in BuildMenus().\n");

  // File.
  D3DFE.hFileMenu = NewPopup("Torvane *WARNING* : Failed to create System menu in BuildMenus().\n");
  AppendPopup(D3DFE.hMenuBar, D3DFE.hFileMenu, "&File");
  MergeApplicationFile();
  if (D3DFE.b3DMenus) {
    AppendEntry(D3DFE.hFileMenu, D3DFE_IDM_TOGGLEMENU, "&Hide/Show menu\tF9");
    AppendSeparator(D3DFE.hFileMenu);
  }
  AppendEntry(D3DFE.hFileMenu, D3DFE_IDM_SCREENCAPTURE, "&Screen capture\tF12");
  AppendSeparator(D3DFE.hFileMenu);
  AppendEntry(D3DFE.hFileMenu, D3DFE_IDM_EXIT, "&Exit\tAlt+F4");

  // Devices.
  D3DFE.hDevicesMenu = NewPopup("Torvane *WARNING* : Failed to create Devices menu in D3DFEBuildMenus().\n");
  AppendPopup(D3DFE.hMenuBar, D3DFE.hDevicesMenu, "&Devices");
  // The id is the base plus the adapter index, the same sum D3DFEForEachShellEntryState uses to
  // check the adapter in use.
  for (int i = 0; i < D3DFE.nNumAdapters; ++i) {
    AppendEntry(D3DFE.hDevicesMenu, D3DFE_IDM_ADAPTER + static_cast<UINT>(i),
                D3DFE.Adapter[i].Identifier.Description);
  }
  AppendSeparator(D3DFE.hDevicesMenu);

  const int A = D3DFE.nAdapter;
  // nAdapter is -1 until one is chosen. This flag guards the array access below and every Direct3D
  // query, so d3d is not called through when null.
  const bool bAdapterOk = A >= 0 && A < D3DFE.nNumAdapters && D3DFE.lpD3D8 != nullptr;
  // Stays D3DFMT_UNKNOWN when no mode is found; the device, multisample and depth format entries
  // are then all left out.
  D3DFORMAT F = D3DFMT_UNKNOWN;
  if (bAdapterOk) {
    const AdapterInfo& a = D3DFE.Adapter[A];
    // Full screen takes the format of the chosen mode. A window shares the desktop's display
    // format, so there the mode matching the desktop's size and depth supplies it.
    int nIndex = D3DFE.bFullScreen
                     ? D3DFE.nMode
                     : D3DFEFindMode(A, D3DFE.dwScreenWidth, D3DFE.dwScreenHeight, D3DFE.dwDesktopBPP);
    if (nIndex >= 0 && nIndex < a.nNumModes) F = static_cast<D3DFORMAT>(a.Mode[nIndex].Format);
  }
  const BOOL W = D3DFE.bFullScreen ? FALSE : TRUE;
  IDirect3D8* d3d = D3DFE.lpD3D8;
  auto typeOk = [&](D3DDEVTYPE type) {
    return bAdapterOk && F != D3DFMT_UNKNOWN &&
           SUCCEEDED(d3d->CheckDeviceType(static_cast<UINT>(A), type, F, F, W));
  };
  if (typeOk(D3DDEVTYPE_HAL)) {
    // Plain HAL is listed for every usable HAL device. One with hardware transform but no pure
    // support gets "HAL TnL" and "HAL"; the pure entry needs both capabilities and no
    // D3DFE_NOPUREDEVICE.
    const DWORD dwCaps = D3DFE.Adapter[A].HALCaps.DevCaps;
    if (dwCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
      AppendEntry(D3DFE.hDevicesMenu, D3DFE_IDM_HALTNL, "HAL TnL");
      if ((dwCaps & D3DDEVCAPS_PUREDEVICE) && !(D3DFE.dwFlags & D3DFE_NOPUREDEVICE)) {
        AppendEntry(D3DFE.hDevicesMenu, D3DFE_IDM_HALTNLPURE, "HAL TnL (PURE)");
      }
    }
    AppendEntry(D3DFE.hDevicesMenu, D3DFE_IDM_HAL, "HAL");
  }
  if (typeOk(D3DDEVTYPE_SW)) AppendEntry(D3DFE.hDevicesMenu, D3DFE_IDM_SW, "SW");
  if (typeOk(D3DDEVTYPE_REF)) AppendEntry(D3DFE.hDevicesMenu, D3DFE_IDM_REF, "REF");

  // Buffering.
  D3DFE.hBufferingMenu =
      NewPopup("Torvane *WARNING* : Failed to create Buffering menu in D3DFEBuildMenus().\n");
  AppendPopup(D3DFE.hMenuBar, D3DFE.hBufferingMenu, "&Buffering");
  AppendEntry(D3DFE.hBufferingMenu, D3DFE_IDM_VSYNC, "&VSync\tF4");
  AppendSeparator(D3DFE.hBufferingMenu);
  AppendEntry(D3DFE.hBufferingMenu, D3DFE_IDM_MULTISAMPLE, "No MultiSample");
  const D3DDEVTYPE deviceType = static_cast<D3DDEVTYPE>(D3DFE.nDeviceType);
  // The sample count is added to the base id, which itself stands for no multisampling: four
  // samples become D3DFE_IDM_MULTISAMPLE + 4. Counting starts at 2 because Direct3D 8 has no
  // one-sample type.
  for (int n = 2; n <= 16; ++n) {
    if (bAdapterOk && F != D3DFMT_UNKNOWN &&
        SUCCEEDED(d3d->CheckDeviceMultiSampleType(static_cast<UINT>(A), deviceType, F, W,
                                                  static_cast<D3DMULTISAMPLE_TYPE>(n)))) {
      char szText[64];
      std::snprintf(szText, sizeof(szText), "MultiSample: %d Samples", n);
      AppendEntry(D3DFE.hBufferingMenu, D3DFE_IDM_MULTISAMPLE + static_cast<UINT>(n), szText);
    }
  }
  AppendSeparator(D3DFE.hBufferingMenu);
  const DWORD dwFlags = D3DFE.dwFlags;
  // A forced or fixed setting leaves the user nothing to choose, so its group of entries is not
  // offered.
  const bool bDepthGroup = !(dwFlags & (D3DFE_FORCEZBUFFER | D3DFE_FIXEDZBUFFER));
  const bool bBufferGroup = !(dwFlags & (D3DFE_FORCEDOUBLEBUFFER | D3DFE_FORCETRIPLEBUFFER));
  const bool bClearGroup = !(dwFlags & (D3DFE_FORCECLEAR | D3DFE_FORCENOCLEAR));
  if (bDepthGroup) {
    AppendEntry(D3DFE.hBufferingMenu, D3DFE_IDM_ZBUFFER, "&Z Buffer\tF5");
    for (const D3DFEDepthEntry& e : kD3DFEDepthEntries) {
      if (bAdapterOk && F != D3DFMT_UNKNOWN &&
          SUCCEEDED(d3d->CheckDeviceFormat(static_cast<UINT>(A), deviceType, F, D3DUSAGE_DEPTHSTENCIL,
                                           D3DRTYPE_SURFACE, e.format))) {
        AppendEntry(D3DFE.hBufferingMenu, e.uId, e.szLabel);
      }
    }
  }
  if (bBufferGroup) {
    AppendSeparator(D3DFE.hBufferingMenu);
    AppendEntry(D3DFE.hBufferingMenu, D3DFE_IDM_DOUBLEBUFFER, "&Double Buffer");
    if (!(dwFlags & D3DFE_NOTRIPLEBUFFER))
      AppendEntry(D3DFE.hBufferingMenu, D3DFE_IDM_TRIPLEBUFFER, "&Triple Buffer");
  }
  if (bClearGroup) {
    AppendSeparator(D3DFE.hBufferingMenu);
    AppendEntry(D3DFE.hBufferingMenu, D3DFE_IDM_CLEAR, "&Clear\tF6");
  }
  // With all three groups withheld the whole popup goes, its VSync and MultiSample entries
  // included. DeleteMenu destroys the popup along with its bar entry, so the handle must be
  // dropped as well.
  if (!bDepthGroup && !bBufferGroup && !bClearGroup && D3DFE.hBufferingMenu != nullptr) {
    DeleteMenu(D3DFE.hMenuBar, static_cast<UINT>(reinterpret_cast<UINT_PTR>(D3DFE.hBufferingMenu)),
               MF_BYCOMMAND);
    D3DFE.hBufferingMenu = nullptr;
  }

  // Modes.
  D3DFE.hModesMenu = NewPopup("Torvane *WARNING* : Failed to create Modes menu in D3DFEBuildMenus().\n");
  AppendPopup(D3DFE.hMenuBar, D3DFE.hModesMenu, "&Modes");
  if (!(dwFlags & D3DFE_FULLSCREENONLY)) {
    AppendEntry(D3DFE.hModesMenu, D3DFE_IDM_FULLSCREEN, "&Full Screen\tAlt+Enter");
    AppendSeparator(D3DFE.hModesMenu);
  }
  if (A >= 0 && A < D3DFE.nNumAdapters) {
    const AdapterInfo& a = D3DFE.Adapter[A];
    for (int i = 0; i < a.nNumModes; ++i) {
      const ModeInfo& m = a.Mode[i];
      // Skipping a wide mode does not renumber the rest. If mode 1 is 1280 wide and skipped, mode
      // 2 still gets D3DFE_IDM_MODE + 2, as the check marks expect.
      if ((dwFlags & D3DFE_MAXWIDTH1024) && m.Width > 1024) continue;
      char szText[64];
      std::snprintf(szText, sizeof(szText), "%ux%ux%u", m.Width, m.Height,
                    static_cast<unsigned>(D3DFEFormatBitDepth(m.Format)));
      AppendEntry(D3DFE.hModesMenu, D3DFE_IDM_MODE + static_cast<UINT>(i), szText);
    }
  }

  // The application's own popups.
  if (D3DFE.hAppMenu != nullptr) {
    const int nTop = GetMenuItemCount(D3DFE.hAppMenu);
    for (int i = 0; i < nTop; ++i) {
      char szTitle[100];
      szTitle[0] = '\0';
      GetMenuStringA(D3DFE.hAppMenu, static_cast<UINT>(i), szTitle, sizeof(szTitle), MF_BYPOSITION);
      // File was already merged into the shell's own popup above. Top-level entries without a
      // submenu are passed over too.
      if (IsFileTitle(szTitle)) continue;
      HMENU hPopup = GetSubMenu(D3DFE.hAppMenu, i);
      if (hPopup != nullptr) AppendPopup(D3DFE.hMenuBar, hPopup, szTitle);
    }
  }

  // SetMenu changes the client area and so causes WM_SIZE, for which D3DFEHandleWM_SIZE would
  // re-create the device; the flag is up just for these calls. With 3D menus the bar is built but
  // not attached.
  if (!D3DFE.b3DMenus) {
    D3DFE.bIgnoreSizeMessages = 1;
    SetMenu(D3DFE.hWnd, D3DFE.hMenuBar);
    DrawMenuBar(D3DFE.hWnd);
    D3DFE.bIgnoreSizeMessages = 0;
  }
  return 1;
}

// Replaces D3DFE.hAccel, the application's table on entry, with a merged one. Call it once per
// application table: a second call would take the merged table for the application's and add the
// shell's eight keys again.
BOOL D3DFEBuildAccelerators() {
  for (int i = 0; i < 8; ++i) D3DFE.Accel[i] = kShellAccelerators[i];
  int n = 0;
  if (D3DFE.hAccel != nullptr) {
    // With a null destination the call just returns the number of entries.
    n = CopyAcceleratorTableA(D3DFE.hAccel, nullptr, 0);
    // The shell's eight count towards the limit. One entry too many drops all of the application's
    // keys, not just the excess.
    if (n + 8 > MAX_ACCELERATORS) {
      D3DFELog("Torvane *WARNING* : Number of accelerators is too high : disabling user accelerators\n");
      n = 0;
    } else if (n > 0) {
      n = CopyAcceleratorTableA(D3DFE.hAccel, &D3DFE.Accel[8], n);
    }
  }
  D3DFE.hAccel = CreateAcceleratorTableA(D3DFE.Accel, n + 8);
  return D3DFE.hAccel != nullptr;
}

// Run it after a configuration change, since the state is read afresh on each call.
// D3DFE_GREY_LEAVE touches the check mark alone and keeps whatever grey state the entry has.
void D3DFEUpdateMenuState() {
  HMENU hBar = D3DFE.hMenuBar;
  D3DFEForEachShellEntryState([hBar](UINT uId, bool bChecked, D3DFEGreyState grey) {
    Check(hBar, uId, bChecked);
    if (grey != D3DFE_GREY_LEAVE) Enable(hBar, uId, grey == D3DFE_GREY_ENABLED);
  });
}
