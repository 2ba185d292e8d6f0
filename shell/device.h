// Configuration validation, device creation and release, depth format, and
// the window menus and accelerators that device creation builds.
#pragma once

#include "shell/d3dfe.h"

// Checks and corrects the nine rendering variables (the depth format sixth);
// `bModeChange` is non-zero when a display mode change asked for the check.
BOOL D3DFECheckRenderingVariables(int* pnAdapter, BOOL* pbFullScreen, int* pnMode, DWORD* pdwMultiSampleType,
                                  BOOL* pbZBuffer, DWORD* pdwZBufferFormat, DWORD* pdwBackBufferCount,
                                  int* pnDeviceType, BOOL* pbHardwareTnL, BOOL bModeChange);
// Creates the device for a validated configuration (the depth format last).
BOOL D3DFEInitialiseDirect3D(int nAdapter, BOOL bFullScreen, int nMode, DWORD dwMultiSampleType,
                             BOOL bZBuffer, DWORD dwBackBufferCount, int nDeviceType, BOOL bHardwareTnL,
                             DWORD dwZBufferFormat);
// The same two calls on the shell's own fields, as start-up makes them.
BOOL D3DFECheckCurrentRenderingVariables(BOOL bModeChange);
BOOL D3DFEInitialiseCurrentDirect3D();
// Releases what D3DFEInitialiseDirect3D made; safe when nothing exists.
void D3DFEReleaseDirect3D();
// The depth-stencil format for an adapter and device type.
DWORD D3DFEPickDepthBufferFormat(int nAdapter, int nDeviceType, DWORD dwStencil, BOOL bFullScreen,
                                 DWORD dwPreferredFormat);

// The nine rendering variables as one request; D3DFECurrentRenderingVariables
// gives those in force, which a caller then changes where it wants another.
struct D3DFERenderingVariables {
  int nAdapter;
  BOOL bFullScreen;
  int nMode;
  DWORD dwMultiSampleType;
  BOOL bZBuffer;
  DWORD dwZBufferFormat;
  DWORD dwBackBufferCount;
  int nDeviceType;
  BOOL bHardwareTnL;
};
D3DFERenderingVariables D3DFECurrentRenderingVariables();

// The re-creation sequence: validation (when asked for), release, creation.
// The device is never reset in place.
enum D3DFERecreation {
  D3DFE_RECREATION_FAILED = -1,  // released, and no new device: the caller ends the program
  D3DFE_RECREATION_REFUSED = 0,  // validation declined: the running device is untouched
  D3DFE_RECREATION_DONE = 1,
};
D3DFERecreation D3DFERecreateDevice(D3DFERenderingVariables vars, BOOL bValidate, BOOL bModeChange);

// Window menu bar and accelerators.
BOOL D3DFEBuildMenus();
BOOL D3DFEBuildAccelerators();
void D3DFEUpdateMenuState();
