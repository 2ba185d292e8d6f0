// Clearing, presenting, the front buffer and surface copies.
#include <algorithm>
#include <cstring>
#include <cstdint>

#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_format.h"

namespace d3d8 {

const std::int8_t (*SamplePositions(UINT samples))[2] {
  // Rotated and scattered grids with one sample per column and per row.
  static constexpr std::int8_t k2[2][2] = {{-4, -4}, {4, 4}};
  static constexpr std::int8_t k4[4][2] = {{-6, -2}, {-2, 6}, {2, -6}, {6, 2}};
  static constexpr std::int8_t k8[8][2] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
  static constexpr std::int8_t k16[16][2] = {{1, 1},  {-1, -3}, {-3, 2},  {4, -1}, {-5, -2}, {2, 5},
                                            {5, 3},  {3, -5},  {-2, 6},  {0, -7}, {-4, -6}, {-6, 4},
                                            {-8, 0}, {7, -4},  {6, 7},   {-7, -8}};
  switch (samples) {
    case 2:
      return k2;
    case 4:
      return k4;
    case 8:
      return k8;
    case 16:
      return k16;
    default:
      return nullptr;
  }
}

void PrepareResolved(const SurfaceData& ms, SurfaceData* out) {
  out->format = ms.format;
  out->width = ms.width;
  out->height = ms.height;
  out->samples = 1;
  out->pitch = ms.width * FormatBytes(ms.format);
  out->bytes.resize(static_cast<std::size_t>(out->pitch) * out->height);
}

void Resolve(const SurfaceData& ms, SurfaceData* out) {
  PrepareResolved(ms, out);
  ResolveRows(ms, out, 0, ms.height);
}

void Backend::ResolveSamples(const SurfaceData& ms, SurfaceData* out) { Resolve(ms, out); }

void ResolveRows(const SurfaceData& ms, SurfaceData* out, UINT y0, UINT y1) {
  const UINT bytes = FormatBytes(ms.format);
  const UINT n = ms.samples;
  if (bytes == 4) {
    // 32-bit pixels: the four channels summed in two 64-bit lanes each.
    for (UINT y = y0; y < y1; ++y) {
      const BYTE* row = ms.Row(y);
      BYTE* dst = out->Row(y);
      for (UINT x = 0; x < ms.width; ++x) {
        std::uint64_t evenSum = 0, oddSum = 0;  // blue and red; green and alpha
        for (UINT k = 0; k < n; ++k) {
          std::uint32_t c;
          std::memcpy(&c, row + (static_cast<std::size_t>(x) * n + k) * 4, 4);
          evenSum += (c & 0xFFu) | (static_cast<std::uint64_t>((c >> 16) & 0xFFu) << 32);
          oddSum += ((c >> 8) & 0xFFu) | (static_cast<std::uint64_t>(c >> 24) << 32);
        }
        auto mean = [n](std::uint64_t sum) { return static_cast<std::uint32_t>((sum + n / 2) / n); };
        const std::uint32_t b = mean(evenSum & 0xFFFFFFFFu), r = mean(evenSum >> 32);
        const std::uint32_t g = mean(oddSum & 0xFFFFFFFFu), a = mean(oddSum >> 32);
        const std::uint32_t c = b | (g << 8) | (r << 16) | (a << 24);
        std::memcpy(dst + static_cast<std::size_t>(x) * 4, &c, 4);
      }
    }
    return;
  }
  for (UINT y = y0; y < y1; ++y) {
    const BYTE* row = ms.Row(y);
    BYTE* dst = out->Row(y);
    for (UINT x = 0; x < ms.width; ++x) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (UINT k = 0; k < n; ++k) {
        const std::uint32_t c = ReadPixel(ms.format, row + (static_cast<std::size_t>(x) * n + k) * bytes);
        for (int i = 0; i < 4; ++i) sum[i] += (c >> (8 * i)) & 255;
      }
      std::uint32_t c = 0;
      for (int i = 0; i < 4; ++i) c |= ((sum[i] + n / 2) / n) << (8 * i);
      WritePixel(ms.format, dst + static_cast<std::size_t>(x) * bytes, c);
    }
  }
}

