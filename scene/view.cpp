// InitView, RenderScene and DestroyView of the demonstration.
#include "scene/view.h"

#include <cmath>
#include <cstring>

#include "platform/d3d8/d3d8_ref.h"
#include "platform/d3dx/d3dx8math.h"
#include "scene/land_buffers.h"
#include "scene/scene_state.h"
#include "shell/torvane.h"
#include "text/scrivel.h"

namespace {

constexpr DWORD kFogColour = 0xFF909090;
// With the EXP2 mode set in InitView the land's share of a pixel is exp(-(depth * density)^2):
// about 0.57 at depth 150 and 0.11 at depth 300.
constexpr float kFogDensity = 0.005f;
// These three must agree with the index layout in terrain.h: the draw loop finds each strip by its
// multiple of 160, and 160 strip indices make 158 triangles.
constexpr int kStripCount = 79;
constexpr UINT kStripIndices = 160;
constexpr UINT kStripTriangles = 158;

// SetRenderState takes a DWORD, so a float state travels as its bit pattern; a numeric cast would
// turn 0.005 into 0.
DWORD FloatBits(float f) {
  DWORD dw;
  std::memcpy(&dw, &f, sizeof(dw));
  return dw;
}

void ReleaseLandBuffers() {
  d3d8::ReleaseRef(g_pivbLand);
  d3d8::ReleaseRef(g_pivbLandTL);
  d3d8::ReleaseRef(g_piibLand);
}

// A failed InitView: the shell calls no DestroyView after it, so the buffers
// made so far go now and the device can be released whole.
BOOL FailInitView(const char* szWhy) {
  OutputDebugStringA(szWhy);
  ReleaseLandBuffers();
  return 0;
}

}  // namespace

float AdvanceTime() {
  const DWORD dwNow = GetTickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives 32
  // ms.
  const DWORD dwElapsed = dwNow - g_dwLastTick;
  // Updated while paused too, so that resuming does not add the length of the pause to the
  // animation time.
  g_dwLastTick = dwNow;
  const float dt = dwElapsed <= 1000 ? static_cast<float>(dwElapsed) * 0.001f : 1.0f;
  if (!g_bPaused) g_fTime += dt;
  return dt;
}

// The normals stay zero, which has no effect because InitView turns lighting off.
void DrawLightVector(IDirect3DDevice8* pDevice, float px, float py, float pz, float dx, float dy, float dz) {
  LandVertex line[2] = {};
  line[0].x = px;
  line[0].y = py;
  line[0].z = pz;
  line[1].x = px + dx;
  line[1].y = py + dy;
  line[1].z = pz + dz;
  pDevice->SetVertexShader(kLandVertexFVF);
  pDevice->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(LandVertex));
}

// The tables hold sines of elevation, so acos gives the angle from the vertical and each arm has
// length 1. An entry of 0.6 moves the +z end by 0.6 in y and 0.8 in z; -1.0, no vertex that way,
// points straight down. If the lock fails, nothing is drawn.
void DrawHorizonVectors(IDirect3DDevice8* pDevice) {
  BYTE* pData = nullptr;
  if (g_pivbLand == nullptr || FAILED(g_pivbLand->Lock(0, 0, &pData, D3DLOCK_READONLY))) return;
  const LandVertex* pLand = reinterpret_cast<const LandVertex*>(pData);
  pDevice->SetVertexShader(kLandVertexFVF);
  for (int i = 0; i < kLandVertexCount; ++i) {
    const LandVertex& p = pLand[i];
    const float a1 = std::acos(g_fHorizonPosZ[i]);
    const float a2 = std::acos(g_fHorizonNegZ[i]);
    LandVertex strip[3] = {};
    strip[0].x = p.x;
    strip[0].y = p.y + std::cos(a1);
    strip[0].z = p.z + std::sin(a1);
    strip[1].x = p.x;
    strip[1].y = p.y;
    strip[1].z = p.z;
    strip[2].x = p.x;
    strip[2].y = p.y + std::cos(a2);
    strip[2].z = p.z - std::sin(a2);
    pDevice->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, strip, sizeof(LandVertex));
  }
  g_pivbLand->Unlock();
}

