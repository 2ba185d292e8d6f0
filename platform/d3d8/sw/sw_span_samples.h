// The SW device's specialised multisampled rows (sw_span.h), four pixels
// at a time: their coverage masks from the row's sample intervals, the
// depth test four samples of a pixel at a time (a pixel's samples sit side
// by side), one colour per pixel from its centre (GroupColour, as for
// single-sampled rows), then each passing sample blended and written: the
// same values as ShadeSamples, sample by sample. Four samples on a 16-bit
// depth buffer, the common case, test and write all sixteen samples of a
// group of four pixels together. The rows are drawn by ShadeSampleRows,
// which a file with wider groups (sw_span_samples_avx2.cpp) hands those
// first; sw_span_samples.cpp has the four-pixel rows.
#pragma once

#include <algorithm>

#include "platform/d3d8/sw/sw_group_colour.h"

#if SW_SIMD
namespace d3d8::sw::span {
inline namespace SW_SPAN_ISA {

// What stays the same for a triangle's samples. kSamples: the target's
// sample count where it is fixed at compile time (the loops over samples
// then unroll), else 0.
template <int kDepth, int kSamples>
struct SampleGrid {
  int samples;      // per pixel, when kSamples is 0
  UINT depthBytes;  // of a sample
  // Where a group of four pixels may be read and written whole.
  int groupEnd;
  // Sample k of the pixel at fx has depth rowZ + dzdx * (fx + ox[k]) + oy[k]
  // (ox, oy: its offset in pixels, oy times the step in y).
  __m128 dzdx;
  __m128 ox[kMaxSamples / 4], oy[kMaxSamples / 4];

  SW_INLINE SampleGrid(const DrawContext& ctx, const TriangleRows& tri, const DepthAccess<kDepth>& depth)
      : samples(ctx.samples),
        depthBytes(depth.bytes()),
        groupEnd(static_cast<int>(std::min(ctx.target->width, ctx.depth ? ctx.depth->width : 0u))),
        dzdx(_mm_set1_ps(tri.dzdx)) {
    const int groups = this->groups();
    const std::int8_t(*pos)[2] = ctx.samplePositions;
    for (int g = 0; g < groups; ++g) {
      alignas(16) float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
      for (int l = 0; l < 4 && 4 * g + l < n(); ++l) {
        a[l] = static_cast<float>(pos[4 * g + l][0]) / 16.0f;
        b[l] = tri.dzdy * (static_cast<float>(pos[4 * g + l][1]) / 16.0f);
      }
      ox[g] = _mm_load_ps(a);
      oy[g] = _mm_load_ps(b);
    }
  }

  // Samples per pixel, and the other counts that follow from it (constants
  // where kSamples is).
  SW_INLINE int n() const { return kSamples != 0 ? kSamples : samples; }
  SW_INLINE int groups() const { return (n() + 3) / 4; }       // of four samples
  SW_INLINE unsigned all() const { return (1u << n()) - 1u; }  // the mask of every sample
  // Bytes of a pixel's samples.
  SW_INLINE std::size_t pixelDepth() const {
    return static_cast<std::size_t>(n()) * (kDepth == kDepth16 ? 2 : depthBytes);
  }
  SW_INLINE std::size_t pixelColour() const { return static_cast<std::size_t>(n()) * 4; }

  // The depths of samples 4g..4g+3 of the pixel at f (fx in every lane).
  SW_INLINE __m128 Depths(__m128 rowZ, __m128 f, int g) const {
    return _mm_add_ps(_mm_add_ps(rowZ, _mm_mul_ps(dzdx, _mm_add_ps(f, ox[g]))), oy[g]);
  }
};

// The pixels [*lo, *hi] of a row with every sample covered.
SW_INLINE void FullyCovered(const SampleRow& run, int n, int* lo, int* hi) {
  int fullLo = run.from, fullHi = run.to;
  for (int k = 0; k < n; ++k) {
    fullLo = run.lo[k] > fullLo ? run.lo[k] : fullLo;
    fullHi = run.hi[k] < fullHi ? run.hi[k] : fullHi;
  }
  *lo = fullLo;
  *hi = fullHi;
}

// --- Four samples on 16-bit depth: sixteen samples at once ----------------
// The sixteen samples of four pixels as two registers of eight 16-bit lanes
// (pixels 0 and 1, 2 and 3, as they are stored), tested, merged and written
// together. Depths are biased into signed range, where signed comparisons
// order them as unsigned ones do. A group at the row's end takes the pixels
// after it along, uncovered (their bytes are written back as they are),
// where the surface's row has them.

// The covered samples of pixels x..x+3 as 16-bit lane masks (pixel i's
// sample k is covered where lo[k] <= x + i <= hi[k]).
SW_INLINE void Cover4x4(const SampleRow& run, int x, bool every, __m128i* cover01, __m128i* cover23) {
  *cover01 = *cover23 = _mm_set1_epi32(-1);
  if (every) return;
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.lo));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.hi));
  auto outside = [&](int i) {
    const __m128i at = _mm_set1_epi32(x + i);
    return _mm_or_si128(_mm_cmplt_epi32(at, lo), _mm_cmpgt_epi32(at, hi));
  };
  *cover01 = _mm_xor_si128(_mm_packs_epi32(outside(0), outside(1)), *cover01);
  *cover23 = _mm_xor_si128(_mm_packs_epi32(outside(2), outside(3)), *cover23);
}

