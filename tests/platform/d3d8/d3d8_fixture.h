// A small REF device and helpers shared by the device-layer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_test.h"

namespace d3d8_testing {

// Gives each test a fresh 16 x 16 reference device, with helpers that draw in screen space and
// read the result back as pixels. SetUp makes the interface, the device and its depth surface in
// that order; a test draws with Quad or vertices of its own, then reads colours through At or
// Pixels; TearDown releases in reverse. The fields of a vertex struct must stay in the order its
// format code implies.
struct TLVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  DWORD color;
};
inline constexpr DWORD kTLFormat = 0x44;

struct TexVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  DWORD color;
  float u, v;
};
inline constexpr DWORD kTexFormat = 0x144;

struct LandVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
  float x, y, z, nx, ny, nz;
};
inline constexpr DWORD kLandFormat = 0x12;

// A handle the window system does not know; presents to it go nowhere.
inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5EED)); }

class RefDeviceTest : public ::testing::Test {
 protected:
  static constexpr UINT kSize = 16;

  void SetUp() override {
    d3d8test::Reset();
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    ASSERT_EQ(CreateDevice(FakeWindow(), kSize, kSize, &dev), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
    // A null target keeps the back buffer and attaches only the depth surface. The device has no
    // automatic depth buffer, so depth testing starts off and must be switched on.
    ASSERT_EQ(dev->SetRenderTarget(nullptr, depth), D3D_OK);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetVertexShader(kTLFormat);
    ClearAll(0xFF000000u);
  }

  // Also runs after a SetUp stopped by a failed ASSERT, hence the null checks. A test that keeps a
  // reference it took makes these zero counts fail.
  void TearDown() override {
    if (depth) {
      EXPECT_EQ(depth->Release(), 0u);
    }
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d) {
      EXPECT_EQ(d3d->Release(), 0u);
    }
    d3d8test::Reset();
  }

  HRESULT CreateDevice(HWND window, UINT width, UINT height, IDirect3DDevice8** out) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    // A copying present leaves the back buffer intact, so pixels can still be read after it.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    return d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, out);
  }

  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void ClearAll(D3DCOLOR color) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0), D3D_OK);
  }

  // The back buffer as 0xAARRGGBB, row by row.
  static std::vector<std::uint32_t> Pixels(IDirect3DDevice8* device) {
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> out(desc.Width * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
      // The pitch may be larger than a row of pixels, so rows are copied one at a time.
      std::memcpy(&out[y * desc.Width], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, desc.Width * 4);
    }
    back->UnlockRect();
    back->Release();
    return out;
  }
  std::vector<std::uint32_t> Pixels() { return Pixels(dev); }
  // Copies the whole back buffer on each call. Both coordinates must be in 0 to 15: At(3, 2) reads
  // element 2 * 16 + 3 = 35.
  std::uint32_t At(int x, int y) { return Pixels()[y * kSize + x]; }

  // A screen-space quad (two triangles of a list) from (x0, y0) to (x1, y1).
  HRESULT Quad(float x0, float y0, float x1, float y1, DWORD color, float z = 0.5f, float rhw = 1.0f) {
    // With x0 < x1 and y0 < y1 both triangles run clockwise, which the default culling keeps. The
    // vertices are read in the format last set, so a test that changed it must restore kTLFormat
    // first.
    TLVertex v[6] = {{x0, y0, z, rhw, color}, {x1, y0, z, rhw, color}, {x0, y1, z, rhw, color},
                     {x1, y0, z, rhw, color}, {x1, y1, z, rhw, color}, {x0, y1, z, rhw, color}};
    return dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(TLVertex));
  }

  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  IDirect3DSurface8* depth = nullptr;
};

inline int Red(std::uint32_t c) { return static_cast<int>((c >> 16) & 255); }
inline int Green(std::uint32_t c) { return static_cast<int>((c >> 8) & 255); }
inline int Blue(std::uint32_t c) { return static_cast<int>(c & 255); }

}  // namespace d3d8_testing
