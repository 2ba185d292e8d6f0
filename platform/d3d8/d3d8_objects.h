// The object level of the device layer: the Direct3D object with its
// adapters, the device (state tracking, validation, presentation) and the
// resources. Back ends see none of this; they get the plain records of
// d3d8_backend.h.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_backend.h"
#include "platform/d3d8/d3d8_devtypes.h"
#include "platform/d3d8/d3d8_faults.h"
#include "platform/win32/display.h"

namespace d3d8 {

class DeviceImpl;
class TextureImpl;

// ---------------------------------------------------------------------------
// Adapters and the configuration a Direct3D object starts from.
// ---------------------------------------------------------------------------
struct AdapterRecord {
  winsys::Display display;
  int winsysIndex = -1;                                    // -1: an adapter added by the test API
  D3DFORMAT desktopFormatOverride = 0;                     // 0: from the display's desktop mode
  std::array<DeviceTypeTraits, kDeviceTypeCount> types{};  // index = type - 1
};

// What a new Direct3D object starts from besides the window system's
// displays: added adapters, device-type overrides for one adapter, desktop
// formats, its back ends' options, armed call failures and the losses its
// devices go through. Plain (all empty) in the program, whose only
// departures from it come from the environment (d3d8_env_faults.h).
struct ObjectConfig {
  std::vector<winsys::Display> extraAdapters;
  struct TypeOverride {
    UINT adapter;
    D3DDEVTYPE type;
    DeviceTypeTraits traits;
  };
  std::vector<TypeOverride> typeOverrides;
  std::vector<std::pair<UINT, D3DFORMAT>> desktopFormats;
  BackendOptions backendOptions;
  FaultTable faults;
  std::vector<LossRange> losses;
};

// Where Direct3DCreate8 takes a new object's configuration from: nothing in
// the program (the plain configuration); the test library installs its
// pending one (d3d8_test.h). Null goes back to the plain configuration.
using ObjectConfigSource = ObjectConfig (*)();
void SetObjectConfigSource(ObjectConfigSource source);

// Display-mode format of a window-system mode.
D3DFORMAT ModeFormat(const winsys::DisplayMode& mode);

// Told of the checks and creations an application asks of a Direct3D
// object; it may answer a check in the object's place. The test API
// installs one (d3d8_test.cpp); the object's own checks during
// CreateDevice do not pass through it.
class ObjectObserver {
 public:
  virtual ~ObjectObserver() = default;
  // D3D_OK: the object answers; anything else is the answer.
  virtual HRESULT CheckingType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                               BOOL windowed) = 0;
  virtual HRESULT CheckingFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                 D3DRESOURCETYPE rtype, D3DFORMAT format) = 0;
  virtual void CreatingDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                              const D3DPRESENT_PARAMETERS& pp) = 0;
};

class Direct3D8Impl final : public IDirect3D8 {
 public:
  explicit Direct3D8Impl(ObjectConfig config);

  ULONG AddRef() override;
  ULONG Release() override;
  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) override;
  UINT GetAdapterModeCount(UINT Adapter) override;
  HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override;
  HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                          D3DFORMAT BackBufferFormat, BOOL Windowed) override;
  HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                            D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                     BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType) override;
  HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                 D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
  HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
  HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                       D3DPRESENT_PARAMETERS* pPresentationParameters,
                       IDirect3DDevice8** ppReturnedDeviceInterface) override;

  // The answers of CheckDeviceType and CheckDeviceFormat, asked by the
  // object level itself (no observer sees them).
  HRESULT TypeSupport(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL windowed) const;
  HRESULT FormatSupport(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                        D3DRESOURCETYPE rtype, D3DFORMAT format) const;
  // Replaces the observer (null: none).
  void SetObserver(std::unique_ptr<ObjectObserver> observer) { observer_ = std::move(observer); }

  FaultTable& faults() { return *faults_; }
  // The loss schedule of the devices this object creates.
  LossSchedule& losses() { return losses_; }
  const BackendOptions& backendOptions() const { return backendOptions_; }
  // The adapter's current desktop mode (live from the window system).
  winsys::DisplayMode DesktopMode(UINT adapter) const;
  D3DFORMAT DesktopFormat(UINT adapter) const;
  const AdapterRecord& adapter(UINT index) const { return adapters_[index]; }

 private:
  ~Direct3D8Impl() = default;
  const DeviceTypeTraits* Type(UINT adapter, D3DDEVTYPE type) const;
  bool HasModeFormat(UINT adapter, D3DFORMAT format) const;

  ULONG refs_ = 1;
  std::vector<AdapterRecord> adapters_;
  std::shared_ptr<FaultTable> faults_;
  LossSchedule losses_;
  BackendOptions backendOptions_;
  std::unique_ptr<ObjectObserver> observer_;
};

