// Injected call failures and device loss (see d3d8_faults.h).
#include "platform/d3d8/d3d8_faults.h"

#include <algorithm>

namespace d3d8 {

// A slot with no windows returns before counting, so calls made before arming don't use up `skip`.
// Where windows overlap, the one armed first gives the result.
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
  // Counts from the calls already checked: with 5 made, skip 2 and count 3 give the window 7 to
  // 10, failing calls 7, 8 and 9.
  const long long first = slot.calls + std::max(skip, 0);
  slot.windows.push_back(FaultWindow{first, first + count, result});
}

int LossSchedule::WaitAt(long long frame) const {
  int wait = -1;
  for (const LossRange& r : ranges_) {
    // FIRST 10, STEP 5, LAST 20 hits frames 10, 15 and 20; where ranges meet, the longest wait
    // wins.
    if (frame >= r.first && frame <= r.last && (frame - r.first) % r.step == 0) wait = std::max(wait, r.wait);
  }
  return wait;
}

Cooperation LossSchedule::Next(Cooperation current) {
  using Coop = Cooperation;
  if (lostLeft_ < 0) {
    if (current != Coop::kOk) return current;
    // A loss doesn't advance `framesAnswered_`, so without the `lostAt_` test the rebuilt device
    // would be lost again before the same frame.
    const int wait = framesAnswered_ == lostAt_ ? -1 : WaitAt(framesAnswered_);
    if (wait < 0) {
      ++framesAnswered_;
      return Coop::kOk;
    }
    lostAt_ = framesAnswered_;
    lostLeft_ = wait;
  }
  // A wait of 2 answers kLost, kLost, kNotReset; a wait of 0 goes straight to kNotReset.
  if (lostLeft_ > 0) {
    --lostLeft_;
    return Coop::kLost;
  }
  lostLeft_ = -1;
  return Coop::kNotReset;
}

}  // namespace d3d8
