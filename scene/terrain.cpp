// The terrain's arithmetic on plain memory: generator, heights, grid, normals,
// horizons and the per-vertex colour pass.
#include "scene/terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace duskmere {
namespace {
std::uint32_t g_uRandState = 1;
}  // namespace

void srand(unsigned int uSeed) { g_uRandState = uSeed; }

int rand() {
  g_uRandState = g_uRandState * 214013u + 2531011u;
  return static_cast<int>((g_uRandState >> 16) & 0x7FFFu);
}

}  // namespace duskmere

namespace {

constexpr float kOneOver79 = 0.012658228f;       // column and row step, 1/79
constexpr float kOneOver32767 = 3.0518509e-05f;  // rand() result to 0 ... 1
constexpr float kScaleFalloff = 0.45f;           // amplitude kept per level

inline int GridIndex(int a, int b) { return a * kLandGridSize + b; }

// One displacement of amplitude fScale: uniform in [-fScale/2, +fScale/2].
inline float Displacement(float fScale) {
  return (static_cast<float>(duskmere::rand()) * kOneOver32767 - 0.5f) * fScale;
}

// Gives vertex (a, b) the height fMean plus one displacement when it has none
// yet. Returns true when a height was assigned.
inline bool AssignIfUnset(LandVertex* pLand, int a, int b, float fMean, float fScale) {
  LandVertex& v = pLand[GridIndex(a, b)];
  if (v.y != 0.0f) return false;
  v.y = fMean + Displacement(fScale);
  return true;
}

}  // namespace

float GetGridHeight(const LandVertex* pLand, int a, int b) {
  a = std::clamp(a, 0, kLandGridSize - 1);
  b = std::clamp(b, 0, kLandGridSize - 1);
  return pLand[GridIndex(a, b)].y;
}

void SubdivideTerrain(LandVertex* pLand, float fScale, int a0, int b0, int a1, int b1) {
  const float h00 = GetGridHeight(pLand, a0, b0);
  const float h10 = GetGridHeight(pLand, a1, b0);
  const float h01 = GetGridHeight(pLand, a0, b1);
  const float h11 = GetGridHeight(pLand, a1, b1);
  const int ma = (a0 + a1) >> 1;
  const int mb = (b0 + b1) >> 1;

  // Edge midpoints in a fixed order: the order decides which rand() result
  // each point receives.
  bool bAssigned = false;
  bAssigned |= AssignIfUnset(pLand, ma, b0, (h00 + h10) * 0.5f, fScale);
  bAssigned |= AssignIfUnset(pLand, ma, b1, (h01 + h11) * 0.5f, fScale);
  bAssigned |= AssignIfUnset(pLand, a0, mb, (h00 + h01) * 0.5f, fScale);
  bAssigned |= AssignIfUnset(pLand, a1, mb, (h10 + h11) * 0.5f, fScale);

  const bool bCentre = AssignIfUnset(pLand, ma, mb, (h11 + h01 + h10 + h00) * 0.25f, fScale);
  if (!bCentre && !bAssigned) return;

  const float fNext = fScale * kScaleFalloff;
  SubdivideTerrain(pLand, fNext, a0, b0, ma, mb);
  SubdivideTerrain(pLand, fNext, ma, b0, a1, mb);
  SubdivideTerrain(pLand, fNext, a0, mb, ma, b1);
  SubdivideTerrain(pLand, fNext, ma, mb, a1, b1);
}

bool IsUsableHeightScale(float fScale) { return std::isfinite(fScale) && std::fabs(fScale) >= 1e-6f; }

void GenerateLandHeights(LandVertex* pLand, float fScale) {
  std::memset(pLand, 0, kLandBufferBytes);
  SubdivideTerrain(pLand, fScale, 0, 0, kLandGridSize - 1, kLandGridSize - 1);
}

