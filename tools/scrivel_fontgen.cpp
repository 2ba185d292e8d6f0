// scrivel_fontgen: makes the data of the Scrivel text-overlay library.
//
//   scrivel_fontgen <repository root> [--preview <dir>]
//                   [--sans <ttf>] [--mono <ttf>]
//
// Rasterises DejaVu Sans (the proportional font) and DejaVu Sans Mono (the
// fixed-height font) with FreeType into the 256 x 256 coverage atlas, draws the
// symbol glyphs, builds the six glyph tables, builds the four frame textures,
// and writes them as C++ sources:
//   res/font/font_atlas.cpp, res/font/glyph_tables.cpp,
//   res/frames/frame_textures.cpp
// With --preview it also writes atlas.pgm and preview.pgm (text laid out with
// the library's rules and sampled bilinearly on a 640 x 480 screen).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "res/scrivel_data.h"

namespace {

constexpr int kSize = kScrivelAtlasSize;

// Layout of the atlas. The proportional font has glyph cells 29 texel rows
// high (29/255 of v is 29.11 texels), the fixed font 12 (12.05 texels). A band
// is one row of cells; bands are separated by at least one empty texel row and
// cells by one empty column, so bilinear filtering never picks up a neighbour.
constexpr int kPropCellH = 29;
constexpr int kFixedCellH = 12;
constexpr int kPropPitch = 30;
constexpr int kFixedPitch = 13;
constexpr int kPropBands = 7;
constexpr int kFixedBands = 3;
constexpr int kFirstTop = 255;   // texture row 255 (v = 1) stays empty: wrapping
constexpr int kFirstColumn = 1;  // column 0 stays empty for the same reason
constexpr int kLastColumn = 254;

// Offsets from the V table entry to the glyph's top edge, as the layout uses
// them.
constexpr double kPropTopOffset = 0.004347826;
constexpr double kFixedTopOffset = 0.0001;

// Extra empty columns added to the right of every proportional glyph: the
// glyphs are drawn at about half their atlas size, and a little more room
// between letters keeps small text readable after the filtering.
constexpr int kPropTracking = 1;

bool HasGlyph(int code) {
  if (code >= 1 && code <= 4) return true;
  if (code < 33 || code > 122) return false;
  return std::strchr("#<>[]^`", code) == nullptr;
}

// A glyph image, row 0 at the top as it appears on the screen.
struct Cell {
  int code = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Font {
  FT_Face face = nullptr;
  int pixelSize = 0;
  int baseline = 0;  // cell row of the baseline (rows above it hold the ascent)
};

FT_Int32 LoadFlags(bool fixed) {
  return FT_LOAD_RENDER | (fixed ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_LIGHT);
}

// Ink extent of the glyphs of a face at one pixel size: highest bitmap top and
// lowest bitmap bottom, relative to the baseline.
bool InkExtent(FT_Face face, bool fixed, int& top, int& bottom) {
  top = -1000;
  bottom = 1000;
  for (int code = 33; code <= 122; ++code) {
    if (!HasGlyph(code)) continue;
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), LoadFlags(fixed))) return false;
    const FT_GlyphSlot g = face->glyph;
    if (g->bitmap.rows == 0) continue;
    top = std::max(top, g->bitmap_top);
    bottom = std::min(bottom, g->bitmap_top - static_cast<int>(g->bitmap.rows));
  }
  return true;
}

// The largest pixel size whose glyphs fit the cell height with `margin` empty
// rows above and below.
bool ChooseSize(Font& font, bool fixed, int cellH, int margin) {
  for (int px = 40; px >= 6; --px) {
    if (FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(px))) return false;
    int top = 0, bottom = 0;
    if (!InkExtent(font.face, fixed, top, bottom)) return false;
    if (top - bottom <= cellH - 2 * margin) {
      font.pixelSize = px;
      // Centre the ink band in the cell, rounding towards the top.
      const int spare = cellH - (top - bottom);
      font.baseline = spare / 2 + top;
      return true;
    }
  }
  return false;
}

