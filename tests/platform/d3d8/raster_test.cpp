// Image tests of the reference rasteriser on a 16 x 16 back buffer.
#include <cmath>
#include <vector>

#include "tests/platform/d3d8/d3d8_fixture.h"

namespace d3d8_testing {
namespace {

class RasterTest : public RefDeviceTest {
 protected:
  // Additive blending, no depth test, no culling: any pixel drawn twice
  // shows.
  void DrawAdditively() {
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
};

TEST_F(RasterTest, AxisAlignedQuadCoversExactlyItsPixels) {
  // Pixel centres sit on integer coordinates: the left and top edges are
  // inside, the right and bottom edges outside.
  ASSERT_EQ(Quad(2, 3, 6, 8, 0xFFFFFFFF), D3D_OK);
  auto px = Pixels();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
      EXPECT_EQ(px[y * 16 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
  }
}

TEST_F(RasterTest, SharedEdgesAreDrawnOnce) {
  DrawAdditively();
  const DWORD c = 0xFF404040;
  // A fan of four triangles around an inner point, with slanted shared edges.
  TLVertex fan[6] = {{7.3f, 8.1f, 0, 1, c},   {1.2f, 0.7f, 0, 1, c},  {14.6f, 2.25f, 0, 1, c},
                     {13.1f, 14.9f, 0, 1, c}, {0.5f, 12.4f, 0, 1, c}, {1.2f, 0.7f, 0, 1, c}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(TLVertex)), D3D_OK);
  int covered = 0;
  for (std::uint32_t p : Pixels()) {
    ASSERT_TRUE(p == 0xFF000000u || (p & 0xFFFFFF) == 0x404040u) << std::hex << p;
    covered += (p & 0xFFFFFF) == 0x404040u;
  }
  EXPECT_GT(covered, 120);
}

TEST_F(RasterTest, JitteredMeshesCoverEveryPixelOnce) {
  // Meshes that tile past the whole surface, drawn additively: a row bound
  // found one pixel off shows as a gap or a pixel drawn twice. Vertices sit
  // on the fixed-point grid, on pixel centres, in rows of one height
  // (horizontal edges) and columns of one x (vertical ones); the coarse
  // meshes reach far outside, where the edge functions are large.
  DrawAdditively();
  const DWORD c = 0xFF404040;
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int mesh = 0; mesh < 40; ++mesh) {
    SCOPED_TRACE(testing::Message() << "mesh " << mesh);
    ClearAll(0xFF000000u);
    const int n = mesh % 4 == 3 ? 2 : 4 + mesh % 4;  // cells per side
    const float lo = mesh % 4 == 3 ? -700.0f : -1.0f, hi = mesh % 4 == 3 ? 900.0f : 17.0f;
    const float cell = (hi - lo) / static_cast<float>(n);
    std::vector<float> gx((n + 1) * (n + 1)), gy(gx.size());
    for (int j = 0; j <= n; ++j) {
      // Every third row of vertices keeps one height.
      const float rowJitter = (j % 3 == 1) ? 0.0f : 1.0f;
      for (int i = 0; i <= n; ++i) {
        float x = lo + cell * static_cast<float>(i), y = lo + cell * static_cast<float>(j);
        if (i > 0 && i < n && i % 3 != 2) x += (static_cast<float>(next() % 97) / 16.0f - 3.0f) * cell / 8.0f;
        if (j > 0 && j < n) y += rowJitter * (static_cast<float>(next() % 97) / 16.0f - 3.0f) * cell / 8.0f;
        if (next() % 4 == 0) {  // onto a pixel centre
          x = std::round(x);
          y = (j > 0 && j < n && rowJitter == 0.0f) ? y : std::round(y);
        }
        if (i == 0 || i == n) x = lo + cell * static_cast<float>(i);
        if (j == 0 || j == n) y = lo + cell * static_cast<float>(j);
        gx[static_cast<std::size_t>(j * (n + 1) + i)] = x;
        gy[static_cast<std::size_t>(j * (n + 1) + i)] = y;
      }
    }
    std::vector<TLVertex> tris;
    auto vertex = [&](int i, int j) {
      std::size_t k = static_cast<std::size_t>(j * (n + 1) + i);
      return TLVertex{gx[k], gy[k], 0, 1, c};
    };
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        TLVertex a = vertex(i, j), b = vertex(i + 1, j), d = vertex(i, j + 1), e = vertex(i + 1, j + 1);
        if ((i + j + mesh) % 2 == 0) {
          tris.insert(tris.end(), {a, b, e, a, e, d});
        } else {
          tris.insert(tris.end(), {a, b, d, b, e, d});
        }
      }
    }
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(tris.size() / 3), tris.data(),
                                   sizeof(TLVertex)),
              D3D_OK);
    auto px = Pixels();
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(px[static_cast<std::size_t>(y * 16 + x)], 0xFF404040u) << x << "," << y;
      }
    }
  }
}

