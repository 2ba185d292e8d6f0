// TerrainGen and UpdateLighting on buffers that record their locks and can be
// told to refuse one: the lock order, the texts written on failure and what
// each buffer holds afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/win32/headless/test_api.h"
#include "scene/land_buffers.h"
#include "scene/scene_state.h"
#include "scene/terrain.h"

namespace {

using Events = std::vector<std::string>;

// A vertex or index buffer in plain memory that logs "<name> Lock <flags>" and
// "<name> Unlock", and refuses locks when told to, when already locked or
// when the range is outside the buffer.
template <typename Interface, typename Desc, D3DRESOURCETYPE kType>
class RecordingBuffer final : public Interface {
 public:
  // Memory starts as 0xAB and not zero, so bytes that nobody wrote can be told from zeros that
  // were. The event list belongs to the caller and may be shared, which is what records the order
  // of calls across several buffers.
  RecordingBuffer(std::string name, UINT uBytes, Events* pEvents)
      : m_name(std::move(name)), m_bytes(uBytes, 0xAB), m_pEvents(pEvents) {}

  ULONG AddRef() override { return ++m_uRefs; }
  // References are only counted. Reaching zero deletes nothing, because the object is a member of
  // the test fixture.
  ULONG Release() override { return --m_uRefs; }
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override { return D3DERR_INVALIDCALL; }
  D3DRESOURCETYPE GetType() override { return kType; }
  HRESULT GetDesc(Desc* pDesc) override {
    *pDesc = Desc{};
    pDesc->Type = kType;
    pDesc->Size = static_cast<UINT>(m_bytes.size());
    return D3D_OK;
  }
  HRESULT Lock(UINT uOffset, UINT uSize, BYTE** ppbData, DWORD dwFlags) override {
    // The call is logged before it is judged, so a refused lock appears in the events too.
    m_pEvents->push_back(m_name + " Lock " + std::to_string(dwFlags));
    // The offset is checked first, so the subtraction cannot wrap below zero. Writing the test as
    // uOffset + uSize could overflow and let a bad range through. A refusal leaves the caller's
    // pointer untouched.
    if (bFailLock || m_bLocked || uOffset > m_bytes.size() || uSize > m_bytes.size() - uOffset)
      return D3DERR_INVALIDCALL;
    m_bLocked = true;
    *ppbData = m_bytes.data() + uOffset;
    return D3D_OK;
  }
  HRESULT Unlock() override {
    m_pEvents->push_back(m_name + " Unlock");
    // An unlock without a lock is logged and refused, so an unbalanced pair shows in the events.
    if (!m_bLocked) return D3DERR_INVALIDCALL;
    m_bLocked = false;
    return D3D_OK;
  }

  template <typename T>
  const T* As() const {
    return reinterpret_cast<const T*>(m_bytes.data());
  }
  std::vector<BYTE>& Bytes() { return m_bytes; }

  bool bFailLock = false;

 private:
  std::string m_name;
  std::vector<BYTE> m_bytes;
  Events* m_pEvents;
  ULONG m_uRefs = 1;
  bool m_bLocked = false;
};

using RecordingVertexBuffer =
    RecordingBuffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC, D3DRTYPE_VERTEXBUFFER>;
using RecordingIndexBuffer =
    RecordingBuffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC, D3DRTYPE_INDEXBUFFER>;

// The scene's three buffers, installed in its globals for one test.
class LandBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsys::test::Reset();  // debugger output is captured from here on
    g_pivbLand = &land;
    g_pivbLandTL = &landTL;
    g_piibLand = &indices;
    g_nHelpPage = 0;
  }
  // The globals point at members of this fixture, which is destroyed after each test, so they are
  // cleared to keep them from dangling.
  void TearDown() override {
    g_pivbLand = nullptr;
    g_pivbLandTL = nullptr;
    g_piibLand = nullptr;
    g_nHelpPage = 0;
  }

  // Declared ahead of the buffers because they keep its address: it is built before them and
  // destroyed after them.
  Events events;
  RecordingVertexBuffer land{"land", kLandBufferBytes, &events};
  RecordingVertexBuffer landTL{"landTL", kLandTLBufferBytes, &events};
  RecordingIndexBuffer indices{"indices", kLandIndexBufferBytes, &events};
};

// What a terrain from generator state uSeed is, computed on plain memory.
struct ExpectedTerrain {
  std::vector<LandVertex> land = std::vector<LandVertex>(kLandVertexCount);
  std::vector<WORD> indices = std::vector<WORD>(kLandIndexCount);
  std::vector<float> posZ = std::vector<float>(kLandVertexCount);
  std::vector<float> negZ = std::vector<float>(kLandVertexCount);
  // Seeds the generator and then runs the same steps on plain memory, so the result depends on the
  // seed alone. The heights use kLandHeightScale, so comparing them with TerrainGen(60.0f) relies
  // on the two scales being equal.
  explicit ExpectedTerrain(unsigned int uSeed) {
    duskmere::srand(uSeed);
    GenerateLandHeights(land.data(), kLandHeightScale);
    CompleteTerrain(land.data(), indices.data(), posZ.data(), negZ.data());
  }
};

