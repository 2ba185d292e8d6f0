// Set-up and scan conversion: triangles with fixed-point edge functions (4
// fractional bits) and the top-left fill rule, so that an edge shared by two
// triangles is drawn exactly once; lines stepped along their major axis;
// points. Pixel centres sit on integer coordinates. Attributes are planes
// evaluated at each pixel from the triangle's first vertex, so a pixel's
// value never depends on which pixels were visited before it.
//
// A triangle is filled row by row: each edge function is linear in x, so
// on each row it bounds the covered pixels from one side, found by one
// division; the pixels between the bounds are shaded one at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/d3d8/ref/ref_triangle.h"

namespace d3d8::ref {

namespace {

// Narrows [*lo, *hi] to the pixels x of row y inside edge i (from vertex i
// to vertex i + 1) of `t`, tested at the point (16 x + ox, 16 y + oy) of the
// fixed-point grid; empties it (*lo > *hi) when no pixel is.
void NarrowToEdge(const SnappedTriangle& t, int i, int y, int ox, int oy, std::int64_t* lo,
                  std::int64_t* hi) {
  const int j = (i + 1) % 3;
  const std::int64_t dx = t.X[j] - t.X[i], dy = t.Y[j] - t.Y[i];
  // Inside is a value >= 0 under the top-left rule: points on a top or
  // left edge are inside, points on the others outside.
  const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
  // The edge function at pixel x is c - 16 dy x.
  const std::int64_t c =
      dx * (16 * static_cast<std::int64_t>(y) + oy - t.Y[i]) - dy * (ox - t.X[i]) - (topLeft ? 0 : 1);
  if (dy == 0) {
    if (c < 0) *lo = *hi + 1;
    return;
  }
  const std::int64_t m = 16 * (dy < 0 ? -dy : dy);
  std::int64_t q = c / m;
  if (c % m != 0 && c < 0) --q;  // floor(c / m)
  if (dy > 0) {
    *hi = std::min(*hi, q);  // c - m x >= 0
  } else {
    *lo = std::max(*lo, -q);  // c + m x >= 0
  }
}

// The pixels of the bounding box of `t` within the clip rectangle that have
// a point inside it, for points at offsets lo..hi (sixteenths of a pixel)
// from the pixel centres in both axes. False when there are none.
bool PixelBox(const DrawContext& ctx, const SnappedTriangle& t, int lo, int hi, int* x0, int* x1, int* y0,
              int* y1) {
  const std::int64_t minX = std::min({t.X[0], t.X[1], t.X[2]}), maxX = std::max({t.X[0], t.X[1], t.X[2]});
  const std::int64_t minY = std::min({t.Y[0], t.Y[1], t.Y[2]}), maxY = std::max({t.Y[0], t.Y[1], t.Y[2]});
  *x0 = static_cast<int>(std::max<std::int64_t>((minX - hi + 15) >> 4, ctx.clipX0));
  *x1 = static_cast<int>(std::min<std::int64_t>((maxX - lo) >> 4, ctx.clipX1 - 1));
  *y0 = static_cast<int>(std::max<std::int64_t>((minY - hi + 15) >> 4, ctx.clipY0));
  *y1 = static_cast<int>(std::min<std::int64_t>((maxY - lo) >> 4, ctx.clipY1 - 1));
  return *x0 <= *x1 && *y0 <= *y1;
}

// A triangle on a single-sampled target: the pixels whose centres are
// inside.
void FillPixels(const DrawContext& ctx, const SnappedTriangle& t, const float* flat) {
  int x0, x1, y0, y1;
  if (!PixelBox(ctx, t, 0, 0, &x0, &x1, &y0, &y1)) return;
  TrianglePlanes planes;
  FragmentSetup fs;
  MakePlanes(ctx, t, flat, &planes, &fs);
  for (int y = y0; y <= y1; ++y) {
    std::int64_t lo = x0, hi = x1;
    for (int i = 0; i < 3; ++i) NarrowToEdge(t, i, y, 0, 0, &lo, &hi);
    if (lo > hi) continue;
    SpanRow row;
    RowPlanes(planes, y, &row);
    for (std::int64_t x = lo; x <= hi; ++x) ShadeRowPixel(ctx, fs, row, static_cast<int>(x), y);
  }
}

// A triangle on a multisampled target: the same edge functions and fill
// rule at each sample position (offsets -8..7 from the pixel's centre).
void FillSamples(const DrawContext& ctx, const SnappedTriangle& t, const float* flat) {
  const int n = ctx.samples;
  const std::int8_t(*pos)[2] = ctx.samplePositions;
  int x0, x1, y0, y1;
  if (!PixelBox(ctx, t, -8, 7, &x0, &x1, &y0, &y1)) return;
  TrianglePlanes planes;
  FragmentSetup fs;
  MakePlanes(ctx, t, flat, &planes, &fs);
  for (int y = y0; y <= y1; ++y) {
    // Sample k of pixel x is covered when lo[k] <= x <= hi[k].
    std::int64_t lo[kMaxSamples], hi[kMaxSamples];
    std::int64_t from = x1 + 1, to = x0 - 1;
    for (int k = 0; k < n; ++k) {
      lo[k] = x0;
      hi[k] = x1;
      for (int i = 0; i < 3; ++i) NarrowToEdge(t, i, y, pos[k][0], pos[k][1], &lo[k], &hi[k]);
      if (lo[k] > hi[k]) continue;
      from = std::min(from, lo[k]);
      to = std::max(to, hi[k]);
    }
    if (from > to) continue;
    SpanRow row;
    RowPlanes(planes, y, &row);
    for (int x = static_cast<int>(from); x <= to; ++x) {
      unsigned mask = 0;
      for (int k = 0; k < n; ++k) mask |= (x >= lo[k] && x <= hi[k]) ? 1u << k : 0u;
      if (mask != 0) ShadeRowSamples(ctx, fs, row, planes.dzdy, x, y, mask);
    }
  }
}

}  // namespace

void DrawTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                  const float* flat) {
  SnappedTriangle t;
  if (!SnapTriangle(ctx, a, b, c, flat, &t)) return;
  if (ctx.samples > 1) {
    FillSamples(ctx, t, flat);
  } else {
    FillPixels(ctx, t, flat);
  }
}

