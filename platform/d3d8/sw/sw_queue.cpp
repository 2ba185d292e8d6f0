// The SW device's record queue: writing records and primitive runs into the
// arenas, binning them by band, and the segments that keep them in queue
// order (sw_queue.h).
#include "platform/d3d8/sw/sw_queue.h"

#include "platform/d3d8/front/front_primitives.h"

namespace d3d8::sw {

namespace {

// Bands are made about the size of a core's own cache (its L2), so that a
// band's rows of colour and depth mostly stay there while its primitives
// are drawn (multisampled targets have several times the bytes of a row).
// Smaller bands set up more triangles twice, at the edges between bands:
// with 4 samples at 1920 x 1080, bands of 0.5 MB took 1.08 to 1.12 times
// as long as bands of 1 MB, and larger bands gained nothing more.
constexpr std::size_t kBandBytes = std::size_t{1024} * 1024;

}  // namespace

void RecordWriter::Triangle(const front::ScreenVertex& a, const front::ScreenVertex& b,
                            const front::ScreenVertex& c, const float* flat) {
  const front::ScreenVertex* v[3] = {&a, &b, &c};
  Add<3>(kTriangle, false, v, flat);
}

void RecordWriter::Line(const front::ScreenVertex& a, const front::ScreenVertex& b, bool lastPixel,
                        const float* flat) {
  const front::ScreenVertex* v[2] = {&a, &b};
  Add<2>(kLine, lastPixel, v, flat);
}

void RecordWriter::Point(const front::ScreenVertex& a, const float* flat) {
  const front::ScreenVertex* v[1] = {&a};
  Add<1>(kPoint, false, v, flat);
}

template <int n>
void RecordWriter::Add(RecordKind kind, bool lastPixel, const front::ScreenVertex* const* v,
                       const float* flat) {
  const std::size_t vertexWords = vertexWords_;
  const std::size_t words = kHeaderWords + flatWords_ + n * vertexWords;
  const auto offset = static_cast<std::uint32_t>(out_->size);
  std::uint32_t* w = out_->Append(words);
  PutHeader(w, RecordHeader{kind, lastPixel, static_cast<std::uint16_t>(words), job_, 0, 0});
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

void QueuePrimitiveRuns(const BandLayout& bands, const DrawCall& call, int clipY0, int clipY1,
                        std::uint32_t job, UINT from, UINT end, Arena* arena) {
  unsigned runTop = 1, runBottom = 0;  // the current run's bands (none)
  UINT runFrom = from;
  auto close = [&](UINT p) {
    if (runTop <= runBottom) {
      const auto offset = static_cast<std::uint32_t>(arena->size);
      PutHeader(
          arena->Append(kHeaderWords),
          RecordHeader{kPrimitiveRun, false, static_cast<std::uint16_t>(kHeaderWords), job, runFrom, p});
      BinBands(arena, offset, runTop, runBottom, p - runFrom);
    }
    runFrom = p;
  };
  const front::PrimitiveRule& rule = *front::FindPrimitiveRule(call.type);
  for (UINT p = from; p < end; ++p) {
    UINT at[3];
    const int n = front::PrimitivePlaces(rule, p, at);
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
    if (RowsReached(lo, hi, anyRow, clipY0, clipY1, &top, &bottom))
      BandsReached(bands, top, bottom, &bt, &bb);
    if (bt != runTop || bb != runBottom) {
      close(p);
      runTop = bt;
      runBottom = bb;
    }
  }
  close(end);
}

void RecordQueue::ChooseBands(const SurfaceData* target, const SurfaceData* depth, unsigned minBands) {
  const UINT rows = std::max(1u, target->height);
  const std::size_t rowBytes = std::size_t{target->pitch} + (depth ? depth->pitch : 0);
  const std::size_t bySize = (rowBytes * rows + kBandBytes - 1) / kBandBytes;
  const auto count =
      static_cast<unsigned>(std::min<std::size_t>(rows, std::max<std::size_t>(minBands, bySize)));
  bands_.rows = rows;
  bands_.bandRows = static_cast<int>((rows + count - 1) / count);
  bands_.count = (rows + static_cast<unsigned>(bands_.bandRows) - 1) / static_cast<unsigned>(bands_.bandRows);
  if (bandOfRow_.size() < rows) bandOfRow_.resize(rows);
  for (UINT y = 0; y < rows; ++y) bandOfRow_[y] = y / static_cast<UINT>(bands_.bandRows);
  bands_.bandOfRow = bandOfRow_.data();
}

std::size_t RecordQueue::Records() const {
  std::size_t records = 0;
  for (const Arena& a : arenas_) records += a.count;
  return records;
}

std::size_t RecordQueue::AddSegment(unsigned arena) {
  if (segments_.empty()) {
    for (Arena& a : arenas_) a.Clear(bands_.count);
  }
  segments_.push_back(Segment{arena, binEnds_.size()});
  binEnds_.resize(binEnds_.size() + bands_.count);
  return segments_.size() - 1;
}

void RecordQueue::EndSegment(std::size_t segment) {
  const Segment& s = segments_[segment];
  const Arena& arena = arenas_[s.arena];
  for (unsigned b = 0; b < bands_.count; ++b)
    binEnds_[s.binEnds + b] = static_cast<std::uint32_t>(arena.bins[b].size());
}

void RecordQueue::Clear() {
  segments_.clear();
  binEnds_.clear();
  bands_ = BandLayout{};
}

}  // namespace d3d8::sw
