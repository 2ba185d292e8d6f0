// The SW device's choice of span for a draw: the specialised forms
// (sw_span_rows.cpp, sw_span_rows_avx2.cpp, sw_span_samples.cpp,
// sw_span_samples_avx2.cpp) where the draw's states have one and the span
// path allows it, else the reference spans stay (sw_span.h, sw_span_path.h).
#include <atomic>

#include "platform/d3d8/sw/sw_span.h"
#include "platform/d3d8/sw/sw_span_path.h"

namespace d3d8::sw {

#if SW_SIMD
namespace span {

Colour ReferenceSample(const StageConfig& st, float u, float v, bool magnify) {
  return Sample(st, u, v, magnify);
}

namespace {

// Whether the stages are none, or one that modulates a texture with the
// vertex colour (in either order), which the specialised form samples.
bool SpecialisedStages(const DrawContext& ctx, bool* texture) {
  const PixelConfig& pc = ctx.pixel;
  *texture = false;
  if (pc.stages == 0) return true;
  if (pc.stages != 1) return false;
  const StageConfig& st = pc.stage[0];
  auto isTex = [](DWORD a) { return a == D3DTA_TEXTURE; };
  auto isDiffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
  bool modulate = st.colorOp == D3DTOP_MODULATE && ((isTex(st.colorArg1) && isDiffuse(st.colorArg2)) ||
                                                    (isDiffuse(st.colorArg1) && isTex(st.colorArg2)));
  if (!st.texture.texels || st.passColour || st.passAlpha || !modulate || StageAlphaKind(st) < 0 ||
      ctx.attrCount < kAttrTex0 + 2) {
    return false;
  }
  *texture = true;
  return true;
}

// The states of the specialised form that draws `ctx`; false when it has
// none.
bool SpecialisedStates(const DrawContext& ctx, SpanStates* states) {
  const PixelConfig& pc = ctx.pixel;
  bool wide = pc.targetFormat == D3DFMT_A8R8G8B8 || pc.targetFormat == D3DFMT_X8R8G8B8;
  if (!wide || pc.writeMask != 0xF || pc.alphaTest) return false;
  states->fog = pc.fogMode == D3DFOG_EXP || pc.fogMode == D3DFOG_EXP2;
  if (pc.fogMode != D3DFOG_NONE && !states->fog) return false;
  if (pc.blend && !(pc.srcBlend == D3DBLEND_SRCALPHA && pc.destBlend == D3DBLEND_INVSRCALPHA &&
                    pc.blendOp == D3DBLENDOP_ADD)) {
    return false;
  }
  states->blend = pc.blend;
  if (!SpecialisedStages(ctx, &states->texture)) return false;
  states->depth = kNoDepth;
  if (pc.depthTest || pc.depthWrite) {
    states->depth =
        pc.depthFormat == D3DFMT_D16 || pc.depthFormat == D3DFMT_D16_LOCKABLE ? kDepth16 : kDepthAny;
  }
  states->gouraud = ctx.gouraud;
  return true;
}

}  // namespace
}  // namespace span
#endif  // SW_SIMD

namespace {

// The widest path this processor runs, found at the first draw.
SpanPath WidestSpanPath() {
  static const SpanPath widest = [] {
#if SW_SIMD && defined(TORVANE_SW_AVX2)
    __builtin_cpu_init();
    // The check includes the operating system's saving of the wide registers.
    if (__builtin_cpu_supports("avx2")) return SpanPath::kAvx2;
#endif
    return SW_SIMD ? SpanPath::kSse2 : SpanPath::kPortable;
  }();
  return widest;
}

// A path forced by the test library; -1 for none.
std::atomic<int> forcedPath{-1};

}  // namespace

bool SpanPathAvailable(SpanPath path) { return static_cast<int>(path) <= static_cast<int>(WidestSpanPath()); }

SpanPath CurrentSpanPath() {
  const int forced = forcedPath.load(std::memory_order_relaxed);
  return forced >= 0 ? static_cast<SpanPath>(forced) : WidestSpanPath();
}

bool ForceSpanPath(SpanPath path) {
  if (!SpanPathAvailable(path)) return false;
  forcedPath.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

void UnforceSpanPath() { forcedPath.store(-1, std::memory_order_relaxed); }

void SelectFastSpans(DrawContext* ctx) {
#if SW_SIMD
  const SpanPath path = CurrentSpanPath();
  span::SpanStates states;
  if (path == SpanPath::kPortable || !span::SpecialisedStates(*ctx, &states)) return;
  ctx->span = span::FastRowsFor(states);
  ctx->sampleSpan = span::FastSampleRowsFor(states, ctx->samples);
#if defined(TORVANE_SW_AVX2)
  if (path == SpanPath::kAvx2) {
    ctx->span = span::FastRows8For(states);
    if (SampleSpanFn eight = span::FastSampleRows8For(states, ctx->samples)) ctx->sampleSpan = eight;
  }
#endif
#else
  (void)ctx;
#endif  // SW_SIMD
}

}  // namespace d3d8::sw
