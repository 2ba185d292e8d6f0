// Set-up and scan conversion: triangles with fixed-point edge functions (4
// fractional bits) and the top-left fill rule, so that an edge shared by two
// triangles is drawn exactly once; lines stepped along their major axis;
// points. Pixel centres sit on integer coordinates. Attributes are planes
// evaluated at each pixel from the triangle's first vertex, so a pixel's
// value never depends on which pixels were visited before it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/d3d8/ref/ref_pixel.h"

namespace d3d8::ref {

namespace {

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
void ChooseFilters(const DrawContext& ctx, float d1x, float d1y, float d2x, float d2y, float inv,
                   const ScreenVertex* v[3], FragmentSetup* fs) {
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

// A triangle on a multisampled target: each row's covered samples (the
// same edge functions and fill rule, at the sample positions) go to the
// draw's sample span. Vertices in counter-clockwise order (non-negative
// area). kSamples: the sample count where it is known when compiling (the
// loops over samples are then unrolled), else 0.
template <int kSamples, typename Prepare>
void DrawSamples(const DrawContext& ctx, const std::int64_t* X, const std::int64_t* Y, std::int64_t minX,
                 std::int64_t maxX, std::int64_t minY, std::int64_t maxY, const TriangleRows& tri,
                 const FragmentSetup& fs, Prepare& prepare, const bool& prepared) {
  const int n = kSamples != 0 ? kSamples : ctx.samples;
  const std::int8_t(*pos)[2] = ctx.samplePositions;
  // Pixels with a sample position inside the bounding box (offsets -8..7).
  const int x0 = static_cast<int>(std::max<std::int64_t>((minX + 8) >> 4, ctx.clipX0));
  const int x1 = static_cast<int>(std::min<std::int64_t>((maxX + 8) >> 4, ctx.clipX1 - 1));
  const int y0 = static_cast<int>(std::max<std::int64_t>((minY + 8) >> 4, ctx.clipY0));
  const int y1 = static_cast<int>(std::min<std::int64_t>((maxY + 8) >> 4, ctx.clipY1 - 1));
  if (x0 > x1 || y0 > y1) return;
  // Sample k of pixel x is inside edge i while c + m * x >= 0 (dy < 0) or
  // c - m * x >= 0 (dy > 0), with m = 16 * |dy| and c fixed by the row and
  // the sample: x from -floor(c / m) on, or up to floor(c / m). An edge
  // along the row (dy = 0) covers its samples while c >= 0.
  //
  // c is the edge's value at the row's pixel centres, c0, plus an offset of
  // the sample's own. As in DrawTriangle, the quotient q and remainder r
  // (0 <= r < m) of c0 / m are carried from row to row, where c0 grows by
  // 16 * dx; with the offset's quotient oq and remainder orem, sample k's
  // quotient is q + oq + 1 where r + orem reaches m, and q + oq below.
  struct Edge {
    std::int64_t q, r, dq, dr, m;
    std::int64_t oq[kMaxSamples], orem[kMaxSamples];
  };
  auto floorDiv = [](std::int64_t n, std::int64_t d) {  // d > 0
    const std::int64_t t = n / d;
    return (n % d != 0 && n < 0) ? t - 1 : t;
  };
  // The edges in this order: those that bound x from above, those that bound
  // it from below, then the one along the row if there is one (a triangle
  // has at most one).
  int order[3], above = 0, below = 0;
  for (int i = 0; i < 3; ++i) {
    if (Y[(i + 1) % 3] > Y[i]) order[above++] = i;
  }
  for (int i = 0; i < 3; ++i) {
    if (Y[(i + 1) % 3] < Y[i]) order[above + below++] = i;
  }
  const bool along = above + below < 3;
  for (int i = 0; i < 3; ++i) {
    if (Y[(i + 1) % 3] == Y[i]) order[2] = i;
  }
  Edge edge[3];
  for (int o = 0; o < 3; ++o) {
    const int i = order[o], j = (i + 1) % 3;
    const std::int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
    const std::int64_t bias = (dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1;
    const std::int64_t c0 = dx * (static_cast<std::int64_t>(y0) * 16 - Y[i]) + dy * X[i] - bias;
    Edge& e = edge[o];
    if (dy == 0) {
      // Along the row: c0 in r, each sample's offset in orem.
      e.q = e.dq = 0;
      e.r = c0;
      e.dr = 16 * dx;
      e.m = 0;
      for (int k = 0; k < n; ++k) {
        e.oq[k] = 0;
        e.orem[k] = dx * pos[k][1];
      }
      continue;
    }
    e.m = 16 * (dy < 0 ? -dy : dy);
    e.q = floorDiv(c0, e.m);
    e.r = c0 - e.q * e.m;
    e.dq = floorDiv(16 * dx, e.m);
    e.dr = 16 * dx - e.dq * e.m;
    for (int k = 0; k < n; ++k) {
      const std::int64_t offset = dx * pos[k][1] - dy * pos[k][0];
      e.oq[k] = floorDiv(offset, e.m);
      e.orem[k] = offset - e.oq[k] * e.m;
    }
  }
  auto quotient = [](const Edge& e, int k) { return e.q + e.oq[k] + (e.r + e.orem[k] >= e.m ? 1 : 0); };
  // Rows go to the sample span in batches.
  SampleRow rows[kSampleBatch];
  int count = 0;
  auto shade = [&]() {
    if (!prepared) prepare();
    ctx.sampleSpan(ctx, fs, tri, rows, count);
    count = 0;
  };
  for (int y = y0; y <= y1; ++y) {
    SampleRow& row = rows[count];
    row.y = y;
    row.from = x1 + 1;
    row.to = x0 - 1;
    for (int k = 0; k < n; ++k) {
      std::int64_t hi = std::min<std::int64_t>(x1, quotient(edge[0], k));
      if (above == 2) hi = std::min(hi, quotient(edge[1], k));
      std::int64_t lo = std::max<std::int64_t>(x0, -quotient(edge[above], k));
      if (below == 2) lo = std::max(lo, -quotient(edge[above + 1], k));
      const bool outside = along && edge[2].r + edge[2].orem[k] < 0;
      if (outside || lo > hi) {
        // No sample k on this row.
        row.lo[k] = x1 + 1;
        row.hi[k] = x1;
        continue;
      }
      row.lo[k] = static_cast<int>(lo);
      row.hi[k] = static_cast<int>(hi);
      row.from = std::min(row.from, row.lo[k]);
      row.to = std::max(row.to, row.hi[k]);
    }
    // One row down.
    for (int o = 0; o < 3; ++o) {
      Edge& e = edge[o];
      e.q += e.dq;
      e.r += e.dr;
      if (e.m != 0 && e.r >= e.m) {
        e.r -= e.m;
        ++e.q;
      }
    }
    if (row.from > row.to) continue;
    if (++count == kSampleBatch) shade();
  }
  if (count > 0) shade();
}

}  // namespace

void DrawTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                  const float* flat) {
  const ScreenVertex* v[3] = {&a, &b, &c};
  std::int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = Snap(v[i]->x);
    Y[i] = Snap(v[i]->y);
  }
  std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  // Positive area: clockwise on the screen (y grows downward).
  if ((ctx.cull == D3DCULL_CW && area > 0) || (ctx.cull == D3DCULL_CCW && area < 0)) return;
  if (ctx.fill == D3DFILL_POINT) {
    for (int i = 0; i < 3; ++i) DrawPoint(ctx, *v[i], flat);
    return;
  }
  if (ctx.fill == D3DFILL_WIREFRAME) {
    for (int i = 0; i < 3; ++i) DrawLine(ctx, *v[i], *v[(i + 1) % 3], false, flat);
    return;
  }
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }

