// The SW device against the reference device, byte for byte: random draw
// streams (see draw_stream.h) played on REF and on SW with one worker, two
// and seven, on every span form this processor runs, whose colour and depth
// bytes must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8_backend.h"
#include "platform/d3d8/d3d8_test.h"
#include "tests/platform/d3d8/draw_stream.h"

namespace d3d8_stream {
namespace {

constexpr int kStreams = 1000;
constexpr int kOpsPerStream = 24;

struct Result {
  bool ok = false;
  std::vector<BYTE> colour, depth;
  std::vector<BYTE> picture;  // multisampled targets: the resolved picture
};

// Vertices in each buffer filled before a preloaded stream starts, and
// indices in its index buffer (each below that count).
constexpr UINT kPreloadedVertices = 400;

// Buffers of random vertices, transformed in vb[0] and untransformed in
// vb[1], and of random indices, filled once: draws from them need no lock,
// so only the stream's clears and the player's own draws make SW process
// the queued vertices before the pixels are asked for.
struct Preloaded {
  IDirect3DDevice8* dev;
  IDirect3DVertexBuffer8* vb[2] = {nullptr, nullptr};
  IDirect3DIndexBuffer8* ib = nullptr;
  bool ok = false;

  Preloaded(IDirect3DDevice8* device, Source& src, const Target& t) : dev(device) {
    std::vector<Vertex> v(kPreloadedVertices);
    for (Vertex& p : v) {
      const bool near = src.OneIn(2);
      p.x = near ? src.Uniform(0.0f, 8.0f) : Coordinate(src, static_cast<float>(t.width));
      p.y = near ? src.Uniform(0.0f, 8.0f) : Coordinate(src, static_cast<float>(t.height));
      p.z = src.Uniform(-0.1f, 1.1f);
      p.w = src.OneIn(30) ? 0.0f : 1.0f / src.Uniform(1.0f, 600.0f);
      p.color = src.Next();
      p.u0 = src.Uniform(-2.0f, 3.0f);
      p.v0 = src.Uniform(-2.0f, 3.0f);
      p.u1 = src.Uniform(-0.5f, 1.5f);
      p.v1 = src.Uniform(-0.5f, 1.5f);
    }
    std::vector<UVertex> u;
    for (const Vertex& p : v) {
      u.push_back(UVertex{src.Uniform(-1.5f, 1.5f), src.Uniform(-1.5f, 1.5f), src.Uniform(-0.5f, 2.0f),
                          p.color, p.u0, p.v0, p.u1, p.v1});
    }
    std::vector<WORD> indices(kPreloadedVertices);
    for (WORD& i : indices) i = static_cast<WORD>(src.Below(kPreloadedVertices));
    BYTE* p = nullptr;
    ok = dev->CreateVertexBuffer(kPreloadedVertices * sizeof(Vertex), D3DUSAGE_WRITEONLY, kTransformedFormat,
                                 D3DPOOL_DEFAULT, &vb[0]) == D3D_OK &&
         dev->CreateVertexBuffer(kPreloadedVertices * sizeof(UVertex), D3DUSAGE_WRITEONLY,
                                 kUntransformedFormat, D3DPOOL_DEFAULT, &vb[1]) == D3D_OK &&
         dev->CreateIndexBuffer(kPreloadedVertices * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                D3DPOOL_DEFAULT, &ib) == D3D_OK &&
         vb[0]->Lock(0, 0, &p, 0) == D3D_OK;
    if (!ok) return;
    std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
    vb[0]->Unlock();
    ok = vb[1]->Lock(0, 0, &p, 0) == D3D_OK;
    if (!ok) return;
    std::memcpy(p, u.data(), u.size() * sizeof(UVertex));
    vb[1]->Unlock();
    ok = ib->Lock(0, 0, &p, 0) == D3D_OK;
    if (!ok) return;
    std::memcpy(p, indices.data(), indices.size() * sizeof(WORD));
    ib->Unlock();
  }
  ~Preloaded() {
    dev->SetStreamSource(0, nullptr, 0);
    dev->SetIndices(nullptr, 0);
    for (IDirect3DUnknown8* b :
         {static_cast<IDirect3DUnknown8*>(vb[0]), static_cast<IDirect3DUnknown8*>(vb[1]),
          static_cast<IDirect3DUnknown8*>(ib)}) {
      if (b) b->Release();
    }
  }
  Preloaded(const Preloaded&) = delete;
  Preloaded& operator=(const Preloaded&) = delete;

