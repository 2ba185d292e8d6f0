// The reference back end: per-draw constants, primitive assembly (lists,
// strips and fans, with the alternating order of strip triangles), clipping
// hand-off, clears and ProcessVertices. Plain, exact and single-threaded.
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

void PrepareDraw(const PipelineState& s, DrawContext* ctx) {
  const auto& rs = s.rs;
  ctx->state = &s;
  ctx->target = s.target;
  ctx->depth = s.depth;
  ctx->gouraud = rs[D3DRS_SHADEMODE] != D3DSHADE_FLAT;
  ctx->cull = rs[D3DRS_CULLMODE];
  ctx->fill = rs[D3DRS_FILLMODE];
  ctx->lastPixel = rs[D3DRS_LASTPIXEL] != 0;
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
    if (!ctx->fogTableValid || ctx->fogTableMode != pc.fogMode || ctx->fogTableDensity != density) {
      PrepareFog(pc.fogMode, pc.fogDensity, &ctx->fogTable);
      ctx->fogTableValid = true;
      ctx->fogTableMode = pc.fogMode;
      ctx->fogTableDensity = density;
    }
    pc.fogTable = &ctx->fogTable;
  }
  ctx->span = SelectSpan(*ctx);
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
  UINT VertexNumber(const DrawCall& call, UINT i) const {
    return call.indices ? static_cast<UINT>(static_cast<INT>(call.indices[i]) + call.baseVertex)
                        : call.firstVertex + i;
  }
  void Triangle(const DrawCall& call, UINT i0, UINT i1, UINT i2, UINT provoking);
  void Line(const DrawCall& call, UINT i0, UINT i1, bool last);
  void Point(const DrawCall& call, UINT i0);
  void Emit(const ScreenVertex* poly, int n, const float* flat);

  DrawContext ctx_;
  VertexStage vertices_;
};

void RefBackend::Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                       float z, DWORD stencil) {
  SurfaceData* t = state.target;
  SurfaceData* d = state.depth;
  UINT tb = FormatBytes(t->format);
  std::uint32_t zq = d ? QuantiseDepth(d->format, z) : 0;
  UINT db = d ? FormatBytes(d->format) : 0;
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = rects[i];
    // The common clear of a 32-bit target and a 16-bit depth buffer: the
    // first row is filled, the others copied from it.
    bool depth16 = d && (flags & D3DCLEAR_ZBUFFER) && !(flags & D3DCLEAR_STENCIL) && db == 2 &&
                   d->format != D3DFMT_D15S1;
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
      continue;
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
}

void RefBackend::Emit(const ScreenVertex* poly, int n, const float* flat) {
  for (int i = 1; i + 1 < n; ++i) DrawTriangle(ctx_, poly[0], poly[i], poly[i + 1], flat);
}

void RefBackend::Triangle(const DrawCall& call, UINT i0, UINT i1, UINT i2, UINT provoking) {
  UINT n[3] = {VertexNumber(call, i0), VertexNumber(call, i1), VertexNumber(call, i2)};
  UINT pv = VertexNumber(call, provoking);
  ScreenVertex s[3];
  ClipVertex c[3];
  unsigned codes[3];
  float flat[4];
  if (vertices_.transformed()) {
    const ScreenVertex* t[3];
    for (int k = 0; k < 3; ++k) t[k] = &vertices_.ScreenCached(n[k], &codes[k]);
    // The provoking vertex's colour is read only by flat shading.
    unsigned pcode;
    if (!ctx_.gouraud) {
      std::memcpy(flat, vertices_.ScreenCached(pv, &pcode).a, sizeof(flat));
    } else {
      std::memset(flat, 0, sizeof(flat));
    }
    if ((codes[0] | codes[1] | codes[2]) == 0) {
      DrawTriangle(ctx_, *t[0], *t[1], *t[2], flat);
      return;
    }
    // A vertex behind the eye or not a number cannot be drawn.
    if ((codes[0] | codes[1] | codes[2]) & kClipNear) return;
    if (codes[0] & codes[1] & codes[2]) return;
    for (int k = 0; k < 3; ++k) vertices_.Homogeneous(*t[k], &c[k]);
  } else {
    for (int k = 0; k < 3; ++k) c[k] = vertices_.Clip(n[k], &codes[k]);
    unsigned pcode;
    std::memcpy(flat, vertices_.Clip(pv, &pcode).a, sizeof(flat));
    if (codes[0] & codes[1] & codes[2]) return;
    if ((codes[0] | codes[1] | codes[2]) == 0) {
      for (int k = 0; k < 3; ++k) vertices_.Project(c[k], &s[k]);
      DrawTriangle(ctx_, s[0], s[1], s[2], flat);
      return;
    }
  }
  ClipVertex out[VertexStage::kMaxClipVerts];
  int m = vertices_.ClipPolygon(c, 3, codes[0] | codes[1] | codes[2], out);
  ScreenVertex poly[VertexStage::kMaxClipVerts];
  for (int k = 0; k < m; ++k) vertices_.Project(out[k], &poly[k]);
  if (vertices_.transformed()) {
    // Screen-space clipping worked on x*w, y*w: the viewport mapping above
    // does not apply; divide back.
    for (int k = 0; k < m; ++k) {
      float iw = 1.0f / out[k].w;
      poly[k].x = out[k].x * iw;
      poly[k].y = out[k].y * iw;
      poly[k].z = out[k].z * iw;
      poly[k].rhw = iw;
    }
  }
  Emit(poly, m, flat);
}

