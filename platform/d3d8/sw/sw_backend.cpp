// The SW back end. With one worker everything is drawn at once on the
// calling thread. With more, a draw's primitives are split into as many
// ranges as there are workers, and their vertices are processed later, all
// queued draws at once: the workers take batches of consecutive ranges and
// fetch, transform, assemble and clip each range into a segment of the
// record queue (sw_queue.h), binning each primitive by the bands of rows it
// may reach; clears are queued too, in segments of their own; a draw of
// pre-transformed vertices from buffers is queued as primitive runs
// instead, whose vertices the band's worker fetches itself. At Sync the
// band scheduler (sw_bands.h) has the workers draw band by band: a band's
// records segment after segment, in queue order, through the reference
// set-up with the clip rectangle cut to the band's rows, so each pixel is
// written by one worker at a time, in REF's order, with REF's arithmetic.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/d3d8/sw/sw_bands.h"
#include "platform/d3d8/sw/sw_internal.h"
#include "platform/d3d8/sw/sw_queue.h"

namespace d3d8::sw {

namespace {

// Queued primitives after which a draw waits for the workers, which bounds
// the memory the queue takes.
constexpr std::size_t kMaxQueued = std::size_t{1} << 16;
// Segments after which a draw waits for the workers, which bounds the
// memory their bin ends take.
constexpr std::size_t kMaxSegments = 4096;
// Bands per worker: more bands even out the work of busy and quiet rows,
// fewer set up fewer primitives twice at the edges between bands.
constexpr unsigned kBandsPerWorker = 4;
// Draws of fewer primitives are not split into ranges.
constexpr UINT kSplitPrimitives = 32;
// The ranges of the queued draws go to the workers in batches of
// consecutive ranges, about this many batches per worker: enough to even
// out their work, few enough that each worker's segments lie together.
constexpr std::size_t kRangeBatchesPerWorker = 8;
// How many records ahead of the one being drawn a band asks for.
constexpr std::uint32_t kReadAhead = 4;

// Queued draws compare their states byte for byte: the members fill the
// struct without padding.
static_assert(sizeof(PipelineState) == sizeof(PipelineState::rs) + sizeof(PipelineState::tss) +
                                           sizeof(PipelineState::textures) + 3 * sizeof(D3DMATRIX) +
                                           sizeof(D3DVIEWPORT8) + 2 * sizeof(SurfaceData*),
              "PipelineState has padding");

// A queued draw (its constants, and until its vertices are processed the
// call and the states they are processed with) or clear (its rectangles and
// values).
struct Job {
  DrawContext ctx;
  std::uint32_t state = 0;  // in SwBackend::states_
  DrawCall call;
  std::size_t firstSegment = 0;  // of the draw's ranges
  bool asPrimitiveRuns = false;  // queued as primitive runs
  unsigned ranges = 0;
  SurfaceData* target = nullptr;
  SurfaceData* depth = nullptr;
  std::size_t firstRect = 0, rectCount = 0;
  DWORD flags = 0;
  D3DCOLOR color = 0;
  float z = 0;
  DWORD stencil = 0;
};

void DrawPrimitive(const DrawContext& ctx, const UnpackedPrimitive& p) {
  switch (p.header.kind) {
    case kTriangle:
      DrawTriangle(ctx, p.v[0], p.v[1], p.v[2], p.flat);
      break;
    case kLine:
      ref::DrawLine(ctx, p.v[0], p.v[1], p.header.lastPixel, p.flat);
      break;
    case kPoint:
      ref::DrawPoint(ctx, p.v[0], p.flat);
      break;
    case kClear:
    case kPrimitiveRun:
      break;
  }
}

// A queued clear's rectangles, cut to rows [top, bottom).
void ClearRows(const Job& job, const RECT* rects, int top, int bottom) {
  for (std::size_t k = 0; k < job.rectCount; ++k) {
    RECT r = rects[k];
    r.top = std::max<LONG>(r.top, top);
    r.bottom = std::min<LONG>(r.bottom, bottom);
    if (r.top < r.bottom) ref::ClearRect(job.target, job.depth, r, job.flags, job.color, job.z, job.stencil);
  }
}

class SwBackend final : public Backend {
 public:
  explicit SwBackend(unsigned workers)
      : pool_(workers), vertexStages_(workers), queue_(workers), scheduler_(workers) {}
  ~SwBackend() override { Sync(); }

