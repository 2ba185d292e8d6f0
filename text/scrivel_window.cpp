// Text windows: the table of MAX_WINDOWS slots, word-wrapping and scrolling
// text, fitting, titles, and the lazily rebuilt quads and frame panels.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "text/scrivel_internal.h"

namespace {

// Slot 0 is never handed out by ScrivelCreateWindow, because 0 is its failure result.
ScrivelWindow s_windows[MAX_WINDOWS];
bool s_tableReady = false;
// Shared formatting buffer of ScrivelPrintToWindow.
std::vector<char> s_format;

ScrivelWindow* Slot(int nWindow) {
  if (nWindow < 0 || nWindow >= MAX_WINDOWS) return nullptr;
  return &s_windows[nWindow];
}

// The gate for calls that use a window's text or settings: a number outside the table or a free
// slot gives null, and the callers then do nothing.
ScrivelWindow* InUse(int nWindow) {
  ScrivelWindow* w = Slot(nWindow);
  return w && (w->dwWinFlags & kWinInUse) ? w : nullptr;
}

// Counts and capacities are reset together with the buffers, so none of them describes a buffer
// that is gone. The texts stay, and the caller must see to it that the window is marked for
// rebuild.
void ReleaseBuffers(ScrivelWindow& w) {
  d3d8::ReleaseRef(w.pTitleVBLeft);
  d3d8::ReleaseRef(w.pTitleVBRight);
  w.nTitleCapacityLeft = w.nTitleCapacityRight = 0;
  w.nTitleVertsLeft = w.nTitleVertsRight = 0;
  d3d8::ReleaseRef(w.pTitleFrameVB);
  d3d8::ReleaseRef(w.pWindowFrameVB);
  for (int i = 0; i < kScrivelMaxRows; ++i) {
    d3d8::ReleaseRef(w.pLineVB[i]);
    w.nLineVerts[i] = 0;
  }
}

// Bytes allocated for a window's text: (columns + 2) x (rows + 2).
std::size_t TextBytes(const ScrivelWindow& w) {
  // dwBufferSizeX is already columns + 1, so one more makes columns + 2.
  return static_cast<std::size_t>(w.dwBufferSizeX + 1) * (w.dwBufferSizeY + 2);
}

const char* Row(const ScrivelWindow& w, DWORD i) {
  // Rows lie dwBufferSizeX bytes apart, with the last byte of a row reserved for its closing zero.
  return w.pTextBuffer + static_cast<std::size_t>(i) * w.dwBufferSizeX;
}

// Gives null without a device or resources. Callers treat null as "nothing to draw".
IDirect3DVertexBuffer8* CreateVB(UINT bytes) {
  IDirect3DDevice8* dev = ScrivelDevice();
  IDirect3DVertexBuffer8* p = nullptr;
  if (!dev || !ScrivelResourcesExist() ||
      dev->CreateVertexBuffer(bytes, 0, kScrivelFVF, D3DPOOL_DEFAULT, &p) != D3D_OK)
    return nullptr;
  return p;
}

// Lays out `text` into `vb`, which has room for `capacity` vertices.
int FillText(IDirect3DVertexBuffer8* vb, int capacity, float x, float y, float size, DWORD colour,
             const char* text, std::size_t maxChars) {
  // Returns the number of vertices written, 0 if there is no buffer or the lock fails. `capacity`
  // must not exceed the room the buffer was created with, since it sets both the locked size and
  // the layout limit.
  BYTE* p = nullptr;
  if (!vb || vb->Lock(0, static_cast<UINT>(capacity) * sizeof(ScrivelVertex), &p, 0) != D3D_OK || !p)
    return 0;
  // Lay out a bounded copy: a row of the text buffer need not end in a zero.
  std::vector<char> copy(text, text + strnlen(text, maxChars));
  copy.push_back('\0');
  const int n = ScrivelBuildTextQuads(0, x, y, size, colour, copy.data(), reinterpret_cast<ScrivelVertex*>(p),
                                      capacity);
  vb->Unlock();
  return n;
}

// The panel buffer is created on first use and then refilled, which works because a panel has 16
// vertices whatever its size.
void BuildFrame(DWORD colour, float x, float y, float w, float h, IDirect3DVertexBuffer8*& panel) {
  constexpr UINT kBytes = kScrivelFrameVertexCount * sizeof(ScrivelVertex);  // 448
  if (!panel) panel = CreateVB(kBytes);
  BYTE* p = nullptr;
  if (!panel || panel->Lock(0, kBytes, &p, 0) != D3D_OK || !p) return;
  ScrivelLayoutFrame(ScrivelScaleX(), ScrivelScaleY(), colour, 0, x, y, w, h,
                     reinterpret_cast<ScrivelVertex*>(p));
  panel->Unlock();
}

void DrawFrame(const ScrivelWindow& w, IDirect3DVertexBuffer8* panel) {
  IDirect3DDevice8* dev = ScrivelDevice();
  if (!dev || !panel) return;
  const bool opaque = w.dwWinFlags & kWinOpaque, flat = w.dwWinFlags & kWinFlatFrame;
  // Texture slots: 1 is the plain frame, 2 flat, 3 opaque, 4 flat and opaque.
  const int texture = flat ? (opaque ? 4 : 2) : (opaque ? 3 : 1);
  // An opaque panel is drawn without blending. It is switched on again afterwards because the text
  // that follows needs its alpha for the glyph shapes.
  if (opaque) dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetStreamSource(0, panel, sizeof(ScrivelVertex));
  dev->SetIndices(ScrivelFrameIndexBuffer(), 0);
  dev->SetTexture(0, ScrivelTexture(texture));
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kScrivelFrameVertexCount, 0, 18);
  if (opaque) dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
}

