// A frame like the demonstration's (see tests/platform/d3d8/demo_frame.h,
// whose bytes the golden test fixes): cleared, 79 fogged Gouraud strips,
// 300 blended textured quads, presented; on the reference device, on the
// SW device with one worker and with two, and on the HAL (OpenGL; on Mesa's
// CPU OpenGL its threads are LP_NUM_THREADS, by default one per processor),
// where the present waits for the finished frame (it reads it back).
//
// To compare the devices with their runs alternated:
//   bench_d3d8 --benchmark_filter=BM_DemoFrame/ --benchmark_repetitions=15
//              --benchmark_enable_random_interleaving=true
// The HAL's runs also count the bytes each frame hands to OpenGL, by kind.
//
// BM_DemoFrameRenderOnly is the same frame without the present: drawn and
// finished (the SW device's bands all drawn, OpenGL's commands all done),
// nothing copied or read back; BM_DemoFrameRawGl (bench_raw_gl.cpp) draws
// it with plain OpenGL, the baseline it is compared with.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/d3d8/d3d8_test.h"
#include "tests/platform/d3d8/demo_frame.h"

namespace {

// The third argument: 0 REF, n > 0 SW with n workers, -1 the HAL.
void DemoFrame(benchmark::State& state, bool present) {
  UINT w = static_cast<UINT>(state.range(0)), h = static_cast<UINT>(state.range(1));
  const bool hal = state.range(2) < 0;
  unsigned workers = hal ? 0 : static_cast<unsigned>(state.range(2));
  d3d8test::Reset();
  d3d8test::SetSwWorkers(workers);
  if (hal && !d3d8test::UseOpenGlHal(0)) {
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  d3d8_demo::DemoFrame frame(w, h, hal ? D3DFMT_D16 : D3DFMT_D16_LOCKABLE,
                             hal ? D3DDEVTYPE_HAL : (workers == 0 ? D3DDEVTYPE_REF : D3DDEVTYPE_SW));
  d3d8test::Reset();
  if (!frame.ok()) {
    state.SkipWithError("no device");
    return;
  }
  // The HAL's bytes handed to OpenGL per frame, after a first frame that
  // uploads what stays (vertices, indices, texels).
  d3d8::HalUploads before, after;
  if (hal) {
    frame.Draw(present);
    if (!d3d8test::FinishDrawing(frame.device())) {
      state.SkipWithError("the HAL device failed (see its log)");
      return;
    }
    d3d8test::CountOpenGlUploads(frame.device(), &before);
  }
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    frame.Draw(present);
    if (!present && !d3d8test::FinishDrawing(frame.device())) {
      state.SkipWithError("the device failed (see its log)");
      return;
    }
  }
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  if (hal && d3d8test::CountOpenGlUploads(frame.device(), &after)) {
    state.counters["vertex_bytes"] = static_cast<double>(after.vertices - before.vertices) / frames;
    state.counters["index_bytes"] = static_cast<double>(after.indices - before.indices) / frames;
    state.counters["texel_bytes"] = static_cast<double>(after.texels - before.texels) / frames;
  }
  // Wall time per back-buffer pixel of a frame (clear, draws and, unless
  // render-only, present).
  state.counters["ns_per_pixel"] = ns / (frames * w * h);
  state.SetLabel(hal ? "HAL" : workers == 0 ? "REF" : (workers == 1 ? "SW, 1 worker" : "SW, 2 workers"));
}
void BM_DemoFrame(benchmark::State& state) { DemoFrame(state, true); }
void BM_DemoFrameRenderOnly(benchmark::State& state) { DemoFrame(state, false); }
BENCHMARK(BM_DemoFrame)
    ->ArgsProduct({{640}, {480}, {0, 1, 2, -1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, -1}})
    ->ArgNames({"w", "h", "sw_workers"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFrameRenderOnly)
    ->ArgsProduct({{640}, {480}, {0, 1, 2, -1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, -1}})
    ->ArgNames({"w", "h", "sw_workers"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The frame on SW with 2 workers and 4 samples per pixel against 1 sample
// (the second argument's 0): what the Buffering menu's "MultiSample: 4
// Samples" costs.
void BM_DemoFrameSamples(benchmark::State& state) {
  UINT w = static_cast<UINT>(state.range(0)), h = static_cast<UINT>(state.range(1));
  const auto samples = static_cast<D3DMULTISAMPLE_TYPE>(state.range(2));
  d3d8test::Reset();
  d3d8test::SetSwWorkers(2);
  d3d8_demo::DemoFrame frame(w, h, D3DFMT_D16, D3DDEVTYPE_SW, samples);
  d3d8test::Reset();
  if (!frame.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) frame.Draw();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(samples ? "SW, 2 workers, 4 samples" : "SW, 2 workers, 1 sample");
}
BENCHMARK(BM_DemoFrameSamples)
    ->ArgsProduct({{640}, {480}, {0, 4}})
    ->ArgsProduct({{1920}, {1080}, {0, 4}})
    ->ArgNames({"w", "h", "samples"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// A fixed number of frames, for instruction counts under callgrind
// (--benchmark_filter=Fixed).
BENCHMARK(BM_DemoFrame)
    ->Name("BM_DemoFrameFixed")
    ->ArgsProduct({{640}, {480}, {0, 1, 2}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFrameSamples)
    ->Name("BM_DemoFrameSamplesFixed")
    ->ArgsProduct({{640}, {480}, {0, 4}})
    ->ArgsProduct({{1920}, {1080}, {0, 4}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
