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
// (The HAL's settings, TORVANE_HAL and TORVANE_GL_DEBUG, are read where the
// device-type table is built: d3d8_devtypes.cpp.)
//
// A malformed value ends the process with one message naming the setting
// and exit code 2, as the window system's settings do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d8/d3d8_faults.h"
#include "platform/d3d8/d3d8_objects.h"

namespace d3d8 {

struct FaultRequest {
  Fault fault = Fault::kCount;
  int skip = 0;
  int count = 1;
};

// Parsers of the two settings; FALSE with a message naming the setting.
bool ParseDeviceLoss(std::string_view text, std::vector<LossRange>* out, std::string* error);
bool ParseDeviceFaults(std::string_view text, std::vector<FaultRequest>* out, std::string* error);

// `config` with the failures of TORVANE_DEVICE_FAULTS armed and the losses
// of TORVANE_DEVICE_LOSS scheduled (Direct3DCreate8): each Direct3D object
// starts its own schedule at frame 0.
ObjectConfig WithEnvironmentFaults(ObjectConfig config);

}  // namespace d3d8