bool RenderChar(const Font& font, bool fixed, int code, int tracking, Cell& cell) {
  if (FT_Load_Char(font.face, static_cast<FT_ULong>(code), LoadFlags(fixed))) return false;
  const FT_GlyphSlot g = font.face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  const int advance = static_cast<int>((g->advance.x + 32) >> 6);
  const int left = g->bitmap_left;
  const int originX = std::max(0, -left);
  cell.code = code;
  cell.height = fixed ? kFixedCellH : kPropCellH;
  cell.width = std::max(originX + advance, originX + left + static_cast<int>(bm.width)) + tracking;
  cell.pixels.assign(static_cast<size_t>(cell.width) * cell.height, 0);
  for (unsigned r = 0; r < bm.rows; ++r) {
    const int y = font.baseline - g->bitmap_top + static_cast<int>(r);
    if (y < 0 || y >= cell.height) {
      std::fprintf(stderr, "glyph %d does not fit its cell\n", code);
      return false;
    }
    for (unsigned c = 0; c < bm.width; ++c) {
      const int x = originX + left + static_cast<int>(c);
      cell.at(x, y) = bm.buffer[static_cast<long>(r) * bm.pitch + c];
    }
  }
  return true;
}

// --- Symbols ---------------------------------------------------------------

struct P {
  double x, y;
};

