// The Direct3D object: adapters (the window system's displays, plus those the
// test API adds), their modes, capabilities and format checks, and device
// creation.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_devtypes.h"
#include "platform/d3d8/d3d8_env_faults.h"
#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/d3d8_objects.h"

namespace d3d8 {

// The 24-bit and 8-bit results are not display formats by IsDisplayFormat, so such modes are still
// listed but TypeSupport refuses a device on them. A 16-bit mode counts as 5-6-5 unless `format16`
// says 555.
D3DFORMAT ModeFormat(const winsys::DisplayMode& mode) {
  switch (mode.bitsPerPixel) {
    case 32:
      return D3DFMT_X8R8G8B8;
    case 24:
      return D3DFMT_R8G8B8;
    case 16:
      return mode.format16 == 555 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
    case 8:
      return D3DFMT_P8;
    default:
      return D3DFMT_UNKNOWN;
  }
}

// Builds the adapter list in a fixed order: the window system's displays, then the added ones,
// then the probed device types, then the overrides. Adapter numbers in the configuration refer to
// the finished list, so added adapters are numbered after the displays.
Direct3D8Impl::Direct3D8Impl(ObjectConfig config)
    : faults_(std::make_shared<FaultTable>(config.faults)),
      losses_(std::move(config.losses)),
      backendOptions_(config.backendOptions) {
  int n = winsys::DisplayCount();
  for (int i = 0; i < n; ++i) {
    AdapterRecord rec;
    // An unreadable display is left out, so adapter numbers can differ from display numbers: if
    // display 1 of three fails, adapter 1 has `winsysIndex` 2.
    if (!winsys::GetDisplay(i, &rec.display)) continue;
    rec.winsysIndex = i;
    adapters_.push_back(std::move(rec));
  }
  for (const winsys::Display& d : config.extraAdapters) {
    AdapterRecord rec;
    rec.display = d;
    adapters_.push_back(std::move(rec));
  }
  for (AdapterRecord& rec : adapters_) {
    for (std::size_t i = 0; i < rec.types.size(); ++i) {
      // Slot i holds type i + 1, so FindDeviceType must know each value from 1 to the size of
      // `types`; its result is used here without a null test.
      rec.types[i] = FindDeviceType(static_cast<D3DDEVTYPE>(i + 1))->probe(rec.display);
    }
  }
  // Applied after probing, which would otherwise overwrite them. Entries for an unknown adapter or
  // type are skipped, and a later entry for the same pair replaces an earlier one.
  for (const ObjectConfig::TypeOverride& o : config.typeOverrides) {
    if (o.adapter >= adapters_.size() || FindDeviceType(o.type) == nullptr) continue;
    adapters_[o.adapter].types[o.type - 1] = o.traits;
  }
  for (const auto& [adapter, format] : config.desktopFormats) {
    if (adapter < adapters_.size()) adapters_[adapter].desktopFormatOverride = format;
  }
}

ULONG Direct3D8Impl::AddRef() { return ++refs_; }

// The count starts at 1 for the creator. The new count is kept in a local because `refs_` is gone
// once the object has deleted itself.
ULONG Direct3D8Impl::Release() {
  if (refs_ == 0) return 0;
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

UINT Direct3D8Impl::GetAdapterCount() { return static_cast<UINT>(adapters_.size()); }

HRESULT Direct3D8Impl::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) {
  if (Adapter >= adapters_.size() || pIdentifier == nullptr) return D3DERR_INVALIDCALL;
  // Arguments are checked first, so a bad call doesn't use up an armed failure; an injected error
  // leaves the caller's record unwritten.
  if (HRESULT hr = faults_->Check(Fault::kGetAdapterIdentifier); hr != D3D_OK) return hr;
  const winsys::Display& d = adapters_[Adapter].display;
  std::memset(pIdentifier, 0, sizeof(*pIdentifier));
  // snprintf cuts a long name to the field's size and still ends it with a zero.
  std::snprintf(pIdentifier->Driver, sizeof(pIdentifier->Driver), "%s", d.name.c_str());
  // A GPU device names the renderer it draws with.
  const std::string& renderer = adapters_[Adapter].types[D3DDEVTYPE_HAL - 1].renderer;
  if (renderer.empty()) {
    std::snprintf(pIdentifier->Description, sizeof(pIdentifier->Description), "%s", d.description.c_str());
  } else {
    std::snprintf(pIdentifier->Description, sizeof(pIdentifier->Description), "%s (%s)", d.description.c_str(),
                  renderer.c_str());
  }
  pIdentifier->VendorId = d.vendorId;
  pIdentifier->DeviceId = d.deviceId;
  pIdentifier->DriverVersion.QuadPart = 1;
  // Adding the adapter number gives each adapter of this object a different identifier.
  pIdentifier->DeviceIdentifier.Data1 = 0x70A7A3E0u + Adapter;
  // No certification exists for this layer: report "not certified" (0),
  // unless the caller asked not to be told at all.
  pIdentifier->WHQLLevel = 0;
  (void)Flags;
  return D3D_OK;
}

UINT Direct3D8Impl::GetAdapterModeCount(UINT Adapter) {
  if (Adapter >= adapters_.size()) return 0;
  return static_cast<UINT>(adapters_[Adapter].display.modes.size());
}

// Modes come from the list stored when the object was built, in the same order and number that
// GetAdapterModeCount reports, so indices stay valid for the object's life.
HRESULT Direct3D8Impl::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) {
  if (Adapter >= adapters_.size() || pMode == nullptr) return D3DERR_INVALIDCALL;
  const auto& modes = adapters_[Adapter].display.modes;
  if (Mode >= modes.size()) return D3DERR_INVALIDCALL;
  if (HRESULT hr = faults_->Check(Fault::kEnumAdapterModes); hr != D3D_OK) return hr;
  const winsys::DisplayMode& m = modes[Mode];
  pMode->Width = m.width;
  pMode->Height = m.height;
  pMode->RefreshRate = m.refreshRate;
  pMode->Format = ModeFormat(m);
  return D3D_OK;
}

