// Adapters, their usable full-screen modes and HAL capabilities, and the
// look-ups over those tables.
#pragma once

#include "shell/d3dfe.h"

// Fills D3DFE.Adapter and D3DFE.nNumAdapters from D3DFE.lpD3D8.
BOOL D3DFEGetDirect3DConfig();
// Index of the first mode of `nAdapter` with that size and depth, else -1.
int D3DFEFindMode(int nAdapter, DWORD dwWidth, DWORD dwHeight, DWORD dwBPP);
// Bits per pixel of a D3DFORMAT code; 0 for an unlisted code.
int D3DFEFormatBitDepth(DWORD dwFormat);
// The first device type, from the requested one down, that runs on the
// display format in question; 2 (REF) with a logged error when none does.
int D3DFEChooseDeviceType(int nAdapter, int nDeviceType, BOOL bFullScreen);
