// The library's device side on the reference device, with what it creates
// and draws recorded: resources, the print cache, the render-state save and
// restore, and window display.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/text/text_device.h"
#include "text/scrivel_internal.h"

namespace {

using scriveltest::HeldResources;

std::vector<std::string> g_debug;
void Capture(const char* text) { g_debug.emplace_back(text); }

// The device state the library saves and restores, read back in full.
struct DeviceState {
  std::array<DWORD, D3DRS_COUNT> render{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, D3DMAXTEXTURESTAGES> stages{};
  std::array<IDirect3DBaseTexture8*, D3DMAXTEXTURESTAGES> textures{};
  DWORD shader = 0;
  bool operator==(const DeviceState&) const = default;
};

DeviceState ReadState(IDirect3DDevice8* dev) {
  DeviceState s;
  for (DWORD i = 0; i < D3DRS_COUNT; ++i)
    dev->GetRenderState(static_cast<D3DRENDERSTATETYPE>(i), &s.render[i]);
  for (DWORD st = 0; st < D3DMAXTEXTURESTAGES; ++st) {
    for (DWORD i = 0; i < D3DTSS_COUNT; ++i)
      dev->GetTextureStageState(st, static_cast<D3DTEXTURESTAGESTATETYPE>(i), &s.stages[st][i]);
    dev->GetTexture(st, &s.textures[st]);
    if (s.textures[st] != nullptr) s.textures[st]->Release();  // only the pointer is compared
  }
  dev->GetVertexShader(&s.shader);
  return s;
}

// Texel (x, y) of a 16-bit texture's top level, read at the pitch its lock reports.
WORD Texel(IDirect3DTexture8* texture, UINT x, UINT y) {
  D3DLOCKED_RECT locked{};
  if (texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0;
  const BYTE* p = static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch + 2 * x;
  const WORD texel = static_cast<WORD>(p[0] | (p[1] << 8));
  texture->UnlockRect(0);
  return texel;
}

class ScrivelDevice : public testing::Test {
 protected:
  void SetUp() override {
    g_debug.clear();
    ScrivelSetDebugHook(Capture);
    d3d8test::Reset();
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    dev = scriveltest::CreateRecordedDevice(d3d, &calls);
    ASSERT_NE(dev, nullptr);
    // The caller's own vertex format, which the library gives back.
    ASSERT_EQ(dev->SetVertexShader(0x112), D3D_OK);
    ASSERT_TRUE(ScrivelSetTextures(dev, 640, 480));
  }
  void TearDown() override {
    ScrivelDeleteAllWindows();
    ScrivelReleaseTextures();
    if (dev != nullptr) {
      EXPECT_EQ(HeldResources(dev), 0);  // every texture and buffer released
      // Every draw the library made was accepted: a triangle list of its
      // own vertices, through its own index buffers.
      EXPECT_EQ(calls.refusedDraws, 0);
      for (const d3d8test::DrawRecord& d : calls.draws) {
        EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
        EXPECT_NE(d.stream, nullptr);
        EXPECT_NE(d.indices, nullptr);
        EXPECT_EQ(d.fvf, kScrivelFVF);
        EXPECT_EQ(d.stride, sizeof(ScrivelVertex));
      }
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d != nullptr) d3d->Release();
    d3d8test::Reset();
    ScrivelSetDebugHook(nullptr);
  }
  int Created(D3DRESOURCETYPE type) const {
    int n = 0;
    for (const d3d8test::CreatedResource& r : calls.created) n += r.type == type ? 1 : 0;
    return n;
  }

  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  d3d8test::DeviceCalls calls;
};

// Runs first in its process only when no test before it set the textures up.
TEST(ScrivelDeviceGuard, DisplayBeforeSetTexturesOnlyWarns) {
  if (ScrivelDisplayAllowed()) GTEST_SKIP() << "textures were set up earlier in this process";
  g_debug.clear();
  ScrivelSetDebugHook(Capture);
  const int n = ScrivelCreateWindow(10, 1);
  ScrivelDisplayWindow(n);
  ASSERT_EQ(g_debug.size(), 1u);
  EXPECT_EQ(g_debug[0],
            "ScrivelDisplayWindow : You must call ScrivelSetTextures() at least ONCE\nbefore using this "
            "function!!!\n");
  ScrivelDeleteWindow(n);
  ScrivelSetDebugHook(nullptr);
}

TEST_F(ScrivelDevice, CreatesTexturesAndIndexBuffers) {
  EXPECT_EQ(Created(D3DRTYPE_TEXTURE), 5);
  EXPECT_EQ(Created(D3DRTYPE_INDEXBUFFER), 2);
  // One managed 16-bit level each: the frames 16 texels wide, the font 256.
  for (const d3d8test::CreatedResource& r : calls.created) {
    if (r.type != D3DRTYPE_TEXTURE) continue;
    EXPECT_EQ(r.levels, 1u);
    EXPECT_EQ(r.usage, 0u);
    EXPECT_EQ(r.pool, D3DPOOL_MANAGED);
    EXPECT_EQ(r.format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(r.width, r.object == ScrivelTexture(0) ? 256u : 16u);
    EXPECT_EQ(r.height, r.width);
  }
  IDirect3DTexture8* font = ScrivelTexture(0);
  ASSERT_NE(font, nullptr);
  // Every texel converted, rows written at the locked pitch.
  for (UINT y : {0u, 100u, 255u})
    for (UINT x : {0u, 37u, 255u})
      EXPECT_EQ(Texel(font, x, y), ScrivelConvertFontTexel(g_ScrivelFontAtlas[y * 256 + x]));
  IDirect3DTexture8* frame = ScrivelTexture(1);
  EXPECT_EQ(Texel(frame, 0, 0), 0xF111);
  EXPECT_EQ(Texel(frame, 7, 7), 0xDFFF);
  EXPECT_EQ(Texel(ScrivelTexture(2), 3, 3), 0xDFFF);
  EXPECT_EQ(Texel(ScrivelTexture(4), 3, 3), 0xFFFF);
  // A second call only changes the scale.
  EXPECT_TRUE(ScrivelSetTextures(dev, 800, 600));
  EXPECT_EQ(Created(D3DRTYPE_TEXTURE), 5);
  int w = 0, h = 0;
  ScrivelGetScreenSize(&w, &h);
  EXPECT_GE(w, 799);
  EXPECT_GE(h, 599);
}

TEST_F(ScrivelDevice, FailedSetUpCleansUpAndRetries) {
  ScrivelReleaseTextures();
  ASSERT_EQ(HeldResources(dev), 0);
  d3d8test::FailCall(d3d, d3d8test::Fault::kCreateTexture, 2, 1, E_OUTOFMEMORY);  // the third texture
  EXPECT_FALSE(ScrivelSetTextures(dev, 640, 480));
  EXPECT_EQ(HeldResources(dev), 0);
  d3d8test::FailCall(d3d, d3d8test::Fault::kCreateIndexBuffer, 1, 1, E_OUTOFMEMORY);  // the second buffer
  EXPECT_FALSE(ScrivelSetTextures(dev, 640, 480));
  EXPECT_EQ(HeldResources(dev), 0);
  EXPECT_TRUE(ScrivelSetTextures(dev, 640, 480));
  EXPECT_EQ(HeldResources(dev), 7);
}

TEST_F(ScrivelDevice, RenderStatesAreSetAndRestoredExactly) {
  // Recognisable starting values, so that a restore to a wrong value shows.
  for (DWORD i = 0; i < D3DRS_COUNT; ++i) dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), 1000 + i);
  for (DWORD st = 0; st < D3DMAXTEXTURESTAGES; ++st)
    for (DWORD i = 0; i < D3DTSS_COUNT; ++i)
      dev->SetTextureStageState(st, static_cast<D3DTEXTURESTAGESTATETYPE>(i), 2000 + 100 * st + i);
  IDirect3DTexture8* own = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &own), D3D_OK);
  dev->SetTexture(0, own);
  const DeviceState before = ReadState(dev);

