// The SW device's span shading: the pixel pipeline of the reference
// rasteriser (ref/) specialised for the states most draws use.
//
// The general form is the reference one (ShadeFragment per fragment). For the states
// most draws use (a 32-bit target with every channel written, no alpha test,
// no fog or exponential fog, no blending or source-alpha blending, no
// texture stage or one stage modulating a texture with the vertex colour)
// a form specialised at compile time drops the tests of states that cannot
// change within a draw. Both evaluate every value with the same operations in
// the same order, so a pixel gets the same bytes whichever form draws it.
// The specialised form shades four pixels at a time with SSE2 (part of every
// x86-64 processor); see "Four pixels at a time" below. On a multisampled
// target it also tests and writes four samples of a pixel at a time.
// Without SSE2 (another processor) every draw takes the general form.
#if defined(__SSE2__)
#define SW_SIMD 1
#include <emmintrin.h>
#else
#define SW_SIMD 0
#endif

#include <cstring>

#include "platform/d3d8/sw/sw_internal.h"

namespace d3d8::sw {

using namespace ref;

#if SW_SIMD
namespace {

// Depth access of the specialised form.
enum DepthKind { kNoDepth, kDepth16, kDepthAny };
// What the one texture stage does with its alpha.
enum StageAlpha { kAlphaDiffuse, kAlphaTexture, kAlphaModulate };

// The stage-0 alpha of a stage that modulates a texture with the vertex
// colour; -1 when its alpha operation is none of the forms handled here.
int StageAlphaKind(const StageConfig& st) {
  auto isTex = [](DWORD a) { return a == D3DTA_TEXTURE; };
  // In stage 0 the current colour is the vertex colour.
  auto isDiffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
  switch (st.alphaOp) {
    case D3DTOP_DISABLE:
      return kAlphaDiffuse;
    case D3DTOP_SELECTARG1:
      return isTex(st.alphaArg1) ? kAlphaTexture : (isDiffuse(st.alphaArg1) ? kAlphaDiffuse : -1);
    case D3DTOP_SELECTARG2:
      return isTex(st.alphaArg2) ? kAlphaTexture : (isDiffuse(st.alphaArg2) ? kAlphaDiffuse : -1);
    case D3DTOP_MODULATE:
      return ((isTex(st.alphaArg1) && isDiffuse(st.alphaArg2)) ||
              (isDiffuse(st.alphaArg1) && isTex(st.alphaArg2)))
                 ? kAlphaModulate
                 : -1;
    default:
      return -1;
  }
}

// --- Four pixels at a time (SSE2) ------------------------------------------
// The specialised span shades pixels in groups of four: the float values of
// each pixel (its attribute planes, 1/w, depth, texel coordinates) take the
// same IEEE operations lane by lane as the one-pixel form, and the 8-bit
// channel arithmetic is exact integer maths in 16- or 32-bit lanes, so every
// lane gets the bytes the one-pixel form would give it.

// ToChannel on four values: max/min keep its selects (NaN becomes 0).
SW_INLINE __m128i ToChannel4(__m128 v) {
  __m128 c = _mm_max_ps(v, _mm_setzero_ps());
  c = _mm_min_ps(c, _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
}

SW_INLINE std::uint32_t PackColour(const Colour& c) {
  return (static_cast<std::uint32_t>(c.a) << 24) | (static_cast<std::uint32_t>(c.r) << 16) |
         (static_cast<std::uint32_t>(c.g) << 8) | static_cast<std::uint32_t>(c.b);
}

// Mul255 on each 16-bit lane. With t = a * b + 128 (below 2^16), Mul255's
// (t + (t >> 8)) >> 8 equals (t * 257) >> 16 for every such t: t + t / 256
// and t + floor(t / 256) lie within one of each other below the same
// multiple of 256. So one high multiply does the division.
SW_INLINE __m128i Mul255x8(__m128i a, __m128i b) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Two pixels as eight 16-bit channels from four packed ones.
struct Pixels4 {
  __m128i lo, hi;  // pixels 0, 1 and 2, 3
};

SW_INLINE Pixels4 Unpack4(__m128i packed) {
  __m128i zero = _mm_setzero_si128();
  return Pixels4{_mm_unpacklo_epi8(packed, zero), _mm_unpackhi_epi8(packed, zero)};
}

// Four pixels' channels (as Unpack4 lays them out) from 32-bit lanes of
// 0..255, one register per channel.
SW_INLINE Pixels4 Interleave4(__m128i b, __m128i g, __m128i r, __m128i a) {
  __m128i bg = _mm_packs_epi32(b, g), ra = _mm_packs_epi32(r, a);            // b0..b3 g0..g3, r0..r3 a0..a3
  __m128i br = _mm_unpacklo_epi16(bg, ra), ga = _mm_unpackhi_epi16(bg, ra);  // b0 r0 b1 r1 .., g0 a0 ..
  return Pixels4{_mm_unpacklo_epi16(br, ga), _mm_unpackhi_epi16(br, ga)};
}

// The bilinear sample of SampleLinearWrap for one pixel, as 32-bit lanes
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
// and the 8-bit weight, as in SampleLinearWrap.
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
// second, as SampleLinearWrap finds them.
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

// Lane i of four 32-bit lanes, taken in registers.
template <int kLane>
SW_INLINE int Lane(__m128i v) {
  return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, kLane * 0x55));
}

// SampleLinearWrap for four pixels (two-pixel halves of 16-bit channels);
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
// the same sum as SampleLinearWrap's in another order, and the 32768 * 256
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

// SampleLinearWrap for four pixels from mixed columns; false (nothing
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

// The comparisons of the depth test on 32-bit lanes and on 16-bit lanes.
struct Lanes32 {
  static __m128i Less(__m128i a, __m128i b) { return _mm_cmplt_epi32(a, b); }
  static __m128i Equal(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
  static __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
};
struct Lanes16 {
  static __m128i Less(__m128i a, __m128i b) { return _mm_cmplt_epi16(a, b); }
  static __m128i Equal(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
  static __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
};

// The depth function on lanes of signed values: four of 32 bits (values
// below 2^31) or eight of 16.
template <typename L = Lanes32>
SW_INLINE __m128i CompareDepthLanes(DWORD func, __m128i value, __m128i stored) {
  __m128i ones = _mm_set1_epi32(-1);
  switch (func) {
    case D3DCMP_NEVER:
      return _mm_setzero_si128();
    case D3DCMP_LESS:
      return L::Less(value, stored);
    case D3DCMP_EQUAL:
      return L::Equal(value, stored);
    case D3DCMP_LESSEQUAL:
      return _mm_xor_si128(L::Greater(value, stored), ones);
    case D3DCMP_GREATER:
      return L::Greater(value, stored);
    case D3DCMP_NOTEQUAL:
      return _mm_xor_si128(L::Equal(value, stored), ones);
    case D3DCMP_GREATEREQUAL:
      return _mm_xor_si128(L::Less(value, stored), ones);
    default:
      return ones;
  }
}

// Up to four consecutive values of `bytes` bytes each from `p` into 32-bit
// lanes; lanes at `count` and beyond are zero and nothing past them is read.
// (Lanes are put together in registers: a wide load of narrow stores would
// wait for them to reach the cache.)
SW_INLINE __m128i LoadLanes32(const BYTE* p, int count) {
  if (count == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  std::uint32_t v[3] = {0, 0, 0};
  std::memcpy(v, p, static_cast<std::size_t>(count) * 4);
  return _mm_setr_epi32(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), 0);
}

SW_INLINE __m128i LoadDepth16x4(const BYTE* p, int count) {
  if (count == 4) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  // One, two or three values: the first two in one 32-bit read where there
  // are two, the third put in its lane.
  std::uint32_t first = 0;
  if (count == 1) {
    std::uint16_t d;
    std::memcpy(&d, p, 2);
    first = d;
  } else {
    std::memcpy(&first, p, 4);
  }
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(first));
  if (count == 3) {
    std::uint16_t d;
    std::memcpy(&d, p + 4, 2);
    v = _mm_insert_epi16(v, d, 2);
  }
  return _mm_unpacklo_epi16(v, _mm_setzero_si128());
}

// The first `count` (1 to 3) 32-bit lanes of `v` to `p`.
SW_INLINE void StoreLanes32(BYTE* p, __m128i v, int count) {
  if (count >= 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    if (count == 3) {
      std::uint32_t third = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
      std::memcpy(p + 8, &third, 4);
    }
  } else {
    std::uint32_t one = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &one, 4);
  }
}

// The first `count` (1 to 3) 16-bit lanes of `v` to `p`.
SW_INLINE void StoreLanes16(BYTE* p, __m128i v, int count) {
  std::uint32_t pair = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  if (count >= 2) {
    std::memcpy(p, &pair, 4);
    if (count == 3) {
      std::uint16_t third = static_cast<std::uint16_t>(_mm_extract_epi16(v, 2));
      std::memcpy(p + 4, &third, 2);
    }
  } else {
    std::uint16_t one = static_cast<std::uint16_t>(pair);
    std::memcpy(p, &one, 2);
  }
}

// The lanes whose bits are set in `bits` (bit i for lane i), as masks.
SW_INLINE __m128i LaneMask(unsigned bits) {
  const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(bits)), laneBits), laneBits);
}

