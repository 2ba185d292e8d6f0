// The SW device's spans eight pixels at a time (AVX2): the channel, blend,
// fog and depth arithmetic of sw_lanes.h on 256-bit registers, and the
// colours of eight pixels (GroupColour8). For the files compiled for AVX2
// alone (sw_span_rows_avx2.cpp, sw_span_samples_avx2.cpp), which define
// SW_SPAN_ISA as avx2 before their first include.
//
// Each pixel takes the operations of the four-pixel helpers in the same
// order, lane by lane: the float values (attribute planes, 1/w, depth) with
// the same IEEE operations and no fused multiply-adds, the channels with the
// same integer arithmetic in sixteen 16-bit lanes. A register of sixteen
// 16-bit lanes holds the channels of four pixels as two halves of eight, in
// the order the 256-bit pack instructions (which work on each half) need:
// `lo` pixels 0, 1, 4, 5 and `hi` pixels 2, 3, 6, 7. Texture samples and fog
// factors are taken four pixels at a time by the four-pixel helpers and
// joined.
#pragma once

#include "platform/d3d8/sw/sw_group_colour.h"

#if SW_SIMD && defined(__AVX2__)
#include <immintrin.h>

namespace d3d8::sw::span {
inline namespace SW_SPAN_ISA {

// The channels of eight pixels (the layout is described at the top).
struct Pixels8 {
  __m256i lo, hi;
};

// Two 128-bit halves as one register: `a` the low half.
SW_INLINE __m256i Join(__m128i a, __m128i b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Pixels 0..3 and 4..7 as eight.
SW_INLINE Pixels8 Join(const Pixels4& a, const Pixels4& b) {
  return Pixels8{Join(a.lo, b.lo), Join(a.hi, b.hi)};
}

SW_INLINE __m128 Low(__m256 v) { return _mm256_castps256_ps128(v); }
SW_INLINE __m128 High(__m256 v) { return _mm256_extractf128_ps(v, 1); }
SW_INLINE __m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
SW_INLINE __m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// ToChannel4 on eight values.
SW_INLINE __m256i ToChannel8(__m256 v) {
  __m256 c = _mm256_max_ps(v, _mm256_setzero_ps());
  c = _mm256_min_ps(c, _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(c, _mm256_set1_ps(0.5f)));
}

// Mul255x8 on sixteen lanes.
SW_INLINE __m256i Mul255x16(__m256i a, __m256i b) {
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

SW_INLINE Pixels8 Unpack8(__m256i packed) {
  __m256i zero = _mm256_setzero_si256();
  return Pixels8{_mm256_unpacklo_epi8(packed, zero), _mm256_unpackhi_epi8(packed, zero)};
}

SW_INLINE __m256i Pack8(const Pixels8& c) { return _mm256_packus_epi16(c.lo, c.hi); }

// Interleave4 on each half: eight pixels' channels from 32-bit lanes.
SW_INLINE Pixels8 Interleave8(__m256i b, __m256i g, __m256i r, __m256i a) {
  __m256i bg = _mm256_packs_epi32(b, g), ra = _mm256_packs_epi32(r, a);
  __m256i br = _mm256_unpacklo_epi16(bg, ra), ga = _mm256_unpackhi_epi16(bg, ra);
  return Pixels8{_mm256_unpacklo_epi16(br, ga), _mm256_unpackhi_epi16(br, ga)};
}

// Blend4 on eight pixels.
SW_INLINE Pixels8 Blend8(Pixels8 c, Pixels8 d) {
  const __m256i k255 = _mm256_set1_epi16(255), k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
  auto blend = [&](__m256i s, __m256i dst) {
    __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    __m256i t1 = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, sa), _mm256_mullo_epi16(dst, _mm256_sub_epi16(k255, sa))),
        k128);
    return _mm256_mulhi_epu16(t1, k257);
  };
  return Pixels8{blend(c.lo, d.lo), blend(c.hi, d.hi)};
}

// Fog4 on eight pixels: factors f in 32-bit lanes, the fog colour as
// FogColour4 has it in each half.
SW_INLINE Pixels8 Fog8(Pixels8 c, __m256i f, __m256i fogColour) {
  __m256i pairs = _mm256_packs_epi32(f, f);
  pairs = _mm256_unpacklo_epi16(pairs, pairs);
  const __m256i alpha = _mm256_set_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0);
  Pixels8 fk{_mm256_or_si256(_mm256_unpacklo_epi32(pairs, pairs), alpha),
             _mm256_or_si256(_mm256_unpackhi_epi32(pairs, pairs), alpha)};
  __m256i k255 = _mm256_set1_epi16(255);
  return Pixels8{
      _mm256_add_epi16(Mul255x16(c.lo, fk.lo), Mul255x16(fogColour, _mm256_sub_epi16(k255, fk.lo))),
      _mm256_add_epi16(Mul255x16(c.hi, fk.hi), Mul255x16(fogColour, _mm256_sub_epi16(k255, fk.hi)))};
}

