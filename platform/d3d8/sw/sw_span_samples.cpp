// The SW device's specialised multisampled rows four pixels at a time
// (sw_span_samples.h).
#include "platform/d3d8/sw/sw_span_samples.h"

#if SW_SIMD
namespace d3d8::sw::span {

namespace {

// Draws a triangle's rows in groups of four pixels, a run of 10 going as 4, 4 and 2. One
// GroupColour serves all the rows; ShadeSampleRows calls its Row before each.
template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend, int kSamples>
void FastSampleRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri,
                    const SampleRow* rows, int rowCount) {
  GroupColour<kGouraud, kTexture, kFog> colour(ctx, fs, tri);
  // The callback returns 0, drawing nothing, so every group takes the four-pixel path.
  ShadeSampleRows<kGouraud, kDepth, kTexture, kFog, kBlend, kSamples>(
      ctx, tri, rows, rowCount, colour, [](const auto&, const auto&, const SampleRowAt&, int) { return 0; });
}

}  // namespace

SampleSpanFn FastSampleRowsFor(const SpanStates& states, int samples) {
  return WithSpanStates(states, [samples](auto g, auto d, auto t, auto f, auto b) -> SampleSpanFn {
    constexpr bool kGouraud = decltype(g)::value, kTexture = decltype(t)::value, kFog = decltype(f)::value,
                   kBlend = decltype(b)::value;
    constexpr int kDepth = decltype(d)::value;
    // A fixed 4 also admits DrawGroup4x16 on 16-bit depth. The grid then ignores ctx.samples, so
    // the two counts must agree.
    if (samples == 4) return &FastSampleRows<kGouraud, kDepth, kTexture, kFog, kBlend, 4>;
    // With 0 the grid reads ctx.samples at run time.
    return &FastSampleRows<kGouraud, kDepth, kTexture, kFog, kBlend, 0>;
  });
}

}  // namespace d3d8::sw::span
#endif  // SW_SIMD