bool SameFloats(const float* a, const float* b) {
  // Compares bits and not values, so even 0.0 and -0.0 count as different.
  return std::memcmp(a, b, kLandVertexCount * sizeof(float)) == 0;
}

TEST_F(LandBuffersTest, TerrainGenFillsTheBuffersInLockOrder) {
  const ExpectedTerrain expected(31337);
  const std::vector<BYTE> tlBefore = landTL.Bytes();
  // Building the expected terrain has advanced the generator, so it is seeded again to make
  // TerrainGen draw the same numbers.
  duskmere::srand(31337);

  ASSERT_EQ(TerrainGen(60.0f), 1);

  // The locks are nested: they are released in the reverse of the order in which they were taken.
  EXPECT_EQ(events, (Events{"indices Lock 0", "land Lock 0", "landTL Lock 0", "landTL Unlock", "land Unlock",
                            "indices Unlock"}));
  EXPECT_EQ(std::memcmp(land.As<LandVertex>(), expected.land.data(), kLandBufferBytes), 0);
  EXPECT_EQ(std::memcmp(indices.As<WORD>(), expected.indices.data(), kLandIndexBufferBytes), 0);
  EXPECT_TRUE(SameFloats(g_fHorizonPosZ.data(), expected.posZ.data()));
  EXPECT_TRUE(SameFloats(g_fHorizonNegZ.data(), expected.negZ.data()));
  EXPECT_EQ(landTL.Bytes(), tlBefore);  // held locked, never written
  EXPECT_TRUE(winsys::test::DebugLines().empty());
}

TEST_F(LandBuffersTest, FailedLockReleasesEarlierLocksAndSaysWhich) {
  // A first terrain gives every buffer and table known contents.
  duskmere::srand(7);
  ASSERT_EQ(TerrainGen(60.0f), 1);
  const std::vector<BYTE> landBefore = land.Bytes();
  const std::vector<BYTE> indicesBefore = indices.Bytes();
  const auto posBefore = g_fHorizonPosZ;
  const auto negBefore = g_fHorizonNegZ;

  // Each row refuses one of the three locks. The expected events show that no later lock is tried
  // and that the locks already held are released in reverse, without an unlock for the refused
  // one.
  const struct {
    const char* text;
    bool bIndices, bLand, bLandTL;
    Events events;
  } kCases[] = {
      {"TerrainGen() g_piibLand->Lock failed\n", true, false, false, {"indices Lock 0"}},
      {"TerrainGen() g_pivbLand->Lock failed\n",
       false,
       true,
       false,
       {"indices Lock 0", "land Lock 0", "indices Unlock"}},
      {"TerrainGen() g_pivbLandTL->Lock failed\n",
       false,
       false,
       true,
       {"indices Lock 0", "land Lock 0", "landTL Lock 0", "land Unlock", "indices Unlock"}},
  };
  for (const auto& c : kCases) {
    // Puts the first terrain's vertices back, so a case does not depend on what the one before it
    // left behind.
    land.Bytes() = landBefore;
    events.clear();
    winsys::test::ClearDebugLines();
    indices.bFailLock = c.bIndices;
    land.bFailLock = c.bLand;
    landTL.bFailLock = c.bLandTL;
    // The seed differs from the 7 used for the first terrain, so a write that should not have
    // happened would show as changed contents.
    duskmere::srand(8);

    EXPECT_EQ(TerrainGen(60.0f), 0) << c.text;
    EXPECT_EQ(events, c.events) << c.text;
    EXPECT_EQ(winsys::test::DebugLines(), std::vector<std::string>{c.text});
    // The index list and the horizon tables keep the previous terrain.
    EXPECT_EQ(indices.Bytes(), indicesBefore) << c.text;
    EXPECT_EQ(g_fHorizonPosZ, posBefore) << c.text;
    EXPECT_EQ(g_fHorizonNegZ, negBefore) << c.text;
    // When the index or land lock is refused, no vertex memory was obtained and the old land must
    // be intact. Only the refusal of landTL comes after the heights were written.
    if (!c.bLandTL) {
      EXPECT_EQ(land.Bytes(), landBefore) << c.text;
      continue;
    }
    // Past the land lock the new heights are in, with x, z and normals zero.
    std::vector<LandVertex> heights(kLandVertexCount);
    // Replays the same seed on zeroed vertices to get the heights that TerrainGen had written
    // before it gave up.
    duskmere::srand(8);
    GenerateLandHeights(heights.data(), 60.0f);
    EXPECT_EQ(std::memcmp(land.As<LandVertex>(), heights.data(), kLandBufferBytes), 0);
    EXPECT_EQ(land.As<LandVertex>()[100].x, 0.0f);
    EXPECT_EQ(land.As<LandVertex>()[100].ny, 0.0f);
  }
}