// The 32-bit lanes of `v` whose bits are set in `bits`, among the first
// `count`, to their places from `p`; the others are left as they are.
SW_INLINE void StorePassing32(BYTE* p, __m128i v, unsigned bits, int count) {
  alignas(16) std::uint32_t o[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(o), v);
  for (int i = 0; i < count; ++i) {
    if (bits & (1u << i)) std::memcpy(p + 4 * i, &o[i], 4);
  }
}

// FogFactor for four eye depths: the bucket's count, one more where the
// depth is beyond the bucket's limit, and (only for a table whose buckets
// can hold two limits) further steps while any lane is beyond the next.
SW_INLINE __m128i FogFactor4(const FogTable& t, __m128 w) {
  constexpr int n = FogTable::kBuckets;
  __m128 positive = _mm_cmpgt_ps(w, _mm_setzero_ps());  // false for NaN
  __m128 b = _mm_mul_ps(w, _mm_set1_ps(t.scale));
  __m128i inRange =
      _mm_castps_si128(_mm_and_ps(positive, _mm_cmplt_ps(b, _mm_set1_ps(static_cast<float>(n)))));
  __m128i bucket =
      _mm_or_si128(_mm_and_si128(inRange, _mm_cvttps_epi32(b)), _mm_andnot_si128(inRange, _mm_set1_epi32(n)));
  // The four 8-byte entries (limit, count) turned into a lane of limits and
  // a lane of counts.
  auto entry = [&](int i) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.bucket[static_cast<std::size_t>(i)]));
  };
  __m128i e0 = entry(_mm_cvtsi128_si32(bucket)), e1 = entry(Lane<1>(bucket));
  __m128i e2 = entry(Lane<2>(bucket)), e3 = entry(Lane<3>(bucket));
  __m128i t0 = _mm_unpacklo_epi32(e0, e1), t1 = _mm_unpacklo_epi32(e2, e3);
  __m128 first = _mm_castsi128_ps(_mm_unpacklo_epi64(t0, t1));
  __m128i lo = _mm_unpackhi_epi64(t0, t1);
  // Depths at or below zero and NaN never pass a limit (all are positive);
  // entry 255 (infinity) stops every lane.
  lo = _mm_sub_epi32(lo, _mm_castps_si128(_mm_cmpgt_ps(w, first)));
  if (!t.single) {
    alignas(16) std::int32_t k[4];
    for (;;) {
      _mm_store_si128(reinterpret_cast<__m128i*>(k), lo);
      __m128 limit =
          _mm_setr_ps(t.limit[static_cast<std::size_t>(k[0])], t.limit[static_cast<std::size_t>(k[1])],
                      t.limit[static_cast<std::size_t>(k[2])], t.limit[static_cast<std::size_t>(k[3])]);
      __m128 beyond = _mm_cmpgt_ps(w, limit);
      if (_mm_movemask_ps(beyond) == 0) break;
      lo = _mm_sub_epi32(lo, _mm_castps_si128(beyond));
    }
  }
  __m128i f = _mm_sub_epi32(_mm_set1_epi32(255), lo);
  // Not positive: 255, or 0 for NaN.
  __m128i notPositive = _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(w, w)), _mm_set1_epi32(255));
  __m128i pos = _mm_castps_si128(positive);
  return _mm_or_si128(_mm_and_si128(pos, f), _mm_andnot_si128(pos, notPositive));
}

