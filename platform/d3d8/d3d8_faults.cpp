// Injected call failures (see d3d8_faults.h).
#include "platform/d3d8/d3d8_faults.h"

#include <algorithm>

namespace d3d8 {

HRESULT FaultTable::Check(Fault fault) {
  FaultSlot& slot = slots_[static_cast<std::size_t>(fault)];
  if (slot.windows.empty()) return D3D_OK;
  const long long call = slot.calls++;
  HRESULT hr = D3D_OK;
  for (const FaultWindow& w : slot.windows) {
    if (call >= w.first && call < w.end) {
      hr = w.result != 0 ? w.result : D3DERR_INVALIDCALL;
      break;
    }
  }
  // Runs that are over are dropped: a slot holds only what is still due.
  std::erase_if(slot.windows, [call](const FaultWindow& w) { return w.end <= call + 1; });
  return hr;
}

void FaultTable::Arm(Fault fault, int skip, int count, HRESULT result) {
  if (fault >= Fault::kCount) return;
  slots_[static_cast<std::size_t>(fault)] = FaultSlot{};
  ArmAlso(fault, skip, count, result);
}

void FaultTable::ArmAlso(Fault fault, int skip, int count, HRESULT result) {
  if (fault >= Fault::kCount || count <= 0) return;
  FaultSlot& slot = slots_[static_cast<std::size_t>(fault)];
  if (slot.windows.empty()) slot.calls = 0;
  const long long first = slot.calls + std::max(skip, 0);
  slot.windows.push_back(FaultWindow{first, first + count, result});
}

}  // namespace d3d8
