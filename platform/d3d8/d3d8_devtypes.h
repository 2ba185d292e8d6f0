// The device types the layer offers, in one table: for each D3DDEVTYPE what
// it offers on an adapter (availability, capabilities, depth formats,
// multisample types) and how a device of that type gets its back end.
// Enumeration, GetDeviceCaps, the Check* calls and CreateDevice read it; the
// test API may override an entry for one adapter of one Direct3D object.
//
//   TORVANE_HAL=on|off   whether the HAL device (OpenGL) is offered: by
//       default on a real display, off on the headless backend, whose runs
//       then stay those of the CPU devices.
//   TORVANE_GL_DEBUG=1|0   OpenGL's debug output for the HAL devices, its
//       errors and high-severity messages logged (always on in debug and
//       sanitizer builds).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_backend.h"
#include "platform/win32/display.h"

namespace d3d8 {

// Settings of the back ends a Direct3D object creates.
struct BackendOptions {
  unsigned workers = 0;  // threads of a multi-core back end; 0: one per processor
  HWND window = nullptr;  // the device's window (set by CreateDevice)
};

// Creates the back end of a device; D3D_OK or the error CreateDevice returns.
using BackendFactory = HRESULT (*)(const BackendOptions& options, std::unique_ptr<Backend>* out);

// What one device type offers on one adapter.
struct DeviceTypeTraits {
  bool available = false;
  bool canRenderWindowed = true;  // D3DCAPS2_CANRENDERWINDOWED
  bool hardwareTnL = false;       // D3DDEVCAPS_HWTRANSFORMANDLIGHT
  bool pureDevice = false;        // D3DDEVCAPS_PUREDEVICE (only with hardwareTnL)
  // Depth-stencil formats CheckDeviceFormat accepts; empty means every depth
  // format the back ends store.
  std::vector<D3DFORMAT> depthFormats;
  // Multisample types accepted besides D3DMULTISAMPLE_NONE (rendering stays
  // single-sampled).
  std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes;
  BackendFactory create = nullptr;  // null: the type cannot create devices
  // Largest texture side; 0: the CPU devices' 4096.
  UINT maxTextureSize = 0;
  // The renderer a GPU device draws with, named in the adapter's
  // description; empty for the CPU devices.
  std::string renderer;
};

struct DeviceTypeEntry {
  D3DDEVTYPE type;
  const char* name;  // as the log names it: "HAL", "REF", "SW"
  // What the type offers on the adapter showing `display`.
  DeviceTypeTraits (*probe)(const winsys::Display& display);
};

// HAL, REF, SW.
inline constexpr std::size_t kDeviceTypeCount = 3;

// What the OpenGL HAL offers on this machine (not available when no
// OpenGL 3.3 core context can be made), whatever TORVANE_HAL says.
DeviceTypeTraits OpenGlHalTraits();

// TORVANE_GL_DEBUG=1: the HAL devices report OpenGL's debug output (it is
// always on in debug and sanitizer builds). Read with TORVANE_HAL when the
// table is first consulted; a malformed value of either stops the process.
bool GlDebugFromEnvironment();

// The table entry of `type`; null for a value that names no device type.
const DeviceTypeEntry* FindDeviceType(D3DDEVTYPE type);

// Capabilities of a device of `type` with `traits` on `adapter`.
D3DCAPS8 MakeCaps(UINT adapter, D3DDEVTYPE type, const DeviceTypeTraits& traits);

}  // namespace d3d8
