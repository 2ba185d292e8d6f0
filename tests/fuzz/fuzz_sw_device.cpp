// libFuzzer target: the input bytes become a draw stream (target size and
// formats, state changes, clears, draws; see draw_stream.h) played on the
// reference device and on the SW device with two and three workers; their
// colour and depth bytes must be equal.
#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8_test.h"
#include "tests/platform/d3d8/draw_stream.h"

namespace {

struct Bytes2 {
  std::vector<BYTE> colour, depth;
};

bool Play(const std::uint8_t* data, std::size_t size, D3DDEVTYPE type, unsigned workers, Bytes2* out) {
  d3d8test::Reset();
  d3d8test::SetSwWorkers(workers);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (d3d == nullptr) return false;
  bool ok = false;
  {
    d3d8_stream::Source src(data, size);
    d3d8_stream::Target target = d3d8_stream::ChooseTarget(src);
    d3d8_stream::Player player(d3d, type, target);
    if (player.ok()) {
      // Operations until the input runs out, at most 64.
      player.Start(src);
      for (int i = 0; i < 64 && !src.exhausted(); ++i) player.Step(src, target);
      out->colour = d3d8_stream::Bytes(player.colour());
      out->depth = d3d8_stream::Bytes(player.depth());
      ok = true;
    }
  }
  d3d->Release();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes2 ref, sw;
  if (!Play(data, size, D3DDEVTYPE_REF, 0, &ref)) return 0;
  for (unsigned workers : {2u, 3u}) {
    if (!Play(data, size, D3DDEVTYPE_SW, workers, &sw)) __builtin_trap();
    if (sw.colour != ref.colour || sw.depth != ref.depth) __builtin_trap();
  }
  return 0;
}
