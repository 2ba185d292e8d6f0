// The SW device's specialised single-sampled rows eight pixels at a time,
// for processors with AVX2 (sw_span.h; sw_span.cpp picks them at run time).
// This file and sw_span_samples_avx2.cpp alone are compiled for AVX2, and
// everything they define has a namespace of its own, so none of their code
// runs before that choice.
//
// Each pixel takes the operations of the four-pixel rows
// (sw_span_rows.cpp) in the same order, lane by lane (sw_group_colour8.h).
#define SW_SPAN_ISA avx2
#include "platform/d3d8/sw/sw_group_colour8.h"

#if SW_SIMD && defined(__AVX2__)
#include <immintrin.h>

namespace d3d8::sw::span {

namespace {

// `bytes` (0, 2, 4 or 6) bytes from p as the low bytes of a number, the
// others zero; and the low `bytes` bytes of v to p. Fixed-size copies, which
// compile to plain moves, where a copy of variable size would be a call.
SW_INLINE std::uint64_t LoadShort(const BYTE* p, int bytes) {
  std::uint64_t v = 0;
  if (bytes & 4) {
    std::uint32_t four;
    std::memcpy(&four, p, 4);
    v = four;
  }
  if (bytes & 2) {
    std::uint16_t two;
    std::memcpy(&two, p + (bytes & 4), 2);
    v |= static_cast<std::uint64_t>(two) << (8 * (bytes & 4));
  }
  return v;
}
SW_INLINE void StoreShort(BYTE* p, std::uint64_t v, int bytes) {
  if (bytes & 4) {
    const auto four = static_cast<std::uint32_t>(v);
    std::memcpy(p, &four, 4);
  }
  if (bytes & 2) {
    const auto two = static_cast<std::uint16_t>(v >> (8 * (bytes & 4)));
    std::memcpy(p + (bytes & 4), &two, 2);
  }
}

// The first `count` (0 to 7) 16-bit values at p in the low lanes, the others
// zero; nothing past them is read. (Put together in registers: a wide load
// of narrow stores would wait for them to reach the cache.)
SW_INLINE __m128i LoadLanes16(const BYTE* p, int count) {
  const int bytes = 2 * count;
  if (bytes < 8) return _mm_cvtsi64_si128(static_cast<long long>(LoadShort(p, bytes)));
  std::uint64_t low;
  std::memcpy(&low, p, 8);
  return _mm_set_epi64x(static_cast<long long>(LoadShort(p + 8, bytes - 8)), static_cast<long long>(low));
}

// The first `count` (0 to 7) 16-bit lanes of v to p.
SW_INLINE void StoreLanes16x8(BYTE* p, __m128i v, int count) {
  const int bytes = 2 * count;
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
  if (bytes < 8) {
    StoreShort(p, low, bytes);
    return;
  }
  std::memcpy(p, &low, 8);
  StoreShort(p + 8, static_cast<std::uint64_t>(_mm_extract_epi64(v, 1)), bytes - 8);
}

// Up to eight 16-bit depths from p in 32-bit lanes; lanes at `count` and
// beyond are zero and nothing past them is read.
SW_INLINE __m256i LoadDepth16x8(const BYTE* p, int count) {
  if (count == 8) return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm256_cvtepu16_epi32(LoadLanes16(p, count));
}

// Eight 16-bit values from 32-bit lanes below 2^16.
SW_INLINE __m128i PackDepth16x8(__m256i v) { return _mm_packus_epi32(Low(v), High(v)); }

// TestDepth4 on a group of eight pixels.
template <int kDepth>
SW_INLINE void TestDepth8(const DepthAccess<kDepth>& depth, const BYTE* at, __m256 z, int count,
                          unsigned* pass, __m256i* zq16, __m256i* stored16, std::uint32_t* zqAny) {
  if (kDepth == kDepth16) {
    *zq16 = QuantiseDepth16x8(z);
    *stored16 = LoadDepth16x8(at, count);
    *pass &= static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(CompareDepth8(depth.func, *zq16, *stored16))));
    return;
  }
  alignas(32) float zs[8];
  _mm256_store_ps(zs, z);
  for (int i = 0; i < count; ++i) {
    zqAny[i] = QuantiseDepth(depth.format(), zs[i]);
    if (!Compare(depth.func, zqAny[i], LoadDepth(depth.format(), at + i * depth.bytes())))
      *pass &= ~(1u << i);
  }
}

