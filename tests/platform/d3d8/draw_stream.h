// Random draw streams for comparing two devices byte for byte: a target of
// random size and formats, then a sequence of state changes, clears and
// draws (lists, strips and fans of points, lines and triangles; transformed
// and untransformed vertices; plain and indexed) chosen from tables of the
// states the back ends implement and the values worth trying for each.
//
// A stream is read from a source of 32-bit numbers: a seeded generator for
// the differential tests, the fuzzer's bytes for the fuzz target. The same
// numbers give the same stream, so two devices fed from two equal sources
// receive the same calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/d3d8_objects.h"
#include "platform/d3d8/front/front_primitives.h"

namespace d3d8_stream {

// Numbers from a seed (an LCG) or from bytes (zeros once they run out).
class Source {
 public:
  explicit Source(std::uint64_t seed) : state_(seed) {}
  Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), bytes_(true) {}

  std::uint32_t Next() {
    if (!bytes_) {
      state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<std::uint32_t>(state_ >> 32);
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (pos_ < size_ ? data_[pos_++] : 0u);
    return v;
  }
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : Next() % n; }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  float Uniform(float lo, float hi) {
    return lo + (hi - lo) * (static_cast<float>(Next() & 0xFFFFFF) / 16777216.0f);
  }
  template <typename T, std::size_t N>
  T Pick(const T (&values)[N]) {
    return values[Below(N)];
  }
  bool exhausted() const { return bytes_ && pos_ >= size_; }

 private:
  std::uint64_t state_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, pos_ = 0;
  bool bytes_ = false;
};

inline DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// A render state and the values a stream sets it to (0 values: a float
// range or any 32-bit number, see Value).
struct StateValues {
  DWORD state;
  std::vector<DWORD> values;
};

inline const std::vector<StateValues>& RenderStates() {
  static const std::vector<StateValues> table = {
      {D3DRS_ZENABLE, {D3DZB_FALSE, D3DZB_TRUE}},
      {D3DRS_ZWRITEENABLE, {FALSE, TRUE}},
      {D3DRS_ZFUNC, {1, 2, 3, 4, 5, 6, 7, 8}},
      {D3DRS_ALPHATESTENABLE, {FALSE, TRUE}},
      {D3DRS_ALPHAFUNC, {1, 2, 3, 4, 5, 6, 7, 8}},
      {D3DRS_ALPHAREF, {0, 1, 127, 128, 254, 255}},
      {D3DRS_ALPHABLENDENABLE, {FALSE, TRUE}},
      {D3DRS_SRCBLEND, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {D3DRS_DESTBLEND, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {D3DRS_BLENDOP, {1, 2, 3, 4, 5}},
      {D3DRS_CULLMODE, {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}},
      {D3DRS_FILLMODE, {D3DFILL_POINT, D3DFILL_WIREFRAME, D3DFILL_SOLID, D3DFILL_SOLID}},
      {D3DRS_SHADEMODE, {D3DSHADE_FLAT, D3DSHADE_GOURAUD}},
      {D3DRS_FOGENABLE, {FALSE, TRUE}},
      {D3DRS_FOGTABLEMODE, {D3DFOG_NONE, D3DFOG_EXP, D3DFOG_EXP2, D3DFOG_LINEAR}},
      {D3DRS_FOGCOLOR, {}},
      {D3DRS_FOGDENSITY, {FloatBits(0.0f), FloatBits(0.002f), FloatBits(0.01f), FloatBits(0.5f)}},
      {D3DRS_FOGSTART, {FloatBits(0.0f), FloatBits(10.0f), FloatBits(100.0f)}},
      {D3DRS_FOGEND, {FloatBits(1.0f), FloatBits(50.0f), FloatBits(500.0f)}},
      {D3DRS_DITHERENABLE, {FALSE, TRUE}},
      {D3DRS_COLORWRITEENABLE, {0x0, 0x1, 0x7, 0x8, 0xF, 0xF}},
      {D3DRS_TEXTUREFACTOR, {}},
      {D3DRS_LASTPIXEL, {FALSE, TRUE}},
      {D3DRS_LIGHTING, {FALSE, FALSE, TRUE}},
      {D3DRS_AMBIENT, {}},
      {D3DRS_CLIPPING, {FALSE, TRUE}},
  };
  return table;
}

inline const std::vector<StateValues>& StageStates() {
  static const std::vector<StateValues> table = {
      {D3DTSS_COLOROP,
       {D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DTOP_MODULATE,
        D3DTOP_MODULATE2X, D3DTOP_MODULATE4X, D3DTOP_ADD}},
      {D3DTSS_COLORARG1, {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR}},
      {D3DTSS_COLORARG2, {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR}},
      {D3DTSS_ALPHAOP, {D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE}},
      {D3DTSS_ALPHAARG1, {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR}},
      {D3DTSS_ALPHAARG2, {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR}},
      {D3DTSS_MAGFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR}},
      {D3DTSS_MINFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR}},
      {D3DTSS_ADDRESSU, {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP}},
      {D3DTSS_ADDRESSV, {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP}},
      {D3DTSS_TEXCOORDINDEX, {0, 1}},
  };
  return table;
}

