// The reference back end: per-draw constants, clears, draws (primitive
// assembly in ref_assembly.cpp straight into set-up) and ProcessVertices.
// Plain, exact and single-threaded.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/ref/ref_depth.h"
#include "platform/d3d8/ref/ref_internal.h"

namespace d3d8::ref {

namespace {

float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

bool ReadsTexture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

}  // namespace

void PrepareDraw(const PipelineState& s, FogCache* fog, DrawContext* ctx) {
  const auto& rs = s.rs;
  ctx->state = &s;
  ctx->target = s.target;
  ctx->depth = s.depth;
  ctx->gouraud = rs[D3DRS_SHADEMODE] != D3DSHADE_FLAT;
  ctx->cull = rs[D3DRS_CULLMODE];
  ctx->fill = rs[D3DRS_FILLMODE];
  ctx->lastPixel = rs[D3DRS_LASTPIXEL] != 0;
  ctx->samples = static_cast<int>(s.target->samples);
  ctx->samplePositions = ctx->samples > 1 ? SamplePositions(s.target->samples) : nullptr;
  const D3DVIEWPORT8& vp = s.viewport;
  ctx->clipX0 = static_cast<int>(vp.X);
  ctx->clipY0 = static_cast<int>(vp.Y);
  ctx->clipX1 =
      static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(vp.X) + vp.Width, s.target->width));
  ctx->clipY1 = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(vp.Y) + vp.Height, s.target->height));

  PixelConfig& pc = ctx->pixel;
  pc = PixelConfig{};
  bool zOn = rs[D3DRS_ZENABLE] != D3DZB_FALSE && s.depth != nullptr;
  pc.depthTest = zOn;
  pc.depthWrite = zOn && rs[D3DRS_ZWRITEENABLE] != 0;
  pc.depthFunc = rs[D3DRS_ZFUNC];
  pc.depthFormat = s.depth ? s.depth->format : 0;
  // Stages run in order until the first disabled one; stages that change
  // nothing at the end are dropped.
  pc.stages = 0;
  int texAttrs = 0;
  int used = 0;
  for (int i = 0; i < kStages; ++i) {
    const auto& t = s.tss[i];
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    StageConfig& st = pc.stage[i];
    st.colorOp = t[D3DTSS_COLOROP];
    st.colorArg1 = t[D3DTSS_COLORARG1];
    st.colorArg2 = t[D3DTSS_COLORARG2];
    st.alphaOp = t[D3DTSS_ALPHAOP];
    st.alphaArg1 = t[D3DTSS_ALPHAARG1];
    st.alphaArg2 = t[D3DTSS_ALPHAARG2];
    bool colourReads = (st.colorOp != D3DTOP_SELECTARG2 && ReadsTexture(st.colorArg1)) ||
                       (st.colorOp != D3DTOP_SELECTARG1 && ReadsTexture(st.colorArg2));
    bool alphaReads =
        st.alphaOp != D3DTOP_DISABLE && ((st.alphaOp != D3DTOP_SELECTARG2 && ReadsTexture(st.alphaArg1)) ||
                                         (st.alphaOp != D3DTOP_SELECTARG1 && ReadsTexture(st.alphaArg2)));
    bool bound = s.textures[i].texels != nullptr;
    st.texture = (colourReads || alphaReads) ? s.textures[i] : TextureView{};
    st.passColour = colourReads && !bound;
    st.passAlpha = alphaReads && !bound;
    st.magFilter = t[D3DTSS_MAGFILTER];
    st.minFilter = t[D3DTSS_MINFILTER];
    st.addressU = t[D3DTSS_ADDRESSU];
    st.addressV = t[D3DTSS_ADDRESSV];
    pc.stages = i + 1;
    bool noop = st.passColour && (st.passAlpha || st.alphaOp == D3DTOP_DISABLE);
    if (!noop) used = i + 1;
    if (st.texture.texels) texAttrs = 2 * (i + 1);
  }
  pc.stages = used;
  if (used == 0) texAttrs = 0;
  ctx->attrCount = 4 + texAttrs;
  pc.textureFactor = rs[D3DRS_TEXTUREFACTOR];
  pc.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  pc.alphaFunc = rs[D3DRS_ALPHAFUNC];
  pc.alphaRef = static_cast<int>(rs[D3DRS_ALPHAREF] & 255);
  pc.fogMode = rs[D3DRS_FOGENABLE] ? rs[D3DRS_FOGTABLEMODE] : D3DFOG_NONE;
  if (pc.fogMode > D3DFOG_LINEAR) pc.fogMode = D3DFOG_NONE;
  pc.fogDensity = AsFloat(rs[D3DRS_FOGDENSITY]);
  pc.fogStart = AsFloat(rs[D3DRS_FOGSTART]);
  pc.fogEnd = AsFloat(rs[D3DRS_FOGEND]);
  pc.fogB = static_cast<int>(rs[D3DRS_FOGCOLOR] & 255);
  pc.fogG = static_cast<int>((rs[D3DRS_FOGCOLOR] >> 8) & 255);
  pc.fogR = static_cast<int>((rs[D3DRS_FOGCOLOR] >> 16) & 255);
  pc.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  pc.srcBlend = rs[D3DRS_SRCBLEND];
  pc.destBlend = rs[D3DRS_DESTBLEND];
  pc.blendOp = rs[D3DRS_BLENDOP];
  pc.writeMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
  pc.dither = rs[D3DRS_DITHERENABLE] != 0;
  pc.targetFormat = s.target->format;
  pc.targetBytes = FormatBytes(s.target->format);
  pc.depthBytes = s.depth ? FormatBytes(s.depth->format) : 0;
  if (pc.fogMode == D3DFOG_EXP || pc.fogMode == D3DFOG_EXP2) {
    DWORD density = rs[D3DRS_FOGDENSITY];
    if (!fog->valid || fog->mode != pc.fogMode || fog->density != density) {
      PrepareFog(pc.fogMode, pc.fogDensity, &fog->table);
      fog->valid = true;
      fog->mode = pc.fogMode;
      fog->density = density;
    }
    pc.fogTable = &fog->table;
  }
  ctx->span = SelectSpan(*ctx);
  ctx->sampleSpan = &GeneralSampleRows;
}

