// Injected call failures (see d3d8_faults.h).
#include "platform/d3d8/d3d8_faults.h"

#include <algorithm>

namespace d3d8 {

HRESULT FaultTable::Check(Fault fault) {
  FaultSlot& slot = slots_[static_cast<std::size_t>(fault)];
  if (slot.count <= 0) return D3D_OK;
  if (slot.skip > 0) {
    --slot.skip;
    return D3D_OK;
  }
  --slot.count;
  return slot.result != 0 ? slot.result : D3DERR_INVALIDCALL;
}

void FaultTable::Arm(Fault fault, int skip, int count, HRESULT result) {
  if (fault >= Fault::kCount) return;
  slots_[static_cast<std::size_t>(fault)] = FaultSlot{std::max(skip, 0), std::max(count, 0), result};
}

}  // namespace d3d8