inline DWORD Value(Source& src, const StateValues& sv) {
  return sv.values.empty() ? src.Next() : sv.values[src.Below(static_cast<std::uint32_t>(sv.values.size()))];
}

struct Vertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2, or D3DFVF_XYZ with w unused
  float x, y, z, w;
  DWORD color;
  float u0, v0, u1, v1;
};
inline constexpr DWORD kTransformedFormat = 0x244;    // XYZRHW | DIFFUSE | TEX2
inline constexpr DWORD kUntransformedFormat = 0x242;  // XYZ | DIFFUSE | TEX2 (stride below skips w)

struct UVertex {
  float x, y, z;
  DWORD color;
  float u0, v0, u1, v1;
};

// A coordinate on a screen `size` pixels long: often on pixel centres or
// the fixed-point grid, sometimes far outside (guard-band clipping).
inline float Coordinate(Source& src, float size) {
  if (src.OneIn(50)) return src.OneIn(2) ? -3.0e6f : 3.0e6f;
  float v = src.Uniform(-0.3f * size, 1.3f * size);
  switch (src.Below(4)) {
    case 0:
      return static_cast<float>(static_cast<int>(v));
    case 1:
      return static_cast<float>(static_cast<int>(v * 16.0f)) / 16.0f;
    default:
      return v;
  }
}

// The target of a stream.
struct Target {
  UINT width = 1, height = 1;
  D3DFORMAT colour = D3DFMT_A8R8G8B8;
  D3DFORMAT depth = D3DFMT_D16;
  D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
};

inline Target ChooseTarget(Source& src) {
  const UINT sizes[] = {1, 2, 3, 7, 16, 17, 33, 64, 65, 97};
  const D3DFORMAT colours[] = {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                               D3DFMT_X1R5G5B5};
  const D3DFORMAT depths[] = {D3DFMT_D16,   D3DFMT_D16,   D3DFMT_D16_LOCKABLE, D3DFMT_D32,
                              D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D15S1};
  Target t;
  t.width = src.Pick(sizes);
  t.height = src.Pick(sizes);
  t.colour = src.Pick(colours);
  t.depth = src.Pick(depths);
  // Most streams single-sampled; the others with every sample count.
  const D3DMULTISAMPLE_TYPE samples[] = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONE,
                                         D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                         D3DMULTISAMPLE_8_SAMPLES, D3DMULTISAMPLE_16_SAMPLES};
  t.samples = src.Pick(samples);
  return t;
}

// A 2^n texture of random A4R4G4B4 texels; null when it cannot be made.
inline IDirect3DTexture8* RandomTexture(IDirect3DDevice8* dev, UINT w, UINT h, std::uint64_t seed) {
  IDirect3DTexture8* tex = nullptr;
  if (dev->CreateTexture(w, h, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex) != D3D_OK) return nullptr;
  D3DLOCKED_RECT lr{};
  if (tex->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
    Source rng(seed);
    for (UINT y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<WORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
      for (UINT x = 0; x < w; ++x) row[x] = static_cast<WORD>(rng.Next());
    }
    tex->UnlockRect(0);
  }
  return tex;
}

