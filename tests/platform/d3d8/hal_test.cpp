// The OpenGL HAL against what the device layer reports for it and against
// REF where pictures move between memory and the GPU: capabilities and
// formats, locks, flips and front-buffer reads, buffers uploaded only when
// written, re-creation without leaks, OpenGL errors turned into device loss.
// Pictures of whole scenes are compared in golden_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/platform/d3d8/draw_stream.h"
#include "tests/platform/d3d8/gl_problems.h"
#include "tests/platform/d3d8/picture_diff.h"

namespace d3d8_testing {
namespace {

class HalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsys::test::Reset();  // a headless desktop whose log the tests read
    d3d8test::Reset();
    if (!d3d8test::UseOpenGlHal(0)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
  }
  void TearDown() override {
    if (d3d) {
      EXPECT_EQ(d3d->Release(), 0u);
    }
    d3d8test::Reset();
  }

  // A windowed HAL device; `count` back buffers with `swap`.
  HRESULT Create(DWORD behaviour, UINT width, UINT height, IDirect3DDevice8** out, UINT count = 1,
                 D3DSWAPEFFECT swap = D3DSWAPEFFECT_COPY, D3DDEVTYPE type = D3DDEVTYPE_HAL) {
    D3DPRESENT_PARAMETERS pp = d3d8_stream::WindowedParameters(FakeWindow(), width, height);
    pp.BackBufferCount = count;
    pp.SwapEffect = swap;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    return d3d->CreateDevice(0, type, FakeWindow(), behaviour, &pp, out);
  }

  IDirect3D8* d3d = nullptr;
};

TEST_F(HalTest, CapsAndFormatsAreWhatTheChecksAnswer) {
  D3DCAPS8 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_WFOG);
  EXPECT_GE(caps.MaxTextureWidth, 2048u);
  EXPECT_LE(caps.MaxTextureWidth, 16384u);

  D3DADAPTER_IDENTIFIER8 id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_NE(std::string(id.Description).find('('), std::string::npos) << id.Description;

  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, mode.Format, mode.Format, TRUE), D3D_OK);
  // Every depth format the check accepts can be made and drawn with; the
  // others are refused by the check and by the device.
  IDirect3DDevice8* dev = nullptr;
  ASSERT_EQ(Create(D3DCREATE_MIXED_VERTEXPROCESSING, 32, 24, &dev), D3D_OK);
  for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D16_LOCKABLE, D3DFMT_D15S1,
                      D3DFMT_D24X4S4}) {
    const HRESULT check =
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f);
    const bool offered = f == D3DFMT_D16 || f == D3DFMT_D24X8 || f == D3DFMT_D24S8;
    EXPECT_EQ(check, offered ? D3D_OK : D3DERR_NOTAVAILABLE) << f;
    IDirect3DSurface8* depth = nullptr;
    const HRESULT made = dev->CreateDepthStencilSurface(32, 24, f, D3DMULTISAMPLE_NONE, &depth);
    EXPECT_EQ(made == D3D_OK, offered) << f;
    if (!depth) continue;
    EXPECT_EQ(dev->SetRenderTarget(nullptr, depth), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0), D3D_OK);
    depth->Release();
  }
  EXPECT_EQ(dev->Release(), 0u);
}

