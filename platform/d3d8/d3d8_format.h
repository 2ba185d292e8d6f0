// Pixel-format facts shared by the object level, the resources and the
// back ends: sizes, classes, and conversion of one pixel to and from
// 32-bit 0xAARRGGBB.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

namespace d3d8 {

// Bytes per pixel of a format this layer can store; 0 for any other.
UINT FormatBytes(D3DFORMAT format);
// True for the colour formats usable as back buffers and render targets.
bool IsRenderTargetFormat(D3DFORMAT format);
// True for the display (adapter) formats the devices can show.
bool IsDisplayFormat(D3DFORMAT format);
// True for the texture formats the devices can sample.
bool IsTextureFormat(D3DFORMAT format);
// True for the depth-stencil formats; bits of depth and of stencil.
bool IsDepthFormat(D3DFORMAT format);
UINT DepthBits(D3DFORMAT format);
UINT StencilBits(D3DFORMAT format);
// Bits per pixel of a display format (16 or 32; 8 for P8, 24 for R8G8B8).
UINT DisplayFormatBits(D3DFORMAT format);
// The display (adapter) format that shows a back buffer of `backBuffer`:
// X8R8G8B8 for A8R8G8B8, whose alpha the screen ignores; any other format
// is its own.
D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer);

// True for the 32-bit formats whose pixels lie in memory as 0xAARRGGBB
// values (X8R8G8B8's unused byte where the alpha would be).
bool IsArgbLayout(D3DFORMAT format);

// Reads the pixel at `p` (stored in `format`) as 0xAARRGGBB; formats without
// alpha read as opaque.
std::uint32_t ReadPixel(D3DFORMAT format, const BYTE* p);
// Stores 0xAARRGGBB at `p` in `format`, truncating each channel.
void WritePixel(D3DFORMAT format, BYTE* p, std::uint32_t argb);

}  // namespace d3d8
