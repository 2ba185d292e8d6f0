// Pixel pipeline, blend stage: alpha test, blending with the target,
// ordered dither for 16-bit targets, colour write mask and the store.
#pragma once

#include <cstring>

#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/ref/ref_depth.h"
#include "platform/d3d8/ref/ref_texture.h"

namespace d3d8::ref {

// Alpha is the left operand: with D3DCMP_GREATER and a reference of 128, alpha 128 fails and 129
// passes.
inline bool AlphaTest(const PixelConfig& pc, int alpha) {
  return !pc.alphaTest ||
         Compare(pc.alphaFunc, static_cast<std::uint32_t>(alpha), static_cast<std::uint32_t>(pc.alphaRef));
}

// Blend factor for one channel: `s` source, `d` destination colours.
inline int BlendFactor(DWORD mode, int channel, const Colour& s, const Colour& d, bool alphaChannel) {
  // Factors run 0..255, with 255 standing for one. The colour modes work on `channel` as given, so
  // the caller must pass the source or destination channel to suit the mode.
  switch (mode) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_SRCCOLOR:
      return channel;
    case D3DBLEND_INVSRCCOLOR:
      return 255 - channel;
    case D3DBLEND_SRCALPHA:
      return s.a;
    case D3DBLEND_INVSRCALPHA:
      return 255 - s.a;
    case D3DBLEND_DESTALPHA:
      return d.a;
    case D3DBLEND_INVDESTALPHA:
      return 255 - d.a;
    case D3DBLEND_DESTCOLOR:
      return channel;
    case D3DBLEND_INVDESTCOLOR:
      return 255 - channel;
    case D3DBLEND_SRCALPHASAT:
      // The smaller of source alpha and inverse destination alpha: source 200 over destination 100
      // gives min(200, 155) = 155.
      return alphaChannel ? 255 : (s.a < 255 - d.a ? s.a : 255 - d.a);
    default:  // ONE
      return 255;
  }
}

inline int BlendChannel(const PixelConfig& pc, int sc, int dc, const Colour& s, const Colour& d, bool alpha) {
  DWORD src, dst;
  BlendFactors(pc.srcBlend, pc.destBlend, &src, &dst);
  // A DESTCOLOR mode needs the destination channel even when it is the source factor.
  bool srcUsesDest = src == D3DBLEND_DESTCOLOR || src == D3DBLEND_INVDESTCOLOR;
  bool dstUsesDest = dst == D3DBLEND_DESTCOLOR || dst == D3DBLEND_INVDESTCOLOR;
  int fs = BlendFactor(src, srcUsesDest ? dc : sc, s, d, alpha);
  int fd = BlendFactor(dst, dstUsesDest ? dc : sc, s, d, alpha);
  int a = sc * fs, b = dc * fd;
  int v;
  switch (pc.blendOp) {
    case D3DBLENDOP_SUBTRACT:
      // Adding 127 rounds to nearest when the difference is positive; a negative result ends as 0
      // in Clamp255.
      v = (a - b + 127) / 255;
      break;
    case D3DBLENDOP_REVSUBTRACT:
      v = (b - a + 127) / 255;
      break;
    case D3DBLENDOP_MIN:
      return sc < dc ? sc : dc;
    case D3DBLENDOP_MAX:
      return sc > dc ? sc : dc;
    default:
      // Also taken for unknown operations. 200 * 128 + 100 * 127 = 38300 gives 150; the result can
      // reach 510, hence the clamp.
      v = (a + b + 127) / 255;
      break;
  }
  return Clamp255(v);
}

// Holds 0..15 once each and repeats every 4 pixels, so the offset depends on position and not on
// drawing order.
inline constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Blends `c` into the target pixel at `p` (pixel x, y for the dither).
inline void WriteColour(const PixelConfig& pc, BYTE* p, int x, int y, Colour c) {
  bool wide = pc.targetFormat == D3DFMT_A8R8G8B8 || pc.targetFormat == D3DFMT_X8R8G8B8;
  std::uint32_t old = 0;
  // The old pixel is needed for blending and for masked channels; otherwise the read is skipped
  // and old stays unused.
  if (pc.blend || pc.writeMask != 0xF) {
    if (wide) {
      std::memcpy(&old, p, 4);
      // X8R8G8B8 has no alpha, so the destination counts as opaque in the alpha factors.
      if (pc.targetFormat == D3DFMT_X8R8G8B8) old |= 0xFF000000u;
    } else {
      old = ReadPixel(pc.targetFormat, p);
    }
  }
  if (pc.blend && pc.srcBlend == D3DBLEND_SRCALPHA && pc.destBlend == D3DBLEND_INVSRCALPHA &&
      pc.blendOp == D3DBLENDOP_ADD) {
    // The common case, with the arithmetic of BlendChannel.
    Colour d = Unpack(old);
    int sa = c.a, ia = 255 - c.a;
    c.b = Clamp255((c.b * sa + d.b * ia + 127) / 255);
    c.g = Clamp255((c.g * sa + d.g * ia + 127) / 255);
    c.r = Clamp255((c.r * sa + d.r * ia + 127) / 255);
    c.a = Clamp255((c.a * sa + d.a * ia + 127) / 255);
  } else if (pc.blend) {
    Colour d = Unpack(old);
    Colour s = c;
    c.b = BlendChannel(pc, s.b, d.b, s, d, false);
    c.g = BlendChannel(pc, s.g, d.g, s, d, false);
    c.r = BlendChannel(pc, s.r, d.r, s, d, false);
    c.a = BlendChannel(pc, s.a, d.a, s, d, true);
  }
  if (!wide && pc.dither) {
    // Ordered dither toward the 5- or 6-bit channels of the target.
    int t = kBayer4[y & 3][x & 3];
    // A 5-bit step is 8 units and a 6-bit step 4, so the offsets 0..7 and 0..3 stay below one
    // step. At t = 15, red 100 becomes 107.
    int rb = t >> 1;
    int g = pc.targetFormat == D3DFMT_R5G6B5 ? t >> 2 : t >> 1;
    c.b = Clamp255(c.b + rb);
    c.g = Clamp255(c.g + g);
    c.r = Clamp255(c.r + rb);
  }
  std::uint32_t v = (static_cast<std::uint32_t>(c.a) << 24) | (static_cast<std::uint32_t>(c.r) << 16) |
                    (static_cast<std::uint32_t>(c.g) << 8) | static_cast<std::uint32_t>(c.b);
  // Masking comes after blending and dither, so disabled channels take the old value. With just
  // red enabled, keep is 0xFF00FFFF.
  if (pc.writeMask != 0xF) {
    std::uint32_t keep = 0;
    if (!(pc.writeMask & D3DCOLORWRITEENABLE_BLUE)) keep |= 0x000000FFu;
    if (!(pc.writeMask & D3DCOLORWRITEENABLE_GREEN)) keep |= 0x0000FF00u;
    if (!(pc.writeMask & D3DCOLORWRITEENABLE_RED)) keep |= 0x00FF0000u;
    if (!(pc.writeMask & D3DCOLORWRITEENABLE_ALPHA)) keep |= 0xFF000000u;
    v = (v & ~keep) | (old & keep);
  }
  if (wide) {
    std::memcpy(p, &v, 4);
  } else {
    WritePixel(pc.targetFormat, p, v);
  }
}

}  // namespace d3d8::ref
