// The SW device's record queue: what a sync draws, written by the workers
// as they process the vertices of the queued draws and read back band by
// band.
//
// A queued primitive is a record packed into an arena's words: a header,
// the flat colour where its draw is flat-shaded, then each vertex's x, y,
// z, rhw and the attributes the draw interpolates (the only ones set-up
// reads), so that the queue's writes and reads take few more bytes than the
// draw needs. Each part is a whole number of 16-byte blocks, so that
// records are written block by block, straight from the vertices, past the
// cache (a frame's queue is read back after its target has been drawn
// through the cache, which would have evicted it anyway).
//
// A draw of pre-transformed vertices from buffers is queued instead as
// primitive runs: consecutive primitives of the draw that reach the same
// bands, a header each (the vertices stay in the buffers until the bands
// are drawn: the object level asks FinishVertexReads before it writes into
// them). The worker drawing a band fetches and assembles their vertices
// again, which costs less than writing and reading them back.
//
// Every worker appends to an arena of its own; each arena keeps, for each
// band of rows, a bin of the offsets of its records that may reach the band.
// The queue is a list of segments, each a stretch of one arena's records;
// a band's reader walks the segments in queue order and each segment's
// stretch of the band's bins, so every band sees its records in the order
// they were queued.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d8/sw/sw_internal.h"

namespace d3d8::sw {

enum RecordKind : std::uint8_t { kTriangle, kLine, kPoint, kClear, kPrimitiveRun };

struct RecordHeader {
  RecordKind kind;
  bool lastPixel;
  std::uint16_t words;  // of the whole record
  std::uint32_t job;    // the queued draw or clear it belongs to
  UINT from, end;       // kPrimitiveRun: the draw's primitives [from, end)
};
constexpr std::size_t kBlockWords = 4;
constexpr std::size_t kHeaderWords = kBlockWords;
static_assert(sizeof(RecordHeader) == 16, "a header is a block");
#if defined(__SSE2__)
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "arenas start on a block, as streaming stores need");
#endif
static_assert(sizeof(front::ScreenVertex) == 3 * 16, "a vertex takes at most three blocks");

// The most words a record takes.
constexpr std::size_t kMaxRecordWords = kHeaderWords + kBlockWords + 3 * sizeof(front::ScreenVertex) / 4;
// Vertices are copied out whole, a fixed size the compiler copies in a few
// moves: reading a record's last vertex may read this many words past its
// end, which every arena keeps spare.
constexpr std::size_t kSpareWords = sizeof(front::ScreenVertex) / 4;

inline RecordHeader ReadHeader(const std::uint32_t* record) {
  RecordHeader h;
  std::memcpy(&h, record, sizeof h);
  return h;
}

// The words of a vertex and of the flat colour in a draw's records.
inline std::size_t VertexWords(const front::DrawContext& ctx) {
  return (4 + static_cast<std::size_t>(ctx.attrCount) + kBlockWords - 1) / kBlockWords * kBlockWords;
}
inline std::size_t FlatWords(const front::DrawContext& ctx) { return ctx.gouraud ? 0 : kBlockWords; }