// The target's pixels at p (the first `count`; the others read as zero).
SW_INLINE __m256i LoadColours8(const BYTE* p, int count) {
  if (count == 8) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), LaneMask8((1u << count) - 1));
}

// Writes the lanes of `out` that pass (bits of `pass`, masks `passMask`)
// among the first `count` to the pixels at p.
SW_INLINE void StoreColours8(BYTE* p, __m256i out, unsigned pass, __m256i passMask, int count) {
  if (pass == 0xFFu) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
  } else if (count == 8) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(old, out, passMask));
  } else {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), passMask, out);
  }
}

// StoreDepths4 on a group of eight pixels.
template <int kDepth>
SW_INLINE void StoreDepths8(const DepthAccess<kDepth>& depth, BYTE* at, unsigned pass, __m256i passMask,
                            int count, __m256i zq16, __m256i stored16, const std::uint32_t* zqAny) {
  if (kDepth != kDepth16) {
    for (int i = 0; i < count; ++i) {
      if (pass & (1u << i)) StoreDepth(depth.format(), at + i * depth.bytes(), zqAny[i]);
    }
    return;
  }
  if (pass == 0xFFu) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), PackDepth16x8(zq16));
  } else if (count == 8) {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i m16 = _mm_packs_epi32(Low(passMask), High(passMask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_blendv_epi8(old, PackDepth16x8(zq16), m16));
  } else {
    // A short group: lanes that fail keep the value read for the test, so
    // every lane of the group is written.
    StoreLanes16x8(at, PackDepth16x8(_mm256_blendv_epi8(stored16, zq16, passMask)), count);
  }
}

template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend>
void FastRows8(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri) {
  // What stays the same for the whole triangle.
  const DepthAccess<kDepth> depth(ctx.pixel);
  const __m256i zero = _mm256_setzero_si256();
  const __m256 dzdx = _mm256_set1_ps(tri.dzdx);
  const __m256i alphaFill = _mm256_broadcastsi128_si256(AlphaFill4(ctx.pixel));
  GroupColour8<kGouraud, kTexture, kFog> colour(ctx, fs, tri);
  for (int k = 0; k < tri.count; ++k) {
    const int y = tri.run[k].y, xa = tri.run[k].xa, xb = tri.run[k].xb;
    const float fy = static_cast<float>(y) - tri.ry;
    const float rowZ = tri.z + tri.dzdy * fy;
    colour.Row(y, xa, xb);
    BYTE* depthRow = kDepth != kNoDepth ? ctx.depth->Row(static_cast<UINT>(y)) : nullptr;
    BYTE* targetRow = ctx.target->Row(static_cast<UINT>(y));
    const __m256 z0 = _mm256_set1_ps(rowZ);
    for (int x = xa; x <= xb; x += 8) {
      const int count = xb - x + 1 < 8 ? xb - x + 1 : 8;
      // Lanes inside the span and, further down, passing the depth test.
      unsigned pass = (1u << count) - 1;
      const __m256 fx = colour.Fx(x);
      BYTE* depthPtr = kDepth != kNoDepth ? depthRow + static_cast<std::size_t>(x) * depth.bytes() : nullptr;
      __m256i zq16 = zero, stored16 = zero;
      alignas(32) std::uint32_t zqAny[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      if (kDepth != kNoDepth) {
        TestDepth8(depth, depthPtr, _mm256_add_ps(z0, _mm256_mul_ps(dzdx, fx)), count, &pass, &zq16,
                   &stored16, zqAny);
        if (pass == 0) continue;
      }
      Pixels8 c = colour.Shade(fx, count);
      BYTE* p = targetRow + static_cast<std::size_t>(x) * 4;
      if (kBlend) c = Blend8(c, Unpack8(_mm256_or_si256(LoadColours8(p, count), alphaFill)));
      const __m256i passMask = LaneMask8(pass);
      StoreColours8(p, Pack8(c), pass, passMask, count);
      if (kDepth != kNoDepth && depth.write)
        StoreDepths8(depth, depthPtr, pass, passMask, count, zq16, stored16, zqAny);
    }
  }
}

}  // namespace

SpanFn FastRows8For(const SpanStates& states) {
  return WithSpanStates(states, [](auto g, auto d, auto t, auto f, auto b) -> SpanFn {
    return &FastRows8<decltype(g)::value, decltype(d)::value, decltype(t)::value, decltype(f)::value,
                      decltype(b)::value>;
  });
}

}  // namespace d3d8::sw::span
#endif  // SW_SIMD && __AVX2__
