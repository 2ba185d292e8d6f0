// A frame like the demonstration's on the reference device (see
// tests/platform/d3d8/demo_frame.h, whose bytes the golden test fixes):
// cleared, 79 fogged Gouraud strips, 300 blended textured quads, presented.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/platform/d3d8/demo_frame.h"

namespace {

void BM_DemoFrame(benchmark::State& state) {
  UINT w = static_cast<UINT>(state.range(0)), h = static_cast<UINT>(state.range(1));
  d3d8_demo::DemoFrame frame(w, h);
  if (!frame.ok()) {
    state.SkipWithError("no REF device");
    return;
  }
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) frame.Draw();
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // Wall time per back-buffer pixel of a frame (clear, draws and present).
  state.counters["ns_per_pixel"] = ns / (frames * w * h);
}
BENCHMARK(BM_DemoFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
// A fixed number of frames, for instruction counts under callgrind
// (--benchmark_filter=Fixed).
BENCHMARK(BM_DemoFrame)
    ->Name("BM_DemoFrameFixed")
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
