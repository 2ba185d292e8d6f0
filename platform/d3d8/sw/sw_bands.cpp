// The SW device's band scheduler: band order, and rows taken over between
// workers (sw_bands.h).
#include "platform/d3d8/sw/sw_bands.h"

#include <algorithm>
#include <thread>

namespace d3d8::sw {

namespace {

// The least a worker takes of another's slice: primitives left, and rows.
constexpr std::uint64_t kMinPrimitivesTaken = 48;
constexpr int kMinRowsTaken = 4;

// Whether the lower rows of `s` may be asked for (its mutex held).
bool CanSplit(const BandSlice& s) {
  // Waiting for `answered` to clear keeps a second asker from overwriting `split` and `from`
  // before the first has read its answer, even if the owner has since opened another slice. Eight
  // rows can split into 4 and 4; seven cannot.
  return s.open && !s.asked && !s.answered && s.bottom - s.top >= 2 * kMinRowsTaken;
}

}  // namespace

int BandSlice::HandOver(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  // The asker stops spinning here but then locks the mutex, so it cannot read `from` until this
  // function has finished writing it.
  pending.store(false, std::memory_order_relaxed);
  asked = false;
  answered = true;
  from = index;
  bottom = split;
  return bottom;
}

void BandScheduler::Order(const RecordQueue& queue) {
  bands_ = queue.bands();
  if (bandWork_.size() < bands_.count) {
    bandWork_.resize(bands_.count);
    bandRecords_.resize(bands_.count);
  }
  std::size_t total = 0;
  for (unsigned band = 0; band < bands_.count; ++band) {
    bandWork_[band] = bandRecords_[band] = 0;
    for (const Arena& arena : queue.arenas()) {
      bandWork_[band] += arena.bins[band].primitives;
      bandRecords_[band] += arena.bins[band].size();
    }
    total += bandWork_[band];
  }
  // Worker w's stretch ends at the first band whose middle lies past
  // (w + 1) / workers of the primitives.
  std::size_t before = 0;  // primitives of the bands given out
  unsigned band = 0;
  for (unsigned w = 0; w < workers_; ++w) {
    const unsigned first = band;
    // The last worker takes whatever remains, so rounding in the shares leaves no band out. With
    // no primitives at all, every band lands here.
    if (w + 1 == workers_) {
      band = bands_.count;
    } else {
      // With two workers and bands of 10, 30, 40 and 20 primitives, the first share is 50. The
      // middles lie at 5, 25 and 60, so worker 0 gets bands 0 and 1, and worker 1 gets 2 and 3.
      const std::size_t share = total * (w + 1) / workers_;
      while (band < bands_.count && before + bandWork_[band] / 2 < share) before += bandWork_[band++];
    }
    stretches_[w].bands.store((std::uint64_t{band} << 32) | first, std::memory_order_relaxed);
  }
}

void BandScheduler::Run(WorkerPool& pool, DrawSliceFn draw, void* arg) {
  draw_ = draw;
  drawArg_ = arg;
  pool.Run(&DrawBands, this, pool.workers());
}

void BandScheduler::DrawBands(void* self, unsigned) {
  auto* s = static_cast<BandScheduler*>(self);
  const unsigned worker = WorkerPool::Worker();
  unsigned band;
  while (s->NextBand(worker, &band)) {
    const int top = static_cast<int>(band) * s->bands_.bandRows;
    s->DrawSlice(worker, band, top, top + s->bands_.bandRows, 0);
  }
  while (s->TakeLowerRows(worker)) {
  }
}

bool BandScheduler::NextBand(unsigned worker, unsigned* band) {
  auto next = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  auto end = [](std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); };
  std::atomic<std::uint64_t>& own = stretches_[worker].bands;
  std::uint64_t v = own.load(std::memory_order_relaxed);
  while (next(v) < end(v)) {
    // A failed exchange reloads `v`, so the loop tests the range again. Both ends share one word,
    // so the owner and a taker cannot both get the last band.
    if (own.compare_exchange_weak(v, v + 1, std::memory_order_relaxed)) {
      *band = next(v);
      return true;
    }
  }
  for (;;) {
    unsigned victim = worker;
    std::uint32_t most = 0;
    for (unsigned w = 0; w < workers_; ++w) {
      const std::uint64_t x = stretches_[w].bands.load(std::memory_order_relaxed);
      if (next(x) < end(x) && end(x) - next(x) > most) {
        most = end(x) - next(x);
        victim = w;
      }
    }
    // An empty stretch never counts, so `victim` is still `worker` only when this scan found no
    // bands left.
    if (victim == worker) return false;
    std::atomic<std::uint64_t>& theirs = stretches_[victim].bands;
    std::uint64_t x = theirs.load(std::memory_order_relaxed);
    while (next(x) < end(x)) {
      // Taking one off the high half lowers the end: a stretch [5, 8) becomes [5, 7), and band 7
      // is taken.
      const std::uint64_t taken = x - (std::uint64_t{1} << 32);
      if (theirs.compare_exchange_weak(x, taken, std::memory_order_relaxed)) {
        *band = end(taken);
        return true;
      }
    }
  }
}

