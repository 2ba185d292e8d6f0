// Golden images of the reference rasteriser: scenes covering the states the
// device draws with (triangles, strips, lines, points, wireframe, textures
// with point and linear filtering in each addressing mode, two stages,
// blending, alpha test, write masks, dither, the fog modes, depth functions
// and every depth format, clipping of transformed and untransformed vertices)
// and the demonstration-like frame of the benchmark, each reduced to an
// FNV-1a 64 hash of the colour and depth bytes.
//
// The reference device is the standard every image is compared against: any
// change of these hashes is a change of its output, and a faster rasteriser
// must keep them exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/d3d8_objects.h"
#include "platform/d3d8/d3d8_test.h"
#include "tests/platform/d3d8/demo_frame.h"
#include "tests/platform/d3d8/draw_stream.h"
#include "tests/platform/d3d8/picture_diff.h"

namespace d3d8_testing {
namespace {

std::uint64_t Fnv1a(const d3d8::SurfaceData& s) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  UINT rowBytes = s.width * d3d8::FormatBytes(s.format);
  for (UINT y = 0; y < s.height; ++y) {
    const BYTE* row = s.Row(y);
    for (UINT i = 0; i < rowBytes; ++i) {
      h ^= row[i];
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

// With TORVANE_GOLDEN_DUMP set to a folder, each hashed colour surface is
// also written there as a PPM picture, to see what a changed hash shows.
void Dump(const d3d8::SurfaceData& s, const std::string& name) {
  const char* dir = std::getenv("TORVANE_GOLDEN_DUMP");
  if (dir == nullptr || d3d8::IsDepthFormat(s.format)) return;
  std::string path = std::string(dir) + "/" + name + ".ppm";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%u %u\n255\n", s.width, s.height);
  UINT bytes = d3d8::FormatBytes(s.format);
  for (UINT y = 0; y < s.height; ++y) {
    for (UINT x = 0; x < s.width; ++x) {
      std::uint32_t c = d3d8::ReadPixel(s.format, s.Row(y) + static_cast<std::size_t>(x) * bytes);
      unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                              static_cast<unsigned char>(c)};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
}

std::uint64_t SurfaceHash(IDirect3DSurface8* surface, const std::string& name = "") {
  const d3d8::SurfaceData& data = static_cast<d3d8::SurfaceImpl*>(surface)->data;
  if (!name.empty()) Dump(data, name);
  return Fnv1a(data);
}

struct Hashes {
  std::uint64_t colour, depth;
};

// The streams' deterministic generator (no library distributions, whose
// output may differ between implementations).
using Rng = d3d8_stream::Source;

struct TVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2
  float x, y, z, rhw;
  DWORD color;
  float u0, v0, u1, v1;
};
constexpr DWORD kTVertexFormat = 0x244;

struct UVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2
  float x, y, z;
  DWORD color;
  float u0, v0, u1, v1;
};
constexpr DWORD kUVertexFormat = 0x242;

using d3d8_stream::Coordinate;

TVertex RandomTVertex(Rng& rng, float w, float h) {
  TVertex v;
  v.x = Coordinate(rng, w);
  v.y = Coordinate(rng, h);
  v.z = rng.Uniform(-0.1f, 1.1f);
  v.rhw = 1.0f / rng.Uniform(1.0f, 600.0f);
  v.color = rng.Next();
  v.u0 = rng.Uniform(-2.0f, 3.0f);
  v.v0 = rng.Uniform(-2.0f, 3.0f);
  v.u1 = rng.Uniform(-0.5f, 1.5f);
  v.v1 = rng.Uniform(-0.5f, 1.5f);
  return v;
}

using d3d8_stream::RandomTexture;

void SetFloat(IDirect3DDevice8* dev, D3DRENDERSTATETYPE state, float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  dev->SetRenderState(state, bits);
}

// What a scene is drawn on, and how.
struct Scene {
  const char* name;
  UINT width, height;
  D3DFORMAT colour;  // D3DFMT_A8R8G8B8: the back buffer; others a render target
  D3DFORMAT depth;
  std::function<void(IDirect3DDevice8*, IDirect3DTexture8* const*)> draw;
  Hashes expected;
};

// Random transformed triangles as a list, a strip and a fan.
void DrawTriangles(IDirect3DDevice8* dev, std::uint64_t seed, UINT w, UINT h, int count) {
  Rng rng(seed);
  std::vector<TVertex> v;
  for (int i = 0; i < 3 * count; ++i)
    v.push_back(RandomTVertex(rng, static_cast<float>(w), static_cast<float>(h)));
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(count), v.data(), sizeof(TVertex)),
            D3D_OK);
  // A strip of small neighbouring triangles sharing edges.
  std::vector<TVertex> strip;
  for (int i = 0; i < 40; ++i) {
    TVertex t = RandomTVertex(rng, static_cast<float>(w), static_cast<float>(h));
    t.x = static_cast<float>(w) * (static_cast<float>(i / 2) / 20.0f) + rng.Uniform(-1.0f, 1.0f);
    t.y = static_cast<float>(h) * (i % 2 ? 0.7f : 0.3f) + rng.Uniform(-3.0f, 3.0f);
    strip.push_back(t);
  }
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 38, strip.data(), sizeof(TVertex)), D3D_OK);
  std::vector<TVertex> fan;
  for (int i = 0; i < 8; ++i) fan.push_back(RandomTVertex(rng, static_cast<float>(w), static_cast<float>(h)));
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 6, fan.data(), sizeof(TVertex)), D3D_OK);
}

