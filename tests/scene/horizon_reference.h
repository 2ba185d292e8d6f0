// The horizon search written the plain way, every ordered pair of a row in
// turn, as the yardstick for the scene's faster evaluation.
#pragma once

#include <algorithm>
#include <cmath>

#include "scene/terrain.h"

inline void ReferenceHorizons(const LandVertex* pLand, float* pfPosZ, float* pfNegZ) {
  std::fill(pfPosZ, pfPosZ + kLandVertexCount, -1.0f);
  std::fill(pfNegZ, pfNegZ + kLandVertexCount, -1.0f);
  for (int a = 0; a < kLandGridSize; ++a) {
    for (int k = 0; k < kLandGridSize; ++k) {
      for (int l = 0; l < kLandGridSize; ++l) {
        if (k == l) continue;
        const LandVertex& vk = pLand[a * kLandGridSize + k];
        const LandVertex& vl = pLand[a * kLandGridSize + l];
        const float dy = vk.y - vl.y;
        const float dz = vk.z - vl.z;
        const float s = dy / std::sqrt(dy * dy + dz * dz);
        float* pTable = dz > 0.0f ? pfPosZ : pfNegZ;
        float& fStored = pTable[a * kLandGridSize + l];
        if (s > fStored) fStored = s;
      }
    }
  }
}
