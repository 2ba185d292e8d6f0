// The SW device's resolve of four-sample 32-bit rows eight pixels at a
// time, for processors with AVX2 (sw_resolve.cpp calls it where the span
// path is AVX2). Compiled for AVX2 like sw_span_rows_avx2.cpp; it includes
// no header with inline code, so its code stays its own.
#if defined(__AVX2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace d3d8::sw::span {

// The sums and shifts of ResolveRowsFast's four-pixel loop, on eight
// pixels: each pixel's halves summed, the halves of two pixels added across
// (pixels 0, 2 | 1, 3 and 4, 6 | 5, 7 in the two halves of the registers),
// then put in order.
unsigned ResolveRow4x8(const std::uint8_t* samples, std::uint8_t* out, unsigned width) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(2);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  auto halves = [&](const std::uint8_t* q) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    return _mm256_add_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero));
  };
  unsigned x = 0;
  for (; x + 8 <= width; x += 8, samples += 128) {
    const __m256i a0 = halves(samples), a1 = halves(samples + 32);
    const __m256i a2 = halves(samples + 64), a3 = halves(samples + 96);
    __m256i s01 = _mm256_add_epi16(_mm256_unpacklo_epi64(a0, a1), _mm256_unpackhi_epi64(a0, a1));
    __m256i s23 = _mm256_add_epi16(_mm256_unpacklo_epi64(a2, a3), _mm256_unpackhi_epi64(a2, a3));
    s01 = _mm256_srli_epi16(_mm256_add_epi16(s01, half), 2);
    s23 = _mm256_srli_epi16(_mm256_add_epi16(s23, half), 2);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(s01, s23), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4), packed);
  }
  return x;
}

}  // namespace d3d8::sw::span
#endif  // __AVX2__
