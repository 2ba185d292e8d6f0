// The SW back end. A draw's vertices are fetched, transformed, assembled and
// clipped once, on the calling thread, into a queue of screen-space
// primitives (clears are queued too). At Sync each queued primitive goes
// into the bin of every band of rows it may reach, and the workers draw band
// by band: a band's primitives in queue order through the reference set-up
// with the clip rectangle cut to the band, so each pixel is written by the
// one worker drawing its band, in REF's order, with REF's arithmetic.
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/d3d8/sw/sw_internal.h"

namespace d3d8::sw {

using ref::DrawContext;
using ref::ScreenVertex;

namespace {

// Queued primitives after which a draw waits for the workers, which bounds
// the memory the queue takes.
constexpr std::size_t kMaxQueued = std::size_t{1} << 16;
// Bands per worker: more bands even out the work of busy and quiet rows.
constexpr unsigned kBandsPerWorker = 4;
// Bands are also made small enough that a band's rows of colour and depth
// stay in a core's own cache while its primitives are drawn (multisampled
// targets have several times the bytes of a row).
constexpr std::size_t kBandBytes = std::size_t{512} * 1024;

struct Primitive {
  enum Kind : std::uint8_t { kTriangle, kLine, kPoint, kClear } kind;
  bool lastPixel;
  std::uint32_t job;  // the draw or clear it belongs to
  float flat[4];
  ScreenVertex v[3];
};

// A queued draw (its constants) or clear (its rectangles and values).
struct Job {
  DrawContext ctx;
  SurfaceData* target = nullptr;
  SurfaceData* depth = nullptr;
  std::size_t firstRect = 0, rectCount = 0;
  DWORD flags = 0;
  D3DCOLOR color = 0;
  float z = 0;
  DWORD stencil = 0;
};

// Appends a draw's primitives, in order, to the queue.
class Recorder final : public ref::PrimitiveSink {
 public:
  Recorder(std::vector<Primitive>* out, std::uint32_t job) : out_(out), job_(job) {}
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
    p.job = job_;
    std::copy(flat, flat + 4, p.flat);
    return p;
  }
  std::vector<Primitive>* out_;
  std::uint32_t job_;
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
    case Primitive::kClear:
      break;
  }
}

// With one worker everything is drawn at once on the calling thread; with
// more, clears and draws are queued until Sync (or a full queue) and then
// drawn band by band by all workers.
class SwBackend final : public Backend {
 public:
  explicit SwBackend(unsigned workers) : pool_(workers) {}
  ~SwBackend() override { Sync(); }

  void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void Draw(const PipelineState& state, const DrawCall& call) override;
  void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                       UINT dstStride, DWORD dstFvf, DWORD flags) override {
    if (FogTableChanges(state)) Sync();
    ref::PrepareDraw(state, &fog_, &ctx_);
    vertices_.Begin(ctx_, src);
    vertices_.ProcessInto(src, count, dst, dstStride, dstFvf, (flags & D3DPV_DONOTCOPYDATA) == 0);
  }
  void Sync() override;
  // Bands of rows resolved on every worker.
  void ResolveSamples(const SurfaceData& ms, SurfaceData* out) override {
    PrepareResolved(ms, out);
    struct Task {
      const SurfaceData* ms;
      SurfaceData* out;
      UINT bandRows;
    } task{&ms, out, 0};
    const UINT bands = std::min<UINT>(ms.height, pool_.workers() * kBandsPerWorker);
    task.bandRows = (ms.height + bands - 1) / bands;
    pool_.Run(
        [](void* arg, unsigned band) {
          const Task& t = *static_cast<Task*>(arg);
          const UINT y0 = band * t.bandRows;
          ResolveRowsFast(*t.ms, t.out, y0, std::min(t.ms->height, y0 + t.bandRows));
        },
        &task, bands);
  }

 private:
  bool queueing() const { return pool_.workers() > 1; }
  // Whether preparing a draw with `state` would rebuild the fog table that
  // queued draws read.
  bool FogTableChanges(const PipelineState& state) const {
    if (jobs_.empty() || !fog_.valid) return false;
    DWORD mode = state.rs[D3DRS_FOGENABLE] ? state.rs[D3DRS_FOGTABLEMODE] : D3DFOG_NONE;
    if (mode != D3DFOG_EXP && mode != D3DFOG_EXP2) return false;
    return fog_.mode != mode || fog_.density != state.rs[D3DRS_FOGDENSITY];
  }
  // Rows [top, bottom) a queued primitive may touch (a pixel of margin for
  // rounding); false when nothing of it can be on a row.
  bool Rows(const Primitive& p, double* top, double* bottom) const;
  static void DrawBand(void* self, unsigned band);

  WorkerPool pool_;
  DrawContext ctx_;
  ref::FogCache fog_;
  ref::VertexStage vertices_;
  std::vector<Primitive> primitives_;
  std::vector<Job> jobs_;
  std::vector<RECT> rects_;
  std::vector<std::vector<std::uint32_t>> bins_;
  int bandRows_ = 1;
};

void SwBackend::Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                      float z, DWORD stencil) {
  if (!queueing()) {
    for (UINT i = 0; i < count; ++i)
      ref::ClearRect(state.target, state.depth, rects[i], flags, color, z, stencil);
    return;
  }
  Job& job = jobs_.emplace_back();
  job.target = state.target;
  job.depth = state.depth;
  job.firstRect = rects_.size();
  job.rectCount = count;
  job.flags = flags;
  job.color = color;
  job.z = z;
  job.stencil = stencil;
  rects_.insert(rects_.end(), rects, rects + count);
  Primitive& p = primitives_.emplace_back();
  p.kind = Primitive::kClear;
  p.job = static_cast<std::uint32_t>(jobs_.size() - 1);
  if (primitives_.size() >= kMaxQueued) Sync();
}