// ---------------------------------------------------------------------------
// Resources. References come in two kinds: the application's (counted by
// AddRef/Release, each resource with any holding one reference on its
// device) and the device's bindings (stream source, textures, render
// target...), which keep the memory alive but are not counted. A resource
// goes away when both have dropped to zero.
// ---------------------------------------------------------------------------
class RefCounted {
 public:
  void Bind() { ++binds_; }
  void Unbind();

 protected:
  RefCounted(DeviceImpl* device, ULONG initialRefs);
  virtual ~RefCounted() = default;
  ULONG AddRefExternal();
  ULONG ReleaseExternal();
  DeviceImpl* device_;

 private:
  ULONG refs_;
  ULONG binds_ = 0;
};

class SurfaceImpl final : public IDirect3DSurface8, public RefCounted {
 public:
  enum class Kind { kImage, kRenderTarget, kBackBuffer, kDepthStencil, kTextureLevel };
  // Without memory: the device allocates `data`'s bytes (AllocateSurfaceBytes)
  // before the surface is used, and a texture its levels' (Allocate).
  SurfaceImpl(DeviceImpl* device, ULONG initialRefs, Kind kind, D3DFORMAT format, UINT width, UINT height,
              bool lockable, D3DPOOL pool, DWORD usage, TextureImpl* container, UINT samples = 1);
  ~SurfaceImpl() override;

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect() override;

  // Called after the memory changed: an unlock, CopyRects, a flip.
  void Modified();

  Kind kind;
  bool lockable;
  bool locked = false;
  D3DPOOL pool;
  DWORD usage;
  TextureImpl* container;
  SurfaceData data;
};

class TextureImpl final : public IDirect3DTexture8, public RefCounted {
 public:
  TextureImpl(DeviceImpl* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
              D3DPOOL pool);
  // The levels' memory and the texel copy: E_OUTOFMEMORY when it cannot be
  // had (the caller then releases the texture).
  HRESULT Allocate();
  ~TextureImpl() override;

  ULONG AddRef() override { return AddRefExternal(); }
  ULONG Release() override { return ReleaseExternal(); }
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;

  // Rebuilds the 0xAARRGGBB copy of the top level that the back ends sample.
  void RefreshTexels();
  TextureView View() const;
  UINT LevelIndex(const SurfaceImpl* level) const;

 private:
  std::vector<std::unique_ptr<SurfaceImpl>> levels_;
  std::vector<std::uint32_t> texels_;
};

// A vertex or index buffer: its memory, its lock and the identity its back
// end sees. `Interface` is the kind's COM interface; the kinds differ only
// in what describes their contents (GetDesc).
template <class Interface, D3DRESOURCETYPE kType>
class BufferImpl : public Interface, public RefCounted {
 public:
  // Without memory until Allocate.
  BufferImpl(DeviceImpl* device, DWORD usage, D3DPOOL pool);
  ~BufferImpl() override;
  // `length` zero bytes: E_OUTOFMEMORY when they cannot be had (the caller
  // then releases the buffer).
  HRESULT Allocate(UINT length) { return AllocateZeroed(&data.bytes, length); }

  ULONG AddRef() override { return AddRefExternal(); }
  ULONG Release() override { return ReleaseExternal(); }
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return kType; }
  // Checks the range and the lock state; a lock for writing lets queued
  // draws finish reading first, and its unlock is a new version of the
  // bytes, written in the range locked (all of them for a whole-buffer
  // lock or D3DLOCK_DISCARD).
  HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
  HRESULT Unlock() override;

  UINT length() const { return static_cast<UINT>(data.bytes.size()); }

  DWORD usage;
  D3DPOOL pool;
  bool locked = false;
  BufferData data;

 private:
  bool writing_ = false;  // the lock is for writing
  std::size_t lockFrom_ = 0, lockSize_ = 0;
};

class VertexBufferImpl final : public BufferImpl<IDirect3DVertexBuffer8, D3DRTYPE_VERTEXBUFFER> {
 public:
  VertexBufferImpl(DeviceImpl* device, DWORD usage, DWORD fvf, D3DPOOL pool)
      : BufferImpl(device, usage, pool), fvf(fvf) {}
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

  DWORD fvf;
};

class IndexBufferImpl final : public BufferImpl<IDirect3DIndexBuffer8, D3DRTYPE_INDEXBUFFER> {
 public:
  IndexBufferImpl(DeviceImpl* device, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : BufferImpl(device, usage, pool), format(format) {}
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

  D3DFORMAT format;
};

}  // namespace d3d8
