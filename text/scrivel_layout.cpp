// Glyph layout, text measurement, frame panels, index lists and texel
// conversion: everything of the library that works on plain memory.
#include <cstring>

#include "text/scrivel_internal.h"

namespace {

// Glyph geometry in texture v, from the glyph tables' V entry.
constexpr float kPropTopOffset = 0.004347826f;
// Heights and offsets are fractions of the atlas height, since v runs from 0 to 1.
constexpr float kPropHeight = 0.11372549f;  // 29/255
constexpr float kFixedTopOffset = 0.0001f;
constexpr float kFixedHeight = 0.047058824f;  // 12/255
constexpr float kPropSpace = 0.039215688f;    // 10/255 of the width unit
constexpr float kPropHash = 0.003921569f;     // 1/255 of the width unit
constexpr float kFixedSpace = 5.0f;

bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// The frame panel: vertex positions as offsets from the panel's corners, and
// texel coordinates in the 16 x 16 frame texture.
struct FrameCorner {
  int fromRight;  // 0: x + dx, 1: x + w + dx
  float dx;
  int fromBottom;  // 0: y + dy, 1: y + h + dy
  float dy;
  float u, v;
};
// A 4 x 4 grid of vertices that cuts the panel into nine cells. The corners stay 6 units wide and
// high, while the edges and the centre stretch between texels 6 and 10.
constexpr FrameCorner kFrame[kScrivelFrameVertexCount] = {
    {0, 0, 0, 0, 0, 0},     {0, 0, 0, 6, 0, 6},    {0, 6, 0, 0, 6, 0},    {0, 6, 0, 6, 6, 6},
    {1, -6, 0, 0, 10, 0},   {1, -6, 0, 6, 10, 6},  {1, 0, 0, 0, 16, 0},   {1, 0, 0, 6, 16, 6},
    {1, -6, 1, -6, 10, 10}, {1, 0, 1, -6, 16, 10}, {1, -6, 1, 0, 10, 16}, {1, 0, 1, 0, 16, 16},
    {0, 6, 1, 0, 6, 16},    {0, 6, 1, -6, 6, 10},  {0, 0, 1, 0, 0, 16},   {0, 0, 1, -6, 0, 10},
};
// Two triangles for each of the nine cells, as indices into kFrame; the order of the entries there
// must not change without this list.
constexpr WORD kFrameTriangles[kScrivelFrameIndexCount] = {
    0, 2,  1,  2, 3,  1,  2, 4,  3,  4,  5,  3,  4,  6,  5,  6,  7,  5, 5,  7, 8, 7, 9, 8,  8, 9, 10,
    9, 11, 10, 8, 10, 12, 8, 12, 13, 13, 12, 14, 13, 14, 15, 13, 15, 3, 15, 1, 3, 3, 5, 13, 5, 8, 13,
};

}  // namespace

// The sign of `size` picks the font: a negative size selects the fixed font, whose dimensions
// ignore the value, so -1 and -5 give the same result. A positive size scales the proportional
// font.
int ScrivelLayoutQuads(float fScaleX, float fScaleY, float z, float x, float y, float size, DWORD colour,
                       const char* text, ScrivelVertex* out, int maxVertices) {
  if (!text || !out) return 0;
  const bool positive = size > 0;
  const ScrivelGlyphTable& font = size < 0 ? g_ScrivelFixedFont : g_ScrivelPropFont;
  const float topOffset = size < 0 ? kFixedTopOffset : kPropTopOffset;
  const float height = size < 0 ? kFixedHeight : kPropHeight;
  // Table widths are fractions of the atlas width, and `cw` turns them into pixels. At size 0.5
  // and scale 1, cw is 127.5 and a line is 13.5 pixels high.
  const float cw = positive ? fScaleX * size * 255 : fScaleX * 255;
  const float lh = positive ? fScaleY * size * 27 : fScaleY * 12;
  const float rhw = 1 - z;

  float penX = x * fScaleX, penY = y * fScaleY;
  const float lineStart = penX;
  // Advance of the last glyph, added only when the next glyph is drawn. Spaces in between move the
  // pen directly.
  float pending = 0;
  int count = 0;
  for (int i = 0; i < kScrivelMaxChars && text[i]; ++i) {
    // Without the unsigned cast, characters above 127 could become negative indices into the glyph
    // tables.
    const unsigned c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      penX += positive ? cw * kPropSpace : fScaleX * kFixedSpace;
    } else if (c == '#') {
      // '#' draws nothing and just moves the pen, by half a pixel at size 0.5 and scale 1.
      penX += positive ? cw * kPropHash : fScaleX * kFixedSpace;
    } else if (c == '\n') {
      penY += lh;
      // The next glyph adds `pending` again, so it is taken off here. With a line start of 100 and
      // 8 pending, the pen goes to 92 and the next glyph lands on 100.
      penX = lineStart - pending;
    } else {
      // Stops before a quad that would not fit completely, so the vertex count stays a multiple of
      // four.
      if (count + 4 > maxVertices) break;
      penX += pending;
      const float u = font.U[c], w = font.W[c];
      // v decreases from the top of a glyph to its bottom, hence the subtraction.
      const float top = font.V[c] - topOffset, bottom = top - height;
      const float g = cw * w;
      ScrivelVertex* q = out + count;
      // Top left, top right, bottom left, bottom right: the order ScrivelFillQuadIndices counts
      // on.
      q[0] = {penX, penY, z, rhw, colour, u, top};
      q[1] = {penX + g, penY, z, rhw, colour, u + w, top};
      q[2] = {penX, penY + lh, z, rhw, colour, u, bottom};
      q[3] = {penX + g, penY + lh, z, rhw, colour, u + w, bottom};
      count += 4;
      // Digits advance by the width of '0' whatever their own width, so a changing number keeps
      // its digits in place.
      pending = IsDigit(c) ? cw * font.W['0'] : g;
    }
  }
  return count;
}