void DrawLines(IDirect3DDevice8* dev, std::uint64_t seed, UINT w, UINT h, int count) {
  Rng rng(seed);
  std::vector<TVertex> v;
  for (int i = 0; i < 2 * count; ++i)
    v.push_back(RandomTVertex(rng, static_cast<float>(w), static_cast<float>(h)));
  dev->SetRenderState(D3DRS_LASTPIXEL, TRUE);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(count / 2), v.data(), sizeof(TVertex)),
            D3D_OK);
  dev->SetRenderState(D3DRS_LASTPIXEL, FALSE);
  EXPECT_EQ(
      dev->DrawPrimitiveUP(D3DPT_LINESTRIP, static_cast<UINT>(count - 1), v.data() + count, sizeof(TVertex)),
      D3D_OK);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(count), v.data(), sizeof(TVertex)),
            D3D_OK);
}

void Textured(IDirect3DDevice8* dev, IDirect3DTexture8* tex, DWORD filter, DWORD addressU, DWORD addressV) {
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, addressU);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSV, addressV);
}

void SourceAlphaBlend(IDirect3DDevice8* dev) {
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// A device type and, for SW, its number of worker threads.
struct DeviceChoice {
  D3DDEVTYPE type;
  unsigned workers;
  DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  std::string Name() const {
    if (type == D3DDEVTYPE_HAL)
      return behaviour == D3DCREATE_SOFTWARE_VERTEXPROCESSING ? "HAL" : "HAL with hardware T&L";
    return type == D3DDEVTYPE_REF ? "REF" : "SW with " + std::to_string(workers) + " worker(s)";
  }
};
// REF, and SW with one worker, two, and more than there are bands of some
// scenes' rows.
const DeviceChoice kDevices[] = {
    {D3DDEVTYPE_REF, 0}, {D3DDEVTYPE_SW, 1}, {D3DDEVTYPE_SW, 2}, {D3DDEVTYPE_SW, 7}};

// The colour target as 0xAARRGGBB, row by row, copied out through the
// device (a GPU device's pixels reach memory when they are asked for).
std::vector<std::uint32_t> Pixels(IDirect3DSurface8* surface) {
  std::vector<std::uint32_t> out;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  IDirect3DDevice8* dev = nullptr;
  surface->GetDevice(&dev);
  IDirect3DSurface8* copy = nullptr;
  EXPECT_EQ(dev->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy), D3D_OK);
  if (copy != nullptr) {
    EXPECT_EQ(dev->CopyRects(surface, nullptr, 0, copy, nullptr), D3D_OK);
  }
  dev->Release();
  if (copy == nullptr) return out;
  const d3d8::SurfaceData& s = static_cast<d3d8::SurfaceImpl*>(copy)->data;
  const UINT bytes = d3d8::FormatBytes(s.format);
  for (UINT y = 0; y < s.height; ++y) {
    for (UINT x = 0; x < s.width; ++x) out.push_back(d3d8::ReadPixel(s.format, s.Row(y) + x * bytes));
  }
  copy->Release();
  return out;
}

