// SW's triangle set-up: the reference's coverage (the same edge functions
// on the same fixed-point grid, the same top-left rule) found by carrying
// each edge's quotient from row to row instead of dividing per row, with
// rows handed to the draw's span functions in batches; on a multisampled
// target four samples' quotients are carried side by side in SIMD lanes,
// their first row's found from a reciprocal corrected in integers (with
// exact division where a triangle reaches too far for the lanes). The
// general spans run the reference's pixel pipeline one pixel at a time.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d8/sw/sw_setup.h"

namespace d3d8::sw {

using front::kMaxSamples;
using ref::SpanRow;

namespace {

#if defined(__SSE2__)
// Where `pick` is set, a; elsewhere b.
inline __m128i Pick(__m128i pick, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(pick, a), _mm_andnot_si128(pick, b));
}

// The signed 16-bit minimum of the four lanes of each half of v, in every
// lane of that half.
inline __m128i HalfMinima16(__m128i v) {
  v = _mm_min_epi16(v, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x4E), 0x4E));
  return _mm_min_epi16(v, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1));
}

// Lanes 0..3 of v (16-bit) widened to 32 bits with their signs.
inline __m128i Widen16(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
#endif  // __SSE2__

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
  // As in DrawTriangle, each sample's quotient q and remainder r (0 <= r <
  // m) of c / m are carried from row to row, where c grows by 16 * dx: by dq
  // and dr, with one more to q where r reaches m. An edge along the row
  // keeps c itself in r.
  struct Edge {
    std::int64_t dq, dr, m;
    std::int64_t q[kMaxSamples], r[kMaxSamples];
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
  // Within 2^26 sixteenths of the origin (every vertex of a triangle on the
  // screen or near it) no product below overflows, and the quotients are
  // found from a reciprocal in double, which has them within a unit or two
  // (|c| < 2^56, m >= 16), then corrected: cheaper than dividing.
  const bool nearby = std::all_of(X, X + 3, [](std::int64_t v) { return v > -(1 << 26) && v < (1 << 26); }) &&
                      std::all_of(Y, Y + 3, [](std::int64_t v) { return v > -(1 << 26) && v < (1 << 26); });
  // Sets q and r (0 <= r < m) with v = q * m + r; inv is 1 / m.
  auto split = [nearby, &floorDiv](std::int64_t v, std::int64_t m, double inv, std::int64_t* q,
                                   std::int64_t* r) {
    std::int64_t t = nearby ? static_cast<std::int64_t>(static_cast<double>(v) * inv) : floorDiv(v, m);
    std::int64_t rest = v - t * m;
    // One unit either way without branches (the common corrections), then
    // any further ones.
    const bool low = rest < 0;
    t -= low ? 1 : 0;
    rest += low ? m : 0;
    const bool high = rest >= m;
    t += high ? 1 : 0;
    rest -= high ? m : 0;
    while (rest < 0) {
      --t;
      rest += m;
    }
    while (rest >= m) {
      ++t;
      rest -= m;
    }
    *q = t;
    *r = rest;
  };
  Edge edge[3];
  for (int o = 0; o < 3; ++o) {
    const int i = order[o], j = (i + 1) % 3;
    const std::int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
    const std::int64_t bias = (dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1;
    // The edge's value at the first row's pixel centres; a sample's differs
    // by dx * pos[k][1] - dy * pos[k][0].
    const std::int64_t c0 = dx * (static_cast<std::int64_t>(y0) * 16 - Y[i]) + dy * X[i] - bias;
    Edge& e = edge[o];
    if (dy == 0) {
      e.dq = 0;
      e.dr = 16 * dx;
      e.m = 0;
      for (int k = 0; k < n; ++k) {
        e.q[k] = 0;
        e.r[k] = c0 + dx * pos[k][1];
      }
      continue;
    }
    e.m = 16 * (dy < 0 ? -dy : dy);
    const double inv = 1.0 / static_cast<double>(e.m);
    std::int64_t q, r;
    split(c0, e.m, inv, &q, &r);
    split(16 * dx, e.m, inv, &e.dq, &e.dr);
    for (int k = 0; k < n; ++k) {
      split(r + dx * pos[k][1] - dy * pos[k][0], e.m, inv, &e.q[k], &e.r[k]);
      e.q[k] += q;
    }
  }
  // Rows go to the sample span in batches.
  SampleRow rows[kSampleBatch];
  int count = 0;
  auto shade = [&]() {
    if (!prepared) prepare();
    ctx.sampleSpan(ctx, fs, tri, rows, count);
    count = 0;
  };
  const int bounding = above + below;  // edges that bound x
#if defined(__SSE2__)
  // Four samples side by side, in 32-bit lanes: each sample's quotient and
  // remainder stepped in its lane, the run's bounds then taken in 16-bit
  // lanes (saturated, which keeps their order against the clip rectangle's
  // bounds): for a triangle near the screen whose quotients stay within
  // 2^30 over its rows and whose m is below 2^30 (so that a remainder plus
  // a step, below 2m, fits), on a clip rectangle within 16000 pixels of the
  // origin (so that hi - lo fits too). Other triangles take the loop further
  // on.
  const std::int64_t rowSpan = y1 - y0;
  bool inLanes = nearby && x0 > -16000 && x1 < 16000 && y0 > -32000 && y1 < 32000;
  for (int o = 0; o < bounding && inLanes; ++o) {
    const Edge& e = edge[o];
    const std::int64_t reach = (e.dq < 0 ? -e.dq : e.dq) + 1;
    std::int64_t start = 0;  // the largest |quotient| at the first row
    for (int k = 0; k < n; ++k) start = std::max(start, e.q[k] < 0 ? -e.q[k] : e.q[k]);
    inLanes = e.m < (std::int64_t{1} << 30) && reach < (std::int64_t{1} << 30) &&
              start + rowSpan * reach < (std::int64_t{1} << 30);
  }
  if (inLanes) {
    const int groups = kSamples != 0 ? (kSamples + 3) / 4 : (n + 3) / 4;
    // Edge o's quotients and remainders, four samples to a register.
    __m128i q[3][kMaxSamples / 4], r[3][kMaxSamples / 4], dq[3], dr[3], m[3], mLess1[3];
    for (int o = 0; o < bounding; ++o) {
      const Edge& e = edge[o];
      dq[o] = _mm_set1_epi32(static_cast<int>(e.dq));
      dr[o] = _mm_set1_epi32(static_cast<int>(e.dr));
      m[o] = _mm_set1_epi32(static_cast<int>(e.m));
      mLess1[o] = _mm_set1_epi32(static_cast<int>(e.m - 1));
      auto lane = [n](const std::int64_t* v, int k) { return k < n ? static_cast<int>(v[k]) : 0; };
      for (int g = 0; g < groups; ++g) {
        const int k = 4 * g;
        q[o][g] = _mm_setr_epi32(lane(e.q, k), lane(e.q, k + 1), lane(e.q, k + 2), lane(e.q, k + 3));
        r[o][g] = _mm_setr_epi32(lane(e.r, k), lane(e.r, k + 1), lane(e.r, k + 2), lane(e.r, k + 3));
      }
    }
    // The rows each sample may cover (16-bit lanes 0..3): all of them,
    // unless an edge along the row excludes some (sample k is inside it
    // while dx * (16 y + pos[k][1] - Y) - bias >= 0: from a first row on
    // where dx > 0, up to a last row where dx < 0); none for the lanes past
    // the n samples.
    __m128i first[kMaxSamples / 4], last[kMaxSamples / 4];
    {
      std::int16_t f[kMaxSamples], l[kMaxSamples];
      for (int k = 0; k < 4 * groups; ++k) {
        f[k] = static_cast<std::int16_t>(k < n ? y0 : y1 + 1);
        l[k] = static_cast<std::int16_t>(y1);
      }
      if (along) {
        const int i = order[2];
        const std::int64_t dx = X[(i + 1) % 3] - X[i], yEdge = Y[i];
        for (int k = 0; k < n; ++k) {
          if (dx > 0) {
            // 16 y >= Y - pos: y from ceil((Y - pos) / 16).
            const std::int64_t from = -((pos[k][1] - yEdge) >> 4);
            f[k] =
                static_cast<std::int16_t>(std::max<std::int64_t>(f[k], std::min<std::int64_t>(from, y1 + 1)));
          } else {
            // 16 y <= Y - pos - 1.
            const std::int64_t to = (yEdge - pos[k][1] - 1) >> 4;
            l[k] =
                static_cast<std::int16_t>(std::min<std::int64_t>(l[k], std::max<std::int64_t>(to, y0 - 1)));
          }
        }
      }
      for (int g = 0; g < groups; ++g) {
        const std::int16_t* a = f + 4 * g;
        const std::int16_t* b = l + 4 * g;
        first[g] = _mm_setr_epi16(a[0], a[1], a[2], a[3], 0, 0, 0, 0);
        last[g] = _mm_setr_epi16(b[0], b[1], b[2], b[3], 0, 0, 0, 0);
      }
    }
    // Lanes 0..3 bound x from above (hi), lanes 4..7 hold minus the bound
    // from below (lo = -min(...)): each clamped to the pixels' range, one
    // beyond it meaning none.
    auto halves = [](int a, int b) {
      return _mm_setr_epi16(static_cast<short>(a), static_cast<short>(a), static_cast<short>(a),
                            static_cast<short>(a), static_cast<short>(b), static_cast<short>(b),
                            static_cast<short>(b), static_cast<short>(b));
    };
    const __m128i upper = halves(x1, -x0), lower = halves(x0 - 1, -(x1 + 1));
    const __m128i none = halves(x1 + 1, -(x0 - 1));  // lo and minus hi of a sample with no run
    const __m128i noneHi = _mm_set1_epi16(static_cast<short>(x1));
    // kShape: 0 one edge from above and one from below (and one along the
    // row), 1 two from above, 2 two from below.
    auto rowsOf = [&](auto kShape) {
      constexpr int kForm = decltype(kShape)::value;
      for (int y = y0; y <= y1; ++y) {
        SampleRow& row = rows[count];
        row.y = y;
        const __m128i yy = _mm_set1_epi16(static_cast<short>(y));
        __m128i ends = none;  // the smallest lo, minus the largest hi
        for (int g = 0; g < groups; ++g) {
          // The quotients of this row for samples 4g..4g+3, then one row down.
          __m128i now[3];
          for (int o = 0; o < (kForm == 0 ? 2 : 3); ++o) {
            now[o] = q[o][g];
            const __m128i next = _mm_add_epi32(r[o][g], dr[o]);
            const __m128i wrap = _mm_cmpgt_epi32(next, mLess1[o]);
            q[o][g] = _mm_sub_epi32(_mm_add_epi32(now[o], dq[o]), wrap);
            r[o][g] = _mm_sub_epi32(next, _mm_and_si128(wrap, m[o]));
          }
          __m128i bounds;
          if (kForm == 0) {
            bounds = _mm_packs_epi32(now[0], now[1]);
          } else if (kForm == 1) {
            bounds = _mm_min_epi16(_mm_packs_epi32(now[0], now[2]), _mm_packs_epi32(now[1], now[2]));
          } else {
            bounds = _mm_min_epi16(_mm_packs_epi32(now[0], now[1]), _mm_packs_epi32(now[0], now[2]));
          }
          bounds = _mm_max_epi16(_mm_min_epi16(bounds, upper), lower);
          // Lanes 0..3: lo and whether the sample has no run (lo > hi, or
          // a row it may not cover).
          const __m128i swapped = _mm_shuffle_epi32(bounds, 0x4E);
          const __m128i empty =
              _mm_or_si128(_mm_cmplt_epi16(_mm_add_epi16(bounds, swapped), _mm_setzero_si128()),
                           _mm_or_si128(_mm_cmplt_epi16(yy, first[g]), _mm_cmpgt_epi16(yy, last[g])));
          // lo, minus hi; for a sample with no run, x1 + 1 and minus x0 - 1.
          const __m128i loHi =
              Pick(_mm_unpacklo_epi64(empty, empty), none, _mm_sub_epi16(_mm_setzero_si128(), swapped));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(row.lo + 4 * g), Widen16(loHi));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(row.hi + 4 * g), Widen16(Pick(empty, noneHi, bounds)));
          ends = _mm_min_epi16(ends, loHi);
        }
        ends = HalfMinima16(ends);
        row.from = static_cast<std::int16_t>(_mm_extract_epi16(ends, 0));
        row.to = -static_cast<std::int16_t>(_mm_extract_epi16(ends, 4));
        count += row.from <= row.to ? 1 : 0;
        if (count == kSampleBatch) shade();
      }
    };
    if (!along && above == 2) {
      rowsOf(std::integral_constant<int, 1>{});
    } else if (!along) {
      rowsOf(std::integral_constant<int, 2>{});
    } else {
      rowsOf(std::integral_constant<int, 0>{});
    }
    if (count > 0) shade();
    return;
  }
#endif  // __SSE2__
  for (int y = y0; y <= y1; ++y) {
    SampleRow& row = rows[count];
    row.y = y;
    row.from = x1 + 1;
    row.to = x0 - 1;
    for (int k = 0; k < n; ++k) {
      std::int64_t hi = std::min<std::int64_t>(x1, edge[0].q[k]);
      if (above == 2) hi = std::min(hi, edge[1].q[k]);
      std::int64_t lo = std::max<std::int64_t>(x0, -edge[above].q[k]);
      if (below == 2) lo = std::max(lo, -edge[above + 1].q[k]);
      const bool outside = along && edge[2].r[k] < 0;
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
      for (int k = 0; k < n; ++k) {
        e.q[k] += e.dq;
        e.r[k] += e.dr;
        if (e.m != 0 && e.r[k] >= e.m) {
          e.r[k] -= e.m;
          ++e.q[k];
        }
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