// QuantiseDepth to 16 bits for four values: clamped to 0..1 (NaN to 0),
// then d * 65535 + 0.5 in double.
SW_INLINE __m128i QuantiseDepth16x4(__m128 z) {
  __m128 zc = _mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  __m128d scale = _mm_set1_pd(65535.0), half = _mm_set1_pd(0.5);
  __m128i q0 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(zc), scale), half));
  __m128i q1 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(zc, zc)), scale), half));
  return _mm_unpacklo_epi64(q0, q1);
}

// Four 16-bit values (the low 64 bits) from 32-bit lanes below 2^16: biased
// into signed range for the saturating pack, which then changes nothing.
SW_INLINE __m128i PackDepth16(__m128i v) {
  __m128i biased = _mm_sub_epi32(v, _mm_set1_epi32(32768));
  return _mm_xor_si128(_mm_packs_epi32(biased, _mm_setzero_si128()), _mm_set1_epi16(-32768));
}

// ApplyFog with the factors f (32-bit lanes) on blue, green and red and 255
// on alpha (Mul255(a, 255) is a; the fog colour's alpha lane is 0).
SW_INLINE Pixels4 Fog4(Pixels4 c, __m128i f, __m128i fogColour) {
  // f in every 16-bit lane of its pixel (f0 f0 f0 f0 f1 ...), alpha lanes
  // then raised to 255 (f is at most 255, so or-ing 255 gives 255).
  __m128i pairs = _mm_packs_epi32(f, f);
  pairs = _mm_unpacklo_epi16(pairs, pairs);
  const __m128i alpha = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  Pixels4 fk{_mm_or_si128(_mm_unpacklo_epi32(pairs, pairs), alpha),
             _mm_or_si128(_mm_unpackhi_epi32(pairs, pairs), alpha)};
  __m128i k255 = _mm_set1_epi16(255);
  return Pixels4{_mm_add_epi16(Mul255x8(c.lo, fk.lo), Mul255x8(fogColour, _mm_sub_epi16(k255, fk.lo))),
                 _mm_add_epi16(Mul255x8(c.hi, fk.hi), Mul255x8(fogColour, _mm_sub_epi16(k255, fk.hi)))};
}

// Source-alpha blending of c over d: (c * sa + d * (255 - sa) + 127) / 255
// on every channel. The sum t is at most 65152, where (t + 1 + (t >> 8)) >> 8
// is that quotient, and that is ((t + 1) * 257) >> 16 (as in Mul255x8).
SW_INLINE Pixels4 Blend4(Pixels4 c, Pixels4 d) {
  const __m128i k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257);
  auto blend = [&](__m128i s, __m128i dst) {
    __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i t1 = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(s, sa), _mm_mullo_epi16(dst, _mm_sub_epi16(k255, sa))), k128);
    return _mm_mulhi_epu16(t1, k257);
  };
  return Pixels4{blend(c.lo, d.lo), blend(c.hi, d.hi)};
}

// The fog colour's channels for Fog4, twice, with an alpha lane of 0.
SW_INLINE __m128i FogColour4(const PixelConfig& pc) {
  return _mm_set_epi16(0, static_cast<short>(pc.fogR), static_cast<short>(pc.fogG),
                       static_cast<short>(pc.fogB), 0, static_cast<short>(pc.fogR),
                       static_cast<short>(pc.fogG), static_cast<short>(pc.fogB));
}

// The colours of four pixels of a triangle's rows, as the one-pixel form
// computes them from the values at their centres, after the texture stage
// and fog. What stays the same for the triangle is set up once, what stays
// the same along a row at Row.
template <bool kGouraud, bool kTexture, bool kFog>
class GroupColour {
 public:
  SW_INLINE GroupColour(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri)
      : pc_(ctx.pixel), fs_(fs), tri_(tri), st_(ctx.pixel.stage[0]) {
    alphaKind_ = kTexture ? StageAlphaKind(st_) : kAlphaDiffuse;
    linearWrap_ = kTexture && (fs.magnify[0] ? st_.magFilter : st_.minFilter) == D3DTEXF_LINEAR &&
                  Wraps(st_.addressU) && Wraps(st_.addressV) &&
                  (st_.texture.width & (st_.texture.width - 1)) == 0 &&
                  (st_.texture.height & (st_.texture.height - 1)) == 0;
    rx_ = _mm_set1_ps(tri.rx);
    drdx_ = _mm_set1_ps(tri.drdx);
    for (int i = 0; i < kAttrs; ++i) dadx_[i] = _mm_set1_ps(tri.dadx[i]);
    fogColour_ = FogColour4(pc_);
    flatColour_ = kGouraud ? 0u : PackColour(fs.flat);
    steadyColour_ = tri.dadx[0] == 0.0f && tri.dadx[1] == 0.0f && tri.dadx[2] == 0.0f && tri.dadx[3] == 0.0f;
  }

