// Pixel pipeline, fog stage: the per-pixel ("table") fog factor on eye depth.
#include <array>
#include <cmath>

#include "platform/d3d8/ref/ref_internal.h"

namespace d3d8::ref {

int LinearFogFactor(const PixelConfig& pc, float w) {
  double d = w;
  double range = static_cast<double>(pc.fogEnd) - pc.fogStart;
  double f = range != 0.0 ? (pc.fogEnd - d) / range : (d < pc.fogEnd ? 1.0 : 0.0);
  if (!(f > 0.0)) return 0;  // NaN: all fog
  if (f >= 1.0) return 255;
  return static_cast<int>(f * 255.0 + 0.5);
}

}  // namespace d3d8::ref