// `pixels`, when given, receives the colour target.
Hashes Render(const Scene& scene, DeviceChoice device = kDevices[0],
              std::vector<std::uint32_t>* pixels = nullptr) {
  d3d8test::Reset();
  d3d8test::SetSwWorkers(device.workers);
  if (device.type == D3DDEVTYPE_HAL) d3d8test::UseOpenGlHal(0);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  EXPECT_NE(d3d, nullptr);
  IDirect3DDevice8* dev = nullptr;
  EXPECT_EQ(d3d8_stream::CreateWindowedDevice(d3d, device.type, scene.width, scene.height, &dev,
                                              device.behaviour),
            D3D_OK);
  if (!dev) return {};
  IDirect3DSurface8* target = nullptr;
  if (scene.colour == D3DFMT_A8R8G8B8) {
    dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
  } else {
    EXPECT_EQ(
        dev->CreateRenderTarget(scene.width, scene.height, scene.colour, D3DMULTISAMPLE_NONE, FALSE, &target),
        D3D_OK);
  }
  IDirect3DSurface8* depth = nullptr;
  EXPECT_EQ(
      dev->CreateDepthStencilSurface(scene.width, scene.height, scene.depth, D3DMULTISAMPLE_NONE, &depth),
      D3D_OK);
  EXPECT_EQ(dev->SetRenderTarget(target, depth), D3D_OK);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetVertexShader(kTVertexFormat);
  IDirect3DTexture8* textures[2] = {RandomTexture(dev, 16, 16, 7), RandomTexture(dev, 8, 32, 11)};
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0), D3D_OK);
  dev->BeginScene();
  scene.draw(dev, textures);
  dev->EndScene();
  Hashes h{SurfaceHash(target, scene.name), SurfaceHash(depth)};
  if (pixels) *pixels = Pixels(target);
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  for (IDirect3DTexture8* t : textures) {
    if (t) t->Release();
  }
  target->Release();
  depth->Release();
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  d3d8test::Reset();
  return h;
}

