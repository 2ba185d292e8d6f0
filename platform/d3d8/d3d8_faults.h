// Injected call failures and device loss: the test API and the environment
// (d3d8_env_faults.h) arm them, the object level checks them at the start of
// each call that can fail this way, and a device's TestCooperativeLevel
// moves its loss schedule on.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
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

// What TestCooperativeLevel answers: D3D_OK, D3DERR_DEVICELOST or
// D3DERR_DEVICENOTRESET.
enum class Cooperation { kOk, kLost, kNotReset };

// Losses before frames FIRST, FIRST + STEP, ... up to LAST.
struct LossRange {
  long long first = 0;
  long long last = 0;
  long long step = 1;
  int wait = 1;  // DEVICELOST answers before DEVICENOTRESET
};

// When a device is lost: frames count the D3D_OK answers of
// TestCooperativeLevel, and before each frame a range names the device
// answers DEVICELOST WAIT times, then DEVICENOTRESET until it is built anew.
// The Direct3D object holds one for the devices it creates, so that the
// frames count on across the devices a program builds one after another; a
// test may give one device a schedule of its own.
class LossSchedule {
 public:
  LossSchedule() = default;
  explicit LossSchedule(std::vector<LossRange> ranges) : ranges_(std::move(ranges)) {}
  // The cooperative level to answer, given the device's own. A device that
  // another party made lost (the test API) is left alone.
  Cooperation Next(Cooperation current);

 private:
  // The WAIT of a loss due before `frame`, -1 when none is.
  int WaitAt(long long frame) const;

  std::vector<LossRange> ranges_;
  long long framesAnswered_ = 0;  // D3D_OK answers so far: the next frame's number
  long long lostAt_ = -1;         // the frame before which the last loss came
  int lostLeft_ = -1;             // DEVICELOST answers still due; -1 outside a loss
};

}  // namespace d3d8