// Pixels written through a lock are drawn over; pixels drawn are read by
// the next lock; a flip chain and GetFrontBuffer show what REF shows.
TEST_F(HalTest, LocksFlipsAndFrontBufferReadsGiveRefBytes) {
  std::vector<std::uint32_t> fronts[2];
  for (int hal = 0; hal < 2; ++hal) {
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, 20, 12, &dev, 2, D3DSWAPEFFECT_FLIP,
                     hal ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF),
              D3D_OK);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetVertexShader(kTLFormat);
    for (int frame = 0; frame < 3; ++frame) {
      IDirect3DSurface8* back = nullptr;
      ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
      // A stripe written by the CPU, then a half-covering triangle drawn.
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
      for (int y = 0; y < 12; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
        row[frame * 3] = 0xFF00FF00u + static_cast<std::uint32_t>(frame * 40);
      }
      ASSERT_EQ(back->UnlockRect(), D3D_OK);
      D3DRECT corner{0, 0, 4 + frame, 3};
      ASSERT_EQ(dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF800000u + static_cast<DWORD>(frame), 1.0f, 0), D3D_OK);
      TLVertex tri[3] = {{0.0f, 0.0f, 0.5f, 1.0f, 0x80FF0000u},
                         {20.0f, 12.0f, 0.5f, 1.0f, 0x800000FFu},
                         {static_cast<float>(frame * 5), 12.0f, 0.5f, 1.0f, 0x8000FF00u}};
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      dev->BeginScene();
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex)), D3D_OK);
      dev->EndScene();
      // What was drawn is in memory for a lock.
      ASSERT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
      std::uint32_t drawn = *reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(lr.pBits) + 10 * lr.Pitch + 12 * 4);
      back->UnlockRect();
      back->Release();
      EXPECT_NE(drawn & 0xFFu, 0u) << "frame " << frame << " on " << (hal ? "HAL" : "REF");
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    IDirect3DSurface8* image = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(1024, 768, D3DFMT_A8R8G8B8, &image), D3D_OK);
    ASSERT_EQ(dev->GetFrontBuffer(image), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(image->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 12; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch);
      fronts[hal].insert(fronts[hal].end(), row, row + 20);
    }
    image->UnlockRect();
    image->Release();
    EXPECT_EQ(dev->Release(), 0u);
  }
  ASSERT_EQ(fronts[0].size(), fronts[1].size());
  // Blending rounds differently by one at most; a lost stripe or a stale
  // flip would differ by far more. Triangle edges may cover other pixels.
  int far = 0;
  for (std::size_t i = 0; i < fronts[0].size(); ++i) {
    if (ChannelDifference(fronts[0][i], fronts[1][i]) > 2) ++far;
  }
  EXPECT_LE(far, 6) << "of " << fronts[0].size() << " pixels";
}

// Devices built and released a hundred times, every kind of vertex
// processing, drawing textured triangles: no OpenGL object outlives them.
TEST_F(HalTest, ReCreationLeavesNoOpenGlObjects) {
  const long before = d3d8test::LiveOpenGlObjects();
  const DWORD kinds[] = {D3DCREATE_MIXED_VERTEXPROCESSING,
                         D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
                         D3DCREATE_SOFTWARE_VERTEXPROCESSING};
  long largest = 0;
  for (int i = 0; i < 100; ++i) {
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(Create(kinds[i % 3], 40 + i % 7, 30, &dev), D3D_OK) << i;
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(40 + i % 7, 30, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
    dev->SetRenderTarget(nullptr, depth);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    IDirect3DTexture8* texture = d3d8_stream::RandomTexture(dev, 16, 16, static_cast<std::uint32_t>(i));
    ASSERT_NE(texture, nullptr);
    dev->SetTexture(0, texture);
    dev->SetVertexShader(kTexFormat);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    TexVertex tri[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {40, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                        {0, 30, 0.5f, 1, 0xFFFFFFFFu, 0, 1}};
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TexVertex)), D3D_OK);
    dev->EndScene();
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    largest = std::max(largest, d3d8test::LiveOpenGlObjects() - before);
    dev->SetTexture(0, nullptr);
    texture->Release();
    depth->Release();
    ASSERT_EQ(dev->Release(), 0u);
    ASSERT_EQ(d3d8test::LiveOpenGlObjects(), before) << "after device " << i;
  }
  EXPECT_GT(largest, 0);
}

