// Pixel pipeline, texture stage: sampling (point and bilinear, wrap, mirror
// and clamp addressing) and the colour and alpha operations of the stages.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/d3d8/ref/ref_internal.h"

namespace d3d8::ref {

// Four 0..255 channels: blue, green, red, alpha.
struct Colour {
  // The order of the members matters, since Colour is built with brace lists in blue, green, red,
  // alpha order. Plain ints let the stage arithmetic go above 255 or below 0 before it is clamped.
  int b, g, r, a;
};

// Blue sits in the lowest byte and alpha in the highest: 0x80FF4020 gives b 32, g 64, r 255, a
// 128.
inline Colour Unpack(std::uint32_t c) {
  return Colour{static_cast<int>(c & 255), static_cast<int>((c >> 8) & 255),
                static_cast<int>((c >> 16) & 255), static_cast<int>(c >> 24)};
}

// Texel coordinate `i` of a texture `size` texels wide under `mode`.
inline int Address(std::int64_t i, int size, DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER:
      return i < 0 ? 0 : (i >= size ? size - 1 : static_cast<int>(i));
    case D3DTADDRESS_MIRROR: {
      // The pattern repeats every two sizes, its second half running backwards, so edge texels
      // appear twice in a row. With size 4, i = 5 gives 8 - 1 - 5 = 2, and i = -1 becomes 7, then
      // 0.
      std::int64_t period = 2 * static_cast<std::int64_t>(size);
      std::int64_t m = i % period;
      if (m < 0) m += period;
      return static_cast<int>(m < size ? m : period - 1 - m);
    }
    default: {  // wrap
      // For a power of two the mask is right for negative coordinates too: -1 & 3 is 3. Other
      // sizes need the correction below, because % keeps the sign of i: with size 3, -1 becomes 2.
      if ((size & (size - 1)) == 0) return static_cast<int>(i & (size - 1));
      std::int64_t m = i % size;
      return static_cast<int>(m < 0 ? m + size : m);
    }
  }
}

// Texel space coordinate, kept finite and within +-2^30.
inline double TexelCoord(float t, int size) {
  double v = static_cast<double>(t) * size;
  // Both tests are negated so that a NaN, which fails every comparison, takes the lower bound
  // instead of reaching the integer conversion in Floor.
  if (!(v > -1073741824.0)) return -1073741824.0;
  if (!(v < 1073741824.0)) return 1073741824.0;
  return v;
}

// floor() of a value within +-2^30, without a library call.
inline std::int64_t Floor(double v) {
  // The conversion truncates towards zero, which is one too high for negative fractions: -1.25
  // gives -1, then -2.
  std::int64_t i = static_cast<std::int64_t>(v);
  return static_cast<double>(i) > v ? i - 1 : i;
}

// The texture must have texels, as nothing here checks for them; RunStages calls this only when it
// does.
inline Colour Sample(const StageConfig& st, float u, float v, bool magnify) {
  const TextureView& t = st.texture;
  DWORD filter = magnify ? st.magFilter : st.minFilter;
  if (filter != D3DTEXF_LINEAR) {
    std::int64_t x = Floor(TexelCoord(u, t.width));
    std::int64_t y = Floor(TexelCoord(v, t.height));
    return Unpack(t.texels[Address(y, t.height, st.addressV) * t.width + Address(x, t.width, st.addressU)]);
  }
  // Bilinear: texel centres sit at half-integer coordinates; weights have
  // 8 fractional bits.
  double fx = TexelCoord(u, t.width) - 0.5, fy = TexelCoord(v, t.height) - 0.5;
  std::int64_t ix = Floor(fx), iy = Floor(fy);
  // The weight is measured from the floored texel, so it stays positive left of zero: fx = -0.25
  // gives ix = -1 and wx = 192.
  int wx = static_cast<int>((fx - static_cast<double>(ix)) * 256.0);
  int wy = static_cast<int>((fy - static_cast<double>(iy)) * 256.0);
  // Each neighbour is addressed on its own, so filtering follows the mode across an edge: with
  // size 4 and ix = 3, xb is 0 when wrapping and 3 when clamping.
  int xa = Address(ix, t.width, st.addressU), xb = Address(ix + 1, t.width, st.addressU);
  int ya = Address(iy, t.height, st.addressV), yb = Address(iy + 1, t.height, st.addressV);
  std::uint32_t c00 = t.texels[ya * t.width + xa], c10 = t.texels[ya * t.width + xb];
  std::uint32_t c01 = t.texels[yb * t.width + xa], c11 = t.texels[yb * t.width + xb];
  // The four weights always add up to 65536, so mix's shift by 16, after adding half, keeps equal
  // texels unchanged: four of 255 give 255.
  int w00 = (256 - wx) * (256 - wy), w10 = wx * (256 - wy), w01 = (256 - wx) * wy, w11 = wx * wy;
  auto mix = [&](int shift) {
    int v00 = static_cast<int>((c00 >> shift) & 255), v10 = static_cast<int>((c10 >> shift) & 255);
    int v01 = static_cast<int>((c01 >> shift) & 255), v11 = static_cast<int>((c11 >> shift) & 255);
    return (v00 * w00 + v10 * w10 + v01 * w01 + v11 * w11 + 32768) >> 16;
  };
  return Colour{mix(0), mix(8), mix(16), mix(24)};
}