  void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void Draw(const PipelineState& state, const DrawCall& call) override;
  void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                       UINT dstStride, DWORD dstFvf, DWORD flags) override {
    if (FogTableChanges(state)) Sync();
    ProcessPendingVertices();  // queued draws may read what is written here
    front::PrepareDraw(state, &fog_, &ctx_);
    vertexStages_[0].stage.Begin(ctx_, src);
    vertexStages_[0].stage.ProcessInto(src, count, dst, dstStride, dstFvf,
                                       (flags & D3DPV_DONOTCOPYDATA) == 0);
  }
  void Sync() override;
  void FinishVertexReads(std::uint64_t buffer) override {
    if (KeepVerticesFrom(buffer)) {
      ProcessPendingVertices();
    } else {
      Sync();
    }
  }
  void ResolveSamples(const SurfaceData& ms, SurfaceData* out) override {
    PrepareResolved(ms, out);
    struct Task {
      const SurfaceData* ms;
      SurfaceData* out;
    } task{&ms, out};
    ForRows(
        ms.height,
        [](void* arg, UINT y0, UINT y1) {
          const Task& t = *static_cast<Task*>(arg);
          ResolveRowsFast(*t.ms, t.out, y0, y1);
        },
        &task);
  }
  // Bands of rows on every worker.
  void ForRows(UINT rows, RowsFn fn, void* arg) override {
    if (rows == 0) return;
    struct Task {
      RowsFn fn;
      void* arg;
      UINT rows, bandRows;
    } task{fn, arg, rows, 0};
    const UINT bands = std::min<UINT>(rows, pool_.workers() * kBandsPerWorker);
    task.bandRows = (rows + bands - 1) / bands;
    pool_.Run(
        [](void* a, unsigned band) {
          const Task& t = *static_cast<Task*>(a);
          const UINT y0 = band * t.bandRows;
          if (y0 < t.rows) t.fn(t.arg, y0, std::min(t.rows, y0 + t.bandRows));
        },
        &task, (rows + task.bandRows - 1) / task.bandRows);
  }

 private:
  // One range of a queued draw's primitives whose vertices are still to be
  // processed and queued by a worker.
  struct PendingRange {
    std::uint32_t job;
    unsigned range;
  };

  bool queueing() const { return pool_.workers() > 1; }
  // Before the buffer with this id changes: a queued draw that would read
  // its vertices or indices there when its bands are drawn is queued as
  // records instead while its vertices are still to be processed (then
  // ProcessPendingVertices reads them before the change); false when one
  // has been queued as primitive runs already, and only Sync keeps what it
  // draws.
  bool KeepVerticesFrom(std::uint64_t buffer) {
    if (!primitiveRunsQueued_) return true;
    auto reads = [buffer](const BufferData* from) { return from != nullptr && from->id == buffer; };
    bool kept = true;
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
      Job& job = jobs_[j];
      if (!job.asPrimitiveRuns) continue;
      if (reads(job.call.vertexBuffer) || reads(job.call.indexBuffer)) {
        if (j < processedJobs_) {
          kept = false;
        } else {
          job.asPrimitiveRuns = false;
        }
      }
    }
    return kept;
  }
  // Whether preparing a draw with `state` would rebuild the fog table that
  // queued draws read.
  bool FogTableChanges(const PipelineState& state) const {
    if (jobs_.empty() || !fog_.valid) return false;
    DWORD mode = state.rs[D3DRS_FOGENABLE] ? state.rs[D3DRS_FOGTABLEMODE] : D3DFOG_NONE;
    if (mode != D3DFOG_EXP && mode != D3DFOG_EXP2) return false;
    return fog_.mode != mode || fog_.density != state.rs[D3DRS_FOGDENSITY];
  }
  // Chooses the bands for the queue from its first target; a target taller
  // than the bands cover first waits for what is queued.
  void UseBands(const SurfaceData* target, const SurfaceData* depth) {
    if (queue_.BandsCover(target)) return;
    if (queue_.BandsChosen()) Sync();
    queue_.ChooseBands(target, depth, pool_.workers() * kBandsPerWorker);
  }
  // Queues the draw that ctx_ is prepared for, its vertices still to be
  // processed.
  void QueueDraw(const PipelineState& state, const DrawCall& call);
  // Processes the vertices of the draws queued since the last time, each
  // range into its segment, on every worker.
  void ProcessPendingVertices();
  // Splits pendingRanges_ into batches of about equal primitives.
  void BatchPendingRanges();
  // Processes batch t of rangeBatches_ on the calling worker.
  static void ProcessRangeBatch(void* self, unsigned t);
  // Draws rows [top, bottom) of a band from record `from` on (the band
  // scheduler's DrawSliceFn).
  static void DrawBandSlice(void* self, BandSlice& slice, unsigned band, int top, int bottom,
                            std::uint32_t from);