  // Pixels whose centres may be inside, within the clip rectangle.
  std::int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  std::int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  int x0 = static_cast<int>(std::max<std::int64_t>((minX + 15) >> 4, ctx.clipX0));
  int x1 = static_cast<int>(std::min<std::int64_t>(maxX >> 4, ctx.clipX1 - 1));
  int y0 = static_cast<int>(std::max<std::int64_t>((minY + 15) >> 4, ctx.clipY0));
  int y1 = static_cast<int>(std::min<std::int64_t>(maxY >> 4, ctx.clipY1 - 1));
  if ((x0 > x1 || y0 > y1) && ctx.samples == 1) return;

  // Edge functions, biased so that "inside" is >= 0 under the top-left rule.
  std::int64_t e[3], stepX[3], stepY[3];
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    std::int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
    bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    e[i] = dx * (static_cast<std::int64_t>(y0) * 16 - Y[i]) -
           dy * (static_cast<std::int64_t>(x0) * 16 - X[i]) - (topLeft ? 0 : 1);
    stepX[i] = -dy * 16;
    stepY[i] = dx * 16;
  }

  // The pixels of each row inside all three edges, in batches of rows. Each
  // edge function is linear in x, so it bounds the row's run from one side;
  // found by division instead of testing each pixel of the bounding box.
  TriangleRows tri;
  FragmentSetup fs;
  bool prepared = false;
  // The attribute planes from the snapped positions, made when the first
  // batch is shaded: a triangle that covers no pixel centre needs none.
  auto prepare = [&]() {
    float rx = static_cast<float>(X[0]) / 16.0f, ry = static_cast<float>(Y[0]) / 16.0f;
    float d1x = static_cast<float>(X[1] - X[0]) / 16.0f, d1y = static_cast<float>(Y[1] - Y[0]) / 16.0f;
    float d2x = static_cast<float>(X[2] - X[0]) / 16.0f, d2y = static_cast<float>(Y[2] - Y[0]) / 16.0f;
    float inv = 1.0f / (d1x * d2y - d2x * d1y);
    auto plane = [&](float a0, float a1, float a2) {
      float da1 = a1 - a0, da2 = a2 - a0;
      return Gradient{a0, (da1 * d2y - da2 * d1y) * inv, (da2 * d1x - da1 * d2x) * inv};
    };
    Gradient gz = plane(v[0]->z, v[1]->z, v[2]->z);
    Gradient gr = plane(v[0]->rhw, v[1]->rhw, v[2]->rhw);
    fs.attrCount = ctx.attrCount;
    fs.gouraud = ctx.gouraud;
    if (!ctx.gouraud) fs.flat = FlatColour(flat);
    tri.rx = rx;
    tri.ry = ry;
    tri.z = gz.base;
    tri.dzdx = gz.dx;
    tri.dzdy = gz.dy;
    tri.rhw = gr.base;
    tri.drdx = gr.dx;
    tri.drdy = gr.dy;
    int i = ctx.gouraud ? 0 : kAttrTex0;
    for (; i < ctx.attrCount; ++i) {
      Gradient g = plane(v[0]->a[i] * v[0]->rhw, v[1]->a[i] * v[1]->rhw, v[2]->a[i] * v[2]->rhw);
      tri.a[i] = g.base;
      tri.dadx[i] = g.dx;
      tri.dady[i] = g.dy;
    }
    if (ctx.pixel.stages > 0) ChooseFilters(ctx, d1x, d1y, d2x, d2y, inv, v, &fs);
    prepared = true;
  };
  auto shade = [&]() {
    if (!prepared) prepare();
    ctx.span(ctx, fs, tri);
    tri.count = 0;
  };
  if (ctx.samples > 1) {
    if (ctx.samples == 4) {
      DrawSamples<4>(ctx, X, Y, minX, maxX, minY, maxY, tri, fs, prepare, prepared);
    } else {
      DrawSamples<0>(ctx, X, Y, minX, maxX, minY, maxY, tri, fs, prepare, prepared);
    }
    return;
  }
  const int span = x1 - x0;
  // Along a row, edge i is ev + sx * k for pixel k (sx = stepX[i]); it is at
  // least zero from k = -floor(ev / m) on where sx > 0 and up to
  // k = floor(ev / m) where sx < 0, with m = |sx|. Each edge carries that
  // quotient q and the remainder r (0 <= r < m) from row to row, where ev
  // grows by stepY, so a triangle divides twice per edge instead of once per
  // edge and row. An edge along the row (sx = 0) keeps ev in r, q = 0, and
  // excludes the row while ev is negative.
  std::int64_t q[3], r[3], dq[3], dr[3], m[3];
  bool upper[3];
  auto floorDiv = [](std::int64_t n, std::int64_t d) {
    std::int64_t t = n / d;
    return (n % d != 0 && n < 0) ? t - 1 : t;
  };
  for (int i = 0; i < 3; ++i) {
    upper[i] = stepX[i] < 0;
    if (stepX[i] == 0) {
      q[i] = 0;
      r[i] = e[i];
      dq[i] = 0;
      dr[i] = stepY[i];
      m[i] = INT64_MAX;
    } else {
      m[i] = stepX[i] < 0 ? -stepX[i] : stepX[i];
      q[i] = floorDiv(e[i], m[i]);
      r[i] = e[i] - q[i] * m[i];
      dq[i] = floorDiv(stepY[i], m[i]);
      dr[i] = stepY[i] - dq[i] * m[i];
    }
  }
  tri.count = 0;
  for (int y = y0; y <= y1; ++y) {
    std::int64_t lo = 0, hi = span;
    bool outside = false;
    for (int i = 0; i < 3; ++i) {
      lo = std::max(lo, upper[i] ? lo : -q[i]);
      hi = std::min(hi, upper[i] ? q[i] : hi);
      outside |= r[i] < 0;
      q[i] += dq[i];
      r[i] += dr[i];
      const bool wrap = r[i] >= m[i];
      r[i] -= wrap ? m[i] : 0;
      q[i] += wrap;
    }
    if (outside || lo > hi) continue;
    tri.run[tri.count++] = SpanRun{y, x0 + static_cast<int>(lo), x0 + static_cast<int>(hi)};
    if (tri.count == kRunBatch) shade();
  }
  if (tri.count > 0) shade();
}

void DrawLine(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, bool lastPixel,
              const float* flat) {
  FragmentSetup fs;
  fs.attrCount = ctx.attrCount;
  fs.gouraud = ctx.gouraud;
  if (!ctx.gouraud) fs.flat = FlatColour(flat);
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
  if (!ctx.gouraud) fs.flat = FlatColour(flat);
  float attr[kMaxAttr];
  for (int i = 0; i < ctx.attrCount; ++i) attr[i] = v.a[i] * v.rhw;
  ShadeFragment(ctx, fs, static_cast<int>(px), static_cast<int>(py), v.z, v.rhw, attr);
}

}  // namespace d3d8::ref