BOOL InitView(IDirect3D8* lpD3D8, IDirect3DDevice8* lpDev8, DWORD dwWidth, DWORD dwHeight) {
  // The new screen-space buffer has no content yet, so the first frame must fill it even when
  // paused.
  g_bRedraw = 1;
  lpDev8->SetRenderState(D3DRS_FOGCOLOR, kFogColour);
  lpDev8->SetRenderState(D3DRS_FOGDENSITY, FloatBits(kFogDensity));
  lpDev8->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
  lpDev8->SetRenderState(D3DRS_FOGENABLE, TRUE);

  D3DCAPS8 caps;
  std::memset(&caps, 0, sizeof(caps));
  lpDev8->GetDeviceCaps(&caps);
  if (!(caps.RasterCaps & D3DPRASTERCAPS_WFOG)) {
    MessageBoxA(
        nullptr,
        "Device does not use WFOG; this program is untested on such a device and hence fog will likely be "
        "wrong.\n",
        "Hmm.", MB_OK);
  }
  lpDev8->SetRenderState(D3DRS_DITHERENABLE, TRUE);

  if (FAILED(lpDev8->CreateVertexBuffer(kLandTLBufferBytes, D3DUSAGE_WRITEONLY, kLandVertexTLFVF,
                                        D3DPOOL_DEFAULT, &g_pivbLandTL))) {
    // Cleared so that ReleaseLandBuffers does not release a buffer that was never made.
    g_pivbLandTL = nullptr;
    return FailInitView("lpDev8->CreateVertexBuffer0 failed\n");
  }
  if (FAILED(lpDev8->CreateVertexBuffer(kLandBufferBytes, D3DUSAGE_SOFTWAREPROCESSING, kLandVertexFVF,
                                        D3DPOOL_DEFAULT, &g_pivbLand))) {
    g_pivbLand = nullptr;
    return FailInitView("lpDev8->CreateVertexBuffer1 failed\n");
  }
  if (FAILED(lpDev8->CreateIndexBuffer(kLandIndexBufferBytes, D3DUSAGE_SOFTWAREPROCESSING, D3DFMT_INDEX16,
                                       D3DPOOL_DEFAULT, &g_piibLand))) {
    g_piibLand = nullptr;
    return FailInitView("lpDev8->CreateIndexBuffer failed\n");
  }
  // Must follow the creation of the buffers, which the generator fills.
  if (!TerrainGen(60.0f)) return FailInitView("TerrainGen() failed\n");
  ScrivelSetTextures(lpDev8, dwWidth, dwHeight);
  lpDev8->SetRenderState(D3DRS_CLIPPING, FALSE);
  lpDev8->SetRenderState(D3DRS_LIGHTING, FALSE);

  D3DXMATRIX view;
  D3DXVECTOR3 eye(0.0f, 60.0f, -150.0f);
  D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  lpDev8->SetTransform(D3DTS_VIEW, &view);
  D3DXMATRIX projection;
  // The field of view is 70 degrees. The eye is about 161.6 from the origin, so a land corner at
  // height 0 turns between depths of roughly 30 and 293, inside the 20 to 300 range.
  D3DXMatrixPerspectiveFovLH(&projection, 1.2217305f, 1.0f, 20.0f, 300.0f);
  lpDev8->SetTransform(D3DTS_PROJECTION, &projection);
  (void)lpD3D8;
  return 1;
}

BOOL RenderScene(IDirect3DDevice8* lpDev8) {
  AdvanceTime();
  // While paused, the vertices transformed and lit earlier are drawn again; a change that affects
  // them must set g_bRedraw to show.
  if (!g_bPaused || g_bRedraw) {
    g_bRedraw = 0;
    D3DXMATRIX world;
    D3DXMatrixRotationY(&world, g_fTime * 0.1f);
    lpDev8->SetTransform(D3DTS_WORLD, &world);
    lpDev8->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
    lpDev8->SetStreamSource(0, g_pivbLand, sizeof(LandVertex));
    lpDev8->SetVertexShader(kLandVertexFVF);
    // Writes the screen positions from the world, view and projection set above; the colours come
    // from the lighting step, so both must run before the strips are drawn.
    lpDev8->ProcessVertices(0, 0, kLandVertexCount, g_pivbLandTL, D3DPV_DONOTCOPYDATA);
    lpDev8->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
    // The angle swings within 1.55 radians, just short of pi/2, so the light never sinks to the
    // horizontal; one swing takes about 9 seconds.
    UpdateLighting(std::sin(g_fTime * 0.7f) * 1.55f);
  }

  lpDev8->BeginScene();
  lpDev8->SetStreamSource(0, g_pivbLandTL, sizeof(LandVertexTL));
  lpDev8->SetIndices(g_piibLand, 0);
  lpDev8->SetVertexShader(kLandVertexTLFVF);
  BOOL bResult = 1;
  // Strip 78 starts at index 12480 and ends with the buffer at 12640. A failed strip only changes
  // the result: the others are still drawn and EndScene is still reached.
  for (int nStrip = kStripCount - 1; nStrip >= 0; --nStrip) {
    if (FAILED(lpDev8->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, kLandVertexCount,
                                            static_cast<UINT>(nStrip) * kStripIndices, kStripTriangles))) {
      OutputDebugStringA("DrawIndexedPrimitive for land strip failed\n");
      bResult = 0;
    }
  }
  // Lines come after the strips because DrawPrimitiveUP unsets stream 0 and the helpers select
  // another vertex format. They turn with the land, as the world transform is still set.
  if (g_nHelpPage == 2) DrawHorizonVectors(lpDev8);
  if (g_nHelpPage >= 2) {
    const float dx = 80.0f * g_vLight.x;
    const float dy = 80.0f * g_vLight.y;
    const float dz = 80.0f * g_vLight.z;
    DrawLightVector(lpDev8, -2.0f, 10.0f, 0.0f, dx, dy, dz);
    DrawLightVector(lpDev8, 2.0f, 10.0f, 0.0f, dx, dy, dz);
  }
  if (g_bShowHelp) ScrivelDisplayWindow(g_nHelpWindow[g_nHelpPage]);
  D3DFEDisplay3DMenus();
  lpDev8->EndScene();
  return bResult;
}

void DestroyView() {
  ReleaseLandBuffers();
  ScrivelReleaseTextures();
}