void DeviceImpl::CopyPicture(const SurfaceData& from, SurfaceData* to) {
  // The rows go in bands the back end may copy at once.
  struct Copy {
    const BYTE* from;
    BYTE* to;
    std::size_t rowBytes;
  } c{from.bytes.data(), to->bytes.data(), static_cast<std::size_t>(to->pitch)};
  backend_->ForRows(
      to->height,
      [](void* arg, UINT y0, UINT y1) {
        const Copy& c = *static_cast<Copy*>(arg);
        std::memcpy(c.to + y0 * c.rowBytes, c.from + y0 * c.rowBytes, (y1 - y0) * c.rowBytes);
      },
      &c);
}

HWND DeviceImpl::PresentWindow(HWND override) const {
  if (override != nullptr) return override;
  return pp_.hDeviceWindow != nullptr ? pp_.hDeviceWindow : focus_;
}

void DeviceImpl::ScreenSize(UINT* width, UINT* height) const {
  if (!pp_.Windowed) {
    *width = pp_.BackBufferWidth;
    *height = pp_.BackBufferHeight;
    return;
  }
  winsys::DisplayMode desktop = d3d_->DesktopMode(adapter_);
  *width = desktop.width;
  *height = desktop.height;
}

HRESULT DeviceImpl::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                          DWORD Stencil) {
  if ((Count > 0 && pRects == nullptr) || Flags == 0 ||
      (Flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) {
    return D3DERR_INVALIDCALL;
  }
  if ((Flags & D3DCLEAR_ZBUFFER) && depthStencil_ == nullptr) return D3DERR_INVALIDCALL;
  if ((Flags & D3DCLEAR_STENCIL) &&
      (depthStencil_ == nullptr || StencilBits(depthStencil_->data.format) == 0)) {
    return D3DERR_INVALIDCALL;
  }
  if ((Flags & D3DCLEAR_ZBUFFER) && !(Z >= 0.0f && Z <= 1.0f)) return D3DERR_INVALIDCALL;
  if (HRESULT hr = faults().Check(Fault::kClear); hr != D3D_OK) return hr;
  if (!Drawing()) return D3D_OK;
  const D3DVIEWPORT8& v = state_.viewport;
  RECT view{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
            static_cast<LONG>(v.Y + v.Height)};
  // The whole viewport, as every frame clears it, allocates nothing.
  if (Count == 0) {
    backend_->Clear(state_, &view, 1, Flags, Color, Z, Stencil);
    return D3D_OK;
  }
  std::vector<RECT> rects;
  for (DWORD i = 0; i < Count; ++i) {
    RECT r{std::max(view.left, pRects[i].x1), std::max(view.top, pRects[i].y1),
           std::min(view.right, pRects[i].x2), std::min(view.bottom, pRects[i].y2)};
    if (r.left < r.right && r.top < r.bottom) rects.push_back(r);
  }
  if (!rects.empty()) {
    backend_->Clear(state_, rects.data(), static_cast<UINT>(rects.size()), Flags, Color, Z, Stencil);
  }
  return D3D_OK;
}

HRESULT DeviceImpl::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                            const void* pDirtyRegion) {
  // Only whole-surface presents exist here; rectangles and regions are refused
  // rather than silently ignored.
  if (pSourceRect != nullptr || pDestRect != nullptr || pDirtyRegion != nullptr || inScene_) {
    return D3DERR_INVALIDCALL;
  }
  if (coop_ != Coop::kOk) return D3DERR_DEVICELOST;
  if (HRESULT hr = faults().Check(Fault::kPresent); hr != D3D_OK) return hr;
  SyncBackend();
  // A failed back end's picture may be wrong: none is shown, and the loss
  // comes at the next TestCooperativeLevel.
  if (!BackendHealthy("Present")) return D3D_OK;
  const bool copy = pp_.SwapEffect == D3DSWAPEFFECT_COPY || pp_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC;
  // In step with the display's retrace: a window's copy with VSync, a full
  // screen's present interval other than immediate.
  const bool vsync = pp_.Windowed ? pp_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC
                                  : pp_.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;

  // A back end that shows frames by its own means (OpenGL) presents into the
  // device's window itself and keeps the front buffer.
  if (hDestWindowOverride == nullptr) {
    presentChain_.clear();
    for (SurfaceImpl* b : backBuffers_) presentChain_.push_back(&b->data);
    Backend::PresentRequest request;
    request.window = PresentWindow(nullptr);
    request.backBuffers = presentChain_.data();
    request.count = static_cast<UINT>(presentChain_.size());
    request.copy = copy;
    request.vsync = vsync;
    if (backend_->Present(request)) {
      frontOnBackend_ = true;
      // OpenGL's swap interval may not wait (a display without retrace
      // signals): the frames are paced here as well.
      if (request.vsync) winsys::WaitForRetrace(request.window);
      winsys::PresentedNatively(request.window);
      ++presentCount_;
      return D3D_OK;
    }
  }
  frontOnBackend_ = false;
  // The front buffer takes the picture with at most one pass over it: a
  // back end with a newer copy of its own (OpenGL) reads it straight in; a
  // multisampled chain (always discarded) is resolved straight into it, a
  // copy copies once, and a flip (and a discard, which flips so that its
  // results stay reproducible) hands the storage over.
  SurfaceData& back = backBuffers_[0]->data;
  const bool keepsBack = copy || back.samples > 1;
  const bool readStraight = keepsBack && backend_->ReadPicture(&back, &front_);
  if (!readStraight) {
    for (SurfaceImpl* b : backBuffers_) backend_->ReadBack(&b->data);
  }
  if (!BackendHealthy("Present")) return D3D_OK;
  if (readStraight) {
    // The front buffer holds the picture already.
  } else if (back.samples > 1) {
    backend_->ResolveSamples(back, &front_);
  } else if (copy) {
    CopyPicture(back, &front_);
  } else {
    // The back buffers move one place toward the front, and the old front
    // becomes the last back buffer. Only the vectors' storage moves: the
    // surfaces stay the objects the application holds, and their new
    // versions tell a back end that keeps copies that the bytes changed.
    std::swap(front_.bytes, back.bytes);
    for (std::size_t i = 1; i < backBuffers_.size(); ++i) {
      std::swap(backBuffers_[i - 1]->data.bytes, backBuffers_[i]->data.bytes);
    }
    for (SurfaceImpl* b : backBuffers_) ++b->data.version;
  }
  // The window takes 32-bit pictures straight from the front buffer, making
  // them opaque as it copies them in; others are converted first, into
  // memory sized with the device.
  const DWORD* pixels = nullptr;
  int pitch = static_cast<int>(front_.width);
  BOOL opaque = FALSE;
  if (IsArgbLayout(front_.format)) {
    pixels = reinterpret_cast<const DWORD*>(front_.bytes.data());
    pitch = static_cast<int>(front_.pitch / 4);
    opaque = TRUE;
  } else {
    const UINT bytes = FormatBytes(front_.format);
    for (UINT y = 0; y < front_.height; ++y) {
      const BYTE* row = front_.Row(y);
      std::uint32_t* out = presentPixels_.data() + static_cast<std::size_t>(y) * front_.width;
      for (UINT x = 0; x < front_.width; ++x) {
        out[x] = ReadPixel(front_.format, row + static_cast<std::size_t>(x) * bytes) | 0xFF000000u;
      }
    }
    pixels = presentPixels_.data();
  }
  if (vsync) winsys::WaitForRetrace(PresentWindow(hDestWindowOverride));
  winsys::PresentPixels(PresentWindow(hDestWindowOverride), pixels, static_cast<int>(front_.width),
                        static_cast<int>(front_.height), pitch, opaque);
  ++presentCount_;
  return D3D_OK;
}

