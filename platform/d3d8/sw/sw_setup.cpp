// SW's triangle set-up: the reference's coverage (the same edge functions
// on the same fixed-point grid, the same top-left rule) found by carrying
// each edge's quotient from row to row instead of dividing per row, with
// rows handed to the draw's span functions in batches; on a multisampled
// target the loops over four samples are unrolled. The general spans run
// the reference's pixel pipeline one pixel at a time.
#include <algorithm>
#include <cstdint>

#include "platform/d3d8/sw/sw_setup.h"

namespace d3d8::sw {

using front::kMaxSamples;
using ref::SpanRow;

namespace {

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

void GeneralRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri) {
  for (int k = 0; k < tri.count; ++k) {
    const SpanRun& run = tri.run[k];
    SpanRow row;
    RowPlanes(tri, run.y, &row);
    for (int x = run.xa; x <= run.xb; ++x) ref::ShadeRowPixel(ctx, fs, row, x, run.y);
  }
}

void GeneralSampleRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri,
                       const SampleRow* rows, int count) {
  const int n = ctx.samples;
  for (int r = 0; r < count; ++r) {
    const SampleRow& run = rows[r];
    SpanRow row;
    RowPlanes(tri, run.y, &row);
    for (int x = run.from; x <= run.to; ++x) {
      unsigned mask = 0;
      for (int k = 0; k < n; ++k) mask |= (x >= run.lo[k] && x <= run.hi[k]) ? 1u << k : 0u;
      if (mask != 0) ref::ShadeRowSamples(ctx, fs, row, tri.dzdy, x, run.y, mask);
    }
  }
}

void SelectSpans(DrawContext* ctx) {
  ctx->span = &GeneralRows;
  ctx->sampleSpan = &GeneralSampleRows;
  SelectFastSpans(ctx);
}

void DrawTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                  const float* flat) {
  ref::SnappedTriangle t;
  if (!ref::SnapTriangle(ctx, a, b, c, flat, &t)) return;
  const std::int64_t* X = t.X;
  const std::int64_t* Y = t.Y;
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
  // The attribute planes, made when the first batch is shaded: a triangle
  // that covers no pixel centre needs none.
  auto prepare = [&]() {
    ref::MakePlanes(ctx, t, flat, &tri, &fs);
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

}  // namespace d3d8::sw
