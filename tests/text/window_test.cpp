// The window table, word wrap, scrolling, fitting and the bounds of the text
// buffer, without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/scrivel_internal.h"

namespace {

std::vector<std::string> g_debug;
void Capture(const char* text) { g_debug.emplace_back(text); }

class ScrivelWindows : public testing::Test {
 protected:
  void SetUp() override {
    ScrivelDeleteAllWindows();
    g_debug.clear();
    ScrivelSetDebugHook(Capture);
  }
  void TearDown() override {
    ScrivelDeleteAllWindows();
    ScrivelSetDebugHook(nullptr);
  }
  static std::string Row(int n, int i) {
    const ScrivelWindow* w = ScrivelGetWindow(n);
    const char* row = w->pTextBuffer + static_cast<size_t>(i) * w->dwBufferSizeX;
    return std::string(row, strnlen(row, w->dwBufferSizeX));
  }
};

TEST_F(ScrivelWindows, SlotsOneTo499ThenOverflow) {
  EXPECT_EQ(ScrivelCreateWindow(10, 1), 1);
  for (int n = 2; n <= 499; ++n) ASSERT_EQ(ScrivelCreateWindow(10, 1), n);
  EXPECT_TRUE(g_debug.empty());
  EXPECT_EQ(ScrivelCreateWindow(10, 1), 0);
  ASSERT_EQ(g_debug.size(), 1u);
  EXPECT_EQ(g_debug[0], "\nScrivelCreateWindow WARNING: MAX_WINDOWS overflow.\n");
  // A freed slot is the next one handed out.
  ScrivelDeleteWindow(250);
  EXPECT_EQ(ScrivelCreateWindow(10, 1), 250);
}

TEST_F(ScrivelWindows, DefaultsOfANewWindow) {
  const int n = ScrivelCreateWindow(10, 3);
  const ScrivelWindow* w = ScrivelGetWindow(n);
  EXPECT_EQ(w->dwWinFlags, 0x07u);
  EXPECT_TRUE(w->bNeedsUpdate);
  EXPECT_EQ(w->dwBufferSizeX, 11u);
  EXPECT_EQ(w->dwBufferSizeY, 3u);
  EXPECT_EQ(w->fTitleFontSize, 1.0f);
  EXPECT_EQ(w->dwTitleBarColour, 0xFF3030FFu);
  EXPECT_EQ(w->fFontSize, 0.5f);
  EXPECT_EQ(w->dwWindowColour, 0xFF8080FFu);
  EXPECT_EQ(w->fSizeX, 20.0f);
  EXPECT_EQ(w->fSizeY, 20.0f);
}

TEST_F(ScrivelWindows, NewlineAndFullRows) {
  const int n = ScrivelCreateWindow(10, 3);  // X = 11
  ScrivelPrintToWindow(n, "ab\ncd");
  EXPECT_EQ(Row(n, 0), "ab");
  EXPECT_EQ(Row(n, 1), "cd");
  EXPECT_EQ(ScrivelGetWindow(n)->dwCursorPos, 13u);
  // Ten characters fill a row; the eleventh starts the next one.
  const int m = ScrivelCreateWindow(10, 3);
  ScrivelPrintToWindow(m, "0123456789X");
  EXPECT_EQ(Row(m, 0), "0123456789");
  EXPECT_EQ(Row(m, 1), "X");
}

TEST_F(ScrivelWindows, WordWrapMovesAWordThatDoesNotFit) {
  struct Case {
    const char* text;
    const char* row0;
    const char* row1;
  } cases[] = {
      {"abcdef word", "abcdef", "word"},               // column 6: 4 + 2 + 6 > 11, the space is dropped
      {"abcde word", "abcde word", ""},                // column 5: 11 is not greater than 11
      {"ab abcdefghijklmn", "ab abcdefg", "hijklmn"},  // longer than X - 3: broken where full
  };
  for (const Case& c : cases) {
    const int n = ScrivelCreateWindow(10, 3);
    ScrivelPrintToWindow(n, "%s", c.text);
    EXPECT_EQ(Row(n, 0), c.row0) << c.text;
    EXPECT_EQ(Row(n, 1), c.row1) << c.text;
    ScrivelDeleteWindow(n);
  }
  // Text accumulates across calls.
  const int n = ScrivelCreateWindow(10, 3);
  ScrivelPrintToWindow(n, "abcdef");
  ScrivelPrintToWindow(n, " word");
  EXPECT_EQ(Row(n, 1), "word");
}

TEST_F(ScrivelWindows, PrintingPastTheLastRowScrolls) {
  const int n = ScrivelCreateWindow(10, 2);
  ScrivelPrintToWindow(n, "one\ntwo\nthree");
  EXPECT_EQ(Row(n, 0), "two");
  EXPECT_EQ(Row(n, 1), "three");
  ScrivelPrintToWindow(n, "\n");
  ScrivelPrintToWindow(n, "x");
  EXPECT_EQ(Row(n, 0), "three");
  EXPECT_EQ(Row(n, 1), "x");
  ScrivelClearWindow(n);
  EXPECT_EQ(Row(n, 0), "");
  EXPECT_EQ(ScrivelGetWindow(n)->dwCursorPos, 0u);
}

TEST_F(ScrivelWindows, FittingToTheText) {
  const int n = ScrivelCreateWindow(20, 5);
  ScrivelSetWindowFlags(n, WIN_FIT_TEXT | WIN_HIDE_TITLE);
  ScrivelPrintToWindow(n, "\n\n\n");  // only newlines: one row high
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fSizeY, 0.5f * 29 + 16);
  ScrivelPrintToWindow(n, "wide row");
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fSizeY, 4 * 0.5f * 29 + 16);
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fSizeX, ScrivelGetTextWidth(0.5f, "wide row") - 2 + 16);
  // With the title shown, the two titles count too.
  ScrivelSetWindowTitle(n, 0, 1, 0, "A long title here", 0, "R");
  ScrivelSetWindowFlags(n, WIN_SHOW_TITLE);
  ScrivelAdjustWindowSize(n, 1);
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fSizeX,
                  ScrivelGetTextWidth(1, "A long title here") + ScrivelGetTextWidth(1, "R") + 12 - 2 + 16);
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fTitleMinWidth, ScrivelGetTextWidth(1, "A long title here") + 10);
  // A negative body size fits 12-unit rows.
  ScrivelSetWindow(n, 0, 0, -1, 0, 0, 10, 10);
  ScrivelAdjustWindowSize(n, 2);
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fSizeY, 4 * 12 + 16);
}

