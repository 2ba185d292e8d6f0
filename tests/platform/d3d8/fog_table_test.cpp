// The bucketed fog table against a plain count of the limits a depth is
// beyond, at and around every limit, for both exponential modes and for
// densities whose limits overflow (where buckets hold many limits).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/d3d8/ref/ref_internal.h"

namespace {

using d3d8::front::FogTable;

// 255 less the number of limits below w; 255 at or below zero, 0 for NaN.
int CountedFactor(const FogTable& t, float w) {
  if (std::isnan(w)) return 0;
  if (!(w > 0.0f)) return 255;
  int beyond = 0;
  for (int k = 0; k < 255; ++k) beyond += w > t.limit[static_cast<std::size_t>(k)];
  return 255 - beyond;
}

TEST(FogTableTest, BucketsGiveTheCountedFactorAtEveryDepth) {
  struct Case {
    DWORD mode;
    float density;
    bool single;  // every bucket holds at most one limit
  } cases[] = {
      {D3DFOG_EXP2, 0.005f, true},
      {D3DFOG_EXP2, 0.75f, true},
      {D3DFOG_EXP, 0.01f, true},
      {D3DFOG_EXP, 3.0e-5f, true},
      // Limits past the float range: no bucket scale, one bucket for all.
      {D3DFOG_EXP2, 1.0e-39f, false},
      {D3DFOG_EXP, 1.0e-38f, false},
      {D3DFOG_EXP2, 0.0f, false},  // no fog: every limit infinite, in the last bucket
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " density " << c.density);
    FogTable table;
    d3d8::front::PrepareFog(c.mode, c.density, &table);
    EXPECT_EQ(table.single, c.single);
    d3d8::front::PixelConfig pc;
    pc.fogMode = c.mode;
    pc.fogTable = &table;
    std::vector<float> depths = {0.0f, -0.0f, -5.0f, 1.0e-30f, inf, -inf, std::nanf(""), 3.0e38f};
    for (int k = 0; k < 256; ++k) {
      float l = table.limit[static_cast<std::size_t>(k)];
      depths.insert(depths.end(),
                    {l, std::nextafter(l, 0.0f), std::nextafter(l, inf), l * 0.999f, l * 1.001f});
    }
    for (float w = 0.01f; w < 1.0e6f; w *= 1.01f) depths.push_back(w);
    for (float w : depths) {
      ASSERT_EQ(d3d8::ref::FogFactor(pc, w), CountedFactor(table, w)) << "w " << w;
    }
  }
}

}  // namespace
