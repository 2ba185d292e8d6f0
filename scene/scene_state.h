// Module-level state of the terrain scene, all of it in one place: the device
// buffers it owns from InitView to DestroyView, the horizon tables of the
// current terrain, the light direction, the animation clock and the help
// windows with the step that picks the shadow mode.
#pragma once

#include <array>

#include "platform/d3d8/d3d8.h"
#include "scene/terrain.h"

// 6400 LandVertex (153,600 bytes), read by the device's transform.
extern IDirect3DVertexBuffer8* g_pivbLand;
// 6400 LandVertexTL (128,000 bytes): screen positions from the device,
// colours from UpdateLighting; the strips are drawn from it.
extern IDirect3DVertexBuffer8* g_pivbLandTL;
// 12,640 16-bit indices: 79 strips of 160.
extern IDirect3DIndexBuffer8* g_piibLand;

// Sines of the +z and -z horizon of every vertex, rewritten by each TerrainGen.
extern std::array<float, kLandVertexCount> g_fHorizonPosZ;
extern std::array<float, kLandVertexCount> g_fHorizonNegZ;

// Current light direction (0, cos theta, sin theta), set by UpdateLighting.
extern D3DVECTOR g_vLight;

// Current help step 0 ... 4 (0 is the title window).
extern int g_nHelpPage;

// The help: a title window and four numbered steps.
inline constexpr int kHelpPageCount = 5;
extern BOOL g_bShowHelp;                   // the current step's window is drawn
extern int g_nHelpWindow[kHelpPageCount];  // text windows of the title and steps 1 to 4

// Animation.
extern float g_fTime;       // seconds of animation
extern DWORD g_dwLastTick;  // GetTickCount of the previous frame
extern BOOL g_bPaused;      // motion paused
extern BOOL g_bRedraw;      // recompute positions and colours on the next frame