TEST_F(ScrivelWindows, FlagCommandsAndUpdates) {
  const int n = ScrivelCreateWindow(10, 1);
  ScrivelDisplayWindow(0);  // no device yet: only the message
  ScrivelSetWindowFlags(n, WIN_FLAT_FRAME | WIN_HIDE_TITLE | WIN_DEACTIVATE);
  EXPECT_EQ(ScrivelGetWindow(n)->dwWinFlags, 0x81u);
  ScrivelSetWindowFlags(n, WIN_ACTIVATE | WIN_OPAQUE | WIN_NO_FRAME);
  EXPECT_EQ(ScrivelGetWindow(n)->dwWinFlags, 0xB3u);
  // Setting the same values again asks for no rebuild.
  ScrivelSetWindow(n, 1, 2, 0.5f, 10, 10, 20, 5);
  const_cast<ScrivelWindow*>(ScrivelGetWindow(n))->bNeedsUpdate = FALSE;
  ScrivelSetWindow(n, 1, 2, 0.5f, 10, 10, 20, 5);
  EXPECT_FALSE(ScrivelGetWindow(n)->bNeedsUpdate);
  ScrivelSetWindow(n, 1, 3, 0.5f, 10, 10, 20, 5);
  EXPECT_TRUE(ScrivelGetWindow(n)->bNeedsUpdate);
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fPosX, 64);
  EXPECT_FLOAT_EQ(ScrivelGetWindow(n)->fSizeY, 24);
}

TEST_F(ScrivelWindows, DeletingTwiceAndFreeSlotsAreHarmless) {
  const int n = ScrivelCreateWindow(10, 1);
  ScrivelDeleteWindow(n);
  ScrivelDeleteWindow(n);
  ScrivelDeleteWindow(0);
  ScrivelDeleteWindow(-3);
  ScrivelDeleteWindow(MAX_WINDOWS);
  EXPECT_EQ(ScrivelGetWindow(n)->dwWinFlags, 0u);
  ScrivelPrintToWindow(n, "ignored");
  ScrivelClearWindow(n);
  ScrivelAdjustWindowSize(n, 0);
  ScrivelSetWindowTitle(n, 0, 1, 0, "x", 0, "y");
  EXPECT_EQ(ScrivelGetWindow(n)->pTextBuffer, nullptr);
  ScrivelDeleteAllWindows();
  ScrivelDeleteAllWindows();
}