TEST_F(LandBuffersTest, TerrainGenWithoutBuffersOrWithAZeroScaleFails) {
  g_piibLand = nullptr;
  EXPECT_EQ(TerrainGen(60.0f), 0);
  // A missing buffer is reported with the same text as a refused lock.
  EXPECT_EQ(winsys::test::DebugLines(), std::vector<std::string>{"TerrainGen() g_piibLand->Lock failed\n"});

  g_piibLand = &indices;
  winsys::test::ClearDebugLines();
  EXPECT_EQ(TerrainGen(0.0f), 0);  // every height would stay unassigned
  // The list was not cleared since the start of the test, so this covers both calls: neither the
  // missing index buffer nor the zero scale led to a lock.
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(winsys::test::DebugLines().size(), 1u);
  EXPECT_EQ(winsys::test::DebugLines()[0].rfind("TerrainGen()", 0), 0u);
}

TEST_F(LandBuffersTest, UpdateLightingColoursInTheModeOfTheHelpPage) {
  duskmere::srand(2024);
  ASSERT_EQ(TerrainGen(60.0f), 1);
  const float fTheta = -1.2f;
  for (int nPage = 0; nPage <= 4; ++nPage) {
    g_nHelpPage = nPage;
    events.clear();
    UpdateLighting(fTheta);
    // Flag 16 is D3DLOCK_READONLY: lighting reads the land vertices and writes only to landTL.
    EXPECT_EQ(events, (Events{"landTL Lock 0", "land Lock 16", "land Unlock", "landTL Unlock"}));

    // The expected colours are computed on a copy of the buffer, so LightLand can run again with
    // the same inputs without touching the real one.
    std::vector<LandVertexTL> expected(landTL.As<LandVertexTL>(),
                                       landTL.As<LandVertexTL>() + kLandVertexCount);
    const LandVector light = LightLand(land.As<LandVertex>(), expected.data(), g_fHorizonPosZ.data(),
                                       g_fHorizonNegZ.data(), fTheta, ShadowModeForHelpPage(nPage));
    // Takes every 37th vertex as a sample. 37 shares no factor with the 80 columns of a row, so
    // the samples fall in changing columns.
    for (int i = 0; i < kLandVertexCount; i += 37)
      ASSERT_EQ(landTL.As<LandVertexTL>()[i].dwDiffuse, expected[i].dwDiffuse) << "page " << nPage;
    EXPECT_EQ(g_vLight.x, light.x);
    EXPECT_EQ(g_vLight.y, light.y);
    EXPECT_EQ(g_vLight.z, light.z);
  }
  // The modes really differ on this terrain with the light low at -z.
  g_nHelpPage = 1;
  UpdateLighting(fTheta);
  // Both colourings use the same terrain and angle, so a difference can come only from the help
  // page.
  const std::vector<BYTE> unshadowed = landTL.Bytes();
  g_nHelpPage = 2;
  UpdateLighting(fTheta);
  EXPECT_NE(landTL.Bytes(), unshadowed);
}

TEST_F(LandBuffersTest, UpdateLightingWritesNothingWhenALockFails) {
  duskmere::srand(11);
  ASSERT_EQ(TerrainGen(60.0f), 1);
  // Gives the colours and the light known values. The failing calls below use another angle, so a
  // result that got through would differ from them.
  UpdateLighting(0.5f);
  const std::vector<BYTE> colours = landTL.Bytes();
  const D3DVECTOR light = g_vLight;

  land.bFailLock = true;
  events.clear();
  UpdateLighting(-0.5f);
  // landTL is locked first, so when the land lock fails it must be released again with its colours
  // unchanged.
  EXPECT_EQ(events, (Events{"landTL Lock 0", "land Lock 16", "landTL Unlock"}));
  EXPECT_EQ(landTL.Bytes(), colours);
  EXPECT_EQ(g_vLight.z, light.z);

  land.bFailLock = false;
  landTL.bFailLock = true;
  events.clear();
  UpdateLighting(-0.5f);
  // With the first lock refused, the land buffer is not tried and there is nothing to unlock.
  EXPECT_EQ(events, (Events{"landTL Lock 0"}));
  EXPECT_EQ(landTL.Bytes(), colours);
}

}  // namespace
