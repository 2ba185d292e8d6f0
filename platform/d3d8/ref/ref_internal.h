// The reference rasteriser: set-up and scan conversion (ref_setup.cpp),
// one pixel at a time through the pixel pipeline: ref_texture.h,
// ref_fog.h/.cpp, ref_depth.h, ref_blend.h, put together per pixel in
// ref_pixel.h. It takes its primitives from the pipeline front (front/).
//
// Every value a pixel gets is a function of the primitive and the pixel's
// position alone (never of the order pixels are visited in), so a device
// that visits pixels in another order running the same pixel pipeline gets
// the same bytes.
#pragma once

#include <cstdint>

#include "platform/d3d8/front/front.h"

namespace d3d8::ref {

using front::ClipVertex;
using front::DrawContext;
using front::FogTable;
using front::kAttrColour;
using front::kAttrTex0;
using front::kMaxAttr;
using front::kMaxSamples;
using front::PixelConfig;
using front::ScreenVertex;
using front::StageConfig;

struct FragmentSetup;

// A triangle's attribute planes: the values at (rx, ry) and their steps in
// x and y. Planes not in use stay 0 and are never read.
struct TrianglePlanes {
  float rx = 0, ry = 0;
  float z = 0, dzdx = 0, dzdy = 0;
  float rhw = 0, drdx = 0, drdy = 0;
  float a[kMaxAttr] = {}, dadx[kMaxAttr] = {}, dady[kMaxAttr] = {};
};

// The planes at one row: the values at (rx, y) and their steps in x. A
// pixel at x takes base + step * (x - rx).
struct SpanRow {
  float rx;
  float z, dzdx;
  float rhw, drdx;
  float a[kMaxAttr];
  float dadx[kMaxAttr];
};

// The planes at row y: base + step_y * (y - ry) and the steps in x.
inline void RowPlanes(const TrianglePlanes& t, int y, SpanRow* row) {
  float fy = static_cast<float>(y) - t.ry;
  row->rx = t.rx;
  row->z = t.z + t.dzdy * fy;
  row->dzdx = t.dzdx;
  row->rhw = t.rhw + t.drdy * fy;
  row->drdx = t.drdx;
  for (int i = 0; i < kMaxAttr; ++i) {
    row->a[i] = t.a[i] + t.dady[i] * fy;
    row->dadx[i] = t.dadx[i];
  }
}

// A triangle to fill, its vertices snapped to the fixed-point grid (4
// fractional bits, floor(v * 16 + 0.5)) in counter-clockwise order on the
// screen (non-negative area); see SnapTriangle in ref_triangle.h.
struct SnappedTriangle {
  const ScreenVertex* v[3];
  std::int64_t X[3], Y[3];
};

// --- Scan conversion (ref_setup.cpp) ---------------------------------------
// `flat` is the provoking vertex's colour (4 attributes).
void DrawTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1,
                  const ScreenVertex& v2, const float* flat);
void DrawLine(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, bool lastPixel,
              const float* flat);
void DrawPoint(const DrawContext& ctx, const ScreenVertex& v, const float* flat);

// Draws each primitive as it comes.
class DirectSink : public front::PrimitiveSink {
 public:
  explicit DirectSink(const DrawContext& ctx) : ctx_(ctx) {}
  void Triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                const float* flat) override {
    DrawTriangle(ctx_, a, b, c, flat);
  }
  void Line(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel, const float* flat) override {
    DrawLine(ctx_, a, b, lastPixel, flat);
  }
  void Point(const ScreenVertex& v, const float* flat) override { DrawPoint(ctx_, v, flat); }

 private:
  const DrawContext& ctx_;
};

// Fills the rectangle `r` (inside both surfaces) of the target and depth
// surface as Clear asks.
void ClearRect(SurfaceData* target, SurfaceData* depth, const RECT& r, DWORD flags, D3DCOLOR color, float z,
               DWORD stencil);

// --- Fog factor (ref_fog.cpp) ----------------------------------------------
// The fog factor 0 (all fog) .. 255 (no fog) at eye depth `w`.
int LinearFogFactor(const PixelConfig& pc, float w);
inline int FogFactor(const PixelConfig& pc, float w) {
  if (pc.fogMode == D3DFOG_LINEAR) return LinearFogFactor(pc, w);
  if (!(w == w)) return 0;  // NaN: all fog
  // fogLimit is ascending: entries 0..254 hold the depth up to which the
  // factor is at least 255 - k; entry 255 is a sentinel of -infinity.
  if (!(w > 0.0f)) return 255;
  const FogTable& t = *pc.fogTable;
  float b = w * t.scale;
  int lo =
      t.bucket[b < static_cast<float>(FogTable::kBuckets) ? static_cast<std::size_t>(b) : FogTable::kBuckets]
          .count;
  while (w > t.limit[static_cast<std::size_t>(lo)]) ++lo;  // entry 255 stops it
  return 255 - lo;
}

}  // namespace d3d8::ref