  // Sets up row y, whose pixels Shade is asked for lie in xa..xb.
  SW_INLINE void Row(int y, int xa, int xb) {
    // The planes at the row, as SpanRow holds them.
    const float fy = static_cast<float>(y) - tri_.ry;
    const float rowRhw = tri_.rhw + tri_.drdy * fy;
    // The attribute planes four at a time (the same float operations lane
    // by lane), kept both as numbers and one per register.
    alignas(16) float rowA[kMaxAttr];
    const __m128 fy4 = _mm_set1_ps(fy);
    for (int i = 0; i < kAttrs; i += 4) {
      __m128 r = _mm_add_ps(_mm_loadu_ps(&tri_.a[i]), _mm_mul_ps(_mm_loadu_ps(&tri_.dady[i]), fy4));
      _mm_store_ps(&rowA[i], r);
      a0_[i] = _mm_shuffle_ps(r, r, 0x00);
      a0_[i + 1] = _mm_shuffle_ps(r, r, 0x55);
      a0_[i + 2] = _mm_shuffle_ps(r, r, 0xAA);
      a0_[i + 3] = _mm_shuffle_ps(r, r, 0xFF);
    }
    // Where rhw does not change along the row (and is not zero, whose sign
    // the step could flip), base + step * fx is the base itself: w is the
    // same at every pixel, and so is each colour channel that does not change
    // either (a zero that turns negative still makes channel 0). Such values
    // are computed once for the row.
    constW_ = tri_.drdx == 0.0f && rowRhw != 0.0f;
    constColour_ = kGouraud && constW_ && steadyColour_;
    float w0 = 0.0f;
    fixedColour_ = flatColour_;
    fixedFog_ = 0;
    // Texel rows that stay the same along the row: v is constant where w is
    // and v does not change in x (a zero step only flips the sign of a zero v,
    // which samples alike).
    fixedV_ = false;
    // Where the row has more pixels than it samples columns, those columns
    // are mixed down once. u is monotonic along the row (every step of its
    // computation is), so the ends xa and xb bound the columns.
    colCount_ = 0;
    if (constW_) {
      w0 = 1.0f / rowRhw;
      if (constColour_) {
        fixedColour_ = PackColour(Colour{ToChannel(rowA[0] * w0), ToChannel(rowA[1] * w0),
                                         ToChannel(rowA[2] * w0), ToChannel(rowA[3] * w0)});
      }
      // With constant w the fog factor is the same along the row too.
      if (kFog) fixedFog_ = FogFactor(pc_, w0);
      fixedV_ = kTexture && linearWrap_ && tri_.dadx[kAttrTex0 + 1] == 0.0f;
      if (fixedV_) rows_ = FixedRows(st_.texture, (rowA[kAttrTex0 + 1] + tri_.dadx[kAttrTex0 + 1] * 0.0f) * w0);
      if (fixedV_ && xb - xa >= 8) {
        const float ua = (rowA[kAttrTex0] + tri_.dadx[kAttrTex0] * (static_cast<float>(xa) - tri_.rx)) * w0;
        const float ub = (rowA[kAttrTex0] + tri_.dadx[kAttrTex0] * (static_cast<float>(xb) - tri_.rx)) * w0;
        __m128i ends, unused;
        if (TexelSplitFloat(_mm_setr_ps(ua, ub, ua, ub), st_.texture.width, &ends, &unused)) {
          const int ia = _mm_cvtsi128_si32(ends), ib = Lane<1>(ends);
          const int first = ia < ib ? ia : ib;
          const int count = (ia < ib ? ib : ia) - first + 2;
          if (count <= MixedColumns::kMax && count <= xb - xa + 1) {
            MixColumns(st_.texture, rows_, first, count, &cols_);
            colCount_ = count;
          }
        }
      }
    }
    rhw0_ = _mm_set1_ps(rowRhw);
    wFixed_ = _mm_set1_ps(w0);
  }

  // float(x + i) - rx for the lanes i = 0..3, with x + i exact in float.
  SW_INLINE __m128 Fx(int x) const {
    return _mm_sub_ps(_mm_add_ps(_mm_set1_ps(static_cast<float>(x)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f)), rx_);
  }

