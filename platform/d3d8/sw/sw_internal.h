// The SW device: the pipeline front (front/), a set-up of its own
// (sw_setup.h) and specialised spans, drawing on a pool of worker threads.
// The target is split into bands of rows; each band is drawn by one worker
// at a time, primitive after primitive in draw order, so every pixel is
// written by one thread in the order REF writes it and gets REF's bytes.
//
// The files: sw_backend.cpp the back end (queuing draws and clears,
// processing their vertices on the workers, drawing a band's records),
// sw_queue.h/.cpp the record queue (records, arenas, bins, the band
// reader), sw_bands.h/.cpp the band scheduler (band order, rows taken over
// between workers), sw_pool.cpp the worker pool, sw_setup.h/.cpp the
// triangle set-up and the general spans, sw_span*.{h,cpp} with
// sw_lanes.h, sw_texels.h, sw_group_colour.h and sw_group_colour8.h the
// specialised spans, sw_resolve.cpp (and sw_resolve_avx2.cpp) the resolve
// of multisampled surfaces.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/d3d8/sw/sw_setup.h"

namespace d3d8::sw {

// Rows [y0, y1) of Resolve (`out` prepared with PrepareResolved).
void ResolveRowsFast(const SurfaceData& ms, SurfaceData* out, UINT y0, UINT y1);

// The most workers a device takes.
constexpr unsigned kMaxWorkers = 64;

// A fixed set of threads started with the device. Run hands out numbered
// tasks to them and to the calling thread and returns when all are done.
class WorkerPool {
 public:
  using TaskFn = void (*)(void* arg, unsigned task);

  // `workers` threads take part in each Run, the caller's included.
  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned workers() const { return static_cast<unsigned>(threads_.size()) + 1; }
  // Calls fn(arg, t) once for each t in 0..tasks-1, spread over the workers.
  // Each worker takes its tasks in increasing order.
  void Run(TaskFn fn, void* arg, unsigned tasks);
  // Which worker runs the calling task: 0 for the thread that called Run,
  // 1..workers()-1 for the pool's own threads.
  static unsigned Worker();

 private:
  void Loop(unsigned worker);
  void Work();
  void Stop();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> next_{0};
  std::atomic<unsigned> active_{0};  // helper threads still in this Run
  TaskFn fn_ = nullptr;
  void* arg_ = nullptr;
  unsigned tasks_ = 0;
};

}  // namespace d3d8::sw
