// A device for the library's unit tests that keeps its state in plain arrays
// and records what is created and drawn, so that tests can check the calls
// the library makes. Image tests use the reference device instead.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace scriveltest {

// Declared ahead because the resources below keep a pointer to the device, while the device's own
// members name VertexBuffer.
class RecordingDevice;

// Common reference counting; an object reports its end to the device.
class Counted {
 public:
  explicit Counted(RecordingDevice* dev) : dev_(dev) {}
  // Must stay virtual: ReleaseImpl deletes the object through its Counted part.
  virtual ~Counted() = default;
  // Counted does not derive from the Direct3D interfaces, so it cannot override their AddRef and
  // Release itself; each resource class forwards to these Impl methods.
  ULONG AddRefImpl() { return ++refs_; }
  // Defined in the .cpp file because it changes the device's live count, which needs the full
  // RecordingDevice type.
  ULONG ReleaseImpl();

 protected:
  RecordingDevice* dev_;
  // Starts at 1 for the reference that the Create method hands to its caller, so a single Release
  // destroys a resource nobody else has referenced.
  ULONG refs_ = 1;
};

// A one-level texture kept in memory with 2 bytes per texel, whatever format it was created with.
// Tests read the result of a LockRect write through Texel.
class Texture final : public IDirect3DTexture8, public Counted {
 public:
  Texture(RecordingDevice* dev, UINT w, UINT h, D3DFORMAT format);
  ~Texture() override = default;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return E_NOTIMPL; }
  HRESULT GetSurfaceLevel(UINT, IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  // Locks are not tracked: LockRect gives out a pointer straight into bits, so writes are already
  // in place and there is nothing to copy back.
  HRESULT UnlockRect(UINT) override { return D3D_OK; }
  // Texel (x, y) as a 16-bit word.
  WORD Texel(UINT x, UINT y) const;

  // pitch must stay declared before bits, because members are initialised in declaration order and
  // the size of bits is computed from pitch. It counts bytes, while width counts texels.
  UINT width, height, pitch;
  D3DFORMAT format;
  std::vector<BYTE> bits;
};

// Storage and lock logic shared by the vertex and index buffers, which add their interface and
// reference counting around it.
class Buffer {
 public:
  // The vector starts zeroed, unlike a texture's 0xCD fill, so unwritten vertices and indices read
  // as 0.
  explicit Buffer(UINT length) : bytes(length) {}
  // A size of 0 locks from offset to the end: offset 40 in a 100-byte buffer gives 60 bytes. An
  // offset equal to the length is accepted as an empty range.
  HRESULT LockBytes(UINT offset, UINT size, BYTE** pp);
  std::vector<BYTE> bytes;
  // Counts successful locks only; a rejected range leaves it unchanged.
  int locks = 0;
};

class VertexBuffer final : public IDirect3DVertexBuffer8, public Counted, public Buffer {
 public:
  VertexBuffer(RecordingDevice* dev, UINT length, DWORD fvf) : Counted(dev), Buffer(length), fvf(fvf) {}
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  // The lock flags are ignored, so a lock never discards or replaces the old contents.
  HRESULT Lock(UINT o, UINT s, BYTE** pp, DWORD) override { return LockBytes(o, s, pp); }
  HRESULT Unlock() override { return D3D_OK; }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return E_NOTIMPL; }
  // Kept as passed at creation; the device does not compare it with the vertex shader handle when
  // drawing.
  DWORD fvf;
};

// Holds 16-bit indices: CreateIndexBuffer refuses other formats, and DrawIndexedPrimitive reads 2
// bytes per index.
class IndexBuffer final : public IDirect3DIndexBuffer8, public Counted, public Buffer {
 public:
  IndexBuffer(RecordingDevice* dev, UINT length) : Counted(dev), Buffer(length) {}
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT o, UINT s, BYTE** pp, DWORD) override { return LockBytes(o, s, pp); }
  HRESULT Unlock() override { return D3D_OK; }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC*) override { return E_NOTIMPL; }
};

// One accepted DrawIndexedPrimitive call with the state it used. The pointers hold no reference,
// so after a resource is released they serve only to tell which object was bound.
struct DrawCall {
  IDirect3DVertexBuffer8* stream;
  IDirect3DIndexBuffer8* indices;
  IDirect3DBaseTexture8* texture;
  // The value of D3DRS_ALPHABLENDENABLE at the time of the draw. It is still the constructor's
  // starting value if nobody set that state.
  DWORD alphaBlend;
  UINT minIndex, numVertices, startIndex, primitiveCount;
};