  // A draw of random primitives from a random stretch of the buffers.
  void Draw(Source& src) {
    const D3DPRIMITIVETYPE types[] = {D3DPT_POINTLIST,    D3DPT_LINELIST,      D3DPT_LINESTRIP,
                                      D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
    const D3DPRIMITIVETYPE type = src.Pick(types);
    const UINT count = 1 + src.Below(src.OneIn(3) ? 120 : 24);
    const UINT vertices = type == D3DPT_POINTLIST      ? count
                          : type == D3DPT_LINELIST     ? 2 * count
                          : type == D3DPT_LINESTRIP    ? count + 1
                          : type == D3DPT_TRIANGLELIST ? 3 * count
                                                       : count + 2;
    const int untransformed = src.OneIn(3) ? 1 : 0;
    dev->SetVertexShader(untransformed ? kUntransformedFormat : kTransformedFormat);
    dev->SetStreamSource(0, vb[untransformed], untransformed ? sizeof(UVertex) : sizeof(Vertex));
    const UINT start = src.Below(kPreloadedVertices - vertices + 1);
    if (src.OneIn(2)) {
      dev->SetIndices(ib, 0);
      dev->DrawIndexedPrimitive(type, 0, kPreloadedVertices, start, count);
    } else {
      dev->DrawPrimitive(type, start, count);
    }
  }
};

// The widest span form this processor runs.
d3d8test::SwSpans Widest() { return d3d8test::AvailableSwSpans().back(); }

// A stream as Player plays it, or (`preloaded`) one whose draws are mostly
// from preloaded buffers, among the player's own operations. SW devices
// draw with `spans`.
Result PlayStream(std::uint64_t seed, D3DDEVTYPE type, unsigned workers, d3d8test::SwSpans spans,
                  bool preloaded = false) {
  d3d8test::Reset();
  d3d8test::SetSwWorkers(workers);
  if (!d3d8test::UseSwSpans(spans)) return Result{};
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  Result r;
  if (d3d == nullptr) return r;
  {
    Source src(seed);
    Target target = ChooseTarget(src);
    Player player(d3d, type, target);
    auto collect = [&] {
      r.ok = true;
      r.colour = Bytes(player.colour());
      r.depth = Bytes(player.depth());
      if (target.samples != D3DMULTISAMPLE_NONE) {
        r.picture = player.Picture();
        r.ok = !r.picture.empty();
      }
    };
    if (player.ok() && !preloaded) {
      player.Play(src, target, kOpsPerStream);
      collect();
    } else if (player.ok()) {
      Preloaded buffers(player.device(), src, target);
      if (buffers.ok) {
        player.Start(src);
        for (int i = 0; i < 2 * kOpsPerStream; ++i) {
          if (src.OneIn(4)) {
            player.Step(src, target);
          } else {
            buffers.Draw(src);
          }
        }
        collect();
      }
    }
  }
  d3d->Release();
  d3d8test::Reset();
  return r;
}

// Each span form this processor runs (d3d8test::UseSwSpans).
class SwSpansDifferentialTest : public testing::TestWithParam<d3d8test::SwSpans> {};

std::string SpansName(const testing::TestParamInfo<d3d8test::SwSpans>& info) {
  return d3d8test::SwSpansName(info.param);
}

TEST_P(SwSpansDifferentialTest, RandomDrawStreamsGiveRefBytes) {
  for (std::uint64_t seed = 1; seed <= kStreams; ++seed) {
    Result ref = PlayStream(seed, D3DDEVTYPE_REF, 0, GetParam());
    ASSERT_TRUE(ref.ok) << "stream " << seed;
    for (unsigned workers : {1u, 2u, 7u}) {
      Result sw = PlayStream(seed, D3DDEVTYPE_SW, workers, GetParam());
      ASSERT_TRUE(sw.ok) << "stream " << seed;
      ASSERT_EQ(sw.colour, ref.colour) << "colour of stream " << seed << " with " << workers << " worker(s)";
      ASSERT_EQ(sw.depth, ref.depth) << "depth of stream " << seed << " with " << workers << " worker(s)";
      ASSERT_EQ(sw.picture, ref.picture)
          << "resolved picture of stream " << seed << " with " << workers << " worker(s)";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Spans, SwSpansDifferentialTest, testing::ValuesIn(d3d8test::AvailableSwSpans()),
                         SpansName);

// Depths where rounding to 16 bits is closest to a tie, or to a threshold
// of the arithmetic (the smallest depth that rounds up, 2^-16, 1), each a
// flat row of 64 pixels: REF's 16-bit values on every span form.
std::vector<BYTE> DrawFlatDepths(D3DDEVTYPE type, unsigned workers, d3d8test::SwSpans spans,
                                 const std::vector<float>& depths) {
  d3d8test::Reset();
  d3d8test::SetSwWorkers(workers);
  std::vector<BYTE> out;
  IDirect3D8* d3d = d3d8test::UseSwSpans(spans) ? Direct3DCreate8(D3D_SDK_VERSION) : nullptr;
  if (d3d == nullptr) return out;
  {
    Target target;
    target.width = 64;
    target.height = static_cast<UINT>(depths.size());
    Player player(d3d, type, target);
    Source src(1);
    if (player.ok()) {
      IDirect3DDevice8* dev = player.device();
      player.Start(src);
      dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
      dev->SetVertexShader(kTransformedFormat);
      for (std::size_t i = 0; i < depths.size(); ++i) {
        const float top = static_cast<float>(i), z = depths[i];
        const Vertex quad[4] = {{0, top, z, 1, 0xFFFFFFFFu, 0, 0, 0, 0},
                                {64, top, z, 1, 0xFFFFFFFFu, 0, 0, 0, 0},
                                {0, top + 1, z, 1, 0xFFFFFFFFu, 0, 0, 0, 0},
                                {64, top + 1, z, 1, 0xFFFFFFFFu, 0, 0, 0, 0}};
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
      }
      out = Bytes(player.depth());
    }
  }
  d3d->Release();
  d3d8test::Reset();
  return out;
}

TEST_P(SwSpansDifferentialTest, DepthsNearRoundingTiesGiveRefBytes) {
  std::vector<float> depths = {0.0f, 1e-40f, 0x1p-17f, 0x1p-16f, 0.5f, 1.0f, std::nextafter(1.0f, 0.0f)};
  auto around = [&depths](float z) {
    depths.push_back(std::nextafter(z, 0.0f));
    depths.push_back(z);
    depths.push_back(std::nextafter(z, 1.0f));
  };
  around(0.5f / 65535.0f);
  around(0x1p-16f);
  for (int k : {1, 2, 255, 256, 4097, 32767, 32768, 65533, 65534})
    around(static_cast<float>((k + 0.5) / 65535.0));
  const std::vector<BYTE> ref = DrawFlatDepths(D3DDEVTYPE_REF, 0, GetParam(), depths);
  ASSERT_EQ(ref.size(), depths.size() * 64 * 2);
  for (unsigned workers : {1u, 2u}) {
    const std::vector<BYTE> sw = DrawFlatDepths(D3DDEVTYPE_SW, workers, GetParam(), depths);
    ASSERT_EQ(sw.size(), ref.size());
    for (std::size_t i = 0; i < depths.size(); ++i) {
      EXPECT_TRUE(std::equal(sw.begin() + i * 128, sw.begin() + (i + 1) * 128, ref.begin() + i * 128))
          << "depth " << std::hexfloat << depths[i] << " with " << workers << " worker(s)";
    }
  }
}

// Draws from buffers, from random first vertices and indices, queued until
// the sync, so that SW processes many draws' vertices at once there, in
// more batches than it has workers: REF's bytes with two workers and seven.
TEST(SwDifferentialTest, DrawsQueuedUntilTheSyncGiveRefBytes) {
  for (std::uint64_t seed = 1; seed <= kStreams / 4; ++seed) {
    Result ref = PlayStream(seed, D3DDEVTYPE_REF, 0, Widest(), true);
    ASSERT_TRUE(ref.ok) << "stream " << seed;
    for (unsigned workers : {2u, 7u}) {
      Result sw = PlayStream(seed, D3DDEVTYPE_SW, workers, Widest(), true);
      ASSERT_TRUE(sw.ok) << "stream " << seed;
      ASSERT_EQ(sw.colour, ref.colour) << "colour of stream " << seed << " with " << workers << " workers";
      ASSERT_EQ(sw.depth, ref.depth) << "depth of stream " << seed << " with " << workers << " workers";
      ASSERT_EQ(sw.picture, ref.picture)
          << "resolved picture of stream " << seed << " with " << workers << " workers";
    }
  }
}

// A 64 x 48 windowed device of `type` (SW with `workers` workers) for one
// comparison; `dev` is null when it cannot be made. Both objects go, and the
// test API's settings with them, at the end of the scope.
struct SmallDevice {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  SmallDevice(D3DDEVTYPE type, unsigned workers) {
    d3d8test::Reset();
    d3d8test::SetSwWorkers(workers);
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (d3d != nullptr && CreateWindowedDevice(d3d, type, 64, 48, &dev) != D3D_OK) dev = nullptr;
  }
  ~SmallDevice() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    d3d8test::Reset();
  }
  SmallDevice(const SmallDevice&) = delete;
  SmallDevice& operator=(const SmallDevice&) = delete;
};

// The bytes of a `width` x `height` back buffer, row after row; empty when
// they cannot be read.
std::vector<BYTE> BackBufferBytes(IDirect3DDevice8* dev, UINT width, UINT height) {
  std::vector<BYTE> out;
  IDirect3DSurface8 *back = nullptr, *copy = nullptr;
  D3DLOCKED_RECT lr{};
  if (dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK &&
      dev->CreateImageSurface(width, height, D3DFMT_A8R8G8B8, &copy) == D3D_OK &&
      dev->CopyRects(back, nullptr, 0, copy, nullptr) == D3D_OK &&
      copy->LockRect(&lr, nullptr, 0) == D3D_OK) {
    for (UINT y = 0; y < height; ++y) {
      const BYTE* row = static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch;
      out.insert(out.end(), row, row + width * 4);
    }
    copy->UnlockRect();
  }
  for (IDirect3DSurface8* surface : {back, copy}) {
    if (surface) surface->Release();
  }
  return out;
}

// Two triangles drawn from one buffer of screen-space vertices, which
// ProcessVertices rewrites between the draws; with `upBetween`, a draw from
// user memory comes first, which makes SW process the queued vertices
// before the rewrite. The back buffer's bytes.
std::vector<BYTE> DrawAcrossARewrite(D3DDEVTYPE type, unsigned workers, bool upBetween) {
  SmallDevice small(type, workers);
  std::vector<BYTE> out;
  if (small.dev == nullptr) return out;
  IDirect3DDevice8* dev = small.dev;
  struct Position {
    float x, y, z;
  };
  struct Screen {
    float x, y, z, rhw;
    DWORD colour;
  };
  IDirect3DVertexBuffer8 *left = nullptr, *right = nullptr, *screen = nullptr;
  dev->CreateVertexBuffer(3 * sizeof(Position), 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &left);
  dev->CreateVertexBuffer(3 * sizeof(Position), 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &right);
  dev->CreateVertexBuffer(3 * sizeof(Screen), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &screen);
  BYTE* p = nullptr;
  const Position l[3] = {{-1, 1, 0.5f}, {0, -1, 0.5f}, {-1, -1, 0.5f}},
                 r[3] = {{0, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
  left->Lock(0, 0, &p, 0);
  std::memcpy(p, l, sizeof l);
  left->Unlock();
  right->Lock(0, 0, &p, 0);
  std::memcpy(p, r, sizeof r);
  right->Unlock();
  screen->Lock(0, 0, &p, 0);
  const Screen colours[3] = {{0, 0, 0, 1, 0xFFFF0000u}, {0, 0, 0, 1, 0xFF00FF00u}, {0, 0, 0, 1, 0xFF0000FFu}};
  std::memcpy(p, colours, sizeof colours);
  screen->Unlock();
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  auto process = [&](IDirect3DVertexBuffer8* from) {
    dev->SetStreamSource(0, from, sizeof(Position));
    dev->SetVertexShader(D3DFVF_XYZ);
    dev->ProcessVertices(0, 0, 3, screen, D3DPV_DONOTCOPYDATA);
    dev->SetStreamSource(0, screen, sizeof(Screen));
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  };
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
  dev->BeginScene();
  process(left);
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  if (upBetween) {
    const Screen dot[3] = {
        {30, 40, 0, 1, 0xFFFFFFFFu}, {34, 40, 0, 1, 0xFFFFFFFFu}, {30, 44, 0, 1, 0xFFFFFFFFu}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, dot, sizeof(Screen));
  }
  process(right);
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  dev->EndScene();
  out = BackBufferBytes(dev, 64, 48);
  dev->SetStreamSource(0, nullptr, 0);
  for (IDirect3DVertexBuffer8* b : {left, right, screen}) {
    if (b) b->Release();
  }
  return out;
}

// A queued draw reads the vertices as they were at the call, whatever
// happens to its buffer before the pixels are drawn.
TEST(SwDifferentialTest, BufferRewrittenAfterADrawKeepsTheDrawsVertices) {
  for (bool upBetween : {false, true}) {
    const std::vector<BYTE> ref = DrawAcrossARewrite(D3DDEVTYPE_REF, 0, upBetween);
    ASSERT_EQ(ref.size(), 64u * 48u * 4u);
    // Both triangles are there, each over the cleared background.
    auto pixel = [&](UINT x, UINT y) {
      std::uint32_t c;
      std::memcpy(&c, ref.data() + (y * 64 + x) * 4, 4);
      return c & 0xFFFFFFu;
    };
    EXPECT_NE(pixel(3, 40), 0x202020u) << "left triangle";
    EXPECT_NE(pixel(60, 8), 0x202020u) << "right triangle";
    for (unsigned workers : {1u, 2u, 7u}) {
      EXPECT_EQ(DrawAcrossARewrite(D3DDEVTYPE_SW, workers, upBetween), ref)
          << workers << " worker(s), " << (upBetween ? "with" : "without")
          << " a draw from user memory between";
    }
  }
}

// Three indexed draws of screen-space triangles from one vertex and one
// index buffer, with the buffers rewritten through locks between them: the
// vertex buffer whole (its bytes stay where they were), then the second
// half of the index buffer only. Each draw is queued before the rewrite
// that follows it. The back buffer's bytes.
std::vector<BYTE> DrawAcrossLockedRewrites(D3DDEVTYPE type, unsigned workers) {
  SmallDevice small(type, workers);
  std::vector<BYTE> out;
  if (small.dev == nullptr) return out;
  IDirect3DDevice8* dev = small.dev;
  struct Screen {
    float x, y, z, rhw;
    DWORD colour;
  };
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  BYTE *p = nullptr, *first = nullptr;
  if (dev->CreateVertexBuffer(6 * sizeof(Screen), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb) !=
          D3D_OK ||
      dev->CreateIndexBuffer(6 * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib) != D3D_OK) {
    if (vb) vb->Release();
    return out;
  }
  // Two triangles side by side; the second pair of colours is the rewrite's.
  auto fill = [&](DWORD a, DWORD b) {
    const Screen v[6] = {{2, 2, 0.5f, 1, a},  {30, 4, 0.5f, 1, a},  {4, 44, 0.5f, 1, a},
                         {34, 2, 0.5f, 1, b}, {62, 6, 0.5f, 1, b}, {36, 46, 0.5f, 1, b}};
    if (vb->Lock(0, 0, &p, 0) == D3D_OK) {
      if (first == nullptr) first = p;
      EXPECT_EQ(p, first) << "the rewrite is at the same address";
      std::memcpy(p, v, sizeof v);
      vb->Unlock();
    }
  };
  fill(0xFFFF0000u, 0xFF00FF00u);
  const WORD indices[6] = {0, 1, 2, 3, 4, 5};
  if (ib->Lock(0, 0, &p, 0) == D3D_OK) {
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
  }
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev->SetStreamSource(0, vb, sizeof(Screen));
  dev->SetIndices(ib, 0);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev->BeginScene();
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2);
  fill(0xFF000040u, 0xFF400000u);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2);
  // The second triangle drawn with the first's vertices.
  const WORD again[3] = {0, 1, 2};
  if (ib->Lock(3 * sizeof(WORD), 3 * sizeof(WORD), &p, 0) == D3D_OK) {
    std::memcpy(p, again, sizeof again);
    ib->Unlock();
  }
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2);
  dev->EndScene();
  out = BackBufferBytes(dev, 64, 48);
  dev->SetStreamSource(0, nullptr, 0);
  dev->SetIndices(nullptr, 0);
  vb->Release();
  ib->Release();
  return out;
}

// Each queued draw reads the buffers as they were at its call, whether the
// rewrite covers the whole buffer or part of it.
TEST(SwDifferentialTest, BuffersRewrittenThroughLocksKeepEachDrawsBytes) {
  const std::vector<BYTE> ref = DrawAcrossLockedRewrites(D3DDEVTYPE_REF, 0);
  ASSERT_EQ(ref.size(), 64u * 48u * 4u);
  auto pixel = [&](UINT x, UINT y) {
    std::uint32_t c;
    std::memcpy(&c, ref.data() + (y * 64 + x) * 4, 4);
    return c & 0xFFFFFFu;
  };
  // Left: red, then blue three times (the last draw reads it twice); right:
  // green, then red once.
  EXPECT_EQ(pixel(8, 8), 0xFF00C0u);
  EXPECT_EQ(pixel(40, 8), 0x40FF00u);
  for (unsigned workers : {1u, 2u, 7u}) {
    EXPECT_EQ(DrawAcrossLockedRewrites(D3DDEVTYPE_SW, workers), ref) << workers << " worker(s)";
  }
}

// A draw of more primitives than SW queues at once, between two draws that
// are queued: 70,000 small triangles over a 64 x 48 target, each over the
// last, so that any change of order shows in the colours.
std::vector<BYTE> DrawOneHugeDraw(D3DDEVTYPE type, unsigned workers) {
  SmallDevice small(type, workers);
  std::vector<BYTE> out;
  if (small.dev == nullptr) return out;
  IDirect3DDevice8* dev = small.dev;
  struct Screen {
    float x, y, z, rhw;
    DWORD colour;
  };
  constexpr UINT kTriangles = 70000;
  IDirect3DVertexBuffer8* vb = nullptr;
  BYTE* p = nullptr;
  if (dev->CreateVertexBuffer(3 * kTriangles * sizeof(Screen), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                              D3DPOOL_DEFAULT, &vb) == D3D_OK &&
      vb->Lock(0, 0, &p, 0) == D3D_OK) {
    auto* v = reinterpret_cast<Screen*>(p);
    std::uint32_t r = 12345;
    auto next = [&r] { return r = r * 1103515245u + 12345u; };
    for (UINT t = 0; t < kTriangles; ++t) {
      const float x = static_cast<float>(next() % 6000) / 100.0f,
                  y = static_cast<float>(next() % 4400) / 100.0f;
      const DWORD c = 0xFF000000u | (next() >> 8);
      v[3 * t] = {x, y, 0.5f, 1, c};
      v[3 * t + 1] = {x + 4.5f, y + 0.5f, 0.5f, 1, c};
      v[3 * t + 2] = {x + 1.0f, y + 3.5f, 0.5f, 1, c};
    }
    vb->Unlock();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    dev->BeginScene();
    const Screen before[3] = {
        {0, 0, 0, 1, 0xFFFF0000u}, {64, 0, 0, 1, 0xFFFF0000u}, {0, 48, 0, 1, 0xFFFF0000u}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, before, sizeof(Screen));
    dev->SetStreamSource(0, vb, sizeof(Screen));
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
    const Screen after[3] = {
        {20, 10, 0, 1, 0xFF00FF00u}, {44, 10, 0, 1, 0xFF00FF00u}, {20, 38, 0, 1, 0xFF00FF00u}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, after, sizeof(Screen));
    dev->EndScene();
    out = BackBufferBytes(dev, 64, 48);
    dev->SetStreamSource(0, nullptr, 0);
  }
  if (vb) vb->Release();
  return out;
}

TEST(SwDifferentialTest, ADrawLargerThanTheQueueKeepsItsPlace) {
  const std::vector<BYTE> ref = DrawOneHugeDraw(D3DDEVTYPE_REF, 0);
  ASSERT_EQ(ref.size(), 64u * 48u * 4u);
  for (unsigned workers : {1u, 2u, 7u}) {
    EXPECT_EQ(DrawOneHugeDraw(D3DDEVTYPE_SW, workers), ref) << workers << " worker(s)";
  }
}

// Passes over a target's rows (the present's copy, the resolve) go to the
// workers band by band: every row is handed out exactly once, whatever the
// row count and the worker count, before and after a target is drawn to.
TEST(SwDifferentialTest, RowPassesHandOutEveryRowOnce) {
  struct Visits {
    std::vector<std::atomic<int>> rows;
    explicit Visits(UINT n) : rows(n) {}
  };
  auto countRows = [](d3d8::Backend& backend, UINT rows) {
    Visits visits(rows);
    backend.ForRows(
        rows,
        [](void* arg, UINT y0, UINT y1) {
          auto* v = static_cast<Visits*>(arg);
          for (UINT y = y0; y < y1; ++y) v->rows[y].fetch_add(1);
        },
        &visits);
    std::vector<int> out;
    for (const auto& r : visits.rows) out.push_back(r.load());
    return out;
  };
  for (unsigned workers : {1u, 2u, 7u}) {
    std::unique_ptr<d3d8::Backend> backend = d3d8::CreateSwBackend(workers);
    // A target of 100 rows, cleared through the queue.
    d3d8::SurfaceData target;
    target.format = D3DFMT_A8R8G8B8;
    target.width = 8;
    target.height = 100;
    target.pitch = 32;
    target.bytes.assign(std::size_t{target.pitch} * target.height, 0);
    d3d8::PipelineState state;
    state.target = &target;
    for (UINT rows : {1u, 3u, 100u, 101u, 1080u}) {
      EXPECT_EQ(countRows(*backend, rows), std::vector<int>(rows, 1)) << workers << " worker(s), " << rows;
    }
    const RECT all{0, 0, 8, 100};
    backend->Clear(state, &all, 1, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    backend->Sync();
    EXPECT_EQ(countRows(*backend, 100), std::vector<int>(100, 1)) << workers << " worker(s), after drawing";
    EXPECT_EQ(target.bytes[target.bytes.size() - 4], 0x30) << workers << " worker(s)";
  }
}

}  // namespace
}  // namespace d3d8_stream
