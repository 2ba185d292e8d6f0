// Pixel pipeline, fog stage: the factor comes from FogFactor (ref_fog.cpp);
// this blends the fog colour in.
#pragma once

#include "platform/d3d8/ref/ref_texture.h"

namespace d3d8::ref {

// f = 255 keeps the colour, f = 0 gives the fog colour; alpha is unchanged.
inline void ApplyFog(const PixelConfig& pc, int f, Colour* c) {
  c->b = Mul255(c->b, f) + Mul255(pc.fogB, 255 - f);
  c->g = Mul255(c->g, f) + Mul255(pc.fogG, 255 - f);
  c->r = Mul255(c->r, f) + Mul255(pc.fogR, 255 - f);
}

}  // namespace d3d8::ref
