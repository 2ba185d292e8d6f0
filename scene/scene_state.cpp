// Definitions of the scene's module-level state.
#include "scene/scene_state.h"

// While a buffer is null, BufferLock reports a failed lock, so TerrainGen returns 0 and
// UpdateLighting writes nothing.
IDirect3DVertexBuffer8* g_pivbLand = nullptr;
IDirect3DVertexBuffer8* g_pivbLandTL = nullptr;
IDirect3DIndexBuffer8* g_piibLand = nullptr;

std::array<float, kLandVertexCount> g_fHorizonPosZ{};
std::array<float, kLandVertexCount> g_fHorizonNegZ{};

// Straight up, as LightDirection gives for angle 0.
D3DVECTOR g_vLight{0.0f, 1.0f, 0.0f};

int g_nHelpPage = 0;

BOOL g_bShowHelp = 1;
int g_nHelpWindow[kHelpPageCount] = {};

float g_fTime = 0.0f;
DWORD g_dwLastTick = 0;
BOOL g_bPaused = 0;
BOOL g_bRedraw = 0;