// Makes sure a title has a buffer with room for its text; an empty title has
// none. A title that grew beyond its buffer gets a new one.
void PrepareTitleBuffer(const char* text, IDirect3DVertexBuffer8*& vb, int& capacity) {
  // Capacity is counted in characters. A character makes at most one quad, so the text length is
  // enough: 12 characters need 1344 bytes.
  const int len = static_cast<int>(strnlen(text, kScrivelTitleBytes));
  if (len == 0) {
    d3d8::ReleaseRef(vb);
    capacity = 0;
    return;
  }
  // A shorter title keeps the larger buffer.
  if (vb && capacity >= len) return;
  d3d8::ReleaseRef(vb);
  vb = CreateVB(static_cast<UINT>(len) * kScrivelBytesPerChar);
  capacity = vb ? len : 0;
}

void BuildTitleText(ScrivelWindow& w) {
  // The buffers must be sized before the fill, which writes up to capacity x 4 vertices.
  PrepareTitleBuffer(w.pTitleLeft, w.pTitleVBLeft, w.nTitleCapacityLeft);
  PrepareTitleBuffer(w.pTitleRight, w.pTitleVBRight, w.nTitleCapacityRight);
  w.nTitleVertsLeft = w.pTitleVBLeft
                          ? FillText(w.pTitleVBLeft, w.nTitleCapacityLeft * 4, w.fPosX + 6, w.fPosY + 7,
                                     w.fTitleFontSize, w.dwTitleColourLeft, w.pTitleLeft, kScrivelTitleBytes)
                          : 0;
  if (w.pTitleVBRight) {
    // The right title ends 6 units before the window's edge, but gives way to the left one. In a
    // window 200 wide, a right title 50 wide starts at 144; if fTitleMinWidth is 160, it starts at
    // 160 instead.
    const float right = w.fSizeX - ScrivelGetTextWidth(w.fTitleFontSize, w.pTitleRight) - 6;
    const float x = w.fPosX + std::max(right, w.fTitleMinWidth);
    w.nTitleVertsRight = FillText(w.pTitleVBRight, w.nTitleCapacityRight * 4, x, w.fPosY + 7,
                                  w.fTitleFontSize, w.dwTitleColourRight, w.pTitleRight, kScrivelTitleBytes);
  } else {
    w.nTitleVertsRight = 0;
  }
}

// Gives every non-empty row its own vertex buffer, placed below the title. A row counts as empty
// when its first byte is zero, and its buffer is then released.
void BuildBodyText(ScrivelWindow& w, float titleHeight) {
  const DWORD X = w.dwBufferSizeX;
  for (DWORD i = 0; i < w.dwBufferSizeY; ++i) {
    const char* row = Row(w, i);
    if (row[0] == '\0') {
      w.nLineVerts[i] = 0;
      d3d8::ReleaseRef(w.pLineVB[i]);
      continue;
    }
    // Sized for a full row, so later changes to the row's text fit without a new buffer.
    if (!w.pLineVB[i]) w.pLineVB[i] = CreateVB(X * kScrivelBytesPerChar);
    const float yi =
        w.fTitleFontSize < 0 ? static_cast<float>(i) * 12 : static_cast<float>(i) * w.fFontSize * 29;
    w.nLineVerts[i] = w.pLineVB[i]
                          ? FillText(w.pLineVB[i], static_cast<int>(X) * 4, w.fPosX + 6,
                                     w.fPosY + titleHeight + yi + 6, w.fFontSize, w.dwTextColour, row, X)
                          : 0;
  }
}

