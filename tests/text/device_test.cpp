// The library's device side against the recording device: resources, the
// print cache, the render-state save and restore, and window display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/text/recording_device.h"
#include "text/scrivel_internal.h"

namespace {

using scriveltest::RecordingDevice;

std::vector<std::string> g_debug;
void Capture(const char* text) { g_debug.emplace_back(text); }

class ScrivelDevice : public testing::Test {
 protected:
  void SetUp() override {
    g_debug.clear();
    ScrivelSetDebugHook(Capture);
    ASSERT_TRUE(ScrivelSetTextures(&dev, 640, 480));
  }
  void TearDown() override {
    ScrivelDeleteAllWindows();
    ScrivelReleaseTextures();
    EXPECT_EQ(dev.live, 0);  // every texture and buffer released
    ScrivelSetDebugHook(nullptr);
  }
  RecordingDevice dev;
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
  EXPECT_EQ(dev.texturesCreated, 5);
  EXPECT_EQ(dev.indexBuffersCreated, 2);
  auto* font = static_cast<scriveltest::Texture*>(ScrivelTexture(0));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->width, 256u);
  EXPECT_EQ(font->format, D3DFMT_A4R4G4B4);
  // Every texel converted, rows written at the locked pitch.
  for (UINT y : {0u, 100u, 255u})
    for (UINT x : {0u, 37u, 255u})
      EXPECT_EQ(font->Texel(x, y), ScrivelConvertFontTexel(g_ScrivelFontAtlas[y * 256 + x]));
  auto* frame = static_cast<scriveltest::Texture*>(ScrivelTexture(1));
  EXPECT_EQ(frame->Texel(0, 0), 0xF111);
  EXPECT_EQ(frame->Texel(7, 7), 0xDFFF);
  EXPECT_EQ(static_cast<scriveltest::Texture*>(ScrivelTexture(2))->Texel(3, 3), 0xDFFF);
  EXPECT_EQ(static_cast<scriveltest::Texture*>(ScrivelTexture(4))->Texel(3, 3), 0xFFFF);
  // A second call only changes the scale.
  EXPECT_TRUE(ScrivelSetTextures(&dev, 800, 600));
  EXPECT_EQ(dev.texturesCreated, 5);
  int w = 0, h = 0;
  ScrivelGetScreenSize(&w, &h);
  EXPECT_GE(w, 799);
  EXPECT_GE(h, 599);
}

TEST_F(ScrivelDevice, FailedSetUpCleansUpAndRetries) {
  ScrivelReleaseTextures();
  ASSERT_EQ(dev.live, 0);
  dev.failTextureAt = 3;
  EXPECT_FALSE(ScrivelSetTextures(&dev, 640, 480));
  EXPECT_EQ(dev.live, 0);
  dev.failIndexBufferAt = 2;
  EXPECT_FALSE(ScrivelSetTextures(&dev, 640, 480));
  EXPECT_EQ(dev.live, 0);
  EXPECT_TRUE(ScrivelSetTextures(&dev, 640, 480));
  EXPECT_EQ(dev.live, 7);
}

