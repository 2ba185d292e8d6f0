// A frame like the demonstration's on a CPU device (REF unless asked): 6,400
// screen-space vertices drawn as 79 strips of 158 triangles with Gouraud
// colour, depth test and EXP2 fog, then a few hundred alpha-blended textured
// quads (text and panels) on top, cleared and presented each frame.
//
// Shared by the golden-image test (which fixes its bytes) and the benchmark
// (which times it), so that what is timed is what is checked.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

namespace d3d8_demo {

// Builds a fixed scene once and replays it on every Draw. The constructor makes the device and
// depth surface, then bakes the terrain into screen-space vertices and fills the overlay's texture
// and quads, all for the given size. Draw only sets states and issues indexed draws from those
// buffers, terrain first and overlay over it. Both passes share one device, so each sets the
// states in which they differ, and the end of a frame puts back what the next terrain pass takes
// as default.
class DemoFrame {
 public:
  struct LandVertex {
    float x, y, z, nx, ny, nz;
  };
  struct LandVertexTL {
    float x, y, z, rhw;
    DWORD color;
  };
  struct QuadVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
  };
  // The literals 79, 160, 158, 12480 and 12640 below all follow from this 80: 79 strips of 2 * 80
  // = 160 indices make 12640. Change them together.
  static constexpr int kGrid = 80;
  static constexpr D3DCOLOR kClearColour = 0xFF909090u;
  static constexpr int kQuads = 300;

