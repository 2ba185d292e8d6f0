// Multisampled rendering on the CPU devices: coverage per sample at fixed
// positions, depth per sample, the resolve, and the device's rules for
// multisampled surfaces. SW's bytes against REF's for every sample count
// are in the differential test (sw_diff_test.cpp) and, for the
// demonstration's frame, below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_test.h"
#include "platform/d3d8/d3d8_objects.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/platform/d3d8/demo_frame.h"
#include "tests/platform/d3d8/draw_stream.h"

namespace d3d8_testing {
namespace {

constexpr UINT kSize = 16;

// A device drawing into a multisampled render target of `samples`.
class Multisampled {
 public:
  // `swWorkers`: the worker threads of an SW device (0: one per processor).
  Multisampled(D3DDEVTYPE type, D3DMULTISAMPLE_TYPE samples, bool openGl = false, unsigned swWorkers = 0) {
    d3d8test::Reset();
    d3d8test::SetSwWorkers(swWorkers);
    if (openGl) d3d8test::UseOpenGlHal(0);
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    EXPECT_EQ(d3d8_stream::CreateWindowedDevice(d3d_, type, kSize, kSize, &dev_), D3D_OK);
    if (!dev_) return;
    EXPECT_EQ(dev_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, samples, FALSE, &target_), D3D_OK);
    EXPECT_EQ(dev_->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16, samples, &depth_), D3D_OK);
    EXPECT_EQ(dev_->SetRenderTarget(target_, depth_), D3D_OK);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetVertexShader(kTLFormat);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  }
  ~Multisampled() {
    for (IDirect3DUnknown8* p : {static_cast<IDirect3DUnknown8*>(target_), static_cast<IDirect3DUnknown8*>(depth_),
                                static_cast<IDirect3DUnknown8*>(dev_), static_cast<IDirect3DUnknown8*>(d3d_)}) {
      if (p) p->Release();
    }
    d3d8test::Reset();
  }
  IDirect3DDevice8* dev() { return dev_; }
  IDirect3DSurface8* target() { return target_; }

  // The target's samples and the depth surface's, as stored.
  std::vector<BYTE> Samples() {
    static_cast<d3d8::DeviceImpl*>(dev_)->SyncBackend();
    std::vector<BYTE> out = d3d8_stream::Bytes(static_cast<d3d8::SurfaceImpl*>(target_)->data);
    std::vector<BYTE> depth = d3d8_stream::Bytes(static_cast<d3d8::SurfaceImpl*>(depth_)->data);
    out.insert(out.end(), depth.begin(), depth.end());
    return out;
  }