const Scene kScenes[] = {
    {"GouraudDepthD16",
     97,
     61,
     D3DFMT_A8R8G8B8,
     D3DFMT_D16,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const*) {
       DrawTriangles(dev, 1, 97, 61, 120);
       // Partial clears, then more triangles under the default culling.
       D3DRECT rects[2] = {{3, 4, 40, 30}, {50, 10, 200, 20}};
       dev->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 0.5f, 0);
       dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
       DrawTriangles(dev, 2, 97, 61, 60);
     },
     {0xDB3A147F0AD409BEull, 0x07B8E0949C903C21ull}},
    {"Exp2FogBlendViewportD24X8",
     90,
     70,
     D3DFMT_A8R8G8B8,
     D3DFMT_D24X8,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const*) {
       D3DVIEWPORT8 vp{7, 5, 70, 55, 0.0f, 1.0f};
       dev->SetViewport(&vp);
       dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
       dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF336699u);
       SetFloat(dev, D3DRS_FOGDENSITY, 0.005f);
       DrawTriangles(dev, 3, 90, 70, 60);
       SourceAlphaBlend(dev);
       dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
       DrawTriangles(dev, 4, 90, 70, 80);
     },
     {0x89C7ACC06E7F82A6ull, 0x972B7870FAAB5B59ull}},
    {"PointTextureWrapExpFogD32",
     64,
     64,
     D3DFMT_A8R8G8B8,
     D3DFMT_D32,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       Textured(dev, tex[0], D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
       dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
       dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFC08040u);
       SetFloat(dev, D3DRS_FOGDENSITY, 0.01f);
       DrawTriangles(dev, 5, 64, 64, 80);
       dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
       Textured(dev, tex[1], D3DTEXF_POINT, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP);
       DrawTriangles(dev, 6, 64, 64, 80);
     },
     {0x393BE92971425A73ull, 0x7DB438BF55009280ull}},
    {"LinearTextureFlatLinearFogD24S8",
     80,
     48,
     D3DFMT_A8R8G8B8,
     D3DFMT_D24S8,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP);
       SourceAlphaBlend(dev);
       dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
       dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
       SetFloat(dev, D3DRS_FOGSTART, 10.0f);
       SetFloat(dev, D3DRS_FOGEND, 400.0f);
       DrawTriangles(dev, 7, 80, 48, 80);
       dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
       Textured(dev, tex[1], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
       DrawTriangles(dev, 8, 80, 48, 80);
     },
     {0x7E97C1FB5F00EF00ull, 0xE4F027F9FF020444ull}},
    {"DitherR5G6B5GreaterD15S1",
     72,
     40,
     D3DFMT_R5G6B5,
     D3DFMT_D15S1,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.0f, 1);
       dev->SetRenderState(D3DRS_DITHERENABLE, TRUE);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
       Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
       DrawTriangles(dev, 9, 72, 40, 60);
       dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_NOTEQUAL);
       SourceAlphaBlend(dev);
       DrawTriangles(dev, 10, 72, 40, 60);
     },
     {0xA19B8DF8CC210381ull, 0x040C1F57E114F997ull}},
    {"AdditiveAlphaTestMaskX1R5G5B5",
     66,
     50,
     D3DFMT_X1R5G5B5,
     D3DFMT_D16,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       dev->SetRenderState(D3DRS_DITHERENABLE, TRUE);
       dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
       dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
       dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
       dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
       dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
       dev->SetRenderState(D3DRS_ALPHAREF, 0x40);
       Textured(dev, tex[1], D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR);
       DrawTriangles(dev, 11, 66, 50, 60);
       dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN);
       dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
       DrawTriangles(dev, 12, 66, 50, 60);
     },
     {0x03E5C4E685DD1AEDull, 0xE068D095739B2466ull}},
    {"TwoStagesBlendModesD24X8",
     70,
     70,
     D3DFMT_X8R8G8B8,
     D3DFMT_D24X8,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       dev->SetTexture(1, tex[1]);
       dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
       dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
       dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
       dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
       dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
       dev->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_POINT);
       dev->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
       DrawTriangles(dev, 13, 70, 70, 60);
       dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
       dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
       dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTCOLOR);
       dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
       dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
       DrawTriangles(dev, 14, 70, 70, 40);
       dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
       dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHINVSRCALPHA);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
       DrawTriangles(dev, 15, 70, 70, 40);
     },
     {0xD5F00468648D94E5ull, 0x72D07E655A603267ull}},
    {"WireframePointsLinesFogD16",
     80,
     60,
     D3DFMT_A8R8G8B8,
     D3DFMT_D16,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
       dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF909090u);
       SetFloat(dev, D3DRS_FOGDENSITY, 0.004f);
       dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
       DrawTriangles(dev, 16, 80, 60, 30);
       dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
       DrawTriangles(dev, 17, 80, 60, 30);
       dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
       DrawLines(dev, 18, 80, 60, 60);
       SourceAlphaBlend(dev);
       Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
       DrawLines(dev, 19, 80, 60, 60);
     },
     {0x12C429D6134832D6ull, 0xF60E7A3B66833723ull}},
    {"UntransformedClippedLitD32",
     88,
     66,
     D3DFMT_A8R8G8B8,
     D3DFMT_D32,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       D3DXMATRIX world, view, proj;
       D3DXVECTOR3 eye(0, 3, -12), at(0, 0, 0), up(0, 1, 0);
       D3DXMatrixRotationY(&world, 0.7f);
       D3DXMatrixLookAtLH(&view, &eye, &at, &up);
       D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 88.0f / 66.0f, 1.0f, 30.0f);
       dev->SetTransform(D3DTS_WORLD, &world);
       dev->SetTransform(D3DTS_VIEW, &view);
       dev->SetTransform(D3DTS_PROJECTION, &proj);
       D3DVIEWPORT8 vp{4, 6, 76, 52, 0.1f, 0.9f};
       dev->SetViewport(&vp);
       dev->SetVertexShader(kUVertexFormat);
       Rng rng(20);
       std::vector<UVertex> v;
       for (int i = 0; i < 300; ++i) {
         v.push_back(UVertex{rng.Uniform(-14.0f, 14.0f), rng.Uniform(-8.0f, 8.0f), rng.Uniform(-16.0f, 30.0f),
                             rng.Next(), rng.Uniform(-1.0f, 2.0f), rng.Uniform(-1.0f, 2.0f),
                             rng.Uniform(0.0f, 1.0f), rng.Uniform(0.0f, 1.0f)});
       }
       dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
       SetFloat(dev, D3DRS_FOGDENSITY, 0.05f);
       EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 60, v.data(), sizeof(UVertex)), D3D_OK);
       dev->SetRenderState(D3DRS_LIGHTING, TRUE);
       dev->SetRenderState(D3DRS_AMBIENT, 0xFF4080C0u);
       dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
       Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP);
       EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 60, v.data() + 180, sizeof(UVertex)), D3D_OK);
       EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 40, v.data() + 100, sizeof(UVertex)), D3D_OK);
       EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_LINESTRIP, 40, v.data() + 40, sizeof(UVertex)), D3D_OK);
     },
     {0x95D86F835D6B5846ull, 0x7A5CA21E8286420Dull}},
    // The specialised spans: one bilinear (wrapping) or point-sampled stage
    // modulating Gouraud colour under perspective, each alpha source, with and
    // without blending, fog and depth, drawn on a back buffer wide enough for
    // spans of every length.
    {"SpanTextureAlphaKindsD16",
     101,
     67,
     D3DFMT_A8R8G8B8,
     D3DFMT_D16,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       SourceAlphaBlend(dev);
       DrawTriangles(dev, 21, 101, 67, 90);
       Textured(dev, tex[1], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
       DrawTriangles(dev, 22, 101, 67, 90);
       dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
       dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
       dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
       dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF5080A0u);
       SetFloat(dev, D3DRS_FOGDENSITY, 0.006f);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
       DrawTriangles(dev, 23, 101, 67, 60);
       Textured(dev, tex[0], D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP);
       SourceAlphaBlend(dev);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_NOTEQUAL);
       DrawTriangles(dev, 24, 101, 67, 60);
       dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
       dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
       Textured(dev, tex[1], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       DrawTriangles(dev, 25, 101, 67, 40);
     },
     {0x8F9223A3DA457169ull, 0xDFBAA296DE274DE7ull}},
    // Constant w (rhw 1 at every vertex, as overlays draw) and constant colour
    // along rows, Gouraud and flat, with exponential fog, blending and the
    // other depth functions on a 24-bit depth buffer with stencil.
    {"SpanConstantWFlatFogD24S8",
     93,
     59,
     D3DFMT_X8R8G8B8,
     D3DFMT_D24S8,
     [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
       Rng rng(26);
       std::vector<TVertex> v;
       for (int i = 0; i < 240; ++i) {
         TVertex t = RandomTVertex(rng, 93.0f, 59.0f);
         t.rhw = 1.0f;
         if (i % 6 < 3) t.color = 0x80C04020u;  // every other triangle one colour
         v.push_back(t);
       }
       dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
       dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF203040u);
       SetFloat(dev, D3DRS_FOGDENSITY, 0.3f);
       EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 40, v.data(), sizeof(TVertex)), D3D_OK);
       SourceAlphaBlend(dev);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
       dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
       EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 40, v.data() + 120, sizeof(TVertex)), D3D_OK);
       DrawTriangles(dev, 27, 93, 59, 60);
       Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
       DrawTriangles(dev, 28, 93, 59, 60);
       dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
       dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
       dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
       EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 80, v.data(), sizeof(TVertex)), D3D_OK);
     },
     {0x9B741D66EABFF9BEull, 0x0B9D65F74540792Full}},
};

