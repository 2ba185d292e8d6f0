// The SW device's texture sampling four pixels at a time (SSE2): bilinear
// samples of a wrapped power-of-two texture with the bytes of the reference's bilinear Sample,
// and for a magnified texture the columns of a row mixed down once.
#pragma once

#include "platform/d3d8/sw/sw_lanes.h"

#if SW_SIMD
namespace d3d8::sw::span {
inline namespace SW_SPAN_ISA {

// The reference's bilinear sample for one pixel, as 32-bit lanes
// blue, green, red, alpha: each texel row mixed across (products and sums
// below 2^16 in madd's lanes), then the two rows down in float, where every
// value is an integer below 2^24 and so exact.
SW_INLINE __m128i MixBilinear(const std::uint32_t* ra, const std::uint32_t* rb, int xa, int xb,
                              __m128i wxPair, __m128 wTop, __m128 wBottom) {
  __m128i top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(ra[xa])),
                                  _mm_cvtsi32_si128(static_cast<int>(ra[xb])));
  __m128i bottom = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(rb[xa])),
                                     _mm_cvtsi32_si128(static_cast<int>(rb[xb])));
  __m128i zero = _mm_setzero_si128();
  __m128i h0 = _mm_madd_epi16(_mm_unpacklo_epi8(top, zero), wxPair);
  __m128i h1 = _mm_madd_epi16(_mm_unpacklo_epi8(bottom, zero), wxPair);
  __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(h0), wTop), _mm_mul_ps(_mm_cvtepi32_ps(h1), wBottom));
  sum = _mm_add_ps(sum, _mm_set1_ps(32768.0f));
  return _mm_srli_epi32(_mm_cvttps_epi32(sum), 16);
}

// TexelCoord(t, size) - 0.5 and its floor for two lanes: the integer part
// and the 8-bit weight, as in the reference's bilinear Sample.
SW_INLINE void TexelSplit(__m128d t, __m128d size, __m128i* index, __m128i* weight) {
  __m128d v = _mm_mul_pd(t, size);
  v = _mm_max_pd(v, _mm_set1_pd(-1073741824.0));
  v = _mm_min_pd(v, _mm_set1_pd(1073741824.0));
  v = _mm_sub_pd(v, _mm_set1_pd(0.5));
  __m128d i = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
  i = _mm_sub_pd(i, _mm_and_pd(_mm_cmpgt_pd(i, v), _mm_set1_pd(1.0)));
  *index = _mm_cvttpd_epi32(i);
  *weight = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(v, i), _mm_set1_pd(256.0)));
}

// The two texel rows a v coordinate falls between and the weight of the
// second, as the reference's bilinear Sample finds them.
struct TexelRows {
  const std::uint32_t* ra = nullptr;
  const std::uint32_t* rb = nullptr;
  int wy = 0;
};

SW_INLINE TexelRows FixedRows(const TextureView& t, float v) {
  __m128i iy, wy;
  TexelSplit(_mm_set1_pd(static_cast<double>(v)), _mm_set1_pd(static_cast<double>(t.height)), &iy, &wy);
  int y = _mm_cvtsi128_si32(iy);
  return TexelRows{t.texels + static_cast<std::ptrdiff_t>(y & (t.height - 1)) * t.width,
                   t.texels + static_cast<std::ptrdiff_t>((y + 1) & (t.height - 1)) * t.width,
                   _mm_cvtsi128_si32(wy)};
}

// TexelSplit for four coordinates t in float, where that gives the same
// numbers: s = t * size is exact (size is a power of two), and for
// 2^-20 <= |s| < 2^22 (or s = 0) so is s - 0.5 in double, and then floor(s -
// 0.5) and the weight floor(frac(s - 0.5) * 256) are the high bits and the
// low eight bits of F = floor(256 s) - 128, which integers hold exactly.
// False (nothing written) when a lane is outside that range.
SW_INLINE bool TexelSplitFloat(__m128 t, int size, __m128i* index, __m128i* weight) {
  __m128 s = _mm_mul_ps(t, _mm_set1_ps(static_cast<float>(size) * 256.0f));
  __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), s);
  __m128 ok =
      _mm_and_ps(_mm_cmplt_ps(a, _mm_set1_ps(1073741824.0f)),
                 _mm_or_ps(_mm_cmpge_ps(a, _mm_set1_ps(1.0f / 4096.0f)), _mm_cmpeq_ps(a, _mm_setzero_ps())));
  if (_mm_movemask_ps(ok) != 0xF) return false;
  // Truncation, one down where it went up (|s| < 2^30: exact both ways).
  __m128i i = _mm_cvttps_epi32(s);
  i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), s)));
  __m128i f = _mm_sub_epi32(i, _mm_set1_epi32(128));
  *index = _mm_srai_epi32(f, 8);
  *weight = _mm_and_si128(f, _mm_set1_epi32(255));
  return true;
}

