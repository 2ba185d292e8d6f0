// TerrainGen and UpdateLighting on the buffers of a real reference device,
// created as the scene creates them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "platform/win32/windows.h"
#include "scene/land_buffers.h"
#include "scene/scene_state.h"
#include "scene/terrain.h"

namespace {

// Runs TerrainGen and UpdateLighting on the buffers of a device and compares the result with the
// same work done on plain arrays. The fixture creates a window, a device and then the global
// buffers the scene functions write to, and TearDown releases them all. The comparison works only
// if both sides start from the same random seed. Read copies a buffer back for it, and the debug
// log shows whether a call reported a failure.
LRESULT CALLBACK PlainProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

class LandDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsys::test::Reset();
    d3d8test::Reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "LandDeviceTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    m_hWnd = CreateWindowExA(0, "LandDeviceTest", "land", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(m_hWnd, nullptr);
    m_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_pD3D, nullptr);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(m_pD3D->GetAdapterDisplayMode(0, &mode), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 320;
    pp.BackBufferHeight = 240;
    // A windowed Direct3D 8 device has to use the format of the current display mode, so the mode
    // is queried first.
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_hWnd;
    pp.Windowed = TRUE;
    ASSERT_EQ(
        m_pD3D->CreateDevice(0, D3DDEVTYPE_REF, m_hWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &m_pDev),
        D3D_OK);
    winsys::test::ClearDebugLines();  // the device layer's line naming the new device
    ASSERT_EQ(m_pDev->CreateVertexBuffer(kLandTLBufferBytes, D3DUSAGE_WRITEONLY, kLandVertexTLFVF,
                                         D3DPOOL_DEFAULT, &g_pivbLandTL),
              D3D_OK);
    ASSERT_EQ(m_pDev->CreateVertexBuffer(kLandBufferBytes, D3DUSAGE_SOFTWAREPROCESSING, kLandVertexFVF,
                                         D3DPOOL_DEFAULT, &g_pivbLand),
              D3D_OK);
    ASSERT_EQ(m_pDev->CreateIndexBuffer(kLandIndexBufferBytes, D3DUSAGE_SOFTWAREPROCESSING, D3DFMT_INDEX16,
                                        D3DPOOL_DEFAULT, &g_piibLand),
              D3D_OK);
  }
  void TearDown() override {
    // gtest runs TearDown even when an ASSERT ended SetUp part-way, so each pointer may still be
    // null. The buffer pointers are globals that outlive the fixture and are set back to null.
    for (IDirect3DVertexBuffer8** pp : {&g_pivbLand, &g_pivbLandTL}) {
      if (*pp != nullptr) (*pp)->Release();
      *pp = nullptr;
    }
    if (g_piibLand != nullptr) g_piibLand->Release();
    g_piibLand = nullptr;
    if (m_pDev != nullptr) m_pDev->Release();
    if (m_pD3D != nullptr) m_pD3D->Release();
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
    // The page is a global too: left at 3, it would change the shadow mode for later tests.
    g_nHelpPage = 0;
  }

  // A copy of a buffer's bytes through a read-only lock.
  template <typename Buffer>
  std::vector<BYTE> Read(Buffer* pBuffer, UINT uBytes) {
    BYTE* pData = nullptr;
    EXPECT_EQ(pBuffer->Lock(0, uBytes, &pData, D3DLOCK_READONLY), D3D_OK);
    // The bytes are copied before Unlock because the locked pointer is valid only until then.
    std::vector<BYTE> bytes(pData, pData + uBytes);
    pBuffer->Unlock();
    return bytes;
  }

  HWND m_hWnd = nullptr;
  IDirect3D8* m_pD3D = nullptr;
  IDirect3DDevice8* m_pDev = nullptr;
};

TEST_F(LandDeviceTest, TerrainAndColoursReachTheDeviceBuffers) {
  std::vector<LandVertex> land(kLandVertexCount);
  std::vector<WORD> indices(kLandIndexCount);
  std::vector<float> posZ(kLandVertexCount), negZ(kLandVertexCount);
  duskmere::srand(555);
  GenerateLandHeights(land.data(), kLandHeightScale);
  CompleteTerrain(land.data(), indices.data(), posZ.data(), negZ.data());

  // TerrainGen has to draw the same random numbers as the reference above, so the sequence
  // restarts here.
  duskmere::srand(555);
  ASSERT_EQ(TerrainGen(60.0f), 1);
  const std::vector<BYTE> landBytes = Read(g_pivbLand, kLandBufferBytes);
  const std::vector<BYTE> indexBytes = Read(g_piibLand, kLandIndexBufferBytes);
  EXPECT_EQ(std::memcmp(landBytes.data(), land.data(), kLandBufferBytes), 0);
  EXPECT_EQ(std::memcmp(indexBytes.data(), indices.data(), kLandIndexBufferBytes), 0);

  g_nHelpPage = 3;
  UpdateLighting(1.0f);
  std::vector<LandVertexTL> expected(kLandVertexCount);
  // Page 3 selects hard shadows, so the reference pass names kHard and uses the same light angle.
  LightLand(land.data(), expected.data(), posZ.data(), negZ.data(), 1.0f, ShadowMode::kHard);
  const std::vector<BYTE> tlBytes = Read(g_pivbLandTL, kLandTLBufferBytes);
  const auto* pTL = reinterpret_cast<const LandVertexTL*>(tlBytes.data());
  // Only the colour is compared, because LightLand does not fill in the positions in expected.
  for (int i = 0; i < kLandVertexCount; ++i)
    ASSERT_EQ(pTL[i].dwDiffuse, expected[i].dwDiffuse) << "vertex " << i;
  EXPECT_TRUE(winsys::test::DebugLines().empty());
}

TEST_F(LandDeviceTest, RefusedLockIsReportedAndReleasesTheEarlierOne) {
  // One lock passes and the next fails: the index buffer is already locked when g_pivbLand
  // refuses, so TerrainGen has to undo the first lock before it returns 0.
  d3d8test::FailCall(m_pD3D, d3d8test::Fault::kBufferLock, /*skip=*/1);
  EXPECT_EQ(TerrainGen(60.0f), 0);
  EXPECT_EQ(winsys::test::DebugLines(), std::vector<std::string>{"TerrainGen() g_pivbLand->Lock failed\n"});
  // The index buffer was unlocked again: the next terrain locks it.
  winsys::test::ClearDebugLines();
  EXPECT_EQ(TerrainGen(60.0f), 1);
  EXPECT_TRUE(winsys::test::DebugLines().empty());
}

}  // namespace