// Tests read and change the public fields directly, and the interface methods work on the same
// fields. Methods that return E_NOTIMPL make a caller that depends on them fail visibly, while
// those that just return D3D_OK accept the call and drop its arguments.
class RecordingDevice final : public IDirect3DDevice8 {
 public:
  RecordingDevice();
  ~RecordingDevice();

  // Objects alive (textures and buffers), and creation counts.
  int live = 0;
  // These only grow, while live also falls on a final release: creating two textures and releasing
  // one leaves texturesCreated at 2 and live at 1. An injected failure changes neither.
  int texturesCreated = 0, vertexBuffersCreated = 0, indexBuffersCreated = 0;
  // Failure injection: the n-th creation from now (1 = the next one) fails; 0 = none.
  int failTextureAt = 0, failVertexBufferAt = 0, failIndexBufferAt = 0;
  // In call order. Nothing here clears it, so a test that looks at one step must clear it or
  // remember its size beforehand.
  std::vector<DrawCall> draws;
  std::vector<VertexBuffer*> vertexBuffers;  // every one created, in order (may be dangling once released)

  // The constructor overwrites these zeros with recognisable values, as it does for stageStates.
  std::array<DWORD, D3DRS_COUNT> renderStates{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, D3DMAXTEXTURESTAGES> stageStates{};
  // Bound pointers carry no reference, here and in stream and indices. A texture must therefore
  // stay alive while it is bound if GetTexture may be called, since that calls AddRef on it.
  std::array<IDirect3DBaseTexture8*, D3DMAXTEXTURESTAGES> textures{};
  DWORD vertexShader = 0;
  IDirect3DVertexBuffer8* stream = nullptr;
  IDirect3DIndexBuffer8* indices = nullptr;

  // The device is not reference counted: its lifetime belongs to the test that made it, and
  // Release never deletes it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT TestCooperativeLevel() override { return D3D_OK; }
  UINT GetAvailableTextureMem() override { return 0; }
  HRESULT GetDirect3D(IDirect3D8**) override { return E_NOTIMPL; }
  HRESULT GetDeviceCaps(D3DCAPS8*) override { return E_NOTIMPL; }
  HRESULT GetDisplayMode(D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return E_NOTIMPL; }
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return E_NOTIMPL; }
  HRESULT GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT BeginScene() override { return D3D_OK; }
  HRESULT EndScene() override { return D3D_OK; }
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
  HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                        IDirect3DTexture8** ppTexture) override;
  HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                             IDirect3DVertexBuffer8** ppVertexBuffer) override;
  HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            IDirect3DIndexBuffer8** ppIndexBuffer) override;
  HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, BOOL, IDirect3DSurface8**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE,
                                    IDirect3DSurface8**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateImageSurface(UINT, UINT, D3DFORMAT, IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT CopyRects(IDirect3DSurface8*, const RECT*, UINT, IDirect3DSurface8*, const POINT*) override {
    return E_NOTIMPL;
  }
  HRESULT GetFrontBuffer(IDirect3DSurface8*) override { return E_NOTIMPL; }
  HRESULT SetRenderTarget(IDirect3DSurface8*, IDirect3DSurface8*) override { return E_NOTIMPL; }
  HRESULT GetRenderTarget(IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT GetDepthStencilSurface(IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return E_NOTIMPL; }
  HRESULT SetViewport(const D3DVIEWPORT8*) override { return D3D_OK; }
  HRESULT GetViewport(D3DVIEWPORT8*) override { return E_NOTIMPL; }
  HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
  HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
  HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT SetVertexShader(DWORD Handle) override;
  HRESULT GetVertexShader(DWORD* pHandle) override;
  HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) override;
  HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer8**, UINT*) override { return E_NOTIMPL; }
  // BaseVertexIndex is ignored, so draws are checked as if it were 0.
  HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
  HRESULT GetIndices(IDirect3DIndexBuffer8**, UINT*) override { return E_NOTIMPL; }
  // Only DrawIndexedPrimitive is recorded; the other draw methods fail, so drawing through them
  // cannot pass unnoticed by a caller that checks results.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return E_NOTIMPL; }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                               UINT StartIndex, UINT PrimitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return E_NOTIMPL; }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                 UINT) override {
    return E_NOTIMPL;
  }
  HRESULT ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*, DWORD) override { return E_NOTIMPL; }
};

}  // namespace scriveltest