// TexelSplit for four coordinates, in float where it can be.
SW_INLINE void TexelSplit4(__m128 t, int size, __m128i* index, __m128i* weight) {
  if (TexelSplitFloat(t, size, index, weight)) return;
  __m128d sized = _mm_set1_pd(static_cast<double>(size));
  __m128i i0, i1, w0, w1;
  TexelSplit(_mm_cvtps_pd(t), sized, &i0, &w0);
  TexelSplit(_mm_cvtps_pd(_mm_movehl_ps(t, t)), sized, &i1, &w1);
  *index = _mm_unpacklo_epi64(i0, i1);
  *weight = _mm_unpacklo_epi64(w0, w1);
}
// The reference's bilinear Sample for four pixels (two-pixel halves of 16-bit channels);
// `fixed` gives the texel rows when v is the same for all four.
SW_INLINE Pixels4 SampleLinearWrap4(const TextureView& t, __m128 u, __m128 v, const TexelRows* fixed) {
  __m128i ix, wx;
  TexelSplit4(u, t.width, &ix, &wx);
  const int mx = t.width - 1;
  const __m128i xm = _mm_and_si128(ix, _mm_set1_epi32(mx));
  const int xa[4] = {_mm_cvtsi128_si32(xm), Lane<1>(xm), Lane<2>(xm), Lane<3>(xm)};
  const int xb[4] = {(xa[0] + 1) & mx, (xa[1] + 1) & mx, (xa[2] + 1) & mx, (xa[3] + 1) & mx};
  // Per pixel, the 16-bit weight pair (256 - wx, wx) for madd.
  __m128i pairs = _mm_or_si128(_mm_slli_epi32(wx, 16), _mm_sub_epi32(_mm_set1_epi32(256), wx));
  __m128i pair[4] = {_mm_shuffle_epi32(pairs, 0x00), _mm_shuffle_epi32(pairs, 0x55),
                     _mm_shuffle_epi32(pairs, 0xAA), _mm_shuffle_epi32(pairs, 0xFF)};
  __m128i p0, p1, p2, p3;
  if (fixed) {
    __m128 wTop = _mm_set1_ps(static_cast<float>(256 - fixed->wy));
    __m128 wBottom = _mm_set1_ps(static_cast<float>(fixed->wy));
    p0 = MixBilinear(fixed->ra, fixed->rb, xa[0], xb[0], pair[0], wTop, wBottom);
    p1 = MixBilinear(fixed->ra, fixed->rb, xa[1], xb[1], pair[1], wTop, wBottom);
    p2 = MixBilinear(fixed->ra, fixed->rb, xa[2], xb[2], pair[2], wTop, wBottom);
    p3 = MixBilinear(fixed->ra, fixed->rb, xa[3], xb[3], pair[3], wTop, wBottom);
  } else {
    __m128i iy, wy;
    TexelSplit4(v, t.height, &iy, &wy);
    const int my = t.height - 1;
    const __m128i ym = _mm_and_si128(iy, _mm_set1_epi32(my));
    const int ya[4] = {_mm_cvtsi128_si32(ym), Lane<1>(ym), Lane<2>(ym), Lane<3>(ym)};
    // The row weights as floats (integers up to 256, exact).
    __m128 bottomF = _mm_cvtepi32_ps(wy);
    __m128 topF = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(256), wy));
    auto mix = [&](int i, __m128 top, __m128 bottom) {
      const std::uint32_t* ra = t.texels + static_cast<std::ptrdiff_t>(ya[i]) * t.width;
      const std::uint32_t* rb = t.texels + static_cast<std::ptrdiff_t>((ya[i] + 1) & my) * t.width;
      return MixBilinear(ra, rb, xa[i], xb[i], pair[i], top, bottom);
    };
    p0 = mix(0, _mm_shuffle_ps(topF, topF, 0x00), _mm_shuffle_ps(bottomF, bottomF, 0x00));
    p1 = mix(1, _mm_shuffle_ps(topF, topF, 0x55), _mm_shuffle_ps(bottomF, bottomF, 0x55));
    p2 = mix(2, _mm_shuffle_ps(topF, topF, 0xAA), _mm_shuffle_ps(bottomF, bottomF, 0xAA));
    p3 = mix(3, _mm_shuffle_ps(topF, topF, 0xFF), _mm_shuffle_ps(bottomF, bottomF, 0xFF));
  }
  return Pixels4{_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)};
}

