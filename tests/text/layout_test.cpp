// Glyph layout, measurement, index lists, frame panels, texel conversion and
// the consistency of the committed font and frame data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "text/scrivel_internal.h"

namespace {

// The vector keeps its full allocated size, so only the first count vertices were laid out; the
// rest are zeros from resize.
struct Laid {
  std::vector<ScrivelVertex> v;
  int count = 0;
};

// Lays text at scale 1 and depth 0. max counts vertices, not glyphs: the default has room for 6000
// quads, so the 5000-character limit is reached before the room runs out.
Laid Lay(const std::string& text, float size, float x = 10, float y = 20, int max = 4 * 6000) {
  Laid r;
  r.v.resize(static_cast<size_t>(max) + 8);
  r.count = ScrivelLayoutQuads(1, 1, 0, x, y, size, 0xFF102030, text.c_str(), r.v.data(), max);
  return r;
}

// The unsigned parameter keeps codes above 127 from becoming negative indices.
float PropW(unsigned char c) { return g_ScrivelPropFont.W[c]; }

// 87 codes per font: 1 to 4, and the 90 codes from 33 to 122 less the seven listed. The range
// tests come first, so strchr never sees code 0, which would match the string's terminator.
bool HasGlyph(int c) { return (c >= 1 && c <= 4) || (c >= 33 && c <= 122 && !std::strchr("#<>[]^`", c)); }

TEST(ScrivelLayout, SpaceHashAndGlyphAdvance) {
  // Size 1 on a 640 x 480 screen: width unit 255, space 10 units, '#' 1 unit.
  const Laid a = Lay("a b", 1);
  // A space moves the pen without making a quad, so three characters give two quads of four
  // vertices and v[4] is the top left corner of 'b'.
  ASSERT_EQ(a.count, 8);
  EXPECT_FLOAT_EQ(a.v[4].x, 10 + 255 * PropW('a') + 10);
  const Laid h = Lay("a#b", 1);
  EXPECT_FLOAT_EQ(h.v[4].x, 10 + 255 * PropW('a') + 1);
  // Size 0.5: quads 13.5 units high, spaces 5 units.
  const Laid half = Lay("a b", 0.5f);
  EXPECT_FLOAT_EQ(half.v[2].y - half.v[0].y, 13.5f);
  EXPECT_FLOAT_EQ(half.v[4].x, 10 + 0.5f * 255 * PropW('a') + 5);
  // Negative sizes: 12-unit lines and 5-unit spaces whatever the magnitude.
  for (float size : {-1.0f, -3.0f}) {
    // Both sizes must give the same numbers: a negative size selects the fixed font and its
    // magnitude is ignored. The second line starts at 20 + 12 = 32.
    const Laid f = Lay("a b\nc", size);
    ASSERT_EQ(f.count, 12);
    EXPECT_FLOAT_EQ(f.v[2].y - f.v[0].y, 12);
    EXPECT_FLOAT_EQ(f.v[4].x, 10 + 255 * g_ScrivelFixedFont.W['a'] + 5);
    EXPECT_FLOAT_EQ(f.v[8].y, 32);
  }
}

TEST(ScrivelLayout, NewlineReturnsToLineStart) {
  const Laid first = Lay("\na", 1);
  ASSERT_EQ(first.count, 4);
  EXPECT_FLOAT_EQ(first.v[0].x, 10);
  EXPECT_FLOAT_EQ(first.v[0].y, 20 + 27);
  // Newlines make no quads: five letters give 20 vertices, with 'c' at v[8] and 'e' at v[16].
  // Three newlines put 'e' at 20 + 81 = 101.
  const Laid mid = Lay("ab\ncd\n\ne", 1);
  ASSERT_EQ(mid.count, 20);
  EXPECT_FLOAT_EQ(mid.v[8].x, 10);  // 'c'
  EXPECT_FLOAT_EQ(mid.v[8].y, 47);
  EXPECT_FLOAT_EQ(mid.v[16].x, 10);  // 'e', two lines further
  EXPECT_FLOAT_EQ(mid.v[16].y, 20 + 3 * 27);
}

TEST(ScrivelLayout, DigitsAdvanceEvenlyAndKeepTheirWidth) {
  for (float size : {1.0f, 0.5f, -1.0f}) {
    const ScrivelGlyphTable& t = size < 0 ? g_ScrivelFixedFont : g_ScrivelPropFont;
    // Only positive sizes scale the width unit: 0.5 gives 127.5, while a negative size keeps 255.
    const float cw = size > 0 ? 255 * size : 255;
    const Laid ten = Lay("10", size), eleven = Lay("11", size), mixed = Lay("1a", size);
    // The pen moves by the width of '0' after a digit, whatever the digit or the character that
    // follows, so changing numbers do not shift the text after them.
    EXPECT_FLOAT_EQ(ten.v[4].x - ten.v[0].x, cw * t.W['0']);
    EXPECT_FLOAT_EQ(eleven.v[4].x - eleven.v[0].x, cw * t.W['0']);
    EXPECT_FLOAT_EQ(mixed.v[4].x - mixed.v[0].x, cw * t.W['0']);
    EXPECT_FLOAT_EQ(ten.v[1].x - ten.v[0].x, cw * t.W['1']);  // drawn at its own width
  }
}

TEST(ScrivelLayout, CodesWithoutGlyphMakeZeroWidthQuads) {
  // Unlike spaces and '#', these codes use up a quad, so six characters give 24 vertices. The ']'
  // also ends the hex escape, which would otherwise take in the 'b' as another digit.
  const Laid r = Lay("a<[\xC8]b", 1);
  ASSERT_EQ(r.count, 24);
  for (int q = 1; q <= 4; ++q) {
    EXPECT_FLOAT_EQ(r.v[4 * q + 1].x, r.v[4 * q].x) << q;
    EXPECT_FLOAT_EQ(r.v[4 * q].u, 0) << q;
  }
  // The pen does not move over them: 'b' sits right after 'a'.
  EXPECT_FLOAT_EQ(r.v[20].x, 10 + 255 * PropW('a'));
}

TEST(ScrivelLayout, QuadCornersAndTextureCoordinates) {
  const Laid p = Lay("A", 1, 0, 0);
  // V falls from the top of a quad to its bottom, so the upper corners have the larger value. The
  // drop of 0.11372549 is 29/255, the glyph height the atlas test below uses; the fixed font's
  // 0.047058824 is 12/255.
  const float top = g_ScrivelPropFont.V['A'] - 0.004347826f, u = g_ScrivelPropFont.U['A'];
  const float g = 255 * PropW('A');
  const ScrivelVertex expect[4] = {{0, 0, 0, 1, 0xFF102030, u, top},
                                   {g, 0, 0, 1, 0xFF102030, u + PropW('A'), top},
                                   {0, 27, 0, 1, 0xFF102030, u, top - 0.11372549f},
                                   {g, 27, 0, 1, 0xFF102030, u + PropW('A'), top - 0.11372549f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(p.v[i].x, expect[i].x) << i;
    EXPECT_FLOAT_EQ(p.v[i].y, expect[i].y) << i;
    EXPECT_FLOAT_EQ(p.v[i].rhw, 1) << i;
    EXPECT_EQ(p.v[i].colour, 0xFF102030u) << i;
    EXPECT_FLOAT_EQ(p.v[i].u, expect[i].u) << i;
    EXPECT_FLOAT_EQ(p.v[i].v, expect[i].v) << i;
  }
  const Laid f = Lay("A", -1, 0, 0);
  const float ftop = g_ScrivelFixedFont.V['A'] - 0.0001f;
  EXPECT_FLOAT_EQ(f.v[0].v, ftop);
  EXPECT_FLOAT_EQ(f.v[2].v, ftop - 0.047058824f);
}

TEST(ScrivelLayout, BoundedByCharacterLimitAndRoom) {
  const std::string big(6000, 'x');
  EXPECT_EQ(Lay(big, 1).count, 20000);        // 5000 characters at most
  // Room for 10 vertices holds two whole quads, and the last two places stay unused.
  EXPECT_EQ(Lay(big, 1, 0, 0, 10).count, 8);  // whole quads that fit
  // The array has one element although the call claims room for four, so null text must return
  // before anything is written.
  ScrivelVertex none[1];
  EXPECT_EQ(ScrivelLayoutQuads(1, 1, 0, 0, 0, 1, 0, nullptr, none, 4), 0);
  EXPECT_EQ(Lay("", 1).count, 0);
}

TEST(ScrivelLayout, WidthAndMeasure) {
  EXPECT_FLOAT_EQ(ScrivelGetTextWidth(1, "a b"), 255 * PropW('a') + 10 + 255 * PropW('b'));
  EXPECT_FLOAT_EQ(ScrivelGetTextWidth(0.5f, "19"), 2 * 0.5f * 255 * PropW('0'));
  EXPECT_FLOAT_EQ(ScrivelGetTextWidth(1, "#"), 0);  // table width, not the pen's 1 unit
  EXPECT_FLOAT_EQ(ScrivelGetTextWidth(-2, "a b"),
                  255 * g_ScrivelFixedFont.W['a'] + 5 + 255 * g_ScrivelFixedFont.W['b']);
  EXPECT_FLOAT_EQ(ScrivelGetTextWidth(1, nullptr), 0);
  // For positive sizes this measure uses a factor of 40 instead of 255, counts a space as wide as
  // '0' and adds 0.2 once. Null text gives plain 0, without the 0.2.
  EXPECT_FLOAT_EQ(ScrivelMeasureText(0.5f, "i 7"), 0.5f * 40 * (PropW('i') + 2 * PropW('0')) + 0.2f);
  EXPECT_FLOAT_EQ(ScrivelMeasureText(-1, "a b"), ScrivelGetTextWidth(-1, "a b"));
  EXPECT_FLOAT_EQ(ScrivelMeasureText(1, nullptr), 0);
  // The pen and the measured width agree for text without '#'.
  const Laid r = Lay("Wide text 42", 0.5f, 0, 0);
  // The third vertex from the end is the last quad's top right corner. With the text starting at x
  // 0, that is the total width; the tolerance absorbs rounding summed over the glyphs.
  EXPECT_NEAR(r.v[r.count - 3].x, ScrivelGetTextWidth(0.5f, "Wide text 42"), 1e-3);
}

TEST(ScrivelLayout, ScreenSizeFollowsTheScale) {
  ScrivelSetScale(800, 600);
  int w = 0, h = 0;
  ScrivelGetScreenSize(&w, &h);
  // The factors are rounded forms of 1/640 and 1/480, and the conversion truncates, so a product
  // just under 800 would give 799. The expected value repeats the same arithmetic, and the bounds
  // below allow one less.
  EXPECT_EQ(w, static_cast<int>(800 * 0.0015625f * 640));
  EXPECT_EQ(h, static_cast<int>(600 * 0.0020833334f * 480));
  EXPECT_GE(w, 799);
  EXPECT_GE(h, 599);
  // The scale is library state that outlives the test, so the last case also leaves it at 640 x
  // 480.
  ScrivelSetScale(640, 480);
  ScrivelGetScreenSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST(ScrivelLayout, QuadAndFrameIndices) {
  std::vector<WORD> q(kScrivelQuadIndexCount);
  ScrivelFillQuadIndices(q.data());
  // Quad 1 gives 4, 5, 7, 7, 6, 4. The last quad, 4999, ends at vertex 19999, which still fits a
  // WORD and matches the 5000-character limit.
  for (int quad : {0, 1, 2499, 4999}) {
    const WORD b = static_cast<WORD>(4 * quad);
    const WORD expect[6] = {b, WORD(b + 1), WORD(b + 3), WORD(b + 3), WORD(b + 2), b};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(q[6 * quad + i], expect[i]) << quad;
  }
  WORD f[kScrivelFrameIndexCount];
  ScrivelFillFrameIndices(f);
  // Nine cells of two triangles each: clockwise from the top left corner through edges and corners
  // to the left edge, then the centre as 3, 5, 13 and 5, 8, 13. The order depends on the vertex
  // numbering tested in FramePanelVertices.
  const WORD expect[54] = {0,  2,  1,  2,  3,  1,  2,  4,  3,  4,  5,  3,  4, 6,  5,  6, 7,  5,
                           5,  7,  8,  7,  9,  8,  8,  9,  10, 9,  11, 10, 8, 10, 12, 8, 12, 13,
                           13, 12, 14, 13, 14, 15, 13, 15, 3,  15, 1,  3,  3, 5,  13, 5, 8,  13};
  for (int i = 0; i < 54; ++i) EXPECT_EQ(f[i], expect[i]) << i;
}

TEST(ScrivelLayout, FramePanelVertices) {
  ScrivelVertex v[16];
  ScrivelLayoutFrame(2, 0.5f, 0xE02030FF, 0.25f, 100, 40, 200, 80, v);
  // (position x, position y, U, V) of each vertex.
  const float expect[16][4] = {{100, 40, 0, 0},    {100, 46, 0, 6},    {106, 40, 6, 0},    {106, 46, 6, 6},
                               {294, 40, 10, 0},   {294, 46, 10, 6},   {300, 40, 16, 0},   {300, 46, 16, 6},
                               {294, 114, 10, 10}, {300, 114, 16, 10}, {294, 120, 10, 16}, {300, 120, 16, 16},
                               {106, 120, 6, 16},  {106, 114, 6, 10},  {100, 120, 0, 16},  {100, 114, 0, 10}};
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expect[i][0] * 2) << i;
    EXPECT_FLOAT_EQ(v[i].y, expect[i][1] * 0.5f) << i;
    EXPECT_FLOAT_EQ(v[i].u, expect[i][2] * 0.0625f) << i;
    EXPECT_FLOAT_EQ(v[i].v, 1 - expect[i][3] * 0.0625f) << i;
    EXPECT_FLOAT_EQ(v[i].z, 0.25f);
    EXPECT_FLOAT_EQ(v[i].rhw, 0.75f);
    EXPECT_EQ(v[i].colour, 0xE02030FFu);
  }
}

TEST(ScrivelLayout, TexelConversion) {
  EXPECT_EQ(ScrivelConvertFrameTexel(0x11, 0x01), 0xF111);  // stored alpha 0 is opaque
  EXPECT_EQ(ScrivelConvertFrameTexel(0xFF, 0x2F), 0xDFFF);
  // The arguments are the low and high bytes of one 16-bit texel. Only the top nibble changes, to
  // 15 minus its value: 0xF234 becomes 0x0234.
  EXPECT_EQ(ScrivelConvertFrameTexel(0x34, 0xF2), 0x0234);
  EXPECT_EQ(ScrivelConvertFontTexel(0x00), 0x0FFF);
  // The high nibble becomes alpha over white and the low nibble is dropped.
  EXPECT_EQ(ScrivelConvertFontTexel(0xAB), 0xAFFF);
  EXPECT_EQ(ScrivelConvertFontTexel(0xFF), 0xFFFF);
  // Rows land at the pitch; bytes between rows stay untouched.
  const BYTE font[4] = {0x10, 0x20, 0x30, 0xF0};
  BYTE out[2 * 6];
  std::memset(out, 0xEE, sizeof out);
  // Two texels fill 4 bytes of each 6-byte row, low byte first: 0x10 becomes 0x1FFF, stored as FF
  // 1F. The 0xEE fill shows any write into the padding.
  ScrivelConvertTexels(font, 2, 1, out, 6);
  const BYTE expect[12] = {0xFF, 0x1F, 0xFF, 0x2F, 0xEE, 0xEE, 0xFF, 0x3F, 0xFF, 0xFF, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(out, expect, sizeof out), 0);
}

// Texture 1 as the grey-level and alpha tables give it.
const char* const kGrey[16] = {
    "1111111111111111", "2333333333333211", "6899999999998521", "9DEDDDDDDDDED831",
    "AECA9BBBBBCDE931", "AD988CFFFFFEE931", "AD966CFFFFFEE931", "AD956CFFFFFEE931",
    "AD956CFFFFFEE931", "AD956CFFFFFEE931", "AD9559CCCCCEE931", "AD953566668EE931",
    "AD975555568EE931", "AEC99999999CE931", "ADEDDDDDDDDED831", "8AAAAAAAAAAA9621"};

TEST(ScrivelData, FrameTextures) {
  const BYTE header[16] = {'Q', 'O', 'R', 'T', 0x08, 0x02, 0, 0, 0x02, 0x09, 0, 0, 16, 0, 16, 0};
  std::vector<WORD> tex[4];
  // Index t holds texture t + 1, since texture 0 is the font.
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(std::memcmp(g_ScrivelFrameTextures[t], header, 16), 0) << t;
    std::vector<BYTE> out(512);
    // The array is passed with its header, so in this mode the converter has to skip it to yield
    // the expected texels.
    ScrivelConvertTexels(g_ScrivelFrameTextures[t], 16, 0, out.data(), 32);
    for (int i = 0; i < 256; ++i) tex[t].push_back(static_cast<WORD>(out[2 * i] | (out[2 * i + 1] << 8)));
  }
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      const int g = std::stoi(std::string(1, kGrey[r][c]), nullptr, 16);
      int a = 15;
      // Alpha is 13 inside the 6 x 6 centre and 14 along its left column and bottom row. Texel (7,
      // 7) has grey F and alpha 13, giving 0xDFFF.
      if (r >= 5 && r <= 10 && c >= 5 && c <= 10) a = (c == 5 || r == 10) ? 14 : 13;
      const WORD t1 = static_cast<WORD>((a << 12) | (g << 8) | (g << 4) | g);
      EXPECT_EQ(tex[0][16 * r + c], t1) << r << "," << c;
      EXPECT_EQ(tex[1][16 * r + c], 0xDFFF);
      // Texture 3 has the greys of texture 1 with full alpha; 2 and 4 are plain white, at alpha 13
      // and 15.
      EXPECT_EQ(tex[2][16 * r + c], t1 | 0xF000);
      EXPECT_EQ(tex[3][16 * r + c], 0xFFFF);
    }
}

