// The SW device's specialised multisampled rows eight pixels at a time, for
// processors with AVX2 (sw_span.cpp picks them at run time): four samples
// per pixel on a 16-bit depth buffer or on none, the other cases as the
// four-pixel rows have them. Compiled for AVX2 like sw_span_rows_avx2.cpp,
// and like it with a namespace of its own.
//
// Each sample takes the operations of the four-pixel groups
// (sw_span_samples.h) in the same order, lane by lane. The thirty-two
// samples of eight pixels are two registers of sixteen 16-bit depths
// (pixels 0 to 3 and 4 to 7, as they are stored) and four registers of
// eight colours (two pixels each); rows of four pixels or fewer take half
// of them. A group at the row's end takes the pixels after it along,
// uncovered (written back as they are), where the surfaces' rows have them,
// and otherwise goes in smaller groups.
#define SW_SPAN_ISA avx2
#include "platform/d3d8/sw/sw_group_colour8.h"
#include "platform/d3d8/sw/sw_span_samples.h"

#if SW_SIMD && defined(__AVX2__)
namespace d3d8::sw::span {

namespace {

// Lanes 0..3 from 32-bit lane a of v, lanes 4..7 from lane b.
SW_INLINE __m256i Spread(__m256i v, int a, int b) {
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(a, a, a, a, b, b, b, b));
}
SW_INLINE __m256 Spread(__m256 v, int a, int b) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(a, a, a, a, b, b, b, b));
}

// The covered samples of pixels x..x+7 as 16-bit lane masks, pixels 0 to 3
// in c03 and 4 to 7 in c47 (pixel i's sample k is covered where lo[k] <=
// x + i <= hi[k]); for a group of four pixels (kPixels 4) c47 is none.
template <int kPixels>
SW_INLINE void Cover8x4(const SampleRow& run, int x, bool every, __m256i* c03, __m256i* c47) {
  const __m256i ones = _mm256_set1_epi32(-1);
  *c03 = ones;
  *c47 = kPixels == 8 ? ones : _mm256_setzero_si256();
  if (every) return;
  const __m256i lo = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run.lo)));
  const __m256i hi = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run.hi)));
  // Pixels x + a (low half) and x + b (high half) outside; two such packed
  // (a pair from 0 and 2, one from 1 and 3) are pixels 0, 1 | 2, 3.
  auto outside = [&](int a, int b) {
    const __m256i at = _mm256_setr_m128i(_mm_set1_epi32(x + a), _mm_set1_epi32(x + b));
    return _mm256_or_si256(_mm256_cmpgt_epi32(lo, at), _mm256_cmpgt_epi32(at, hi));
  };
  *c03 = _mm256_xor_si256(_mm256_packs_epi32(outside(0, 2), outside(1, 3)), ones);
  if (kPixels == 8) *c47 = _mm256_xor_si256(_mm256_packs_epi32(outside(4, 6), outside(5, 7)), ones);
}

// Depths4x4 for eight pixels (fx: their centres, lane i pixel i): the four
// samples' depths of pixels 0 to 3 in q03 and 4 to 7 in q47 (not for a group
// of four), quantised and biased.
template <int kPixels>
SW_INLINE void Depths8x4(const SampleGrid<kDepth16, 4>& grid, float rowZ, __m256 fx, __m256i* q03,
                         __m256i* q47) {
  const __m256 z = _mm256_set1_ps(rowZ), dzdx = _mm256_set1_ps(_mm_cvtss_f32(grid.dzdx));
  const __m256 ox = _mm256_setr_m128(grid.ox[0], grid.ox[0]), oy = _mm256_setr_m128(grid.oy[0], grid.oy[0]);
  const __m256i bias = _mm256_set1_epi32(32768);
  auto depths = [&](int a, int b) {
    const __m256 f = Spread(fx, a, b);
    const __m256 d = _mm256_add_ps(_mm256_add_ps(z, _mm256_mul_ps(dzdx, _mm256_add_ps(f, ox))), oy);
    return _mm256_sub_epi32(QuantiseDepth16x8(d), bias);
  };
  *q03 = _mm256_packs_epi32(depths(0, 2), depths(1, 3));
  if (kPixels == 8) *q47 = _mm256_packs_epi32(depths(4, 6), depths(5, 7));
}