  WorkerPool pool_;
  DrawContext ctx_;
  front::FogCache fog_;
  // A worker's vertex stage, on cache lines of its own (each worker writes
  // its stage at every draw it begins).
  struct alignas(64) WorkerStage {
    front::VertexStage stage;
  };
  std::vector<WorkerStage> vertexStages_;  // one per worker
  std::vector<Job> jobs_;
  std::vector<RECT> rects_;
  RecordQueue queue_;
  BandScheduler scheduler_;
  std::size_t queued_ = 0;  // primitives in the queue
  // The states queued draws are processed with, each kept once for the
  // draws in a row that share it.
  std::vector<PipelineState> states_;
  std::vector<PendingRange> pendingRanges_;  // ranges whose vertices are not processed yet
  std::vector<std::uint32_t> rangeBatches_;  // where each batch of pendingRanges_ starts, then its end
  std::size_t pendingPrimitives_ = 0;        // primitives those ranges ask for
  bool primitiveRunsQueued_ = false;         // a queued draw reads its vertices when drawn
  std::size_t processedJobs_ = 0;            // the jobs whose vertices are processed
};

void SwBackend::Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                      float z, DWORD stencil) {
  if (!queueing()) {
    for (UINT i = 0; i < count; ++i)
      ref::ClearRect(state.target, state.depth, rects[i], flags, color, z, stencil);
    return;
  }
  ProcessPendingVertices();  // the clear goes to the first arena after them
  UseBands(state.target, state.depth);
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
  const std::size_t segment = queue_.AddSegment(0);
  Arena& arena = queue_.arena(0);
  const auto offset = static_cast<std::uint32_t>(arena.size);
  std::uint32_t* record = arena.Append(kHeaderWords);
  PutHeader(record, RecordHeader{kClear, false, static_cast<std::uint16_t>(kHeaderWords),
                                 static_cast<std::uint32_t>(jobs_.size() - 1), 0, 0});
  EndBlocks();
  if (count != 0) {
    LONG top = rects[0].top, bottom = rects[0].bottom;
    for (UINT i = 1; i < count; ++i) {
      top = std::min(top, rects[i].top);
      bottom = std::max(bottom, rects[i].bottom);
    }
    BinRows(queue_.bands(), &arena, offset, static_cast<int>(top), static_cast<int>(bottom));
  }
  queue_.EndSegment(segment);
  if (++queued_ >= kMaxQueued || queue_.segments() >= kMaxSegments) Sync();
}

void SwBackend::Draw(const PipelineState& state, const DrawCall& call) {
  if (FogTableChanges(state)) Sync();
  front::PrepareDraw(state, &fog_, &ctx_);
  SelectSpans(&ctx_);
  // A draw too large for the queue's bound is drawn at once, after what is
  // queued before it, so that the queue's memory never grows with one
  // draw's primitive count.
  if (!queueing() || call.primitiveCount >= kMaxQueued) {
    if (queueing()) Sync();
    vertexStages_[0].stage.Begin(ctx_, call.vertices);
    DirectSink sink(ctx_);
    front::AssemblePrimitives(ctx_, vertexStages_[0].stage, call, sink);
    return;
  }
  QueueDraw(state, call);
  // The caller's arrays are read before the call returns.
  if (call.transient) ProcessPendingVertices();
  if (queued_ + pendingPrimitives_ >= kMaxQueued || queue_.segments() >= kMaxSegments) Sync();
}

