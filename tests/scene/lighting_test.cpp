// The colour ramp, the three shadow rules and the colour pass over the land.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/terrain.h"

namespace {

// Checks how a light angle, a normal and a horizon become a vertex colour. LandColour turns a
// brightness into a ramp colour, ShadeLandVertex applies a shadow mode to the brightness, and
// LightLand does this for the whole grid. The tests follow that path from the ramp alone, through
// the rules on chosen numbers, to full passes over LitLand's arrays. Colours are compared exactly.
constexpr DWORD Rgb(DWORD r, DWORD g, DWORD b) { return 0xFF000000u | r << 16 | g << 8 | b; }

TEST(TerrainLighting, RampEndPoints) {
  EXPECT_EQ(LandColour(0.0f), 0xFF0C2702u);
  EXPECT_EQ(LandColour(1e-6f), Rgb(12, 39, 2));  // the unlit colour is the ramp's start
  EXPECT_EQ(LandColour(-0.5f), kLandUnlitColour);
  EXPECT_EQ(LandColour(1.0f), Rgb(63, 195, 11));
  // Rounding to nearest would give 33 for red and 6 for blue, so this value tells it from
  // truncation.
  EXPECT_EQ(LandColour(0.4f), Rgb(32, 101, 5));  // 32.76, 101.4, 5.72 truncated
  // NaN compares false with everything, so a guard that only looks for values at or below zero
  // would let it through.
  EXPECT_EQ(LandColour(std::nanf("")), kLandUnlitColour);
}

TEST(TerrainLighting, HelpPageChoosesTheShadowMode) {
  EXPECT_EQ(ShadowModeForHelpPage(0), ShadowMode::kSoft);
  EXPECT_EQ(ShadowModeForHelpPage(1), ShadowMode::kNone);
  EXPECT_EQ(ShadowModeForHelpPage(2), ShadowMode::kHard);
  EXPECT_EQ(ShadowModeForHelpPage(3), ShadowMode::kHard);
  EXPECT_EQ(ShadowModeForHelpPage(4), ShadowMode::kSoft);
}

// n . L = 0.8 throughout unless stated: full light is ramp(0.8), half is ramp(0.4).
TEST(TerrainLighting, ShadowRulesAtTheirBoundaries) {
  const DWORD kFull = LandColour(0.8f);
  // Soft mode scales the brightness by 1 - (horizon - light) / 0.2. At 0.1 above, 0.8 * 0.5 = 0.4
  // gives this colour; at 0.05 above, 0.8 * 0.75 = 0.6; from 0.2 on no light is left.
  const DWORD kHalf = Rgb(32, 101, 5);
  const DWORD kUnlit = kLandUnlitColour;
  const struct {
    const char* what;
    // fLight is 1 minus the size of the light angle, and horizons use the same scale, with -1 for
    // none. When the two are equal, hard mode already shadows but soft mode still gives full
    // light.
    float fDot, fHorizon, fLight;
    DWORD none, hard, soft;
  } kCases[] = {
      {"horizon below the light", 0.8f, 0.3f, 0.5f, kFull, kFull, kFull},
      {"horizon equal to the light", 0.8f, 0.5f, 0.5f, kFull, kUnlit, kFull},
      {"horizon 0.1 above: half light", 0.8f, 0.6f, 0.5f, kFull, kUnlit, kHalf},
      {"horizon 0.2 above: unlit", 0.8f, 0.45f, 0.25f, kFull, kUnlit, kUnlit},
      {"horizon 0.25 above: unlit", 0.8f, 0.75f, 0.5f, kFull, kUnlit, kUnlit},
      {"light at 1.55: c = -0.55, horizon above", 0.8f, -0.5f, -0.55f, kFull, kUnlit, LandColour(0.6f)},
      {"light at 1.55: c = -0.55, horizon below", 0.8f, -0.6f, -0.55f, kFull, kFull, kFull},
      {"no horizon (end of row)", 0.8f, -1.0f, -0.55f, kFull, kFull, kFull},
      {"facing away, in the open", -0.3f, -1.0f, 1.0f, kUnlit, kUnlit, kUnlit},
      {"facing away, in the band", -0.3f, 0.6f, 0.5f, kUnlit, kUnlit, kUnlit},
      {"zero normal", 0.0f, -1.0f, 1.0f, kUnlit, kUnlit, kUnlit},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ShadeLandVertex(c.fDot, c.fHorizon, c.fLight, ShadowMode::kNone), c.none) << c.what;
    EXPECT_EQ(ShadeLandVertex(c.fDot, c.fHorizon, c.fLight, ShadowMode::kHard), c.hard) << c.what;
    EXPECT_EQ(ShadeLandVertex(c.fDot, c.fHorizon, c.fLight, ShadowMode::kSoft), c.soft) << c.what;
  }
}