bool BandScheduler::TakeLowerRows(unsigned worker) {
  // The slice with the most primitives left, of rows enough to split.
  unsigned victim = worker;
  std::uint64_t most = kMinPrimitivesTaken;
  for (unsigned w = 0; w < workers_; ++w) {
    if (w == worker) continue;
    BandSlice& s = slices_[w];
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!CanSplit(s)) continue;
    const std::uint32_t done = s.done.load(std::memory_order_relaxed);
    // An estimate: 10 records with 4 done, at 20 primitives each, leave 120.
    const std::uint64_t left = std::uint64_t{s.total > done ? s.total - done : 0} * s.perRecord;
    if (left > most) {
      most = left;
      victim = w;
    }
  }
  if (victim == worker) return false;
  BandSlice& s = slices_[victim];
  unsigned band;
  int top, bottom;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The slice may have closed or been asked for since the scan let go of its mutex.
    if (!CanSplit(s)) return true;  // look again
    s.split = s.top + (s.bottom - s.top) / 2;
    s.asked = true;
    s.pending.store(true, std::memory_order_relaxed);
    // Copied while locked, because the owner may open a slice of another band once it has
    // answered.
    band = s.band;
    top = s.split;
    bottom = s.bottom;
  }
  // The owner answers before its next record, or as it closes the slice
  // (and stops pending as it does).
  while (s.pending.load(std::memory_order_relaxed)) std::this_thread::yield();
  std::uint32_t from;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answered = false;
    from = s.from;
  }
  // Drawn as this worker's own slice, so these rows can be split again. If the owner closed first,
  // `from` is the record total and no records are left.
  DrawSlice(worker, band, top, bottom, from);
  return true;
}

void BandScheduler::DrawSlice(unsigned worker, unsigned band, int top, int bottom, std::uint32_t from) {
  BandSlice& slice = slices_[worker];
  const auto total = static_cast<std::uint32_t>(bandRecords_[band]);
  {
    std::lock_guard<std::mutex> lock(slice.mutex);
    slice.open = true;
    slice.band = band;
    slice.top = top;
    slice.bottom = bottom;
    slice.total = total;
    // Rounded down but at least 1, so records left never count as no work.
    slice.perRecord = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, bandWork_[band] / std::max<std::size_t>(1, total)));
    slice.done.store(from, std::memory_order_relaxed);
  }
  // Called with the mutex released, since HandOver locks it on this same thread.
  draw_(drawArg_, slice, band, top, bottom, from);
  // Closed: a worker still asking gets nothing.
  std::lock_guard<std::mutex> lock(slice.mutex);
  // Closing and answering under one lock means no request can slip in between and wait forever.
  slice.open = false;
  if (slice.asked) {
    slice.pending.store(false, std::memory_order_relaxed);
    slice.asked = false;
    slice.answered = true;
    slice.from = total;
  }
}

}  // namespace d3d8::sw