// The rectangle `r` of values (pixels, or samples of a multisampled row).
void ClearSamples(SurfaceData* t, SurfaceData* d, const RECT& r, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil);

void ClearRect(SurfaceData* t, SurfaceData* d, const RECT& r, DWORD flags, D3DCOLOR color, float z,
               DWORD stencil) {
  // A multisampled surface's samples sit side by side in its rows: the
  // rectangle covers samples * its width of them.
  if (t->samples > 1) {
    const LONG n = static_cast<LONG>(t->samples);
    const RECT wide{r.left * n, r.top, r.right * n, r.bottom};
    ClearSamples(t, d, wide, flags, color, z, stencil);
    return;
  }
  ClearSamples(t, d, r, flags, color, z, stencil);
}

void ClearSamples(SurfaceData* t, SurfaceData* d, const RECT& r, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) {
  UINT tb = FormatBytes(t->format);
  std::uint32_t zq = d ? QuantiseDepth(d->format, z) : 0;
  UINT db = d ? FormatBytes(d->format) : 0;
  // The common clear of a 32-bit target and a 16-bit depth buffer: the
  // first row is filled, the others copied from it.
  bool depth16 =
      d && (flags & D3DCLEAR_ZBUFFER) && !(flags & D3DCLEAR_STENCIL) && db == 2 && d->format != D3DFMT_D15S1;
  if (tb == 4 && (!d || !(flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || depth16)) {
    std::size_t n = static_cast<std::size_t>(r.right - r.left);
    std::uint32_t v = color | (t->format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
    BYTE* firstTarget = t->Row(static_cast<UINT>(r.top)) + static_cast<std::size_t>(r.left) * 4;
    BYTE* firstDepth =
        depth16 ? d->Row(static_cast<UINT>(r.top)) + static_cast<std::size_t>(r.left) * 2 : nullptr;
    for (LONG y = r.top; y < r.bottom; ++y) {
      if (flags & D3DCLEAR_TARGET) {
        BYTE* row = t->Row(static_cast<UINT>(y)) + static_cast<std::size_t>(r.left) * 4;
        if (y == r.top) {
          for (std::size_t x = 0; x < n; ++x) std::memcpy(row + 4 * x, &v, 4);
        } else {
          std::memcpy(row, firstTarget, 4 * n);
        }
      }
      if (depth16) {
        BYTE* row = d->Row(static_cast<UINT>(y)) + static_cast<std::size_t>(r.left) * 2;
        if (y == r.top) {
          std::uint16_t z16 = static_cast<std::uint16_t>(zq);
          for (std::size_t x = 0; x < n; ++x) std::memcpy(row + 2 * x, &z16, 2);
        } else {
          std::memcpy(row, firstDepth, 2 * n);
        }
      }
    }
    return;
  }
  for (LONG y = r.top; y < r.bottom; ++y) {
    if (flags & D3DCLEAR_TARGET) {
      BYTE* row = t->Row(static_cast<UINT>(y));
      if (tb == 4) {
        std::uint32_t v = color | (t->format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
        std::fill_n(reinterpret_cast<std::uint32_t*>(row) + r.left, r.right - r.left, v);
      } else {
        for (LONG x = r.left; x < r.right; ++x)
          WritePixel(t->format, row + static_cast<std::size_t>(x) * tb, color);
      }
    }
    if (d && (flags & D3DCLEAR_ZBUFFER) && !(flags & D3DCLEAR_STENCIL) && db == 2 &&
        d->format != D3DFMT_D15S1) {
      std::fill_n(reinterpret_cast<std::uint16_t*>(d->Row(static_cast<UINT>(y))) + r.left, r.right - r.left,
                  static_cast<std::uint16_t>(zq));
      continue;
    }
    if (d && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
      BYTE* row = d->Row(static_cast<UINT>(y));
      for (LONG x = r.left; x < r.right; ++x) {
        BYTE* p = row + static_cast<std::size_t>(x) * db;
        if (flags & D3DCLEAR_ZBUFFER) StoreDepth(d->format, p, zq);
        if (flags & D3DCLEAR_STENCIL) {
          if (d->format == D3DFMT_D15S1) {
            p[0] = static_cast<BYTE>((p[0] & ~1u) | (stencil & 1u));
          } else if (d->format == D3DFMT_D24S8) {
            p[0] = static_cast<BYTE>(stencil);
          } else if (d->format == D3DFMT_D24X4S4) {
            p[0] = static_cast<BYTE>(stencil & 15u);
          }
        }
      }
    }
  }
}

namespace {

class RefBackend final : public Backend {
 public:
  void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void Draw(const PipelineState& state, const DrawCall& call) override;
  void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                       UINT dstStride, DWORD dstFvf, DWORD flags) override;

 private:
  DrawContext ctx_;
  FogCache fog_;
  VertexStage vertices_;
};

void RefBackend::Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                       float z, DWORD stencil) {
  for (UINT i = 0; i < count; ++i) ClearRect(state.target, state.depth, rects[i], flags, color, z, stencil);
}

void RefBackend::Draw(const PipelineState& state, const DrawCall& call) {
  PrepareDraw(state, &fog_, &ctx_);
  vertices_.Begin(ctx_, call.vertices);
  DirectSink sink(ctx_);
  AssemblePrimitives(ctx_, vertices_, call, sink);
}

void RefBackend::ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                                 UINT dstStride, DWORD dstFvf, DWORD flags) {
  PrepareDraw(state, &fog_, &ctx_);
  vertices_.Begin(ctx_, src);
  vertices_.ProcessInto(src, count, dst, dstStride, dstFvf, (flags & D3DPV_DONOTCOPYDATA) == 0);
}

}  // namespace
}  // namespace d3d8::ref

namespace d3d8 {
std::unique_ptr<Backend> CreateRefBackend() { return std::make_unique<ref::RefBackend>(); }
}  // namespace d3d8
