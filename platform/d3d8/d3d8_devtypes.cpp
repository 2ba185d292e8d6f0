// The device-type table and the capabilities every type reports.
#include "platform/d3d8/d3d8_devtypes.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/d3d8/d3d8_settings.h"
#include "platform/win32/windows.h"
#if TORVANE_HAVE_HAL
#include "platform/d3d8/hal/hal_context.h"
#endif

namespace d3d8 {

namespace {

constexpr const char* kHalName = "TORVANE_HAL";
constexpr const char* kGlDebugName = "TORVANE_GL_DEBUG";

// TORVANE_HAL: unset (the window system decides), on, or off.
enum class HalSetting { kDefault, kOn, kOff };

struct HalSettings {
  HalSetting hal = HalSetting::kDefault;
  bool glDebug = false;
};

// Both HAL settings, read and checked together on first use: the first
// Direct3D object probes the table before any device exists.
const HalSettings& TheHalSettings() {
  static const HalSettings settings = [] {
    HalSettings s;
    if (std::string_view v = SettingValue(kHalName); !v.empty()) {
      if (SameWord(v, "on")) {
        s.hal = HalSetting::kOn;
      } else if (SameWord(v, "off")) {
        s.hal = HalSetting::kOff;
      } else {
        StopOnSetting(SettingProblem(kHalName, v, "on or off"));
      }
    }
    if (std::string_view v = SettingValue(kGlDebugName); !v.empty()) {
      if (v != "0" && v != "1") StopOnSetting(SettingProblem(kGlDebugName, v, "1 or 0"));
      s.glDebug = v == "1";
    }
    return s;
  }();
  return settings;
}

// Why the HAL is missing, said once per process: the menus simply lack it,
// and a user who expected the GPU finds the reason in the log.
void LogNoHal(const std::string& why) {
  static std::once_flag once;
  std::call_once(once, [&] { OutputDebugStringA(("d3d8: the HAL is not offered: " + why + "\n").c_str()); });
}

#if TORVANE_HAVE_HAL
HRESULT CreateHal(const BackendOptions& options, std::unique_ptr<Backend>* out) {
  return CreateHalBackend(options.window, GlDebugFromEnvironment(), out);
}
#endif

// The HAL is the GPU through OpenGL: offered where a 3.3 core context can be
// made, by default only on a real display (TORVANE_HAL decides otherwise).
DeviceTypeTraits ProbeHal(const winsys::Display&) {
  const HalSetting setting = TheHalSettings().hal;
  if (setting == HalSetting::kOff) {
    LogNoHal("TORVANE_HAL=off");
    return {};
  }
  if (setting == HalSetting::kDefault && !winsys::DisplaysAreReal()) return {};
  return OpenGlHalTraits();
}

}  // namespace

bool GlDebugFromEnvironment() { return TheHalSettings().glDebug; }

DeviceTypeTraits OpenGlHalTraits() {
  DeviceTypeTraits t;
#if TORVANE_HAVE_HAL
  const hal::GlInfo& gl = hal::ProbeGl();
  if (!gl.available) {
    LogNoHal(gl.why);
    return t;
  }
  t.available = true;
  t.canRenderWindowed = true;
  t.hardwareTnL = true;
  t.pureDevice = true;
  // The depth formats a framebuffer object stores; none of them lockable.
  t.depthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8};
  t.maxTextureSize = static_cast<UINT>(std::min(gl.maxTextureSize, 16384));
  // The sample counts OpenGL renders for every colour and depth format.
  for (D3DMULTISAMPLE_TYPE n : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES,
                                D3DMULTISAMPLE_16_SAMPLES}) {
    if (static_cast<int>(n) <= gl.maxSamples) t.multiSampleTypes.push_back(n);
  }
  t.renderer = gl.renderer;
  t.create = &CreateHal;
#else
  LogNoHal("this build has no OpenGL support");
#endif
  return t;
}

namespace {

HRESULT CreateRef(const BackendOptions&, std::unique_ptr<Backend>* out) {
  *out = CreateRefBackend();
  return D3D_OK;
}

HRESULT CreateSw(const BackendOptions& options, std::unique_ptr<Backend>* out) {
  try {
    *out = CreateSwBackend(options.workers);
  } catch (const std::system_error&) {
    return D3DERR_OUTOFVIDEOMEMORY;  // its worker threads could not be started
  }
  return D3D_OK;
}

// The sample counts the CPU devices render.
const std::vector<D3DMULTISAMPLE_TYPE> kCpuSampleCounts = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                                           D3DMULTISAMPLE_8_SAMPLES, D3DMULTISAMPLE_16_SAMPLES};

// The CPU devices run wherever there is memory: on every adapter.
DeviceTypeTraits ProbeRef(const winsys::Display&) {
  DeviceTypeTraits t;
  t.available = true;
  t.multiSampleTypes = kCpuSampleCounts;
  t.create = &CreateRef;
  return t;
}

DeviceTypeTraits ProbeSw(const winsys::Display&) {
  DeviceTypeTraits t;
  t.available = true;
  t.multiSampleTypes = kCpuSampleCounts;
  t.create = &CreateSw;
  return t;
}

constexpr std::array<DeviceTypeEntry, kDeviceTypeCount> kDeviceTypes = {{
    {D3DDEVTYPE_HAL, "HAL", &ProbeHal},
    {D3DDEVTYPE_REF, "REF", &ProbeRef},
    {D3DDEVTYPE_SW, "SW", &ProbeSw},
}};

constexpr bool IndexedByType() {
  for (std::size_t i = 0; i < kDeviceTypes.size(); ++i) {
    if (kDeviceTypes[i].type != i + 1) return false;
  }
  return kDeviceTypes.back().type == D3DDEVTYPE_SW;
}
static_assert(IndexedByType(), "entry i of the device-type table describes D3DDEVTYPE i + 1, up to SW");

}  // namespace

const DeviceTypeEntry* FindDeviceType(D3DDEVTYPE type) {
  if (type < 1 || type > kDeviceTypes.size()) return nullptr;
  return &kDeviceTypes[type - 1];
}

D3DCAPS8 MakeCaps(UINT adapter, D3DDEVTYPE type, const DeviceTypeTraits& traits) {
  D3DCAPS8 c{};
  c.DeviceType = type;
  c.AdapterOrdinal = adapter;
  c.Caps2 = traits.canRenderWindowed ? D3DCAPS2_CANRENDERWINDOWED : 0;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
              D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
              D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX;
  if (type == D3DDEVTYPE_HAL) c.DevCaps |= D3DDEVCAPS_HWRASTERIZATION;
  if (traits.hardwareTnL) c.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  if (traits.hardwareTnL && traits.pureDevice) c.DevCaps |= D3DDEVCAPS_PUREDEVICE;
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
  c.MaxTextureWidth = traits.maxTextureSize > 0 ? traits.maxTextureSize : 4096;
  c.MaxTextureHeight = c.MaxTextureWidth;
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

}  // namespace d3d8
