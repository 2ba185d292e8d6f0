// The terrain's arithmetic: the random generator, the height field, the strip
// index list, the normals, the horizon tables and the per-vertex shading.
// Everything here works on plain memory; the device only supplies that memory
// (land_buffers.cpp locks the scene's buffers and calls these functions).
#pragma once

#include "platform/win32/wintypes.h"

namespace duskmere {

// The terrain's own pseudo-random generator, a linear congruential rule that
// gives the same sequence on every host:
//   state = state * 214013 + 2531011 (mod 2^32), result = (state >> 16) & 0x7FFF.
// The state is 1 until the first srand. Kept in this namespace so that it never
// meets the C library's rand/srand.
void srand(unsigned int uSeed);
int rand();

}  // namespace duskmere

// Grid of 80 x 80 vertices: vertex (a, b), row a (x) and column b (z), has the
// index a * 80 + b.
constexpr int kLandGridSize = 80;
constexpr int kLandVertexCount = kLandGridSize * kLandGridSize;          // 6400
constexpr int kLandStripCount = kLandGridSize - 1;                       // 79
constexpr int kLandStripIndexCount = kLandGridSize * 2;                  // 160 per strip
constexpr int kLandIndexCount = kLandStripCount * kLandStripIndexCount;  // 12640
constexpr int kLandStripTriangles = kLandStripIndexCount - 2;            // 158 per strip

// The height scale that both callers of TerrainGen pass.
constexpr float kLandHeightScale = 60.0f;

// Untransformed land vertex: position and normal (vertex format 0x12).
struct LandVertex {
  float x, y, z;
  float nx, ny, nz;
};
static_assert(sizeof(LandVertex) == 24);
constexpr DWORD kLandVertexFVF = 0x12;  // D3DFVF_XYZ | D3DFVF_NORMAL

// Screen-space land vertex: position and rhw from the device's transform, and
// the diffuse colour written by the lighting pass (vertex format 0x44).
struct LandVertexTL {
  float x, y, z, rhw;
  DWORD dwDiffuse;
};
static_assert(sizeof(LandVertexTL) == 20);
constexpr DWORD kLandVertexTLFVF = 0x44;  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE

constexpr DWORD kLandBufferBytes = kLandVertexCount * sizeof(LandVertex);      // 153,600
constexpr DWORD kLandTLBufferBytes = kLandVertexCount * sizeof(LandVertexTL);  // 128,000
constexpr DWORD kLandIndexBufferBytes = kLandIndexCount * sizeof(WORD);        // 25,280

struct LandVector {
  float x, y, z;
};

// ---------------------------------------------------------------------------
// Height field and geometry

// Height of vertex (a, b), with a and b clamped to 0 ... 79.
float GetGridHeight(const LandVertex* pLand, int a, int b);

// Recursive midpoint displacement inside the rectangle (a0, b0) - (a1, b1).
// A height of exactly 0.0 marks a vertex that has no height yet; each height
// assigned draws one duskmere::rand().
void SubdivideTerrain(LandVertex* pLand, float fScale, int a0, int b0, int a1, int b1);

// Whether a height scale can drive the generator: a scale of 0 (or one so small
// that its displacements vanish) would leave every height at the unassigned
// marker 0.0 and the subdivision would never end; a non-finite scale gives no
// terrain at all.
bool IsUsableHeightScale(float fScale);

// Clears all 6400 vertices and generates every height over the whole grid with
// the given scale (the first level's amplitude). Vertex (79, 79) stays at 0.0.
void GenerateLandHeights(LandVertex* pLand, float fScale);

// Writes x and z of every vertex from its row and column (-100 ... +100) and the
// 79 strips of 160 indices: strip s alternates row s + 1 and row s, column by column.
void BuildLandGrid(LandVertex* pLand, WORD* pIndices);

// Per-vertex normals: the normalised sum of the unit normals of the strip
// triangles that use the vertex; a vertex whose sum is zero keeps a zero normal.
void ComputeNormals(LandVertex* pLand, const WORD* pIndices);

// Horizon tables (6400 entries each): the sine of the highest elevation at which
// a vertex sees another vertex of its row toward +z (pfPosZ) and toward -z
// (pfNegZ); -1.0 where no vertex lies in that direction.
void ComputeHorizons(const LandVertex* pLand, float* pfPosZ, float* pfNegZ);

// Everything a terrain needs once its heights exist: the grid, the strip
// indices, the normals and both horizon tables.
void CompleteTerrain(LandVertex* pLand, WORD* pIndices, float* pfPosZ, float* pfNegZ);

// ---------------------------------------------------------------------------
// Lighting

enum class ShadowMode { kNone, kHard, kSoft };

// Help step 1 shows no shadow, steps 2 and 3 hard shadows, the title (0) and
// step 4 soft shadows.
ShadowMode ShadowModeForHelpPage(int nHelpPage);

constexpr DWORD kLandUnlitColour = 0xFF0C2702;

// The colour ramp: brightness 0 gives kLandUnlitColour, brightness 1 gives
// (63, 195, 11); a brightness of 0 or less is unlit.
DWORD LandColour(float fBrightness);

// Colour of one vertex from n . L (fDot), its horizon sine on the light's side
// (fHorizon) and the light's height value c = 1 - |theta| (fLightHeight).
DWORD ShadeLandVertex(float fDot, float fHorizon, float fLightHeight, ShadowMode mode);

// Light direction (0, cos theta, sin theta) for the angle theta from the vertical.
LandVector LightDirection(float fTheta);

// Writes the diffuse colour of all 6400 screen-space vertices for the light at
// angle fTheta (radians, positive toward +z), reading the land normals and the
// horizon table on the light's side. Nothing else in pLandTL is touched.
// Returns the light direction used.
LandVector LightLand(const LandVertex* pLand, LandVertexTL* pLandTL, const float* pfPosZ, const float* pfNegZ,
                     float fTheta, ShadowMode mode);
