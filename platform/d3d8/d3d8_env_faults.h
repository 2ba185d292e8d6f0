// Device loss and failing device calls chosen from the environment, so that
// the real program can be put through them without a test build:
//
//   TORVANE_DEVICE_LOSS=ITEM[,ITEM...]   ITEM: FRAME or FIRST-LAST/STEP, each
//       optionally followed by :WAIT. The device is lost just before frame
//       FRAME is drawn (frames count from 0, as -CAPTURE= counts them; the
//       frame loop asks TestCooperativeLevel once per frame), answers
//       D3DERR_DEVICELOST to WAIT further questions (default 1) and then
//       D3DERR_DEVICENOTRESET, until the program builds a new device.
//   TORVANE_DEVICE_FAULTS=CALL[@SKIP][*COUNT][,...]   CALL: a name of
//       d3d8::Fault without its k (Present, Clear, CreateTexture...,
//       any letter case). The call fails with D3DERR_INVALIDCALL after SKIP
//       successful calls (default 0), COUNT times in a row (default 1), on
//       every Direct3D object the process creates.
//
//   TORVANE_HAL=on|off   whether the HAL device (OpenGL) is offered: by
//       default on a real display, off on the headless backend, whose runs
//       then stay those of the CPU devices.
//   TORVANE_GL_DEBUG=1|0   OpenGL's debug output for the HAL devices, its
//       errors and high-severity messages logged (always on in debug and
//       sanitizer builds).
//
// A malformed value ends the process with one message naming the setting
// and exit code 2, as the window system's settings do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d8/d3d8_device.h"

namespace d3d8 {

struct LossRange {
  long long first = 0;
  long long last = 0;
  long long step = 1;
  int wait = 1;  // DEVICELOST answers before DEVICENOTRESET
};

struct FaultRequest {
  Fault fault = Fault::kCount;
  int skip = 0;
  int count = 1;
};

// Parsers of the two settings; FALSE with a message naming the setting.
bool ParseDeviceLoss(std::string_view text, std::vector<LossRange>* out, std::string* error);
bool ParseDeviceFaults(std::string_view text, std::vector<FaultRequest>* out, std::string* error);

// The state of a loss schedule, one per process for the environment's.
class LossSchedule {
 public:
  explicit LossSchedule(std::vector<LossRange> ranges) : ranges_(std::move(ranges)) {}
  // The cooperative level to answer, given the device's own. A device that
  // another party made lost (the test API) is left alone.
  DeviceImpl::Coop Next(DeviceImpl::Coop current);

 private:
  // The WAIT of a loss due before `frame`, -1 when none is.
  int WaitAt(long long frame) const;

  std::vector<LossRange> ranges_;
  long long framesAnswered_ = 0;  // D3D_OK answers so far: the next frame's number
  long long lostAt_ = -1;         // the frame before which the last loss came
  int lostLeft_ = -1;             // DEVICELOST answers still due; -1 outside a loss
};

// TORVANE_HAL: unset (the window system decides), on, or off.
enum class HalSetting { kDefault, kOn, kOff };
HalSetting HalFromEnvironment();
// TORVANE_GL_DEBUG=1.
bool GlDebugFromEnvironment();

// `config` with the failures of TORVANE_DEVICE_FAULTS armed (Direct3DCreate8).
TestConfig WithEnvironmentFaults(TestConfig config);

// The cooperative level a device answers now, given the one it has; moves the
// loss schedule of TORVANE_DEVICE_LOSS on (TestCooperativeLevel).
DeviceImpl::Coop ScheduledCoop(DeviceImpl::Coop current);

}  // namespace d3d8
