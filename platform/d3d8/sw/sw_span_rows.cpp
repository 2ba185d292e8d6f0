// The SW device's specialised single-sampled rows: four pixels at a time,
// the depth test, one colour per pixel (GroupColour), blending and the
// writes of the pixels that pass (sw_span.h).
#include "platform/d3d8/sw/sw_group_colour.h"

#if SW_SIMD
namespace d3d8::sw::span {

namespace {

// The depth test of a group of `count` pixels at depths z: clears the bits
// of `pass` whose pixels fail. Keeps the quantised depths for the write
// (16-bit: `zq16`, with the values read in `stored16`; else `zqAny`).
template <int kDepth>
SW_INLINE void TestDepth4(const DepthAccess<kDepth>& depth, const BYTE* at, __m128 z, int count,
                          unsigned* pass, __m128i* zq16, __m128i* stored16, std::uint32_t* zqAny) {
  if (kDepth == kDepth16) {
    *zq16 = QuantiseDepth16x4(z);
    *stored16 = LoadDepth16x4(at, count);
    *pass &= static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(CompareDepthLanes(depth.func, *zq16, *stored16))));
    return;
  }
  alignas(16) float zs[4];
  _mm_store_ps(zs, z);
  for (int i = 0; i < count; ++i) {
    zqAny[i] = QuantiseDepth(depth.format(), zs[i]);
    if (!Compare(depth.func, zqAny[i], LoadDepth(depth.format(), at + i * depth.bytes()))) *pass &= ~(1u << i);
  }
}

// Writes the lanes of `out` that pass (bits of `pass`) among the first
// `count` to the pixels at p; a group of four inside the span merges them
// with what is stored instead of storing lane by lane.
SW_INLINE void StoreColours4(BYTE* p, __m128i out, unsigned pass, __m128i passMask, int count) {
  if (pass == 0xFu) {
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
}

// Writes the depths TestDepth4 kept of the pixels that pass.
template <int kDepth>
SW_INLINE void StoreDepths4(const DepthAccess<kDepth>& depth, BYTE* at, unsigned pass, __m128i passMask,
                            int count, __m128i zq16, __m128i stored16, const std::uint32_t* zqAny) {
  if (kDepth != kDepth16) {
    for (int i = 0; i < count; ++i) {
      if (pass & (1u << i)) StoreDepth(depth.format(), at + i * depth.bytes(), zqAny[i]);
    }
    return;
  }
  __m128i z16 = PackDepth16(zq16);
  if (pass == 0xFu) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), z16);
  } else if (count == 4) {
    __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    __m128i m16 = _mm_packs_epi32(passMask, passMask);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(_mm_and_si128(m16, z16), _mm_andnot_si128(m16, old)));
  } else {
    // A short group: lanes that fail keep the value read for the test, so
    // every lane of the group is written.
    __m128i kept = _mm_or_si128(_mm_and_si128(passMask, zq16), _mm_andnot_si128(passMask, stored16));
    StoreLanes16(at, PackDepth16(kept), count);
  }
}

template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend>
void FastRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri) {
  // What stays the same for the whole triangle.
  const DepthAccess<kDepth> depth(ctx.pixel);
  const __m128i zero = _mm_setzero_si128();
  const __m128 dzdx = _mm_set1_ps(tri.dzdx);
  const __m128i alphaFill4 = AlphaFill4(ctx.pixel);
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
      BYTE* depthPtr = kDepth != kNoDepth ? depthRow + static_cast<std::size_t>(x) * depth.bytes() : nullptr;
      __m128i zq16 = zero, stored16 = zero;
      alignas(16) std::uint32_t zqAny[4] = {0, 0, 0, 0};
      if (kDepth != kNoDepth) {
        TestDepth4(depth, depthPtr, _mm_add_ps(z0, _mm_mul_ps(dzdx, fx)), count, &pass, &zq16, &stored16,
                   zqAny);
        if (pass == 0) continue;
      }
      Pixels4 c = colour.Shade(fx, count);
      BYTE* p = targetRow + static_cast<std::size_t>(x) * 4;
      if (kBlend) c = Blend4(c, Unpack4(_mm_or_si128(LoadLanes32(p, count), alphaFill4)));
      // Lanes that pass, as masks.
      const __m128i passMask = LaneMask(pass);
      StoreColours4(p, _mm_packus_epi16(c.lo, c.hi), pass, passMask, count);
      if (kDepth != kNoDepth && depth.write)
        StoreDepths4(depth, depthPtr, pass, passMask, count, zq16, stored16, zqAny);
    }
  }
}

}  // namespace

SpanFn FastRowsFor(const SpanStates& states) {
  return WithSpanStates(states, [](auto g, auto d, auto t, auto f, auto b) -> SpanFn {
    return &FastRows<decltype(g)::value, decltype(d)::value, decltype(t)::value, decltype(f)::value,
                     decltype(b)::value>;
  });
}

}  // namespace d3d8::sw::span
#endif  // SW_SIMD
