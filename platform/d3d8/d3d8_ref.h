// A move-only holder of one reference to a device-layer object: the
// reference is released when the holder is reset, reassigned or destroyed.
#pragma once

#include <utility>

#include "platform/d3d8/d3d8.h"

namespace d3d8 {

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns (null is allowed).
  explicit ComRef(T* p) : p_(p) {}
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases the reference held; returns the count Release gave, 0 when the
  // holder was empty.
  ULONG Reset() {
    T* p = std::exchange(p_, nullptr);
    return p != nullptr ? p->Release() : 0;
  }
  // The address a creation call fills; whatever was held is released first.
  T** Put() {
    Reset();
    return &p_;
  }
  // Gives the reference back to the caller, leaving the holder empty.
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// Releases the reference a plain pointer holds and sets the pointer to null;
// returns the count Release gave, 0 when the pointer was already null.
template <typename T>
ULONG ReleaseRef(T*& p) {
  return ComRef<T>(std::exchange(p, nullptr)).Reset();
}

}  // namespace d3d8