// Writes the 16 bytes at `from` to the block at `to`, bypassing the cache
// where the processor can.
inline void PutBlock(std::uint32_t* to, const void* from) {
#if defined(__SSE2__)
  _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(static_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

inline void PutHeader(std::uint32_t* to, const RecordHeader& h) { PutBlock(to, &h); }

// Makes the blocks written so far visible to the other workers before
// the pool's own synchronisation says they are done.
inline void EndBlocks() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// A primitive's record unpacked for drawing (attributes past the draw's,
// which set-up does not read, are left as they were).
struct UnpackedPrimitive {
  RecordHeader header{};
  float flat[4] = {};
  front::ScreenVertex v[3] = {};
};

inline void UnpackPrimitive(const front::DrawContext& ctx, const std::uint32_t* record,
                            UnpackedPrimitive* p) {
  p->header = ReadHeader(record);
  const std::uint32_t* w = record + kHeaderWords;
  if (!ctx.gouraud) {
    std::memcpy(p->flat, w, sizeof p->flat);
    w += 4;
  }
  const std::size_t vertexWords = VertexWords(ctx);
  const int n = p->header.kind == kTriangle ? 3 : (p->header.kind == kLine ? 2 : 1);
  for (int k = 0; k < n; ++k, w += vertexWords) std::memcpy(&p->v[k], w, sizeof(front::ScreenVertex));
}

// How the target's rows are split into bands until the next sync.
struct BandLayout {
  UINT rows = 0;  // 0: not chosen yet
  int bandRows = 1;
  unsigned count = 0;
  const std::uint32_t* bandOfRow = nullptr;  // for each row
};

// The records one worker has queued since the last sync, and for each band
// the offsets of those that may reach it. The arenas only grow to the most
// queued between two syncs. Each has cache lines of its own: workers append
// to theirs at once.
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

// A stretch of queued records, all in one arena: for band b, the offsets
// from the previous segment of that arena up to binEnd(b) of its bin.
struct Segment {
  unsigned arena;
  std::size_t binEnds;  // index of band 0's end in RecordQueue's bin ends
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
inline bool BandsReached(const BandLayout& bands, int top, int bottom, unsigned* first, unsigned* last) {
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
inline void BinRows(const BandLayout& bands, Arena* arena, std::uint32_t offset, int top, int bottom) {
  unsigned first, last;
  if (BandsReached(bands, top, bottom, &first, &last)) BinBands(arena, offset, first, last, 1);
}

// Appends the primitives a draw's vertex stage assembles, in order, to an
// arena as records, and bins them.
class RecordWriter final : public front::PrimitiveSink {
 public:
  RecordWriter(Arena* out, const front::DrawContext& ctx, std::uint32_t job, const BandLayout& bands)
      : out_(out),
        bands_(bands),
        job_(job),
        flatWords_(FlatWords(ctx)),
        vertexWords_(VertexWords(ctx)),
        clipY0_(ctx.clipY0),
        clipY1_(ctx.clipY1) {}
  void Triangle(const front::ScreenVertex& a, const front::ScreenVertex& b, const front::ScreenVertex& c,
                const float* flat) override;
  void Line(const front::ScreenVertex& a, const front::ScreenVertex& b, bool lastPixel,
            const float* flat) override;
  void Point(const front::ScreenVertex& a, const float* flat) override;

 private:
  template <int n>
  void Add(RecordKind kind, bool lastPixel, const front::ScreenVertex* const* v, const float* flat);

  Arena* out_;
  const BandLayout& bands_;
  std::uint32_t job_;
  std::size_t flatWords_, vertexWords_;
  int clipY0_, clipY1_;
};

// Queues primitives [from, end) of `call`, a draw of pre-transformed
// vertices, as primitive runs of queued job `job` (the rows of their
// vertices decide the bands, as for a record: clipping only takes from a
// primitive; `clipY0`, `clipY1` are the draw's clip rows).
void QueuePrimitiveRuns(const BandLayout& bands, const DrawCall& call, int clipY0, int clipY1,
                        std::uint32_t job, UINT from, UINT end, Arena* arena);

// The arenas, the segments and the band layout of what is queued.
class RecordQueue {
 public:
  explicit RecordQueue(unsigned workers) : arenas_(workers) {}

  const BandLayout& bands() const { return bands_; }
  bool BandsChosen() const { return bands_.rows != 0; }
  // Whether the bands chosen cover every row of `target`.
  bool BandsCover(const SurfaceData* target) const { return BandsChosen() && target->height <= bands_.rows; }
  // Chooses the bands for the queue from its first target: at least
  // `minBands`, and about the size of a core's own cache in rows of colour
  // and depth.
  void ChooseBands(const SurfaceData* target, const SurfaceData* depth, unsigned minBands);

  Arena& arena(unsigned worker) { return arenas_[worker]; }
  const std::vector<Arena>& arenas() const { return arenas_; }
  // Records in every arena.
  std::size_t Records() const;

  std::size_t segments() const { return segments_.size(); }
  // A new segment of `arena` at the end of the queue (its bin ends set by
  // EndSegment once its records are binned).
  std::size_t AddSegment(unsigned arena);
  // The worker that fills a segment added ahead of its records says where.
  void MoveSegment(std::size_t segment, unsigned arena) { segments_[segment].arena = arena; }
  void EndSegment(std::size_t segment);

  // Forgets every record and the bands.
  void Clear();

 private:
  friend class BandReader;

  std::vector<Arena> arenas_;  // one per worker
  std::vector<Segment> segments_;
  std::vector<std::uint32_t> binEnds_;  // bands_.count per segment
  BandLayout bands_;
  std::vector<std::uint32_t> bandOfRow_;  // grows to the tallest target
};

// Walks the records of one band in queue order.
class BandReader {
 public:
  BandReader(const RecordQueue& q, unsigned band) : q_(q), band_(band) {}
  // The next record, or null after the last.
  const std::uint32_t* Next() {
    while (k_ == end_) {
      if (segment_ != 0) read_[arena_] = end_;
      if (segment_ == q_.segments_.size()) return nullptr;
      const Segment& s = q_.segments_[segment_++];
      arena_ = s.arena;
      k_ = read_[arena_];
      end_ = q_.binEnds_[s.binEnds + band_];
    }
    const Arena& arena = q_.arenas_[arena_];
    return arena.words.get() + arena.bins[band_][k_++];
  }

 private:
  const RecordQueue& q_;
  unsigned band_;
  std::size_t segment_ = 0;  // the next to start
  unsigned arena_ = 0;
  std::uint32_t k_ = 0, end_ = 0;  // in the current segment's stretch of the bin
  // Where each arena's bin of this band has been read up to.
  std::uint32_t read_[kMaxWorkers] = {};
};

}  // namespace d3d8::sw