  // The colours of the four pixels at fx (from Fx); the first `count` of
  // them lie in the row's xa..xb.
  SW_INLINE Pixels4 Shade(__m128 fx, int count) {
    const __m128 w =
        constW_ ? wFixed_ : _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(rhw0_, _mm_mul_ps(drdx_, fx)));
    auto attr = [&](int i) { return _mm_mul_ps(_mm_add_ps(a0_[i], _mm_mul_ps(dadx_[i], fx)), w); };
    Pixels4 c;
    if (constColour_ || !kGouraud) {
      c = Unpack4(_mm_set1_epi32(static_cast<int>(fixedColour_)));
    } else {
      c = Interleave4(ToChannel4(attr(0)), ToChannel4(attr(1)), ToChannel4(attr(2)), ToChannel4(attr(3)));
    }
    if (kTexture) {
      __m128 u = attr(kAttrTex0), v = attr(kAttrTex0 + 1);
      Pixels4 tex;
      if (colCount_ > 0 &&
          SampleColumns4(st_.texture, cols_, colCount_,
                         _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(count)), u, &tex)) {
        // mixed down
      } else if (fixedV_) {
        tex = SampleLinearWrap4(st_.texture, u, v, &rows_);
      } else if (linearWrap_) {
        tex = SampleLinearWrap4(st_.texture, u, v, nullptr);
      } else {
        alignas(16) float us[4], vs[4];
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
        auto texel = [&](int i) {
          return static_cast<int>(PackColour(Sample(st_, us[i], vs[i], fs_.magnify[0])));
        };
        tex = Unpack4(_mm_setr_epi32(texel(0), texel(1), texel(2), texel(3)));
      }
      const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
      Pixels4 m{Mul255x8(tex.lo, c.lo), Mul255x8(tex.hi, c.hi)};
      if (alphaKind_ == kAlphaTexture) {
        m.lo = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.lo), _mm_and_si128(alphaLanes, tex.lo));
        m.hi = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.hi), _mm_and_si128(alphaLanes, tex.hi));
      } else if (alphaKind_ == kAlphaDiffuse) {
        m.lo = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.lo), _mm_and_si128(alphaLanes, c.lo));
        m.hi = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.hi), _mm_and_si128(alphaLanes, c.hi));
      }
      c = m;
    }
    if (kFog) c = Fog4(c, constW_ ? _mm_set1_epi32(fixedFog_) : FogFactor4(*pc_.fogTable, w), fogColour_);
    return c;
  }

 private:
  static constexpr int kAttrs = kTexture ? kAttrTex0 + 2 : 4;
  static_assert(kMaxAttr % 4 == 0, "attribute planes are read four at a time");

  const PixelConfig& pc_;
  const FragmentSetup& fs_;
  const TriangleRows& tri_;
  const StageConfig& st_;
  int alphaKind_ = kAlphaDiffuse;
  bool linearWrap_ = false;
  bool steadyColour_ = false;
  std::uint32_t flatColour_ = 0;
  __m128 rx_, drdx_;
  __m128 a0_[kMaxAttr], dadx_[kMaxAttr];
  __m128i fogColour_;
  // The row's.
  bool constW_ = false, constColour_ = false, fixedV_ = false;
  std::uint32_t fixedColour_ = 0;
  int fixedFog_ = 0;
  TexelRows rows_{};
  MixedColumns cols_;
  int colCount_ = 0;
  __m128 rhw0_, wFixed_;
};

template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend>
void FastRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri) {
  // What stays the same for the whole triangle.
  const PixelConfig& pc = ctx.pixel;
  const D3DFORMAT depthFormat = kDepth == kDepth16 ? D3DFMT_D16 : pc.depthFormat;
  const UINT depthBytes = kDepth == kDepth16 ? 2 : pc.depthBytes;
  const std::uint32_t alphaFill = pc.targetFormat == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  const __m128i zero = _mm_setzero_si128();
  const __m128 dzdx = _mm_set1_ps(tri.dzdx);
  const __m128i alphaFill4 = _mm_set1_epi32(static_cast<int>(alphaFill));
  const DWORD depthFunc = pc.depthFunc;
  const bool depthWrite = pc.depthWrite;
  GroupColour<kGouraud, kTexture, kFog> colour(ctx, fs, tri);
  for (int k = 0; k < tri.count; ++k) {
    const int y = tri.run[k].y, xa = tri.run[k].xa, xb = tri.run[k].xb;
    const float fy = static_cast<float>(y) - tri.ry;
    const float rowZ = tri.z + tri.dzdy * fy;
    colour.Row(y, xa, xb);
    BYTE* depthRow = kDepth != kNoDepth ? ctx.depth->Row(static_cast<UINT>(y)) : nullptr;
    BYTE* targetRow = ctx.target->Row(static_cast<UINT>(y));
    const __m128 z0 = _mm_set1_ps(rowZ);
    for (int x = xa; x <= xb; x += 4) {
      const int count = xb - x + 1 < 4 ? xb - x + 1 : 4;
      // Lanes inside the span and, further down, passing the depth test.
      unsigned pass = (1u << count) - 1;
      const __m128 fx = colour.Fx(x);
      BYTE* depthPtr = kDepth != kNoDepth ? depthRow + static_cast<std::size_t>(x) * depthBytes : nullptr;
      __m128i zq16 = zero, stored16 = zero;
      alignas(16) std::uint32_t zqAny[4] = {0, 0, 0, 0};
      if (kDepth != kNoDepth) {
        __m128 z = _mm_add_ps(z0, _mm_mul_ps(dzdx, fx));
        if (kDepth == kDepth16) {
          zq16 = QuantiseDepth16x4(z);
          stored16 = LoadDepth16x4(depthPtr, count);
          pass &= static_cast<unsigned>(
              _mm_movemask_ps(_mm_castsi128_ps(CompareDepthLanes(depthFunc, zq16, stored16))));
        } else {
          alignas(16) float zs[4];
          _mm_store_ps(zs, z);
          for (int i = 0; i < count; ++i) {
            zqAny[i] = QuantiseDepth(depthFormat, zs[i]);
            if (!Compare(depthFunc, zqAny[i], LoadDepth(depthFormat, depthPtr + i * depthBytes))) {
              pass &= ~(1u << i);
            }
          }
        }
        if (pass == 0) continue;
      }
      Pixels4 c = colour.Shade(fx, count);
      BYTE* p = targetRow + static_cast<std::size_t>(x) * 4;
      if (kBlend) {
        c = Blend4(c, Unpack4(_mm_or_si128(LoadLanes32(p, count), alphaFill4)));
      }
      __m128i out = _mm_packus_epi16(c.lo, c.hi);
      const bool whole = pass == 0xFu;
      // Lanes that pass, as masks; a group of four inside the span merges
      // them with what is stored instead of storing lane by lane.
      const __m128i passMask = LaneMask(pass);
      if (whole) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
      } else if (count == 4) {
        __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_or_si128(_mm_and_si128(passMask, out), _mm_andnot_si128(passMask, old)));
      } else if (pass == (1u << count) - 1) {
        // A short group at the end of the span whose lanes all pass.
        StoreLanes32(p, out, count);
      } else {
        StorePassing32(p, out, pass, count);
      }
      if (kDepth != kNoDepth && depthWrite) {
        if (kDepth == kDepth16) {
          __m128i z16 = PackDepth16(zq16);
          if (whole) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(depthPtr), z16);
          } else if (count == 4) {
            __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(depthPtr));
            __m128i m16 = _mm_packs_epi32(passMask, passMask);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(depthPtr),
                             _mm_or_si128(_mm_and_si128(m16, z16), _mm_andnot_si128(m16, old)));
          } else {
            // A short group: lanes that fail keep the value read for the
            // test, so every lane of the group is written.
            __m128i kept = _mm_or_si128(_mm_and_si128(passMask, zq16), _mm_andnot_si128(passMask, stored16));
            StoreLanes16(depthPtr, PackDepth16(kept), count);
          }
        } else {
          for (int i = 0; i < count; ++i) {
            if (pass & (1u << i)) StoreDepth(depthFormat, depthPtr + i * depthBytes, zqAny[i]);
          }
        }
      }
    }
  }
}