// Horizons start at -1, so nothing is shadowed until a test fills a table.
struct LitLand {
  std::vector<LandVertex> land = std::vector<LandVertex>(kLandVertexCount);
  std::vector<LandVertexTL> tl = std::vector<LandVertexTL>(kLandVertexCount);
  std::vector<float> posZ = std::vector<float>(kLandVertexCount, -1.0f);
  std::vector<float> negZ = std::vector<float>(kLandVertexCount, -1.0f);
  LandVector Light(float fTheta, ShadowMode mode) {
    return LightLand(land.data(), tl.data(), posZ.data(), negZ.data(), fTheta, mode);
  }
};

TEST(TerrainLighting, LightSideChoosesTheHorizonTable) {
  LitLand t;
  // With the normal straight up, n . L is the cosine of the angle at every vertex, so checking one
  // vertex is enough.
  for (LandVertex& v : t.land) v.ny = 1.0f;
  // +z horizons high everywhere, -z horizons absent.
  std::fill(t.posZ.begin(), t.posZ.end(), 0.9f);
  const float fTheta = 0.3f;  // c = 0.7 on either side

  // A positive angle reads posZ, where 0.9 is above 0.7; a negative one reads negZ, where -1 casts
  // no shadow.
  t.Light(fTheta, ShadowMode::kHard);
  EXPECT_EQ(t.tl[1234].dwDiffuse, kLandUnlitColour);
  t.Light(-fTheta, ShadowMode::kHard);
  EXPECT_EQ(t.tl[1234].dwDiffuse, LandColour(std::cos(fTheta)));
  t.Light(fTheta, ShadowMode::kNone);
  EXPECT_EQ(t.tl[1234].dwDiffuse, LandColour(std::cos(fTheta)));
}

TEST(TerrainLighting, PassWritesOnlyColoursAndReturnsTheLight) {
  duskmere::srand(99);
  LitLand t;
  std::vector<WORD> indices(kLandIndexCount);
  GenerateLandHeights(t.land.data(), kLandHeightScale);
  CompleteTerrain(t.land.data(), indices.data(), t.posZ.data(), t.negZ.data());
  // Positions that differ per vertex reveal a stray write, and colour 0 reveals a skipped vertex,
  // because ramp colours have full alpha.
  for (int i = 0; i < kLandVertexCount; ++i) t.tl[i] = {1.0f * i, 2.0f, 3.0f, 4.0f, 0};
  // The normal is cleared after CompleteTerrain, which computes the normals and would overwrite
  // it.
  t.land[77] = LandVertex{t.land[77].x, t.land[77].y, t.land[77].z, 0.0f, 0.0f, 0.0f};

  const float fTheta = 0.9f;
  const LandVector light = t.Light(fTheta, ShadowMode::kSoft);
  EXPECT_EQ(light.x, 0.0f);
  EXPECT_EQ(light.y, std::cos(fTheta));
  EXPECT_EQ(light.z, std::sin(fTheta));

  int nShadowed = 0;
  for (int i = 0; i < kLandVertexCount; ++i) {
    ASSERT_EQ(t.tl[i].x, 1.0f * i);
    ASSERT_EQ(t.tl[i].y, 2.0f);
    ASSERT_EQ(t.tl[i].z, 3.0f);
    ASSERT_EQ(t.tl[i].rhw, 4.0f);
    const LandVertex& v = t.land[i];
    const float fDot = light.z * v.nz + light.y * v.ny;
    EXPECT_EQ(t.tl[i].dwDiffuse, ShadeLandVertex(fDot, t.posZ[i], 1.0f - fTheta, ShadowMode::kSoft));
    nShadowed += t.posZ[i] > 1.0f - fTheta;
  }
  EXPECT_EQ(t.tl[77].dwDiffuse, kLandUnlitColour);
  EXPECT_GT(nShadowed, 0);  // a low light does shadow part of a real terrain
}

TEST(TerrainLighting, OverheadLightShadowsNothing) {
  duskmere::srand(5);
  LitLand t;
  std::vector<WORD> indices(kLandIndexCount);
  GenerateLandHeights(t.land.data(), kLandHeightScale);
  CompleteTerrain(t.land.data(), indices.data(), t.posZ.data(), t.negZ.data());
  for (ShadowMode mode : {ShadowMode::kHard, ShadowMode::kSoft}) {
    // At angle 0 the light is (0, 1, 0) and its level is 1, so n . L is ny, and hard mode matches
    // only while horizons stay below 1.
    t.Light(0.0f, mode);
    for (int i = 0; i < kLandVertexCount; ++i)
      ASSERT_EQ(t.tl[i].dwDiffuse, LandColour(t.land[i].ny)) << "vertex " << i;
  }
}

}  // namespace
