// The SW back end. A draw's vertices are fetched, transformed, assembled and
// clipped once, on the calling thread, into a list of screen-space
// primitives; each primitive goes into the bin of every band of rows its
// vertices reach. The workers then draw band by band: a band's primitives
// in draw order through the reference set-up with the clip rectangle cut to
// the band, so each pixel is written by the one worker drawing its band, in
// REF's order, with REF's arithmetic. A draw or clear returns when all
// bands are done, so what the object level reads afterwards is complete.
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/d3d8/sw/sw_internal.h"

namespace d3d8::sw {

using ref::DrawContext;
using ref::ScreenVertex;

namespace {

// Draws with fewer primitives than this run on the calling thread alone.
constexpr std::size_t kMinParallelPrimitives = 16;
// Bands per worker: more bands even out the work of busy and quiet rows.
constexpr unsigned kBandsPerWorker = 4;

struct Primitive {
  enum Kind : std::uint8_t { kTriangle, kLine, kPoint } kind;
  bool lastPixel;
  float flat[4];
  ScreenVertex v[3];
};

// Keeps a draw's primitives in order.
class Recorder final : public ref::PrimitiveSink {
 public:
  explicit Recorder(std::vector<Primitive>* out) : out_(out) {}
  void Triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                const float* flat) override {
    Primitive& p = Add(Primitive::kTriangle, flat);
    p.v[0] = a;
    p.v[1] = b;
    p.v[2] = c;
  }
  void Line(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel, const float* flat) override {
    Primitive& p = Add(Primitive::kLine, flat);
    p.lastPixel = lastPixel;
    p.v[0] = a;
    p.v[1] = b;
  }
  void Point(const ScreenVertex& v, const float* flat) override { Add(Primitive::kPoint, flat).v[0] = v; }

 private:
  Primitive& Add(Primitive::Kind kind, const float* flat) {
    Primitive& p = out_->emplace_back();
    p.kind = kind;
    p.lastPixel = false;
    std::copy(flat, flat + 4, p.flat);
    return p;
  }
  std::vector<Primitive>* out_;
};

void DrawPrimitive(const DrawContext& ctx, const Primitive& p) {
  switch (p.kind) {
    case Primitive::kTriangle:
      ref::DrawTriangle(ctx, p.v[0], p.v[1], p.v[2], p.flat);
      break;
    case Primitive::kLine:
      ref::DrawLine(ctx, p.v[0], p.v[1], p.lastPixel, p.flat);
      break;
    case Primitive::kPoint:
      ref::DrawPoint(ctx, p.v[0], p.flat);
      break;
  }
}

int VertexCount(const Primitive& p) {
  return p.kind == Primitive::kTriangle ? 3 : (p.kind == Primitive::kLine ? 2 : 1);
}

class SwBackend final : public Backend {
 public:
  explicit SwBackend(unsigned workers) : pool_(workers), bins_(workers * kBandsPerWorker) {}

  void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void Draw(const PipelineState& state, const DrawCall& call) override;
  void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                       UINT dstStride, DWORD dstFvf, DWORD flags) override {
    ref::PrepareDraw(state, &fog_, &ctx_);
    vertices_.Begin(ctx_, src);
    vertices_.ProcessInto(src, count, dst, dstStride, dstFvf, (flags & D3DPV_DONOTCOPYDATA) == 0);
  }

 private:
  // Splits rows [y0, y1) into at most bins_.size() bands; returns their count.
  unsigned PlanBands(int y0, int y1) {
    bandY0_ = y0;
    int rows = y1 - y0;
    unsigned bands = std::min<unsigned>(static_cast<unsigned>(std::max(rows, 1)), bins_.size());
    if (pool_.workers() == 1) bands = 1;
    bandRows_ = (rows + static_cast<int>(bands) - 1) / static_cast<int>(bands);
    if (bandRows_ < 1) bandRows_ = 1;
    return static_cast<unsigned>((rows + bandRows_ - 1) / bandRows_);
  }
  // Rows [top, bottom) of band b.
  int BandTop(unsigned b) const { return bandY0_ + static_cast<int>(b) * bandRows_; }
  void Bin(const Primitive& p, std::uint32_t index, unsigned bands);
  static void DrawBand(void* self, unsigned band);
  static void ClearBand(void* self, unsigned band);