// The lanes whose bits are set in `bits` (bit i for lane i), as masks.
SW_INLINE __m256i LaneMask8(unsigned bits) {
  const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), laneBits), laneBits);
}

// The comparisons of the depth test on eight 32-bit lanes and on sixteen
// 16-bit lanes (AVX2 has no "less than": a < b is b > a).
struct Lanes32x8 {
  static __m256i Equal(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
  static __m256i Greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
};
struct Lanes16x16 {
  static __m256i Equal(__m256i a, __m256i b) { return _mm256_cmpeq_epi16(a, b); }
  static __m256i Greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
};

// CompareDepthLanes on 256-bit lanes of signed values.
template <typename L = Lanes32x8>
SW_INLINE __m256i CompareDepth8(DWORD func, __m256i value, __m256i stored) {
  const __m256i ones = _mm256_set1_epi32(-1);
  switch (func) {
    case D3DCMP_NEVER:
      return _mm256_setzero_si256();
    case D3DCMP_LESS:
      return L::Greater(stored, value);
    case D3DCMP_EQUAL:
      return L::Equal(value, stored);
    case D3DCMP_LESSEQUAL:
      return _mm256_xor_si256(L::Greater(value, stored), ones);
    case D3DCMP_GREATER:
      return L::Greater(value, stored);
    case D3DCMP_NOTEQUAL:
      return _mm256_xor_si256(L::Equal(value, stored), ones);
    case D3DCMP_GREATEREQUAL:
      return _mm256_xor_si256(L::Greater(stored, value), ones);
    default:
      return ones;
  }
}

// QuantiseDepth16x4 on eight values.
SW_INLINE __m256i QuantiseDepth16x8(__m256 z) {
  const __m256 d = _mm256_min_ps(_mm256_max_ps(z, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256 a = _mm256_mul_ps(d, _mm256_set1_ps(65536.0f)), half = _mm256_set1_ps(0.5f);
  const __m256i i = _mm256_cvttps_epi32(a);
  const __m256 f = _mm256_sub_ps(a, _mm256_cvtepi32_ps(i));
  const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(f, half), d, _CMP_GE_OQ));
  const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(_mm256_add_ps(f, half), d, _CMP_LT_OQ));
  return _mm256_add_epi32(_mm256_sub_epi32(i, up), down);
}

// The colours of eight pixels of a triangle's rows: GroupColour's values,
// eight lanes at a time.
template <bool kGouraud, bool kTexture, bool kFog>
class GroupColour8 : public GroupColour<kGouraud, kTexture, kFog> {
  using Base = GroupColour<kGouraud, kTexture, kFog>;

