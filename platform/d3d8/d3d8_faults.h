// Injected call failures: the test API arms them, the object level checks
// them at the start of each call that can fail this way.
#pragma once

#include <array>
#include <cstddef>

#include "platform/d3d8/d3d8.h"

namespace d3d8 {

// Calls that can be made to fail with an injected error.
enum class Fault {
  kGetAdapterIdentifier,
  kEnumAdapterModes,
  kGetDeviceCaps,
  kCreateDevice,
  kCreateDepthStencilSurface,
  kSetRenderTarget,
  kCreateImageSurface,
  kGetFrontBuffer,
  kCopyRects,
  kSurfaceLockRect,
  kSurfaceUnlockRect,
  kCreateTexture,
  kCreateVertexBuffer,
  kCreateIndexBuffer,
  kBufferLock,
  kClear,
  kPresent,
  kDrawIndexedPrimitive,
  kCount
};

struct FaultSlot {
  int skip = 0;
  int count = 0;
  HRESULT result = 0;
};

class FaultTable {
 public:
  // D3D_OK when the call may go on, else the injected error.
  HRESULT Check(Fault fault);
  void Arm(Fault fault, int skip, int count, HRESULT result);

 private:
  std::array<FaultSlot, static_cast<std::size_t>(Fault::kCount)> slots_{};
};

}  // namespace d3d8