void InitTable() {
  if (s_tableReady) return;
  for (ScrivelWindow& w : s_windows) w = ScrivelWindow{};
  s_tableReady = true;
}

}  // namespace

const ScrivelWindow* ScrivelGetWindow(int nWindow) { return Slot(nWindow); }

void ScrivelReleaseWindowBuffers() {
  for (ScrivelWindow& w : s_windows) ReleaseBuffers(w);
}

void ScrivelMarkAllWindows() {
  for (ScrivelWindow& w : s_windows) w.bNeedsUpdate = TRUE;
}

// Takes the lowest free slot from 1 up and returns its number, or 0 when the table is full or the
// text buffers cannot be had.
int ScrivelCreateWindow(DWORD dwColumns, DWORD dwRows) {
  InitTable();
  int n = 1;
  while (n < MAX_WINDOWS && (s_windows[n].dwWinFlags & kWinInUse)) ++n;
  if (n >= MAX_WINDOWS) {
    ScrivelDebugOutput("\nScrivelCreateWindow WARNING: MAX_WINDOWS overflow.\n");
    return 0;
  }
  ScrivelWindow& w = s_windows[n];
  // The per-row arrays hold 255 rows; a row is laid out with at most 5000
  // glyphs. Larger requests are refused like an allocation that failed.
  const DWORD rows = std::min<DWORD>(dwRows, kScrivelMaxRows);
  char* text = nullptr;
  char* left = nullptr;
  char* right = nullptr;
  if (dwColumns <= kScrivelMaxColumns) {
    // The trailing () zeroes the memory, so all rows start out empty. The column limit checked
    // above also keeps the size small, at most 5002 x 257 bytes.
    text = new (std::nothrow) char[static_cast<std::size_t>(dwColumns + 2) * (rows + 2)]();
    left = new (std::nothrow) char[kScrivelTitleBytes]();
    right = new (std::nothrow) char[kScrivelTitleBytes]();
  }
  if (!text || !left || !right) {
    // delete[] accepts null, so it does not matter which of the three allocations failed.
    delete[] text;
    delete[] left;
    delete[] right;
    ScrivelDebugOutput("\nScrivelCreateWindow : No memory enough for Text Buffer.\n");
    return 0;
  }
  // Must come before the record is reset, or the pointers to buffers still held would be lost.
  ReleaseBuffers(w);
  w = ScrivelWindow{};
  w.dwWinFlags = kWinInUse | kWinBodyShown | kWinTitleShown;
  w.bNeedsUpdate = TRUE;
  w.pTextBuffer = text;
  // One byte more than the columns asked for, to hold a row's closing zero.
  w.dwBufferSizeX = dwColumns + 1;
  w.dwBufferSizeY = rows;
  w.dwCursorPos = 0;
  w.fTitleFontSize = 1.0f;
  w.fTitleMinWidth = ScrivelGetTextWidth(1.0f, "") + 10;
  w.dwTitleColourLeft = 0xFFFFFF00;
  w.dwTitleColourRight = 0xFFFFFF00;
  w.dwTitleBarColour = 0xFF3030FF;
  w.pTitleLeft = left;
  w.pTitleRight = right;
  w.fFontSize = 0.5f;
  w.dwTextColour = 0xFFFFFFFF;
  w.dwWindowColour = 0xFF8080FF;
  w.fPosX = w.fPosY = 0;
  w.fSizeX = w.fSizeY = 20;
  return n;
}

// Works on free slots too and clears pointers and flags, so deleting a window twice does no harm.
void ScrivelDeleteWindow(int nWindow) {
  ScrivelWindow* w = Slot(nWindow);
  if (!w) return;
  ReleaseBuffers(*w);
  if (w->dwWinFlags & kWinInUse) {
    delete[] w->pTextBuffer;
    delete[] w->pTitleLeft;
    delete[] w->pTitleRight;
  }
  w->pTextBuffer = w->pTitleLeft = w->pTitleRight = nullptr;
  w->dwWinFlags = 0;
}