void SwBackend::QueueDraw(const PipelineState& state, const DrawCall& call) {
  UseBands(ctx_.target, ctx_.depth);
  Job& job = jobs_.emplace_back();
  job.ctx = ctx_;
  job.target = ctx_.target;
  job.depth = ctx_.depth;
  // PipelineState is plain data without padding, so equal bytes are equal
  // states.
  if (states_.empty() || std::memcmp(&states_.back(), &state, sizeof(PipelineState)) != 0)
    states_.push_back(state);
  job.state = static_cast<std::uint32_t>(states_.size() - 1);
  job.call = call;
  job.asPrimitiveRuns = !call.transient && (call.vertices.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW &&
                        call.type != D3DPT_POINTLIST;
  primitiveRunsQueued_ |= job.asPrimitiveRuns;
  // The primitives in ranges, one per worker (one for a small draw), each
  // queued into a segment of its own in range order. Their vertices are
  // processed when the draws' pixels are needed or the buffers change, all
  // queued draws at once, so that a frame's draws wait for the workers
  // together instead of one by one.
  job.ranges = call.primitiveCount >= kSplitPrimitives ? pool_.workers() : 1u;
  job.firstSegment = queue_.segments();
  const auto index = static_cast<std::uint32_t>(jobs_.size() - 1);
  for (unsigned r = 0; r < job.ranges; ++r) {
    queue_.AddSegment(0);
    pendingRanges_.push_back(PendingRange{index, r});
  }
  pendingPrimitives_ += call.primitiveCount;
}

void SwBackend::ProcessPendingVertices() {
  processedJobs_ = jobs_.size();
  if (pendingRanges_.empty()) return;
  // The jobs and states stay where they are until the next draw: each
  // draw's vertex stage reads the states kept for it.
  for (const PendingRange& r : pendingRanges_) jobs_[r.job].ctx.state = &states_[jobs_[r.job].state];
  const std::size_t before = queue_.Records();
  BatchPendingRanges();
  pool_.Run(&ProcessRangeBatch, this, static_cast<unsigned>(rangeBatches_.size() - 1));
  queued_ += queue_.Records() - before;
  pendingRanges_.clear();
  pendingPrimitives_ = 0;
}

void SwBackend::BatchPendingRanges() {
  const std::size_t share =
      std::max<std::size_t>(1, pendingPrimitives_ / (std::size_t{pool_.workers()} * kRangeBatchesPerWorker));
  rangeBatches_.clear();
  std::size_t inBatch = 0;
  for (std::size_t i = 0; i < pendingRanges_.size(); ++i) {
    if (i == 0 || inBatch >= share) {
      rangeBatches_.push_back(static_cast<std::uint32_t>(i));
      inBatch = 0;
    }
    const Job& job = jobs_[pendingRanges_[i].job];
    inBatch += job.call.primitiveCount / job.ranges + 1;
  }
  rangeBatches_.push_back(static_cast<std::uint32_t>(pendingRanges_.size()));
}

void SwBackend::ProcessRangeBatch(void* arg, unsigned t) {
  auto* self = static_cast<SwBackend*>(arg);
  // Each worker takes its batches in queue order, so its arena keeps their
  // ranges in that order; a range's segment is in the arena of the worker
  // that takes it.
  const unsigned worker = WorkerPool::Worker();
  Arena* arena = &self->queue_.arena(worker);
  front::VertexStage& stage = self->vertexStages_[worker].stage;
  std::uint32_t begun = UINT32_MAX;  // the job the vertex stage is set up for
  for (std::uint32_t i = self->rangeBatches_[t]; i < self->rangeBatches_[t + 1]; ++i) {
    const PendingRange range = self->pendingRanges_[i];
    Job& job = self->jobs_[range.job];
    const std::size_t segment = job.firstSegment + range.range;
    self->queue_.MoveSegment(segment, worker);
    // A draw's ranges in one batch share the vertices fetched for it (a
    // draw queued as primitive runs fetches them when its bands are drawn).
    if (range.job != begun && !job.asPrimitiveRuns) {
      stage.Begin(job.ctx, job.call.vertices);
      begun = range.job;
    }
    const UINT perRange = (job.call.primitiveCount + job.ranges - 1) / job.ranges;
    const UINT from = range.range * perRange;
    if (job.asPrimitiveRuns) {
      QueuePrimitiveRuns(self->queue_.bands(), job.call, job.ctx.clipY0, job.ctx.clipY1, range.job, from,
                         std::min(from + perRange, job.call.primitiveCount), arena);
    } else {
      RecordWriter writer(arena, job.ctx, range.job, self->queue_.bands());
      front::AssemblePrimitives(job.ctx, stage, job.call, writer, from, from + perRange);
    }
    self->queue_.EndSegment(segment);
  }
  EndBlocks();
}

void SwBackend::Sync() {
  ProcessPendingVertices();
  if (queued_ != 0) {
    // The states are where they stay until the bands are drawn (draws
    // queued as primitive runs process their vertices there).
    for (Job& job : jobs_) {
      if (job.asPrimitiveRuns) job.ctx.state = &states_[job.state];
    }
    scheduler_.Order(queue_);
    scheduler_.Run(pool_, &DrawBandSlice, this);
  }
  queue_.Clear();
  states_.clear();
  queued_ = 0;
  jobs_.clear();
  rects_.clear();
  primitiveRunsQueued_ = false;
  processedJobs_ = 0;
}

void SwBackend::DrawBandSlice(void* arg, BandSlice& slice, unsigned band, int top, int bottom,
                              std::uint32_t from) {
  auto* self = static_cast<SwBackend*>(arg);
  DrawContext ctx;
  UnpackedPrimitive p;
  std::uint32_t current = UINT32_MAX;  // the job ctx is set up for
  front::VertexStage& stage = self->vertexStages_[WorkerPool::Worker()].stage;
  DirectSink sink(ctx);
  // The queue was written past the cache: a second reader asks for the
  // records a few ahead of the one being drawn.
  BandReader reader(self->queue_, band), ahead(self->queue_, band);
  for (std::uint32_t k = 0; k < from; ++k) reader.Next();
  for (std::uint32_t k = 0; k < from + kReadAhead; ++k) ahead.Next();
  for (std::uint32_t index = from;; ++index) {
    if (slice.HandOverAsked()) {
      // Another worker takes rows [split, bottom) from this record on.
      bottom = slice.HandOver(index);
      current = UINT32_MAX;  // the clip rectangle changes
    }
    slice.Reached(index);
    const std::uint32_t* record = reader.Next();
    if (!record) break;
    if (const std::uint32_t* next = ahead.Next()) {
      for (std::size_t line = 0; line < kMaxRecordWords; line += 16) __builtin_prefetch(next + line);
    }
    const RecordHeader h = ReadHeader(record);
    const Job& job = self->jobs_[h.job];
    if (h.kind == kClear) {
      ClearRows(job, self->rects_.data() + job.firstRect, top, bottom);
      continue;
    }
    if (h.job != current) {
      ctx = job.ctx;
      ctx.clipY0 = std::max(ctx.clipY0, top);
      ctx.clipY1 = std::min(ctx.clipY1, bottom);
      current = h.job;
      if (job.asPrimitiveRuns) stage.Begin(job.ctx, job.call.vertices);
    }
    if (h.kind == kPrimitiveRun) {
      // Assembled as the draw's own clip rectangle has it; drawn in the
      // slice's rows.
      front::AssemblePrimitives(job.ctx, stage, job.call, sink, h.from, h.end);
      continue;
    }
    UnpackPrimitive(ctx, record, &p);
    DrawPrimitive(ctx, p);
  }
}

}  // namespace
}  // namespace d3d8::sw

namespace d3d8 {

std::unique_ptr<Backend> CreateSwBackend(unsigned workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  return std::make_unique<sw::SwBackend>(std::min(workers, sw::kMaxWorkers));
}

}  // namespace d3d8