double SegmentDistance(P p, P a, P b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

bool InTriangle(P p, P a, P b, P c) {
  auto side = [](P p0, P p1, P p2) { return (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x); };
  const double d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
  const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

bool InRect(P p, double x0, double y0, double x1, double y1) {
  return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

// Draws a shape given as an inside test in cell pixel coordinates (y down),
// with 8 x 8 samples per pixel.
void Fill(Cell& cell, const std::function<bool(P)>& inside) {
  constexpr int kSub = 8;
  for (int y = 0; y < cell.height; ++y)
    for (int x = 0; x < cell.width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx)
          if (inside({x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub})) ++hits;
      const int v = (hits * 255 + kSub * kSub / 2) / (kSub * kSub);
      cell.at(x, y) = static_cast<std::uint8_t>(std::max<int>(cell.at(x, y), v));
    }
}

// The symbol shapes, drawn into a box (x0, y0) - (x1, y1) with stroke width s.
enum class Symbol { kCheck, kTriangle, kCrossedBox, kLeftArrow, kRightArrow, kFrame, kTitleBar };

std::function<bool(P)> SymbolShape(Symbol sym, double x0, double y0, double x1, double y1, double s) {
  const double w = x1 - x0, h = y1 - y0, my = (y0 + y1) / 2;
  switch (sym) {
    case Symbol::kCheck:
      return [=](P p) {
        const P a{x0 + 0.1 * w, y0 + 0.55 * h}, b{x0 + 0.38 * w, y1 - 0.12 * h},
            c{x1 - 0.05 * w, y0 + 0.08 * h};
        return SegmentDistance(p, a, b) < s * 0.65 || SegmentDistance(p, b, c) < s * 0.55;
      };
    case Symbol::kTriangle:
      return [=](P p) {
        return InTriangle(p, {x0 + 0.2 * w, y0 + 0.08 * h}, {x0 + 0.2 * w, y1 - 0.08 * h},
                          {x1 - 0.1 * w, my});
      };
    case Symbol::kCrossedBox:
      return [=](P p) {
        const bool box = InRect(p, x0, y0, x1, y1) && !InRect(p, x0 + s, y0 + s, x1 - s, y1 - s);
        const double m = s * 2;
        return box || SegmentDistance(p, {x0 + m, y0 + m}, {x1 - m, y1 - m}) < s * 0.55 ||
               SegmentDistance(p, {x1 - m, y0 + m}, {x0 + m, y1 - m}) < s * 0.55;
      };
    case Symbol::kLeftArrow:
    case Symbol::kRightArrow: {
      const bool left = sym == Symbol::kLeftArrow;
      return [=](P p) {
        const double q = left ? p.x : x0 + x1 - p.x;  // mirror the right arrow
        const P m{q, p.y};
        const double head = x0 + 0.45 * w;
        const bool shaft = InRect(m, head - 0.5, my - s / 2, x1, my + s / 2);
        return shaft || InTriangle(m, {x0, my}, {head, y0 + 0.05 * h}, {head, y1 - 0.05 * h});
      };
    }
    case Symbol::kFrame:
      return [=](P p) {
        const bool outline = InRect(p, x0, y0, x1, y1) && !InRect(p, x0 + s, y0 + s, x1 - s, y1 - s);
        return outline || InRect(p, x0, y0, x1, y0 + 0.3 * h);
      };
    case Symbol::kTitleBar:
      return [=](P p) {
        // A filled bar with a hollow close box at its right end.
        const double by1 = y0 + 0.5 * h;
        const double bx0 = x1 - 0.5 * h;
        const bool bar = InRect(p, x0, y0, x1, by1);
        const bool hole = InRect(p, bx0 + s * 0.7, y0 + s * 0.7, x1 - s * 0.7, by1 - s * 0.7);
        return bar && !hole;
      };
  }
  return [](P) { return false; };
}

Cell MakeSymbol(int code, Symbol sym, int width, int cellH, double y0, double y1, double stroke,
                int tracking) {
  Cell cell;
  cell.code = code;
  cell.width = width + tracking;
  cell.height = cellH;
  cell.pixels.assign(static_cast<size_t>(cell.width) * cellH, 0);
  const double margin = std::max(1.0, width * 0.1);
  Fill(cell, SymbolShape(sym, margin, y0, width - margin, y1, stroke));
  return cell;
}

// --- Atlas packing ----------------------------------------------------------

struct Packer {
  std::vector<int> bandTops;  // texture row just above each band's first image row
  int band = 0;
  int column = kFirstColumn;
};

// Places a cell into the atlas (upside down) and writes its table entries.
bool Place(std::array<std::uint8_t, kScrivelAtlasBytes>& atlas, Packer& packer, Cell& cell,
           ScrivelGlyphTable& table, double topOffset) {
  if (packer.column + cell.width > kLastColumn + 1) {
    ++packer.band;
    packer.column = kFirstColumn;
  }
  if (packer.band >= static_cast<int>(packer.bandTops.size())) {
    std::fprintf(stderr, "atlas full at code %d\n", cell.code);
    return false;
  }
  const int top = packer.bandTops[packer.band];
  for (int y = 0; y < cell.height; ++y)
    for (int x = 0; x < cell.width; ++x)
      atlas[static_cast<size_t>(top - 1 - y) * kSize + packer.column + x] = cell.at(x, y);
  table.U[cell.code] = static_cast<float>(packer.column / 256.0);
  table.V[cell.code] = static_cast<float>(top / 256.0 + topOffset);
  // Widths in 1/255: the layout multiplies W by 255 x size, so a glyph drawn at
  // size 1 on a 640-wide screen covers whole pixels.
  table.W[cell.code] = static_cast<float>(cell.width / 255.0);
  // The quad reaches width x 256/255 texels, a fraction into the empty column
  // after the cell; bilinear filtering reads that column but never the next.
  packer.column += cell.width + 1;
  return true;
}

// --- Frame textures ----------------------------------------------------------

// Grey level of the bevelled frame (texture 1), one hexadecimal digit a texel.
constexpr const char* kFrameGrey[16] = {
    "1111111111111111", "2333333333333211", "6899999999998521", "9DEDDDDDDDDED831",
    "AECA9BBBBBCDE931", "AD988CFFFFFEE931", "AD966CFFFFFEE931", "AD956CFFFFFEE931",
    "AD956CFFFFFEE931", "AD956CFFFFFEE931", "AD9559CCCCCEE931", "AD953566668EE931",
    "AD975555568EE931", "AEC99999999CE931", "ADEDDDDDDDDED831", "8AAAAAAAAAAA9621"};

int FrameAlpha(int row, int col) {
  if (row >= 5 && row <= 10 && col >= 5 && col <= 10) {
    if (col == 5 || row == 10) return 14;
    return 13;
  }
  return 15;
}

void StoreTexel(std::uint8_t* out, int i, std::uint16_t texel) {
  // Stored form: the alpha nibble inverted, little-endian.
  const std::uint16_t stored = texel ^ 0xF000;
  out[kScrivelFrameHeaderBytes + 2 * i] = static_cast<std::uint8_t>(stored & 0xFF);
  out[kScrivelFrameHeaderBytes + 2 * i + 1] = static_cast<std::uint8_t>(stored >> 8);
}

void MakeFrames(std::uint8_t frames[kScrivelFrameCount][kScrivelFrameBytes]) {
  for (int f = 0; f < kScrivelFrameCount; ++f) {
    std::uint8_t* out = frames[f];
    std::memcpy(out, "QORT", 4);
    const std::uint32_t length = 520, format = 0x00000902;
    for (int b = 0; b < 4; ++b) {
      out[4 + b] = static_cast<std::uint8_t>(length >> (8 * b));
      out[8 + b] = static_cast<std::uint8_t>(format >> (8 * b));
    }
    out[12] = 16;
    out[13] = 0;
    out[14] = 16;
    out[15] = 0;
    for (int row = 0; row < 16; ++row)
      for (int col = 0; col < 16; ++col) {
        std::uint16_t texel = 0;
        if (f == 0 || f == 2) {
          const std::string grey = kFrameGrey[row];
          const int g = std::stoi(grey.substr(static_cast<size_t>(col), 1), nullptr, 16);
          const int a = f == 0 ? FrameAlpha(row, col) : 15;
          texel = static_cast<std::uint16_t>((a << 12) | (g << 8) | (g << 4) | g);
        } else {
          texel = f == 1 ? 0xDFFF : 0xFFFF;
        }
        StoreTexel(out, row * 16 + col, texel);
      }
  }
}

// --- Output -----------------------------------------------------------------

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

const char* kBanner =
    "// Generated by tools/scrivel_fontgen from DejaVu Sans and DejaVu Sans Mono\n"
    "// (fonts-dejavu-core). Do not edit: regenerate as described in docs/text.md.\n";

std::string Bytes(const std::uint8_t* data, size_t n, const char* indent) {
  std::string s;
  char buf[8];
  for (size_t i = 0; i < n; ++i) {
    if (i % 16 == 0) s += indent;
    std::snprintf(buf, sizeof buf, "0x%02X,", data[i]);
    s += buf;
    s += (i % 16 == 15 || i + 1 == n) ? "\n" : " ";
  }
  return s;
}

std::string Floats(const float* v) {
  std::string s;
  char buf[32];
  for (int i = 0; i < 256; ++i) {
    if (i % 6 == 0) s += "     ";
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v[i]));
    s += std::string(" ") + buf + (std::strpbrk(buf, ".e") ? "f," : ".0f,");
    if (i % 6 == 5 || i == 255) s += "\n";
  }
  return s;
}