void ScrivelDeleteAllWindows() {
  for (int n = 0; n < MAX_WINDOWS; ++n) ScrivelDeleteWindow(n);
}

void ScrivelClearWindow(int nWindow) {
  ScrivelWindow* w = InUse(nWindow);
  if (!w) return;
  // Clearing the rows is what makes them empty for BuildBodyText and the fitting, and the cursor
  // has to go back to the start with them.
  std::memset(w->pTextBuffer, 0, static_cast<std::size_t>(w->dwBufferSizeX) * w->dwBufferSizeY);
  w->dwCursorPos = 0;
  w->bNeedsUpdate = TRUE;
}

// Commands are applied in the order below, so if a call both shows and hides something, hiding
// wins. The opaque, no-frame, fit and flat-frame bits can only be set here; they last until the
// window is deleted.
void ScrivelSetWindowFlags(int nWindow, DWORD dwCommands) {
  ScrivelWindow* w = InUse(nWindow);
  if (!w) return;
  // Showing or hiding the body needs no rebuild, since its buffers are built either way. A title
  // change does, because it moves the body.
  if (dwCommands & WIN_ACTIVATE) w->dwWinFlags |= kWinBodyShown;
  if (dwCommands & WIN_DEACTIVATE) w->dwWinFlags &= ~kWinBodyShown;
  if (dwCommands & WIN_SHOW_TITLE) {
    w->dwWinFlags |= kWinTitleShown;
    w->bNeedsUpdate = TRUE;
  }
  if (dwCommands & WIN_HIDE_TITLE) {
    w->dwWinFlags &= ~kWinTitleShown;
    w->bNeedsUpdate = TRUE;
  }
  if (dwCommands & WIN_OPAQUE) w->dwWinFlags |= kWinOpaque;
  if (dwCommands & WIN_NO_FRAME) w->dwWinFlags |= kWinNoFrame;
  if (dwCommands & WIN_FIT_TEXT) {
    w->dwWinFlags |= kWinFitText;
    // Runs after the title bits are settled, since a shown title counts towards the width.
    ScrivelAdjustWindowSize(nWindow, 0);
    w->bNeedsUpdate = TRUE;
  }
  if (dwCommands & WIN_FLAT_FRAME) w->dwWinFlags |= kWinFlatFrame;
}

void ScrivelSetWindow(int nWindow, DWORD dwWindowColour, DWORD dwTextColour, float fSize, float fX, float fY,
                      float fWidth, float fHeight) {
  ScrivelWindow* w = InUse(nWindow);
  if (!w) return;
  // Position and size come as percentages of the screen: a width of 20 becomes 128 virtual units.
  const float px = fX * 6.4f, py = fY * 4.8f, sx = fWidth * 6.4f, sy = fHeight * 4.8f;
  // Marks the window only on a real change, so a program may call this each frame with the same
  // values without a rebuild.
  if (fSize != w->fFontSize || dwTextColour != w->dwTextColour || dwWindowColour != w->dwWindowColour ||
      px != w->fPosX || py != w->fPosY || sx != w->fSizeX || sy != w->fSizeY)
    w->bNeedsUpdate = TRUE;
  w->fFontSize = fSize;
  w->dwTextColour = dwTextColour;
  w->dwWindowColour = dwWindowColour;
  w->fPosX = px;
  w->fPosY = py;
  w->fSizeX = sx;
  w->fSizeY = sy;
}

void ScrivelSetWindowTitle(int nWindow, DWORD dwBarColour, float fSize, DWORD dwLeftColour,
                           const char* szLeft, DWORD dwRightColour, const char* szRight) {
  ScrivelWindow* w = InUse(nWindow);
  if (!w) return;
  // A null title keeps the earlier text; a long one is cut to 999 characters.
  if (szLeft) snprintf(w->pTitleLeft, kScrivelTitleBytes, "%s", szLeft);
  if (szRight) snprintf(w->pTitleRight, kScrivelTitleBytes, "%s", szRight);
  w->dwTitleBarColour = dwBarColour;
  w->fTitleFontSize = fSize;
  w->dwTitleColourLeft = dwLeftColour;
  w->dwTitleColourRight = dwRightColour;
  // Measured after the copy, so it fits the new title. A left title 80 wide spans 6 to 86, and the
  // right one starts at 90 or later.
  w->fTitleMinWidth = ScrivelGetTextWidth(fSize, w->pTitleLeft) + 10;
  w->bNeedsUpdate = TRUE;
}

