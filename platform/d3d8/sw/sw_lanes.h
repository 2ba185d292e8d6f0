// The SW device's spans, four pixels at a time (SSE2): channel, depth, fog
// and blend arithmetic on lanes, and the loads and stores of partial
// groups. The float values of each pixel (its attribute planes, 1/w, depth,
// texel coordinates) take the same IEEE operations lane by lane as the
// one-pixel form, and the 8-bit channel arithmetic is exact integer maths
// in 16- or 32-bit lanes, so every lane gets the bytes the one-pixel form
// would give it.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/d3d8/sw/sw_span.h"

#if SW_SIMD
namespace d3d8::sw::span {
inline namespace SW_SPAN_ISA {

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
// Lane i of four 32-bit lanes, taken in registers.
template <int kLane>
SW_INLINE int Lane(__m128i v) {
  return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, kLane * 0x55));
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
// then d * 65535 + 0.5 truncated, as REF does in double, here in single
// precision. With a = 65536 d (exact) = i + f (i its whole part, f its
// fraction, both exact), d * 65535 + 0.5 = i + (f - d + 0.5), whose last
// term lies in (-0.5, 1.5): one more than i where f - 0.5 >= d, one less
// where f + 0.5 < d. Those sums are exact where they decide (f is a
// multiple of a's unit, at least 2^-23 where a >= 1; where a < 1, i is 0
// and f - 0.5 is exact once it is not negative), so the comparisons are;
// checked against the double form for every 32-bit pattern.
SW_INLINE __m128i QuantiseDepth16x4(__m128 z) {
  const __m128 d = _mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 a = _mm_mul_ps(d, _mm_set1_ps(65536.0f)), half = _mm_set1_ps(0.5f);
  const __m128i i = _mm_cvttps_epi32(a);
  const __m128 f = _mm_sub_ps(a, _mm_cvtepi32_ps(i));
  const __m128i up = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(f, half), d));
  const __m128i down = _mm_castps_si128(_mm_cmplt_ps(_mm_add_ps(f, half), d));
  return _mm_add_epi32(_mm_sub_epi32(i, up), down);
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
// The depth buffer as a span for depth access kDepth (a DepthKind) reads
// and writes it; the format and size of a 16-bit buffer are constants.
template <int kDepth>
struct DepthAccess {
  D3DFORMAT anyFormat;
  UINT anyBytes;
  DWORD func;
  bool write;
  SW_INLINE explicit DepthAccess(const PixelConfig& pc)
      : anyFormat(pc.depthFormat), anyBytes(pc.depthBytes), func(pc.depthFunc), write(pc.depthWrite) {}
  SW_INLINE D3DFORMAT format() const { return kDepth == kDepth16 ? D3DFMT_D16 : anyFormat; }
  // Bytes of a value.
  SW_INLINE UINT bytes() const { return kDepth == kDepth16 ? 2 : anyBytes; }
};

// What an X8R8G8B8 target's pixels read as alpha (255), or nothing, in
// every lane.
SW_INLINE __m128i AlphaFill4(const PixelConfig& pc) {
  return _mm_set1_epi32(pc.targetFormat == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
}

}  // namespace SW_SPAN_ISA
}  // namespace d3d8::sw::span
#endif  // SW_SIMD