TEST_F(RasterTest, StripTrianglesAlternateOrderUnderCulling) {
  // Four vertices: triangle 0 (v0 v1 v2) is clockwise on screen, and triangle
  // 1 (v1 v2 v3) is taken as (v2 v1 v3), clockwise too.
  const DWORD c = 0xFFFFFFFF;
  TLVertex strip[4] = {{2, 2, 0.5f, 1, c}, {12, 2, 0.5f, 1, c}, {2, 12, 0.5f, 1, c}, {12, 12, 0.5f, 1, c}};
  struct Case {
    DWORD cull;
    bool first, second;
  } cases[] = {{D3DCULL_CCW, true, true}, {D3DCULL_CW, false, false}, {D3DCULL_NONE, true, true}};
  for (const Case& k : cases) {
    ClearAll(0xFF000000u);
    dev->SetRenderState(D3DRS_CULLMODE, k.cull);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TLVertex)), D3D_OK);
    EXPECT_EQ(At(4, 4) == c, k.first) << k.cull;     // inside triangle 0 only
    EXPECT_EQ(At(10, 10) == c, k.second) << k.cull;  // inside triangle 1 only
  }
  // Reversing the strip's first triangle makes both counter-clockwise.
  TLVertex reversed[4] = {strip[1], strip[0], strip[3], strip[2]};
  ClearAll(0xFF000000u);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, reversed, sizeof(TLVertex)), D3D_OK);
  EXPECT_EQ(At(4, 4), 0xFF000000u);
  EXPECT_EQ(At(10, 10), 0xFF000000u);
}

TEST_F(RasterTest, DepthTestAndAlwaysPass) {
  struct Case {
    DWORD zenable, zfunc;
    std::uint32_t expected;
  } cases[] = {{D3DZB_TRUE, D3DCMP_LESSEQUAL, 0xFFFF0000u},
               {D3DZB_TRUE, D3DCMP_ALWAYS, 0xFF00FF00u},
               {D3DZB_TRUE, D3DCMP_GREATER, 0xFF00FF00u},
               {D3DZB_FALSE, D3DCMP_LESSEQUAL, 0xFF00FF00u}};
  for (const Case& k : cases) {
    ClearAll(0xFF000000u);
    dev->SetRenderState(D3DRS_ZENABLE, k.zenable);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ASSERT_EQ(Quad(0, 0, 16, 16, 0xFFFF0000u, 0.25f), D3D_OK);  // near, red
    dev->SetRenderState(D3DRS_ZFUNC, k.zfunc);
    ASSERT_EQ(Quad(4, 4, 12, 12, 0xFF00FF00u, 0.75f), D3D_OK);  // far, green
    EXPECT_EQ(At(8, 8), k.expected) << k.zenable << " " << k.zfunc;
    EXPECT_EQ(At(1, 1), 0xFFFF0000u);
  }
}