int ScrivelBuildTextQuads(float z, float x, float y, float size, DWORD colour, const char* text,
                          ScrivelVertex* out, int maxVertices) {
  return ScrivelLayoutQuads(ScrivelScaleX(), ScrivelScaleY(), z, x, y, size, colour, text, out, maxVertices);
}

// The result is in virtual units, without the screen scale. Digits count as '0' to match the
// advance in ScrivelLayoutQuads.
float ScrivelTextWidthN(float size, const char* text, std::size_t maxChars) {
  if (!text) return 0;
  float width = 0;
  for (std::size_t i = 0; i < maxChars && text[i]; ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    if (IsDigit(c)) c = '0';
    if (size >= 0) {
      width += c == ' ' ? size * 10 : size * 255 * g_ScrivelPropFont.W[c];
    } else {
      width += c == ' ' ? 5 : g_ScrivelFixedFont.W[c] * 255;
    }
  }
  return width;
}

float ScrivelGetTextWidth(float fSize, const char* szText) {
  return ScrivelTextWidthN(fSize, szText, kScrivelMaxChars);
}

// Uses its own factor of 40, a space as wide as '0' and an extra for i, l and j, so its results
// must not be mixed with those of ScrivelTextWidthN.
float ScrivelMeasureText(float fSize, const char* szText) {
  if (!szText) return 0;
  if (fSize <= 0) return ScrivelTextWidthN(-1, szText, kScrivelMaxChars);
  float width = 0;
  for (int i = 0; i < kScrivelMaxChars && szText[i]; ++i) {
    unsigned c = static_cast<unsigned char>(szText[i]);
    if (c == ' ' || IsDigit(c)) c = '0';
    width += fSize * g_ScrivelPropFont.W[c] * 40;
    if (c == 'i' || c == 'l' || c == 'j') width += fSize * 0.4f;
  }
  return width;
}

void ScrivelLayoutFrame(float fScaleX, float fScaleY, DWORD colour, float z, float x, float y, float w,
                        float h, ScrivelVertex out[kScrivelFrameVertexCount]) {
  for (int i = 0; i < kScrivelFrameVertexCount; ++i) {
    const FrameCorner& f = kFrame[i];
    const float px = (f.fromRight ? x + w : x) + f.dx;
    const float py = (f.fromBottom ? y + h : y) + f.dy;
    // 0.0625 is 1/16, one texel of the frame texture. v is flipped: texel row 6 becomes 0.625.
    out[i] = {px * fScaleX, py * fScaleY, z, 1 - z, colour, f.u * 0.0625f, 1 - f.v * 0.0625f};
  }
}

void ScrivelFillQuadIndices(WORD out[kScrivelQuadIndexCount]) {
  for (int q = 0; q < kScrivelMaxQuads; ++q) {
    // Quad 1 gives 4, 5, 7, 7, 6, 4. The highest index is 4 x 4999 + 3 = 19,999, which fits a
    // WORD.
    const WORD b = static_cast<WORD>(4 * q);
    WORD* o = out + 6 * q;
    o[0] = b;
    o[1] = static_cast<WORD>(b + 1);
    o[2] = static_cast<WORD>(b + 3);
    o[3] = static_cast<WORD>(b + 3);
    o[4] = static_cast<WORD>(b + 2);
    o[5] = b;
  }
}

void ScrivelFillFrameIndices(WORD out[kScrivelFrameIndexCount]) {
  std::memcpy(out, kFrameTriangles, sizeof kFrameTriangles);
}

// The top four bits are the alpha of A4R4G4B4 and are stored inverted: bytes 0x34, 0x02 become
// 0xF234, fully opaque.
WORD ScrivelConvertFrameTexel(BYTE low, BYTE high) { return static_cast<WORD>(((high ^ 0xF0) << 8) | low); }

// White with the coverage as alpha. Only the upper four bits survive: 0x8A becomes 0x8FFF.
WORD ScrivelConvertFontTexel(BYTE value) { return static_cast<WORD>((value << 8) | 0x0FFF); }

void ScrivelConvertTexels(const BYTE* data, int size, int kind, BYTE* dest, int pitch) {
  const BYTE* src = kind == 0 ? data + kScrivelFrameHeaderBytes : data;
  for (int r = 0; r < size; ++r) {
    BYTE* row = dest + static_cast<std::ptrdiff_t>(r) * pitch;
    for (int c = 0; c < size; ++c) {
      WORD texel;
      if (kind == 0) {
        const BYTE* s = src + 2 * (static_cast<std::ptrdiff_t>(r) * size + c);
        texel = ScrivelConvertFrameTexel(s[0], s[1]);
      } else {
        texel = ScrivelConvertFontTexel(src[static_cast<std::ptrdiff_t>(r) * size + c]);
      }
      // Written byte by byte, low byte first, as Direct3D lays out 16-bit texels.
      row[2 * c] = static_cast<BYTE>(texel & 0xFF);
      row[2 * c + 1] = static_cast<BYTE>(texel >> 8);
    }
  }
}

// A hidden title takes no height, which moves the body up to the window's top edge. A title size
// of 1 gives 39.5 units.
float ScrivelTitleHeight(const ScrivelWindow& win) {
  if (!(win.dwWinFlags & kWinTitleShown)) return 0;
  if (win.fTitleFontSize < 0) return 24;
  return win.fTitleFontSize * 23.5f + 16;
}