  ScrivelSetRenderStates(0);
  const DeviceState set = ReadState(dev);
  EXPECT_EQ(set.render[D3DRS_ZENABLE], 1u);
  EXPECT_EQ(set.render[D3DRS_ZFUNC], D3DCMP_ALWAYS);
  EXPECT_EQ(set.render[D3DRS_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(set.render[D3DRS_SRCBLEND], D3DBLEND_SRCALPHA);
  EXPECT_EQ(set.render[D3DRS_DESTBLEND], D3DBLEND_INVSRCALPHA);
  EXPECT_EQ(set.render[D3DRS_CULLMODE], D3DCULL_NONE);
  EXPECT_EQ(set.render[D3DRS_FOGENABLE], 0u);
  EXPECT_EQ(set.stages[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
  EXPECT_EQ(set.stages[0][D3DTSS_ALPHAARG1], D3DTA_TEXTURE);
  EXPECT_EQ(set.stages[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
  EXPECT_EQ(set.stages[0][D3DTSS_MINFILTER], D3DTEXF_LINEAR);
  EXPECT_EQ(set.shader, 0x144u);
  dev->SetTexture(0, ScrivelTexture(0));  // drawing changes the texture

  ScrivelSetRenderStates(1);
  EXPECT_EQ(ReadState(dev), before);
  // The reference GetTexture added was given back at once.
  EXPECT_EQ(own->AddRef(), 2u);
  own->Release();
  own->Release();
  ScrivelSetRenderStates(7);  // any other mode does nothing
  EXPECT_EQ(ReadState(dev), before);
}

TEST_F(ScrivelDevice, PrintTextBuildsOnceForIdenticalCalls) {
  const int builds = ScrivelPrintCacheBuilds();
  const DeviceState before = ReadState(dev);
  ScrivelPrintText(10, 1, 0.5f, 0xFFD0D0FF, "F1%c F2%c", 1, 2);
  ScrivelPrintText(10, 1, 0.5f, 0xFFD0D0FF, "F1\x01 F2\x02");
  EXPECT_EQ(ScrivelPrintCacheBuilds(), builds + 1);
  ASSERT_EQ(calls.draws.size(), 2u);
  EXPECT_EQ(calls.draws[0].vertexCount, 24u);  // six glyphs
  EXPECT_EQ(calls.draws[0].primitiveCount, 12u);
  EXPECT_EQ(calls.draws[0].texture, ScrivelTexture(0));
  EXPECT_EQ(calls.draws[1].vertices, calls.draws[0].vertices);  // the cached glyphs drawn again
  EXPECT_EQ(Created(D3DRTYPE_VERTEXBUFFER), 1);
  EXPECT_EQ(ReadState(dev), before);
  // Any change of text, place, size or colour lays the text out again.
  ScrivelPrintText(10, 1, 0.5f, 0xFFD0D0FE, "F1\x01 F2\x02");
  ScrivelPrintText(10, 2, 0.5f, 0xFFD0D0FE, "F1\x01 F2\x02");
  EXPECT_EQ(ScrivelPrintCacheBuilds(), builds + 3);
  // Empty text draws nothing; overlong text is cut at the buffer.
  ScrivelPrintText(10, 1, 0.5f, 0xFFFFFFFF, "%s", "");
  EXPECT_EQ(calls.draws.size(), 4u);
  const std::string big(9000, 'x');
  ScrivelPrintText(0, 0, 0.1f, 0xFFFFFFFF, "%s", big.c_str());
  EXPECT_EQ(calls.draws.back().vertexCount, 4u * 4999);
}

TEST_F(ScrivelDevice, DisplayRebuildsOnlyAfterChanges) {
  const int n =
      ScrivelCreateDefaultWindow(1, 6, 60, "DUSKMERE Terrain Shadowing (2 of 4)",
                                 "The light source, which is at infinity, representing the sun or moon, "
                                 "moves across the Z axis.");
  ASSERT_GT(n, 0);
  const DeviceState before = ReadState(dev);
  ScrivelDisplayWindow(n);
  const ScrivelWindow* w = ScrivelGetWindow(n);
  EXPECT_FALSE(w->bNeedsUpdate);
  // Title panel, left title, body panel, two rows (an empty right title has no buffer).
  ASSERT_EQ(calls.draws.size(), 5u);
  EXPECT_EQ(calls.draws[0].texture, ScrivelTexture(1));
  EXPECT_EQ(calls.draws[0].primitiveCount, 18u);
  EXPECT_EQ(calls.draws[1].texture, ScrivelTexture(0));
  EXPECT_EQ(calls.draws[1].vertexCount, 4u * 30);  // the title's glyphs without its spaces
  EXPECT_EQ(calls.draws[2].texture, ScrivelTexture(1));
  EXPECT_EQ(ReadState(dev), before);
  const int created = Created(D3DRTYPE_VERTEXBUFFER);
  ScrivelDisplayWindow(n);
  EXPECT_EQ(Created(D3DRTYPE_VERTEXBUFFER), created);
  ASSERT_EQ(calls.draws.size(), 10u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(calls.draws[5 + i].vertices, calls.draws[i].vertices) << i;

  // Flat and opaque frames: texture 4, drawn without blending.
  ScrivelSetWindowFlags(n, WIN_FLAT_FRAME | WIN_OPAQUE | WIN_HIDE_TITLE);
  ScrivelDisplayWindow(n);
  ASSERT_GT(calls.draws.size(), 10u);
  EXPECT_EQ(calls.draws[10].texture, ScrivelTexture(4));
  EXPECT_EQ(calls.draws[10].renderStates[D3DRS_ALPHABLENDENABLE], 0u);
  EXPECT_EQ(ReadState(dev), before);

  // A title longer than its first buffer gets room for all of it.
  ScrivelSetWindowFlags(n, WIN_SHOW_TITLE);
  ScrivelSetWindowTitle(n, 0xFF000000, 0.6f, 0xFFFFFFFF, std::string(900, 'T').c_str(), 0xFFFFFFFF, "right");
  const size_t first = calls.draws.size();
  ScrivelDisplayWindow(n);
  ASSERT_GT(calls.draws.size(), first + 2);
  EXPECT_EQ(calls.draws[first + 1].vertexCount, 4u * 900);
  EXPECT_EQ(calls.draws[first + 2].vertexCount, 4u * 5);
}

TEST_F(ScrivelDevice, ReleaseKeepsTextsAndRebuildsLater) {
  const int n = ScrivelCreateDefaultWindow(1, 6, 60, "Title", "Body text");
  ScrivelDisplayWindow(n);
  ScrivelPrintText(1, 1, 0.5f, 0xFFFFFFFF, "free");
  ScrivelReleaseTextures();
  EXPECT_EQ(HeldResources(dev), 0);
  EXPECT_STREQ(ScrivelGetWindow(n)->pTitleLeft, "Title");
  EXPECT_EQ(ScrivelGetWindow(n)->pLineVB[0], nullptr);
  const size_t created = calls.created.size(), drawn = calls.draws.size();
  ScrivelDisplayWindow(n);  // resources gone: nothing is made or drawn
  EXPECT_EQ(HeldResources(dev), 0);
  EXPECT_EQ(calls.created.size(), created);
  EXPECT_EQ(calls.draws.size(), drawn);
  ASSERT_TRUE(ScrivelSetTextures(dev, 640, 480));
  EXPECT_TRUE(ScrivelGetWindow(n)->bNeedsUpdate);
  calls.draws.clear();
  ScrivelDisplayWindow(n);
  EXPECT_EQ(calls.draws.size(), 4u);
}

}  // namespace
