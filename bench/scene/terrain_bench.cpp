// Cost of a new terrain (heights, grid, normals, horizons) and of one colour
// pass over the 6400 vertices, on plain memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/terrain.h"
#include "tests/scene/horizon_reference.h"

namespace {

struct Terrain {
  std::vector<LandVertex> land = std::vector<LandVertex>(kLandVertexCount);
  std::vector<WORD> indices = std::vector<WORD>(kLandIndexCount);
  std::vector<float> posZ = std::vector<float>(kLandVertexCount);
  std::vector<float> negZ = std::vector<float>(kLandVertexCount);
  std::vector<LandVertexTL> tl = std::vector<LandVertexTL>(kLandVertexCount);

  void Generate() {
    GenerateLandHeights(land.data(), kLandHeightScale);
    CompleteTerrain(land.data(), indices.data(), posZ.data(), negZ.data());
  }
};

// What TerrainGen computes: heights, grid and strips, normals, horizons.
void BM_TerrainGen(benchmark::State& state) {
  duskmere::srand(1);
  Terrain t;
  for (auto _ : state) {
    t.Generate();
    benchmark::DoNotOptimize(t.negZ.data());
  }
}
BENCHMARK(BM_TerrainGen)->Unit(benchmark::kMicrosecond);

void BM_ComputeHorizons(benchmark::State& state) {
  duskmere::srand(1);
  Terrain t;
  t.Generate();
  for (auto _ : state) {
    ComputeHorizons(t.land.data(), t.posZ.data(), t.negZ.data());
    benchmark::DoNotOptimize(t.negZ.data());
  }
}
BENCHMARK(BM_ComputeHorizons)->Unit(benchmark::kMicrosecond);

// The all-pairs search the scene's evaluation replaces, for comparison.
void BM_ComputeHorizonsAllPairs(benchmark::State& state) {
  duskmere::srand(1);
  Terrain t;
  t.Generate();
  for (auto _ : state) {
    ReferenceHorizons(t.land.data(), t.posZ.data(), t.negZ.data());
    benchmark::DoNotOptimize(t.negZ.data());
  }
}
BENCHMARK(BM_ComputeHorizonsAllPairs)->Unit(benchmark::kMicrosecond);

// One UpdateLighting pass; the light angle sweeps so that both horizon tables
// and all three modes are used.
void BM_UpdateLighting(benchmark::State& state) {
  duskmere::srand(1);
  Terrain t;
  t.Generate();
  const ShadowMode mode = static_cast<ShadowMode>(state.range(0));
  float fTheta = -1.55f;
  for (auto _ : state) {
    LightLand(t.land.data(), t.tl.data(), t.posZ.data(), t.negZ.data(), fTheta, mode);
    benchmark::DoNotOptimize(t.tl.data());
    fTheta = fTheta > 1.5f ? -1.55f : fTheta + 0.01f;
  }
}
BENCHMARK(BM_UpdateLighting)
    ->Arg(static_cast<int>(ShadowMode::kNone))
    ->Arg(static_cast<int>(ShadowMode::kHard))
    ->Arg(static_cast<int>(ShadowMode::kSoft))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
