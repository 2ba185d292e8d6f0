// Span shading: the pixel pipeline run over one row's run of a triangle.
//
// The general form shades each fragment with ShadeFragment. For the states
// most draws use (a 32-bit target with every channel written, no alpha test,
// no fog or exponential fog, no blending or source-alpha blending, no
// texture stage or one stage modulating a texture with the vertex colour)
// a form specialised at compile time drops the tests of states that cannot
// change within a draw. Both evaluate every value with the same operations in
// the same order, so a pixel gets the same bytes whichever form draws it.
#include <cstring>

#include "platform/d3d8/ref/ref_pixel.h"

namespace d3d8::ref {

namespace {

void GeneralSpan(const DrawContext& ctx, const FragmentSetup& fs, int y, int xa, int xb, const SpanRow& row) {
  int firstAttr = ctx.gouraud ? 0 : kAttrTex0;
  float attr[kMaxAttr] = {};
  for (int x = xa; x <= xb; ++x) {
    float fx = static_cast<float>(x) - row.rx;
    float z = row.z + row.dzdx * fx;
    float rhw = row.rhw + row.drdx * fx;
    for (int i = firstAttr; i < ctx.attrCount; ++i) attr[i] = row.a[i] + row.dadx[i] * fx;
    ShadeFragment(ctx, fs, x, y, z, rhw, attr);
  }
}

// Depth access of the specialised form.
enum DepthKind { kNoDepth, kDepth16, kDepthAny };
// What the one texture stage does with its alpha.
enum StageAlpha { kAlphaDiffuse, kAlphaTexture, kAlphaModulate };

// The stage-0 alpha of a stage that modulates a texture with the vertex
// colour; -1 when its alpha operation is none of the forms handled here.
int StageAlphaKind(const StageConfig& st) {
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

template <bool kGouraud, int kDepth, bool kTexture, bool kFog, bool kBlend>
void FastSpan(const DrawContext& ctx, const FragmentSetup& fs, int y, int xa, int xb, const SpanRow& row) {
  const PixelConfig& pc = ctx.pixel;
  const D3DFORMAT depthFormat = kDepth == kDepth16 ? D3DFMT_D16 : pc.depthFormat;
  const UINT depthBytes = kDepth == kDepth16 ? 2 : pc.depthBytes;
  BYTE* depthRow = kDepth != kNoDepth ? ctx.depth->Row(static_cast<UINT>(y)) : nullptr;
  BYTE* targetRow = ctx.target->Row(static_cast<UINT>(y));
  const std::uint32_t alphaFill = pc.targetFormat == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  const StageConfig& st = pc.stage[0];
  const int alphaKind = kTexture ? StageAlphaKind(st) : kAlphaDiffuse;
  const bool linearWrap = kTexture && (fs.magnify[0] ? st.magFilter : st.minFilter) == D3DTEXF_LINEAR &&
                          Wraps(st.addressU) && Wraps(st.addressV) &&
                          (st.texture.width & (st.texture.width - 1)) == 0 &&
                          (st.texture.height & (st.texture.height - 1)) == 0;
  // Where rhw does not change along the row (and is not zero, whose sign
  // the step could flip), base + step * fx is the base itself: w is the
  // same at every pixel, and so is each colour channel that does not change
  // either (a zero that turns negative still makes channel 0). Such values
  // are computed once for the span.
  const bool constW = row.drdx == 0.0f && row.rhw != 0.0f;
  const bool constColour = kGouraud && constW && row.dadx[0] == 0.0f && row.dadx[1] == 0.0f &&
                           row.dadx[2] == 0.0f && row.dadx[3] == 0.0f;
  const float w0 = 1.0f / row.rhw;
  Colour c0{};
  if (constColour) {
    c0 = Colour{ToChannel(row.a[0] * w0), ToChannel(row.a[1] * w0), ToChannel(row.a[2] * w0),
                ToChannel(row.a[3] * w0)};
  }
  for (int x = xa; x <= xb; ++x) {
    float fx = static_cast<float>(x) - row.rx;
    float z = row.z + row.dzdx * fx;
    BYTE* depthPtr = nullptr;
    std::uint32_t zq = 0;
    if (kDepth != kNoDepth) {
      depthPtr = depthRow + static_cast<std::size_t>(x) * depthBytes;
      zq = QuantiseDepth(depthFormat, z);
      if (!Compare(pc.depthFunc, zq, LoadDepth(depthFormat, depthPtr))) continue;
    }
    float w = constW ? w0 : 1.0f / (row.rhw + row.drdx * fx);
    Colour c;
    if (constColour) {
      c = c0;
    } else if (kGouraud) {
      c.b = ToChannel((row.a[0] + row.dadx[0] * fx) * w);
      c.g = ToChannel((row.a[1] + row.dadx[1] * fx) * w);
      c.r = ToChannel((row.a[2] + row.dadx[2] * fx) * w);
      c.a = ToChannel((row.a[3] + row.dadx[3] * fx) * w);
    } else {
      c = fs.flat;
    }
    if (kTexture) {
      float u = (row.a[kAttrTex0] + row.dadx[kAttrTex0] * fx) * w;
      float v = (row.a[kAttrTex0 + 1] + row.dadx[kAttrTex0 + 1] * fx) * w;
      Colour tex = linearWrap ? SampleLinearWrap(st.texture, u, v) : Sample(st, u, v, fs.magnify[0]);
      int a = alphaKind == kAlphaTexture ? tex.a : (alphaKind == kAlphaModulate ? Mul255(tex.a, c.a) : c.a);
      c.b = Mul255(tex.b, c.b);
      c.g = Mul255(tex.g, c.g);
      c.r = Mul255(tex.r, c.r);
      c.a = a;
    }
    if (kFog) ApplyFog(pc, FogFactor(pc, w), &c);
    BYTE* p = targetRow + static_cast<std::size_t>(x) * 4;
    if (kBlend) {
      std::uint32_t old;
      std::memcpy(&old, p, 4);
      Colour d = Unpack(old | alphaFill);
      int sa = c.a, ia = 255 - c.a;
      c.b = Clamp255((c.b * sa + d.b * ia + 127) / 255);
      c.g = Clamp255((c.g * sa + d.g * ia + 127) / 255);
      c.r = Clamp255((c.r * sa + d.r * ia + 127) / 255);
      c.a = Clamp255((c.a * sa + d.a * ia + 127) / 255);
    }
    std::uint32_t out = (static_cast<std::uint32_t>(c.a) << 24) | (static_cast<std::uint32_t>(c.r) << 16) |
                        (static_cast<std::uint32_t>(c.g) << 8) | static_cast<std::uint32_t>(c.b);
    std::memcpy(p, &out, 4);
    if (kDepth != kNoDepth && pc.depthWrite) StoreDepth(depthFormat, depthPtr, zq);
  }
}

template <bool kGouraud, int kDepth, bool kTexture, bool kFog>
SpanFn PickBlend(bool blend) {
  return blend ? &FastSpan<kGouraud, kDepth, kTexture, kFog, true>
               : &FastSpan<kGouraud, kDepth, kTexture, kFog, false>;
}

template <bool kGouraud, int kDepth, bool kTexture>
SpanFn PickFog(bool fog, bool blend) {
  return fog ? PickBlend<kGouraud, kDepth, kTexture, true>(blend)
             : PickBlend<kGouraud, kDepth, kTexture, false>(blend);
}

template <bool kGouraud, int kDepth>
SpanFn PickTexture(bool texture, bool fog, bool blend) {
  return texture ? PickFog<kGouraud, kDepth, true>(fog, blend) : PickFog<kGouraud, kDepth, false>(fog, blend);
}

template <bool kGouraud>
SpanFn PickDepth(int depth, bool texture, bool fog, bool blend) {
  switch (depth) {
    case kDepth16:
      return PickTexture<kGouraud, kDepth16>(texture, fog, blend);
    case kDepthAny:
      return PickTexture<kGouraud, kDepthAny>(texture, fog, blend);
    default:
      return PickTexture<kGouraud, kNoDepth>(texture, fog, blend);
  }
}

}  // namespace

SpanFn SelectSpan(const DrawContext& ctx) {
  const PixelConfig& pc = ctx.pixel;
  bool wide = pc.targetFormat == D3DFMT_A8R8G8B8 || pc.targetFormat == D3DFMT_X8R8G8B8;
  if (!wide || pc.writeMask != 0xF || pc.alphaTest) return &GeneralSpan;
  bool fog = pc.fogMode == D3DFOG_EXP || pc.fogMode == D3DFOG_EXP2;
  if (pc.fogMode != D3DFOG_NONE && !fog) return &GeneralSpan;
  if (pc.blend && !(pc.srcBlend == D3DBLEND_SRCALPHA && pc.destBlend == D3DBLEND_INVSRCALPHA &&
                    pc.blendOp == D3DBLENDOP_ADD)) {
    return &GeneralSpan;
  }
  bool texture = false;
  if (pc.stages == 1) {
    // One stage: the texture times the vertex colour, in either order.
    const StageConfig& st = pc.stage[0];
    auto isTex = [](DWORD a) { return a == D3DTA_TEXTURE; };
    auto isDiffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
    bool modulate = st.colorOp == D3DTOP_MODULATE && ((isTex(st.colorArg1) && isDiffuse(st.colorArg2)) ||
                                                      (isDiffuse(st.colorArg1) && isTex(st.colorArg2)));
    if (!st.texture.texels || st.passColour || st.passAlpha || !modulate || StageAlphaKind(st) < 0 ||
        ctx.attrCount < kAttrTex0 + 2) {
      return &GeneralSpan;
    }
    texture = true;
  } else if (pc.stages != 0) {
    return &GeneralSpan;
  }
  int depth = kNoDepth;
  if (pc.depthTest || pc.depthWrite) {
    depth = pc.depthFormat == D3DFMT_D16 || pc.depthFormat == D3DFMT_D16_LOCKABLE ? kDepth16 : kDepthAny;
  }
  return ctx.gouraud ? PickDepth<true>(depth, texture, fog, pc.blend)
                     : PickDepth<false>(depth, texture, fog, pc.blend);
}

}  // namespace d3d8::ref
