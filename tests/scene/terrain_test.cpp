// Generator, heights, grid and normals of the terrain, on plain memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/terrain.h"

namespace {

// Checks the building of the terrain step by step: the random sequence, the heights drawn from it,
// the grid of positions and strip indices, and the normals. GenerateLandHeights consumes the
// shared random state, so tests seed it first, and CompleteTerrain then works on the heights in
// the array. The normal tests instead call BuildLandGrid, set heights by hand and then call
// ComputeNormals, which needs both positions and indices.
struct Terrain {
  std::vector<LandVertex> land = std::vector<LandVertex>(kLandVertexCount);
  std::vector<WORD> indices = std::vector<WORD>(kLandIndexCount);
  std::vector<float> posZ = std::vector<float>(kLandVertexCount);
  std::vector<float> negZ = std::vector<float>(kLandVertexCount);

  void Generate(float fScale = kLandHeightScale) {
    GenerateLandHeights(land.data(), fScale);
    CompleteTerrain(land.data(), indices.data(), posZ.data(), negZ.data());
  }
  bool SameAs(const Terrain& o) const {
    return std::memcmp(land.data(), o.land.data(), kLandBufferBytes) == 0 && indices == o.indices &&
           std::memcmp(posZ.data(), o.posZ.data(), posZ.size() * 4) == 0 &&
           std::memcmp(negZ.data(), o.negZ.data(), negZ.size() * 4) == 0;
  }
};

// a is the row, along x, and b the column, along z: (39, 79) is vertex 39 * 80 + 79 = 3199.
float Height(const std::vector<LandVertex>& land, int a, int b) { return land[a * kLandGridSize + b].y; }

TEST(TerrainRandom, FollowsTheLinearCongruentialRule) {
  // These are the values of the Microsoft C runtime's rand: state = state * 214013 + 2531011
  // modulo 2^32, with the result in bits 16 to 30. Seed 1 gives the state 2745024, and 2745024 /
  // 65536 truncates to 41.
  const struct {
    unsigned int uSeed;
    int expected[6];
  } kCases[] = {
      {1, {41, 18467, 6334, 26500, 19169, 15724}},
      {0, {38, 7719, 21238, 2437, 8855, 11797}},
      {0xFFFFFFFFu, {35, 29739, 3374, 11141, 31308, 7870}},
  };
  for (const auto& c : kCases) {
    duskmere::srand(c.uSeed);
    for (int expected : c.expected) EXPECT_EQ(duskmere::rand(), expected) << "seed " << c.uSeed;
  }
}

TEST(TerrainHeights, OneTerrainDrawsOneNumberPerVertexButTheLastCorner) {
  for (unsigned int uSeed : {1u, 12345u, 0xDEADBEEFu, 0x80000000u}) {
    std::vector<LandVertex> land(kLandVertexCount);
    duskmere::srand(uSeed);
    GenerateLandHeights(land.data(), kLandHeightScale);
    int after[8];
    // Eight numbers drawn afterwards mark where the generator stopped. Replaying 80 * 80 - 1 =
    // 6399 draws from the same seed has to reach the same place; one draw more or less would shift
    // them.
    for (int& r : after) r = duskmere::rand();

    duskmere::srand(uSeed);
    for (int i = 0; i < 6399; ++i) duskmere::rand();
    for (int r : after) EXPECT_EQ(duskmere::rand(), r) << "seed " << uSeed;

    EXPECT_EQ(Height(land, 79, 79), 0.0f);
    int nZero = 0;
    for (const LandVertex& v : land) nZero += v.y == 0.0f;
    // The other three corners start at zero too, but receive a height before the end.
    EXPECT_EQ(nZero, 1) << "seed " << uSeed;
  }
}

TEST(TerrainHeights, FirstPointsTakeTheSequenceInVisitingOrder) {
  duskmere::srand(1);  // 41, 18467, 6334, 26500, 19169, 15724, ...
  std::vector<LandVertex> land(kLandVertexCount);
  GenerateLandHeights(land.data(), 60.0f);
  // The factor is 1 / 32767, so 0 to 32767 maps to -0.5 to 0.5 of the scale: 41 at scale 60 gives
  // about -29.92.
  const auto disp = [](int r, float s) { return (static_cast<float>(r) * 3.0518509e-05f - 0.5f) * s; };
  // Whole grid: the four edge midpoints, then the centre, from zero corners.
  EXPECT_EQ(Height(land, 39, 0), disp(41, 60.0f));
  EXPECT_EQ(Height(land, 39, 79), disp(18467, 60.0f));
  EXPECT_EQ(Height(land, 0, 39), disp(6334, 60.0f));
  EXPECT_EQ(Height(land, 79, 39), disp(26500, 60.0f));
  // The centre is displaced from the mean of the corners, here zero, and not from the four
  // midpoints just set.
  EXPECT_EQ(Height(land, 39, 39), disp(19169, 60.0f));
  // First quadrant (0, 0) - (39, 39) at 0.45 of the scale: its first edge
  // midpoint (19, 0) lies between (0, 0) and (39, 0).
  EXPECT_EQ(Height(land, 19, 0), (0.0f + Height(land, 39, 0)) * 0.5f + disp(15724, 60.0f * 0.45f));
}

TEST(TerrainHeights, StayWithinTheBoundOfTheShrinkingDisplacements) {
  duskmere::srand(777);
  std::vector<LandVertex> land(kLandVertexCount);
  float fMax = 0.0f;
  for (int n = 0; n < 100; ++n) {
    // The array still holds the previous terrain, so this also checks that each run starts from
    // zero corners again.
    GenerateLandHeights(land.data(), kLandHeightScale);
    // The first level's points come from zero corners: within +-30.
    for (auto [a, b] : {std::pair{39, 0}, {39, 79}, {0, 39}, {79, 39}, {39, 39}})
      ASSERT_LE(std::fabs(Height(land, a, b)), 30.0f);
    for (const LandVertex& v : land) fMax = std::fmax(fMax, std::fabs(v.y));
  }
  // An average cannot exceed its inputs, so the levels add at most 30 + 13.5 + 6.075 and so on, a
  // geometric sum of about 54.5.
  EXPECT_LE(fMax, 30.0f / (1.0f - 0.45f));
  EXPECT_GT(fMax, 20.0f);  // the generator does spread the heights
}

TEST(TerrainGeneration, SameStateGivesSameTerrainAndTheNextOneDiffers) {
  Terrain first, again, next;
  duskmere::srand(4242);
  first.Generate();
  next.Generate();
  duskmere::srand(4242);
  again.Generate();
  EXPECT_TRUE(first.SameAs(again));
  EXPECT_FALSE(first.SameAs(next));
}

TEST(TerrainGrid, PositionsSpanTheSquareAndStripsAlternateRows) {
  Terrain t;
  BuildLandGrid(t.land.data(), t.indices.data());
  const LandVertex& first = t.land[0];
  const LandVertex& last = t.land[kLandVertexCount - 1];
  EXPECT_EQ(first.x, -100.0f);
  EXPECT_EQ(first.z, -100.0f);
  EXPECT_FLOAT_EQ(last.x, 100.0f);
  EXPECT_FLOAT_EQ(last.z, 100.0f);
  EXPECT_NEAR(t.land[1].z - t.land[0].z, 200.0f / 79.0f, 1e-5f);   // next column: z
  EXPECT_NEAR(t.land[80].x - t.land[0].x, 200.0f / 79.0f, 1e-5f);  // next row: x
  EXPECT_EQ(t.land[80].z, t.land[0].z);

  for (int s = 0; s < kLandStripCount; ++s) {
    // A strip has two indices for each of its 80 columns and starts in the higher row: strip 0
    // runs 80, 0, 81, 1 and so on. Swapping the rows would reverse the winding of the triangles.
    const WORD* pStrip = t.indices.data() + s * 160;
    ASSERT_EQ(pStrip[0], (s + 1) * 80) << "strip " << s;
    for (int b = 0; b < 80; ++b) {
      ASSERT_EQ(pStrip[2 * b], (s + 1) * 80 + b) << "strip " << s;
      ASSERT_EQ(pStrip[2 * b + 1], s * 80 + b) << "strip " << s;
    }
  }
  EXPECT_EQ(t.indices.back(), 78 * 80 + 79);
}

// Heights of a plane y = gx * x + gz * z + 3 have the normal (-gx, 1, -gz) / |...|.
TEST(TerrainNormals, PlanesGiveTheirNormalEverywhere) {
  const struct { float gx, gz; } kPlanes[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, -0.75f}, {0.5f, 0.25f}};
  for (const auto& p : kPlanes) {
    Terrain t;
    BuildLandGrid(t.land.data(), t.indices.data());
    // Heights go in after BuildLandGrid because they need its x and z. The offset 3 must not
    // affect the normal. Slopes 0.5 and 0.25 give the length sqrt(1.3125) = 1.146 and the normal
    // (-0.436, 0.873, -0.218).
    for (LandVertex& v : t.land) v.y = p.gx * v.x + p.gz * v.z + 3.0f;
    ComputeNormals(t.land.data(), t.indices.data());
    const float fLen = std::sqrt(p.gx * p.gx + 1.0f + p.gz * p.gz);
    for (int i = 0; i < kLandVertexCount; ++i) {
      const LandVertex& v = t.land[i];
      ASSERT_NEAR(v.nx, -p.gx / fLen, 1e-5f) << "vertex " << i;
      ASSERT_NEAR(v.ny, 1.0f / fLen, 1e-5f) << "vertex " << i;
      ASSERT_NEAR(v.nz, -p.gz / fLen, 1e-5f) << "vertex " << i;
    }
  }
}

