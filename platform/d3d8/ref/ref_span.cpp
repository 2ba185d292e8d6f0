// Span shading: the pixel pipeline run over the rows of a triangle, a batch
// of row runs at a time (see TriangleRows), one fragment at a time through
// ShadeFragment.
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

SpanFn SelectSpan(const DrawContext&) { return &GeneralRows; }

}  // namespace d3d8::ref