// Formats the text and writes it at the cursor, wrapping at words and scrolling the rows up when
// they run out. The cursor is a linear position, row x X + column, and is kept between calls, so a
// later print continues where this one ended.
void ScrivelPrintToWindow(int nWindow, const char* szFormat, ...) {
  ScrivelWindow* w = InUse(nWindow);
  if (!w || !szFormat) return;
  w->bNeedsUpdate = TRUE;
  const DWORD X = w->dwBufferSizeX, Y = w->dwBufferSizeY;
  const std::size_t limit = static_cast<std::size_t>(Y + 1) * (X + 1);
  const std::size_t bytes = TextBytes(*w);
  // The shared buffer only grows, to the largest window printed to so far. Longer output is cut at
  // `limit`.
  if (s_format.size() < limit) s_format.resize(limit);
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(s_format.data(), limit, szFormat, args);
  va_end(args);
  // Counted in the buffer, because the return value of vsnprintf is negative on an error and too
  // large when the output was cut.
  const std::size_t n = strnlen(s_format.data(), limit);
  if (Y == 0) return;  // no row to write into

  char* buf = w->pTextBuffer;
  auto putZero = [&](DWORD pos) {
    if (pos < bytes) buf[pos] = '\0';
  };
  DWORD cursor = w->dwCursorPos;
  DWORD col = cursor % X, row = cursor / X;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s_format[i];
    if (c == ' ') {
      // Length of the word after the space, which decides whether the row is broken here.
      DWORD wl = 0;
      for (std::size_t j = i + 1; j < n && s_format[j] != ' ' && s_format[j] != '\n'; ++j) ++wl;
      // With X = 21 and the space in column 15, a word of 4 fits in columns 16 to 19, while a word
      // of 5 would reach column 20, the place of the closing zero, and goes to the next row. The
      // first test leaves out words too long to gain from a fresh row; they are split where the
      // row ends.
      if (wl + 2 < X && wl + 2 + col > X) {
        putZero(cursor);
        ++row;
        cursor = row * X;
        col = 0;
        continue;
      }
    }
    // The row is full up to its last byte, which takes the zero. One step further is the first
    // column of the next row.
    if (col == X - 1) {
      putZero(cursor);
      ++cursor;
      ++row;
      col = 0;
    }
    // Scrolling waits until a further character arrives. A text ending in a newline therefore
    // leaves its last line in place, with the cursor just past the last row, until the next print.
    while (row >= Y) {
      std::memmove(buf, buf + X, static_cast<std::size_t>(Y - 1) * X);
      std::memset(buf + static_cast<std::size_t>(Y - 1) * X, 0, X);
      cursor = cursor >= X ? cursor - X : 0;
      --row;
      col = 0;
    }
    if (c == '\n') {
      putZero(cursor);
      ++row;
      cursor = row * X;
      col = 0;
    } else {
      // No zero follows the character: the bytes ahead are still zero from creation, clearing or
      // scrolling.
      if (cursor < limit && cursor < bytes) buf[cursor] = c;
      ++cursor;
      ++col;
    }
  }
  w->dwCursorPos = cursor;
  // The cursor must be stored first, because the fitting reads it to tell whether the window holds
  // text.
  if (w->dwWinFlags & kWinFitText) ScrivelAdjustWindowSize(nWindow, 0);
}

// Mode 0 fits width and height, 1 the width alone and 2 the height alone.
void ScrivelAdjustWindowSize(int nWindow, int nMode) {
  ScrivelWindow* w = InUse(nWindow);
  if (!w) return;
  const DWORD X = w->dwBufferSizeX, Y = w->dwBufferSizeY;
  if (nMode == 0 || nMode == 1) {
    float m = 0;
    if (w->dwWinFlags & kWinTitleShown)
      m = ScrivelGetTextWidth(w->fTitleFontSize, w->pTitleLeft) +
          ScrivelGetTextWidth(w->fTitleFontSize, w->pTitleRight) + 12;
    for (DWORD i = 0; i < Y; ++i) m = std::max(m, ScrivelTextWidthN(w->fFontSize, Row(*w, i), X));
    // The widest line plus 14 units: 6 before the text, 8 after it.
    w->fSizeX = m - 2 + 16;
  }
  if (nMode == 0 || nMode == 2) {
    DWORD last = 0;
    // A cursor at 0 means nothing has been printed, and the height is then that of one row.
    // Otherwise the last row with text counts, so blank rows in between are included.
    if (w->dwCursorPos != 0 && Y >= 2) {
      for (DWORD i = Y; i-- > 0;)
        if (Row(*w, i)[0] != '\0') {
          last = i;
          break;
        }
    }
    const float rows = static_cast<float>(last + 1);
    // Three rows at size 0.5 give 3 x 14.5 + 16 = 59.5 units; in the fixed font they give 3 x 12 +
    // 16 = 52.
    w->fSizeY = w->fFontSize > 0 ? rows * w->fFontSize * 29 + 16 : rows * 12 + 16;
  }
  w->bNeedsUpdate = TRUE;
}