// Rows of a multisampled target, four pixels at a time: their coverage
// masks from the row's sample intervals, the depth test four samples of a
// pixel at a time (a pixel's samples sit side by side), one colour per pixel
// from its centre (GroupColour, as in FastRows), then each passing sample
// blended and written. The same values as ShadeSamples, sample by sample.
// kSamples: the target's sample count where it is fixed at compile time (the
// loops over samples then unroll), else 0.
template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend, int kSamples>
void FastSampleRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri,
                    const SampleRow* rows, int rowCount) {
  const PixelConfig& pc = ctx.pixel;
  const int n = kSamples != 0 ? kSamples : ctx.samples;
  const int groups = (n + 3) / 4;  // of four samples
  const std::int8_t(*pos)[2] = ctx.samplePositions;
  const D3DFORMAT depthFormat = kDepth == kDepth16 ? D3DFMT_D16 : pc.depthFormat;
  const UINT depthBytes = kDepth == kDepth16 ? 2 : pc.depthBytes;
  const __m128i alphaFill4 =
      _mm_set1_epi32(pc.targetFormat == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
  const DWORD depthFunc = pc.depthFunc;
  GroupColour<kGouraud, kTexture, kFog> colour(ctx, fs, tri);
  // Sample k of the pixel at fx has depth rowZ + dzdx * (fx + ox[k]) + oy[k]
  // (ox, oy: its offset in pixels, oy times the step in y).
  const __m128 dzdx = _mm_set1_ps(tri.dzdx);
  __m128 ox[kMaxSamples / 4], oy[kMaxSamples / 4];
  for (int g = 0; g < groups; ++g) {
    alignas(16) float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    for (int l = 0; l < 4 && 4 * g + l < n; ++l) {
      a[l] = static_cast<float>(pos[4 * g + l][0]) / 16.0f;
      b[l] = tri.dzdy * (static_cast<float>(pos[4 * g + l][1]) / 16.0f);
    }
    ox[g] = _mm_load_ps(a);
    oy[g] = _mm_load_ps(b);
  }
  const unsigned all = (1u << n) - 1u;
  const std::size_t pixelDepth = static_cast<std::size_t>(n) * depthBytes;
  const std::size_t pixelColour = static_cast<std::size_t>(n) * 4;
  const int groupEnd = static_cast<int>(std::min(ctx.target->width, ctx.depth ? ctx.depth->width : 0u));
  for (int r = 0; r < rowCount; ++r) {
    const SampleRow& run = rows[r];
    const int y = run.y;
    colour.Row(y, run.from, run.to);
    const float fy = static_cast<float>(y) - tri.ry;
    const __m128 rowZ = _mm_set1_ps(tri.z + tri.dzdy * fy);
    // Pixels with every sample covered.
    int fullLo = run.from, fullHi = run.to;
    for (int k = 0; k < n; ++k) {
      fullLo = run.lo[k] > fullLo ? run.lo[k] : fullLo;
      fullHi = run.hi[k] < fullHi ? run.hi[k] : fullHi;
    }
    BYTE* depthRow = kDepth != kNoDepth ? ctx.depth->Row(static_cast<UINT>(y)) : nullptr;
    BYTE* targetRow = ctx.target->Row(static_cast<UINT>(y));
    for (int x = run.from; x <= run.to; x += 4) {
      const int count = run.to - x + 1 < 4 ? run.to - x + 1 : 4;
      const __m128 fx = colour.Fx(x);
      const bool full = x >= fullLo && x + count - 1 <= fullHi;
      if (kSamples == 4 && kDepth == kDepth16 && (count == 4 || x + 4 <= groupEnd)) {
        // Four samples, 16-bit depth and four pixels: the sixteen samples
        // as two registers of eight 16-bit lanes (pixels 0 and 1, 2 and 3,
        // as they are stored), tested, merged and written together. Depths
        // are biased into signed range, where signed comparisons order them
        // as unsigned ones do. A group at the row's end takes the pixels
        // after it along, uncovered (their bytes are written back as they
        // are), where the surface's row has them.
        const __m128i flip = _mm_set1_epi16(-32768), bias = _mm_set1_epi32(32768);
        // Pixel i's sample k is covered where lo[k] <= x + i <= hi[k].
        __m128i cover01 = _mm_set1_epi32(-1), cover23 = cover01;
        if (!full || count < 4) {
          const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.lo));
          const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.hi));
          auto outside = [&](int i) {
            const __m128i at = _mm_set1_epi32(x + i);
            return _mm_or_si128(_mm_cmplt_epi32(at, lo), _mm_cmpgt_epi32(at, hi));
          };
          cover01 = _mm_xor_si128(_mm_packs_epi32(outside(0), outside(1)), cover01);
          cover23 = _mm_xor_si128(_mm_packs_epi32(outside(2), outside(3)), cover23);
        }
        BYTE* d = depthRow + static_cast<std::size_t>(x) * pixelDepth;
        const __m128i stored01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i stored23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16));
        // Pixel i's samples at its centre's fx (lane i) plus their offsets.
        auto depths = [&](__m128 f) {
          const __m128 z = _mm_add_ps(_mm_add_ps(rowZ, _mm_mul_ps(dzdx, _mm_add_ps(f, ox[0]))), oy[0]);
          return _mm_sub_epi32(QuantiseDepth16x4(z), bias);
        };
        const __m128i q01 =
            _mm_packs_epi32(depths(_mm_shuffle_ps(fx, fx, 0x00)), depths(_mm_shuffle_ps(fx, fx, 0x55)));
        const __m128i q23 =
            _mm_packs_epi32(depths(_mm_shuffle_ps(fx, fx, 0xAA)), depths(_mm_shuffle_ps(fx, fx, 0xFF)));
        const __m128i pass01 =
            _mm_and_si128(cover01, CompareDepthLanes<Lanes16>(depthFunc, q01, _mm_xor_si128(stored01, flip)));
        const __m128i pass23 =
            _mm_and_si128(cover23, CompareDepthLanes<Lanes16>(depthFunc, q23, _mm_xor_si128(stored23, flip)));
        const int passing01 = _mm_movemask_epi8(pass01), passing23 = _mm_movemask_epi8(pass23);
        if ((passing01 | passing23) == 0) continue;
        const Pixels4 c = colour.Shade(fx, count);
        const __m128i colours = _mm_packus_epi16(c.lo, c.hi);
        const __m128i depth01 = _mm_xor_si128(q01, flip), depth23 = _mm_xor_si128(q23, flip);
        BYTE* p = targetRow + static_cast<std::size_t>(x) * pixelColour;
        auto storeDepths = [&](__m128i mask01, __m128i mask23) {
          if (!pc.depthWrite) return;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                           _mm_or_si128(_mm_and_si128(mask01, depth01), _mm_andnot_si128(mask01, stored01)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                           _mm_or_si128(_mm_and_si128(mask23, depth23), _mm_andnot_si128(mask23, stored23)));
        };
        // Each pixel's colour in all four of its lanes.
        const __m128i source[4] = {_mm_shuffle_epi32(colours, 0x00), _mm_shuffle_epi32(colours, 0x55),
                                   _mm_shuffle_epi32(colours, 0xAA), _mm_shuffle_epi32(colours, 0xFF)};
        const bool every = (passing01 & passing23) == 0xFFFF;
        if (every && !kBlend) {
          for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), source[i]);
          storeDepths(pass01, pass23);
          continue;
        }
        __m128i old[4];
        for (int i = 0; i < 4; ++i) old[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        if (kBlend && every) {
          // As inside anything drawn before, each pixel's samples may hold
          // one colour: the four pixels are then blended once, each result
          // going to its pixel's four samples.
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
            storeDepths(pass01, pass23);
            continue;
          }
        }
        // Each pixel's passing samples merged into what is stored (16-bit
        // masks widened to the samples' 32-bit colours).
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
        storeDepths(pass01, pass23);
        continue;
      }
      // Each pixel's covered samples (bit k: sample k), and further down
      // those that pass the depth test. Lanes past the row's end are past
      // every interval.
      __m128i covered;
      if (full) {
        covered = _mm_and_si128(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(count)),
                                _mm_set1_epi32(static_cast<int>(all)));
      } else {
        const __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
        covered = _mm_setzero_si128();
        for (int k = 0; k < n; ++k) {
          const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(xs, _mm_set1_epi32(run.lo[k])),
                                               _mm_cmpgt_epi32(xs, _mm_set1_epi32(run.hi[k])));
          covered = _mm_or_si128(covered, _mm_andnot_si128(outside, _mm_set1_epi32(1 << k)));
        }
      }
      unsigned pass[4] = {static_cast<unsigned>(_mm_cvtsi128_si32(covered)),
                          static_cast<unsigned>(Lane<1>(covered)), static_cast<unsigned>(Lane<2>(covered)),
                          static_cast<unsigned>(Lane<3>(covered))};
      alignas(16) std::uint32_t zq[4][kMaxSamples];
      bool any = false;
      alignas(16) float fxs[4];
      _mm_store_ps(fxs, fx);
      for (int i = 0; i < count; ++i) {
        if (kDepth != kNoDepth && pass[i] != 0) {
          const BYTE* d = depthRow + static_cast<std::size_t>(x + i) * pixelDepth;
          const __m128 f = _mm_set1_ps(fxs[i]);
          unsigned passing = 0;
          for (int g = 0; g < groups; ++g) {
            const int lanes = n - 4 * g < 4 ? n - 4 * g : 4;
            const __m128 z = _mm_add_ps(_mm_add_ps(rowZ, _mm_mul_ps(dzdx, _mm_add_ps(f, ox[g]))), oy[g]);
            if (kDepth == kDepth16) {
              const __m128i q = QuantiseDepth16x4(z);
              _mm_store_si128(reinterpret_cast<__m128i*>(&zq[i][4 * g]), q);
              const __m128i stored = LoadDepth16x4(d + 8 * g, lanes);
              passing |= static_cast<unsigned>(
                             _mm_movemask_ps(_mm_castsi128_ps(CompareDepthLanes(depthFunc, q, stored))))
                         << (4 * g);
            } else {
              alignas(16) float zs[4];
              _mm_store_ps(zs, z);
              for (int l = 0; l < lanes; ++l) {
                const int k = 4 * g + l;
                zq[i][k] = QuantiseDepth(depthFormat, zs[l]);
                if (Compare(depthFunc, zq[i][k],
                            LoadDepth(depthFormat, d + static_cast<std::size_t>(k) * depthBytes)))
                  passing |= 1u << k;
              }
            }
          }
          pass[i] &= passing;
        }
        any |= pass[i] != 0;
      }
      if (!any) continue;
      const Pixels4 c = colour.Shade(fx, count);
      const __m128i colours = _mm_packus_epi16(c.lo, c.hi);
      alignas(16) std::uint32_t col[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(col), colours);
      for (int i = 0; i < count; ++i) {
        if (pass[i] == 0) continue;
        BYTE* p = targetRow + static_cast<std::size_t>(x + i) * pixelColour;
        BYTE* d = kDepth != kNoDepth ? depthRow + static_cast<std::size_t>(x + i) * pixelDepth : nullptr;
        const __m128i source = _mm_set1_epi32(static_cast<int>(col[i]));
        for (int g = 0; g < groups; ++g) {
          const unsigned bits = (pass[i] >> (4 * g)) & 0xFu;
          if (bits == 0) continue;
          const int lanes = n - 4 * g < 4 ? n - 4 * g : 4;
          BYTE* q = p + 16 * g;
          __m128i out = source;
          if (kBlend) {
            const Pixels4 b =
                Blend4(Unpack4(source), Unpack4(_mm_or_si128(LoadLanes32(q, lanes), alphaFill4)));
            out = _mm_packus_epi16(b.lo, b.hi);
          }
          if (bits == 0xFu) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), out);
          } else {
            StorePassing32(q, out, bits, lanes);
          }
          if (kDepth == kDepth16 && pc.depthWrite && bits == 0xFu) {
            const __m128i q16 = PackDepth16(_mm_load_si128(reinterpret_cast<const __m128i*>(&zq[i][4 * g])));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * g), q16);
          } else if (kDepth != kNoDepth && pc.depthWrite) {
            for (int l = 0; l < lanes; ++l) {
              const int k = 4 * g + l;
              if (bits & (1u << l))
                StoreDepth(depthFormat, d + static_cast<std::size_t>(k) * depthBytes, zq[i][k]);
            }
          }
        }
      }
    }
  }
}

