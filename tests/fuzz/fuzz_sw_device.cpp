// libFuzzer target: the input bytes become a draw stream (target size and
// formats, state changes, clears, draws; see draw_stream.h) played on the
// reference device and on the SW device with one worker (drawing at once),
// two and seven (bands, stealing), on every span form this processor runs;
// their colour and depth bytes must be equal.
//
// Long streams matter (the SW device queues draws and bins them in runs), so
// the target has a mutator of its own: besides libFuzzer's mutations, it
// repeats a stretch of the stream elsewhere in it, which makes an input
// longer by whole groups of operations at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/d3d8/d3d8_test.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/platform/d3d8/draw_stream.h"

namespace {

constexpr int kMaxOperations = 1024;

struct Bytes2 {
  std::vector<BYTE> colour, depth;
};

bool Play(const std::uint8_t* data, std::size_t size, D3DDEVTYPE type, unsigned workers,
          d3d8test::SwSpans spans, Bytes2* out) {
  d3d8test::Reset();
  d3d8test::SetSwWorkers(workers);
  if (!d3d8test::UseSwSpans(spans)) return false;
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (d3d == nullptr) return false;
  bool ok = false;
  {
    d3d8_stream::Source src(data, size);
    d3d8_stream::Target target = d3d8_stream::ChooseTarget(src);
    d3d8_stream::Player player(d3d, type, target);
    if (player.ok()) {
      // Operations until the input runs out, at most kMaxOperations.
      player.Start(src);
      for (int i = 0; i < kMaxOperations && !src.exhausted(); ++i) player.Step(src, target);
      out->colour = d3d8_stream::Bytes(player.colour());
      out->depth = d3d8_stream::Bytes(player.depth());
      ok = true;
    }
  }
  d3d->Release();
  return ok;
}

}  // namespace

// libFuzzer's own mutations; absent (null) in the replay build.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                                              std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand rng(seed);
  // One time in three, a stretch of up to 1 KiB (whole 4-byte numbers)
  // copied to another place of the stream.
  if (size >= 8 && size + 4 <= maxSize && rng() % 3 == 0) {
    const std::size_t numbers = size / 4;
    const std::size_t from = 4 * (rng() % numbers);
    std::size_t length = 4 * (1 + rng() % 256);
    length = std::min({length, size - from, (maxSize - size) / 4 * 4});
    const std::size_t at = 4 * (rng() % (numbers + 1));
    const std::vector<std::uint8_t> stretch(data + from, data + from + length);
    std::memmove(data + at + length, data + at, size - at);
    std::memcpy(data + at, stretch.data(), length);
    return size + length;
  }
  return LLVMFuzzerMutate != nullptr ? LLVMFuzzerMutate(data, size, maxSize) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ForgetLog();
  Bytes2 ref, sw;
  static const std::vector<d3d8test::SwSpans> spans = d3d8test::AvailableSwSpans();
  if (!Play(data, size, D3DDEVTYPE_REF, 0, spans.back(), &ref)) return 0;
  for (d3d8test::SwSpans s : spans) {
    for (unsigned workers : {1u, 2u, 7u}) {
      if (!Play(data, size, D3DDEVTYPE_SW, workers, s, &sw)) __builtin_trap();
      if (sw.colour != ref.colour || sw.depth != ref.depth) __builtin_trap();
    }
  }
  return 0;
}