// True when `mode` wraps (anything but clamp, border and mirror).
inline bool Wraps(DWORD mode) {
  return mode != D3DTADDRESS_CLAMP && mode != D3DTADDRESS_BORDER && mode != D3DTADDRESS_MIRROR;
}

// a * b / 255, rounded.
inline int Mul255(int a, int b) {
  // Exact rounding without a division for products of two channels: 255 * 255 gives 255, and 128 *
  // 128 gives 64.
  int t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// One argument of a stage operation, colour (rgb) or alpha.
inline Colour Argument(DWORD arg, const Colour& diffuse, const Colour& current, const Colour& texture,
                       const Colour& factor) {
  Colour c;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      c = diffuse;
      break;
    case D3DTA_TEXTURE:
      c = texture;
      break;
    case D3DTA_TFACTOR:
      c = factor;
      break;
    case D3DTA_SPECULAR:
      c = Colour{0, 0, 0, 0};
      break;
    default:  // D3DTA_CURRENT
      c = current;
      break;
  }
  if (arg & D3DTA_COMPLEMENT) c = Colour{255 - c.b, 255 - c.g, 255 - c.r, 255 - c.a};
  if (arg & D3DTA_ALPHAREPLICATE) c = Colour{c.a, c.a, c.a, c.a};
  return c;
}

// The result of `op` on one channel of its two arguments.
inline int Operate(DWORD op, int a1, int a2, int diffuseAlpha, int textureAlpha) {
  switch (op) {
    case D3DTOP_SELECTARG1:
      return a1;
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return Mul255(a1, a2);
    case D3DTOP_MODULATE2X:
      // The product is rounded before it is doubled: 200 and 200 give 157, then 314, clamped to
      // 255.
      return Clamp255(2 * Mul255(a1, a2));
    case D3DTOP_MODULATE4X:
      return Clamp255(4 * Mul255(a1, a2));
    case D3DTOP_ADD:
      return Clamp255(a1 + a2);
    case D3DTOP_ADDSIGNED:
      // 128 acts as zero here: 100 and 128 give 100.
      return Clamp255(a1 + a2 - 128);
    case D3DTOP_SUBTRACT:
      return Clamp255(a1 - a2);
    case D3DTOP_BLENDDIFFUSEALPHA:
      // No clamp is needed: the two weights add up to 255, so even two arguments of 255 give
      // exactly 255.
      return Mul255(a1, diffuseAlpha) + Mul255(a2, 255 - diffuseAlpha);
    case D3DTOP_BLENDTEXTUREALPHA:
      return Mul255(a1, textureAlpha) + Mul255(a2, 255 - textureAlpha);
    default:
      return a1;
  }
}

// Runs the texture stages; `uv` holds u, v per stage.
inline Colour RunStages(const PixelConfig& pc, const Colour& diffuse, const float* uv, const bool* magnify) {
  // The first stage therefore reads the diffuse colour as its current one, and with no stages the
  // diffuse colour is the result.
  Colour current = diffuse;
  Colour factor = Unpack(pc.textureFactor);
  for (int s = 0; s < pc.stages; ++s) {
    const StageConfig& st = pc.stage[s];
    // A stage without texels reads opaque white, which leaves the other argument of a modulate
    // unchanged.
    Colour tex =
        st.texture.texels ? Sample(st, uv[2 * s], uv[2 * s + 1], magnify[s]) : Colour{255, 255, 255, 255};
    Colour c1 = Argument(st.colorArg1, diffuse, current, tex, factor);
    Colour c2 = Argument(st.colorArg2, diffuse, current, tex, factor);
    // Kept apart from `current` until the stage is done, because the alpha arguments must still
    // read the previous stage's result.
    Colour out;
    if (st.passColour) {
      out.b = current.b;
      out.g = current.g;
      out.r = current.r;
    } else {
      out.b = Operate(st.colorOp, c1.b, c2.b, diffuse.a, tex.a);
      out.g = Operate(st.colorOp, c1.g, c2.g, diffuse.a, tex.a);
      out.r = Operate(st.colorOp, c1.r, c2.r, diffuse.a, tex.a);
    }
    // Alpha is decided apart from colour, so a stage can change the colour and carry the alpha
    // through.
    if (st.alphaOp == D3DTOP_DISABLE || st.passAlpha) {
      out.a = current.a;
    } else {
      int a1 = Argument(st.alphaArg1, diffuse, current, tex, factor).a;
      int a2 = Argument(st.alphaArg2, diffuse, current, tex, factor).a;
      out.a = Operate(st.alphaOp, a1, a2, diffuse.a, tex.a);
    }
    current = out;
  }
  return current;
}

}  // namespace d3d8::ref
