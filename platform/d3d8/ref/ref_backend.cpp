// The reference back end: clears, draws (the pipeline front's primitive
// assembly straight into set-up) and ProcessVertices. Plain, exact and
// single-threaded.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/ref/ref_depth.h"
#include "platform/d3d8/ref/ref_internal.h"

namespace d3d8::ref {

// The rectangle `r` of values (pixels, or samples of a multisampled row).
void ClearSamples(SurfaceData* t, SurfaceData* d, const RECT& r, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil);

// The target must exist even for a depth-only clear: its sample count scales the rectangle for
// both surfaces, so the depth surface must have the same count.
void ClearRect(SurfaceData* t, SurfaceData* d, const RECT& r, DWORD flags, D3DCOLOR color, float z,
               DWORD stencil) {
  // A multisampled surface's samples sit side by side in its rows: the
  // rectangle covers samples * its width of them.
  if (t->samples > 1) {
    const LONG n = static_cast<LONG>(t->samples);
    // Columns are multiplied and rows are not: with 4 samples, columns 2..5 (right excluded)
    // become 8..20.
    const RECT wide{r.left * n, r.top, r.right * n, r.bottom};
    ClearSamples(t, d, wide, flags, color, z, stencil);
    return;
  }
  ClearSamples(t, d, r, flags, color, z, stencil);
}

void ClearSamples(SurfaceData* t, SurfaceData* d, const RECT& r, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) {
  UINT tb = FormatBytes(t->format);
  // Without a depth surface zq and db stay 0 and go unused.
  std::uint32_t zq = d ? QuantiseDepth(d->format, z) : 0;
  UINT db = d ? FormatBytes(d->format) : 0;
  for (LONG y = r.top; y < r.bottom; ++y) {
    if (flags & D3DCLEAR_TARGET) {
      BYTE* row = t->Row(static_cast<UINT>(y));
      if (tb == 4) {
        // The unused top byte of X8R8G8B8 is stored as FF: 0x00123456 becomes 0xFF123456.
        std::uint32_t v = color | (t->format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
        std::fill_n(reinterpret_cast<std::uint32_t*>(row) + r.left, r.right - r.left, v);
      } else {
        for (LONG x = r.left; x < r.right; ++x)
          WritePixel(t->format, row + static_cast<std::size_t>(x) * tb, color);
      }
    }
    // Whole 16-bit values can be filled when they hold nothing but depth. D15S1 is left out
    // because its lowest bit is stencil, which a depth-only clear must keep.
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
        // StoreDepth keeps the stencil bits, and the stencil writes below touch no depth bits, so
        // either flag alone leaves the other part as it was.
        if (flags & D3DCLEAR_ZBUFFER) StoreDepth(d->format, p, zq);
        if (flags & D3DCLEAR_STENCIL) {
          if (d->format == D3DFMT_D15S1) {
            // Stencil is bit 0 of the little-endian word; the other seven bits of this byte belong
            // to the depth. A stencil of 3 stores 1.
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

// Draw and ProcessVertices both work through the same members, so calls on one object must not
// overlap.
class RefBackend final : public Backend {
 public:
  void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void Draw(const PipelineState& state, const DrawCall& call) override;
  void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                       UINT dstStride, DWORD dstFvf, DWORD flags) override;

 private:
  DrawContext ctx_;
  front::FogCache fog_;
  front::VertexStage vertices_;
};

void RefBackend::Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                       float z, DWORD stencil) {
  // A count of 0 clears nothing; clearing the whole surface takes a rectangle that covers it.
  for (UINT i = 0; i < count; ++i) ClearRect(state.target, state.depth, rects[i], flags, color, z, stencil);
}

void RefBackend::Draw(const PipelineState& state, const DrawCall& call) {
  // PrepareDraw must come first: the vertex stage and the sink both work from the ctx_ it fills.
  front::PrepareDraw(state, &fog_, &ctx_);
  vertices_.Begin(ctx_, call.vertices);
  DirectSink sink(ctx_);
  front::AssemblePrimitives(ctx_, vertices_, call, sink);
}

void RefBackend::ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                                 UINT dstStride, DWORD dstFvf, DWORD flags) {
  front::PrepareDraw(state, &fog_, &ctx_);
  vertices_.Begin(ctx_, src);
  // The flag is negative, so its test is inverted: without D3DPV_DONOTCOPYDATA the last argument
  // is true.
  vertices_.ProcessInto(src, count, dst, dstStride, dstFvf, (flags & D3DPV_DONOTCOPYDATA) == 0);
}

}  // namespace
}  // namespace d3d8::ref

namespace d3d8 {
std::unique_ptr<Backend> CreateRefBackend() { return std::make_unique<ref::RefBackend>(); }
}  // namespace d3d8
