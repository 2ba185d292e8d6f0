// A minimal GDI: device contexts on a window's CPU pixel surface, stock and
// solid brushes and pens, rectangles, pixels and the built-in text face.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/win32/layer.h"

namespace winsys::detail {
namespace {

// Stock objects have fixed handle values counted up from here, so their handles can be computed
// from the index without a search.
constexpr std::uint32_t kStockBase = 0x800000;

// Only computes the value, for whatever index it gets; GetStockObject checks that such an object
// exists.
HGDIOBJ StockHandle(int index) {
  return ToHandle<HGDIOBJ>(MakeHandleValue(Kind::Gdi, kStockBase + static_cast<std::uint32_t>(index)));
}

// A COLORREF holds red in its low byte, a surface pixel holds blue there, so the two swap places.
// RGB(255, 128, 0) is 0x000080FF and becomes 0xFFFF8000, with alpha set to opaque.
DWORD ToPixel(COLORREF c) {
  return 0xFF000000u | (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) |
         GetBValue(c);
}

COLORREF ToColorRef(DWORD p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// The result points into the layer's table, so it must not be used after FinishDc or
// ReleaseWindowDcs has erased the entry.
DeviceContext* FindDc(HDC hdc) {
  auto& dcs = Layer().dcs;
  auto it = dcs.find(HandleValue(hdc));
  return it == dcs.end() ? nullptr : &it->second;
}

// Stock and created objects share one table, so both are found here.
const GdiObject* FindObject(HGDIOBJ h) {
  auto& objs = Layer().gdi;
  auto it = objs.find(HandleValue(h));
  return it == objs.end() ? nullptr : &it->second;
}

// The drawing target of a device context: the surface, the origin of the
// context's coordinates on it and the clip rectangle (surface coordinates).
struct Target {
  Window* window = nullptr;
  // Added to context coordinates to get surface coordinates; both origins stay 0 for a
  // whole-window context.
  int originX = 0;
  int originY = 0;
  // Right and bottom are exclusive.
  RECT clip{};
};

// Fails when the window has no record or its surface is empty. Callers then look at dc.window: a
// context without a window reports failure, while one with a window reports success although
// nothing is drawn.
bool GetTarget(const DeviceContext& dc, Target* t) {
  Window* w = FindWindowRecord(dc.window);
  if (!w || w->surface.empty()) return false;
  t->window = w;
  if (dc.whole) {
    t->clip = RECT{0, 0, w->surfaceW, w->surfaceH};
  } else {
    // The surface covers the outer window, so client drawing is shifted by the frame. With the
    // window at (100, 50) and its client area at (104, 73), the origin is (4, 23).
    const RECT c = ClientRectScreen(*w);
    t->originX = c.left - w->rect.left;
    t->originY = c.top - w->rect.top;
    t->clip = RECT{t->originX, t->originY, t->originX + (c.right - c.left), t->originY + (c.bottom - c.top)};
  }
  // The window rectangle can differ from the surface, for instance while minimised, when
  // ResizeSurface does nothing. Fill, SetPixel and GetPixel index the pixels relying on this clamp
  // alone.
  t->clip.left = std::max<LONG>(t->clip.left, 0);
  t->clip.top = std::max<LONG>(t->clip.top, 0);
  t->clip.right = std::min<LONG>(t->clip.right, w->surfaceW);
  t->clip.bottom = std::min<LONG>(t->clip.bottom, w->surfaceH);
  return true;
}

// Fills [l, r) x [t, b) in context coordinates.
void Fill(DeviceContext& dc, const Target& t, long l, long top, long r, long b, DWORD pixel) {
  // Shift first, then clip: with originX 4 and a clip from 4 to 100, the span -10 to 20 becomes 4
  // to 24.
  long x0 = std::max<long>(l + t.originX, t.clip.left);
  long y0 = std::max<long>(top + t.originY, t.clip.top);
  long x1 = std::min<long>(r + t.originX, t.clip.right);
  long y1 = std::min<long>(b + t.originY, t.clip.bottom);
  // An empty, reversed or fully clipped area leaves `drawn` unset, so it causes no SurfaceChanged
  // by itself.
  if (x0 >= x1 || y0 >= y1) return;
  Window& w = *t.window;
  for (long y = y0; y < y1; ++y) {
    DWORD* row = w.surface.data() + y * w.surfaceW;
    std::fill(row + x0, row + x1, pixel);
  }
  dc.drawn = true;
}

}  // namespace

// Must run before the first NewDc, whose default pen, brush and font come from GetStockObject and
// would be null without these entries. The stock flag makes DeleteObject leave them in place, and
// the null flag makes drawing skip them.
void InitStockObjects(State& s) {
  auto add = [&](int index, GdiObject::Type type, COLORREF color, bool null) {
    GdiObject o;
    o.type = type;
    o.color = color;
    o.null = null;
    o.stock = true;
    s.gdi[HandleValue(StockHandle(index))] = o;
  };
  add(WHITE_BRUSH, GdiObject::Type::Brush, RGB(255, 255, 255), false);
  add(LTGRAY_BRUSH, GdiObject::Type::Brush, RGB(192, 192, 192), false);
  add(GRAY_BRUSH, GdiObject::Type::Brush, RGB(128, 128, 128), false);
  add(DKGRAY_BRUSH, GdiObject::Type::Brush, RGB(64, 64, 64), false);
  add(BLACK_BRUSH, GdiObject::Type::Brush, RGB(0, 0, 0), false);
  add(NULL_BRUSH, GdiObject::Type::Brush, 0, true);
  add(WHITE_PEN, GdiObject::Type::Pen, RGB(255, 255, 255), false);
  add(BLACK_PEN, GdiObject::Type::Pen, RGB(0, 0, 0), false);
  add(NULL_PEN, GdiObject::Type::Pen, 0, true);
  // The fonts differ only in their handles: TextOutA draws with the one built-in face and does not
  // read the selected font.
  for (int f : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
    add(f, GdiObject::Type::Font, 0, false);
  }
}

// Fits the surface to the outer window size and keeps the overlapping top-left part. Going from
// 200x100 to 150x120 copies 100 rows of 150 pixels and leaves the last 20 rows opaque black.
void ResizeSurface(Window& w) {
  // A minimised window keeps its old surface, so the picture is still there when it is restored.
  if (w.minimised) return;
  const int width = std::max<int>(w.rect.right - w.rect.left, 0);
  const int height = std::max<int>(w.rect.bottom - w.rect.top, 0);
  if (width == w.surfaceW && height == w.surfaceH) return;
  // Built apart from the old surface because the row length changes; resizing the vector in place
  // would put the old rows at wrong offsets.
  std::vector<DWORD> pixels;
  try {
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
  } catch (const std::bad_alloc&) {
    // The window lives on without a drawing surface: GDI drawing on it is
    // clipped away until a later size can be had.
    DebugOutput("winsys: no memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                " window surface, GDI drawing on the window is dropped\n");
    // Assigning a fresh vector gives the memory back, which clear() would not. With the sizes at
    // 0, the next call for a non-empty size tries the allocation again.
    w.surface = std::vector<DWORD>();
    w.surfaceW = w.surfaceH = 0;
    return;
  }
  // The copied area must fit both surfaces, so the smaller size counts in each direction.
  const int cw = std::min(width, w.surfaceW);
  const int ch = std::min(height, w.surfaceH);
  for (int y = 0; y < ch; ++y) {
    std::copy_n(w.surface.data() + static_cast<std::size_t>(y) * w.surfaceW, cw,
                pixels.data() + static_cast<std::size_t>(y) * width);
  }
  w.surface = std::move(pixels);
  w.surfaceW = width;
  w.surfaceH = height;
}

// Drops the window's contexts without passing their drawing to the backend, unlike FinishDc.
// Handles the program still holds are no longer found afterwards.
void ReleaseWindowDcs(HWND hWnd) {
  auto& dcs = Layer().dcs;
  for (auto it = dcs.begin(); it != dcs.end();) {
    // erase returns the next entry; advancing an iterator to an erased one would be invalid.
    it = it->second.window == hWnd ? dcs.erase(it) : std::next(it);
  }
}

}  // namespace winsys::detail

using namespace winsys::detail;

namespace {

// A null window is accepted and gives a context that has no drawing target but still answers
// GetDeviceCaps and text measurements. A window handle without a record gives null.
HDC NewDc(HWND hWnd, bool whole, bool paint) {
  if (hWnd && !FindWindowRecord(hWnd)) return nullptr;
  const HDC h = ToHandle<HDC>(NewHandle(Kind::Dc));
  DeviceContext dc;
  dc.window = hWnd;
  dc.whole = whole;
  dc.paint = paint;
  dc.pen = GetStockObject(BLACK_PEN);
  dc.brush = GetStockObject(WHITE_BRUSH);
  dc.font = GetStockObject(SYSTEM_FONT);
  Layer().dcs[HandleValue(h)] = dc;
  return h;
}

// Drawing reaches the backend here, once per context and as the whole surface, however many calls
// drew on it. Until then it exists only in the window's surface.
void FinishDc(HDC hdc) {
  auto& dcs = Layer().dcs;
  auto it = dcs.find(HandleValue(hdc));
  if (it == dcs.end()) return;
  if (it->second.drawn) {
    // The window is looked up again because the context stores only its handle, not the record.
    if (Window* w = FindWindowRecord(it->second.window)) {
      Layer().backend->SurfaceChanged(w->handle, w->surface.data(), w->surfaceW, w->surfaceH);
    }
  }
  dcs.erase(it);
}

}  // namespace

HDC WINAPI GetDC(HWND hWnd) { return NewDc(hWnd, false, false); }

// Coordinates start at the outer corner, so the frame can be drawn too. Without a window this
// equals GetDC(nullptr).
HDC WINAPI GetWindowDC(HWND hWnd) { return NewDc(hWnd, hWnd != nullptr, false); }

// The context alone identifies what to release; the window argument is ignored. Releasing the same
// context twice returns 0 the second time.
int WINAPI ReleaseDC(HWND, HDC hDC) {
  if (!FindDc(hDC)) return 0;
  FinishDc(hDC);
  return 1;
}

HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !ps) return nullptr;
  // Read and cleared before Send runs the window procedure, so a flag set again by the handler
  // stays set for another paint.
  const bool erase = w->needsErase;
  w->needsPaint = false;
  w->needsErase = false;
  const HDC hdc = NewDc(hWnd, false, true);
  *ps = PAINTSTRUCT{};
  ps->hdc = hdc;
  // The paint rectangle is the full client area, not just the part that changed.
  GetClientRect(hWnd, &ps->rcPaint);
  ps->fErase = TRUE;
  if (erase) ps->fErase = Send(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  return hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  FinishDc(ps->hdc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  if (!FindDc(hdc)) return 0;
  // The answers describe the primary display, whichever window the context belongs to.
  const winsys::DisplayMode mode = Layer().backend->CurrentMode(0);
  switch (index) {
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZRES:
    case DESKTOPHORZRES:
      return static_cast<int>(mode.width);
    case VERTRES:
    case DESKTOPVERTRES:
      return static_cast<int>(mode.height);
    case BITSPIXEL:
      return static_cast<int>(mode.bitsPerPixel);
    case PLANES:
      return 1;
    case NUMCOLORS:
      // 8 bits per pixel give 1 << 8 = 256 colours; deeper modes report -1.
      return mode.bitsPerPixel <= 8 ? (1 << mode.bitsPerPixel) : -1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case VREFRESH:
      // Win32 uses 1 for the hardware's default rate, which fits an unknown rate of 0.
      return static_cast<int>(mode.refreshRate ? mode.refreshRate : 1);
    default:
      return 0;
  }
}

// An index without a table entry gives null.
HGDIOBJ WINAPI GetStockObject(int i) {
  const HGDIOBJ h = StockHandle(i);
  return FindObject(h) ? h : nullptr;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  const HGDIOBJ h = ToHandle<HGDIOBJ>(NewHandle(Kind::Gdi));
  GdiObject o;
  o.type = GdiObject::Type::Brush;
  // The top byte is not part of the colour and is dropped.
  o.color = color & 0x00FFFFFF;
  Layer().gdi[HandleValue(h)] = o;
  return h;
}

// The width is ignored and every style except PS_NULL counts as solid: Rectangle draws its border
// one pixel wide.
HPEN WINAPI CreatePen(int iStyle, int, COLORREF color) {
  const HGDIOBJ h = ToHandle<HGDIOBJ>(NewHandle(Kind::Gdi));
  GdiObject o;
  o.type = GdiObject::Type::Pen;
  o.color = color & 0x00FFFFFF;
  o.null = iStyle == PS_NULL;
  Layer().gdi[HandleValue(h)] = o;
  return h;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  const GdiObject* o = FindObject(ho);
  if (!o) return FALSE;
  // Deleting a stock object succeeds but changes nothing, so callers need not tell stock objects
  // from their own.
  if (o->stock) return TRUE;
  // Contexts store bare handles, so an object that is selected anywhere must stay. Callers first
  // select the old object back, then delete.
  for (auto& [value, dc] : Layer().dcs) {
    if (dc.pen == ho || dc.brush == ho || dc.font == ho) return FALSE;  // still selected
  }
  Layer().gdi.erase(HandleValue(ho));
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  DeviceContext* dc = FindDc(hdc);
  const GdiObject* o = FindObject(h);
  if (!dc || !o) return nullptr;
  // The object's type picks the slot; whatever is neither brush nor pen goes to the font slot.
  HGDIOBJ* slot = o->type == GdiObject::Type::Brush ? &dc->brush
                  : o->type == GdiObject::Type::Pen ? &dc->pen
                                                    : &dc->font;
  const HGDIOBJ old = *slot;
  *slot = h;
  // Returned so that the caller can restore it, which also frees the new object for deletion.
  return old;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  DeviceContext* dc = FindDc(hdc);
  // Neither valid mode is 0, so a 0 result clearly means failure.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

int WINAPI GetBkMode(HDC hdc) {
  DeviceContext* dc = FindDc(hdc);
  return dc ? dc->bkMode : 0;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->textColor;
  // With the top byte cleared, a stored colour can't be mistaken for CLR_INVALID when it is
  // returned later.
  dc->textColor = color & 0x00FFFFFF;
  return old;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  DeviceContext* dc = FindDc(hdc);
  return dc ? dc->textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->bkColor;
  dc->bkColor = color & 0x00FFFFFF;
  return old;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  DeviceContext* dc = FindDc(hdc);
  return dc ? dc->bkColor : CLR_INVALID;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return FALSE;
  Target t;
  if (!GetTarget(*dc, &t)) return dc->window == nullptr ? FALSE : TRUE;
  // Corners may come in any order; Fill would treat a reversed rectangle as empty.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const GdiObject* pen = FindObject(dc->pen);
  const GdiObject* brush = FindObject(dc->brush);
  const bool hasPen = pen && !pen->null;
  const bool hasBrush = brush && !brush->null;
  if (!hasPen) {
    // Without a pen the interior alone is drawn: one pixel short on the
    // right and at the bottom.
    if (hasBrush) Fill(*dc, t, left, top, right - 1, bottom - 1, ToPixel(brush->color));
    return TRUE;
  }
  // The interior leaves room for the border. Rectangle(0, 0, 10, 5) fills columns 1 to 8 and rows
  // 1 to 3, and the pen covers columns 0 and 9 and rows 0 and 4.
  if (hasBrush) Fill(*dc, t, left + 1, top + 1, right - 1, bottom - 1, ToPixel(brush->color));
  const DWORD p = ToPixel(pen->color);
  Fill(*dc, t, left, top, right, top + 1, p);
  Fill(*dc, t, left, bottom - 1, right, bottom, p);
  Fill(*dc, t, left, top, left + 1, bottom, p);
  Fill(*dc, t, right - 1, top, right, bottom, p);
  return TRUE;
}

// Uses the brush passed in, not the selected one, and draws no border. Reversed corners are not
// swapped here: nothing is filled, yet the result is 1.
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  DeviceContext* dc = FindDc(hDC);
  const GdiObject* brush = FindObject(hbr);
  if (!dc || !lprc || !brush || brush->type != GdiObject::Type::Brush) return 0;
  Target t;
  if (!GetTarget(*dc, &t)) return dc->window == nullptr ? 0 : 1;
  if (!brush->null) Fill(*dc, t, lprc->left, lprc->top, lprc->right, lprc->bottom, ToPixel(brush->color));
  return 1;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DeviceContext* dc = FindDc(hdc);
  Target t;
  if (!dc || !GetTarget(*dc, &t)) return CLR_INVALID;
  const long sx = x + t.originX, sy = y + t.originY;
  // This test also keeps the index below inside the surface, since the clip was cut to it.
  if (sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom) return CLR_INVALID;
  // Rows lie one after another: on a surface 200 wide, (14, 25) is element 25 * 200 + 14 = 5014.
  t.window->surface[static_cast<std::size_t>(sy) * t.window->surfaceW + sx] = ToPixel(color);
  dc->drawn = true;
  return color & 0x00FFFFFF;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  DeviceContext* dc = FindDc(hdc);
  Target t;
  if (!dc || !GetTarget(*dc, &t)) return CLR_INVALID;
  // The same shift and clip as in SetPixel, so a pixel set through a context reads back at the
  // same coordinates.
  const long sx = x + t.originX, sy = y + t.originY;
  if (sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom) return CLR_INVALID;
  return ToColorRef(t.window->surface[static_cast<std::size_t>(sy) * t.window->surfaceW + sx]);
}

// The text face has a fixed cell, so the size follows from the count alone and the characters are
// not read.
BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, SIZE* psizl) {
  if (!FindDc(hdc) || !psizl || c < 0 || (c > 0 && !lpString)) return FALSE;
  psizl->cx = c * kFontCellW;
  psizl->cy = kFontCellH;
  return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  DeviceContext* dc = FindDc(hdc);
  if (!dc || c < 0 || (c > 0 && !lpString)) return FALSE;
  Target t;
  if (!GetTarget(*dc, &t)) return dc->window == nullptr ? FALSE : TRUE;
  const DWORD ink = ToPixel(dc->textColor);
  for (int i = 0; i < c; ++i) {
    const long cellX = x + static_cast<long>(i) * kFontCellW;
    // The cell background goes first, since it would cover the glyph if filled afterwards. In
    // TRANSPARENT mode the old pixels stay between the strokes.
    if (dc->bkMode == OPAQUE)
      Fill(*dc, t, cellX, y, cellX + kFontCellW, y + kFontCellH, ToPixel(dc->bkColor));
    // char may be signed: without the cast, byte 0xE9 could arrive as -23 instead of 233.
    const BYTE* g = Glyph(static_cast<unsigned char>(lpString[i]));
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 5; ++col) {
        // Bit 0x10 is the leftmost of five columns, so a row of 0x11 lights columns 0 and 4. Glyph
        // rows start one pixel below the cell's top, and each pixel goes through Fill, which clips
        // text cut by an edge.
        if (g[row] & (0x10 >> col)) Fill(*dc, t, cellX + col, y + 1 + row, cellX + col + 1, y + 2 + row, ink);
      }
    }
  }
  return TRUE;
}
