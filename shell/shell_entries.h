// The shell's own menu entries as data: the depth formats the Buffering
// popup offers, and the check and grey state of every shell entry for the
// configuration in use. The window menu bar, the 3D menus and the commands
// all read them from here.
#pragma once

#include <initializer_list>

#include "shell/d3dfe.h"
#include "shell/torvane.h"

struct D3DFEDepthEntry {
  D3DFORMAT format;
  UINT uId;
  const char* szLabel;
};

// In the order the Buffering popup lists them.
inline constexpr D3DFEDepthEntry kD3DFEDepthEntries[] = {
    {D3DFMT_D16_LOCKABLE, D3DFE_IDM_ZD16LOCKABLE, "Z-Buffer Z:16 (L)"},
    {D3DFMT_D16, D3DFE_IDM_ZD16, "Z-Buffer Z:16"},
    {D3DFMT_D15S1, D3DFE_IDM_ZD15S1, "Z-Buffer Z:15 S:1"},
    {D3DFMT_D24X8, D3DFE_IDM_ZD24X8, "Z-Buffer Z:24"},
    {D3DFMT_D24X4S4, D3DFE_IDM_ZD24X4S4, "Z-Buffer Z:24 S:4"},
    {D3DFMT_D24S8, D3DFE_IDM_ZD24S8, "Z-Buffer Z:24 S:8"},
    {D3DFMT_D32, D3DFE_IDM_ZD32, "Z-Buffer Z:32"},
};

// The depth entry behind a command id; null for any other id.
inline const D3DFEDepthEntry* D3DFEFindDepthEntry(UINT uId) {
  for (const D3DFEDepthEntry& e : kD3DFEDepthEntries) {
    if (e.uId == uId) return &e;
  }
  return nullptr;
}

// Back buffers behind the Double and Triple Buffer entries.
inline constexpr DWORD D3DFEBackBufferCountOf(UINT uId) { return uId == D3DFE_IDM_TRIPLEBUFFER ? 2 : 1; }

// Whether a state call also sets the entry's grey state.
enum D3DFEGreyState { D3DFE_GREY_LEAVE, D3DFE_GREY_ENABLED, D3DFE_GREY_GRAYED };

// Calls apply(uId, bChecked, grey) once for every shell entry, with the
// state the configuration in use gives it. Entries a menu does not hold are
// for the caller to pass over.
template <typename Apply>
void D3DFEForEachShellEntryState(Apply&& apply) {
  for (int i = 0; i < D3DFE.nNumAdapters; ++i) {
    apply(D3DFE_IDM_ADAPTER + static_cast<UINT>(i), i == D3DFE.nAdapter, D3DFE_GREY_LEAVE);
  }

  const bool bHal = D3DFE.nDeviceType == D3DDEVTYPE_HAL;
  apply(D3DFE_IDM_HALTNL, bHal && D3DFE.bHardwareTnL && !D3DFE.bPureDevice, D3DFE_GREY_LEAVE);
  apply(D3DFE_IDM_HALTNLPURE, bHal && D3DFE.bHardwareTnL && D3DFE.bPureDevice, D3DFE_GREY_LEAVE);
  apply(D3DFE_IDM_HAL, bHal && !D3DFE.bHardwareTnL, D3DFE_GREY_LEAVE);
  apply(D3DFE_IDM_SW, D3DFE.nDeviceType == D3DDEVTYPE_SW, D3DFE_GREY_LEAVE);
  apply(D3DFE_IDM_REF, D3DFE.nDeviceType == D3DDEVTYPE_REF, D3DFE_GREY_LEAVE);

  apply(D3DFE_IDM_VSYNC, D3DFE.bVSync != 0, D3DFE_GREY_LEAVE);
  apply(D3DFE_IDM_MULTISAMPLE, D3DFE.dwMultiSampleType == 0, D3DFE_GREY_LEAVE);
  for (DWORD n = 2; n <= 16; ++n)
    apply(D3DFE_IDM_MULTISAMPLE + n, n == D3DFE.dwMultiSampleType, D3DFE_GREY_LEAVE);

  apply(D3DFE_IDM_ZBUFFER, D3DFE.bZBuffer != 0, D3DFE_GREY_ENABLED);
  const D3DFEGreyState depthGrey = D3DFE.bZBuffer ? D3DFE_GREY_ENABLED : D3DFE_GREY_GRAYED;
  for (const D3DFEDepthEntry& e : kD3DFEDepthEntries) {
    apply(e.uId, D3DFE.bZBuffer && static_cast<DWORD>(e.format) == D3DFE.dwZBufferFormat, depthGrey);
  }

  // Back-buffer counts apply in full screen only.
  const D3DFEGreyState bufferGrey = D3DFE.bFullScreen ? D3DFE_GREY_ENABLED : D3DFE_GREY_GRAYED;
  for (UINT uId : {D3DFE_IDM_DOUBLEBUFFER, D3DFE_IDM_TRIPLEBUFFER}) {
    apply(uId, D3DFE.bFullScreen && D3DFE.dwBackBufferCount == D3DFEBackBufferCountOf(uId), bufferGrey);
  }

  apply(D3DFE_IDM_CLEAR, D3DFE.bClear != 0, D3DFE_GREY_LEAVE);

  if (D3DFE.nAdapter >= 0 && D3DFE.nAdapter < D3DFE.nNumAdapters) {
    const int nModes = D3DFE.Adapter[D3DFE.nAdapter].nNumModes;
    for (int i = 0; i < nModes; ++i) {
      apply(D3DFE_IDM_MODE + static_cast<UINT>(i), D3DFE.bFullScreen && i == D3DFE.nMode, D3DFE_GREY_LEAVE);
    }
  }
  apply(D3DFE_IDM_FULLSCREEN, D3DFE.bFullScreen != 0, D3DFE_GREY_LEAVE);
}