  // The target resolved, as 0xAARRGGBB per pixel.
  std::vector<std::uint32_t> Resolved() {
    IDirect3DSurface8* image = nullptr;
    std::vector<std::uint32_t> out;
    if (dev_->CreateImageSurface(kSize, kSize, D3DFMT_A8R8G8B8, &image) != D3D_OK) return out;
    EXPECT_EQ(dev_->CopyRects(target_, nullptr, 0, image, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(image->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < kSize; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch);
      out.insert(out.end(), row, row + kSize);
    }
    image->UnlockRect();
    image->Release();
    return out;
  }

 private:
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* dev_ = nullptr;
  IDirect3DSurface8* target_ = nullptr;
  IDirect3DSurface8* depth_ = nullptr;
};

// White on the far side of a line through the centre of pixel (8, 8) at
// `degrees`, as one large triangle.
void HalfPlane(IDirect3DDevice8* dev, double degrees, float z = 0.5f, DWORD colour = 0xFFFFFFFFu) {
  const double a = degrees * 3.14159265358979 / 180.0;
  const double cx = 8.03, cy = 8.02, dx = std::cos(a), dy = std::sin(a);
  // Two points far along the line and one far to its side.
  TLVertex v[3] = {{static_cast<float>(cx - 100 * dx), static_cast<float>(cy - 100 * dy), z, 1.0f, colour},
                   {static_cast<float>(cx + 100 * dx), static_cast<float>(cy + 100 * dy), z, 1.0f, colour},
                   {static_cast<float>(cx - 100 * dy), static_cast<float>(cy + 100 * dx), z, 1.0f, colour}};
  dev->BeginScene();
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
  dev->EndScene();
}

// An edge through a pixel's centre leaves it partly covered at every slope
// and count: its resolved value is the rounded mean of whole samples (k of
// n white), near half; pixels away from the edge are wholly in or out.
// (Two samples cannot split an edge parallel to the line between them:
// 45 degrees.)
TEST(MultisampleTest, EdgePixelsTakeTheFractionOfSamplesCovered) {
  for (D3DMULTISAMPLE_TYPE n : {2u, 4u, 8u, 16u}) {
    for (double degrees : {0.0, 10.0, 30.0, 45.0, 60.0, 80.0, 90.0, 100.0, 135.0, 170.0}) {
      if (n == 2 && degrees == 45.0) continue;
      Multisampled m(D3DDEVTYPE_REF, n);
      ASSERT_NE(m.dev(), nullptr);
      HalfPlane(m.dev(), degrees);
      const std::vector<std::uint32_t> p = m.Resolved();
      ASSERT_EQ(p.size(), kSize * kSize);
      const int v = static_cast<int>(p[8 * kSize + 8] & 255);
      const std::string what = std::to_string(n) + " samples, " + std::to_string(degrees) + " degrees";
      bool whole = false;
      for (UINT k = 1; k < n; ++k) whole = whole || v == static_cast<int>((255 * k + n / 2) / n);
      EXPECT_TRUE(whole) << what << ": " << v << " is no mean of whole samples";
      EXPECT_NEAR(v, 127.5, 255.0 / n + 1) << what;
      // Two pixels off the edge, the picture is black or white.
      const double a = degrees * 3.14159265358979 / 180.0;
      for (int side : {-1, 1}) {
        const int x = 8 + static_cast<int>(std::lround(-2.5 * side * std::sin(a)));
        const int y = 8 + static_cast<int>(std::lround(2.5 * side * std::cos(a)));
        const int far = static_cast<int>(p[static_cast<UINT>(y) * kSize + static_cast<UINT>(x)] & 255);
        EXPECT_EQ(far, side > 0 ? 255 : 0) << what << ", pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// Depth is kept per sample: a nearer half-plane crossing a farther one
// covers exactly its own samples of the shared pixel.
TEST(MultisampleTest, DepthIsTestedPerSample) {
  Multisampled m(D3DDEVTYPE_REF, 4);
  ASSERT_NE(m.dev(), nullptr);
  m.dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  HalfPlane(m.dev(), 0.0, 0.25f, 0xFFFF0000u);   // near, red below the line
  HalfPlane(m.dev(), 180.0, 0.75f, 0xFF00FF00u);  // far, green above it
  HalfPlane(m.dev(), 0.0, 0.9f, 0xFFFFFFFFu);     // behind the red: hidden
  const std::uint32_t c = m.Resolved()[8 * kSize + 8];
  // Two samples red, two green, none white or blue.
  EXPECT_EQ(c & 0x00FFFFFFu, 0x00808000u) << std::hex << c;
}

// The HAL (OpenGL's multisampled framebuffers, its own sample positions)
// smooths the same edges: with 4 samples every edge pixel is partly
// covered, within a sample or two of REF's value.
TEST(MultisampleTest, HalSmoothsEdgesAsRefDoes) {
  d3d8test::Reset();
  const bool hal = d3d8test::UseOpenGlHal(0);
  d3d8test::Reset();
  if (!hal) GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
  for (double degrees : {0.0, 10.0, 30.0, 60.0, 80.0, 100.0, 135.0, 170.0}) {
    std::vector<std::uint32_t> pictures[2];
    for (int onHal = 0; onHal < 2; ++onHal) {
      Multisampled m(onHal ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF, D3DMULTISAMPLE_4_SAMPLES, onHal != 0);
      ASSERT_NE(m.dev(), nullptr);
      HalfPlane(m.dev(), degrees);
      pictures[onHal] = m.Resolved();
    }
    const int ref = static_cast<int>(pictures[0][8 * kSize + 8] & 255);
    const int gl = static_cast<int>(pictures[1][8 * kSize + 8] & 255);
    EXPECT_GT(gl, 0) << degrees << " degrees";
    EXPECT_LT(gl, 255) << degrees << " degrees";
    EXPECT_NEAR(gl, ref, 2 * 255 / 4 + 1) << degrees << " degrees";
  }
}

TEST(MultisampleTest, TheDeviceRulesForMultisampledSurfaces) {
  d3d8test::Reset();
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // A lockable back buffer cannot be multisampled.
  D3DPRESENT_PARAMETERS pp = d3d8_stream::WindowedParameters(FakeWindow(), kSize, kSize);
  pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  IDirect3DDevice8* dev = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
            D3DERR_INVALIDCALL);
  pp.Flags = 0;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
            D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface8* target = nullptr;
  EXPECT_EQ(dev->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, TRUE, &target),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_3_SAMPLES, FALSE, &target),
            D3DERR_INVALIDCALL);
  // The depth surface has the target's multisample type.
  IDirect3DSurface8* depth1 = nullptr;
  IDirect3DSurface8* depth4 = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth1), D3D_OK);
  ASSERT_EQ(dev->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16, D3DMULTISAMPLE_4_SAMPLES, &depth4), D3D_OK);
  EXPECT_EQ(dev->SetRenderTarget(nullptr, depth1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetRenderTarget(nullptr, depth4), D3D_OK);
  // Nothing is copied into a multisampled surface; copies out of one are resolved.
  IDirect3DSurface8* image = nullptr;
  ASSERT_EQ(dev->CreateImageSurface(kSize, kSize, D3DFMT_A8R8G8B8, &image), D3D_OK);
  EXPECT_EQ(dev->CopyRects(image, nullptr, 0, back, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(dev->CopyRects(back, nullptr, 0, image, nullptr), D3D_OK);
  ASSERT_EQ(image->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(*static_cast<const std::uint32_t*>(lr.pBits), 0xFF336699u);
  image->UnlockRect();
  // Presenting shows the resolved picture.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  for (IDirect3DUnknown8* p : {static_cast<IDirect3DUnknown8*>(image), static_cast<IDirect3DUnknown8*>(depth1),
                              static_cast<IDirect3DUnknown8*>(depth4), static_cast<IDirect3DUnknown8*>(back)}) {
    p->Release();
  }
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  d3d8test::Reset();
}

// The demonstration's frame (fogged terrain, then text quads blended over
// it) on a multisampled back buffer: SW's samples, depth and resolved
// picture are REF's, for every count and with one, two and seven workers.
// Each span form this processor runs (d3d8test::UseSwSpans).
class MultisampleSpansTest : public testing::TestWithParam<d3d8test::SwSpans> {};

TEST_P(MultisampleSpansTest, SwDrawsTheMultisampledDemoFrameAsRefDoes) {
  struct Picture {
    std::vector<BYTE> samples, depth, picture;
  };
  const d3d8test::SwSpans spans = GetParam();
  auto draw = [spans](D3DDEVTYPE type, unsigned workers, D3DMULTISAMPLE_TYPE samples) {
    Picture p;
    d3d8test::Reset();
    d3d8test::SetSwWorkers(workers);
    EXPECT_TRUE(d3d8test::UseSwSpans(spans));
    {
      d3d8_demo::DemoFrame frame(97, 61, D3DFMT_D16, type, samples);
      EXPECT_TRUE(frame.ok());
      if (!frame.ok()) return p;
      frame.Draw(false);
      IDirect3DSurface8* back = nullptr;
      EXPECT_EQ(frame.device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
      static_cast<d3d8::DeviceImpl*>(frame.device())->SyncBackend();
      p.samples = d3d8_stream::Bytes(static_cast<d3d8::SurfaceImpl*>(back)->data);
      p.depth = d3d8_stream::Bytes(static_cast<d3d8::SurfaceImpl*>(frame.depth())->data);
      // The picture: the back buffer resolved into a plain surface.
      IDirect3DSurface8* picture = nullptr;
      EXPECT_EQ(frame.device()->CreateImageSurface(97, 61, D3DFMT_A8R8G8B8, &picture), D3D_OK);
      EXPECT_EQ(frame.device()->CopyRects(back, nullptr, 0, picture, nullptr), D3D_OK);
      p.picture = d3d8_stream::Bytes(static_cast<d3d8::SurfaceImpl*>(picture)->data);
      picture->Release();
      back->Release();
    }
    d3d8test::Reset();
    return p;
  };
  for (D3DMULTISAMPLE_TYPE samples : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                      D3DMULTISAMPLE_8_SAMPLES, D3DMULTISAMPLE_16_SAMPLES}) {
    const Picture ref = draw(D3DDEVTYPE_REF, 0, samples);
    for (unsigned workers : {1u, 2u, 7u}) {
      const Picture sw = draw(D3DDEVTYPE_SW, workers, samples);
      EXPECT_EQ(sw.samples, ref.samples) << samples << " samples, " << workers << " worker(s)";
      EXPECT_EQ(sw.depth, ref.depth) << samples << " samples, " << workers << " worker(s)";
      EXPECT_EQ(sw.picture, ref.picture) << samples << " samples, " << workers << " worker(s)";
    }
  }
}

// Every depth function and both blend settings, on layers whose depths
// cross inside pixels and one drawn twice at the same depths: SW's samples
// and depths are REF's (for four samples on 16-bit depth, SW tests whole
// groups of pixels at once).
TEST_P(MultisampleSpansTest, SwTestsEachSampleAsRefDoesForEveryDepthFunction) {
  const d3d8test::SwSpans spans = GetParam();
  auto draw = [spans](D3DDEVTYPE type, unsigned workers, D3DMULTISAMPLE_TYPE samples, DWORD func,
                      bool blend) {
    Multisampled m(type, samples, false, workers);
    IDirect3DDevice8* dev = m.dev();
    if (!dev) return std::vector<BYTE>{};
    // (Multisampled starts from the plain configuration.)
    EXPECT_TRUE(d3d8test::UseSwSpans(spans));
    // A slanted layer at half depth, then under the function: a layer
    // whose depth runs from near to far across it, and the first again.
    HalfPlane(dev, 27.0, 0.5f, 0x80FF4020u);
    dev->SetRenderState(D3DRS_ZFUNC, func);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    TLVertex v[3] = {{-3.3f, 1.2f, 0.1f, 1.0f, 0x9020C0E0u},
                     {19.6f, 3.7f, 0.9f, 1.0f, 0x40E0E020u},
                     {4.1f, 18.9f, 0.5f, 1.0f, 0xC02080FFu}};
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
    dev->EndScene();
    HalfPlane(dev, 27.0, 0.5f, 0x6030FF90u);
    return m.Samples();
  };
  for (D3DMULTISAMPLE_TYPE samples : {D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES}) {
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func) {
      for (bool blend : {false, true}) {
        const std::vector<BYTE> ref = draw(D3DDEVTYPE_REF, 0, samples, func, blend);
        ASSERT_FALSE(ref.empty());
        for (unsigned workers : {1u, 2u}) {
          EXPECT_EQ(draw(D3DDEVTYPE_SW, workers, samples, func, blend), ref)
              << samples << " samples, depth function " << func << (blend ? ", blended, " : ", ") << workers
              << " worker(s)";
        }
      }
    }
  }
}