// Every glyph the tables name lies inside the atlas and has ink; no two glyphs
// share a texel, and every texel that bilinear filtering reads around a glyph
// belongs to it or is empty, so no neighbour shows at the edges.
TEST(ScrivelData, GlyphTablesMatchTheAtlas) {
  // Both fonts share the atlas, so an owner is font * 256 + code; -1 marks a texel no glyph
  // covers.
  std::vector<int> owner(256 * 256, -1);
  struct Rect {
    int code, x0, x1, y0, y1;  // texels covered, inclusive
    int rx0, rx1, ry0, ry1;    // texels read by the filter, inclusive
  };
  std::vector<Rect> rects;
  for (int font = 0; font < 2; ++font) {
    const ScrivelGlyphTable& t = font ? g_ScrivelFixedFont : g_ScrivelPropFont;
    const double offset = font ? 0.0001 : 0.004347826, height = font ? 12.0 / 255 : 29.0 / 255;
    for (int c = 0; c < 256; ++c) {
      SCOPED_TRACE(testing::Message() << "font " << font << " code " << c);
      if (!HasGlyph(c)) {
        EXPECT_EQ(t.U[c], 0);
        EXPECT_EQ(t.V[c], 0);
        EXPECT_EQ(t.W[c], 0);
        continue;
      }
      ASSERT_GT(t.W[c], 0);
      const double s0 = t.U[c] * 256.0, s1 = (t.U[c] + t.W[c]) * 256.0;
      // Same formula as the layout: v1 is the edge drawn at the top of the quad, v0 the one at the
      // bottom.
      const double v1 = (t.V[c] - offset) * 256.0, v0 = v1 - height * 256.0;
      // Edges at 10 and 20 cover texels 10 to 19, while filtering reads 9 to 20, half a texel
      // further out. The 1e-4 slack stops rounding from adding a texel when an edge falls on a
      // boundary.
      Rect r{font * 256 + c,
             static_cast<int>(std::floor(s0 + 1e-4)),
             static_cast<int>(std::ceil(s1 - 1e-4)) - 1,
             static_cast<int>(std::floor(v0 + 1e-4)),
             static_cast<int>(std::ceil(v1 - 1e-4)) - 1,
             static_cast<int>(std::floor(s0 - 0.5 + 1e-4)),
             static_cast<int>(std::floor(s1 - 0.5 - 1e-4)) + 1,
             static_cast<int>(std::floor(v0 - 0.5 + 1e-4)),
             static_cast<int>(std::floor(v1 - 0.5 - 1e-4)) + 1};
      // The filtered range encloses the covered one, so these four checks keep all the atlas and
      // owner indexing below in bounds.
      ASSERT_GE(r.rx0, 0);
      ASSERT_LE(r.rx1, 255);
      ASSERT_GE(r.ry0, 0);
      ASSERT_LE(r.ry1, 255);
      int ink = 0;
      for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
          ink = std::max<int>(ink, g_ScrivelFontAtlas[y * 256 + x]);
          EXPECT_EQ(owner[y * 256 + x], -1) << "overlap at " << x << "," << y;
          owner[y * 256 + x] = r.code;
        }
      EXPECT_GT(ink, 128);
      rects.push_back(r);
    }
  }
  // This needs a second pass, because a glyph's neighbours may be entered in owner after it.
  for (const Rect& r : rects)
    for (int y = r.ry0; y <= r.ry1; ++y)
      for (int x = r.rx0; x <= r.rx1; ++x)
        if (owner[y * 256 + x] != r.code) {
          EXPECT_EQ(g_ScrivelFontAtlas[y * 256 + x], 0) << "code " << r.code << " reads " << x << "," << y;
        }
  // Every digit has the same width, so even advances never overlap.
  for (int c = '1'; c <= '9'; ++c) {
    EXPECT_EQ(g_ScrivelPropFont.W[c], g_ScrivelPropFont.W['0']);
    EXPECT_EQ(g_ScrivelFixedFont.W[c], g_ScrivelFixedFont.W['0']);
  }
}

}  // namespace