// Pixel i's four sample depths at its centre's fx (lane i of fx), quantised
// and biased, for pixels 0 and 1 (q01) and 2 and 3 (q23).
template <int kDepth, int kSamples>
SW_INLINE void Depths4x4(const SampleGrid<kDepth, kSamples>& grid, __m128 rowZ, __m128 fx, __m128i* q01,
                         __m128i* q23) {
  const __m128i bias = _mm_set1_epi32(32768);
  auto depths = [&](__m128 f) { return _mm_sub_epi32(QuantiseDepth16x4(grid.Depths(rowZ, f, 0)), bias); };
  *q01 = _mm_packs_epi32(depths(_mm_shuffle_ps(fx, fx, 0x00)), depths(_mm_shuffle_ps(fx, fx, 0x55)));
  *q23 = _mm_packs_epi32(depths(_mm_shuffle_ps(fx, fx, 0xAA)), depths(_mm_shuffle_ps(fx, fx, 0xFF)));
}

// Writes the colours of four pixels (`colours`, packed) to the samples at p
// that pass (16-bit lane masks pass01, pass23, as Depths4x4 lays them out),
// blended where kBlend.
template <bool kBlend>
SW_INLINE void WriteSamples4x4(BYTE* p, __m128i colours, const Pixels4& c, __m128i pass01, __m128i pass23,
                               bool every, __m128i alphaFill4) {
  // Each pixel's colour in all four of its lanes.
  const __m128i source[4] = {_mm_shuffle_epi32(colours, 0x00), _mm_shuffle_epi32(colours, 0x55),
                             _mm_shuffle_epi32(colours, 0xAA), _mm_shuffle_epi32(colours, 0xFF)};
  if (every && !kBlend) {
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), source[i]);
    return;
  }
  __m128i old[4];
  for (int i = 0; i < 4; ++i) old[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  if (kBlend && every) {
    // As inside anything drawn before, each pixel's samples may hold one
    // colour: the four pixels are then blended once, each result going to
    // its pixel's four samples.
    __m128i same = _mm_set1_epi32(-1);
    for (int i = 0; i < 4; ++i)
      same = _mm_and_si128(same, _mm_cmpeq_epi32(old[i], _mm_shuffle_epi32(old[i], 0x00)));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
      const __m128i firsts =
          _mm_unpacklo_epi64(_mm_unpacklo_epi32(old[0], old[1]), _mm_unpacklo_epi32(old[2], old[3]));
      const Pixels4 b = Blend4(c, Unpack4(_mm_or_si128(firsts, alphaFill4)));
      const __m128i out = _mm_packus_epi16(b.lo, b.hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi32(out, 0x00));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi32(out, 0x55));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi32(out, 0xAA));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm_shuffle_epi32(out, 0xFF));
      return;
    }
  }
  // Each pixel's passing samples merged into what is stored (16-bit masks
  // widened to the samples' 32-bit colours).
  const __m128i mask[4] = {_mm_unpacklo_epi16(pass01, pass01), _mm_unpackhi_epi16(pass01, pass01),
                           _mm_unpacklo_epi16(pass23, pass23), _mm_unpackhi_epi16(pass23, pass23)};
  for (int i = 0; i < 4; ++i) {
    __m128i out = source[i];
    if (kBlend) {
      const Pixels4 b = Blend4(Unpack4(source[i]), Unpack4(_mm_or_si128(old[i], alphaFill4)));
      out = _mm_packus_epi16(b.lo, b.hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i),
                     _mm_or_si128(_mm_and_si128(mask[i], out), _mm_andnot_si128(mask[i], old[i])));
  }
}

