// The first steps of a triangle's set-up, shared by REF's fill and SW's:
// snapping to the fixed-point grid, culling, the fill mode, and the
// attribute planes each pixel's values come from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/d3d8/ref/ref_pixel.h"

namespace d3d8::ref {

namespace setup {

struct Gradient {
  float base = 0, dx = 0, dy = 0;
};

// floor(v * 16 + 0.5): the nearest point of the fixed-point grid. The floor
// is taken inline (truncation, one down for negative fractions); values the
// conversion cannot hold become the lowest integer, as they did through
// std::floor.
inline std::int64_t Snap(float v) {
  double t = static_cast<double>(v) * 16.0 + 0.5;
  std::int64_t i = static_cast<std::int64_t>(t);
  if (static_cast<double>(i) > t && i != INT64_MIN) --i;
  return i;
}

inline Colour FlatColour(const float* flat) {
  return Colour{ToChannel(flat[0]), ToChannel(flat[1]), ToChannel(flat[2]), ToChannel(flat[3])};
}

// Chooses magnification or minification per textured stage from the
// triangle's (affine) texel footprint per pixel.
inline void ChooseFilters(const DrawContext& ctx, float d1x, float d1y, float d2x, float d2y, float inv,
                          const ScreenVertex* const* v, FragmentSetup* fs) {
  for (int s = 0; s < ctx.pixel.stages; ++s) {
    const TextureView& t = ctx.pixel.stage[s].texture;
    if (!t.texels || kAttrTex0 + 2 * s + 1 >= ctx.attrCount) continue;
    float rho2 = 0.0f;
    for (int k = 0; k < 2; ++k) {
      int i = kAttrTex0 + 2 * s + k;
      float size = static_cast<float>(k == 0 ? t.width : t.height);
      float da1 = v[1]->a[i] - v[0]->a[i], da2 = v[2]->a[i] - v[0]->a[i];
      float gx = (da1 * d2y - da2 * d1y) * inv * size;
      float gy = (da2 * d1x - da1 * d2x) * inv * size;
      rho2 = std::max(rho2, std::max(gx * gx, gy * gy));
    }
    fs->magnify[s] = !(rho2 > 1.0f);
  }
}

}  // namespace setup

// Snaps a triangle, culls it and applies the fill mode: points and
// wireframe are drawn here (DrawPoint, DrawLine). Returns true when the
// triangle is to be filled, with `t` set.
inline bool SnapTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b,
                         const ScreenVertex& c, const float* flat, SnappedTriangle* t) {
  const ScreenVertex* v[3] = {&a, &b, &c};
  std::int64_t* X = t->X;
  std::int64_t* Y = t->Y;
  for (int i = 0; i < 3; ++i) {
    X[i] = setup::Snap(v[i]->x);
    Y[i] = setup::Snap(v[i]->y);
  }
  std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return false;
  // Positive area: clockwise on the screen (y grows downward).
  if ((ctx.cull == D3DCULL_CW && area > 0) || (ctx.cull == D3DCULL_CCW && area < 0)) return false;
  if (ctx.fill == D3DFILL_POINT) {
    for (int i = 0; i < 3; ++i) DrawPoint(ctx, *v[i], flat);
    return false;
  }
  if (ctx.fill == D3DFILL_WIREFRAME) {
    for (int i = 0; i < 3; ++i) DrawLine(ctx, *v[i], *v[(i + 1) % 3], false, flat);
    return false;
  }
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  for (int i = 0; i < 3; ++i) t->v[i] = v[i];
  return true;
}

// The attribute planes of a snapped triangle and what its fragments need
// besides (flat colour, filters); `flat` is the provoking vertex's colour.
inline void MakePlanes(const DrawContext& ctx, const SnappedTriangle& t, const float* flat,
                       TrianglePlanes* planes, FragmentSetup* fs) {
  const std::int64_t* X = t.X;
  const std::int64_t* Y = t.Y;
  const ScreenVertex* const* v = t.v;
  float rx = static_cast<float>(X[0]) / 16.0f, ry = static_cast<float>(Y[0]) / 16.0f;
  float d1x = static_cast<float>(X[1] - X[0]) / 16.0f, d1y = static_cast<float>(Y[1] - Y[0]) / 16.0f;
  float d2x = static_cast<float>(X[2] - X[0]) / 16.0f, d2y = static_cast<float>(Y[2] - Y[0]) / 16.0f;
  float inv = 1.0f / (d1x * d2y - d2x * d1y);
  auto plane = [&](float a0, float a1, float a2) {
    float da1 = a1 - a0, da2 = a2 - a0;
    return setup::Gradient{a0, (da1 * d2y - da2 * d1y) * inv, (da2 * d1x - da1 * d2x) * inv};
  };
  setup::Gradient gz = plane(v[0]->z, v[1]->z, v[2]->z);
  setup::Gradient gr = plane(v[0]->rhw, v[1]->rhw, v[2]->rhw);
  fs->attrCount = ctx.attrCount;
  fs->gouraud = ctx.gouraud;
  if (!ctx.gouraud) fs->flat = setup::FlatColour(flat);
  planes->rx = rx;
  planes->ry = ry;
  planes->z = gz.base;
  planes->dzdx = gz.dx;
  planes->dzdy = gz.dy;
  planes->rhw = gr.base;
  planes->drdx = gr.dx;
  planes->drdy = gr.dy;
  int i = ctx.gouraud ? 0 : kAttrTex0;
  for (; i < ctx.attrCount; ++i) {
    setup::Gradient g = plane(v[0]->a[i] * v[0]->rhw, v[1]->a[i] * v[1]->rhw, v[2]->a[i] * v[2]->rhw);
    planes->a[i] = g.base;
    planes->dadx[i] = g.dx;
    planes->dady[i] = g.dy;
  }
  if (ctx.pixel.stages > 0) setup::ChooseFilters(ctx, d1x, d1y, d2x, d2y, inv, v, fs);
}

}  // namespace d3d8::ref