// Presentation parameters of a window: one A8R8G8B8 back buffer of the
// given size, copied on present.
inline D3DPRESENT_PARAMETERS WindowedParameters(HWND window, UINT width, UINT height) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  return pp;
}

// A windowed device with an A8R8G8B8 back buffer of the given size, on a
// window the window system does not know (presents go nowhere).
inline HRESULT CreateWindowedDevice(IDirect3D8* d3d, D3DDEVTYPE type, UINT width, UINT height,
                                    IDirect3DDevice8** out,
                                    DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
  D3DPRESENT_PARAMETERS pp =
      WindowedParameters(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xD1FF)), width, height);
  return d3d->CreateDevice(0, type, pp.hDeviceWindow, behaviour, &pp, out);
}

// One device drawing a stream into its own target and depth surface.
// Surfaces as bytes, rows without their padding.
inline std::vector<BYTE> Bytes(const d3d8::SurfaceData& s) {
  std::vector<BYTE> out;
  UINT row = s.width * s.samples * d3d8::FormatBytes(s.format);
  for (UINT y = 0; y < s.height; ++y) out.insert(out.end(), s.Row(y), s.Row(y) + row);
  return out;
}

class Player {
 public:
  Player(IDirect3D8* d3d, D3DDEVTYPE type, const Target& target) {
    if (CreateWindowedDevice(d3d, type, target.width, target.height, &dev_) != D3D_OK) return;
    if (dev_->CreateRenderTarget(target.width, target.height, target.colour, target.samples, FALSE,
                                 &target_) != D3D_OK ||
        dev_->CreateDepthStencilSurface(target.width, target.height, target.depth, target.samples,
                                        &depth_) != D3D_OK ||
        dev_->SetRenderTarget(target_, depth_) != D3D_OK) {
      return;
    }
    for (int i = 0; i < 2; ++i)
      textures_[i] = RandomTexture(dev_, i == 0 ? 16u : 8u, i == 0 ? 8u : 32u, 77u + i);
    // One vertex and one index buffer, written anew for each draw that uses
    // them: a device that reads them after the call sees the next draw's.
    if (dev_->CreateVertexBuffer(kBufferVertices * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                 &vertexBuffer_) != D3D_OK ||
        dev_->CreateIndexBuffer(kBufferVertices * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                D3DPOOL_DEFAULT, &indexBuffer_) != D3D_OK) {
      return;
    }
    ok_ = textures_[0] && textures_[1];
  }
  ~Player() {
    if (dev_) {
      dev_->SetTexture(0, nullptr);
      dev_->SetTexture(1, nullptr);
      dev_->SetStreamSource(0, nullptr, 0);
      dev_->SetIndices(nullptr, 0);
    }
    for (IDirect3DUnknown8* p :
         {static_cast<IDirect3DUnknown8*>(textures_[0]), static_cast<IDirect3DUnknown8*>(textures_[1]),
          static_cast<IDirect3DUnknown8*>(vertexBuffer_), static_cast<IDirect3DUnknown8*>(indexBuffer_),
          static_cast<IDirect3DUnknown8*>(target_), static_cast<IDirect3DUnknown8*>(depth_),
          static_cast<IDirect3DUnknown8*>(dev_)}) {
      if (p) p->Release();
    }
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool ok() const { return ok_; }
  IDirect3DDevice8* device() const { return dev_; }
  // The surfaces' memory once the device's queued work is done.
  const d3d8::SurfaceData& colour() const {
    static_cast<d3d8::DeviceImpl*>(dev_)->SyncBackend();
    return static_cast<d3d8::SurfaceImpl*>(target_)->data;
  }
  const d3d8::SurfaceData& depth() const {
    static_cast<d3d8::DeviceImpl*>(dev_)->SyncBackend();
    return static_cast<d3d8::SurfaceImpl*>(depth_)->data;
  }
  // The target's picture copied into a plain surface, through the device's
  // resolve when the target is multisampled; empty when the copy fails.
  std::vector<BYTE> Picture() const {
    D3DSURFACE_DESC desc{};
    IDirect3DSurface8* plain = nullptr;
    std::vector<BYTE> out;
    if (target_->GetDesc(&desc) != D3D_OK ||
        dev_->CreateImageSurface(desc.Width, desc.Height, desc.Format, &plain) != D3D_OK) {
      return out;
    }
    if (dev_->CopyRects(target_, nullptr, 0, plain, nullptr) == D3D_OK)
      out = Bytes(static_cast<d3d8::SurfaceImpl*>(plain)->data);
    plain->Release();
    return out;
  }

  // The start-up states and a clear.
  void Start(Source& src) {
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, src.Next(), 1.0f, 0);
  }
  // Plays `ops` operations read from `src` after the start.
  void Play(Source& src, const Target& t, int ops) {
    Start(src);
    for (int i = 0; i < ops; ++i) Step(src, t);
  }