HRESULT DeviceImpl::GetFrontBuffer(IDirect3DSurface8* pDestSurface) {
  auto* dst = static_cast<SurfaceImpl*>(pDestSurface);
  UINT sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  if (dst == nullptr || dst->data.format != D3DFMT_A8R8G8B8 || dst->locked || dst->data.width < sw ||
      dst->data.height < sh) {
    return D3DERR_INVALIDCALL;
  }
  if (HRESULT hr = faults().Check(Fault::kGetFrontBuffer); hr != D3D_OK) return hr;
  SyncBackend();
  if (frontOnBackend_) backend_->ReadFront(&front_);
  if (!BackendHealthy("GetFrontBuffer")) return D3DERR_DEVICELOST;
  // The screen outside the picture is black.
  for (UINT y = 0; y < sh; ++y) {
    std::uint32_t* row = reinterpret_cast<std::uint32_t*>(dst->data.Row(y));
    std::fill(row, row + sw, 0xFF000000u);
  }
  // Where the picture sits on the adapter's screen, and its size there.
  LONG left = 0, top = 0, width = static_cast<LONG>(front_.width), height = static_cast<LONG>(front_.height);
  if (pp_.Windowed) {
    RECT client{};
    if (winsys::GetClientScreenRect(PresentWindow(nullptr), &client)) {
      const RECT& bounds = d3d_->adapter(adapter_).display.bounds;
      left = client.left - bounds.left;
      top = client.top - bounds.top;
      width = client.right - client.left;
      height = client.bottom - client.top;
    } else {
      width = height = 0;
    }
  }
  if (presentCount_ > 0 && width > 0 && height > 0) {
    UINT bytes = FormatBytes(front_.format);
    for (LONG y = std::max<LONG>(0, top); y < std::min<LONG>(static_cast<LONG>(sh), top + height); ++y) {
      // The picture is stretched to the client area when their sizes differ.
      UINT srcY = static_cast<UINT>((static_cast<std::int64_t>(y - top) * front_.height) / height);
      const BYTE* srcRow = front_.Row(srcY);
      std::uint32_t* row = reinterpret_cast<std::uint32_t*>(dst->data.Row(static_cast<UINT>(y)));
      for (LONG x = std::max<LONG>(0, left); x < std::min<LONG>(static_cast<LONG>(sw), left + width); ++x) {
        UINT srcX = static_cast<UINT>((static_cast<std::int64_t>(x - left) * front_.width) / width);
        row[x] = ReadPixel(front_.format, srcRow + static_cast<std::size_t>(srcX) * bytes) | 0xFF000000u;
      }
    }
  }
  dst->Modified();
  return D3D_OK;
}