class GoldenTest : public ::testing::TestWithParam<int> {};

// Every device draws every scene with the same bytes.
TEST_P(GoldenTest, SceneBytesAreUnchanged) {
  const Scene& scene = kScenes[GetParam()];
  for (const DeviceChoice& device : kDevices) {
    Hashes h = Render(scene, device);
    char got[80];
    std::snprintf(got, sizeof(got), "{0x%016llXull, 0x%016llXull}", static_cast<unsigned long long>(h.colour),
                  static_cast<unsigned long long>(h.depth));
    EXPECT_EQ(h.colour, scene.expected.colour) << scene.name << " on " << device.Name() << " " << got;
    EXPECT_EQ(h.depth, scene.expected.depth) << scene.name << " on " << device.Name() << " " << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenTest, ::testing::Range(0, static_cast<int>(std::size(kScenes))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kScenes[info.param].name);
                         });

// The HAL (OpenGL) draws every scene as REF does, within thresholds, with
// vertices transformed on the CPU and in its vertex shader. Depth formats
// the HAL does not store are drawn on both with one it does.
//
// Two kinds of pictures: the scenes here are stress tests (hundreds of
// random, overlapping, translucent triangles with extreme depths, random
// textures whose every texel is an edge), where a rounding difference in one
// layer shows through every later one; the demonstration's frame is a
// picture as users see it. Each has its own thresholds, measured on Mesa's
// CPU OpenGL with a margin.
struct HalThresholds {
  double mean;            // mean largest channel difference per pixel
  double differingOver8;  // fraction of pixels apart by more than 8
  int largestInterior;    // largest difference away from edges
  double interiorOver2;   // fraction of the interior apart by more than 2
};
// Measured at most: mean 6.5, over 8 0.19, interior 42, interior over 2 0.15.
constexpr HalThresholds kStressThresholds{8.0, 0.25, 48, 0.20};
// 16-bit targets: REF dithers and truncates to 5 or 6 bits at every write,
// the HAL blends in 8 bits and truncates once when read back.
// Measured at most: mean 15.6, over 8 0.65, interior 17, interior over 2 1.0.
constexpr HalThresholds kStress16Thresholds{20.0, 0.80, 24, 1.0};
// Measured at most: mean 0.74, over 8 0.0075, interior 33 (single pixels on
// the fogged horizon), interior over 2 0.0014.
constexpr HalThresholds kDemoThresholds{1.0, 0.01, 40, 0.002};