// `adapter` must be in range, as it is not checked here. The window system is asked on each call,
// so a changed desktop mode shows at once; added adapters, and displays that can no longer be
// read, fall back to the stored mode.
winsys::DisplayMode Direct3D8Impl::DesktopMode(UINT adapter) const {
  const AdapterRecord& rec = adapters_[adapter];
  if (rec.winsysIndex >= 0) {
    winsys::Display live;
    if (winsys::GetDisplay(rec.winsysIndex, &live)) return live.desktop;
  }
  return rec.display.desktop;
}

D3DFORMAT Direct3D8Impl::DesktopFormat(UINT adapter) const {
  if (adapters_[adapter].desktopFormatOverride != 0) return adapters_[adapter].desktopFormatOverride;
  return ModeFormat(DesktopMode(adapter));
}

// Size and refresh rate come from the desktop mode, but the format goes through DesktopFormat, so
// an override changes the format alone.
HRESULT Direct3D8Impl::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
  if (Adapter >= adapters_.size() || pMode == nullptr) return D3DERR_INVALIDCALL;
  winsys::DisplayMode m = DesktopMode(Adapter);
  pMode->Width = m.width;
  pMode->Height = m.height;
  pMode->RefreshRate = m.refreshRate;
  pMode->Format = DesktopFormat(Adapter);
  return D3D_OK;
}

// Null covers an unknown adapter, an unknown type and a type that is not available, so callers
// needing D3DERR_INVALIDCALL for a bad adapter test that first. The FindDeviceType test also keeps
// `type - 1` within the array. The pointer refers into `adapters_`.
const DeviceTypeTraits* Direct3D8Impl::Type(UINT adapter, D3DDEVTYPE type) const {
  if (adapter >= adapters_.size() || FindDeviceType(type) == nullptr) return nullptr;
  const DeviceTypeTraits& t = adapters_[adapter].types[type - 1];
  return t.available ? &t : nullptr;
}