HRESULT DeviceImpl::CopyRects(IDirect3DSurface8* pSourceSurface, const RECT* pSourceRectsArray, UINT cRects,
                              IDirect3DSurface8* pDestinationSurface, const POINT* pDestPointsArray) {
  auto* src = static_cast<SurfaceImpl*>(pSourceSurface);
  auto* dst = static_cast<SurfaceImpl*>(pDestinationSurface);
  // A multisampled source is copied resolved; nothing is copied into one.
  if (src == nullptr || dst == nullptr || src == dst || src->locked || dst->locked || dst->data.samples > 1 ||
      src->data.format != dst->data.format || src->kind == SurfaceImpl::Kind::kDepthStencil ||
      dst->kind == SurfaceImpl::Kind::kDepthStencil) {
    return D3DERR_INVALIDCALL;
  }
  RECT whole{0, 0, static_cast<LONG>(src->data.width), static_cast<LONG>(src->data.height)};
  UINT count = pSourceRectsArray ? cRects : 1;
  if (count == 0) return D3DERR_INVALIDCALL;
  // Every rectangle is checked before anything is copied.
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = pSourceRectsArray ? pSourceRectsArray[i] : whole;
    POINT p = pDestPointsArray ? pDestPointsArray[i] : POINT{r.left, r.top};
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > whole.right ||
        r.bottom > whole.bottom || p.x < 0 || p.y < 0 ||
        static_cast<std::int64_t>(p.x) + (r.right - r.left) > static_cast<std::int64_t>(dst->data.width) ||
        static_cast<std::int64_t>(p.y) + (r.bottom - r.top) > static_cast<std::int64_t>(dst->data.height)) {
      return D3DERR_INVALIDCALL;
    }
  }
  if (HRESULT hr = faults().Check(Fault::kCopyRects); hr != D3D_OK) return hr;
  SyncBackend();
  backend_->ReadBack(&src->data);
  backend_->ReadBack(&dst->data);
  BackendHealthy("CopyRects");
  const SurfaceData* from = &src->data;
  if (from->samples > 1) {
    backend_->ResolveSamples(*from, &resolved_);
    from = &resolved_;
  }
  UINT bytes = FormatBytes(src->data.format);
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = pSourceRectsArray ? pSourceRectsArray[i] : whole;
    POINT p = pDestPointsArray ? pDestPointsArray[i] : POINT{r.left, r.top};
    std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * bytes;
    for (LONG y = r.top; y < r.bottom; ++y) {
      std::memcpy(dst->data.Row(static_cast<UINT>(p.y + (y - r.top))) + static_cast<std::size_t>(p.x) * bytes,
                  from->Row(static_cast<UINT>(y)) + static_cast<std::size_t>(r.left) * bytes, rowBytes);
    }
  }
  dst->Modified();
  return D3D_OK;
}

}  // namespace d3d8
