// The SW device's spans: the colours of four pixels of a triangle's rows
// (after the texture stage and fog), shared by the single-sampled and the
// multisampled rows.
#pragma once

#include "platform/d3d8/sw/sw_texels.h"

#if SW_SIMD
namespace d3d8::sw::span {
inline namespace SW_SPAN_ISA {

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
    alignas(16) float rowA[kMaxAttr];
    RowPlanes(fy, rowA);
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
      if (fixedV_)
        rows_ = FixedRows(st_.texture, (rowA[kAttrTex0 + 1] + tri_.dadx[kAttrTex0 + 1] * 0.0f) * w0);
      if (fixedV_ && xb - xa >= 8) MixRowColumns(rowA[kAttrTex0], w0, xa, xb);
    }
    rhw0_ = _mm_set1_ps(rowRhw);
    wFixed_ = _mm_set1_ps(w0);
  }

  // float(x + i) - rx for the lanes i = 0..3, with x + i exact in float.
  SW_INLINE __m128 Fx(int x) const {
    return _mm_sub_ps(_mm_add_ps(_mm_set1_ps(static_cast<float>(x)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f)),
                      rx_);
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
      c = Modulate(SampleTexture(attr(kAttrTex0), attr(kAttrTex0 + 1), count), c);
    }
    if (kFog) c = Fog4(c, constW_ ? _mm_set1_epi32(fixedFog_) : FogFactor4(*pc_.fogTable, w), fogColour_);
    return c;
  }

 protected:
  // The texels at four pixels' coordinates u, v, the first `count` of them
  // in the row: from the columns mixed down for the row, the row's fixed
  // texel rows, a wrapped bilinear sample, or else the reference sample.
  SW_INLINE Pixels4 SampleTexture(__m128 u, __m128 v, int count) const {
    Pixels4 tex;
    if (colCount_ > 0 &&
        SampleColumns4(st_.texture, cols_, colCount_,
                       _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(count)), u, &tex)) {
      return tex;
    }
    if (fixedV_) return SampleLinearWrap4(st_.texture, u, v, &rows_);
    if (linearWrap_) return SampleLinearWrap4(st_.texture, u, v, nullptr);
    alignas(16) float us[4], vs[4];
    _mm_store_ps(us, u);
    _mm_store_ps(vs, v);
    auto texel = [&](int i) {
#if defined(__AVX2__)
      return static_cast<int>(PackColour(ReferenceSample(st_, us[i], vs[i], fs_.magnify[0])));
#else
      return static_cast<int>(PackColour(Sample(st_, us[i], vs[i], fs_.magnify[0])));
#endif
    };
    return Unpack4(_mm_setr_epi32(texel(0), texel(1), texel(2), texel(3)));
  }

  // The stage's texture times the vertex colour c, alpha as the stage
  // takes it.
  SW_INLINE Pixels4 Modulate(Pixels4 tex, Pixels4 c) const {
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    Pixels4 m{Mul255x8(tex.lo, c.lo), Mul255x8(tex.hi, c.hi)};
    if (alphaKind_ == kAlphaTexture) {
      m.lo = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.lo), _mm_and_si128(alphaLanes, tex.lo));
      m.hi = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.hi), _mm_and_si128(alphaLanes, tex.hi));
    } else if (alphaKind_ == kAlphaDiffuse) {
      m.lo = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.lo), _mm_and_si128(alphaLanes, c.lo));
      m.hi = _mm_or_si128(_mm_andnot_si128(alphaLanes, m.hi), _mm_and_si128(alphaLanes, c.hi));
    }
    return m;
  }

  // The attribute planes at the row fy (relative to the triangle's
  // reference row), four at a time (the same float operations lane by
  // lane), kept both as numbers (`rowA`) and one per register.
  SW_INLINE void RowPlanes(float fy, float* rowA) {
    const __m128 fy4 = _mm_set1_ps(fy);
    for (int i = 0; i < kAttrs; i += 4) {
      __m128 r = _mm_add_ps(_mm_loadu_ps(&tri_.a[i]), _mm_mul_ps(_mm_loadu_ps(&tri_.dady[i]), fy4));
      _mm_store_ps(&rowA[i], r);
      a0_[i] = _mm_shuffle_ps(r, r, 0x00);
      a0_[i + 1] = _mm_shuffle_ps(r, r, 0x55);
      a0_[i + 2] = _mm_shuffle_ps(r, r, 0xAA);
      a0_[i + 3] = _mm_shuffle_ps(r, r, 0xFF);
    }
  }

  // Where a row of constant w and v has more pixels than it samples
  // columns, those columns are mixed down once. u is monotonic along the
  // row (every step of its computation is), so the ends xa and xb bound the
  // columns; `rowU` is u's plane at the row.
  SW_INLINE void MixRowColumns(float rowU, float w0, int xa, int xb) {
    const float ua = (rowU + tri_.dadx[kAttrTex0] * (static_cast<float>(xa) - tri_.rx)) * w0;
    const float ub = (rowU + tri_.dadx[kAttrTex0] * (static_cast<float>(xb) - tri_.rx)) * w0;
    __m128i ends, unused;
    if (!TexelSplitFloat(_mm_setr_ps(ua, ub, ua, ub), st_.texture.width, &ends, &unused)) return;
    const int ia = _mm_cvtsi128_si32(ends), ib = Lane<1>(ends);
    const int first = ia < ib ? ia : ib;
    const int count = (ia < ib ? ib : ia) - first + 2;
    if (count <= MixedColumns::kMax && count <= xb - xa + 1) {
      MixColumns(st_.texture, rows_, first, count, &cols_);
      colCount_ = count;
    }
  }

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

}  // namespace SW_SPAN_ISA
}  // namespace d3d8::sw::span
#endif  // SW_SIMD
