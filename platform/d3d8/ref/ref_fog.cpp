// Pixel pipeline, fog stage: the per-pixel ("table") fog factor on eye depth.
#include <array>
#include <cmath>

#include "platform/d3d8/ref/ref_internal.h"

namespace d3d8::ref {

void PrepareFog(DWORD mode, float density, FogTable* table) {
  // The rounded factor round(255 f(w)) is at least 255 - k exactly while
  // f(w) >= (254.5 - k) / 255, i.e. while w is at most the depth solving
  // that; f is exp(-d w) or exp(-(d w)^2), falling with w.
  double d = density;
  for (int k = 0; k < 255; ++k) {
    double level = -std::log((254.5 - k) / 255.0);  // d w (EXP) or (d w)^2 (EXP2)
    double limit;
    if (!(d > 0.0)) {
      limit = HUGE_VAL;  // no density: no fog
    } else if (mode == D3DFOG_EXP) {
      limit = level / d;
    } else {
      limit = std::sqrt(level) / d;
    }
    // Eye depths below zero see no fog.
    table->limit[static_cast<std::size_t>(k)] = static_cast<float>(limit);
  }
  table->limit[255] = HUGE_VALF;
  constexpr int n = FogTable::kBuckets;
  float top = table->limit[254];
  table->scale = top > 0.0f && top < HUGE_VALF ? static_cast<float>(n) / top : 0.0f;
  // Each limit's bucket, found as a depth's is; limits ascend, and so do
  // their buckets.
  std::array<int, 256> at{};
  for (int k = 0; k < 256; ++k) {
    float b = table->limit[static_cast<std::size_t>(k)] * table->scale;
    at[static_cast<std::size_t>(k)] = b < static_cast<float>(n) ? static_cast<int>(b) : n;
  }
  int count = 0;
  table->single = true;
  for (int i = 0; i <= n; ++i) {
    while (count < 255 && at[static_cast<std::size_t>(count)] < i) ++count;
    FogTable::Bucket& e = table->bucket[static_cast<std::size_t>(i)];
    e.count = count;
    e.limit = table->limit[static_cast<std::size_t>(count)];
    if (count < 254 && at[static_cast<std::size_t>(count + 1)] == i) table->single = false;
  }
}

int LinearFogFactor(const PixelConfig& pc, float w) {
  double d = w;
  double range = static_cast<double>(pc.fogEnd) - pc.fogStart;
  double f = range != 0.0 ? (pc.fogEnd - d) / range : (d < pc.fogEnd ? 1.0 : 0.0);
  if (!(f > 0.0)) return 0;  // NaN: all fog
  if (f >= 1.0) return 255;
  return static_cast<int>(f * 255.0 + 0.5);
}

}  // namespace d3d8::ref
