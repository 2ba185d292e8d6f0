// The device: state tracking and argument validation written once for every
// back end, the swap chain and presentation, and the resource factory.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "platform/d3d8/d3d8_objects.h"

namespace d3d8 {

// Told of what a device creates and of every draw it is asked for. The
// test API installs one (d3d8_test.cpp).
class DeviceObserver {
 public:
  virtual ~DeviceObserver() = default;
  // A texture, vertex buffer or index buffer, just made.
  virtual void Created(IDirect3DResource8* resource) = 0;
  // A draw call, before the device checks it.
  virtual void DrawAsked() = 0;
  // A draw the device accepted, as the back end gets it; `vertexCount`
  // vertices (or indices) are read. `texture` is stage 0's; `stream` and
  // `indices` are the buffers the draw reads, null for user memory.
  virtual void Drew(const PipelineState& state, const DrawCall& call, UINT vertexCount,
                    IDirect3DBaseTexture8* texture, IDirect3DVertexBuffer8* stream,
                    IDirect3DIndexBuffer8* indices) = 0;
};

class DeviceImpl final : public IDirect3DDevice8 {
 public:
  using Coop = Cooperation;

  // Use Create; a device exists only fully set up.
  static HRESULT Create(Direct3D8Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                        D3DPRESENT_PARAMETERS* pp, DeviceImpl** out);

  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT GetDirect3D(IDirect3D8** ppD3D8) override;
  HRESULT GetDeviceCaps(D3DCAPS8* pCaps) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                  const void* pDirtyRegion) override;
  HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                DWORD Stencil) override;

  HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                        IDirect3DTexture8** ppTexture) override;
  HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                             IDirect3DVertexBuffer8** ppVertexBuffer) override;
  HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            IDirect3DIndexBuffer8** ppIndexBuffer) override;
  HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                             BOOL Lockable, IDirect3DSurface8** ppSurface) override;
  HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                    D3DMULTISAMPLE_TYPE MultiSample, IDirect3DSurface8** ppSurface) override;
  HRESULT CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                             IDirect3DSurface8** ppSurface) override;
  HRESULT CopyRects(IDirect3DSurface8* pSourceSurface, const RECT* pSourceRectsArray, UINT cRects,
                    IDirect3DSurface8* pDestinationSurface, const POINT* pDestPointsArray) override;
  HRESULT GetFrontBuffer(IDirect3DSurface8* pDestSurface) override;
  HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) override;
  HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
  HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
  HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT SetVertexShader(DWORD Handle) override;
  HRESULT GetVertexShader(DWORD* pHandle) override;
  HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) override;
  HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
  HRESULT GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                               UINT StartIndex, UINT PrimitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                          const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertexIndices,
                                 UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                 const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                          IDirect3DVertexBuffer8* pDestBuffer, DWORD Flags) override;

  // Used by resources and the test API.
  ULONG ReleaseFromResource();
  FaultTable& faults() { return d3d_->faults(); }
  // The losses this device goes through: its own schedule when it was given
  // one, else its Direct3D object's, which the devices it creates share.
  LossSchedule& losses() { return ownLosses_ ? *ownLosses_ : d3d_->losses(); }
  void SetLossSchedule(std::vector<LossRange> ranges) {
    ownLosses_ = std::make_unique<LossSchedule>(std::move(ranges));
  }
  void SetCoop(Coop coop) { coop_ = coop; }
  UINT presentCount() const { return presentCount_; }
  // Completes the back end's queued work: before any access to surface or
  // texture memory outside the back end, and before a resource goes away.
  void SyncBackend() {
    if (backend_) backend_->Sync();
  }
  // The vertex or index buffer with this id is about to be written.
  void FinishVertexReads(std::uint64_t buffer) {
    if (backend_) backend_->FinishVertexReads(buffer);
  }
  // The surface's bytes are about to be read or written by the CPU.
  void ReadBackSurface(SurfaceData* surface) {
    if (backend_) {
      backend_->Sync();
      backend_->ReadBack(surface);
      BackendHealthy("LockRect");
    }
  }
  // At a sync point (`where`: the device call), after the back end's Sync:
  // FALSE when the back end has failed. A failed back end draws nothing
  // more, and the device answers TestCooperativeLevel as lost, then as
  // ready to be reset, so that the application builds a new one.
  bool BackendHealthy(const char* where) {
    if (backend_ && !backendFailed_ && !backend_->Healthy(where)) backendFailed_ = true;
    return !backendFailed_;
  }
  // Neither lost nor failed: Clear and the draws reach the back end.
  bool Drawing() const { return coop_ == Coop::kOk && !backendFailed_; }
  // The back end (for the test API).
  Backend* backend() { return backend_.get(); }
  // A surface or buffer goes away: a back end with copies of its own frees
  // them.
  void ForgetResource(std::uint64_t id) {
    if (backend_) backend_->Forget(id);
  }
  // A texture's texels changed: the bound views are refreshed.
  void TextureChanged(TextureImpl* texture);
  // Replaces the observer (null: none).
  void SetObserver(std::unique_ptr<DeviceObserver> observer) { observer_ = std::move(observer); }
  // Bytes added to every row of the textures made from now on.
  void SetTextureRowPadding(UINT bytes) { textureRowPadding_ = bytes; }
  UINT textureRowPadding() const { return textureRowPadding_; }

 private:
  DeviceImpl(Direct3D8Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
             const D3DPRESENT_PARAMETERS& pp);
  ~DeviceImpl();
  HRESULT Init();
  // A surface with its memory (`refs` 0: owned by the device), or
  // E_OUTOFMEMORY and none.
  HRESULT NewSurface(ULONG refs, SurfaceImpl::Kind kind, D3DFORMAT format, UINT width, UINT height,
                     bool lockable, D3DPOOL pool, DWORD usage, UINT samples, SurfaceImpl** out);
  void SetDefaultStates();
  void ResetViewportToTarget();
  HRESULT ValidateDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT* vertexCount) const;
  bool StreamVertices(VertexInput* input) const;
  HRESULT SubmitDraw(const DrawCall& call, UINT vertexCount);
  HWND PresentWindow(HWND override) const;
  // The swap chain's copy: `from`'s bytes into `to`, a surface of the same
  // format, size and pitch (the front buffer and a back buffer).
  void CopyPicture(const SurfaceData& from, SurfaceData* to);
  void ScreenSize(UINT* width, UINT* height) const;

  ULONG refs_ = 1;
  Direct3D8Impl* d3d_;
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD behavior_;
  D3DPRESENT_PARAMETERS pp_;
  bool fullScreenSet_ = false;
  Coop coop_ = Coop::kOk;
  bool inScene_ = false;
  UINT presentCount_ = 0;
  bool destroying_ = false;
  bool backendFailed_ = false;  // the back end failed at a sync point

  std::unique_ptr<Backend> backend_;
  PipelineState state_;

  std::vector<SurfaceImpl*> backBuffers_;  // bound; owned by the device
  SurfaceData front_;                      // the picture last presented
  SurfaceImpl* autoDepth_ = nullptr;       // bound; owned by the device
  SurfaceImpl* renderTarget_ = nullptr;    // bound
  SurfaceImpl* depthStencil_ = nullptr;    // bound
  std::array<TextureImpl*, D3DMAXTEXTURESTAGES> textures_{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, D3DMAXTEXTURESTAGES> stageStates_{};
  VertexBufferImpl* stream_ = nullptr;
  UINT streamStride_ = 0;
  IndexBufferImpl* indices_ = nullptr;
  UINT baseVertex_ = 0;
  DWORD shader_ = 0;
  std::array<D3DMATRIX, 256> worldMatrices_{};
  std::array<D3DMATRIX, 8> textureMatrices_{};
  std::vector<std::uint32_t> presentPixels_;  // 16-bit pictures, converted for the window
  std::vector<SurfaceData*> presentChain_;
  SurfaceData resolved_;         // a multisampled surface's picture, resolved for CopyRects
  bool frontOnBackend_ = false;  // the last Present went through the back end
  std::unique_ptr<DeviceObserver> observer_;
  UINT textureRowPadding_ = 0;
  std::unique_ptr<LossSchedule> ownLosses_;  // null: the Direct3D object's
};

}  // namespace d3d8