void RefBackend::Line(const DrawCall& call, UINT i0, UINT i1, bool last) {
  UINT n[2] = {VertexNumber(call, i0), VertexNumber(call, i1)};
  ScreenVertex s[2];
  float flat[4];
  if (vertices_.transformed()) {
    for (int k = 0; k < 2; ++k) vertices_.Screen(n[k], &s[k]);
    unsigned a = VertexStage::ScreenOutcode(s[0]), b = VertexStage::ScreenOutcode(s[1]);
    std::memcpy(flat, s[0].a, sizeof(flat));
    if (a | b) {
      if ((a | b) & kClipNear || (a & b)) return;
      ClipVertex c[2], out[VertexStage::kMaxClipVerts];
      vertices_.Homogeneous(s[0], &c[0]);
      vertices_.Homogeneous(s[1], &c[1]);
      // A segment clipped as a two-sided polygon keeps its end points.
      int m = vertices_.ClipPolygon(c, 2, a | b, out, 2);
      if (m < 2) return;
      for (int k = 0; k < 2; ++k) {
        float iw = 1.0f / out[k].w;
        s[k].x = out[k].x * iw;
        s[k].y = out[k].y * iw;
        s[k].z = out[k].z * iw;
        s[k].rhw = iw;
        std::memcpy(s[k].a, out[k].a, sizeof(s[k].a));
      }
    }
  } else {
    unsigned a, b;
    ClipVertex c[2] = {vertices_.Clip(n[0], &a), vertices_.Clip(n[1], &b)};
    std::memcpy(flat, c[0].a, sizeof(flat));
    if (a & b) return;
    if (a | b) {
      ClipVertex out[VertexStage::kMaxClipVerts];
      int m = vertices_.ClipPolygon(c, 2, a | b, out, 2);
      if (m < 2) return;
      c[0] = out[0];
      c[1] = out[1];
    }
    vertices_.Project(c[0], &s[0]);
    vertices_.Project(c[1], &s[1]);
  }
  DrawLine(ctx_, s[0], s[1], last, flat);
}

void RefBackend::Point(const DrawCall& call, UINT i0) {
  UINT n = VertexNumber(call, i0);
  ScreenVertex s;
  if (vertices_.transformed()) {
    vertices_.Screen(n, &s);
    if (VertexStage::ScreenOutcode(s)) return;
  } else {
    unsigned code;
    const ClipVertex& c = vertices_.Clip(n, &code);
    if (code) return;
    vertices_.Project(c, &s);
  }
  DrawPoint(ctx_, s, s.a);
}

void RefBackend::Draw(const PipelineState& state, const DrawCall& call) {
  PrepareDraw(state, &ctx_);
  vertices_.Begin(ctx_, call.vertices);
  UINT count = call.primitiveCount;
  switch (call.type) {
    case D3DPT_TRIANGLELIST:
      for (UINT p = 0; p < count; ++p) Triangle(call, 3 * p, 3 * p + 1, 3 * p + 2, 3 * p);
      break;
    case D3DPT_TRIANGLESTRIP:
      // Odd triangles are taken in swapped order so that all share one winding.
      for (UINT p = 0; p < count; ++p) {
        if (p & 1) {
          Triangle(call, p + 1, p, p + 2, p);
        } else {
          Triangle(call, p, p + 1, p + 2, p);
        }
      }
      break;
    case D3DPT_TRIANGLEFAN:
      for (UINT p = 0; p < count; ++p) Triangle(call, 0, p + 1, p + 2, p + 1);
      break;
    case D3DPT_LINELIST:
      for (UINT p = 0; p < count; ++p) Line(call, 2 * p, 2 * p + 1, ctx_.lastPixel);
      break;
    case D3DPT_LINESTRIP:
      for (UINT p = 0; p < count; ++p) Line(call, p, p + 1, ctx_.lastPixel && p + 1 == count);
      break;
    case D3DPT_POINTLIST:
      for (UINT p = 0; p < count; ++p) Point(call, p);
      break;
    default:
      break;
  }
}

void RefBackend::ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                                 UINT dstStride, DWORD dstFvf, DWORD flags) {
  PrepareDraw(state, &ctx_);
  vertices_.Begin(ctx_, src);
  vertices_.ProcessInto(src, count, dst, dstStride, dstFvf, (flags & D3DPV_DONOTCOPYDATA) == 0);
}

}  // namespace
}  // namespace d3d8::ref

namespace d3d8 {
std::unique_ptr<Backend> CreateRefBackend() { return std::make_unique<ref::RefBackend>(); }
}  // namespace d3d8