D3DFORMAT HalDepthFormat(D3DFORMAT f) {
  if (f == D3DFMT_D32) return D3DFMT_D24X8;
  if (f == D3DFMT_D15S1 || f == D3DFMT_D16_LOCKABLE) return D3DFMT_D16;
  return f;
}

bool HalAvailable() {
  d3d8test::Reset();
  const bool ok = d3d8test::UseOpenGlHal(0);
  d3d8test::Reset();
  return ok;
}

void ExpectWithin(const PictureDiff& d, const HalThresholds& t, const std::string& what) {
  std::printf("%s: %s\n", what.c_str(), d.Text().c_str());
  EXPECT_LE(d.mean, t.mean) << what << ": " << d.Text();
  EXPECT_LE(d.differingOver8, t.differingOver8) << what << ": " << d.Text();
  EXPECT_LE(d.largestInterior, t.largestInterior) << what << ": " << d.Text();
  EXPECT_LE(d.interiorOver2, t.interiorOver2) << what << ": " << d.Text();
}

TEST_P(GoldenTest, HalMatchesRefWithinThresholds) {
  if (!HalAvailable()) GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
  Scene scene = kScenes[GetParam()];
  scene.depth = HalDepthFormat(scene.depth);
  std::vector<std::uint32_t> ref, hal;
  Render(scene, kDevices[0], &ref);
  for (DWORD behaviour : {DWORD{D3DCREATE_SOFTWARE_VERTEXPROCESSING}, DWORD{D3DCREATE_MIXED_VERTEXPROCESSING}}) {
    const DeviceChoice device{D3DDEVTYPE_HAL, 0, behaviour};
    Render(scene, device, &hal);
    const bool wide = scene.colour == D3DFMT_A8R8G8B8 || scene.colour == D3DFMT_X8R8G8B8;
    ExpectWithin(ComparePictures(ref, hal, static_cast<int>(scene.width), static_cast<int>(scene.height)),
                 wide ? kStressThresholds : kStress16Thresholds, std::string(scene.name) + " on " + device.Name());
  }
}

