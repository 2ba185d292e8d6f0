// Injected call failures: the test API arms them, the object level checks
// them at the start of each call that can fail this way.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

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

// One run of failing calls: the calls numbered `first` to `end` - 1,
// counted from the arming of the slot's first window.
struct FaultWindow {
  long long first = 0;
  long long end = 0;
  HRESULT result = 0;
};

struct FaultSlot {
  long long calls = 0;  // calls checked since the slot was armed
  std::vector<FaultWindow> windows;
};

class FaultTable {
 public:
  // D3D_OK when the call may go on, else the injected error.
  HRESULT Check(Fault fault);
  // The call fails after `skip` successful calls, `count` times in a row
  // (the error `result`, or D3DERR_INVALIDCALL for 0). Arm replaces what
  // the slot held; ArmAlso adds to it, so that several runs of failures of
  // one call all apply.
  void Arm(Fault fault, int skip, int count, HRESULT result);
  void ArmAlso(Fault fault, int skip, int count, HRESULT result);

 private:
  std::array<FaultSlot, static_cast<std::size_t>(Fault::kCount)> slots_{};
};

}  // namespace d3d8