TEST_F(ScrivelWindows, CreateDefaultWindow) {
  EXPECT_EQ(ScrivelCreateDefaultWindow(1, 6, 60, nullptr, nullptr), -1);
  const int n = ScrivelCreateDefaultWindow(1, 6, 60, "DUSKMERE Terrain Shadowing (1 of 4)",
                                           "With no shadows at all, the landscape looks a little unreal.");
  ASSERT_GT(n, 0);
  const ScrivelWindow* w = ScrivelGetWindow(n);
  EXPECT_EQ(w->dwWinFlags, 0x47u);
  EXPECT_EQ(w->dwWindowColour, 0xE02030FFu);
  EXPECT_EQ(w->dwTextColour, 0xFFFFFFFFu);
  EXPECT_EQ(w->dwTitleBarColour, 0xE02020B0u);
  EXPECT_EQ(w->dwTitleColourLeft, 0xFFFFFF30u);
  EXPECT_FLOAT_EQ(w->fTitleFontSize, 0.6f);
  EXPECT_FLOAT_EQ(ScrivelTitleHeight(*w), 0.6f * 23.5f + 16);  // 30.1
  EXPECT_FLOAT_EQ(w->fPosX, 6.4f);
  EXPECT_FLOAT_EQ(w->fPosY, 28.8f);
  EXPECT_EQ(w->dwBufferSizeY, 50u);
  // The 60-character body just fits one row of 60 columns.
  EXPECT_EQ(Row(n, 0), "With no shadows at all, the landscape looks a little unreal.");
  EXPECT_FLOAT_EQ(w->fSizeY, 0.5f * 29 + 16);
  EXPECT_FLOAT_EQ(w->fSizeX, std::max(ScrivelGetTextWidth(0.6f, "DUSKMERE Terrain Shadowing (1 of 4)") + 12,
                                      ScrivelGetTextWidth(0.5f, Row(n, 0).c_str())) -
                                 2 + 16);
  // One more word wraps onto a second row.
  ScrivelPrintToWindow(n, " More");
  EXPECT_EQ(Row(n, 1), "More");
  EXPECT_FLOAT_EQ(w->fSizeY, 2 * 0.5f * 29 + 16);
  // Title only: the body is hidden; '%' in a body is not a format.
  const int t = ScrivelCreateDefaultWindow(1, 6, 60, "Title", nullptr);
  EXPECT_EQ(ScrivelGetWindow(t)->dwWinFlags, 0x45u);
  const int b = ScrivelCreateDefaultWindow(1, 6, 20, nullptr, "100%s %d");
  EXPECT_EQ(ScrivelGetWindow(b)->dwWinFlags, 0x43u);
  EXPECT_EQ(ScrivelGetWindow(b)->dwTextColour, 0xFFFFFF30u);
  EXPECT_EQ(Row(b, 0), "100%s %d");
}

// Whatever is printed, into whatever shape of window, nothing is written or
// read outside the text buffer (the sanitizer build checks the accesses), and
// the cursor stays inside it.
TEST_F(ScrivelWindows, AnyTextStaysInsideTheBuffer) {
  std::mt19937 rng(7);
  const DWORD shapes[][2] = {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {10, 3}, {60, 50}, {20, 255}, {5, 300}};
  const char alphabet[] = "ab \n  xyz\n%";
  for (const auto& shape : shapes) {
    const int n = ScrivelCreateWindow(shape[0], shape[1]);
    ASSERT_GT(n, 0);
    const ScrivelWindow* w = ScrivelGetWindow(n);
    EXPECT_LE(w->dwBufferSizeY, 255u);
    const size_t bytes = static_cast<size_t>(w->dwBufferSizeX + 1) * (w->dwBufferSizeY + 2);
    for (int call = 0; call < 40; ++call) {
      std::string text(rng() % 700, ' ');
      for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
      if (call % 7 == 0) text += std::string(rng() % 90, 'w');
      ScrivelPrintToWindow(n, "%s", text.c_str());
      EXPECT_LE(w->dwCursorPos, bytes);
      if (call % 5 == 0) ScrivelAdjustWindowSize(n, 0);
    }
    ScrivelDeleteWindow(n);
  }
  // A single call far beyond the limit of (rows + 1) x (columns + 2) bytes.
  const int n = ScrivelCreateWindow(10, 2);
  const std::string huge(100000, 'q');
  ScrivelPrintToWindow(n, "%s", huge.c_str());
  // Cut at 3 x 12 bytes: 35 characters, of which the last 15 remain.
  EXPECT_EQ(Row(n, 0), "qqqqqqqqqq");
  EXPECT_EQ(Row(n, 1), "qqqqq");
}

TEST_F(ScrivelWindows, AbsurdSizesFailCleanly) {
  EXPECT_EQ(ScrivelCreateWindow(0xFFFFFFFFu, 0xFFFFFFFFu), 0);
  ASSERT_EQ(g_debug.size(), 1u);
  EXPECT_EQ(g_debug[0], "\nScrivelCreateWindow : No memory enough for Text Buffer.\n");
  EXPECT_EQ(ScrivelGetWindow(1)->dwWinFlags, 0u);
  EXPECT_EQ(ScrivelCreateWindow(10, 1), 1);
}

}  // namespace
