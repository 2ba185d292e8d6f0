// Pixel pipeline, depth stage: depth values stored at the precision of the
// surface's format, and the comparison.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/ref/ref_internal.h"

namespace d3d8::ref {

// Depth `z` (0..1, clamped) as an integer of the format's depth bits.
inline std::uint32_t QuantiseDepth(D3DFORMAT format, float z) {
  double d = z > 0.0f ? (z < 1.0f ? static_cast<double>(z) : 1.0) : 0.0;  // NaN becomes 0
  switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
      return static_cast<std::uint32_t>(d * 65535.0 + 0.5);
    case D3DFMT_D15S1:
      return static_cast<std::uint32_t>(d * 32767.0 + 0.5);
    case D3DFMT_D32:
      return static_cast<std::uint32_t>(d * 4294967295.0 + 0.5);
    default:  // the 24-bit formats
      return static_cast<std::uint32_t>(d * 16777215.0 + 0.5);
  }
}

// Reads the depth part of the stored value at `p`.
inline std::uint32_t LoadDepth(D3DFORMAT format, const BYTE* p) {
  switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case D3DFMT_D15S1: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v >> 1;
    }
    case D3DFMT_D32: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v >> 8;
    }
  }
}

// Writes the depth part, keeping the stencil bits.
inline void StoreDepth(D3DFORMAT format, BYTE* p, std::uint32_t depth) {
  switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16: {
      std::uint16_t v = static_cast<std::uint16_t>(depth);
      std::memcpy(p, &v, 2);
      break;
    }
    case D3DFMT_D15S1: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      v = static_cast<std::uint16_t>((depth << 1) | (v & 1u));
      std::memcpy(p, &v, 2);
      break;
    }
    case D3DFMT_D32:
      std::memcpy(p, &depth, 4);
      break;
    default: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      v = (depth << 8) | (v & 0xFFu);
      std::memcpy(p, &v, 4);
      break;
    }
  }
}

inline bool Compare(DWORD func, std::uint32_t value, std::uint32_t stored) {
  switch (func) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return value < stored;
    case D3DCMP_EQUAL:
      return value == stored;
    case D3DCMP_LESSEQUAL:
      return value <= stored;
    case D3DCMP_GREATER:
      return value > stored;
    case D3DCMP_NOTEQUAL:
      return value != stored;
    case D3DCMP_GREATEREQUAL:
      return value >= stored;
    default:  // D3DCMP_ALWAYS and unknown codes
      return true;
  }
}

}  // namespace d3d8::ref
