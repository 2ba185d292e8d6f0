// The SW device against the reference device, byte for byte: random draw
// streams (see draw_stream.h) played on REF and on SW with one worker, two
// and seven, whose colour and depth bytes must be equal.
#include <gtest/gtest.h>

#include "platform/d3d8/d3d8_test.h"
#include "tests/platform/d3d8/draw_stream.h"

namespace d3d8_stream {
namespace {

constexpr int kStreams = 1000;
constexpr int kOpsPerStream = 24;

struct Result {
  bool ok = false;
  std::vector<BYTE> colour, depth;
  std::vector<BYTE> picture;  // multisampled targets: the resolved picture
};

Result PlayStream(std::uint64_t seed, D3DDEVTYPE type, unsigned workers) {
  d3d8test::Reset();
  d3d8test::SetSwWorkers(workers);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  Result r;
  if (d3d == nullptr) return r;
  {
    Source src(seed);
    Target target = ChooseTarget(src);
    Player player(d3d, type, target);
    if (player.ok()) {
      player.Play(src, target, kOpsPerStream);
      r.ok = true;
      r.colour = Bytes(player.colour());
      r.depth = Bytes(player.depth());
      if (target.samples != D3DMULTISAMPLE_NONE) {
        r.picture = player.Picture();
        r.ok = !r.picture.empty();
      }
    }
  }
  d3d->Release();
  d3d8test::Reset();
  return r;
}

TEST(SwDifferentialTest, RandomDrawStreamsGiveRefBytes) {
  for (std::uint64_t seed = 1; seed <= kStreams; ++seed) {
    Result ref = PlayStream(seed, D3DDEVTYPE_REF, 0);
    ASSERT_TRUE(ref.ok) << "stream " << seed;
    for (unsigned workers : {1u, 2u, 7u}) {
      Result sw = PlayStream(seed, D3DDEVTYPE_SW, workers);
      ASSERT_TRUE(sw.ok) << "stream " << seed;
      ASSERT_EQ(sw.colour, ref.colour) << "colour of stream " << seed << " with " << workers << " worker(s)";
      ASSERT_EQ(sw.depth, ref.depth) << "depth of stream " << seed << " with " << workers << " worker(s)";
      ASSERT_EQ(sw.picture, ref.picture) << "resolved picture of stream " << seed << " with " << workers
                                         << " worker(s)";
    }
  }
}

}  // namespace
}  // namespace d3d8_stream
