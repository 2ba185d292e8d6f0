// The SW device's worker pool. Between the draws of a frame the helpers spin
// briefly before they sleep, so that back-to-back draws do not pay a wake-up
// each.
#include "platform/d3d8/sw/sw_internal.h"

namespace d3d8::sw {

namespace {

constexpr int kSpins = 4000;

thread_local unsigned tWorker = 0;

inline void Relax(int spin) {
#if defined(__x86_64__) || defined(__i386__)
  (void)spin;
  __builtin_ia32_pause();
#else
  if (spin % 64 == 63) std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(unsigned workers) {
  try {
    for (unsigned i = 1; i < workers; ++i) threads_.emplace_back([this, i] { Loop(i); });
  } catch (...) {
    Stop();  // the threads already started end before the error goes on
    throw;
  }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::Work() {
  for (;;) {
    unsigned t = next_.fetch_add(1, std::memory_order_relaxed);
    if (t >= tasks_) return;
    fn_(arg_, t);
  }
}

void WorkerPool::Run(TaskFn fn, void* arg, unsigned tasks) {
  if (threads_.empty() || tasks <= 1) {
    for (unsigned t = 0; t < tasks; ++t) fn(arg, t);
    return;
  }
  fn_ = fn;
  arg_ = arg;
  tasks_ = tasks;
  next_.store(0, std::memory_order_relaxed);
  active_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  Work();
  for (int spin = 0; active_.load(std::memory_order_acquire) != 0; ++spin) {
    if (spin < kSpins) {
      Relax(spin);
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return active_.load(std::memory_order_acquire) == 0; });
  }
}

unsigned WorkerPool::Worker() { return tWorker; }

void WorkerPool::Loop(unsigned worker) {
  tWorker = worker;
  std::uint64_t seen = 0;
  for (;;) {
    std::uint64_t g;
    for (int spin = 0; (g = generation_.load(std::memory_order_acquire)) == seen; ++spin) {
      if (spin < kSpins) {
        Relax(spin);
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
    }
    seen = g;
    if (stop_.load()) return;
    Work();
    if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace d3d8::sw