// Vertex and index buffers live in OpenGL between draws: a draw from
// unchanged buffers hands OpenGL nothing, a lock hands over the range it
// locked (all of the buffer for a whole-buffer or discarding lock, nothing
// for a read-only one), and what was written is what is drawn. User memory
// goes with every draw. Released buffers leave no OpenGL object behind.
TEST_F(HalTest, BuffersReachOpenGlOnlyWhenWritten) {
  IDirect3DDevice8* dev = nullptr;
  ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, 32, 24, &dev), D3D_OK);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetVertexShader(kTLFormat);
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(6 * sizeof(TLVertex), 0, kTLFormat, D3DPOOL_DEFAULT, &vb), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(6 * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
  // A triangle on the left half and one on the right.
  const TLVertex v[6] = {{1, 1, 0.5f, 1, 0xFFFF0000u},  {15, 1, 0.5f, 1, 0xFFFF0000u},
                         {1, 23, 0.5f, 1, 0xFFFF0000u}, {17, 1, 0.5f, 1, 0xFF00FF00u},
                         {31, 1, 0.5f, 1, 0xFF00FF00u}, {17, 23, 0.5f, 1, 0xFF00FF00u}};
  const WORD idx[6] = {0, 1, 2, 3, 4, 5};
  BYTE* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, v, sizeof v);
  vb->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, idx, sizeof idx);
  ib->Unlock();
  dev->SetStreamSource(0, vb, sizeof(TLVertex));
  dev->SetIndices(ib, 0);

  struct Drawn {
    std::uint64_t vertices, indices;
    std::uint32_t left, right;  // a pixel inside each triangle (RGB)
  };
  d3d8::HalUploads last;
  ASSERT_TRUE(d3d8test::CountOpenGlUploads(dev, &last));
  auto draw = [&] {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2), D3D_OK);
    dev->EndScene();
    Drawn d{};
    d3d8::HalUploads now;
    EXPECT_TRUE(d3d8test::CountOpenGlUploads(dev, &now));
    d.vertices = now.vertices - last.vertices;
    d.indices = now.indices - last.indices;
    last = now;
    IDirect3DSurface8* back = nullptr;
    D3DLOCKED_RECT lr{};
    if (dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK &&
        back->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      const BYTE* row = static_cast<const BYTE*>(lr.pBits) + 6 * lr.Pitch;
      std::memcpy(&d.left, row + 4 * 4, 4);
      std::memcpy(&d.right, row + 20 * 4, 4);
      d.left &= 0xFFFFFFu;
      d.right &= 0xFFFFFFu;
      back->UnlockRect();
    }
    if (back) back->Release();
    return d;
  };

  Drawn d = draw();
  EXPECT_EQ(d.vertices, sizeof v);
  EXPECT_EQ(d.indices, sizeof idx);
  EXPECT_EQ(d.left, 0xFF0000u);
  EXPECT_EQ(d.right, 0x00FF00u);
  d = draw();
  EXPECT_EQ(d.vertices, 0u) << "unchanged buffers";
  EXPECT_EQ(d.indices, 0u) << "unchanged buffers";

  // The right triangle's vertices rewritten in blue, through a lock of them.
  ASSERT_EQ(vb->Lock(3 * sizeof(TLVertex), 3 * sizeof(TLVertex), &p, 0), D3D_OK);
  for (int i = 0; i < 3; ++i) {
    TLVertex blue = v[3 + i];
    blue.color = 0xFF0000FFu;
    std::memcpy(p + i * sizeof(TLVertex), &blue, sizeof blue);
  }
  vb->Unlock();
  d = draw();
  EXPECT_EQ(d.vertices, 3 * sizeof(TLVertex)) << "the range locked";
  EXPECT_EQ(d.indices, 0u);
  EXPECT_EQ(d.left, 0xFF0000u);
  EXPECT_EQ(d.right, 0x0000FFu) << "the rewrite is drawn";

  // The second triangle's indices made the first's: the right half stays
  // clear.
  ASSERT_EQ(ib->Lock(3 * sizeof(WORD), 3 * sizeof(WORD), &p, 0), D3D_OK);
  std::memcpy(p, idx, 3 * sizeof(WORD));
  ib->Unlock();
  d = draw();
  EXPECT_EQ(d.vertices, 0u);
  EXPECT_EQ(d.indices, 3 * sizeof(WORD));
  EXPECT_EQ(d.right, 0u);

  // Read-only: nothing written, nothing handed over. Discarding: all of it.
  ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  vb->Unlock();
  EXPECT_EQ(draw().vertices, 0u) << "read-only lock";
  ASSERT_EQ(vb->Lock(0, sizeof(TLVertex), &p, D3DLOCK_DISCARD), D3D_OK);
  std::memcpy(p, v, sizeof(TLVertex));
  vb->Unlock();
  EXPECT_EQ(draw().vertices, sizeof v) << "discarding lock";
  // Two locks between draws: their ranges together.
  for (UINT at : {1u, 4u}) {
    ASSERT_EQ(vb->Lock(at * sizeof(TLVertex), sizeof(TLVertex), &p, 0), D3D_OK);
    vb->Unlock();
  }
  EXPECT_EQ(draw().vertices, 4 * sizeof(TLVertex)) << "vertices 1 to 4";

  // User memory goes with each draw.
  dev->BeginScene();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
  dev->EndScene();
  d3d8::HalUploads now;
  ASSERT_TRUE(d3d8test::CountOpenGlUploads(dev, &now));
  EXPECT_EQ(now.vertices - last.vertices, 2 * 3 * sizeof(TLVertex));

  const long live = d3d8test::LiveOpenGlObjects();
  dev->SetStreamSource(0, nullptr, 0);
  dev->SetIndices(nullptr, 0);
  vb->Release();
  ib->Release();
  EXPECT_EQ(d3d8test::LiveOpenGlObjects(), live - 2) << "each buffer's OpenGL copy goes with it";
  EXPECT_EQ(dev->Release(), 0u);

  ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, 32, 24, &dev, 1, D3DSWAPEFFECT_COPY, D3DDEVTYPE_REF),
            D3D_OK);
  EXPECT_FALSE(d3d8test::CountOpenGlUploads(dev, &now));
  EXPECT_EQ(dev->Release(), 0u);
}