void DrawLine(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, bool lastPixel,
              const float* flat) {
  FragmentSetup fs;
  fs.attrCount = ctx.attrCount;
  fs.gouraud = ctx.gouraud;
  if (!ctx.gouraud) fs.flat = setup::FlatColour(flat);
  float dx = b.x - a.x, dy = b.y - a.y;
  bool xMajor = std::fabs(dx) >= std::fabs(dy);
  float from = xMajor ? a.x : a.y, to = xMajor ? b.x : b.y;
  if (from == to) {
    if (lastPixel) DrawPoint(ctx, b, flat);
    return;
  }
  // Pixels whose centre coordinate along the major axis lies in [from, to),
  // plus the end pixel when asked; the minor coordinate is rounded.
  double lo = std::min(from, to), hi = std::max(from, to);
  double clipLo = xMajor ? ctx.clipX0 : ctx.clipY0, clipHi = xMajor ? ctx.clipX1 - 1 : ctx.clipY1 - 1;
  std::int64_t first = static_cast<std::int64_t>(std::ceil(std::max(lo, clipLo - 1.0)));
  std::int64_t last = static_cast<std::int64_t>(std::ceil(std::min(hi, clipHi + 1.0))) - 1;
  bool forward = to > from;
  std::int64_t endPixel = static_cast<std::int64_t>(std::floor(static_cast<double>(to) + 0.5));
  float span = to - from;
  float attrA[kMaxAttr], attrB[kMaxAttr], attr[kMaxAttr] = {};
  for (int i = 0; i < ctx.attrCount; ++i) {
    attrA[i] = a.a[i] * a.rhw;
    attrB[i] = b.a[i] * b.rhw;
  }
  auto emit = [&](std::int64_t major, float t) {
    float minor = xMajor ? a.y + t * dy : a.x + t * dx;
    std::int64_t m = static_cast<std::int64_t>(std::floor(static_cast<double>(minor) + 0.5));
    std::int64_t px = xMajor ? major : m, py = xMajor ? m : major;
    if (px < ctx.clipX0 || px >= ctx.clipX1 || py < ctx.clipY0 || py >= ctx.clipY1) return;
    float z = a.z + t * (b.z - a.z);
    float rhw = a.rhw + t * (b.rhw - a.rhw);
    for (int i = 0; i < ctx.attrCount; ++i) attr[i] = attrA[i] + t * (attrB[i] - attrA[i]);
    ShadeFragment(ctx, fs, static_cast<int>(px), static_cast<int>(py), z, rhw, attr);
  };
  // Visit from the start vertex toward the end vertex, end excluded.
  for (std::int64_t k = first; k <= last; ++k) {
    std::int64_t major = forward ? k : last - (k - first);
    double c = static_cast<double>(major);
    if (forward ? (c >= to) : (c <= to)) continue;
    if (forward ? (c < from) : (c > from)) continue;
    emit(major, static_cast<float>((c - from) / span));
  }
  if (lastPixel && endPixel >= clipLo && endPixel <= clipHi) {
    double c = static_cast<double>(endPixel);
    bool covered = forward ? (c >= from && c < to) : (c <= from && c > to);
    if (!covered) emit(endPixel, 1.0f);
  }
}

void DrawPoint(const DrawContext& ctx, const ScreenVertex& v, const float* flat) {
  std::int64_t px = static_cast<std::int64_t>(std::floor(static_cast<double>(v.x) + 0.5));
  std::int64_t py = static_cast<std::int64_t>(std::floor(static_cast<double>(v.y) + 0.5));
  if (px < ctx.clipX0 || px >= ctx.clipX1 || py < ctx.clipY0 || py >= ctx.clipY1) return;
  FragmentSetup fs;
  fs.attrCount = ctx.attrCount;
  fs.gouraud = ctx.gouraud;
  if (!ctx.gouraud) fs.flat = setup::FlatColour(flat);
  float attr[kMaxAttr];
  for (int i = 0; i < ctx.attrCount; ++i) attr[i] = v.a[i] * v.rhw;
  ShadeFragment(ctx, fs, static_cast<int>(px), static_cast<int>(py), v.z, v.rhw, attr);
}

}  // namespace d3d8::ref