// A fixed pair of texel rows mixed down once for a run of columns, for
// spans that sample the same few columns many times (a magnified texture).
// Column k holds, per channel, V = top * (256 - wy) + bottom * wy of texel
// column (first + k) mod width, less 32768 so that it fits a signed 16-bit
// lane; then a sample is (V(x) * (256 - wx) + V(x + 1) * wx + 32768) >> 16,
// the same sum as the reference's in another order, and the 32768 * 256
// taken off comes back as a constant.
struct MixedColumns {
  static constexpr int kMax = 64;
  int first = 0;
  alignas(16) std::int16_t v[(kMax + 1) * 4];
};

// Mixes `count` (2..kMax) columns from `first` (unwrapped) of `rows`.
SW_INLINE void MixColumns(const TextureView& t, const TexelRows& rows, int first, int count,
                          MixedColumns* out) {
  const int mx = t.width - 1;
  const __m128i wyPair = _mm_set1_epi32(
      static_cast<int>((static_cast<unsigned>(rows.wy) << 16) | static_cast<unsigned>(256 - rows.wy)));
  const __m128i bias = _mm_set1_epi32(32768), zero = _mm_setzero_si128();
  auto column = [&](int k) {
    int c = (first + k) & mx;
    __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(rows.ra[c])),
                                     _mm_cvtsi32_si128(static_cast<int>(rows.rb[c])));
    return _mm_sub_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(pair, zero), wyPair), bias);
  };
  out->first = first;
  for (int k = 0; k < count; k += 2) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out->v + 4 * k), _mm_packs_epi32(column(k), column(k + 1)));
  }
}

// The reference's bilinear Sample for four pixels from mixed columns; false (nothing
// written) where a coordinate needs the double form or a pixel of the span
// (lanes in `inSpan`) lies outside them. Lanes past the span read column 0.
SW_INLINE bool SampleColumns4(const TextureView& t, const MixedColumns& cols, int count, __m128i inSpan,
                              __m128 u, Pixels4* out) {
  __m128i ix, wx;
  if (!TexelSplitFloat(u, t.width, &ix, &wx)) return false;
  __m128i k = _mm_sub_epi32(ix, _mm_set1_epi32(cols.first));
  // Every k in 0 .. count - 2, so that k + 1 is a column too.
  const __m128i outside =
      _mm_or_si128(_mm_cmplt_epi32(k, _mm_setzero_si128()), _mm_cmpgt_epi32(k, _mm_set1_epi32(count - 2)));
  if (_mm_movemask_epi8(_mm_and_si128(outside, inSpan)) != 0) return false;
  k = _mm_andnot_si128(outside, k);
  const __m128i pairs = _mm_or_si128(_mm_slli_epi32(wx, 16), _mm_sub_epi32(_mm_set1_epi32(256), wx));
  const __m128i back = _mm_set1_epi32(8388608 + 32768);
  auto sample = [&](int lane, __m128i pair) {
    __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.v + 4 * lane));
    __m128i mixed = _mm_madd_epi16(_mm_unpacklo_epi16(both, _mm_srli_si128(both, 8)), pair);
    return _mm_srli_epi32(_mm_add_epi32(mixed, back), 16);
  };
  __m128i p0 = sample(_mm_cvtsi128_si32(k), _mm_shuffle_epi32(pairs, 0x00));
  __m128i p1 = sample(Lane<1>(k), _mm_shuffle_epi32(pairs, 0x55));
  __m128i p2 = sample(Lane<2>(k), _mm_shuffle_epi32(pairs, 0xAA));
  __m128i p3 = sample(Lane<3>(k), _mm_shuffle_epi32(pairs, 0xFF));
  *out = Pixels4{_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)};
  return true;
}
}  // namespace SW_SPAN_ISA
}  // namespace d3d8::sw::span
#endif  // SW_SIMD