// WriteSamples4x4 for eight pixels (kPixels 8) or the first four: their
// colours `c` to the samples at p that pass (16-bit lane masks pass03,
// pass47, as Cover8x4 lays them out).
template <bool kBlend, int kPixels>
SW_INLINE void WriteSamples8x4(BYTE* p, const Pixels8& c, __m256i pass03, __m256i pass47, bool every,
                               __m256i alphaFill) {
  const __m256i colours = Pack8(c);  // pixel i in lane i
  // Pixels 2j and 2j + 1, each in its four samples' lanes.
  const __m256i source[4] = {Spread(colours, 0, 1), Spread(colours, 2, 3), Spread(colours, 4, 5),
                             Spread(colours, 6, 7)};
  auto at = [p](int j) { return reinterpret_cast<__m256i*>(p + 32 * j); };
  constexpr int kPairs = kPixels / 2;
  if (every && !kBlend) {
    for (int j = 0; j < kPairs; ++j) _mm256_storeu_si256(at(j), source[j]);
    return;
  }
  __m256i old[4];
  for (int j = 0; j < kPairs; ++j) old[j] = _mm256_loadu_si256(at(j));
  for (int j = kPairs; j < 4; ++j) old[j] = old[j - kPairs];  // the first four again: not written
  if (kBlend && every) {
    // Where each pixel's samples hold one colour, the eight pixels are
    // blended once (as WriteSamples4x4 does).
    __m256i same = _mm256_set1_epi32(-1);
    for (int j = 0; j < kPairs; ++j)
      same = _mm256_and_si256(same, _mm256_cmpeq_epi32(old[j], _mm256_shuffle_epi32(old[j], 0x00)));
    if (_mm256_movemask_epi8(same) == -1) {
      // Sample 0 of each pixel: pixels 0, 2, 4, 6 | 1, 3, 5, 7, then in order.
      const __m256i firsts =
          _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(old[0], old[1]), _mm256_unpacklo_epi32(old[2], old[3]));
      const __m256i ordered = _mm256_permutevar8x32_epi32(firsts, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
      const __m256i out = Pack8(Blend8(c, Unpack8(_mm256_or_si256(ordered, alphaFill))));
      for (int j = 0; j < kPairs; ++j) _mm256_storeu_si256(at(j), Spread(out, 2 * j, 2 * j + 1));
      return;
    }
  }
  // Each pair of pixels' passing samples merged into what is stored (16-bit
  // masks widened to the samples' 32-bit colours).
  const __m256i mask[4] = {_mm256_cvtepi16_epi32(Low(pass03)), _mm256_cvtepi16_epi32(High(pass03)),
                           _mm256_cvtepi16_epi32(Low(pass47)), _mm256_cvtepi16_epi32(High(pass47))};
  for (int j = 0; j < kPairs; ++j) {
    __m256i out = source[j];
    if (kBlend) out = Pack8(Blend8(Unpack8(source[j]), Unpack8(_mm256_or_si256(old[j], alphaFill))));
    _mm256_storeu_si256(at(j), _mm256_blendv_epi8(old[j], out, mask[j]));
  }
}