// A group of four pixels (the first `count` in the row) of four samples on
// a 16-bit depth buffer.
template <bool kGouraud, bool kTexture, bool kFog, bool kBlend>
SW_INLINE void DrawGroup4x16(const SampleGrid<kDepth16, 4>& grid, const DepthAccess<kDepth16>& depth,
                             GroupColour<kGouraud, kTexture, kFog>& colour, const SampleRow& run, int x,
                             int count, bool full, __m128 fx, __m128 rowZ, BYTE* depthRow, BYTE* targetRow,
                             __m128i alphaFill4) {
  const __m128i flip = _mm_set1_epi16(-32768);
  __m128i cover01, cover23;
  Cover4x4(run, x, full && count == 4, &cover01, &cover23);
  BYTE* d = depthRow + static_cast<std::size_t>(x) * grid.pixelDepth();
  const __m128i stored01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i stored23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16));
  __m128i q01, q23;
  Depths4x4(grid, rowZ, fx, &q01, &q23);
  const __m128i pass01 =
      _mm_and_si128(cover01, CompareDepthLanes<Lanes16>(depth.func, q01, _mm_xor_si128(stored01, flip)));
  const __m128i pass23 =
      _mm_and_si128(cover23, CompareDepthLanes<Lanes16>(depth.func, q23, _mm_xor_si128(stored23, flip)));
  const int passing01 = _mm_movemask_epi8(pass01), passing23 = _mm_movemask_epi8(pass23);
  if ((passing01 | passing23) == 0) return;
  const Pixels4 c = colour.Shade(fx, count);
  const bool every = (passing01 & passing23) == 0xFFFF;
  WriteSamples4x4<kBlend>(targetRow + static_cast<std::size_t>(x) * grid.pixelColour(),
                          _mm_packus_epi16(c.lo, c.hi), c, pass01, pass23, every, alphaFill4);
  if (!depth.write) return;
  const __m128i depth01 = _mm_xor_si128(q01, flip), depth23 = _mm_xor_si128(q23, flip);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_or_si128(_mm_and_si128(pass01, depth01), _mm_andnot_si128(pass01, stored01)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                   _mm_or_si128(_mm_and_si128(pass23, depth23), _mm_andnot_si128(pass23, stored23)));
}

// --- Any sample count and depth format: pixel by pixel --------------------

// Each of the `count` pixels' covered samples (bit k: sample k) in its
// 32-bit lane; lanes past the row's end are past every interval.
SW_INLINE __m128i CoveredSamples(const SampleRow& run, int n, unsigned all, int x, int count, bool full) {
  if (full) {
    return _mm_and_si128(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(count)),
                         _mm_set1_epi32(static_cast<int>(all)));
  }
  const __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
  __m128i covered = _mm_setzero_si128();
  for (int k = 0; k < n; ++k) {
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(xs, _mm_set1_epi32(run.lo[k])),
                                         _mm_cmpgt_epi32(xs, _mm_set1_epi32(run.hi[k])));
    covered = _mm_or_si128(covered, _mm_andnot_si128(outside, _mm_set1_epi32(1 << k)));
  }
  return covered;
}