  WorkerPool pool_;
  DrawContext ctx_;
  ref::FogCache fog_;
  ref::VertexStage vertices_;
  std::vector<Primitive> primitives_;
  std::vector<std::vector<std::uint32_t>> bins_;
  int bandY0_ = 0, bandRows_ = 1;
  unsigned bands_ = 1;
  // The clear being run (ClearBand).
  const PipelineState* clearState_ = nullptr;
  const RECT* clearRects_ = nullptr;
  UINT clearCount_ = 0;
  DWORD clearFlags_ = 0;
  D3DCOLOR clearColor_ = 0;
  float clearZ_ = 0;
  DWORD clearStencil_ = 0;
};

void SwBackend::Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                      float z, DWORD stencil) {
  if (count == 0) return;
  LONG top = rects[0].top, bottom = rects[0].bottom;
  for (UINT i = 1; i < count; ++i) {
    top = std::min(top, rects[i].top);
    bottom = std::max(bottom, rects[i].bottom);
  }
  clearState_ = &state;
  clearRects_ = rects;
  clearCount_ = count;
  clearFlags_ = flags;
  clearColor_ = color;
  clearZ_ = z;
  clearStencil_ = stencil;
  bands_ = PlanBands(static_cast<int>(top), static_cast<int>(bottom));
  pool_.Run(&ClearBand, this, bands_);
}

void SwBackend::ClearBand(void* self, unsigned band) {
  auto* b = static_cast<SwBackend*>(self);
  LONG top = b->BandTop(band), bottom = top + b->bandRows_;
  for (UINT i = 0; i < b->clearCount_; ++i) {
    RECT r = b->clearRects_[i];
    r.top = std::max(r.top, top);
    r.bottom = std::min(r.bottom, bottom);
    if (r.top >= r.bottom) continue;
    ref::ClearRect(b->clearState_->target, b->clearState_->depth, r, b->clearFlags_, b->clearColor_,
                   b->clearZ_, b->clearStencil_);
  }
}

void SwBackend::Bin(const Primitive& p, std::uint32_t index, unsigned bands) {
  // Rows the primitive may touch: its vertices' rows with a pixel of margin
  // for rounding; anything not a number reaches every band.
  float lo = p.v[0].y, hi = p.v[0].y;
  bool nan = false;
  for (int k = 0; k < VertexCount(p); ++k) {
    float y = p.v[k].y;
    nan |= !(y == y);
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  int first = 0, last = static_cast<int>(bands) - 1;
  if (!nan) {
    double top = std::floor(static_cast<double>(lo)) - 1.0 - bandY0_;
    double bottom = std::ceil(static_cast<double>(hi)) + 1.0 - bandY0_;
    if (bottom < 0.0 || top >= static_cast<double>(bands) * bandRows_) return;
    first = std::max(0, static_cast<int>(std::max(top, 0.0)) / bandRows_);
    last = std::min(last,
                    static_cast<int>(std::min(bottom, static_cast<double>(bands) * bandRows_)) / bandRows_);
  }
  for (int b = first; b <= last; ++b) bins_[static_cast<std::size_t>(b)].push_back(index);
}

void SwBackend::DrawBand(void* self, unsigned band) {
  auto* b = static_cast<SwBackend*>(self);
  DrawContext ctx = b->ctx_;
  ctx.clipY0 = std::max(ctx.clipY0, b->BandTop(band));
  ctx.clipY1 = std::min(ctx.clipY1, b->BandTop(band) + b->bandRows_);
  for (std::uint32_t i : b->bins_[band]) DrawPrimitive(ctx, b->primitives_[i]);
}

void SwBackend::Draw(const PipelineState& state, const DrawCall& call) {
  ref::PrepareDraw(state, &fog_, &ctx_);
  ctx_.span = SelectFastSpan(ctx_);
  vertices_.Begin(ctx_, call.vertices);
  primitives_.clear();
  Recorder recorder(&primitives_);
  ref::AssemblePrimitives(ctx_, vertices_, call, recorder);
  if (pool_.workers() == 1 || primitives_.size() < kMinParallelPrimitives || ctx_.clipY0 >= ctx_.clipY1) {
    for (const Primitive& p : primitives_) DrawPrimitive(ctx_, p);
    return;
  }
  bands_ = PlanBands(ctx_.clipY0, ctx_.clipY1);
  for (unsigned k = 0; k < bands_; ++k) bins_[k].clear();
  for (std::size_t i = 0; i < primitives_.size(); ++i)
    Bin(primitives_[i], static_cast<std::uint32_t>(i), bands_);
  pool_.Run(&DrawBand, this, bands_);
}

}  // namespace
}  // namespace d3d8::sw

namespace d3d8 {

std::unique_ptr<Backend> CreateSwBackend(unsigned workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  return std::make_unique<sw::SwBackend>(std::min(workers, 64u));
}

}  // namespace d3d8
