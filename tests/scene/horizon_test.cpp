// Horizon tables: a hand-made row, and the scene's evaluation against the
// plain all-pairs search on many terrains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/terrain.h"
#include "tests/scene/horizon_reference.h"

namespace {

struct Tables {
  std::vector<float> posZ = std::vector<float>(kLandVertexCount);
  std::vector<float> negZ = std::vector<float>(kLandVertexCount);
};

// Every row flat at height 0 with columns 4 units apart; row 3 has one peak of
// height 3 at column 10.
TEST(TerrainHorizons, HandMadeRowWithOnePeak) {
  std::vector<LandVertex> land(kLandVertexCount);
  for (int i = 0; i < kLandVertexCount; ++i) land[i].z = 4.0f * static_cast<float>(i % 80);
  land[3 * 80 + 10].y = 3.0f;
  Tables t;
  ComputeHorizons(land.data(), t.posZ.data(), t.negZ.data());

  const auto pos = [&](int b) { return t.posZ[3 * 80 + b]; };
  const auto neg = [&](int b) { return t.negZ[3 * 80 + b]; };
  // Looking at the peak from one column away: dy 3, dz 4, sine 3/5.
  EXPECT_FLOAT_EQ(pos(9), 0.6f);
  EXPECT_FLOAT_EQ(neg(11), 0.6f);
  EXPECT_FLOAT_EQ(pos(8), 3.0f / std::sqrt(73.0f));
  EXPECT_FLOAT_EQ(pos(0), 3.0f / std::sqrt(1609.0f));
  EXPECT_FLOAT_EQ(neg(79), 3.0f / std::sqrt(9.0f + 276.0f * 276.0f));
  // From the peak everything lies below; the farthest vertex is the highest
  // in elevation.
  EXPECT_FLOAT_EQ(pos(10), -3.0f / std::sqrt(9.0f + 276.0f * 276.0f));
  EXPECT_FLOAT_EQ(neg(10), -3.0f / std::sqrt(1609.0f));
  // Past the peak the ground ahead is level.
  EXPECT_EQ(pos(11), 0.0f);
  EXPECT_EQ(neg(9), 0.0f);
  // Nothing beyond the ends of the row.
  EXPECT_EQ(pos(79), -1.0f);
  EXPECT_EQ(neg(0), -1.0f);
  // Other rows do not see the peak.
  EXPECT_EQ(t.posZ[2 * 80 + 9], 0.0f);
  EXPECT_EQ(t.negZ[4 * 80 + 11], 0.0f);
  EXPECT_EQ(t.posZ[2 * 80 + 79], -1.0f);
  EXPECT_EQ(t.negZ[4 * 80 + 0], -1.0f);
}

void ExpectSameAsReference(const std::vector<LandVertex>& land, const char* what, int n) {
  Tables fast, ref;
  ComputeHorizons(land.data(), fast.posZ.data(), fast.negZ.data());
  ReferenceHorizons(land.data(), ref.posZ.data(), ref.negZ.data());
  ASSERT_EQ(std::memcmp(fast.posZ.data(), ref.posZ.data(), kLandVertexCount * sizeof(float)), 0)
      << what << " terrain " << n;
  ASSERT_EQ(std::memcmp(fast.negZ.data(), ref.negZ.data(), kLandVertexCount * sizeof(float)), 0)
      << what << " terrain " << n;
}

// Each pair of vertices is evaluated once and used both ways; the tables must
// be bit for bit those of the all-pairs search.
TEST(TerrainHorizons, BitIdenticalToTheAllPairsSearch) {
  duskmere::srand(20240601);
  std::vector<LandVertex> land(kLandVertexCount);
  std::vector<WORD> indices(kLandIndexCount);
  for (int n = 0; n < 100; ++n) {
    GenerateLandHeights(land.data(), kLandHeightScale);
    BuildLandGrid(land.data(), indices.data());
    ExpectSameAsReference(land, "generated", n);

    // The same terrain looked at from the other side: z falls along each row.
    std::vector<LandVertex> mirrored = land;
    for (LandVertex& v : mirrored) v.z = -v.z;
    ExpectSameAsReference(mirrored, "mirrored", n);

    // Terraced heights and columns that share a z: equal heights, level
    // sight lines and pairs with no z distance at all.
    std::vector<LandVertex> terraced = land;
    for (int i = 0; i < kLandVertexCount; ++i) {
      terraced[i].y = std::round(terraced[i].y / 8.0f) * 8.0f;
      if (i % 80 % 7 == 3) terraced[i].z = terraced[i - 1].z;
    }
    ExpectSameAsReference(terraced, "terraced", n);
  }
}

}  // namespace
