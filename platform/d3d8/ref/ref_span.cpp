// Span shading: the pixel pipeline run over the rows of a triangle, a batch
// of row runs at a time (see TriangleRows), one fragment at a time through
// ShadeFragment; and over a row of a multisampled target (see SampleRow)
// through ShadeSamples.
#include "platform/d3d8/ref/ref_pixel.h"

namespace d3d8::ref {

namespace {

void GeneralSpan(const DrawContext& ctx, const FragmentSetup& fs, int y, int xa, int xb, const SpanRow& row) {
  int firstAttr = ctx.gouraud ? 0 : kAttrTex0;
  float attr[kMaxAttr] = {};
  for (int x = xa; x <= xb; ++x) {
    float fx = static_cast<float>(x) - row.rx;
    float z = row.z + row.dzdx * fx;
    float rhw = row.rhw + row.drdx * fx;
    for (int i = firstAttr; i < ctx.attrCount; ++i) attr[i] = row.a[i] + row.dadx[i] * fx;
    ShadeFragment(ctx, fs, x, y, z, rhw, attr);
  }
}

}  // namespace

void GeneralRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri) {
  for (int k = 0; k < tri.count; ++k) {
    SpanRow row;
    RowPlanes(tri, tri.run[k].y, &row);
    GeneralSpan(ctx, fs, tri.run[k].y, tri.run[k].xa, tri.run[k].xb, row);
  }
}

void GeneralSampleRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri,
                       const SampleRow* rows, int count) {
  const int n = ctx.samples;
  const std::int8_t(*pos)[2] = ctx.samplePositions;
  const int firstAttr = ctx.gouraud ? 0 : kAttrTex0;
  for (int r = 0; r < count; ++r) {
    const SampleRow& run = rows[r];
    SpanRow row;
    RowPlanes(tri, run.y, &row);
    float attr[kMaxAttr] = {};
    float z[kMaxSamples];
    for (int x = run.from; x <= run.to; ++x) {
      unsigned mask = 0;
      for (int k = 0; k < n; ++k) mask |= (x >= run.lo[k] && x <= run.hi[k]) ? 1u << k : 0u;
      if (mask == 0) continue;
      // Colour from the values at the pixel's centre, depth at each sample.
      const float fx = static_cast<float>(x) - row.rx;
      const float rhw = row.rhw + row.drdx * fx;
      for (int i = firstAttr; i < ctx.attrCount; ++i) attr[i] = row.a[i] + row.dadx[i] * fx;
      for (int k = 0; k < n; ++k) {
        z[k] = row.z + row.dzdx * (fx + static_cast<float>(pos[k][0]) / 16.0f) +
               tri.dzdy * (static_cast<float>(pos[k][1]) / 16.0f);
      }
      ShadeSamples(ctx, fs, x, run.y, z, mask, rhw, attr);
    }
  }
}

SpanFn SelectSpan(const DrawContext&) { return &GeneralRows; }

}  // namespace d3d8::ref
