// The SW device's specialised spans: what the span files share.
//
// The general form of a span is the reference one (ShadeFragment per
// fragment). For the states most draws use (a 32-bit target with every
// channel written, no alpha test, no fog or exponential fog, no blending or
// source-alpha blending, no texture stage or one stage modulating a texture
// with the vertex colour) a form specialised at compile time drops the
// tests of states that cannot change within a draw. Both evaluate every
// value with the same operations in the same order, so a pixel gets the
// same bytes whichever form draws it. The specialised form shades four
// pixels at a time with SSE2 (part of every x86-64 processor): the lane
// helpers are sw_lanes.h, texture sampling sw_texels.h, the colour of four
// pixels sw_group_colour.h; single-sampled rows are sw_span_rows.cpp,
// multisampled rows sw_span_samples.cpp, and sw_span.cpp picks the form
// for a draw. Without SSE2 (another processor) every draw takes the
// general form. Where the processor has AVX2, single-sampled rows and
// rows of four samples per pixel take eight pixels at a time
// (sw_span_rows_avx2.cpp, sw_span_samples_avx2.cpp, the files compiled for
// AVX2, with sw_group_colour8.h; chosen at run time: sw_span_path.h).
//
// The inline helpers of these headers live in a namespace named after the
// instruction set the including file is compiled for (SW_SPAN_ISA, sse2
// unless that file says otherwise before its first include): a file
// compiled for AVX2 then has copies of its own, which the linker cannot
// hand to code that runs on a processor without AVX2.
#pragma once

#if !defined(SW_SPAN_ISA)
#define SW_SPAN_ISA sse2
#endif

#if defined(__SSE2__)
#define SW_SIMD 1
#include <emmintrin.h>
#else
#define SW_SIMD 0
#endif

#include <type_traits>

#include "platform/d3d8/ref/ref_pixel.h"
#include "platform/d3d8/sw/sw_internal.h"

// What a span calls per pixel or per group of pixels is small and runs
// millions of times a frame: it is always inlined into the span.
#if defined(__GNUC__)
#define SW_INLINE inline __attribute__((always_inline))
#else
#define SW_INLINE inline
#endif

#if SW_SIMD
// The span code is written in the reference rasteriser's terms (its
// configuration, set-up and per-pixel functions), in a namespace of its own.
namespace d3d8::sw::span {

using namespace d3d8::ref;

// Depth access of the specialised form.
enum DepthKind { kNoDepth, kDepth16, kDepthAny };
// What the one texture stage does with its alpha.
enum StageAlpha { kAlphaDiffuse, kAlphaTexture, kAlphaModulate };

// The states a specialised span is compiled for.
struct SpanStates {
  bool gouraud = false;
  int depth = kNoDepth;  // a DepthKind
  bool texture = false, fog = false, blend = false;
};

// The specialised single-sampled rows for `states` (sw_span_rows.cpp).
SpanFn FastRowsFor(const SpanStates& states);
// The same eight pixels at a time, for a processor with AVX2
// (sw_span_rows_avx2.cpp).
SpanFn FastRows8For(const SpanStates& states);
// The specialised multisampled rows for `states` and `samples` per pixel
// (sw_span_samples.cpp).
SampleSpanFn FastSampleRowsFor(const SpanStates& states, int samples);
// The same eight pixels at a time, for a processor with AVX2
// (sw_span_samples_avx2.cpp): four samples per pixel on a 16-bit depth
// buffer or none; nullptr for other states and counts.
SampleSpanFn FastSampleRows8For(const SpanStates& states, int samples);
// The reference sample (Sample), compiled for every processor: the AVX2
// rows call this one, since an AVX2 copy of the inline function, if the
// compiler kept one out of line, could be the copy the linker keeps for all.
Colour ReferenceSample(const StageConfig& st, float u, float v, bool magnify);

inline namespace SW_SPAN_ISA {

// The stage-0 alpha of a stage that modulates a texture with the vertex
// colour; -1 when its alpha operation is none of the forms handled here.
inline int StageAlphaKind(const StageConfig& st) {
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

// Calls pick(gouraud, depth, texture, fog, blend) with the states as
// std::integral_constant arguments, whose types name a specialised span.
template <typename Pick>
auto WithSpanStates(const SpanStates& s, Pick pick) {
  auto withBool = [](bool b, auto next) { return b ? next(std::true_type{}) : next(std::false_type{}); };
  auto withDepth = [](int d, auto next) {
    switch (d) {
      case kDepth16:
        return next(std::integral_constant<int, kDepth16>{});
      case kDepthAny:
        return next(std::integral_constant<int, kDepthAny>{});
      default:
        return next(std::integral_constant<int, kNoDepth>{});
    }
  };
  return withBool(s.gouraud, [&](auto g) {
    return withDepth(s.depth, [&](auto d) {
      return withBool(s.texture, [&](auto t) {
        return withBool(
            s.fog, [&](auto f) { return withBool(s.blend, [&](auto b) { return pick(g, d, t, f, b); }); });
      });
    });
  });
}

}  // namespace SW_SPAN_ISA
}  // namespace d3d8::sw::span
#endif  // SW_SIMD