  // One operation: a state change, a clear or a draw.
  void Step(Source& src, const Target& t) {
    switch (src.Below(10)) {
      case 0:
      case 1: {
        const auto& table = RenderStates();
        const StateValues& sv = table[src.Below(static_cast<std::uint32_t>(table.size()))];
        dev_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(sv.state), Value(src, sv));
        break;
      }
      case 2: {
        const auto& table = StageStates();
        DWORD stage = src.Below(2);
        const StateValues& sv = table[src.Below(static_cast<std::uint32_t>(table.size()))];
        dev_->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(sv.state), Value(src, sv));
        break;
      }
      case 3: {
        DWORD stage = src.Below(2);
        dev_->SetTexture(stage, src.OneIn(3) ? nullptr : textures_[src.Below(2)]);
        break;
      }
      case 4: {
        D3DVIEWPORT8 vp{};
        vp.X = src.Below(t.width);
        vp.Y = src.Below(t.height);
        vp.Width = 1 + src.Below(t.width - vp.X);
        vp.Height = 1 + src.Below(t.height - vp.Y);
        vp.MinZ = src.OneIn(4) ? 0.25f : 0.0f;
        vp.MaxZ = src.OneIn(4) ? 0.75f : 1.0f;
        if (src.OneIn(3)) vp = D3DVIEWPORT8{0, 0, t.width, t.height, 0.0f, 1.0f};
        dev_->SetViewport(&vp);
        break;
      }
      case 5: {
        DWORD flags = (1u + src.Below(7)) & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        D3DRECT rects[3];
        DWORD count = src.Below(4);
        for (DWORD k = 0; k < count; ++k) {
          rects[k].x1 = static_cast<LONG>(src.Below(t.width + 2)) - 1;
          rects[k].y1 = static_cast<LONG>(src.Below(t.height + 2)) - 1;
          rects[k].x2 = rects[k].x1 + static_cast<LONG>(src.Below(t.width + 1));
          rects[k].y2 = rects[k].y1 + static_cast<LONG>(src.Below(t.height + 1));
        }
        dev_->Clear(count, count ? rects : nullptr, flags, src.Next(), src.Uniform(0.0f, 1.0f), src.Next());
        break;
      }
      case 6: {
        // A camera looking at the unit cube from a random side.
        D3DMATRIX m{};
        float s = src.Uniform(0.5f, 2.0f);
        m._11 = s;
        m._22 = s * (src.OneIn(2) ? 1.0f : -1.0f);
        m._33 = src.Uniform(0.5f, 1.5f);
        m._34 = 1.0f;
        m._41 = src.Uniform(-0.5f, 0.5f);
        m._42 = src.Uniform(-0.5f, 0.5f);
        m._43 = src.Uniform(-0.2f, 0.5f);
        dev_->SetTransform(D3DTS_PROJECTION, &m);
        break;
      }
      default:
        Draw(src, t);
        break;
    }
  }

 private:
  void Draw(Source& src, const Target& t) {
    const D3DPRIMITIVETYPE types[] = {D3DPT_POINTLIST,     D3DPT_LINELIST,     D3DPT_LINESTRIP,
                                      D3DPT_TRIANGLELIST,  D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP,
                                      D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
    D3DPRIMITIVETYPE type = src.Pick(types);
    UINT count = 1 + src.Below(src.OneIn(4) ? 120 : 24);
    UINT vertices = static_cast<UINT>(d3d8::front::VerticesFor(type, count));
    bool transformed = !src.OneIn(3);
    // Vertices near each other make small triangles; spread ones cover
    // the target.
    float spread = src.OneIn(2) ? 6.0f : 1e9f;
    float cx = src.Uniform(0.0f, static_cast<float>(t.width)),
          cy = src.Uniform(0.0f, static_cast<float>(t.height));
    std::vector<Vertex> v(vertices);
    for (Vertex& p : v) {
      if (transformed) {
        p.x =
            spread < 1e8f ? cx + src.Uniform(-spread, spread) : Coordinate(src, static_cast<float>(t.width));
        p.y =
            spread < 1e8f ? cy + src.Uniform(-spread, spread) : Coordinate(src, static_cast<float>(t.height));
        p.z = src.Uniform(-0.1f, 1.1f);
        p.w = src.OneIn(30) ? 0.0f : 1.0f / src.Uniform(1.0f, 600.0f);
      } else {
        p.x = src.Uniform(-1.5f, 1.5f);
        p.y = src.Uniform(-1.5f, 1.5f);
        p.z = src.Uniform(-0.5f, 2.0f);
        p.w = 0.0f;
      }
      p.color = src.Next();
      p.u0 = src.Uniform(-2.0f, 3.0f);
      p.v0 = src.Uniform(-2.0f, 3.0f);
      p.u1 = src.Uniform(-0.5f, 1.5f);
      p.v1 = src.Uniform(-0.5f, 1.5f);
    }
    const void* data = v.data();
    UINT stride = sizeof(Vertex);
    std::vector<UVertex> u;
    if (transformed) {
      dev_->SetVertexShader(kTransformedFormat);
    } else {
      for (const Vertex& p : v) u.push_back(UVertex{p.x, p.y, p.z, p.color, p.u0, p.v0, p.u1, p.v1});
      data = u.data();
      stride = sizeof(UVertex);
      dev_->SetVertexShader(kUntransformedFormat);
    }
    const bool indexed = src.OneIn(2);
    std::vector<WORD> indices;
    if (indexed) {
      indices.resize(vertices);
      for (WORD& i : indices) i = static_cast<WORD>(src.Below(vertices));
    }
    if (src.OneIn(2)) {
      // From the buffers.
      BYTE* p = nullptr;
      if (vertexBuffer_->Lock(0, 0, &p, 0) != D3D_OK) return;
      std::memcpy(p, data, static_cast<std::size_t>(vertices) * stride);
      vertexBuffer_->Unlock();
      dev_->SetStreamSource(0, vertexBuffer_, stride);
      if (indexed) {
        if (indexBuffer_->Lock(0, 0, &p, 0) != D3D_OK) return;
        std::memcpy(p, indices.data(), indices.size() * sizeof(WORD));
        indexBuffer_->Unlock();
        dev_->SetIndices(indexBuffer_, 0);
        dev_->DrawIndexedPrimitive(type, 0, vertices, 0, count);
      } else {
        dev_->DrawPrimitive(type, 0, count);
      }
    } else if (indexed) {
      dev_->DrawIndexedPrimitiveUP(type, 0, vertices, count, indices.data(), D3DFMT_INDEX16, data, stride);
    } else {
      dev_->DrawPrimitiveUP(type, count, data, stride);
    }
  }

  // Vertices a draw uses at most (a list of 120 triangles).
  static constexpr UINT kBufferVertices = 360;
  IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;
  IDirect3DIndexBuffer8* indexBuffer_ = nullptr;

  IDirect3DDevice8* dev_ = nullptr;
  IDirect3DSurface8* target_ = nullptr;
  IDirect3DSurface8* depth_ = nullptr;
  IDirect3DTexture8* textures_[2] = {nullptr, nullptr};
  bool ok_ = false;
};

}  // namespace d3d8_stream
