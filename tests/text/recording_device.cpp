/*
 * Implements a fake Direct3D 8 device whose resources are plain memory, so that calls can be
 * checked without rendering. The Create methods build textures and buffers that point back at the
 * device, and the last release of one lowers the device's live count. The Set methods store values
 * and bound pointers, which DrawIndexedPrimitive checks and copies into a draw record. A draw is
 * accepted only after a stream and an index buffer are bound, and the device must outlive the
 * resources it made.
 */
#include "tests/text/recording_device.h"

#include <cstring>

namespace scriveltest {

// The device is told before the delete, because dev_ goes away with the object; the count is
// returned from a local for the same reason. Counted's virtual destructor lets this delete destroy
// the whole texture or buffer.
ULONG Counted::ReleaseImpl() {
  const ULONG n = --refs_;
  if (n == 0) {
    --dev_->live;
    delete this;
  }
  return n;
}

// Rows are padded by 6 bytes, so a 16-texel row takes 38 bytes and a writer that assumes 32 puts
// its second row in the wrong place. The 0xCD fill makes an unwritten texel read as 0xCDCD.
Texture::Texture(RecordingDevice* dev, UINT w, UINT h, D3DFORMAT f)
    : Counted(dev),
      width(w),
      height(h),
      pitch(w * 2 + 6),
      format(f),
      bits(static_cast<size_t>(pitch) * h, 0xCD) {}

// Hands out the device without counting a reference; the device's own AddRef and Release keep no
// count, so nothing gets out of balance.
HRESULT Texture::GetDevice(IDirect3DDevice8** ppDevice) {
  *ppDevice = dev_;
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD) {
  if (Level != 0 || pRect || !pLockedRect) return D3DERR_INVALIDCALL;
  pLockedRect->Pitch = static_cast<INT>(pitch);
  pLockedRect->pBits = bits.data();
  return D3D_OK;
}

WORD Texture::Texel(UINT x, UINT y) const {
  // In a 16-wide texture, texel (3, 2) starts at byte 2 * 38 + 6 = 82. The low byte comes first,
  // so bytes 0x34 0x12 give 0x1234.
  const BYTE* p = bits.data() + static_cast<size_t>(y) * pitch + 2 * x;
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

HRESULT Buffer::LockBytes(UINT offset, UINT size, BYTE** pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  if (size == 0) size = static_cast<UINT>(bytes.size()) - offset;
  // With size 0 and an offset past the end, the subtraction above wraps, but the offset test here
  // rejects the call. Comparing with the bytes left, instead of adding offset and size, avoids an
  // overflowing sum.
  if (offset > bytes.size() || size > bytes.size() - offset) return D3DERR_INVALIDCALL;
  ++locks;
  *pp = bytes.data() + offset;
  return D3D_OK;
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice8** ppDevice) {
  *ppDevice = dev_;
  return D3D_OK;
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice8** ppDevice) {
  *ppDevice = dev_;
  return D3D_OK;
}

RecordingDevice::RecordingDevice() {
  // Recognisable starting values, so that a restore to a wrong value shows.
  for (size_t i = 0; i < renderStates.size(); ++i) renderStates[i] = 1000 + static_cast<DWORD>(i);
  // Stage and type both enter the value: stage 1, type 5 starts at 2000 + 100 + 5 = 2105.
  for (size_t s = 0; s < stageStates.size(); ++s)
    for (size_t i = 0; i < stageStates[s].size(); ++i)
      stageStates[s][i] = 2000 + 100 * static_cast<DWORD>(s) + i;
  vertexShader = 0x112;
}

RecordingDevice::~RecordingDevice() = default;

namespace {
// A countdown of 3 goes to 2, 1 and 0 and reports true on the third call. It then stays at 0, so
// later creations succeed until a test sets it again.
bool Due(int& at) {
  if (at == 0) return false;
  return --at == 0;
}
}  // namespace

HRESULT RecordingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                       D3DPOOL Pool, IDirect3DTexture8** ppTexture) {
  if (!ppTexture || Levels != 1 || Usage != 0 || Pool != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // Comes after the argument check, so a rejected call does not use up the countdown.
  if (Due(failTextureAt)) return E_OUTOFMEMORY;
  *ppTexture = new Texture(this, Width, Height, Format);
  ++live;
  ++texturesCreated;
  return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT Length, DWORD, DWORD FVF, D3DPOOL,
                                            IDirect3DVertexBuffer8** ppVertexBuffer) {
  if (!ppVertexBuffer || Length == 0) return D3DERR_INVALIDCALL;
  if (Due(failVertexBufferAt)) return E_OUTOFMEMORY;
  auto* vb = new VertexBuffer(this, Length, FVF);
  vertexBuffers.push_back(vb);
  *ppVertexBuffer = vb;
  ++live;
  ++vertexBuffersCreated;
  return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT Length, DWORD, D3DFORMAT Format, D3DPOOL,
                                           IDirect3DIndexBuffer8** ppIndexBuffer) {
  if (!ppIndexBuffer || Length == 0 || Format != D3DFMT_INDEX16) return D3DERR_INVALIDCALL;
  if (Due(failIndexBufferAt)) return E_OUTOFMEMORY;
  *ppIndexBuffer = new IndexBuffer(this, Length);
  ++live;
  ++indexBuffersCreated;
  return D3D_OK;
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
  if (State >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  renderStates[State] = Value;
  return D3D_OK;
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
  if (State >= D3DRS_COUNT || !pValue) return D3DERR_INVALIDCALL;
  *pValue = renderStates[State];
  return D3D_OK;
}

HRESULT RecordingDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) {
  if (Stage >= D3DMAXTEXTURESTAGES || !ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = textures[Stage];
  // The caller must release this reference; the binding made by SetTexture holds none of its own.
  if (*ppTexture) (*ppTexture)->AddRef();
  return D3D_OK;
}

HRESULT RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) {
  if (Stage >= D3DMAXTEXTURESTAGES) return D3DERR_INVALIDCALL;
  textures[Stage] = pTexture;
  return D3D_OK;
}

HRESULT RecordingDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
  if (Stage >= D3DMAXTEXTURESTAGES || Type >= D3DTSS_COUNT || !pValue) return D3DERR_INVALIDCALL;
  *pValue = stageStates[Stage][Type];
  return D3D_OK;
}

HRESULT RecordingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
  if (Stage >= D3DMAXTEXTURESTAGES || Type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  stageStates[Stage][Type] = Value;
  return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShader(DWORD Handle) {
  vertexShader = Handle;
  return D3D_OK;
}

HRESULT RecordingDevice::GetVertexShader(DWORD* pHandle) {
  if (!pHandle) return D3DERR_INVALIDCALL;
  *pHandle = vertexShader;
  return D3D_OK;
}

HRESULT RecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData,
                                         UINT Stride) {
  // DrawIndexedPrimitive uses the same 28 bytes per vertex for its bounds check, so the two must
  // change together.
  if (StreamNumber != 0 || Stride != 28) return D3DERR_INVALIDCALL;
  stream = pStreamData;
  return D3D_OK;
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT) {
  indices = pIndexData;
  return D3D_OK;
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                              UINT StartIndex, UINT PrimitiveCount) {
  if (PrimitiveType != D3DPT_TRIANGLELIST || !stream || !indices) return D3DERR_INVALIDCALL;
  // Every index read must be in the index buffer and name a vertex inside the
  // stream buffer and the stated range.
  const auto* ib = static_cast<IndexBuffer*>(indices);
  const auto* vb = static_cast<VertexBuffer*>(stream);
  // StartIndex 6 with 2 triangles gives last = 12, so the index buffer must hold at least 24
  // bytes.
  const size_t last = static_cast<size_t>(StartIndex) + 3 * PrimitiveCount;
  if (last * 2 > ib->bytes.size()) return D3DERR_INVALIDCALL;
  for (size_t i = StartIndex; i < last; ++i) {
    WORD idx;
    std::memcpy(&idx, ib->bytes.data() + 2 * i, 2);
    // MinIndex 4 with NumVertices 4 allows indices 4 to 7, and index 7 needs 8 * 28 = 224 bytes of
    // vertices.
    if (idx < MinIndex || idx >= MinIndex + NumVertices || (idx + 1u) * 28u > vb->bytes.size())
      return D3DERR_INVALIDCALL;
  }
  // The stage 0 texture and the blend state are copied now, since later Set calls overwrite them.
  // A rejected draw leaves no record.
  draws.push_back({stream, indices, textures[0], renderStates[D3DRS_ALPHABLENDENABLE], MinIndex, NumVertices,
                   StartIndex, PrimitiveCount});
  return D3D_OK;
}

}  // namespace scriveltest