bool Direct3D8Impl::HasModeFormat(UINT adapter, D3DFORMAT format) const {
  for (const winsys::DisplayMode& m : adapters_[adapter].display.modes) {
    if (ModeFormat(m) == format) return true;
  }
  return false;
}

// The observer is asked before any argument is checked, so it can answer even for an adapter that
// doesn't exist.
HRESULT Direct3D8Impl::CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                       D3DFORMAT BackBufferFormat, BOOL Windowed) {
  if (observer_) {
    HRESULT hr = observer_->CheckingType(Adapter, CheckType, DisplayFormat, BackBufferFormat, Windowed);
    if (hr != D3D_OK) return hr;
  }
  return TypeSupport(Adapter, CheckType, DisplayFormat, BackBufferFormat, Windowed);
}

// Only a bad adapter number gives D3DERR_INVALIDCALL; each other refusal is D3DERR_NOTAVAILABLE.
HRESULT Direct3D8Impl::TypeSupport(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                   D3DFORMAT BackBufferFormat, BOOL Windowed) const {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  const DeviceTypeTraits* t = Type(Adapter, CheckType);
  if (t == nullptr) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(DisplayFormat)) return D3DERR_NOTAVAILABLE;
  // An A8R8G8B8 back buffer passes on an X8R8G8B8 display because DisplayFormatOf maps it there;
  // R5G6B5 on X8R8G8B8 is refused, as there is no conversion between depths.
  if (BackBufferFormat != DisplayFormat && DisplayFormatOf(BackBufferFormat) != DisplayFormat)
    return D3DERR_NOTAVAILABLE;
  if (Windowed) {
    // Rendering into a window needs a desktop the device can present to.
    if (!t->canRenderWindowed) return D3DERR_NOTAVAILABLE;
    // A 24-bit desktop gives R8G8B8 and an 8-bit one P8, and both are refused here; an override in
    // `desktopFormatOverride` decides instead when set.
    if (!IsDisplayFormat(DesktopFormat(Adapter))) return D3DERR_NOTAVAILABLE;
  } else if (!HasModeFormat(Adapter, DisplayFormat)) {
    // Full screen needs at least one listed mode in the display format; size and refresh rate are
    // not looked at here.
    return D3DERR_NOTAVAILABLE;
  }
  return D3D_OK;
}

HRESULT Direct3D8Impl::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                         DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
  if (observer_) {
    HRESULT hr = observer_->CheckingFormat(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat);
    if (hr != D3D_OK) return hr;
  }
  return FormatSupport(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat);
}

// `Usage` is examined before the resource type, with depth-stencil ahead of render target: when
// both bits are set, only the depth-stencil rules apply. Without either bit the resource type
// picks the list of formats.
HRESULT Direct3D8Impl::FormatSupport(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                     DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) const {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  const DeviceTypeTraits* t = Type(Adapter, DeviceType);
  if (t == nullptr || !IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
  if (Usage & D3DUSAGE_DEPTHSTENCIL) {
    if (RType != D3DRTYPE_SURFACE || !IsDepthFormat(CheckFormat)) return D3DERR_NOTAVAILABLE;
    const auto& allowed = t->depthFormats;
    // An empty `depthFormats` means no restriction, so each format IsDepthFormat knows is
    // accepted.
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), CheckFormat) == allowed.end()) {
      return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
  }
  if (Usage & D3DUSAGE_RENDERTARGET) {
    return RType == D3DRTYPE_SURFACE && IsRenderTargetFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  switch (RType) {
    case D3DRTYPE_TEXTURE:
      return IsTextureFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_SURFACE:
      return IsTextureFormat(CheckFormat) || IsRenderTargetFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_VERTEXBUFFER:
      return CheckFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
      return CheckFormat == D3DFMT_INDEX16 ? D3D_OK : D3DERR_NOTAVAILABLE;
    default:
      return D3DERR_NOTAVAILABLE;
  }
}