// Triangles reaching millions of pixels off the target (a vertex beyond
// 2^22 pixels, where SW's set-up leaves its 32-bit lanes for 64-bit
// division), alone and beside near ones: SW's samples and depths are REF's.
TEST_P(MultisampleSpansTest, SwCoversTrianglesFarOffTheTargetAsRefDoes) {
  const d3d8test::SwSpans spans = GetParam();
  const TLVertex far[][3] = {
      {{-2.3f, 3.1f, 0.2f, 1.0f, 0xFF20C040u},
       {5.0e6f, 7.6f, 0.6f, 1.0f, 0xFF4080FFu},
       {1.7f, 13.4f, 0.4f, 1.0f, 0xFFE02020u}},
      {{9.4f, -6.0e6f, 0.3f, 1.0f, 0xFFFFFF00u},
       {15.2f, 11.7f, 0.3f, 1.0f, 0xFF00FFFFu},
       {3.6f, 9.9f, 0.7f, 1.0f, 0xFFFF00FFu}},
      {{-7.0e6f, -7.0e6f, 0.5f, 1.0f, 0x80FFFFFFu},
       {7.0e6f, 3.5f, 0.1f, 1.0f, 0x80102030u},
       {4.5f, 7.0e6f, 0.9f, 1.0f, 0x80405060u}},
  };
  for (D3DMULTISAMPLE_TYPE samples : {D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES}) {
    auto draw = [&](D3DDEVTYPE type, unsigned workers) {
      Multisampled m(type, samples, false, workers);
      IDirect3DDevice8* dev = m.dev();
      if (!dev) return std::vector<BYTE>{};
      EXPECT_TRUE(d3d8test::UseSwSpans(spans));
      HalfPlane(dev, 63.0, 0.5f, 0xFF808080u);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      dev->BeginScene();
      for (const auto& v : far)
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
      dev->EndScene();
      return m.Samples();
    };
    const std::vector<BYTE> ref = draw(D3DDEVTYPE_REF, 0);
    ASSERT_FALSE(ref.empty());
    for (unsigned workers : {1u, 2u}) {
      EXPECT_EQ(draw(D3DDEVTYPE_SW, workers), ref) << samples << " samples, " << workers << " worker(s)";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Spans, MultisampleSpansTest, testing::ValuesIn(d3d8test::AvailableSwSpans()),
                         [](const testing::TestParamInfo<d3d8test::SwSpans>& info) {
                           return std::string(d3d8test::SwSpansName(info.param));
                         });

}  // namespace
}  // namespace d3d8_testing