TEST_F(ScrivelDevice, RenderStatesAreSetAndRestoredExactly) {
  IDirect3DTexture8* own = nullptr;
  ASSERT_EQ(dev.CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &own), D3D_OK);
  dev.SetTexture(0, own);
  const auto render = dev.renderStates;
  const auto stages = dev.stageStates;
  const auto textures = dev.textures;
  const DWORD shader = dev.vertexShader;

  ScrivelSetRenderStates(0);
  EXPECT_EQ(dev.renderStates[D3DRS_ZENABLE], 1u);
  EXPECT_EQ(dev.renderStates[D3DRS_ZFUNC], D3DCMP_ALWAYS);
  EXPECT_EQ(dev.renderStates[D3DRS_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(dev.renderStates[D3DRS_SRCBLEND], D3DBLEND_SRCALPHA);
  EXPECT_EQ(dev.renderStates[D3DRS_DESTBLEND], D3DBLEND_INVSRCALPHA);
  EXPECT_EQ(dev.renderStates[D3DRS_CULLMODE], D3DCULL_NONE);
  EXPECT_EQ(dev.renderStates[D3DRS_FOGENABLE], 0u);
  EXPECT_EQ(dev.stageStates[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
  EXPECT_EQ(dev.stageStates[0][D3DTSS_ALPHAARG1], D3DTA_TEXTURE);
  EXPECT_EQ(dev.stageStates[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
  EXPECT_EQ(dev.stageStates[0][D3DTSS_MINFILTER], D3DTEXF_LINEAR);
  EXPECT_EQ(dev.vertexShader, 0x144u);
  dev.SetTexture(0, ScrivelTexture(0));  // drawing changes the texture

  ScrivelSetRenderStates(1);
  EXPECT_EQ(dev.renderStates, render);
  EXPECT_EQ(dev.stageStates, stages);
  EXPECT_EQ(dev.textures, textures);
  EXPECT_EQ(dev.vertexShader, shader);
  // The reference GetTexture added was given back at once.
  EXPECT_EQ(own->AddRef(), 2u);
  own->Release();
  own->Release();
  ScrivelSetRenderStates(7);  // any other mode does nothing
  EXPECT_EQ(dev.renderStates, render);
}

TEST_F(ScrivelDevice, PrintTextBuildsOnceForIdenticalCalls) {
  const int builds = ScrivelPrintCacheBuilds();
  const auto render = dev.renderStates;
  ScrivelPrintText(10, 1, 0.5f, 0xFFD0D0FF, "F1%c F2%c", 1, 2);
  ScrivelPrintText(10, 1, 0.5f, 0xFFD0D0FF, "F1\x01 F2\x02");
  EXPECT_EQ(ScrivelPrintCacheBuilds(), builds + 1);
  ASSERT_EQ(dev.draws.size(), 2u);
  EXPECT_EQ(dev.draws[0].numVertices, 24u);  // six glyphs
  EXPECT_EQ(dev.draws[0].primitiveCount, 12u);
  EXPECT_EQ(dev.draws[0].texture, ScrivelTexture(0));
  EXPECT_EQ(dev.vertexBuffersCreated, 1);
  EXPECT_EQ(dev.renderStates, render);
  // Any change of text, place, size or colour lays the text out again.
  ScrivelPrintText(10, 1, 0.5f, 0xFFD0D0FE, "F1\x01 F2\x02");
  ScrivelPrintText(10, 2, 0.5f, 0xFFD0D0FE, "F1\x01 F2\x02");
  EXPECT_EQ(ScrivelPrintCacheBuilds(), builds + 3);
  // Empty text draws nothing; overlong text is cut at the buffer.
  ScrivelPrintText(10, 1, 0.5f, 0xFFFFFFFF, "%s", "");
  EXPECT_EQ(dev.draws.size(), 4u);
  const std::string big(9000, 'x');
  ScrivelPrintText(0, 0, 0.1f, 0xFFFFFFFF, "%s", big.c_str());
  EXPECT_EQ(dev.draws.back().numVertices, 4u * 4999);
}

TEST_F(ScrivelDevice, DisplayRebuildsOnlyAfterChanges) {
  const int n =
      ScrivelCreateDefaultWindow(1, 6, 60, "DUSKMERE Terrain Shadowing (2 of 4)",
                                 "The light source, which is at infinity, representing the sun or moon, "
                                 "moves across the Z axis.");
  ASSERT_GT(n, 0);
  const auto render = dev.renderStates;
  ScrivelDisplayWindow(n);
  const ScrivelWindow* w = ScrivelGetWindow(n);
  EXPECT_FALSE(w->bNeedsUpdate);
  // Title panel, left title, body panel, two rows (an empty right title has no buffer).
  ASSERT_EQ(dev.draws.size(), 5u);
  EXPECT_EQ(dev.draws[0].texture, ScrivelTexture(1));
  EXPECT_EQ(dev.draws[0].primitiveCount, 18u);
  EXPECT_EQ(dev.draws[1].texture, ScrivelTexture(0));
  EXPECT_EQ(dev.draws[1].numVertices, 4u * 30);  // the title's glyphs without its spaces
  EXPECT_EQ(dev.draws[2].texture, ScrivelTexture(1));
  EXPECT_EQ(dev.renderStates, render);
  const int created = dev.vertexBuffersCreated;
  ScrivelDisplayWindow(n);
  EXPECT_EQ(dev.vertexBuffersCreated, created);
  EXPECT_EQ(dev.draws.size(), 10u);

  // Flat and opaque frames: texture 4, drawn without blending.
  ScrivelSetWindowFlags(n, WIN_FLAT_FRAME | WIN_OPAQUE | WIN_HIDE_TITLE);
  ScrivelDisplayWindow(n);
  EXPECT_EQ(dev.draws[10].texture, ScrivelTexture(4));
  EXPECT_EQ(dev.draws[10].alphaBlend, 0u);
  EXPECT_EQ(dev.renderStates[D3DRS_ALPHABLENDENABLE], render[D3DRS_ALPHABLENDENABLE]);

  // A title longer than its first buffer gets room for all of it.
  ScrivelSetWindowFlags(n, WIN_SHOW_TITLE);
  ScrivelSetWindowTitle(n, 0xFF000000, 0.6f, 0xFFFFFFFF, std::string(900, 'T').c_str(), 0xFFFFFFFF, "right");
  const size_t before = dev.draws.size();
  ScrivelDisplayWindow(n);
  EXPECT_EQ(dev.draws[before + 1].numVertices, 4u * 900);
  EXPECT_EQ(dev.draws[before + 2].numVertices, 4u * 5);
}

TEST_F(ScrivelDevice, ReleaseKeepsTextsAndRebuildsLater) {
  const int n = ScrivelCreateDefaultWindow(1, 6, 60, "Title", "Body text");
  ScrivelDisplayWindow(n);
  ScrivelPrintText(1, 1, 0.5f, 0xFFFFFFFF, "free");
  ScrivelReleaseTextures();
  EXPECT_EQ(dev.live, 0);
  EXPECT_STREQ(ScrivelGetWindow(n)->pTitleLeft, "Title");
  EXPECT_EQ(ScrivelGetWindow(n)->pLineVB[0], nullptr);
  ScrivelDisplayWindow(n);  // resources gone: nothing is made or drawn
  EXPECT_EQ(dev.live, 0);
  ASSERT_TRUE(ScrivelSetTextures(&dev, 640, 480));
  EXPECT_TRUE(ScrivelGetWindow(n)->bNeedsUpdate);
  dev.draws.clear();
  ScrivelDisplayWindow(n);
  EXPECT_EQ(dev.draws.size(), 4u);
}

}  // namespace
