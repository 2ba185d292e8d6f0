// TerrainGen and UpdateLighting: the terrain arithmetic of terrain.cpp run on
// the memory of the scene's locked device buffers.
#include "scene/land_buffers.h"

#include "platform/d3d8/d3d8.h"
#include "platform/win32/windows.h"
#include "scene/scene_state.h"

namespace {

// A lock on a whole vertex or index buffer of a known size, released when it
// goes out of scope or by Unlock. Locking exactly the bytes the scene touches
// lets the device refuse a buffer that is too small. A missing buffer counts as
// a failed lock.
template <typename Buffer>
class BufferLock {
 public:
  BufferLock(Buffer* pBuffer, UINT uBytes, DWORD dwFlags) {
    BYTE* pData = nullptr;
    if (pBuffer == nullptr || FAILED(pBuffer->Lock(0, uBytes, &pData, dwFlags))) return;
    m_pBuffer = pBuffer;
    m_pData = pData;
  }
  ~BufferLock() { Unlock(); }
  BufferLock(const BufferLock&) = delete;
  BufferLock& operator=(const BufferLock&) = delete;

  // True when the buffer is locked and gave its memory.
  explicit operator bool() const { return m_pData != nullptr; }

  template <typename T>
  T* As() const {
    return reinterpret_cast<T*>(m_pData);
  }

  void Unlock() {
    if (m_pBuffer != nullptr) m_pBuffer->Unlock();
    m_pBuffer = nullptr;
    m_pData = nullptr;
  }

 private:
  Buffer* m_pBuffer = nullptr;
  BYTE* m_pData = nullptr;
};

}  // namespace

BOOL TerrainGen(float fScale) {
  if (!IsUsableHeightScale(fScale)) {
    OutputDebugStringA("TerrainGen() height scale unusable\n");
    return 0;
  }
  BufferLock<IDirect3DIndexBuffer8> indices(g_piibLand, kLandIndexBufferBytes, 0);
  if (!indices) {
    indices.Unlock();
    OutputDebugStringA("TerrainGen() g_piibLand->Lock failed\n");
    return 0;
  }
  BufferLock<IDirect3DVertexBuffer8> land(g_pivbLand, kLandBufferBytes, 0);
  if (!land) {
    land.Unlock();
    indices.Unlock();
    OutputDebugStringA("TerrainGen() g_pivbLand->Lock failed\n");
    return 0;
  }
  LandVertex* pLand = land.As<LandVertex>();
  GenerateLandHeights(pLand, fScale);

  // The screen-space buffer is held while the terrain is completed, although
  // nothing is written through it.
  BufferLock<IDirect3DVertexBuffer8> landTL(g_pivbLandTL, kLandTLBufferBytes, 0);
  if (!landTL) {
    landTL.Unlock();
    land.Unlock();
    indices.Unlock();
    OutputDebugStringA("TerrainGen() g_pivbLandTL->Lock failed\n");
    return 0;
  }
  CompleteTerrain(pLand, indices.As<WORD>(), g_fHorizonPosZ.data(), g_fHorizonNegZ.data());

  landTL.Unlock();
  land.Unlock();
  indices.Unlock();
  return 1;
}

void ComputeHorizons(const LandVertex* pLand) {
  ComputeHorizons(pLand, g_fHorizonPosZ.data(), g_fHorizonNegZ.data());
}

void UpdateLighting(float fTheta) {
  BufferLock<IDirect3DVertexBuffer8> landTL(g_pivbLandTL, kLandTLBufferBytes, 0);
  if (!landTL) return;
  BufferLock<IDirect3DVertexBuffer8> land(g_pivbLand, kLandBufferBytes, D3DLOCK_READONLY);
  if (!land) return;

  const LandVector light =
      LightLand(land.As<const LandVertex>(), landTL.As<LandVertexTL>(), g_fHorizonPosZ.data(),
                g_fHorizonNegZ.data(), fTheta, ShadowModeForHelpPage(g_nHelpPage));
  g_vLight = D3DVECTOR{light.x, light.y, light.z};

  land.Unlock();
  landTL.Unlock();
}
