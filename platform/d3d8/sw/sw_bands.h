// The SW device's band scheduler: at a sync the workers draw the queue band
// by band, each a stretch of neighbouring bands of about equal work, from
// the top down, so that from one frame to the next a band's rows stay with
// the same worker and in its caches. A worker done with its stretch takes
// the last band of the stretch with the most bands left, and when none is
// left, the lower rows of a band another worker is drawing, from that
// worker's next record on, so that the workers finish together. Each
// pixel's records are still drawn in order by one worker at a time: the
// rows change hands between two records, and the taker draws only what
// comes after.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d8/sw/sw_queue.h"

namespace d3d8::sw {

// What one worker is drawing: rows [top, bottom) of a band, its records
// from one on. Another worker may ask for its lower rows [split, bottom);
// the drawing worker hands them over before its next record.
struct alignas(64) BandSlice {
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

  // For the drawing worker, before record `index`: whether another worker
  // asks for the lower rows.
  bool HandOverAsked() const { return pending.load(std::memory_order_relaxed); }
  // Gives rows [split, bottom) from record `index` on to the worker that
  // asked; returns the new bottom of the rows left to draw.
  int HandOver(std::uint32_t index);
  // Record `index` is the next to be drawn.
  void Reached(std::uint32_t index) { done.store(index, std::memory_order_relaxed); }
};

class BandScheduler {
 public:
  // Draws rows [top, bottom) of `band`, its records from `from` on, asking
  // `slice` before each record whether to hand the lower rows over.
  using DrawSliceFn = void (*)(void* arg, BandSlice& slice, unsigned band, int top, int bottom,
                               std::uint32_t from);

  explicit BandScheduler(unsigned workers)
      : workers_(workers),
        stretches_(std::make_unique<Stretch[]>(workers)),
        slices_(std::make_unique<BandSlice[]>(workers)) {}

  // Shares the bands of `queue` out among the workers: stretches of about
  // equal primitives, in band order.
  void Order(const RecordQueue& queue);
  // Draws every band of the queue last ordered, on every worker of `pool`.
  void Run(WorkerPool& pool, DrawSliceFn draw, void* arg);

 private:
  // One worker's part of Run: bands (NextBand), then the lower rows of
  // others' slices, until none is left worth taking.
  static void DrawBands(void* self, unsigned task);
  // The band `worker` draws next: the next of its stretch, else the last of
  // the stretch with the most bands left; false when none is left.
  bool NextBand(unsigned worker, unsigned* band);
  // Takes the lower rows of the slice with the most primitives left; false
  // when none is worth it.
  bool TakeLowerRows(unsigned worker);
  void DrawSlice(unsigned worker, unsigned band, int top, int bottom, std::uint32_t from);

  unsigned workers_;
  BandLayout bands_;
  std::vector<std::size_t> bandWork_;     // primitives binned into each band
  std::vector<std::size_t> bandRecords_;  // and their records
  // A worker's stretch of bands left: the next to draw in the low half of
  // `bands`, the end in the high half, so that the owner (from the top)
  // and others (from the bottom) take bands with one exchange.
  struct alignas(64) Stretch {
    std::atomic<std::uint64_t> bands{0};
  };
  std::unique_ptr<Stretch[]> stretches_;  // one per worker, set by Order
  std::unique_ptr<BandSlice[]> slices_;   // one per worker
  DrawSliceFn draw_ = nullptr;
  void* drawArg_ = nullptr;
};

}  // namespace d3d8::sw
