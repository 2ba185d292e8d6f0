// The SW device's resolve of multisampled 32-bit surfaces: a pixel's
// samples sit side by side, so four of them are one 16-byte load, summed per
// channel in 16-bit lanes (at most 16 * 255). The sample counts a device
// renders are powers of two, where the rounded mean (sum + n / 2) / n is a
// shift: the same bytes as the device layer's Resolve, which takes every
// other case. Where the span path is AVX2, rows of four samples go eight
// pixels at a time (sw_resolve_avx2.cpp).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/sw/sw_internal.h"
#include "platform/d3d8/sw/sw_span_path.h"

namespace d3d8::sw {

#if defined(TORVANE_SW_AVX2)
namespace span {
// The first pixels of a row of four-sample pixels resolved eight at a time
// (sw_resolve_avx2.cpp, for a processor with AVX2): how many it did.
unsigned ResolveRow4x8(const std::uint8_t* samples, std::uint8_t* out, unsigned width);
}  // namespace span
#endif

void ResolveRowsFast(const SurfaceData& ms, SurfaceData* out, UINT y0, UINT y1) {
#if defined(__SSE2__)
  const UINT n = ms.samples;
  int shift = 0;
  while ((1u << shift) < n) ++shift;
  if (FormatBytes(ms.format) == 4 && n >= 2 && n <= 16 && (1u << shift) == n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(static_cast<short>(n / 2));
    const __m128i count = _mm_cvtsi32_si128(shift);
#if defined(TORVANE_SW_AVX2)
    const bool eight = n == 4 && CurrentSpanPath() == SpanPath::kAvx2;
#else
    const bool eight = false;
#endif
    for (UINT y = y0; y < y1; ++y) {
      const BYTE* p = ms.Row(y);
      BYTE* dst = out->Row(y);
      UINT x = 0;
#if defined(TORVANE_SW_AVX2)
      if (eight) {
        x = span::ResolveRow4x8(p, dst, ms.width);
        p += static_cast<std::size_t>(x) * 16;
      }
#endif
      (void)eight;
      if (n == 4) {
        // Four pixels at a time: each pixel's halves summed, the halves of
        // two pixels then added across in one register, and the four
        // results stored at once.
        auto halves = [&](const BYTE* q) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
          return _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero));
        };
        for (; x + 4 <= ms.width; x += 4, p += 64) {
          const __m128i a0 = halves(p), a1 = halves(p + 16), a2 = halves(p + 32), a3 = halves(p + 48);
          __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi64(a0, a1), _mm_unpackhi_epi64(a0, a1));
          __m128i s23 = _mm_add_epi16(_mm_unpacklo_epi64(a2, a3), _mm_unpackhi_epi64(a2, a3));
          s01 = _mm_srl_epi16(_mm_add_epi16(s01, half), count);
          s23 = _mm_srl_epi16(_mm_add_epi16(s23, half), count);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(x) * 4),
                           _mm_packus_epi16(s01, s23));
        }
      }
      for (; x < ms.width; ++x, p += 4 * n) {
        // Channel sums of the even samples' and odd samples' halves.
        __m128i acc;
        if (n == 2) {
          acc = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        } else {
          acc = zero;
          for (UINT k = 0; k < n; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
            acc = _mm_add_epi16(acc, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
          }
        }
        __m128i sum = _mm_add_epi16(acc, _mm_srli_si128(acc, 8));
        sum = _mm_srl_epi16(_mm_add_epi16(sum, half), count);
        const int c = _mm_cvtsi128_si32(_mm_packus_epi16(sum, zero));
        std::memcpy(dst + static_cast<std::size_t>(x) * 4, &c, 4);
      }
    }
    return;
  }
#endif
  ResolveRows(ms, out, y0, y1);
}

}  // namespace d3d8::sw
