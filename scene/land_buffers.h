// The terrain written into the scene's device buffers: generation, horizons
// and the per-frame colour pass.
#pragma once

#include "platform/win32/wintypes.h"
#include "scene/terrain.h"

// Generates a new terrain into g_pivbLand and g_piibLand and new horizon
// tables, continuing the duskmere::rand() sequence. Locks g_piibLand, then
// g_pivbLand, generates the heights, then locks g_pivbLandTL (nothing is
// written through it) and completes the terrain. Returns 1 on success and 0
// when a lock fails: locks already taken are released and one line is written
// to the debugger output. A failure on g_pivbLandTL leaves the new heights in
// the land buffer with x, z and normals zero, and the index list and horizon
// tables as they were. A scale too close to 0 to mark heights as assigned is
// refused before any lock.
BOOL TerrainGen(float fScale);

// Fills g_fHorizonPosZ and g_fHorizonNegZ from the land vertices.
void ComputeHorizons(const LandVertex* pLand);

// Sets g_vLight for the light angle fTheta (radians from the vertical,
// positive toward +z) and rewrites the colour of all 6400 vertices of
// g_pivbLandTL in the shadow mode of g_nHelpPage. When either buffer cannot be
// locked nothing is written.
void UpdateLighting(float fTheta);