TEST_F(RasterTest, SourceAlphaBlending) {
  ClearAll(0xFF0000FFu);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(Quad(0, 0, 16, 16, 0x80FF0000u), D3D_OK);
  std::uint32_t p = At(5, 5);
  EXPECT_EQ(Red(p), 128);   // 255 * 128 / 255
  EXPECT_EQ(Blue(p), 127);  // 255 * 127 / 255, rounded
  EXPECT_EQ(Green(p), 0);
}

TEST_F(RasterTest, GouraudColourIsInterpolated) {
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  TLVertex v[4] = {{0, 0, 0.5f, 1, 0xFF000000u},
                   {16, 0, 0.5f, 1, 0xFFFF0000u},
                   {0, 16, 0.5f, 1, 0xFF000000u},
                   {16, 16, 0.5f, 1, 0xFFFF0000u}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), D3D_OK);
  for (int x = 0; x < 16; ++x) EXPECT_NEAR(Red(At(x, 7)), x * 255.0 / 16.0, 0.51) << x;
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), D3D_OK);
  EXPECT_EQ(Red(At(3, 2)), 0);      // triangle 0: colour of v0
  EXPECT_EQ(Red(At(14, 13)), 255);  // triangle 1: colour of v1
}

TEST_F(RasterTest, BilinearModulateOnA4R4G4B4Texture) {
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  WORD texels[2] = {0xF000, 0xFFFF};  // opaque black, opaque white
  std::memcpy(lr.pBits, texels, sizeof(texels));
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  dev->SetVertexShader(kTexFormat);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const DWORD grey = 0xFF808080u;
  TexVertex v[4] = {{0, 0, 0.5f, 1, grey, 0, 0},
                    {8, 0, 0.5f, 1, grey, 1, 0},
                    {0, 4, 0.5f, 1, grey, 0, 1},
                    {8, 4, 0.5f, 1, grey, 1, 1}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), D3D_OK);
  // Pixel i samples u = i / 8, i.e. texel coordinate i / 4 - 0.5 between the
  // centres of texel 0 (black) and texel 1 (white); then times grey 128/255.
  const int expected[8] = {0, 0, 0, 32, 64, 96, 128, 128};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(Red(At(i, 1)), expected[i], 1) << i;
  dev->SetTexture(0, nullptr);
  EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(RasterTest, Exp2FogOnEyeDepth) {
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u);
  float density = 0.005f;
  DWORD bits;
  std::memcpy(&bits, &density, 4);
  dev->SetRenderState(D3DRS_FOGDENSITY, bits);
  struct Case {
    float w;
    int expected;  // 255 * exp(-(0.005 w)^2), rounded
  } cases[] = {{1.0f, 255}, {100.0f, 199}, {200.0f, 94}, {300.0f, 27}, {600.0f, 0}};
  for (const Case& k : cases) {
    ClearAll(0xFF000000u);
    ASSERT_EQ(Quad(0, 0, 16, 16, 0xFFFFFFFFu, 0.5f, 1.0f / k.w), D3D_OK);
    EXPECT_EQ(Red(At(8, 8)), k.expected) << k.w;
  }
  // Fog colour mixes in; fog off leaves the colour.
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF909090u);
  ASSERT_EQ(Quad(0, 0, 16, 16, 0xFF000000u, 0.5f, 1.0f / 300.0f), D3D_OK);
  EXPECT_EQ(Red(At(8, 8)), 0x90 - (0x90 * 27 + 127) / 255);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  ASSERT_EQ(Quad(0, 0, 16, 16, 0xFFFFFFFFu, 0.5f, 1.0f / 300.0f), D3D_OK);
  EXPECT_EQ(Red(At(8, 8)), 255);
}

