// The demonstration's InitView inside the real start-up: a failure part-way
// leaves nothing on the device, so every release the shell logs counts 0,
// and nothing is left allocated (the ASan build checks for leaks).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "scene/scene_state.h"
#include "shell/d3dfe.h"

namespace {

int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

TEST(InitViewFailure, ReleasesWhatItMadeSoTheDeviceGoesWhole) {
  struct Case {
    d3d8test::Fault fault;
    int skip;  // successful calls of that kind before the one that fails
    const char* debug;
  };
  const Case cases[] = {
      {d3d8test::Fault::kCreateVertexBuffer, 0, "lpDev8->CreateVertexBuffer0 failed\n"},
      {d3d8test::Fault::kCreateVertexBuffer, 1, "lpDev8->CreateVertexBuffer1 failed\n"},
      // The text library makes (and fills) its two index buffers first, for the 3D menus.
      {d3d8test::Fault::kCreateIndexBuffer, 2, "lpDev8->CreateIndexBuffer failed\n"},
      {d3d8test::Fault::kBufferLock, 2, "TerrainGen() failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    winsys::test::Reset();
    d3d8test::Reset();
    d3d8test::FailCall(c.fault, c.skip);
    std::string line = "-AUTOKILL";
    EXPECT_EQ(WinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL), 0);
    const std::vector<std::string> lines = winsys::test::DebugLines();
    EXPECT_EQ(CountLines(lines, c.debug), 1);
    EXPECT_EQ(CountLines(lines, "Torvane *ERROR* : InitView() failed.\n"), 1);
    EXPECT_EQ(CountLines(lines, "D3DFE.lpDDSZBuffer released. Ref count=0\n"), 1);
    EXPECT_EQ(CountLines(lines, "D3DFE.lpDev8 released. Ref count=0\n"), 1);
    EXPECT_EQ(CountLines(lines, "D3DFE.lpD3D8 released. Ref count=0\n"), 1);
    EXPECT_EQ(g_pivbLand, nullptr);
    EXPECT_EQ(g_pivbLandTL, nullptr);
    EXPECT_EQ(g_piibLand, nullptr);
    EXPECT_EQ(D3DFE.p3DMenu, nullptr);  // the 3D menus made before the failure are freed too
  }
}

}  // namespace
