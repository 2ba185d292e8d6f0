// The Direct3D object: adapters (the window system's displays, plus those the
// test API adds), their modes, capabilities and format checks, and device
// creation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/d3d8_objects.h"

namespace d3d8 {

HRESULT FaultTable::Check(d3d8test::Fault fault) {
  FaultSlot& slot = slots_[static_cast<std::size_t>(fault)];
  if (slot.count <= 0) return D3D_OK;
  if (slot.skip > 0) {
    --slot.skip;
    return D3D_OK;
  }
  --slot.count;
  return slot.result != 0 ? slot.result : D3DERR_INVALIDCALL;
}

void FaultTable::Arm(d3d8test::Fault fault, int skip, int count, HRESULT result) {
  if (fault >= d3d8test::Fault::kCount) return;
  slots_[static_cast<std::size_t>(fault)] = FaultSlot{std::max(skip, 0), std::max(count, 0), result};
}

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

D3DCAPS8 MakeCaps(UINT adapter, D3DDEVTYPE type, const d3d8test::DeviceTypeSpec& behaviour) {
  D3DCAPS8 c{};
  c.DeviceType = type;
  c.AdapterOrdinal = adapter;
  c.Caps2 = behaviour.canRenderWindowed ? D3DCAPS2_CANRENDERWINDOWED : 0;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
              D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
              D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX;
  if (type == D3DDEVTYPE_HAL) c.DevCaps |= D3DDEVCAPS_HWRASTERIZATION;
  if (behaviour.hardwareTnL) c.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  if (behaviour.hardwareTnL && behaviour.pureDevice) c.DevCaps |= D3DDEVCAPS_PUREDEVICE;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                        D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS |
                        D3DPMISCCAPS_BLENDOP;
  c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_COLORPERSPECTIVE;
  c.ZCmpCaps = 0xFF;
  c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = 0x7FF;
  c.DestBlendCaps = 0x3FF;
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_INDEPENDENTUV;
  c.LineCaps =
      D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  c.MaxTextureWidth = 4096;
  c.MaxTextureHeight = 4096;
  c.MaxTextureRepeat = 32768;
  c.MaxTextureAspectRatio = 4096;
  c.MaxAnisotropy = 1;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = -32768.0f;
  c.GuardBandTop = -32768.0f;
  c.GuardBandRight = 32767.0f;
  c.GuardBandBottom = 32767.0f;
  c.FVFCaps = 8;
  c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                    D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                    D3DTEXOPCAPS_ADD;
  c.MaxTextureBlendStages = kStages;
  c.MaxSimultaneousTextures = kStages;
  c.MaxPointSize = 1.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFF;
  c.MaxStreams = 1;
  c.MaxStreamStride = 256;
  return c;
}

Direct3D8Impl::Direct3D8Impl(TestConfig config) : faults_(std::make_shared<FaultTable>(config.faults)) {
  int n = winsys::DisplayCount();
  for (int i = 0; i < n; ++i) {
    AdapterRecord rec;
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
    rec.types[D3DDEVTYPE_REF - 1].available = true;  // the reference rasteriser is always there
  }
  for (const TestConfig::TypeOverride& o : config.typeOverrides) {
    if (o.adapter >= adapters_.size() || o.type < D3DDEVTYPE_HAL || o.type > D3DDEVTYPE_SW) continue;
    DeviceTypeRecord& t = adapters_[o.adapter].types[o.type - 1];
    t.available = o.behaviour.available;
    t.behaviour = o.behaviour;
  }
  for (const auto& [adapter, format] : config.desktopFormats) {
    if (adapter < adapters_.size()) adapters_[adapter].desktopFormatOverride = format;
  }
}

ULONG Direct3D8Impl::AddRef() { return ++refs_; }

ULONG Direct3D8Impl::Release() {
  if (refs_ == 0) return 0;
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

UINT Direct3D8Impl::GetAdapterCount() { return static_cast<UINT>(adapters_.size()); }

HRESULT Direct3D8Impl::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) {
  if (Adapter >= adapters_.size() || pIdentifier == nullptr) return D3DERR_INVALIDCALL;
  if (HRESULT hr = faults_->Check(d3d8test::Fault::kGetAdapterIdentifier); hr != D3D_OK) return hr;
  const winsys::Display& d = adapters_[Adapter].display;
  std::memset(pIdentifier, 0, sizeof(*pIdentifier));
  std::snprintf(pIdentifier->Driver, sizeof(pIdentifier->Driver), "%s", d.name.c_str());
  std::snprintf(pIdentifier->Description, sizeof(pIdentifier->Description), "%s", d.description.c_str());
  pIdentifier->VendorId = d.vendorId;
  pIdentifier->DeviceId = d.deviceId;
  pIdentifier->DriverVersion.QuadPart = 1;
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

HRESULT Direct3D8Impl::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) {
  if (Adapter >= adapters_.size() || pMode == nullptr) return D3DERR_INVALIDCALL;
  const auto& modes = adapters_[Adapter].display.modes;
  if (Mode >= modes.size()) return D3DERR_INVALIDCALL;
  if (HRESULT hr = faults_->Check(d3d8test::Fault::kEnumAdapterModes); hr != D3D_OK) return hr;
  const winsys::DisplayMode& m = modes[Mode];
  pMode->Width = m.width;
  pMode->Height = m.height;
  pMode->RefreshRate = m.refreshRate;
  pMode->Format = ModeFormat(m);
  return D3D_OK;
}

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

HRESULT Direct3D8Impl::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
  if (Adapter >= adapters_.size() || pMode == nullptr) return D3DERR_INVALIDCALL;
  winsys::DisplayMode m = DesktopMode(Adapter);
  pMode->Width = m.width;
  pMode->Height = m.height;
  pMode->RefreshRate = m.refreshRate;
  pMode->Format = DesktopFormat(Adapter);
  return D3D_OK;
}