TEST_F(RasterTest, LineListPixels) {
  const DWORD c = 0xFFFFFFFF;
  TLVertex lines[4] = {{2, 5, 0.5f, 1, c}, {10, 5, 0.5f, 1, c}, {13, 1, 0.5f, 1, c}, {13, 9, 0.5f, 1, c}};
  for (DWORD last : {TRUE, FALSE}) {
    ClearAll(0xFF000000u);
    dev->SetRenderState(D3DRS_LASTPIXEL, last);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(TLVertex)), D3D_OK);
    auto px = Pixels();
    int lit = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        bool horizontal = y == 5 && x >= 2 && x <= (last ? 10 : 9);
        bool vertical = x == 13 && y >= 1 && y <= (last ? 9 : 8);
        EXPECT_EQ(px[y * 16 + x] == c, horizontal || vertical) << x << "," << y << " last " << last;
        lit += px[y * 16 + x] == c;
      }
    }
    EXPECT_EQ(lit, last ? 18 : 16);
  }
}

TEST_F(RasterTest, UntransformedTriangleIsClippedAtTheNearPlane) {
  // Identity world and view; a projection with near plane 1 and far 10.
  D3DMATRIX proj{};
  proj._11 = 1;
  proj._22 = 1;
  proj._33 = 10.0f / 9.0f;
  proj._34 = 1;
  proj._43 = -10.0f / 9.0f;
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetVertexShader(kLandFormat);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // One vertex behind the eye: the visible part must still be drawn; it
  // reaches past the top and the sides of the viewport.
  LandVertex tri[3] = {{-4, -4, 5, 0, 1, 0}, {4, -4, 5, 0, 1, 0}, {0, 4, -1, 0, 1, 0}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(LandVertex)), D3D_OK);
  auto px = Pixels();
  int lit = 0;
  for (std::uint32_t p : px) lit += p == 0xFFFFFFFFu;  // default colour: white
  EXPECT_GT(lit, 100);
  EXPECT_EQ(px[14 * 16 + 8], 0xFFFFFFFFu);  // just above the front edge (y = 14.4)
  EXPECT_EQ(px[15 * 16 + 8], 0xFF000000u);  // below it
  EXPECT_EQ(px[0 * 16 + 8], 0xFFFFFFFFu);   // the top row, reached by the clipped part
}

TEST_F(RasterTest, SameCallsGiveTheSameBytes) {
  auto draw = [](IDirect3DDevice8* d) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF909090u, 1.0f, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
    d->SetRenderState(D3DRS_FOGDENSITY, 0x3BA3D70Au);  // 0.005f
    d->SetVertexShader(kTLFormat);
    TLVertex v[5] = {{0.3f, 0.1f, 0.2f, 0.01f, 0x80FF2040u},
                     {15.7f, 1.3f, 0.4f, 0.007f, 0xC020FF10u},
                     {1.1f, 15.2f, 0.6f, 0.004f, 0x401030FFu},
                     {14.2f, 14.9f, 0.9f, 0.02f, 0xFFFFFFFFu},
                     {7.5f, 3.3f, 0.1f, 0.05f, 0x20000000u}};
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 3, v, sizeof(TLVertex));
  };
  IDirect3DDevice8* second = nullptr;
  ASSERT_EQ(CreateDevice(FakeWindow(), kSize, kSize, &second), D3D_OK);
  IDirect3DSurface8* secondDepth = nullptr;
  ASSERT_EQ(second->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16, D3DMULTISAMPLE_NONE, &secondDepth),
            D3D_OK);
  ASSERT_EQ(second->SetRenderTarget(nullptr, secondDepth), D3D_OK);
  second->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  EXPECT_EQ(secondDepth->Release(), 0u);  // the device keeps it attached
  draw(dev);
  draw(second);
  auto a = Pixels(dev);
  EXPECT_EQ(a, Pixels(second));
  draw(dev);
  EXPECT_EQ(a, Pixels(dev));
  EXPECT_EQ(second->Release(), 0u);
}

}  // namespace
}  // namespace d3d8_testing