void BuildLandGrid(LandVertex* pLand, WORD* pIndices) {
  for (int a = 0; a < kLandGridSize; ++a) {
    const float fX = (static_cast<float>(a) * kOneOver79 - 0.5f) * 200.0f;
    for (int b = 0; b < kLandGridSize; ++b) {
      LandVertex& v = pLand[GridIndex(a, b)];
      v.x = fX;
      v.z = (static_cast<float>(b) * kOneOver79 - 0.5f) * 200.0f;
    }
  }
  for (int a = 1; a < kLandGridSize; ++a) {
    WORD* pStrip = pIndices + (a - 1) * kLandStripIndexCount;
    for (int b = 0; b < kLandGridSize; ++b) {
      pStrip[2 * b] = static_cast<WORD>(GridIndex(a, b));
      pStrip[2 * b + 1] = static_cast<WORD>(GridIndex(a - 1, b));
    }
  }
}

void ComputeNormals(LandVertex* pLand, const WORD* pIndices) {
  std::array<LandVector, kLandVertexCount> sum{};
  for (int s = 0; s < kLandStripCount; ++s) {
    const WORD* pStrip = pIndices + s * kLandStripIndexCount;
    for (int k = 0; k < kLandStripTriangles; ++k) {
      // Odd triangles of a strip are wound the other way; swapping their first
      // two vertices keeps every normal on the same side.
      const int i0 = pStrip[(k & 1) ? k + 1 : k];
      const int i1 = pStrip[(k & 1) ? k : k + 1];
      const int i2 = pStrip[k + 2];
      const LandVertex& p0 = pLand[i0];
      const LandVertex& p1 = pLand[i1];
      const LandVertex& p2 = pLand[i2];
      const float e1x = p0.x - p1.x, e1y = p0.y - p1.y, e1z = p0.z - p1.z;
      const float e2x = p0.x - p2.x, e2y = p0.y - p2.y, e2z = p0.z - p2.z;
      const float nx = e1y * e2z - e1z * e2y;
      const float ny = e1z * e2x - e1x * e2z;
      const float nz = e1x * e2y - e1y * e2x;
      float fLen = std::sqrt(nx * nx + ny * ny + nz * nz);
      if (fLen < 1e-10f) fLen = 1e-10f;
      const LandVector n{nx / fLen, ny / fLen, nz / fLen};
      for (int i : {i0, i1, i2}) {
        sum[i].x += n.x;
        sum[i].y += n.y;
        sum[i].z += n.z;
      }
    }
  }
  for (int i = 0; i < kLandVertexCount; ++i) {
    const LandVector& n = sum[i];
    const float fLen = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (fLen != 0.0f) {
      pLand[i].nx = n.x / fLen;
      pLand[i].ny = n.y / fLen;
      pLand[i].nz = n.z / fLen;
    }
  }
}

// Every ordered pair (k, l) of a row gives the sine s = dy / |(dy, dz)| of the
// elevation of k seen from l, with dy = y[k] - y[l] and dz = z[k] - z[l]; s
// raises l's +z horizon when dz > 0 and its -z horizon otherwise.
//
// Each unordered pair is evaluated once: floating-point subtraction is exactly
// antisymmetric, so the reversed pair has the same |(dy, dz)|, a sine of the
// same magnitude with the sign of its own dy, and the opposite sign of dz.
// Every table entry also meets its candidates in the same order as a search
// over k for each l (ascending in the other column), so even the choice
// between equal values of opposite zero sign comes out the same: the tables
// are bit for bit those of the evaluation of all 80 x 79 ordered pairs.
void ComputeHorizons(const LandVertex* pLand, float* pfPosZ, float* pfNegZ) {
  std::fill(pfPosZ, pfPosZ + kLandVertexCount, -1.0f);
  std::fill(pfNegZ, pfNegZ + kLandVertexCount, -1.0f);
  std::array<float, kLandGridSize> y;
  std::array<float, kLandGridSize> z;
  std::array<float, kLandGridSize> sine;
  for (int a = 0; a < kLandGridSize; ++a) {
    const LandVertex* pRow = pLand + GridIndex(a, 0);
    float* pPos = pfPosZ + GridIndex(a, 0);
    float* pNeg = pfNegZ + GridIndex(a, 0);
    bool bRising = true;  // z increases along the row, as on the generated grid
    for (int b = 0; b < kLandGridSize; ++b) {
      y[b] = pRow[b].y;
      z[b] = pRow[b].z;
      if (b > 0 && !(z[b] > z[b - 1])) bRising = false;
    }
    for (int l = 0; l < kLandGridSize - 1; ++l) {
      const float yl = y[l];
      const float zl = z[l];
      // The square roots and divisions, free of branches so that the
      // compiler can do several at once.
      for (int k = l + 1; k < kLandGridSize; ++k) {
        const float dy = y[k] - yl;
        const float dz = z[k] - zl;
        sine[k] = dy / std::sqrt(dy * dy + dz * dz);
      }
      if (bRising) {
        // Every k lies toward +z from l.
        float fBest = pPos[l];
        for (int k = l + 1; k < kLandGridSize; ++k) {
          const float s = sine[k];
          fBest = s > fBest ? s : fBest;
          const float sBack = std::copysign(s, yl - y[k]);
          pNeg[k] = sBack > pNeg[k] ? sBack : pNeg[k];
        }
        pPos[l] = fBest;
        continue;
      }
      for (int k = l + 1; k < kLandGridSize; ++k) {
        const float s = sine[k];                          // k seen from l
        const float sBack = std::copysign(s, yl - y[k]);  // l seen from k
        const float dz = z[k] - zl;
        float& fFromL = dz > 0.0f ? pPos[l] : pNeg[l];
        float& fFromK = dz < 0.0f ? pPos[k] : pNeg[k];
        if (s > fFromL) fFromL = s;
        if (sBack > fFromK) fFromK = sBack;
      }
    }
  }
}