void SwBackend::Draw(const PipelineState& state, const DrawCall& call) {
  if (FogTableChanges(state)) Sync();
  ref::PrepareDraw(state, &fog_, &ctx_);
  SelectFastSpans(&ctx_);
  vertices_.Begin(ctx_, call.vertices);
  if (!queueing()) {
    ref::DirectSink sink(ctx_);
    ref::AssemblePrimitives(ctx_, vertices_, call, sink);
    return;
  }
  std::size_t before = primitives_.size();
  Recorder recorder(&primitives_, static_cast<std::uint32_t>(jobs_.size()));
  ref::AssemblePrimitives(ctx_, vertices_, call, recorder);
  if (primitives_.size() == before) return;  // nothing to draw
  Job& job = jobs_.emplace_back();
  job.ctx = ctx_;
  job.target = ctx_.target;
  job.depth = ctx_.depth;
  if (primitives_.size() >= kMaxQueued) Sync();
}

bool SwBackend::Rows(const Primitive& p, double* top, double* bottom) const {
  const Job& job = jobs_[p.job];
  if (p.kind == Primitive::kClear) {
    if (job.rectCount == 0) return false;
    LONG t = rects_[job.firstRect].top, b = rects_[job.firstRect].bottom;
    for (std::size_t i = 1; i < job.rectCount; ++i) {
      t = std::min(t, rects_[job.firstRect + i].top);
      b = std::max(b, rects_[job.firstRect + i].bottom);
    }
    *top = t;
    *bottom = b;
    return t < b;
  }
  int n = p.kind == Primitive::kTriangle ? 3 : (p.kind == Primitive::kLine ? 2 : 1);
  float lo = p.v[0].y, hi = p.v[0].y;
  for (int k = 0; k < n; ++k) {
    float y = p.v[k].y;
    if (!(y == y)) {  // not a number: any row
      *top = job.ctx.clipY0;
      *bottom = job.ctx.clipY1;
      return true;
    }
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  *top = std::max(std::floor(static_cast<double>(lo)) - 1.0, static_cast<double>(job.ctx.clipY0));
  *bottom = std::min(std::ceil(static_cast<double>(hi)) + 2.0, static_cast<double>(job.ctx.clipY1));
  return *top < *bottom;
}

void SwBackend::Sync() {
  if (primitives_.empty()) {
    jobs_.clear();
    rects_.clear();
    return;
  }
  // Bands of equal height over the rows of the tallest target queued.
  UINT rows = 1;
  std::size_t rowBytes = 0;
  for (const Job& job : jobs_) {
    rows = std::max(rows, job.target->height);
    rowBytes = std::max<std::size_t>(rowBytes, std::size_t{job.target->pitch} + (job.depth ? job.depth->pitch : 0));
  }
  const std::size_t bySize = (rowBytes * rows + kBandBytes - 1) / kBandBytes;
  unsigned bands = static_cast<unsigned>(
      std::min<std::size_t>(rows, std::max<std::size_t>(pool_.workers() * kBandsPerWorker, bySize)));
  bandRows_ = static_cast<int>((rows + bands - 1) / bands);
  bands = (rows + static_cast<unsigned>(bandRows_) - 1) / static_cast<unsigned>(bandRows_);
  if (bins_.size() < bands) bins_.resize(bands);
  for (unsigned b = 0; b < bands; ++b) bins_[b].clear();
  for (std::size_t i = 0; i < primitives_.size(); ++i) {
    double top = 0, bottom = 0;
    if (!Rows(primitives_[i], &top, &bottom)) continue;
    int first = static_cast<int>(std::max(top, 0.0)) / bandRows_;
    int last = static_cast<int>(std::min(bottom - 1.0, static_cast<double>(rows) - 1.0)) / bandRows_;
    for (int b = first; b <= last; ++b)
      bins_[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(i));
  }
  pool_.Run(&DrawBand, this, bands);
  primitives_.clear();
  jobs_.clear();
  rects_.clear();
}

void SwBackend::DrawBand(void* self, unsigned band) {
  auto* b = static_cast<SwBackend*>(self);
  const int top = static_cast<int>(band) * b->bandRows_, bottom = top + b->bandRows_;
  DrawContext ctx;
  std::uint32_t current = UINT32_MAX;
  for (std::uint32_t i : b->bins_[band]) {
    const Primitive& p = b->primitives_[i];
    const Job& job = b->jobs_[p.job];
    if (p.kind == Primitive::kClear) {
      for (std::size_t k = 0; k < job.rectCount; ++k) {
        RECT r = b->rects_[job.firstRect + k];
        r.top = std::max<LONG>(r.top, top);
        r.bottom = std::min<LONG>(r.bottom, bottom);
        if (r.top < r.bottom)
          ref::ClearRect(job.target, job.depth, r, job.flags, job.color, job.z, job.stencil);
      }
      continue;
    }
    if (p.job != current) {
      ctx = job.ctx;
      ctx.clipY0 = std::max(ctx.clipY0, top);
      ctx.clipY1 = std::min(ctx.clipY1, bottom);
      current = p.job;
    }
    DrawPrimitive(ctx, p);
  }
}

}  // namespace
}  // namespace d3d8::sw

namespace d3d8 {

std::unique_ptr<Backend> CreateSwBackend(unsigned workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  return std::make_unique<sw::SwBackend>(std::min(workers, 64u));
}

}  // namespace d3d8