// Small triangles (runs of one to a few pixels) drawn in a viewport whose
// left edge is not at the target's, under states that take SW's specialised
// span form, give REF's bytes (one fragment at a time).
TEST(SpanFormTest, SpecialisedFormMatchesTheGeneralForm) {
  struct Case {
    const char* name;
    D3DFORMAT depth;
    std::function<void(IDirect3DDevice8*, IDirect3DTexture8* const*)> states;
    float texScale = 1.0f;  // texture coordinates times this
  };
  auto linearBlend = [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
    Textured(dev, tex[0], D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
    SourceAlphaBlend(dev);
  };
  const Case cases[] = {
      {"GouraudExp2FogD16", D3DFMT_D16,
       [](IDirect3DDevice8* dev, IDirect3DTexture8* const*) {
         dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
         dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
         SetFloat(dev, D3DRS_FOGDENSITY, 0.004f);
       }},
      {"FlatLessD24X8", D3DFMT_D24X8,
       [](IDirect3DDevice8* dev, IDirect3DTexture8* const*) {
         dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
         dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
       }},
      {"TexturedBlendD16", D3DFMT_D16, linearBlend},
      // Texel coordinates far out and very near zero, around the ranges
      // where the sampler's arithmetic changes form.
      {"TexturedFarCoordinatesD16", D3DFMT_D16, linearBlend, 3.0e5f},
      {"TexturedTinyCoordinatesD16", D3DFMT_D16, linearBlend, 2.0e-8f},
      {"TexturedPointFogBlendD32", D3DFMT_D32,
       [](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
         Textured(dev, tex[1], D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP);
         dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
         dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
         SetFloat(dev, D3DRS_FOGDENSITY, 0.01f);
         SourceAlphaBlend(dev);
       }},
  };
  // 600 triangles a few pixels across, half of them by the viewport's left
  // edge.
  auto smallTriangles = [](IDirect3DDevice8* dev, float texScale) {
    Rng rng(99);
    std::vector<TVertex> v;
    for (int i = 0; i < 600; ++i) {
      TVertex a = RandomTVertex(rng, 53.0f, 40.0f);
      float cx = rng.OneIn(2) ? rng.Uniform(0.0f, 9.0f) : rng.Uniform(0.0f, 53.0f);
      float cy = rng.Uniform(0.0f, 40.0f);
      for (int k = 0; k < 3; ++k) {
        TVertex t = a;
        t.x = cx + rng.Uniform(-4.0f, 4.0f);
        t.y = cy + rng.Uniform(-4.0f, 4.0f);
        t.color = rng.Next();
        t.u0 = (t.u0 + rng.Uniform(-0.3f, 0.3f)) * texScale;
        t.v0 = (t.v0 + rng.Uniform(-0.3f, 0.3f)) * texScale;
        v.push_back(t);
      }
    }
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 600, v.data(), sizeof(TVertex)), D3D_OK);
  };
  // Axis-aligned quads of one depth each: long runs over a few texel
  // columns (magnified), u rising or falling and crossing the wrap.
  auto panels = [](IDirect3DDevice8* dev, float texScale) {
    Rng rng(7);
    std::vector<TVertex> v;
    for (int i = 0; i < 40; ++i) {
      float x0 = rng.Uniform(-5.0f, 40.0f), y0 = rng.Uniform(-3.0f, 36.0f);
      float x1 = x0 + rng.Uniform(9.0f, 45.0f), y1 = y0 + rng.Uniform(2.0f, 10.0f);
      float u0 = rng.Uniform(-3.0f, 3.0f) * texScale, u1 = u0 + rng.Uniform(-1.0f, 1.0f) * texScale;
      float v0 = rng.Uniform(-3.0f, 3.0f), v1 = v0 + rng.Uniform(-0.5f, 0.5f);
      float z = rng.Uniform(0.0f, 1.0f), rhw = 1.0f / rng.Uniform(1.0f, 400.0f);
      DWORD colour = rng.Next();
      TVertex corner[4] = {{x0, y0, z, rhw, colour, u0, v0, 0, 0},
                           {x1, y0, z, rhw, colour, u1, v0, 0, 0},
                           {x0, y1, z, rhw, colour, u0, v1, 0, 0},
                           {x1, y1, z, rhw, colour, u1, v1, 0, 0}};
      for (int k : {0, 1, 2, 2, 1, 3}) v.push_back(corner[k]);
    }
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 80, v.data(), sizeof(TVertex)), D3D_OK);
  };
  for (const Case& c : cases) {
    Hashes h[2];
    for (int general = 0; general < 2; ++general) {
      auto draw = [&](IDirect3DDevice8* dev, IDirect3DTexture8* const* tex) {
        D3DVIEWPORT8 vp{3, 2, 41, 35, 0.0f, 1.0f};
        dev->SetViewport(&vp);
        c.states(dev, tex);
        smallTriangles(dev, c.texScale);
        panels(dev, c.texScale);
      };
      h[general] = Render(Scene{c.name, 53, 40, D3DFMT_A8R8G8B8, c.depth, draw, {}},
                          general ? kDevices[0] : kDevices[1]);
    }
    EXPECT_EQ(h[0].colour, h[1].colour) << c.name;
    EXPECT_EQ(h[0].depth, h[1].depth) << c.name;
  }
}