// D3DMULTISAMPLE_NONE passes for any render-target or depth format once the type is available;
// other sample types must be listed in the type's traits. Windowed and full screen get the same
// answer.
HRESULT Direct3D8Impl::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                  D3DFORMAT SurfaceFormat, BOOL Windowed,
                                                  D3DMULTISAMPLE_TYPE MultiSampleType) {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  const DeviceTypeTraits* t = Type(Adapter, DeviceType);
  if (t == nullptr) return D3DERR_NOTAVAILABLE;
  if (!IsRenderTargetFormat(SurfaceFormat) && !IsDepthFormat(SurfaceFormat)) return D3DERR_NOTAVAILABLE;
  if (MultiSampleType == D3DMULTISAMPLE_NONE) return D3D_OK;
  const auto& types = t->multiSampleTypes;
  (void)Windowed;
  return std::find(types.begin(), types.end(), MultiSampleType) != types.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The two formats are not compared with each other: a valid render-target format goes with
// whichever depth formats FormatSupport accepts. It calls FormatSupport directly, so the observer
// is not asked.
HRESULT Direct3D8Impl::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                              D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  if (!IsRenderTargetFormat(RenderTargetFormat)) return D3DERR_NOTAVAILABLE;
  return FormatSupport(Adapter, DeviceType, AdapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                       DepthStencilFormat);
}

HRESULT Direct3D8Impl::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) {
  if (Adapter >= adapters_.size() || pCaps == nullptr) return D3DERR_INVALIDCALL;
  const DeviceTypeTraits* t = Type(Adapter, DeviceType);
  if (t == nullptr) return D3DERR_NOTAVAILABLE;
  // Comes after the adapter, pointer and type tests, so only requests that would otherwise succeed
  // count toward an armed failure.
  if (HRESULT hr = faults_->Check(Fault::kGetDeviceCaps); hr != D3D_OK) return hr;
  *pCaps = MakeCaps(Adapter, DeviceType, *t);
  return D3D_OK;
}

HRESULT Direct3D8Impl::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                    DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                                    IDirect3DDevice8** ppReturnedDeviceInterface) {
  if (ppReturnedDeviceInterface == nullptr) return D3DERR_INVALIDCALL;
  *ppReturnedDeviceInterface = nullptr;
  // The observer hears of the request before it is validated, so it also sees those refused below;
  // without presentation parameters there is nothing to hand it and it is not called.
  if (observer_ && pPresentationParameters != nullptr)
    observer_->CreatingDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, *pPresentationParameters);
  if (Adapter >= adapters_.size() || pPresentationParameters == nullptr) return D3DERR_INVALIDCALL;
  if (Type(Adapter, DeviceType) == nullptr) return D3DERR_NOTAVAILABLE;
  if (HRESULT hr = faults_->Check(Fault::kCreateDevice); hr != D3D_OK) return hr;
  DeviceImpl* device = nullptr;
  // The device goes into a local first, and the caller's pointer, cleared on entry, is set only on
  // success; after any failure it stays null.
  HRESULT hr = DeviceImpl::Create(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags,
                                  pPresentationParameters, &device);
  if (hr != D3D_OK) return hr;
  *ppReturnedDeviceInterface = device;
  return D3D_OK;
}

namespace {

// Atomic, so that one thread can install a source while another is creating an object.
std::atomic<ObjectConfigSource> configSource{nullptr};

}  // namespace

void SetObjectConfigSource(ObjectConfigSource source) { configSource.store(source); }

}  // namespace d3d8

// A different SDK version gives null. The returned object already holds one reference, which
// belongs to the caller and is given up with Release.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  // Loaded once, so the null test and the call use the same pointer even if the source is replaced
  // in between.
  const d3d8::ObjectConfigSource source = d3d8::configSource.load();
  return new d3d8::Direct3D8Impl(
      d3d8::WithEnvironmentFaults(source != nullptr ? source() : d3d8::ObjectConfig{}));
}