TEST(TerrainNormals, InnerVertexAveragesItsSixTriangles) {
  // A single raised vertex (40, 40) on level ground: by symmetry in x and z
  // its own normal points straight up, and its neighbour (40, 41) leans away
  // from it toward +z.
  Terrain t;
  BuildLandGrid(t.land.data(), t.indices.data());
  for (LandVertex& v : t.land) v.y = 1.0f;
  t.land[40 * 80 + 40].y = 6.0f;
  ComputeNormals(t.land.data(), t.indices.data());
  const LandVertex& top = t.land[40 * 80 + 40];
  EXPECT_GT(top.ny, 0.9f);
  EXPECT_NEAR(std::sqrt(top.nx * top.nx + top.ny * top.ny + top.nz * top.nz), 1.0f, 1e-6f);
  EXPECT_GT(t.land[40 * 80 + 41].nz, 0.1f);
  EXPECT_LT(t.land[40 * 80 + 39].nz, -0.1f);
  EXPECT_FLOAT_EQ(t.land[10 * 80 + 10].ny, 1.0f);
}

TEST(TerrainNormals, DegenerateTrianglesLeaveZeroNormalsNotNaN) {
  // Every position at the origin: each triangle has a zero cross product.
  Terrain t;
  BuildLandGrid(t.land.data(), t.indices.data());
  // Only the vertices are cleared; ComputeNormals still needs the indices to find the triangles.
  for (LandVertex& v : t.land) v = LandVertex{};
  ComputeNormals(t.land.data(), t.indices.data());
  for (const LandVertex& v : t.land) {
    // Dividing by a zero length would give NaN, which equals nothing and would fail here. A zero
    // normal shades as unlit.
    ASSERT_EQ(v.nx, 0.0f);
    ASSERT_EQ(v.ny, 0.0f);
    ASSERT_EQ(v.nz, 0.0f);
  }
}

}  // namespace
