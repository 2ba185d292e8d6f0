// The SW back end. With one worker everything is drawn at once on the
// calling thread. With more, a draw's primitives are split into as many
// ranges as there are workers; the workers take runs of consecutive ranges,
// and fetch, transform, assemble and clip each range into a segment of the
// queue of screen-space primitives, putting each into the bin of every band
// of rows it may reach (clears are queued too, in segments of their own); a
// draw of pre-transformed vertices from buffers is queued as runs of its
// primitives instead, whose vertices the band's worker fetches itself.
// At Sync the workers draw band by
// band: a band's primitives segment after segment, in queue order, through
// the reference set-up with the clip rectangle cut to the band, so each pixel
// is written by the one worker drawing its band, in REF's order, with REF's
// arithmetic. A worker that runs out of bands takes the lower rows of a band
// another is drawing, from the other's next primitive on.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d8/sw/sw_internal.h"

namespace d3d8::sw {

using ref::DrawContext;
using ref::ScreenVertex;

namespace {

// Queued primitives after which a draw waits for the workers, which bounds
// the memory the queue takes.
constexpr std::size_t kMaxQueued = std::size_t{1} << 16;
// Bands per worker: more bands even out the work of busy and quiet rows,
// fewer set up fewer primitives twice at the edges between bands.
constexpr unsigned kBandsPerWorker = 4;
// Bands are also made small enough that a band's rows of colour and depth
// stay in a core's own cache while its primitives are drawn (multisampled
// targets have several times the bytes of a row).
constexpr std::size_t kBandBytes = std::size_t{512} * 1024;
// The most workers a device takes.
constexpr unsigned kMaxWorkers = 64;
// Draws of fewer primitives are not split into ranges.
constexpr UINT kSplitPrimitives = 32;
// The ranges of the queued draws go to the workers in runs of consecutive
// ranges, about this many runs per worker: enough to even out their work,
// few enough that each worker's segments lie together.
constexpr std::size_t kFrontRunsPerWorker = 8;

enum Kind : std::uint8_t { kTriangle, kLine, kPoint, kClear, kRun };

// A queued primitive is packed into an arena's words as a header, the flat
// colour where its draw is flat-shaded, then each vertex's x, y, z, rhw and
// the attributes the draw interpolates (the only ones set-up reads), so
// that the queue's writes and reads take few more bytes than the draw
// needs. Each part is a whole number of 16-byte blocks, so that records are
// written block by block, straight from the vertices, past the cache (a
// frame's queue is read back after its target has been drawn through the
// cache, which would have evicted it anyway).
//
// A draw of pre-transformed vertices from buffers is queued instead as
// runs of its primitives that reach the same bands, a header each (the
// vertices stay in the buffers until the bands are drawn: the object level
// asks FinishVertexReads before it writes into them). Its vertices are
// fetched and assembled again by the worker drawing each band, which costs
// less than writing and reading them back.
struct Header {
  Kind kind;
  bool lastPixel;
  std::uint16_t words;  // of the whole record
  std::uint32_t job;    // the draw or clear it belongs to
  UINT from, end;       // kRun: the draw's primitives [from, end)
};
constexpr std::size_t kBlockWords = 4;
constexpr std::size_t kHeaderWords = kBlockWords;
static_assert(sizeof(Header) == 16, "a header is a block");
#if defined(__SSE2__)
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "arenas start on a block, as streaming stores need");
#endif

inline Header ReadHeader(const std::uint32_t* record) {
  Header h;
  std::memcpy(&h, record, sizeof h);
  return h;
}

// The words of a vertex and of the flat colour in a draw's records.
static_assert(sizeof(ScreenVertex) == 3 * 16, "a vertex takes at most three blocks");
inline std::size_t VertexWords(const DrawContext& ctx) {
  return (4 + static_cast<std::size_t>(ctx.attrCount) + kBlockWords - 1) / kBlockWords * kBlockWords;
}
inline std::size_t FlatWords(const DrawContext& ctx) { return ctx.gouraud ? 0 : kBlockWords; }

// Writes the 16 bytes at `from` to the block at `to`, bypassing the cache
// where the processor can.
inline void PutBlock(std::uint32_t* to, const void* from) {
#if defined(__SSE2__)
  _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(static_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

inline void PutHeader(std::uint32_t* to, const Header& h) { PutBlock(to, &h); }

// Makes the blocks written so far visible to the other workers before
// the pool's own synchronisation says they are done.
inline void EndBlocks() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// A record unpacked for drawing (attributes past the draw's, which set-up
// does not read, are left as they were).
struct Primitive {
  Header header{};
  float flat[4] = {};
  ScreenVertex v[3] = {};
};

// The most words a record takes, and how many records ahead of the one
// being drawn a band asks for.
constexpr std::size_t kMaxRecordWords = kHeaderWords + kBlockWords + 3 * sizeof(ScreenVertex) / 4;
constexpr std::uint32_t kReadAhead = 4;
// The least a worker takes of another's piece: primitives left, and rows.
constexpr std::uint64_t kMinPrimitivesTaken = 48;
constexpr int kMinRowsTaken = 4;

// Vertices are copied out whole, a fixed size the compiler copies in a few
// moves: reading a record's last vertex may read this many words past its
// end, which every arena keeps spare.
constexpr std::size_t kSpareWords = sizeof(ScreenVertex) / 4;

void Unpack(const DrawContext& ctx, const std::uint32_t* record, Primitive* p) {
  p->header = ReadHeader(record);
  const std::uint32_t* w = record + kHeaderWords;
  if (!ctx.gouraud) {
    std::memcpy(p->flat, w, sizeof p->flat);
    w += 4;
  }
  const std::size_t vertexWords = VertexWords(ctx);
  const int n = p->header.kind == kTriangle ? 3 : (p->header.kind == kLine ? 2 : 1);
  for (int k = 0; k < n; ++k, w += vertexWords) std::memcpy(&p->v[k], w, sizeof(ScreenVertex));
}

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
  bool byRuns = false;           // queued as runs of its primitives
  unsigned ranges = 0;
  SurfaceData* target = nullptr;
  SurfaceData* depth = nullptr;
  std::size_t firstRect = 0, rectCount = 0;
  DWORD flags = 0;
  D3DCOLOR color = 0;
  float z = 0;
  DWORD stencil = 0;
};

// How the rows are split into bands until the next Sync.
struct Bands {
  UINT rows = 0;  // 0: not chosen yet
  int bandRows = 1;
  unsigned count = 0;
  const std::uint32_t* bandOfRow = nullptr;  // for each row
};

// Where queued primitives are kept: one arena per worker (the calling
// thread's clears go to the first), each with its primitives'
// records in queue order and for each band the offsets of those that may
// reach it. The arenas only grow to the most queued between two Syncs.
// Each has cache lines of its own: workers append to theirs at once.
struct alignas(64) Arena {
  std::unique_ptr<std::uint32_t[]> words;  // the records, back to back
  std::size_t size = 0, capacity = 0;      // in words
  std::size_t count = 0;                   // records
  // Offsets of records; each band's on a cache line of its own, as the
  // workers append to their arenas' bins at once.
  struct alignas(64) Bin : std::vector<std::uint32_t> {
    std::size_t primitives = 0;  // in its records
  };
  std::vector<Bin> bins;
  void Clear(unsigned bands) {
    size = count = 0;
    if (bins.size() < bands) bins.resize(bands);
    for (Bin& bin : bins) {
      bin.clear();
      bin.primitives = 0;
    }
  }
  // Room for a record of n words at the end (left unset), and
  // kSpareWords after it.
  std::uint32_t* Append(std::size_t n) {
    if (size + n + kSpareWords > capacity) {
      const std::size_t grown = std::max(size + n + kSpareWords, 2 * capacity + 1024);
      auto more = std::make_unique_for_overwrite<std::uint32_t[]>(grown);
      if (size != 0) std::memcpy(more.get(), words.get(), size * 4);
      words = std::move(more);
      capacity = grown;
    }
    std::uint32_t* record = words.get() + size;
    size += n;
    ++count;
    return record;
  }
};

// A run of queued primitives, all in one arena: for band b, the offsets
// from the previous segment of that arena up to binEnd(b) of its bin.
struct Segment {
  unsigned arena;
  std::size_t binEnds;  // index of band 0's end in SwBackend::binEnds_
};

// The rows [top, bottom) a primitive whose vertices lie between rows lo
// and hi may touch: a pixel of margin for rounding, within the clip rows
// (so that the bounds convert exactly); all of those when a vertex's row
// is not a number (`anyRow`). False when there are none.
inline bool RowsReached(float lo, float hi, bool anyRow, int clipY0, int clipY1, int* top, int* bottom) {
  if (anyRow) {
    *top = clipY0;
    *bottom = clipY1;
    return clipY0 < clipY1;
  }
  const float t = std::max(std::floor(lo) - 1.0f, static_cast<float>(clipY0));
  const float b = std::min(std::ceil(hi) + 2.0f, static_cast<float>(clipY1));
  if (!(t < b)) return false;
  *top = static_cast<int>(t);
  *bottom = static_cast<int>(b);
  return true;
}

// The bands [first, last] that rows [top, bottom) reach; false when none.
inline bool BandsReached(const Bands& bands, int top, int bottom, unsigned* first, unsigned* last) {
  top = std::max(top, 0);
  bottom = std::min(bottom, static_cast<int>(bands.rows));
  if (top >= bottom) return false;
  *first = bands.bandOfRow[top];
  *last = bands.bandOfRow[bottom - 1];
  return true;
}

// Puts the record at word `offset` of `arena`, of `primitives` primitives,
// into the bins of bands [first, last].
inline void BinBands(Arena* arena, std::uint32_t offset, unsigned first, unsigned last,
                     std::size_t primitives) {
  for (unsigned b = first; b <= last; ++b) {
    arena->bins[b].push_back(offset);
    arena->bins[b].primitives += primitives;
  }
}

// Puts the record of one primitive at word `offset` of `arena` into the bin
// of every band that rows [top, bottom) reach.
void BinRows(const Bands& bands, Arena* arena, std::uint32_t offset, int top, int bottom) {
  unsigned first, last;
  if (BandsReached(bands, top, bottom, &first, &last)) BinBands(arena, offset, first, last, 1);
}

// Appends a draw's primitives, in order, to an arena, and bins them.
class Recorder final : public ref::PrimitiveSink {
 public:
  Recorder(Arena* out, const DrawContext& ctx, std::uint32_t job, const Bands& bands)
      : out_(out),
        bands_(bands),
        job_(job),
        flatWords_(FlatWords(ctx)),
        vertexWords_(VertexWords(ctx)),
        clipY0_(ctx.clipY0),
        clipY1_(ctx.clipY1) {}
  void Triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                const float* flat) override {
    const ScreenVertex* v[3] = {&a, &b, &c};
    Add<3>(kTriangle, false, v, flat);
  }
  void Line(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel, const float* flat) override {
    const ScreenVertex* v[2] = {&a, &b};
    Add<2>(kLine, lastPixel, v, flat);
  }
  void Point(const ScreenVertex& a, const float* flat) override {
    const ScreenVertex* v[1] = {&a};
    Add<1>(kPoint, false, v, flat);
  }

 private:
  template <int n>
  void Add(Kind kind, bool lastPixel, const ScreenVertex* const* v, const float* flat) {
    const std::size_t vertexWords = vertexWords_;
    const std::size_t words = kHeaderWords + flatWords_ + n * vertexWords;
    const auto offset = static_cast<std::uint32_t>(out_->size);
    std::uint32_t* w = out_->Append(words);
    PutHeader(w, Header{kind, lastPixel, static_cast<std::uint16_t>(words), job_, 0, 0});
    w += kHeaderWords;
    if (flatWords_ != 0) {
      PutBlock(w, flat);
      w += kBlockWords;
    }
    float lo = v[0]->y, hi = lo;
    bool anyRow = false;
    for (int k = 0; k < n; ++k, w += vertexWords) {
      const auto* from = reinterpret_cast<const unsigned char*>(v[k]);
      PutBlock(w, from);
      if (vertexWords > kBlockWords) PutBlock(w + kBlockWords, from + 16);
      if (vertexWords > 2 * kBlockWords) PutBlock(w + 2 * kBlockWords, from + 32);
      const float y = v[k]->y;
      anyRow |= !(y == y);  // not a number: any row
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
    int top, bottom;
    if (RowsReached(lo, hi, anyRow, clipY0_, clipY1_, &top, &bottom))
      BinRows(bands_, out_, offset, top, bottom);
  }
  Arena* out_;
  const Bands& bands_;
  std::uint32_t job_;
  std::size_t flatWords_, vertexWords_;
  int clipY0_, clipY1_;
};

void DrawPrimitive(const DrawContext& ctx, const Primitive& p) {
  switch (p.header.kind) {
    case kTriangle:
      ref::DrawTriangle(ctx, p.v[0], p.v[1], p.v[2], p.flat);
      break;
    case kLine:
      ref::DrawLine(ctx, p.v[0], p.v[1], p.header.lastPixel, p.flat);
      break;
    case kPoint:
      ref::DrawPoint(ctx, p.v[0], p.flat);
      break;
    case kClear:
    case kRun:
      break;
  }
}

// Where primitive p of a draw of `type` takes its vertices from (their
// places among the draw's vertices, or among its indices when indexed), in
// any order; how many it takes.
int PrimitivePlaces(D3DPRIMITIVETYPE type, UINT p, UINT* at) {
  switch (type) {
    case D3DPT_TRIANGLELIST:
      at[0] = 3 * p;
      at[1] = 3 * p + 1;
      at[2] = 3 * p + 2;
      return 3;
    case D3DPT_TRIANGLESTRIP:
      at[0] = p;
      at[1] = p + 1;
      at[2] = p + 2;
      return 3;
    case D3DPT_TRIANGLEFAN:
      at[0] = 0;
      at[1] = p + 1;
      at[2] = p + 2;
      return 3;
    case D3DPT_LINELIST:
      at[0] = 2 * p;
      at[1] = 2 * p + 1;
      return 2;
    case D3DPT_LINESTRIP:
      at[0] = p;
      at[1] = p + 1;
      return 2;
    default:
      at[0] = p;
      return 1;
  }
}

// Queues primitives [from, end) of a draw of pre-transformed vertices as
// runs of consecutive primitives whose rows reach the same bands (the rows
// of their vertices, as for a record: clipping only takes from a
// primitive).
void QueueRuns(const Bands& bands, const Job& job, std::uint32_t index, UINT from, UINT end, Arena* arena) {
  const DrawCall& call = job.call;
  unsigned runTop = 1, runBottom = 0;  // the current run's bands (none)
  UINT runFrom = from;
  auto close = [&](UINT p) {
    if (runTop <= runBottom) {
      const auto offset = static_cast<std::uint32_t>(arena->size);
      PutHeader(arena->Append(kHeaderWords),
                Header{kRun, false, static_cast<std::uint16_t>(kHeaderWords), index, runFrom, p});
      BinBands(arena, offset, runTop, runBottom, p - runFrom);
    }
    runFrom = p;
  };
  for (UINT p = from; p < end; ++p) {
    UINT at[3];
    const int n = PrimitivePlaces(call.type, p, at);
    float lo = 0, hi = 0;
    bool anyRow = false;
    for (int k = 0; k < n; ++k) {
      const UINT v = call.indices ? static_cast<UINT>(static_cast<INT>(call.indices[at[k]]) + call.baseVertex)
                                  : call.firstVertex + at[k];
      float y;  // the second of x, y, z, rhw
      std::memcpy(&y, call.vertices.data + static_cast<std::size_t>(v) * call.vertices.stride + 4, 4);
      anyRow |= !(y == y);  // not a number: any row
      lo = k == 0 ? y : std::min(lo, y);
      hi = k == 0 ? y : std::max(hi, y);
    }
    int top, bottom;
    unsigned bt = 1, bb = 0;  // none, unless the rows reach a band
    if (RowsReached(lo, hi, anyRow, job.ctx.clipY0, job.ctx.clipY1, &top, &bottom))
      BandsReached(bands, top, bottom, &bt, &bb);
    if (bt != runTop || bb != runBottom) {
      close(p);
      runTop = bt;
      runBottom = bb;
    }
  }
  close(end);
}

class SwBackend final : public Backend {
 public:
  explicit SwBackend(unsigned workers)
      : pool_(workers), stages_(workers), arenas_(workers), pieces_(std::make_unique<Piece[]>(workers)) {}
  ~SwBackend() override { Sync(); }

  void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void Draw(const PipelineState& state, const DrawCall& call) override;
  void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                       UINT dstStride, DWORD dstFvf, DWORD flags) override {
    if (FogTableChanges(state)) Sync();
    RunFronts();  // queued draws may read what is written here
    ref::PrepareDraw(state, &fog_, &ctx_);
    stages_[0].Begin(ctx_, src);
    stages_[0].ProcessInto(src, count, dst, dstStride, dstFvf, (flags & D3DPV_DONOTCOPYDATA) == 0);
  }
  void Sync() override;
  void FinishVertexReads(std::uint64_t buffer) override {
    if (KeepVerticesFrom(buffer)) {
      RunFronts();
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
  // One range of a queued draw's primitives, for a worker to process and
  // queue.
  struct FrontTask {
    std::uint32_t job;
    unsigned range;
  };
  // Segments after which a draw waits for the workers, which bounds the
  // memory their bin ends take.
  static constexpr std::size_t kMaxSegments = 4096;

  bool queueing() const { return pool_.workers() > 1; }
  // Before the buffer with this id changes: a queued draw that would read
  // its vertices or indices there when its bands are drawn is queued as
  // records instead while its vertices are still to be processed (then
  // RunFronts reads them before the change); false when one has been
  // queued as runs already, and only Sync keeps what it draws.
  bool KeepVerticesFrom(std::uint64_t buffer) {
    if (!runsQueued_) return true;
    auto reads = [buffer](const BufferData* from) { return from != nullptr && from->id == buffer; };
    bool kept = true;
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
      Job& job = jobs_[j];
      if (!job.byRuns) continue;
      if (reads(job.call.vertexBuffer) || reads(job.call.indexBuffer)) {
        if (j < frontedJobs_) {
          kept = false;
        } else {
          job.byRuns = false;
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
  void UseBands(const SurfaceData* target, const SurfaceData* depth);
  // A new segment of arena `arena` at the end of the queue (its bin ends
  // set by EndSegment once its primitives are binned).
  std::size_t AddSegment(unsigned arena);
  void EndSegment(std::size_t segment);
  // Processes the vertices of the draws queued since the last time, each
  // range into its segment, on every worker.
  void RunFronts();
  // Processes run t of frontRuns_.
  static void QueueRun(void* self, unsigned t);
  // Orders the bands for drawing, those with the most primitives first,
  // so that the workers run out of bands at about the same time.
  void OrderBands();
  // What a worker draws in the band phase: rows [top, bottom) of a band,
  // its records from one on. A worker that has run out of bands takes the
  // lower rows of another's piece from the record that worker is about to
  // draw on, so that the workers finish together. Each pixel's records are
  // still drawn in order by one worker at a time: the rows change hands
  // between two records, and the taker draws only what comes after.
  struct alignas(64) Piece {
    std::mutex mutex;
    // Guarded by the mutex.
    bool open = false;   // being drawn
    bool asked = false;  // another worker wants rows [split, bottom)
    bool answered = false;
    int split = 0;
    std::uint32_t from = 0;  // the answer: the first record left to the taker
    unsigned band = 0;
    int top = 0, bottom = 0;
    std::uint32_t total = 0;      // records of the band
    std::uint32_t perRecord = 1;  // primitives in each, on average
    // Read without the mutex: whether to look at `asked`, and how far the
    // drawing has got.
    std::atomic<bool> pending{false};
    std::atomic<std::uint32_t> done{0};
  };
  // Draws bands (busiest first) and then parts of others' pieces, until
  // none is left worth taking.
  static void DrawBands(void* self, unsigned task);
  void DrawPiece(Piece& piece, unsigned band, int top, int bottom, std::uint32_t from);
  // Takes the lower rows of the piece with the most primitives left; false
  // when none is worth it.
  bool TakePart(unsigned worker);
  // Walks the records of one band in queue order.
  class BandReader {
   public:
    BandReader(const SwBackend& b, unsigned band) : b_(b), band_(band) {}
    // The next record, or null after the last.
    const std::uint32_t* Next() {
      while (k_ == end_) {
        if (segment_ != 0) read_[arena_] = end_;
        if (segment_ == b_.segments_.size()) return nullptr;
        const Segment& s = b_.segments_[segment_++];
        arena_ = s.arena;
        k_ = read_[arena_];
        end_ = b_.binEnds_[s.binEnds + band_];
      }
      const Arena& arena = b_.arenas_[arena_];
      return arena.words.get() + arena.bins[band_][k_++];
    }

   private:
    const SwBackend& b_;
    unsigned band_;
    std::size_t segment_ = 0;  // the next to start
    unsigned arena_ = 0;
    std::uint32_t k_ = 0, end_ = 0;  // in the current segment's run of the bin
    // Where each arena's bin of this band has been read up to.
    std::uint32_t read_[kMaxWorkers] = {};
  };

  WorkerPool pool_;
  DrawContext ctx_;
  ref::FogCache fog_;
  std::vector<ref::VertexStage> stages_;  // one per worker
  std::vector<Job> jobs_;
  std::vector<RECT> rects_;
  std::vector<Arena> arenas_;  // one per worker
  std::vector<Segment> segments_;
  std::vector<std::uint32_t> binEnds_;  // bands_.count per segment
  std::size_t queued_ = 0;  // primitives in the queue
  // The states queued draws are processed with, each kept once for the
  // draws in a row that share it.
  std::vector<PipelineState> states_;
  std::vector<FrontTask> fronts_;  // ranges whose vertices are not processed yet
  std::vector<std::uint32_t> frontRuns_;  // where each run of fronts_ starts, then its end
  std::size_t frontPrimitives_ = 0;  // primitives those ranges ask for
  bool runsQueued_ = false;          // a queued draw reads its vertices when drawn
  std::size_t frontedJobs_ = 0;      // the jobs whose vertices are processed
  Bands bands_;
  std::vector<std::uint32_t> bandOfRow_;  // grows to the tallest target
  std::vector<unsigned> bandOrder_;      // the bands in the order they are drawn
  std::vector<std::size_t> bandWork_;    // primitives binned into each band
  std::vector<std::size_t> bandRecords_;  // and their records
  std::atomic<unsigned> nextBand_{0};     // the next band in bandOrder_ to start
  std::unique_ptr<Piece[]> pieces_;       // one per worker
};

void SwBackend::UseBands(const SurfaceData* target, const SurfaceData* depth) {
  if (bands_.rows != 0 && target->height <= bands_.rows) return;
  if (bands_.rows != 0) Sync();
  const UINT rows = std::max(1u, target->height);
  const std::size_t rowBytes = std::size_t{target->pitch} + (depth ? depth->pitch : 0);
  const std::size_t bySize = (rowBytes * rows + kBandBytes - 1) / kBandBytes;
  unsigned count = static_cast<unsigned>(
      std::min<std::size_t>(rows, std::max<std::size_t>(pool_.workers() * kBandsPerWorker, bySize)));
  bands_.rows = rows;
  bands_.bandRows = static_cast<int>((rows + count - 1) / count);
  bands_.count = (rows + static_cast<unsigned>(bands_.bandRows) - 1) / static_cast<unsigned>(bands_.bandRows);
  if (bandOfRow_.size() < rows) bandOfRow_.resize(rows);
  for (UINT y = 0; y < rows; ++y) bandOfRow_[y] = y / static_cast<UINT>(bands_.bandRows);
  bands_.bandOfRow = bandOfRow_.data();
}

std::size_t SwBackend::AddSegment(unsigned arena) {
  if (segments_.empty()) {
    for (Arena& a : arenas_) a.Clear(bands_.count);
  }
  segments_.push_back(Segment{arena, binEnds_.size()});
  binEnds_.resize(binEnds_.size() + bands_.count);
  return segments_.size() - 1;
}

void SwBackend::EndSegment(std::size_t segment) {
  const Segment& s = segments_[segment];
  const Arena& arena = arenas_[s.arena];
  for (unsigned b = 0; b < bands_.count; ++b)
    binEnds_[s.binEnds + b] = static_cast<std::uint32_t>(arena.bins[b].size());
}

void SwBackend::Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                      float z, DWORD stencil) {
  if (!queueing()) {
    for (UINT i = 0; i < count; ++i)
      ref::ClearRect(state.target, state.depth, rects[i], flags, color, z, stencil);
    return;
  }
  RunFronts();  // the clear goes to the first arena after them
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
  const std::size_t segment = AddSegment(0);
  Arena& arena = arenas_[0];
  const auto offset = static_cast<std::uint32_t>(arena.size);
  std::uint32_t* record = arena.Append(kHeaderWords);
  PutHeader(record, Header{kClear, false, static_cast<std::uint16_t>(kHeaderWords),
                           static_cast<std::uint32_t>(jobs_.size() - 1), 0, 0});
  EndBlocks();
  if (count != 0) {
    LONG top = rects[0].top, bottom = rects[0].bottom;
    for (UINT i = 1; i < count; ++i) {
      top = std::min(top, rects[i].top);
      bottom = std::max(bottom, rects[i].bottom);
    }
    BinRows(bands_, &arena, offset, static_cast<int>(top), static_cast<int>(bottom));
  }
  EndSegment(segment);
  if (++queued_ >= kMaxQueued || segments_.size() >= kMaxSegments) Sync();
}

void SwBackend::Draw(const PipelineState& state, const DrawCall& call) {
  if (FogTableChanges(state)) Sync();
  ref::PrepareDraw(state, &fog_, &ctx_);
  SelectFastSpans(&ctx_);
  // A draw too large for the queue's bound is drawn at once, after what is
  // queued before it, so that the queue's memory never grows with one
  // draw's primitive count.
  if (!queueing() || call.primitiveCount >= kMaxQueued) {
    if (queueing()) Sync();
    stages_[0].Begin(ctx_, call.vertices);
    ref::DirectSink sink(ctx_);
    ref::AssemblePrimitives(ctx_, stages_[0], call, sink);
    return;
  }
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
  job.byRuns = !call.transient && (call.vertices.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW &&
               call.type != D3DPT_POINTLIST;
  runsQueued_ |= job.byRuns;
  // The primitives in ranges, one per worker (one for a small draw), each
  // queued into a segment of its own in range order. Their vertices are
  // processed when the draws' pixels are needed or the buffers change, all
  // queued draws at once, so that a frame's draws wait for the workers
  // together instead of one by one.
  job.ranges = call.primitiveCount >= kSplitPrimitives ? pool_.workers() : 1u;
  job.firstSegment = segments_.size();
  const auto index = static_cast<std::uint32_t>(jobs_.size() - 1);
  for (unsigned r = 0; r < job.ranges; ++r) {
    AddSegment(0);
    fronts_.push_back(FrontTask{index, r});
  }
  frontPrimitives_ += call.primitiveCount;
  // The caller's arrays are read before the call returns.
  if (call.transient) RunFronts();
  if (queued_ + frontPrimitives_ >= kMaxQueued || segments_.size() >= kMaxSegments) Sync();
}

void SwBackend::RunFronts() {
  frontedJobs_ = jobs_.size();
  if (fronts_.empty()) return;
  // The jobs and states stay where they are until the next draw: each
  // draw's vertex stage reads the states kept for it.
  for (const FrontTask& f : fronts_) jobs_[f.job].ctx.state = &states_[jobs_[f.job].state];
  std::size_t before = 0, after = 0;
  for (const Arena& a : arenas_) before += a.count;
  // Runs of ranges of about equal primitives.
  const std::size_t share =
      std::max<std::size_t>(1, frontPrimitives_ / (std::size_t{pool_.workers()} * kFrontRunsPerWorker));
  frontRuns_.clear();
  std::size_t inRun = 0;
  for (std::size_t i = 0; i < fronts_.size(); ++i) {
    if (i == 0 || inRun >= share) {
      frontRuns_.push_back(static_cast<std::uint32_t>(i));
      inRun = 0;
    }
    const Job& job = jobs_[fronts_[i].job];
    inRun += job.call.primitiveCount / job.ranges + 1;
  }
  frontRuns_.push_back(static_cast<std::uint32_t>(fronts_.size()));
  pool_.Run(&QueueRun, this, static_cast<unsigned>(frontRuns_.size() - 1));
  for (const Arena& a : arenas_) after += a.count;
  queued_ += after - before;
  fronts_.clear();
  frontPrimitives_ = 0;
}

void SwBackend::QueueRun(void* arg, unsigned t) {
  auto* self = static_cast<SwBackend*>(arg);
  // Each worker takes its runs in queue order, so its arena keeps their
  // ranges in that order; a range's segment is in the arena of the worker
  // that takes it.
  const unsigned worker = WorkerPool::Worker();
  Arena* arena = &self->arenas_[worker];
  ref::VertexStage& stage = self->stages_[worker];
  std::uint32_t begun = UINT32_MAX;  // the job the vertex stage is set up for
  for (std::uint32_t i = self->frontRuns_[t]; i < self->frontRuns_[t + 1]; ++i) {
    const FrontTask task = self->fronts_[i];
    Job& job = self->jobs_[task.job];
    const std::size_t segment = job.firstSegment + task.range;
    self->segments_[segment].arena = worker;
    // A draw's ranges in one run share the vertices fetched for it (a draw
    // queued as runs fetches them when its bands are drawn).
    if (task.job != begun && !job.byRuns) {
      stage.Begin(job.ctx, job.call.vertices);
      begun = task.job;
    }
    const UINT perRange = (job.call.primitiveCount + job.ranges - 1) / job.ranges;
    const UINT from = task.range * perRange;
    if (job.byRuns) {
      QueueRuns(self->bands_, job, task.job, from, std::min(from + perRange, job.call.primitiveCount), arena);
    } else {
      Recorder recorder(arena, job.ctx, task.job, self->bands_);
      ref::AssemblePrimitives(job.ctx, stage, job.call, recorder, from, from + perRange);
    }
    self->EndSegment(segment);
  }
  EndBlocks();
}

void SwBackend::Sync() {
  RunFronts();
  if (queued_ != 0) {
    // The states are where they stay until the bands are drawn (draws
    // queued as runs process their vertices there).
    for (Job& job : jobs_) {
      if (job.byRuns) job.ctx.state = &states_[job.state];
    }
    OrderBands();
    nextBand_.store(0, std::memory_order_relaxed);
    pool_.Run(&DrawBands, this, pool_.workers());
  }
  segments_.clear();
  binEnds_.clear();
  states_.clear();
  queued_ = 0;
  jobs_.clear();
  rects_.clear();
  bands_ = Bands{};
  runsQueued_ = false;
  frontedJobs_ = 0;
}

void SwBackend::OrderBands() {
  if (bandOrder_.size() < bands_.count) {
    bandOrder_.resize(bands_.count);
    bandWork_.resize(bands_.count);
    bandRecords_.resize(bands_.count);
  }
  for (unsigned band = 0; band < bands_.count; ++band) {
    bandOrder_[band] = band;
    bandWork_[band] = bandRecords_[band] = 0;
    for (const Arena& arena : arenas_) {
      bandWork_[band] += arena.bins[band].primitives;
      bandRecords_[band] += arena.bins[band].size();
    }
  }
  std::sort(bandOrder_.begin(), bandOrder_.begin() + bands_.count, [this](unsigned x, unsigned y) {
    return bandWork_[x] != bandWork_[y] ? bandWork_[x] > bandWork_[y] : x < y;
  });
}

void SwBackend::DrawBands(void* self, unsigned) {
  auto* b = static_cast<SwBackend*>(self);
  const unsigned worker = WorkerPool::Worker();
  for (;;) {
    const unsigned k = b->nextBand_.fetch_add(1, std::memory_order_relaxed);
    if (k >= b->bands_.count) break;
    const unsigned band = b->bandOrder_[k];
    const int top = static_cast<int>(band) * b->bands_.bandRows;
    b->DrawPiece(b->pieces_[worker], band, top, top + b->bands_.bandRows, 0);
  }
  while (b->TakePart(worker)) {
  }
}

bool SwBackend::TakePart(unsigned worker) {
  // The piece with the most primitives left, of rows enough to split.
  unsigned victim = worker;
  std::uint64_t most = kMinPrimitivesTaken;
  for (unsigned w = 0; w < pool_.workers(); ++w) {
    if (w == worker) continue;
    Piece& p = pieces_[w];
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.open || p.asked || p.answered || p.bottom - p.top < 2 * kMinRowsTaken) continue;
    const std::uint32_t done = p.done.load(std::memory_order_relaxed);
    const std::uint64_t left = std::uint64_t{p.total > done ? p.total - done : 0} * p.perRecord;
    if (left > most) {
      most = left;
      victim = w;
    }
  }
  if (victim == worker) return false;
  Piece& p = pieces_[victim];
  unsigned band;
  int top, bottom;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.open || p.asked || p.answered || p.bottom - p.top < 2 * kMinRowsTaken) return true;  // look again
    p.split = p.top + (p.bottom - p.top) / 2;
    p.asked = true;
    p.pending.store(true, std::memory_order_relaxed);
    band = p.band;
    top = p.split;
    bottom = p.bottom;
  }
  // The owner answers before its next record, or as it closes the piece
  // (and stops pending as it does).
  while (p.pending.load(std::memory_order_relaxed)) std::this_thread::yield();
  std::uint32_t from;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.answered = false;
    from = p.from;
  }
  DrawPiece(pieces_[worker], band, top, bottom, from);
  return true;
}

void SwBackend::DrawPiece(Piece& piece, unsigned band, int top, int bottom, std::uint32_t from) {
  const auto total = static_cast<std::uint32_t>(bandRecords_[band]);
  {
    std::lock_guard<std::mutex> lock(piece.mutex);
    piece.open = true;
    piece.band = band;
    piece.top = top;
    piece.bottom = bottom;
    piece.total = total;
    piece.perRecord = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, bandWork_[band] / std::max<std::size_t>(1, total)));
    piece.done.store(from, std::memory_order_relaxed);
  }
  DrawContext ctx;
  Primitive p;
  std::uint32_t current = UINT32_MAX;
  ref::VertexStage& stage = stages_[WorkerPool::Worker()];
  ref::DirectSink sink(ctx);
  // The queue was written past the cache: a second reader asks for the
  // records a few ahead of the one being drawn.
  BandReader reader(*this, band), ahead(*this, band);
  for (std::uint32_t k = 0; k < from; ++k) reader.Next();
  for (std::uint32_t k = 0; k < from + kReadAhead; ++k) ahead.Next();
  std::uint32_t index = from;
  for (;; ++index) {
    if (piece.pending.load(std::memory_order_relaxed)) {
      // Another worker takes rows [split, bottom) from this record on.
      std::lock_guard<std::mutex> lock(piece.mutex);
      piece.pending.store(false, std::memory_order_relaxed);
      piece.asked = false;
      piece.answered = true;
      piece.from = index;
      bottom = piece.bottom = piece.split;
      current = UINT32_MAX;  // the clip rectangle changes
    }
    piece.done.store(index, std::memory_order_relaxed);
    const std::uint32_t* record = reader.Next();
    if (!record) break;
    if (const std::uint32_t* next = ahead.Next()) {
      for (std::size_t line = 0; line < kMaxRecordWords; line += 16) __builtin_prefetch(next + line);
    }
    const Header h = ReadHeader(record);
    const Job& job = jobs_[h.job];
    if (h.kind == kClear) {
      for (std::size_t k = 0; k < job.rectCount; ++k) {
        RECT r = rects_[job.firstRect + k];
        r.top = std::max<LONG>(r.top, top);
        r.bottom = std::min<LONG>(r.bottom, bottom);
        if (r.top < r.bottom) ref::ClearRect(job.target, job.depth, r, job.flags, job.color, job.z, job.stencil);
      }
      continue;
    }
    if (h.job != current) {
      ctx = job.ctx;
      ctx.clipY0 = std::max(ctx.clipY0, top);
      ctx.clipY1 = std::min(ctx.clipY1, bottom);
      current = h.job;
      if (job.byRuns) stage.Begin(job.ctx, job.call.vertices);
    }
    if (h.kind == kRun) {
      // Assembled as the draw's own clip rectangle has it; drawn in the
      // piece's rows.
      ref::AssemblePrimitives(job.ctx, stage, job.call, sink, h.from, h.end);
      continue;
    }
    Unpack(ctx, record, &p);
    DrawPrimitive(ctx, p);
  }
  // Closed: a worker still asking gets nothing.
  std::lock_guard<std::mutex> lock(piece.mutex);
  piece.open = false;
  if (piece.asked) {
    piece.pending.store(false, std::memory_order_relaxed);
    piece.asked = false;
    piece.answered = true;
    piece.from = total;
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
