// The SW device's worker pool. Between the draws of a frame the helpers spin
// briefly before they sleep, so that back-to-back draws do not pay a wake-up
// each.
#include <chrono>

#include "platform/d3d8/sw/sw_internal.h"

namespace d3d8::sw {

namespace {

// How long a waiting thread spins before it sleeps: longer than the gaps
// between the runs of a frame (the calling thread's own work between draws,
// some tens of microseconds), so that a frame does not pay a wake-up per
// run, and short enough that an idle device soon leaves the processors
// alone. A time rather than a count of pauses: a pause takes from a few to
// over a hundred cycles, depending on the processor.
constexpr auto kSpinTime = std::chrono::microseconds(200);

thread_local unsigned tWorker = 0;

// Spins until done() holds (true) or kSpinTime has passed (false). Now and
// then it also gives way to any other thread waiting for this processor, so
// that on a busy machine (more workers than processors) the spinning does
// not hold up the threads with work to do.
template <typename Done>
bool SpinUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
  for (int spin = 0;; ++spin) {
    if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (spin % 64 == 63) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::yield();
    }
  }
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
  auto finished = [this] { return active_.load(std::memory_order_acquire) == 0; };
  if (!SpinUntil(finished)) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, finished);
  }
}

unsigned WorkerPool::Worker() { return tWorker; }

void WorkerPool::Loop(unsigned worker) {
  tWorker = worker;
  std::uint64_t seen = 0;
  for (;;) {
    auto woken = [&] { return generation_.load(std::memory_order_acquire) != seen; };
    if (!SpinUntil(woken)) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, woken);
    }
    seen = generation_.load(std::memory_order_acquire);
    if (stop_.load()) return;
    Work();
    if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace d3d8::sw