void CompleteTerrain(LandVertex* pLand, WORD* pIndices, float* pfPosZ, float* pfNegZ) {
  BuildLandGrid(pLand, pIndices);
  ComputeNormals(pLand, pIndices);
  ComputeHorizons(pLand, pfPosZ, pfNegZ);
}

ShadowMode ShadowModeForHelpPage(int nHelpPage) {
  switch (nHelpPage) {
    case 1:
      return ShadowMode::kNone;
    case 2:
    case 3:
      return ShadowMode::kHard;
    default:
      return ShadowMode::kSoft;
  }
}

DWORD LandColour(float fBrightness) {
  if (!(fBrightness > 0.0f)) return kLandUnlitColour;
  const DWORD r = static_cast<DWORD>(static_cast<int>(fBrightness * 50.4f + 12.6f)) & 0xFF;
  const DWORD g = static_cast<DWORD>(static_cast<int>(fBrightness * 156.0f + 39.0f)) & 0xFF;
  const DWORD b = static_cast<DWORD>(static_cast<int>(fBrightness * 8.8f + 2.2f)) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

DWORD ShadeLandVertex(float fDot, float fHorizon, float fLightHeight, ShadowMode mode) {
  switch (mode) {
    case ShadowMode::kNone:
      return LandColour(fDot);
    case ShadowMode::kHard:
      return fHorizon >= fLightHeight ? kLandUnlitColour : LandColour(fDot);
    case ShadowMode::kSoft:
      if (fLightHeight < fHorizon) {
        // Inside the band the light fades linearly, from all at the horizon to
        // none 0.2 above it.
        const float f = 1.0f - 5.0f * (fHorizon - fLightHeight);
        return f <= 0.0f ? kLandUnlitColour : LandColour(fDot * f);
      }
      return LandColour(fDot);
  }
  return kLandUnlitColour;
}

LandVector LightDirection(float fTheta) { return {0.0f, std::cos(fTheta), std::sin(fTheta)}; }

LandVector LightLand(const LandVertex* pLand, LandVertexTL* pLandTL, const float* pfPosZ, const float* pfNegZ,
                     float fTheta, ShadowMode mode) {
  const LandVector light = LightDirection(fTheta);
  // c = 1 - |theta| is compared with the horizon sines of the side the light is on.
  const float fLightHeight = fTheta >= 0.0f ? 1.0f - fTheta : fTheta + 1.0f;
  const float* pfHorizon = fTheta >= 0.0f ? pfPosZ : pfNegZ;
  for (int i = 0; i < kLandVertexCount; ++i) {
    const LandVertex& v = pLand[i];
    const float fDot = light.z * v.nz + light.y * v.ny + light.x * v.nx;
    pLandTL[i].dwDiffuse = ShadeLandVertex(fDot, pfHorizon[i], fLightHeight, mode);
  }
  return light;
}