// A group of eight pixels, or four (kPixels), the first `count` in the row,
// of four samples, on a 16-bit depth buffer or (kDepth kNoDepth) none.
template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend, int kPixels>
SW_INLINE void DrawGroup8x4(const SampleGrid<kDepth, 4>& grid, const DepthAccess<kDepth>& depth,
                            GroupColour8<kGouraud, kTexture, kFog>& colour, const SampleRowAt& row, int x,
                            int count, bool full, __m256i alphaFill) {
  __m256i pass03, pass47;
  Cover8x4<kPixels>(row.run, x, full && count == kPixels, &pass03, &pass47);
  const __m256 fx = colour.Fx(x);
  const __m256i flip = _mm256_set1_epi16(-32768);
  BYTE* d = nullptr;
  __m256i stored03 = flip, stored47 = flip, q03 = flip, q47 = flip;
  if constexpr (kDepth == kDepth16) {
    d = row.depthRow + static_cast<std::size_t>(x) * grid.pixelDepth();
    stored03 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    Depths8x4<kPixels>(grid, row.rowZ, fx, &q03, &q47);
    pass03 = _mm256_and_si256(pass03,
                              CompareDepth8<Lanes16x16>(depth.func, q03, _mm256_xor_si256(stored03, flip)));
    if (kPixels == 8) {
      stored47 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32));
      pass47 = _mm256_and_si256(pass47,
                                CompareDepth8<Lanes16x16>(depth.func, q47, _mm256_xor_si256(stored47, flip)));
    }
  }
  const unsigned passing03 = static_cast<unsigned>(_mm256_movemask_epi8(pass03));
  const unsigned passing47 = kPixels == 8 ? static_cast<unsigned>(_mm256_movemask_epi8(pass47)) : passing03;
  if ((passing03 | passing47) == 0) return;
  const Pixels8 c = colour.Shade(fx, count);
  WriteSamples8x4<kBlend, kPixels>(row.targetRow + static_cast<std::size_t>(x) * grid.pixelColour(), c,
                                   pass03, pass47, (passing03 & passing47) == 0xFFFFFFFFu, alphaFill);
  if constexpr (kDepth == kDepth16) {
    if (!depth.write) return;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                        _mm256_blendv_epi8(stored03, _mm256_xor_si256(q03, flip), pass03));
    if (kPixels == 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
                          _mm256_blendv_epi8(stored47, _mm256_xor_si256(q47, flip), pass47));
    }
  }
}

template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend>
void FastSampleRows8(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri,
                     const SampleRow* rows, int rowCount) {
  GroupColour8<kGouraud, kTexture, kFog> colour(ctx, fs, tri);
  const __m256i alphaFill = _mm256_broadcastsi128_si256(AlphaFill4(ctx.pixel));
  // Where a group of pixels may be read and written whole.
  const int end = static_cast<int>(kDepth == kNoDepth ? ctx.target->width
                                                      : std::min(ctx.target->width, ctx.depth->width));
  auto wide = [&](const SampleGrid<kDepth, 4>& grid, const DepthAccess<kDepth>& depth, const SampleRowAt& row,
                  int x) {
    const int left = row.run.to - x + 1;  // pixels of the row from x
    auto full = [&](int count) { return x >= row.fullLo && x + count - 1 <= row.fullHi; };
    if (left >= 8 || (left > 4 && x + 8 <= end)) {
      const int count = left < 8 ? left : 8;
      DrawGroup8x4<kGouraud, kDepth, kTexture, kFog, kBlend, 8>(grid, depth, colour, row, x, count,
                                                                full(count), alphaFill);
      return 8;
    }
    // Four pixels (of which the row may have fewer) in half the lanes.
    if (left >= 4 || x + 4 <= end) {
      const int count = left < 4 ? left : 4;
      DrawGroup8x4<kGouraud, kDepth, kTexture, kFog, kBlend, 4>(grid, depth, colour, row, x, count,
                                                                full(count), alphaFill);
      return 4;
    }
    return 0;
  };
  ShadeSampleRows<kGouraud, kDepth, kTexture, kFog, kBlend, 4>(ctx, tri, rows, rowCount, colour, wide);
}

}  // namespace

SampleSpanFn FastSampleRows8For(const SpanStates& states, int samples) {
  if (samples != 4) return nullptr;
  return WithSpanStates(states, [](auto g, auto d, auto t, auto f, auto b) -> SampleSpanFn {
    constexpr int kDepth = decltype(d)::value;
    if constexpr (kDepth == kDepthAny) {
      return nullptr;
    } else {
      return &FastSampleRows8<decltype(g)::value, kDepth, decltype(t)::value, decltype(f)::value,
                              decltype(b)::value>;
    }
  });
}

}  // namespace d3d8::sw::span
#endif  // SW_SIMD && __AVX2__