int CountLines(const std::string& text) {
  int n = 0;
  for (const std::string& line : winsys::test::DebugLines()) n += line == text ? 1 : 0;
  return n;
}

// An OpenGL error is found at the next sync point, logged once with where it
// was found, and loses the device: no picture is shown, drawing goes on
// harmlessly, TestCooperativeLevel answers lost and then not reset. A new
// device is sound; other devices have no OpenGL to break.
TEST_F(HalTest, AnOpenGlErrorLosesTheDevice) {
  IDirect3DDevice8* dev = nullptr;
  ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, 32, 24, &dev), D3D_OK);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetVertexShader(kTLFormat);
  const TLVertex tri[3] = {{0.0f, 0.0f, 0.5f, 1.0f, 0xFFFF0000u},
                           {32.0f, 0.0f, 0.5f, 1.0f, 0xFF00FF00u},
                           {0.0f, 24.0f, 0.5f, 1.0f, 0xFF0000FFu}};
  auto frame = [&](IDirect3DDevice8* d) {
    EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(d->BeginScene(), D3D_OK);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex)), D3D_OK);
    EXPECT_EQ(d->EndScene(), D3D_OK);
    return d->Present(nullptr, nullptr, nullptr, nullptr);
  };
  ASSERT_EQ(frame(dev), D3D_OK);
  ASSERT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  const UINT presents = d3d8test::PresentCount(dev);
  winsys::test::ClearDebugLines();
  {
    d3d8_testing::ExpectOpenGlProblems problems;
    ASSERT_TRUE(d3d8test::BreakOpenGl(dev));
    // With debug output the call itself is reported.
    if (d3d8test::OpenGlDebugOutput()) {
      ASSERT_EQ(problems.messages().size(), 1u);
      EXPECT_NE(problems.messages()[0].find("GL_INVALID_ENUM"), std::string::npos) << problems.messages()[0];
    }
    EXPECT_EQ(frame(dev), D3D_OK);
    EXPECT_EQ(frame(dev), D3D_OK);
  }
  const char kLine[] =
      "d3d8: OpenGL error GL_INVALID_ENUM (0x0500) found at EndScene (HAL calls since the last check: Clear, "
      "Draw, BreakOpenGl): the HAL device is lost\n";
  EXPECT_EQ(CountLines(kLine), 1);
  EXPECT_EQ(d3d8test::PresentCount(dev), presents);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->Release(), 0u);

  winsys::test::ClearDebugLines();
  ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, 32, 24, &dev), D3D_OK);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetVertexShader(kTLFormat);
  EXPECT_EQ(frame(dev), D3D_OK);
  EXPECT_EQ(d3d8test::PresentCount(dev), 1u);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  for (const std::string& line : winsys::test::DebugLines()) {
    EXPECT_EQ(line.find("OpenGL error"), std::string::npos) << line;
  }
  EXPECT_EQ(dev->Release(), 0u);

  ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, 32, 24, &dev, 1, D3DSWAPEFFECT_COPY, D3DDEVTYPE_REF),
            D3D_OK);
  EXPECT_FALSE(d3d8test::BreakOpenGl(dev));
  EXPECT_EQ(dev->Release(), 0u);
}

}  // namespace
}  // namespace d3d8_testing