// The samples of one pixel (its depths at `d`, its centre at f) that pass
// the depth test, as bits; keeps their quantised depths in zq.
template <int kDepth, int kSamples>
SW_INLINE unsigned PassingSamples(const SampleGrid<kDepth, kSamples>& grid, const DepthAccess<kDepth>& depth,
                                  const BYTE* d, __m128 rowZ, __m128 f, std::uint32_t* zq) {
  unsigned passing = 0;
  for (int g = 0; g < grid.groups(); ++g) {
    const int lanes = grid.n() - 4 * g < 4 ? grid.n() - 4 * g : 4;
    const __m128 z = grid.Depths(rowZ, f, g);
    if (kDepth == kDepth16) {
      const __m128i q = QuantiseDepth16x4(z);
      _mm_store_si128(reinterpret_cast<__m128i*>(&zq[4 * g]), q);
      const __m128i stored = LoadDepth16x4(d + 8 * g, lanes);
      passing |=
          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(CompareDepthLanes(depth.func, q, stored))))
          << (4 * g);
    } else {
      alignas(16) float zs[4];
      _mm_store_ps(zs, z);
      for (int l = 0; l < lanes; ++l) {
        const int k = 4 * g + l;
        zq[k] = QuantiseDepth(depth.format(), zs[l]);
        if (Compare(depth.func, zq[k],
                    LoadDepth(depth.format(), d + static_cast<std::size_t>(k) * depth.bytes())))
          passing |= 1u << k;
      }
    }
  }
  return passing;
}

// Writes colour `source` (in every lane) to the samples of one pixel at p
// that pass (bits of `pass`), blended where kBlend, and their depths zq at d.
template <int kDepth, bool kBlend, int kSamples>
SW_INLINE void WritePixelSamples(const SampleGrid<kDepth, kSamples>& grid, const DepthAccess<kDepth>& depth,
                                 BYTE* p, BYTE* d, __m128i source, unsigned pass, const std::uint32_t* zq,
                                 __m128i alphaFill4) {
  for (int g = 0; g < grid.groups(); ++g) {
    const unsigned bits = (pass >> (4 * g)) & 0xFu;
    if (bits == 0) continue;
    const int lanes = grid.n() - 4 * g < 4 ? grid.n() - 4 * g : 4;
    BYTE* q = p + 16 * g;
    __m128i out = source;
    if (kBlend) {
      const Pixels4 b = Blend4(Unpack4(source), Unpack4(_mm_or_si128(LoadLanes32(q, lanes), alphaFill4)));
      out = _mm_packus_epi16(b.lo, b.hi);
    }
    if (bits == 0xFu) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), out);
    } else {
      StorePassing32(q, out, bits, lanes);
    }
    if (kDepth == kDepth16 && depth.write && bits == 0xFu) {
      const __m128i q16 = PackDepth16(_mm_load_si128(reinterpret_cast<const __m128i*>(&zq[4 * g])));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * g), q16);
    } else if (kDepth != kNoDepth && depth.write) {
      for (int l = 0; l < lanes; ++l) {
        const int k = 4 * g + l;
        if (bits & (1u << l))
          StoreDepth(depth.format(), d + static_cast<std::size_t>(k) * depth.bytes(), zq[k]);
      }
    }
  }
}