 public:
  SW_INLINE GroupColour8(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri)
      : Base(ctx, fs, tri) {
    rx8_ = _mm256_set1_ps(tri.rx);
    drdx8_ = _mm256_set1_ps(tri.drdx);
    for (int i = 0; i < Base::kAttrs; ++i) dadx8_[i] = _mm256_set1_ps(tri.dadx[i]);
    fogColour8_ = _mm256_broadcastsi128_si256(this->fogColour_);
  }

  // Sets up row y (GroupColour::Row) and its planes in eight lanes.
  SW_INLINE void Row(int y, int xa, int xb) {
    Base::Row(y, xa, xb);
    for (int i = 0; i < Base::kAttrs; ++i) a08_[i] = _mm256_broadcastss_ps(this->a0_[i]);
    rhw08_ = _mm256_broadcastss_ps(this->rhw0_);
    wFixed8_ = _mm256_broadcastss_ps(this->wFixed_);
  }

  // float(x + i) - rx for the lanes i = 0..7, with x + i exact in float.
  SW_INLINE __m256 Fx(int x) const {
    return _mm256_sub_ps(
        _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)), rx8_);
  }

  // The colours of the eight pixels at fx (from Fx); the first `count` of
  // them lie in the row's xa..xb.
  SW_INLINE Pixels8 Shade(__m256 fx, int count) {
    const __m256 w =
        this->constW_ ? wFixed8_
                      : _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_add_ps(rhw08_, _mm256_mul_ps(drdx8_, fx)));
    auto attr = [&](int i) { return _mm256_mul_ps(_mm256_add_ps(a08_[i], _mm256_mul_ps(dadx8_[i], fx)), w); };
    Pixels8 c;
    if (this->constColour_ || !kGouraud) {
      c = Unpack8(_mm256_set1_epi32(static_cast<int>(this->fixedColour_)));
    } else {
      c = Interleave8(ToChannel8(attr(0)), ToChannel8(attr(1)), ToChannel8(attr(2)), ToChannel8(attr(3)));
    }
    const bool second = count > 4;  // whether pixels 4..7 are drawn
    if (kTexture) {
      const __m256 u = attr(kAttrTex0), v = attr(kAttrTex0 + 1);
      const Pixels4 t0 = this->SampleTexture(Low(u), Low(v), second ? 4 : count);
      const Pixels4 t1 = second ? this->SampleTexture(High(u), High(v), count - 4) : t0;
      c = Modulate8(Join(t0, t1), c);
    }
    if (kFog) {
      __m256i f;
      if (this->constW_) {
        f = _mm256_set1_epi32(this->fixedFog_);
      } else {
        const __m128i f0 = FogFactor4(*this->pc_.fogTable, Low(w));
        f = Join(f0, second ? FogFactor4(*this->pc_.fogTable, High(w)) : f0);
      }
      c = Fog8(c, f, fogColour8_);
    }
    return c;
  }

 private:
  // GroupColour::Modulate on eight pixels.
  SW_INLINE Pixels8 Modulate8(Pixels8 tex, Pixels8 c) const {
    const __m256i alphaLanes = _mm256_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    Pixels8 m{Mul255x16(tex.lo, c.lo), Mul255x16(tex.hi, c.hi)};
    if (this->alphaKind_ == kAlphaTexture) {
      m.lo = _mm256_blendv_epi8(m.lo, tex.lo, alphaLanes);
      m.hi = _mm256_blendv_epi8(m.hi, tex.hi, alphaLanes);
    } else if (this->alphaKind_ == kAlphaDiffuse) {
      m.lo = _mm256_blendv_epi8(m.lo, c.lo, alphaLanes);
      m.hi = _mm256_blendv_epi8(m.hi, c.hi, alphaLanes);
    }
    return m;
  }

  __m256 rx8_, drdx8_, rhw08_, wFixed8_;
  __m256 a08_[kMaxAttr], dadx8_[kMaxAttr];
  __m256i fogColour8_;
};

}  // namespace SW_SPAN_ISA
}  // namespace d3d8::sw::span
#endif  // SW_SIMD && __AVX2__