// The specialised span functions of a set of states: single-sampled rows,
// and multisampled rows of four samples and of any count.
struct FastFns {
  SpanFn rows;
  SampleSpanFn samples4, samples;
};

template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend>
FastFns Fns() {
  return {&FastRows<kGouraud, kDepth, kTexture, kFog, kBlend>,
          &FastSampleRows<kGouraud, kDepth, kTexture, kFog, kBlend, 4>,
          &FastSampleRows<kGouraud, kDepth, kTexture, kFog, kBlend, 0>};
}

template <bool kGouraud, int kDepth, bool kTexture, bool kFog>
FastFns PickBlend(bool blend) {
  return blend ? Fns<kGouraud, kDepth, kTexture, kFog, true>() : Fns<kGouraud, kDepth, kTexture, kFog, false>();
}

template <bool kGouraud, int kDepth, bool kTexture>
FastFns PickFog(bool fog, bool blend) {
  return fog ? PickBlend<kGouraud, kDepth, kTexture, true>(blend)
             : PickBlend<kGouraud, kDepth, kTexture, false>(blend);
}

template <bool kGouraud, int kDepth>
FastFns PickTexture(bool texture, bool fog, bool blend) {
  return texture ? PickFog<kGouraud, kDepth, true>(fog, blend) : PickFog<kGouraud, kDepth, false>(fog, blend);
}