// Rebuilds the buffers if the window is marked, then draws them. The result is 1 on all paths, so
// it does not tell whether something was drawn.
int ScrivelDisplayWindow(int nWindow) {
  if (!ScrivelDisplayAllowed()) {
    ScrivelDebugOutput(
        "ScrivelDisplayWindow : You must call ScrivelSetTextures() at least ONCE\nbefore using this "
        "function!!!\n");
    return 1;
  }
  ScrivelWindow* w = InUse(nWindow);
  if (!w || !ScrivelResourcesExist()) return 1;
  // The height of the title panel is also the offset of the body, so both are built from the same
  // value.
  const float t = ScrivelTitleHeight(*w);
  if (w->bNeedsUpdate) {
    BuildTitleText(*w);
    BuildFrame(w->dwTitleBarColour, w->fPosX, w->fPosY, w->fSizeX, t, w->pTitleFrameVB);
    BuildBodyText(*w, t);
    BuildFrame(w->dwWindowColour, w->fPosX, w->fPosY + t, w->fSizeX, w->fSizeY, w->pWindowFrameVB);
    w->bNeedsUpdate = FALSE;
  }
  ScrivelSetRenderStates(0);
  const bool frame = !(w->dwWinFlags & kWinNoFrame);
  if (w->dwWinFlags & kWinTitleShown) {
    // Panel first, then text: the depth test passes everywhere, so a panel drawn later would cover
    // the text.
    if (frame) DrawFrame(*w, w->pTitleFrameVB);
    if (w->pTitleVBLeft) ScrivelDrawText(w->pTitleVBLeft, w->nTitleVertsLeft);
    if (w->pTitleVBRight) ScrivelDrawText(w->pTitleVBRight, w->nTitleVertsRight);
  }
  if (w->dwWinFlags & kWinBodyShown) {
    if (frame) DrawFrame(*w, w->pWindowFrameVB);
    for (DWORD i = 0; i < w->dwBufferSizeY; ++i)
      if (w->pLineVB[i]) ScrivelDrawText(w->pLineVB[i], w->nLineVerts[i]);
  }
  ScrivelSetRenderStates(1);
  return 1;
}

// Returns the window's number, 0 if none could be created, or -1 when there is neither title nor
// body.
int ScrivelCreateDefaultWindow(float fX, float fY, DWORD dwColumns, const char* szTitle, const char* szBody) {
  if (!szTitle && !szBody) return -1;
  const DWORD textColour = szTitle ? 0xFFFFFFFF : 0xFFFFFF30;
  const DWORD windowColour = szTitle ? 0xE02030FF : 0xE02020B0;
  DWORD commands = WIN_FIT_TEXT;
  if (!szBody) commands |= WIN_DEACTIVATE;
  if (!szTitle) commands |= WIN_HIDE_TITLE;
  // 50 rows with or without a title, so that a long body is never scrolled
  // down to its last row.
  const int n = ScrivelCreateWindow(dwColumns, 50);
  if (n == 0) return 0;
  // The 20 x 20 size is provisional; WIN_FIT_TEXT below replaces it.
  ScrivelSetWindow(n, windowColour, textColour, 0.5f, fX, fY, 20, 20);
  if (szTitle) ScrivelSetWindowTitle(n, 0xE02020B0, 0.6f, 0xFFFFFF30, szTitle, 0xFFFFFF30, "");
  // Passed through "%s" so that percent signs in the body are printed as they are.
  if (szBody) ScrivelPrintToWindow(n, "%s", szBody);
  // Comes last, so that the fitting measures the finished title and body.
  ScrivelSetWindowFlags(n, commands);
  s_windows[n].bNeedsUpdate = TRUE;
  return n;
}