// A group of four pixels (the first `count` in the row), pixel by pixel.
template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend, int kSamples>
SW_INLINE void DrawGroup(const SampleGrid<kDepth, kSamples>& grid, const DepthAccess<kDepth>& depth,
                         GroupColour<kGouraud, kTexture, kFog>& colour, const SampleRow& run, int x,
                         int count, bool full, __m128 fx, __m128 rowZ, BYTE* depthRow, BYTE* targetRow,
                         __m128i alphaFill4) {
  // Each pixel's covered samples, and then those that pass the depth test.
  const __m128i covered = CoveredSamples(run, grid.n(), grid.all(), x, count, full);
  unsigned pass[4] = {static_cast<unsigned>(_mm_cvtsi128_si32(covered)),
                      static_cast<unsigned>(Lane<1>(covered)), static_cast<unsigned>(Lane<2>(covered)),
                      static_cast<unsigned>(Lane<3>(covered))};
  alignas(16) std::uint32_t zq[4][kMaxSamples];
  bool any = false;
  alignas(16) float fxs[4];
  _mm_store_ps(fxs, fx);
  for (int i = 0; i < count; ++i) {
    if (kDepth != kNoDepth && pass[i] != 0) {
      const BYTE* d = depthRow + static_cast<std::size_t>(x + i) * grid.pixelDepth();
      pass[i] &= PassingSamples(grid, depth, d, rowZ, _mm_set1_ps(fxs[i]), zq[i]);
    }
    any |= pass[i] != 0;
  }
  if (!any) return;
  const Pixels4 c = colour.Shade(fx, count);
  alignas(16) std::uint32_t col[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(col), _mm_packus_epi16(c.lo, c.hi));
  for (int i = 0; i < count; ++i) {
    if (pass[i] == 0) continue;
    BYTE* p = targetRow + static_cast<std::size_t>(x + i) * grid.pixelColour();
    BYTE* d = kDepth != kNoDepth ? depthRow + static_cast<std::size_t>(x + i) * grid.pixelDepth() : nullptr;
    WritePixelSamples<kDepth, kBlend>(grid, depth, p, d, _mm_set1_epi32(static_cast<int>(col[i])), pass[i],
                                      zq[i], alphaFill4);
  }
}

// Where a row of ShadeSampleRows is drawn: its run, the pixels with every
// sample covered (fullLo..fullHi), the depth at the row's reference column
// (rowZ) and the depth and target rows.
struct SampleRowAt {
  const SampleRow& run;
  int fullLo, fullHi;
  float rowZ;
  BYTE* depthRow;
  BYTE* targetRow;
};

// Shades a triangle's multisampled rows. `colour` is a GroupColour or a
// wider form of it; `wide(grid, depth, at, x)` may draw a wider group of
// pixels from x and returns how many it drew (none: the pixels from x go in
// a group of four).
template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend, int kSamples, typename Colour,
          typename Wide>
SW_INLINE void ShadeSampleRows(const DrawContext& ctx, const TriangleRows& tri, const SampleRow* rows,
                               int rowCount, Colour& colour, Wide wide) {
  const DepthAccess<kDepth> depth(ctx.pixel);
  const SampleGrid<kDepth, kSamples> grid(ctx, tri, depth);
  const __m128i alphaFill4 = AlphaFill4(ctx.pixel);
  GroupColour<kGouraud, kTexture, kFog>& four = colour;
  for (int r = 0; r < rowCount; ++r) {
    const SampleRow& run = rows[r];
    const int y = run.y;
    colour.Row(y, run.from, run.to);
    const float fy = static_cast<float>(y) - tri.ry;
    const float z = tri.z + tri.dzdy * fy;
    const __m128 rowZ = _mm_set1_ps(z);
    int fullLo, fullHi;
    FullyCovered(run, grid.n(), &fullLo, &fullHi);
    BYTE* depthRow = kDepth != kNoDepth ? ctx.depth->Row(static_cast<UINT>(y)) : nullptr;
    BYTE* targetRow = ctx.target->Row(static_cast<UINT>(y));
    const SampleRowAt at{run, fullLo, fullHi, z, depthRow, targetRow};
    for (int x = run.from; x <= run.to;) {
      const int drawn = wide(grid, depth, at, x);
      if (drawn > 0) {
        x += drawn;
        continue;
      }
      const int count = run.to - x + 1 < 4 ? run.to - x + 1 : 4;
      const __m128 fx = four.Fx(x);
      const bool full = x >= fullLo && x + count - 1 <= fullHi;
      x += 4;
      if constexpr (kSamples == 4 && kDepth == kDepth16) {
        if (count == 4 || x <= grid.groupEnd) {
          DrawGroup4x16<kGouraud, kTexture, kFog, kBlend>(grid, depth, four, run, x - 4, count, full, fx,
                                                          rowZ, depthRow, targetRow, alphaFill4);
          continue;
        }
      }
      DrawGroup<kGouraud, kDepth, kTexture, kFog, kBlend>(grid, depth, four, run, x - 4, count, full, fx,
                                                          rowZ, depthRow, targetRow, alphaFill4);
    }
  }
}

}  // namespace SW_SPAN_ISA
}  // namespace d3d8::sw::span
#endif  // SW_SIMD