const DeviceTypeRecord* Direct3D8Impl::Type(UINT adapter, D3DDEVTYPE type) const {
  if (adapter >= adapters_.size() || type < D3DDEVTYPE_HAL || type > D3DDEVTYPE_SW) return nullptr;
  const DeviceTypeRecord& t = adapters_[adapter].types[type - 1];
  return t.available ? &t : nullptr;
}

bool Direct3D8Impl::HasModeFormat(UINT adapter, D3DFORMAT format) const {
  for (const winsys::DisplayMode& m : adapters_[adapter].display.modes) {
    if (ModeFormat(m) == format) return true;
  }
  return false;
}

HRESULT Direct3D8Impl::CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                       D3DFORMAT BackBufferFormat, BOOL Windowed) {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  const DeviceTypeRecord* t = Type(Adapter, CheckType);
  if (t == nullptr) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(DisplayFormat)) return D3DERR_NOTAVAILABLE;
  bool backOk = BackBufferFormat == DisplayFormat ||
                (DisplayFormat == D3DFMT_X8R8G8B8 && BackBufferFormat == D3DFMT_A8R8G8B8);
  if (!backOk) return D3DERR_NOTAVAILABLE;
  if (Windowed) {
    // Rendering into a window needs a desktop the device can present to.
    if (!t->behaviour.canRenderWindowed) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(DesktopFormat(Adapter))) return D3DERR_NOTAVAILABLE;
  } else if (!HasModeFormat(Adapter, DisplayFormat)) {
    return D3DERR_NOTAVAILABLE;
  }
  return D3D_OK;
}

HRESULT Direct3D8Impl::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                         DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  const DeviceTypeRecord* t = Type(Adapter, DeviceType);
  if (t == nullptr || !IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
  if (Usage & D3DUSAGE_DEPTHSTENCIL) {
    if (RType != D3DRTYPE_SURFACE || !IsDepthFormat(CheckFormat)) return D3DERR_NOTAVAILABLE;
    const auto& allowed = t->behaviour.depthFormats;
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

HRESULT Direct3D8Impl::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                  D3DFORMAT SurfaceFormat, BOOL Windowed,
                                                  D3DMULTISAMPLE_TYPE MultiSampleType) {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  const DeviceTypeRecord* t = Type(Adapter, DeviceType);
  if (t == nullptr) return D3DERR_NOTAVAILABLE;
  if (!IsRenderTargetFormat(SurfaceFormat) && !IsDepthFormat(SurfaceFormat)) return D3DERR_NOTAVAILABLE;
  if (MultiSampleType == D3DMULTISAMPLE_NONE) return D3D_OK;
  const auto& types = t->behaviour.multiSampleTypes;
  (void)Windowed;
  return std::find(types.begin(), types.end(), MultiSampleType) != types.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D8Impl::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                              D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
  if (Adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
  if (!IsRenderTargetFormat(RenderTargetFormat)) return D3DERR_NOTAVAILABLE;
  return CheckDeviceFormat(Adapter, DeviceType, AdapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                           DepthStencilFormat);
}

HRESULT Direct3D8Impl::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) {
  if (Adapter >= adapters_.size() || pCaps == nullptr) return D3DERR_INVALIDCALL;
  const DeviceTypeRecord* t = Type(Adapter, DeviceType);
  if (t == nullptr) return D3DERR_NOTAVAILABLE;
  if (HRESULT hr = faults_->Check(d3d8test::Fault::kGetDeviceCaps); hr != D3D_OK) return hr;
  *pCaps = MakeCaps(Adapter, DeviceType, t->behaviour);
  return D3D_OK;
}

HRESULT Direct3D8Impl::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                    DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                                    IDirect3DDevice8** ppReturnedDeviceInterface) {
  if (ppReturnedDeviceInterface == nullptr) return D3DERR_INVALIDCALL;
  *ppReturnedDeviceInterface = nullptr;
  if (Adapter >= adapters_.size() || pPresentationParameters == nullptr) return D3DERR_INVALIDCALL;
  if (Type(Adapter, DeviceType) == nullptr) return D3DERR_NOTAVAILABLE;
  if (HRESULT hr = faults_->Check(d3d8test::Fault::kCreateDevice); hr != D3D_OK) return hr;
  DeviceImpl* device = nullptr;
  HRESULT hr = DeviceImpl::Create(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags,
                                  pPresentationParameters, &device);
  if (hr != D3D_OK) return hr;
  *ppReturnedDeviceInterface = device;
  return D3D_OK;
}

}  // namespace d3d8

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new d3d8::Direct3D8Impl(d3d8::CopyPendingTestConfig());
}