// The benchmark's frame, at its size and at others with the other depth
// formats.
struct DemoCase {
  UINT width, height;
  D3DFORMAT depth;
  Hashes expected;
};

class GoldenDemoTest : public ::testing::TestWithParam<DemoCase> {};

TEST_P(GoldenDemoTest, DemoFrameBytesAreUnchanged) {
  const DemoCase& k = GetParam();
  for (const DeviceChoice& device : kDevices) {
    d3d8test::Reset();
    d3d8test::SetSwWorkers(device.workers);
    Hashes h{};
    {
      d3d8_demo::DemoFrame frame(k.width, k.height, k.depth, device.type);
      ASSERT_TRUE(frame.ok());
      frame.Draw(false);
      IDirect3DSurface8* back = nullptr;
      ASSERT_EQ(frame.device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
      h = Hashes{SurfaceHash(back, "Demo" + std::to_string(k.width)), SurfaceHash(frame.depth())};
      back->Release();
      // Presenting and drawing again gives the same bytes.
      frame.Draw(true);
      frame.Draw(false);
      ASSERT_EQ(frame.device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
      EXPECT_EQ(SurfaceHash(back), h.colour);
      back->Release();
    }
    d3d8test::Reset();
    char got[80];
    std::snprintf(got, sizeof(got), "{0x%016llXull, 0x%016llXull}", static_cast<unsigned long long>(h.colour),
                  static_cast<unsigned long long>(h.depth));
    EXPECT_EQ(h.colour, k.expected.colour)
        << k.width << "x" << k.height << " on " << device.Name() << " " << got;
    EXPECT_EQ(h.depth, k.expected.depth)
        << k.width << "x" << k.height << " on " << device.Name() << " " << got;
  }
}

// The demonstration's frame on the HAL, at the sizes of the golden frames.
TEST_P(GoldenDemoTest, HalDrawsTheDemoFrameAsRefDoes) {
  if (!HalAvailable()) GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
  const DemoCase& k = GetParam();
  std::vector<std::uint32_t> pictures[2];
  for (int hal = 0; hal < 2; ++hal) {
    d3d8test::Reset();
    if (hal) {
      ASSERT_TRUE(d3d8test::UseOpenGlHal(0));
    }
    d3d8_demo::DemoFrame frame(k.width, k.height, HalDepthFormat(k.depth),
                               hal ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF);
    ASSERT_TRUE(frame.ok());
    frame.Draw(false);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(frame.device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    pictures[hal] = Pixels(back);
    back->Release();
  }
  d3d8test::Reset();
  ExpectWithin(ComparePictures(pictures[0], pictures[1], static_cast<int>(k.width), static_cast<int>(k.height)),
               kDemoThresholds, "demo frame " + std::to_string(k.width) + "x" + std::to_string(k.height));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GoldenDemoTest,
    ::testing::Values(DemoCase{640, 480, D3DFMT_D16_LOCKABLE, {0x87DEFA15952F65CAull, 0x3136D0F279F8498Cull}},
                      DemoCase{317, 203, D3DFMT_D24X8, {0xEA8AB2445F3EC661ull, 0x477BCB50594F5AD5ull}},
                      DemoCase{160, 120, D3DFMT_D32, {0x222256418A0F312Cull, 0x6E07B0D109B3051Cull}}));

}  // namespace
}  // namespace d3d8_testing
