// The pixel pipeline, stage after stage, for one fragment: depth test,
// perspective-correct attributes, texture stages, alpha test, fog, blend and
// the writes. Each stage lives in its own header.
#pragma once

#include "platform/d3d8/ref/ref_blend.h"
#include "platform/d3d8/ref/ref_depth.h"
#include "platform/d3d8/ref/ref_fog.h"
#include "platform/d3d8/ref/ref_internal.h"
#include "platform/d3d8/ref/ref_texture.h"

namespace d3d8::ref {

// What the set-up hands to each fragment besides its position and values.
struct FragmentSetup {
  int attrCount = 4;
  bool gouraud = true;
  Colour flat{};
  bool magnify[kStages] = {true, true};
};

inline int ToChannel(float v) {
  // v is 0..255 up to rounding; anything else (NaN too) is clamped. Written
  // as selects (no branches): 0 below, 255 above, else v rounded.
  float c = v > 0.0f ? v : 0.0f;
  c = c < 255.0f ? c : 255.0f;
  return static_cast<int>(c + 0.5f);
}

// The colour of a fragment from its interpolated values, after the texture
// stages, the alpha test (FALSE: the fragment is dropped) and fog.
inline bool FragmentColour(const DrawContext& ctx, const FragmentSetup& fs, float rhw, const float* attr,
                           Colour* out) {
  const PixelConfig& pc = ctx.pixel;
  float w = 1.0f / rhw;
  Colour c;
  if (fs.gouraud) {
    c.b = ToChannel(attr[0] * w);
    c.g = ToChannel(attr[1] * w);
    c.r = ToChannel(attr[2] * w);
    c.a = ToChannel(attr[3] * w);
  } else {
    c = fs.flat;
  }
  if (pc.stages > 0) {
    float uv[2 * kStages] = {};
    for (int i = 0; i < 2 * pc.stages && kAttrTex0 + i < fs.attrCount; ++i) uv[i] = attr[kAttrTex0 + i] * w;
    c = RunStages(pc, c, uv, fs.magnify);
  }
  if (!AlphaTest(pc, c.a)) return false;
  if (pc.fogMode != D3DFOG_NONE) ApplyFog(pc, FogFactor(pc, w), &c);
  *out = c;
  return true;
}

// A fragment of a multisampled target: the samples in `mask` (bit k for
// sample k), each with its own depth `z[k]`, take the colour computed once
// from the values at the pixel's centre where they pass the depth test.
inline void ShadeSamples(const DrawContext& ctx, const FragmentSetup& fs, int x, int y, const float* z,
                         unsigned mask, float rhw, const float* attr) {
  const PixelConfig& pc = ctx.pixel;
  const int n = ctx.samples;
  std::uint32_t zq[kMaxSamples] = {};
  unsigned pass = 0;
  for (int k = 0; k < n; ++k) {
    if (!(mask & (1u << k))) continue;
    if (pc.depthTest || pc.depthWrite) {
      const BYTE* p =
          ctx.depth->Row(static_cast<UINT>(y)) + (static_cast<std::size_t>(x) * n + k) * pc.depthBytes;
      zq[k] = QuantiseDepth(pc.depthFormat, z[k]);
      if (pc.depthTest && !Compare(pc.depthFunc, zq[k], LoadDepth(pc.depthFormat, p))) continue;
    }
    pass |= 1u << k;
  }
  Colour c;
  if (pass == 0 || !FragmentColour(ctx, fs, rhw, attr, &c)) return;
  for (int k = 0; k < n; ++k) {
    if (!(pass & (1u << k))) continue;
    const std::size_t at = static_cast<std::size_t>(x) * n + k;
    WriteColour(pc, ctx.target->Row(static_cast<UINT>(y)) + at * pc.targetBytes, x, y, c);
    if (pc.depthWrite) StoreDepth(pc.depthFormat, ctx.depth->Row(static_cast<UINT>(y)) + at * pc.depthBytes, zq[k]);
  }
}

// `attr` holds the attributes multiplied by rhw, as interpolated.
inline void ShadeFragment(const DrawContext& ctx, const FragmentSetup& fs, int x, int y, float z, float rhw,
                          const float* attr) {
  const PixelConfig& pc = ctx.pixel;
  if (ctx.samples > 1) {
    // Lines and points cover every sample of their pixels.
    float zs[kMaxSamples];
    for (int k = 0; k < ctx.samples; ++k) zs[k] = z;
    ShadeSamples(ctx, fs, x, y, zs, (1u << ctx.samples) - 1u, rhw, attr);
    return;
  }
  BYTE* depthPtr = nullptr;
  std::uint32_t zq = 0;
  if (pc.depthTest || pc.depthWrite) {
    depthPtr = ctx.depth->Row(static_cast<UINT>(y)) + static_cast<std::size_t>(x) * pc.depthBytes;
    zq = QuantiseDepth(pc.depthFormat, z);
    if (pc.depthTest && !Compare(pc.depthFunc, zq, LoadDepth(pc.depthFormat, depthPtr))) return;
  }
  Colour c;
  if (!FragmentColour(ctx, fs, rhw, attr, &c)) return;
  WriteColour(pc, ctx.target->Row(static_cast<UINT>(y)) + static_cast<std::size_t>(x) * pc.targetBytes, x, y,
              c);
  if (pc.depthWrite) StoreDepth(pc.depthFormat, depthPtr, zq);
}

// Pixel x of row y of a triangle: its values from the row's planes
// (base + step * (x - rx)), then the pixel pipeline.
inline void ShadeRowPixel(const DrawContext& ctx, const FragmentSetup& fs, const SpanRow& row, int x, int y) {
  const int firstAttr = ctx.gouraud ? 0 : kAttrTex0;
  float attr[kMaxAttr] = {};
  const float fx = static_cast<float>(x) - row.rx;
  const float z = row.z + row.dzdx * fx;
  const float rhw = row.rhw + row.drdx * fx;
  for (int i = firstAttr; i < ctx.attrCount; ++i) attr[i] = row.a[i] + row.dadx[i] * fx;
  ShadeFragment(ctx, fs, x, y, z, rhw, attr);
}

// The samples in `mask` of pixel x of row y of a triangle on a multisampled
// target: colour from the values at the pixel's centre, depth at each
// sample's position (`dzdy`: the triangle's depth step in y).
inline void ShadeRowSamples(const DrawContext& ctx, const FragmentSetup& fs, const SpanRow& row, float dzdy,
                            int x, int y, unsigned mask) {
  const std::int8_t(*pos)[2] = ctx.samplePositions;
  const int firstAttr = ctx.gouraud ? 0 : kAttrTex0;
  float attr[kMaxAttr] = {};
  float z[kMaxSamples];
  const float fx = static_cast<float>(x) - row.rx;
  const float rhw = row.rhw + row.drdx * fx;
  for (int i = firstAttr; i < ctx.attrCount; ++i) attr[i] = row.a[i] + row.dadx[i] * fx;
  for (int k = 0; k < ctx.samples; ++k) {
    z[k] = row.z + row.dzdx * (fx + static_cast<float>(pos[k][0]) / 16.0f) +
           dzdy * (static_cast<float>(pos[k][1]) / 16.0f);
  }
  ShadeSamples(ctx, fs, x, y, z, mask, rhw, attr);
}

}  // namespace d3d8::ref
