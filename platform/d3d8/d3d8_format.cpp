/*
 * Answers what a D3DFORMAT value can be used for and how many bits it has, and converts single
 * pixels between their stored form and 0xAARRGGBB. The functions keep no state, and a format
 * outside their lists gives 0 or false, or leaves the target memory untouched. ReadPixel widens
 * narrow channels to 8 bits, while WritePixel drops their low bits, both going through memcpy for
 * the bytes. The lists are separate, so a new format has to be added to each function that should
 * know it.
 */
#include "platform/d3d8/d3d8_format.h"

#include <cstring>

namespace d3d8 {

UINT FormatBytes(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
      return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
    case D3DFMT_D15S1:
      return 2;
    default:
      return 0;
  }
}

// Narrower than IsTextureFormat: A1R5G5B5, A4R4G4B4 and X4R4G4B4 can be sampled but not rendered
// to.
bool IsRenderTargetFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
         format == D3DFMT_X1R5G5B5;
}

bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

bool IsTextureFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
         format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 ||
         format == D3DFMT_X4R4G4B4;
}

// Rests on DepthBits alone, so a depth format missing from that switch is refused as a
// depth-stencil format too.
bool IsDepthFormat(D3DFORMAT format) { return DepthBits(format) != 0; }

UINT DepthBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
      return 16;
    case D3DFMT_D15S1:
      return 15;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
      return 24;
    case D3DFMT_D32:
      return 32;
    default:
      return 0;
  }
}

UINT StencilBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D15S1:
      return 1;
    case D3DFMT_D24S8:
      return 8;
    case D3DFMT_D24X4S4:
      return 4;
    default:
      return 0;
  }
}

UINT DisplayFormatBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 32;
    case D3DFMT_R8G8B8:
      return 24;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 16;
    case D3DFMT_P8:
      return 8;
    default:
      return 0;
  }
}

D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer) {
  return backBuffer == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : backBuffer;
}

namespace {

// `v` must fit in `bits`, and `bits` must be at least 4 for one copy to fill the low end. With 5
// bits, 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
inline std::uint32_t Expand(std::uint32_t v, int bits) {
  // Replicates the high bits into the low ones, so that full scale stays full.
  std::uint32_t x = v << (8 - bits);
  return x | (x >> bits);
}

// memcpy lets `p` have any alignment; the value is in the machine's own byte order.
inline std::uint16_t Load16(const BYTE* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void Store16(BYTE* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

bool IsArgbLayout(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

std::uint32_t ReadPixel(D3DFORMAT format, const BYTE* p) {
  switch (format) {
    case D3DFMT_A8R8G8B8: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case D3DFMT_X8R8G8B8: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      // The stored top byte may hold anything, so it is overwritten to read as opaque.
      return v | 0xFF000000u;
    }
    case D3DFMT_R5G6B5: {
      std::uint32_t v = Load16(p);
      return 0xFF000000u | (Expand((v >> 11) & 31, 5) << 16) | (Expand((v >> 5) & 63, 6) << 8) |
             Expand(v & 31, 5);
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      std::uint32_t v = Load16(p);
      std::uint32_t a = (format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 0xFF000000u : 0;
      return a | (Expand((v >> 10) & 31, 5) << 16) | (Expand((v >> 5) & 31, 5) << 8) | Expand(v & 31, 5);
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      std::uint32_t v = Load16(p);
      // Times 17 repeats the four bits: 15 gives 255 and 10 (0xA) gives 170 (0xAA).
      std::uint32_t a = format == D3DFMT_X4R4G4B4 ? 0xFFu : ((v >> 12) & 15) * 17;
      return (a << 24) | ((((v >> 8) & 15) * 17) << 16) | ((((v >> 4) & 15) * 17) << 8) | ((v & 15) * 17);
    }
    default:
      return 0;
  }
}

void WritePixel(D3DFORMAT format, BYTE* p, std::uint32_t argb) {
  std::uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      std::memcpy(p, &argb, 4);
      break;
    case D3DFMT_X8R8G8B8: {
      std::uint32_t v = argb | 0xFF000000u;
      std::memcpy(p, &v, 4);
      break;
    }
    case D3DFMT_R5G6B5:
      // Red 255, green 128, blue 8 become 31, 32 and 1, stored as 0xFC01. Expand keeps the
      // original bits on top, so a pixel read and written back is unchanged.
      Store16(p, static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)));
      break;
    case D3DFMT_X1R5G5B5:
      Store16(p, static_cast<std::uint16_t>(0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
      break;
    case D3DFMT_A1R5G5B5:
      // One bit of alpha is left: 128 and above is stored as opaque, 127 and below as transparent.
      Store16(p,
              static_cast<std::uint16_t>(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
      break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      // X4R4G4B4 gets the alpha bits as well; ReadPixel ignores them for that format.
      Store16(p, static_cast<std::uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)));
      break;
    default:
      break;
  }
}

}  // namespace d3d8