std::string Table(const char* name, const ScrivelGlyphTable& t) {
  std::string s = std::string("const ScrivelGlyphTable ") + name + " = {\n";
  s += "    {\n" + Floats(t.U) + "    },\n";
  s += "    {\n" + Floats(t.V) + "    },\n";
  s += "    {\n" + Floats(t.W) + "    },\n";
  return s + "};\n";
}

bool WritePgm(const std::string& path, const std::uint8_t* px, int w, int h) {
  std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  s.append(reinterpret_cast<const char*>(px), static_cast<size_t>(w) * h);
  return WriteFile(path, s);
}

// --- Preview ------------------------------------------------------------------

// Draws text the way the library lays it out, on a 640 x 480 screen, sampling
// the atlas bilinearly (wrapping) and blending white by coverage.
struct Preview {
  const std::array<std::uint8_t, kScrivelAtlasBytes>& atlas;
  const ScrivelGlyphTable& prop;
  const ScrivelGlyphTable& fixed;
  std::vector<float> screen = std::vector<float>(640 * 480, 0.15f);

  float Sample(double u, double v) const {
    const double tx = u * kSize - 0.5, ty = v * kSize - 0.5;
    const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
    const double fx = tx - x0, fy = ty - y0;
    auto at = [&](int x, int y) {
      // The texture holds value >> 4 in its alpha nibble.
      return (atlas[static_cast<size_t>(y & 255) * kSize + (x & 255)] >> 4) / 15.0;
    };
    return static_cast<float>((at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                              (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy);
  }

  void Quad(double x, double y, double g, double lh, double u, double w, double top, double bottom) {
    for (int py = static_cast<int>(std::floor(y)); py < y + lh; ++py)
      for (int px = static_cast<int>(std::floor(x)); px < x + g; ++px) {
        const double cx = px + 0.5, cy = py + 0.5;
        if (cx < x || cx >= x + g || cy < y || cy >= y + lh || px < 0 || py < 0 || px >= 640 || py >= 480)
          continue;
        const double a = Sample(u + (cx - x) / g * w, top + (cy - y) / lh * (bottom - top));
        float& d = screen[static_cast<size_t>(py) * 640 + px];
        d = static_cast<float>(d * (1 - a) + a);
      }
  }

  void Text(double vx, double vy, double size, const char* text) {
    const bool fixedFont = size < 0;
    const ScrivelGlyphTable& t = fixedFont ? fixed : prop;
    const double cw = size > 0 ? size * 255 : 255, lh = size > 0 ? size * 27 : 12;
    double x = vx, y = vy, p = 0;
    const double x0 = x;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
      const unsigned c = *s;
      if (c == ' ') {
        x += size > 0 ? cw * 10 / 255 : 5;
      } else if (c == '#') {
        x += size > 0 ? cw / 255 : 5;
      } else if (c == '\n') {
        y += lh;
        x = x0 - p;
      } else {
        x += p;
        const double g = cw * t.W[c];
        const double top = fixedFont ? t.V[c] - kFixedTopOffset : t.V[c] - kPropTopOffset;
        const double bottom = top - (fixedFont ? 12.0 / 255 : 29.0 / 255);
        Quad(x, y, g, lh, t.U[c], t.W[c], top, bottom);
        p = (c >= '0' && c <= '9') ? cw * t.W['0'] : g;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string root, previewDir;
  std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--preview" && i + 1 < argc) {
      previewDir = argv[++i];
    } else if (a == "--sans" && i + 1 < argc) {
      sans = argv[++i];
    } else if (a == "--mono" && i + 1 < argc) {
      mono = argv[++i];
    } else if (root.empty() && a[0] != '-') {
      root = a;
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "usage: %s <repository root> [--preview dir] [--sans ttf] [--mono ttf]\n", argv[0]);
    return 2;
  }

  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return 1;
  Font prop, fixed;
  if (FT_New_Face(lib, sans.c_str(), 0, &prop.face) || FT_New_Face(lib, mono.c_str(), 0, &fixed.face)) {
    std::fprintf(stderr, "cannot open the fonts %s, %s\n", sans.c_str(), mono.c_str());
    return 1;
  }
  if (!ChooseSize(prop, false, kPropCellH, 1) || !ChooseSize(fixed, true, kFixedCellH, 0)) {
    std::fprintf(stderr, "no pixel size fits the cells\n");
    return 1;
  }
  std::printf("proportional: %d px, baseline row %d; fixed: %d px, baseline row %d\n", prop.pixelSize,
              prop.baseline, fixed.pixelSize, fixed.baseline);

  static std::array<std::uint8_t, kScrivelAtlasBytes> atlas{};
  static ScrivelGlyphTable propTable{}, fixedTable{};

  // Digits share the advance of '0' in the layout; give every digit cell the
  // width of the widest so that no digit runs into the next.
  auto build = [&](Font& font, bool isFixed, ScrivelGlyphTable& table, Packer& packer,
                   double topOffset) -> bool {
    const int cellH = isFixed ? kFixedCellH : kPropCellH;
    const int tracking = isFixed ? 0 : kPropTracking;
    std::vector<Cell> cells;
    // Symbols: the proportional font replaces '%', '$' and '@' and has four at
    // codes 1 to 4; the fixed font has four small ones at codes 1 to 4.
    FT_Load_Char(font.face, 'H', LoadFlags(isFixed));
    const int capTop = font.baseline - font.face->glyph->bitmap_top;
    const double y0 = capTop, y1 = font.baseline;
    const int em = font.pixelSize;
    if (!isFixed) {
      const double s = em * 0.11;
      cells.push_back(MakeSymbol(1, Symbol::kLeftArrow, em, cellH, y0, y1, s, tracking));
      cells.push_back(MakeSymbol(2, Symbol::kRightArrow, em, cellH, y0, y1, s, tracking));
      cells.push_back(MakeSymbol(3, Symbol::kFrame, em, cellH, y0, y1, s, tracking));
      cells.push_back(MakeSymbol(4, Symbol::kTitleBar, em, cellH, y0, y1, s, tracking));
    } else {
      const double s = 1.0;
      cells.push_back(MakeSymbol(1, Symbol::kLeftArrow, 8, cellH, y0, y1, s, 0));
      cells.push_back(MakeSymbol(2, Symbol::kRightArrow, 8, cellH, y0, y1, s, 0));
      cells.push_back(MakeSymbol(3, Symbol::kFrame, 8, cellH, y0, y1, s, 0));
      cells.push_back(MakeSymbol(4, Symbol::kTitleBar, 8, cellH, y0, y1, s, 0));
    }
    for (int code = 33; code <= 122; ++code) {
      if (!HasGlyph(code)) continue;
      if (!isFixed && (code == '%' || code == '$' || code == '@')) {
        const double s = em * (code == '@' ? 0.085 : 0.13);
        const Symbol sym = code == '%'   ? Symbol::kCheck
                           : code == '$' ? Symbol::kTriangle
                                         : Symbol::kCrossedBox;
        // The menus write a check mark where an unchecked entry has three
        // blanks (3 x 10/255), so '%' is exactly that wide.
        const int width = code == '$' ? em * 3 / 4 : code == '%' ? 30 - tracking : em * 4 / 5;
        cells.push_back(MakeSymbol(code, sym, width, cellH, y0, y1, s, tracking));
        continue;
      }
      Cell cell;
      if (!RenderChar(font, isFixed, code, tracking, cell)) return false;
      cells.push_back(std::move(cell));
    }
    int digitWidth = 0;
    for (const Cell& c : cells)
      if (c.code >= '0' && c.code <= '9') digitWidth = std::max(digitWidth, c.width);
    for (Cell& c : cells) {
      if (c.code >= '0' && c.code <= '9' && c.width < digitWidth) {
        // Widen on both sides, keeping the digit centred.
        Cell wide = c;
        wide.width = digitWidth;
        wide.pixels.assign(static_cast<size_t>(digitWidth) * c.height, 0);
        const int shift = (digitWidth - c.width) / 2;
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) wide.at(x + shift, y) = c.at(x, y);
        c = std::move(wide);
      }
    }
    for (Cell& c : cells)
      if (!Place(atlas, packer, c, table, topOffset)) return false;
    return true;
  };

  Packer propPacker, fixedPacker;
  for (int b = 0; b < kPropBands; ++b) propPacker.bandTops.push_back(kFirstTop - b * kPropPitch);
  const int fixedStart = kFirstTop - kPropBands * kPropPitch;
  for (int b = 0; b < kFixedBands; ++b) fixedPacker.bandTops.push_back(fixedStart - b * kFixedPitch);
  if (!build(prop, false, propTable, propPacker, kPropTopOffset) ||
      !build(fixed, true, fixedTable, fixedPacker, kFixedTopOffset))
    return 1;
  std::printf("proportional bands used: %d, fixed bands used: %d\n", propPacker.band + 1,
              fixedPacker.band + 1);

  static std::uint8_t frames[kScrivelFrameCount][kScrivelFrameBytes];
  MakeFrames(frames);

  std::string atlasSrc = kBanner;
  atlasSrc += "#include \"res/scrivel_data.h\"\n\n";
  atlasSrc += "const std::uint8_t g_ScrivelFontAtlas[kScrivelAtlasBytes] = {\n";
  atlasSrc += Bytes(atlas.data(), atlas.size(), "    ");
  atlasSrc += "};\n";

  std::string tableSrc = kBanner;
  tableSrc += "#include \"res/scrivel_data.h\"\n\n// clang-format off\n";
  tableSrc += Table("g_ScrivelPropFont", propTable) + "\n" + Table("g_ScrivelFixedFont", fixedTable);
  tableSrc += "// clang-format on\n";

  std::string frameSrc =
      "// Generated by tools/scrivel_fontgen. Do not edit: regenerate as described in\n"
      "// docs/text.md.\n#include \"res/scrivel_data.h\"\n\n";
  frameSrc += "const std::uint8_t g_ScrivelFrameTextures[kScrivelFrameCount][kScrivelFrameBytes] = {\n";
  const char* names[4] = {"bevelled frame, interior at alpha 13/15", "plain white, alpha 13/15",
                          "bevelled frame, opaque", "plain white, opaque"};
  for (int f = 0; f < kScrivelFrameCount; ++f) {
    frameSrc += "    // Texture " + std::to_string(f + 1) + ": " + names[f] + ".\n    {\n";
    frameSrc += Bytes(frames[f], kScrivelFrameBytes, "        ");
    frameSrc += "    },\n";
  }
  frameSrc += "};\n";

  if (!WriteFile(root + "/res/font/font_atlas.cpp", atlasSrc) ||
      !WriteFile(root + "/res/font/glyph_tables.cpp", tableSrc) ||
      !WriteFile(root + "/res/frames/frame_textures.cpp", frameSrc))
    return 1;

  if (!previewDir.empty()) {
    // The atlas as stored (upside down) and flipped to read.
    std::vector<std::uint8_t> flipped(kScrivelAtlasBytes);
    for (int y = 0; y < kSize; ++y)
      std::memcpy(&flipped[static_cast<size_t>(y) * kSize],
                  &atlas[static_cast<size_t>(kSize - 1 - y) * kSize], kSize);
    Preview pv{atlas, propTable, fixedTable};
    pv.Text(10, 10, 0.5, "The light source, which is at infinity, representing the sun or moon,");
    pv.Text(10, 24.5, 0.5, "moves across the Z axis. Each vertex has two horizon angles stored.");
    pv.Text(10, 39, 0.5,
            "0123456789 10 11 (a+b) {x} \"quoted\" it's @ 100% $ F1\x01 F2\x02 F3\x03 \x04  ESC@");
    pv.Text(10, 60, 0.6, "DUSKMERE Terrain Shadowing (2 of 4)");
    pv.Text(10, 80, 1.0, "Size 1.0: Quick brown fox jumps; 0123456789");
    pv.Text(10, 110, 0.5, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz !\"&'()*+,-./:;=?\\_");
    pv.Text(10, 130, -1, "Fixed: The quick brown fox jumps over the lazy dog. 0123456789 \x01\x02\x03\x04");
    pv.Text(10, 145, -1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz %$@!\"&'()*+,-./:;=?\\_");
    pv.Text(10, 165, 0.4, "Size 0.4: HAL TnL (PURE)   Toggle Help Window  F3   Generate New Terrain");
    pv.Text(10, 180, 0.75, "Size 0.75: Pause Rotation  SPACE   %Continue  ENTER");
    std::vector<std::uint8_t> shot(640 * 480);
    for (size_t i = 0; i < shot.size(); ++i)
      shot[i] = static_cast<std::uint8_t>(std::lround(std::clamp(pv.screen[i], 0.0f, 1.0f) * 255));
    if (!WritePgm(previewDir + "/atlas.pgm", flipped.data(), kSize, kSize) ||
        !WritePgm(previewDir + "/preview.pgm", shot.data(), 640, 480))
      return 1;
  }
  FT_Done_Face(prop.face);
  FT_Done_Face(fixed.face);
  FT_Done_FreeType(lib);
  return 0;
}