  // `samples`: a multisampled back buffer and depth surface (discarded
  // on present), as the Buffering menu's entries ask for.
  DemoFrame(UINT width, UINT height, D3DFORMAT depthFormat = D3DFMT_D16_LOCKABLE,
            D3DDEVTYPE type = D3DDEVTYPE_REF, D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE)
      : width_(width), height_(height) {
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    // Multisampling is allowed only with the discarding swap effect. The back buffer is then
    // undefined after a present, so a reader needs Draw(false).
    pp.SwapEffect = samples != D3DMULTISAMPLE_NONE ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
    pp.MultiSampleType = samples;
    pp.Windowed = TRUE;
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xBE7C));
    pp.hDeviceWindow = window;
    ok_ = d3d_ &&
          d3d_->CreateDevice(0, type, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev_) == D3D_OK;
    if (!ok_) return;
    ok_ =
        dev_->CreateDepthStencilSurface(width, height, depthFormat, samples, &depth_) == D3D_OK &&
        dev_->SetRenderTarget(nullptr, depth_) == D3D_OK;
    if (!ok_) return;
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Set after the render target, which resets the viewport, and before BuildTerrain, whose
    // vertices are transformed into this rectangle.
    D3DVIEWPORT8 vp{0, 0, width, height, 0.0f, 1.0f};
    dev_->SetViewport(&vp);
    BuildTerrain();
    BuildQuads();
  }
  // Releases what was made from the device before the device, and the interface last. A
  // constructor that returned early leaves some pointers null, so each is tested.
  ~DemoFrame() {
    for (IDirect3DUnknown8* p : std::initializer_list<IDirect3DUnknown8*>{
             quadIndices_, quads_, texture_, landIndices_, landTL_, depth_, dev_, d3d_}) {
      if (p) p->Release();
    }
  }
  // The object owns its references; a copy would release them twice.
  DemoFrame(const DemoFrame&) = delete;
  DemoFrame& operator=(const DemoFrame&) = delete;

  // False means the constructor stopped before building the buffers, so Draw must not be called.
  bool ok() const { return ok_; }
  IDirect3DDevice8* device() const { return dev_; }
  IDirect3DSurface8* depth() const { return depth_; }

  // Clears, draws the terrain and the overlay; presents when asked.
  void Draw(bool present = true) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    dev_->BeginScene();
    // Terrain: fog on, default stage states, Gouraud, depth test.
    dev_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev_->SetTexture(0, nullptr);
    dev_->SetStreamSource(0, landTL_, sizeof(LandVertexTL));
    dev_->SetIndices(landIndices_, 0);
    dev_->SetVertexShader(0x44);
    // Strip s starts at index 160 * s, so this runs from strip 78 (12480) down to strip 0. The
    // order matters where depths are equal: the test lets the later pixel win.
    for (int start = 12480; start >= 0; start -= 160) {
      dev_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, kGrid * kGrid, static_cast<UINT>(start), 158);
    }
    // Overlay: the text library's states.
    dev_->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // The quads lie at depth 0 and pass whatever is beneath them, so their order in the buffer
    // decides what is on top. Depth writes stay on, so they also leave their mark in the depth
    // surface.
    dev_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetTexture(0, texture_);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev_->SetStreamSource(0, quads_, sizeof(QuadVertex));
    dev_->SetIndices(quadIndices_, 0);
    dev_->SetVertexShader(0x144);
    dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4 * kQuads, 0, 2 * kQuads);
    // Restores the stage defaults the terrain relies on; without this the second frame would start
    // from other states than the first. The second alpha argument can stay, as SELECTARG1 ignores
    // it.
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev_->EndScene();
    if (present) dev_->Present(nullptr, nullptr, nullptr, nullptr);
  }

 private:
  void BuildTerrain() {
    IDirect3DVertexBuffer8* land = nullptr;
    dev_->CreateVertexBuffer(kGrid * kGrid * sizeof(LandVertex), D3DUSAGE_SOFTWAREPROCESSING, 0x12,
                             D3DPOOL_DEFAULT, &land);
    dev_->CreateVertexBuffer(kGrid * kGrid * sizeof(LandVertexTL), D3DUSAGE_WRITEONLY, 0x44, D3DPOOL_DEFAULT,
                             &landTL_);
    dev_->CreateIndexBuffer(12640 * 2, D3DUSAGE_SOFTWAREPROCESSING, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                            &landIndices_);
    BYTE* p = nullptr;
    land->Lock(0, 0, &p, 0);
    auto* v = reinterpret_cast<LandVertex*>(p);
    for (int a = 0; a < kGrid; ++a) {
      for (int b = 0; b < kGrid; ++b) {
        // Maps 0..79 to -100..100 on both axes. Heights stay within 12 + 6 = 18 of zero.
        float x = a * 200.0f / 79.0f - 100.0f, z = b * 200.0f / 79.0f - 100.0f;
        float h = 12.0f * std::sin(x * 0.07f) * std::cos(z * 0.05f) + 6.0f * std::sin((x + z) * 0.13f);
        v[a * kGrid + b] = LandVertex{x, h, z, 0, 1, 0};
      }
    }
    land->Unlock();
    landIndices_->Lock(0, 0, &p, 0);
    auto* idx = reinterpret_cast<WORD*>(p);
    for (int s = 0; s < kGrid - 1; ++s) {
      for (int b = 0; b < kGrid; ++b) {
        // Each pair takes row s + 1 before row s: strip 0 begins 80, 0, 81, 1. This makes the
        // triangles clockwise seen from above; swapped, they would be culled. The largest index,
        // 6399, fits a WORD.
        idx[s * 160 + 2 * b] = static_cast<WORD>((s + 1) * kGrid + b);
        idx[s * 160 + 2 * b + 1] = static_cast<WORD>(s * kGrid + b);
      }
    }
    landIndices_->Unlock();
    D3DXMATRIX world, view, proj;
    D3DXVECTOR3 eye(0, 60, -150), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixRotationY(&world, 0.3f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A 70 degree field of view. The aspect ratio is 1 whatever the target size, so a wide target
    // stretches the terrain.
    D3DXMatrixPerspectiveFovLH(&proj, 1.2217305f, 1.0f, 20.0f, 300.0f);
    dev_->SetTransform(D3DTS_WORLD, &world);
    dev_->SetTransform(D3DTS_VIEW, &view);
    dev_->SetTransform(D3DTS_PROJECTION, &proj);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Nothing is clipped in the transform, so the whole terrain has to lie between the planes at
    // 20 and 300. With this camera its depths stay between about 38 and 285; check that again
    // after moving either.
    dev_->SetRenderState(D3DRS_CLIPPING, FALSE);
    dev_->SetStreamSource(0, land, sizeof(LandVertex));
    dev_->SetVertexShader(0x12);
    dev_->ProcessVertices(0, 0, kGrid * kGrid, landTL_, D3DPV_DONOTCOPYDATA);
    // Detaches the temporary source buffer from the device before it is released.
    dev_->SetStreamSource(0, nullptr, 0);
    land->Release();
    landTL_->Lock(0, 0, &p, 0);
    auto* tl = reinterpret_cast<LandVertexTL*>(p);
    for (int i = 0; i < kGrid * kGrid; ++i) {
      // Runs after ProcessVertices, so no colour from the transform remains. Green stays in
      // 60..219; vertex 1 gets 60 + 37 = 97, red 32 and blue 19. The buffer is write-only, so it
      // must not be read here.
      DWORD g = static_cast<DWORD>(60 + (i * 37) % 160);
      tl[i].color = 0xFF000000u | (g / 3) << 16 | g << 8 | (g / 5);
    }
    landTL_->Unlock();
    // Equal to kClearColour, so distant terrain fades into the background; keep the two the same.
    dev_->SetRenderState(D3DRS_FOGCOLOR, 0xFF909090u);
    float density = 0.005f;
    DWORD bits;
    // Render states are DWORDs, so the float is passed as its bit pattern; a cast would give 0.
    std::memcpy(&bits, &density, 4);
    dev_->SetRenderState(D3DRS_FOGDENSITY, bits);
    // Table fog is worked out per pixel. These transformed vertices have no specular colour, whose
    // alpha would carry a vertex fog factor.
    dev_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
    dev_->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  }

  void BuildQuads() {
    dev_->CreateTexture(256, 256, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture_);
    D3DLOCKED_RECT lr{};
    texture_->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 256; ++y) {
      auto* row = reinterpret_cast<WORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
      // White everywhere, with the pattern in the alpha bits only, so the vertex colour shows
      // through. At x = 5, y = 3 the alpha is 5 ^ 3 = 6, giving 0x6FFF.
      for (int x = 0; x < 256; ++x) row[x] = static_cast<WORD>((((x ^ y) & 15) << 12) | 0x0FFF);
    }
    texture_->UnlockRect(0);
    // Glyph-sized quads in rows over the upper part of the screen, scaled
    // like the text library's virtual 640 x 480 screen, plus one panel.
    float sx = width_ / 640.0f, sy = height_ / 480.0f;
    dev_->CreateVertexBuffer(4 * kQuads * sizeof(QuadVertex), 0, 0x144, D3DPOOL_DEFAULT, &quads_);
    dev_->CreateIndexBuffer(6 * kQuads * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &quadIndices_);
    BYTE* p = nullptr;
    quads_->Lock(0, 0, &p, 0);
    auto* q = reinterpret_cast<QuadVertex*>(p);
    for (int i = 0; i < kQuads; ++i) {
      float x0, y0, w, h;
      // The panel comes first so that the glyph quads blend over it.
      if (i == 0) {
        x0 = 6.4f, y0 = 28.8f, w = 300.0f, h = 160.0f;  // the help panel
      } else {
        // Fifty to a row: quad 51 is at x = 23, y = 54.5. Quad 0's place in the first row stays
        // empty.
        x0 = 12.0f + (i % 50) * 11.0f, y0 = 40.0f + (i / 50) * 14.5f, w = 9.0f, h = 13.5f;
      }
      // Each quad shows one 16 x 16 texel cell of the texture, 0.0625 of its side. Quad 17 takes
      // column 1, row 1; from quad 256 the cells repeat.
      float u0 = (i % 16) / 16.0f, v0 = ((i / 16) % 16) / 16.0f;
      DWORD c = i == 0 ? 0xE02030FFu : 0xFFFFFFFFu;
      q[4 * i + 0] = QuadVertex{x0 * sx, y0 * sy, 0, 1, c, u0, v0};
      q[4 * i + 1] = QuadVertex{(x0 + w) * sx, y0 * sy, 0, 1, c, u0 + 0.0625f, v0};
      q[4 * i + 2] = QuadVertex{x0 * sx, (y0 + h) * sy, 0, 1, c, u0, v0 + 0.0625f};
      q[4 * i + 3] = QuadVertex{(x0 + w) * sx, (y0 + h) * sy, 0, 1, c, u0 + 0.0625f, v0 + 0.0625f};
    }
    quads_->Unlock();
    quadIndices_->Lock(0, 0, &p, 0);
    auto* idx = reinterpret_cast<WORD*>(p);
    for (int i = 0; i < kQuads; ++i) {
      // Corners run top left, top right, bottom left, bottom right, and the two triangles share
      // the diagonal from b to b + 3. The last index is 1199; WORD indices would allow 16384
      // quads.
      WORD b = static_cast<WORD>(4 * i);
      WORD tri[6] = {b,
                     static_cast<WORD>(b + 1),
                     static_cast<WORD>(b + 3),
                     static_cast<WORD>(b + 3),
                     static_cast<WORD>(b + 2),
                     b};
      std::memcpy(idx + 6 * i, tri, sizeof(tri));
    }
    quadIndices_->Unlock();
  }

  UINT width_, height_;
  bool ok_ = false;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* dev_ = nullptr;
  IDirect3DSurface8* depth_ = nullptr;
  IDirect3DVertexBuffer8* landTL_ = nullptr;
  IDirect3DIndexBuffer8* landIndices_ = nullptr;
  IDirect3DTexture8* texture_ = nullptr;
  IDirect3DVertexBuffer8* quads_ = nullptr;
  IDirect3DIndexBuffer8* quadIndices_ = nullptr;
};

}  // namespace d3d8_demo