template <bool kGouraud>
FastFns PickDepth(int depth, bool texture, bool fog, bool blend) {
  switch (depth) {
    case kDepth16:
      return PickTexture<kGouraud, kDepth16>(texture, fog, blend);
    case kDepthAny:
      return PickTexture<kGouraud, kDepthAny>(texture, fog, blend);
    default:
      return PickTexture<kGouraud, kNoDepth>(texture, fog, blend);
  }
}

}  // namespace
#endif  // SW_SIMD

void SelectFastSpans(DrawContext* ctx) {
#if SW_SIMD
  const PixelConfig& pc = ctx->pixel;
  bool wide = pc.targetFormat == D3DFMT_A8R8G8B8 || pc.targetFormat == D3DFMT_X8R8G8B8;
  if (!wide || pc.writeMask != 0xF || pc.alphaTest) return;
  bool fog = pc.fogMode == D3DFOG_EXP || pc.fogMode == D3DFOG_EXP2;
  if (pc.fogMode != D3DFOG_NONE && !fog) return;
  if (pc.blend && !(pc.srcBlend == D3DBLEND_SRCALPHA && pc.destBlend == D3DBLEND_INVSRCALPHA &&
                    pc.blendOp == D3DBLENDOP_ADD)) {
    return;
  }
  bool texture = false;
  if (pc.stages == 1) {
    // One stage: the texture times the vertex colour, in either order.
    const StageConfig& st = pc.stage[0];
    auto isTex = [](DWORD a) { return a == D3DTA_TEXTURE; };
    auto isDiffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
    bool modulate = st.colorOp == D3DTOP_MODULATE && ((isTex(st.colorArg1) && isDiffuse(st.colorArg2)) ||
                                                      (isDiffuse(st.colorArg1) && isTex(st.colorArg2)));
    if (!st.texture.texels || st.passColour || st.passAlpha || !modulate || StageAlphaKind(st) < 0 ||
        ctx->attrCount < kAttrTex0 + 2) {
      return;
    }
    texture = true;
  } else if (pc.stages != 0) {
    return;
  }
  int depth = kNoDepth;
  if (pc.depthTest || pc.depthWrite) {
    depth = pc.depthFormat == D3DFMT_D16 || pc.depthFormat == D3DFMT_D16_LOCKABLE ? kDepth16 : kDepthAny;
  }
  const FastFns fns = ctx->gouraud ? PickDepth<true>(depth, texture, fog, pc.blend)
                                   : PickDepth<false>(depth, texture, fog, pc.blend);
  ctx->span = fns.rows;
  ctx->sampleSpan = ctx->samples == 4 ? fns.samples4 : fns.samples;
#else
  (void)ctx;
#endif  // SW_SIMD
}

}  // namespace d3d8::sw
