// Message-box layouts of the SDL backend, and the boxes it draws itself.
#include "platform/win32/sdl/boxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win32/layer.h"
#include "platform/win32/windows.h"

namespace winsys::sdl {

// Lays out, draws and runs a message box in a plain pixel buffer. LayoutFor turns the type bits
// into an icon, a row of buttons and their key roles; BoxView's constructor wraps the text, works
// out the size and the button rectangles and paints the first picture. After that the key and
// mouse methods change only the focus and the pressed button, and Draw repaints the whole picture
// from this state through Canvas. They return the chosen button's answer, or 0 while the box stays
// open. One index identifies a button in the layout, the rectangles, focus_ and pressed_.
BoxLayout LayoutFor(UINT type) {
  BoxLayout b;
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      b.icon = BoxIcon::Error;
      break;
    case MB_ICONWARNING:
      b.icon = BoxIcon::Warning;
      break;
    case MB_ICONINFORMATION:
      b.icon = BoxIcon::Information;
      break;
    case MB_ICONQUESTION:
      b.icon = BoxIcon::Question;
      break;
    default:
      b.icon = BoxIcon::Plain;
      break;
  }
  auto add = [&](int answer, const char* text) {
    b.buttons.push_back(BoxButton{answer, text, false, false});
  };
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      add(IDOK, "OK");
      add(IDCANCEL, "Cancel");
      break;
    case MB_ABORTRETRYIGNORE:
      add(IDABORT, "Abort");
      add(IDRETRY, "Retry");
      add(IDIGNORE, "Ignore");
      break;
    case MB_YESNOCANCEL:
      add(IDYES, "Yes");
      add(IDNO, "No");
      add(IDCANCEL, "Cancel");
      break;
    case MB_YESNO:
      add(IDYES, "Yes");
      add(IDNO, "No");
      break;
    case MB_RETRYCANCEL:
      add(IDRETRY, "Retry");
      add(IDCANCEL, "Cancel");
      break;
    default:
      add(IDOK, "OK");
      break;
  }
  // Escape and closing the box: Cancel where there is one, the only button
  // of a one-button box; a box without either cannot be dismissed that way
  // (Abort/Retry/Ignore and Yes/No), and closing it answers its last button.
  b.closeAnswer = b.buttons.back().answer;
  for (BoxButton& k : b.buttons) {
    if (k.answer == IDCANCEL) {
      k.escapeKey = true;
      b.closeAnswer = IDCANCEL;
    }
  }
  if (b.buttons.size() == 1) b.buttons[0].escapeKey = true;
  // A number beyond the last button falls back to the first: MB_YESNO with MB_DEFBUTTON3 gives def
  // = 2 with only two buttons, so Yes takes Return.
  const std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  b.buttons[def < b.buttons.size() ? def : 0].returnKey = true;
  return b;
}

// --- The box drawn by the backend --------------------------------------------------

namespace {

constexpr int kScale = 2;  // the text face's pixels are drawn 2 x 2
constexpr int kCellW = detail::kFontCellW * kScale;
constexpr int kCellH = detail::kFontCellH * kScale;
constexpr int kMargin = 16;
constexpr int kIcon = 32;
constexpr int kLineH = kCellH + 2;
constexpr int kButtonH = 30;
constexpr int kButtonGap = 8;
constexpr std::size_t kWrapColumns = 60;

constexpr DWORD kBackground = 0xFFF0F0F0u;
constexpr DWORD kInk = 0xFF000000u;
constexpr DWORD kFace = 0xFFE1E1E1u;
constexpr DWORD kFacePressed = 0xFFC4C4C4u;
constexpr DWORD kEdge = 0xFF7A7A7Au;
constexpr DWORD kFocusEdge = 0xFF0060C0u;

// The text's lines: split at line breaks (a final one ends the text), tabs
// as blanks, lines longer than kWrapColumns broken at their last blank
// before it (or at kWrapColumns when there is none).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  auto flush = [&] {
    while (line.size() > kWrapColumns) {
      // A blank at index 60 still counts, since the 60 characters before it fit. A blank at index
      // 0 would yield an empty line, so the line is cut hard instead; 70 letters without a blank
      // become 60 and 10.
      std::size_t cut = line.rfind(' ', kWrapColumns);
      if (cut == std::string::npos || cut == 0) cut = kWrapColumns;
      out.push_back(line.substr(0, cut));
      line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
    }
    out.push_back(line);
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
    } else if (c != '\r') {
      line += c == '\t' ? ' ' : c;
    }
  }
  // Empty text still gives one empty line, so the result always has a line to measure.
  if (!line.empty() || out.empty()) flush();
  return out;
}

// Paints into a pixel buffer it does not own; px must hold w * h values and outlive it. Fill cuts
// its rectangle to the buffer, and Frame and Text draw through it, so they may run over the edge,
// while Icon's disc and triangle are written directly and must fit inside.
struct Canvas {
  std::vector<DWORD>& px;
  int w, h;
  void Fill(int l, int t, int r, int b, DWORD c) {
    for (int y = std::max(t, 0); y < std::min(b, h); ++y)
      for (int x = std::max(l, 0); x < std::min(r, w); ++x) px[static_cast<std::size_t>(y) * w + x] = c;
  }
  void Frame(int l, int t, int r, int b, int thick, DWORD c) {
    Fill(l, t, r, t + thick, c);
    Fill(l, b - thick, r, b, c);
    Fill(l, t, l + thick, b, c);
    Fill(r - thick, t, r, b, c);
  }
  // Text in the window system's face, each of its pixels `scale` x `scale`.
  void Text(int x, int y, const std::string& s, int scale, DWORD c) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const BYTE* g = detail::Glyph(static_cast<unsigned char>(s[i]));
      const int cx = x + static_cast<int>(i) * detail::kFontCellW * scale;
      // Bit 0x10 is the leftmost of five columns. Rows are drawn one lower than their index, which
      // leaves a blank row at the top of the cell.
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 5; ++col)
          if (g[row] & (0x10 >> col))
            Fill(cx + col * scale, y + (row + 1) * scale, cx + (col + 1) * scale, y + (row + 2) * scale, c);
    }
  }
  // The box's icon in a kIcon square at (x, y): a red disc with a white
  // cross (error), a yellow triangle with "!" (warning), a blue disc with
  // "i" (information) or "?" (question).
  void Icon(int x, int y, BoxIcon icon) {
    if (icon == BoxIcon::Plain) return;
    const float r = kIcon / 2.0f;
    for (int j = 0; j < kIcon; ++j) {
      for (int i = 0; i < kIcon; ++i) {
        const float dx = static_cast<float>(i) + 0.5f - r, dy = static_cast<float>(j) + 0.5f - r;
        bool in = false;
        DWORD c = 0;
        // Dividing the triangle's test by 2 * r leaves |dx| <= (j + 1) / 2: row 1 is two pixels
        // wide and row 31 all 32. Row 0 stays empty.
        if (icon == BoxIcon::Warning) {
          // Apex at the top centre, base along the bottom row.
          in = std::abs(dx) * 2.0f * r <= (static_cast<float>(j) + 1.0f) * r && j >= 1;
          c = 0xFFF0C020u;
        } else {
          in = dx * dx + dy * dy <= r * r;
          c = icon == BoxIcon::Error ? 0xFFD03030u : 0xFF2060C0u;
        }
        if (in) px[static_cast<std::size_t>(y + j) * w + (x + i)] = c;
      }
    }
    if (icon == BoxIcon::Error) {
      // Two diagonals of 3 x 3 blocks, mirrored about the centre: k = 9 covers columns 8 to 10 and
      // 21 to 23.
      for (int k = 9; k < kIcon - 9; ++k) {
        Fill(x + k - 1, y + k - 1, x + k + 2, y + k + 2, 0xFFFFFFFFu);
        Fill(x + kIcon - k - 2, y + k - 1, x + kIcon - k + 1, y + k + 2, 0xFFFFFFFFu);
      }
    } else if (icon == BoxIcon::Warning) {
      Text(x + kIcon / 2 - 8, y + 6, "!", 3, kInk);
    } else {
      Text(x + kIcon / 2 - 7, y + 2, icon == BoxIcon::Question ? "?" : "i", 3, 0xFFFFFFFFu);
    }
  }
};

}  // namespace

// Text and icon share the upper part, the buttons the lower. With an icon and text no taller than
// it, top is 32 + 32 = 64 and the height 64 + 30 + 16 = 110. Draw comes last because it needs the
// size, the rectangles and the focus.
BoxView::BoxView(UINT type, const std::string& text) : layout_(LayoutFor(type)), lines_(Lines(text)) {
  const int textX = layout_.icon == BoxIcon::Plain ? kMargin : kMargin + kIcon + kMargin;
  std::size_t columns = 0;
  for (const std::string& l : lines_) columns = std::max(columns, l.size());
  const int textH = static_cast<int>(lines_.size()) * kLineH;
  const int top = std::max(textH, layout_.icon == BoxIcon::Plain ? 0 : kIcon) + 2 * kMargin;
  int rowW = 0;
  std::vector<int> widths;
  for (const BoxButton& b : layout_.buttons) {
    widths.push_back(std::max(88, static_cast<int>(std::strlen(b.text)) * kCellW + 24));
    rowW += widths.back() + (widths.size() > 1 ? kButtonGap : 0);
  }
  width_ = std::max({textX + static_cast<int>(columns) * kCellW + kMargin, rowW + 2 * kMargin, 240});
  height_ = top + kButtonH + kMargin;
  // The row is aligned right: 88 pixels of buttons in a box 240 wide start at 240 - 16 - 88 = 136.
  int x = width_ - kMargin - rowW;
  for (int bw : widths) {
    buttons_.push_back(RECT{x, top, x + bw, top + kButtonH});
    x += bw + kButtonGap;
  }
  for (std::size_t i = 0; i < layout_.buttons.size(); ++i) {
    if (layout_.buttons[i].returnKey) focus_ = static_cast<int>(i);
  }
  Draw();
}

void BoxView::Draw() {
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kBackground);
  Canvas c{pixels_, width_, height_};
  c.Icon(kMargin, kMargin, layout_.icon);
  const int textX = layout_.icon == BoxIcon::Plain ? kMargin : kMargin + kIcon + kMargin;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    c.Text(textX, kMargin + static_cast<int>(i) * kLineH, lines_[i], kScale, kInk);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const RECT& r = buttons_[i];
    const bool down = pressed_ == static_cast<int>(i);
    c.Fill(r.left, r.top, r.right, r.bottom, down ? kFacePressed : kFace);
    const bool focused = focus_ == static_cast<int>(i);
    c.Frame(r.left, r.top, r.right, r.bottom, focused ? 2 : 1, focused ? kFocusEdge : kEdge);
    const std::string label = layout_.buttons[i].text;
    const int lw = static_cast<int>(label.size()) * kCellW;
    c.Text((r.left + r.right - lw) / 2 + (down ? 1 : 0), (r.top + r.bottom - kCellH) / 2 + (down ? 1 : 0),
           label, kScale, kInk);
  }
}

int BoxView::ButtonAt(int x, int y) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const RECT& r = buttons_[i];
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

// Return and Space press the focused button, not the one marked returnKey, which only sets the
// first focus.
int BoxView::Key(UINT vk, bool shift) {
  const int n = static_cast<int>(layout_.buttons.size());
  switch (vk) {
    case VK_RETURN:
    case VK_SPACE:
      return layout_.buttons[static_cast<std::size_t>(focus_)].answer;
    case VK_ESCAPE:
      for (const BoxButton& b : layout_.buttons)
        if (b.escapeKey) return b.answer;
      return 0;
    case VK_TAB:
    case VK_RIGHT:
    case VK_LEFT:
      // Adding n - 1 steps left without a negative remainder: with three buttons, focus 0 goes to
      // (0 + 2) % 3 = 2. A single button keeps the focus.
      focus_ = (focus_ + ((vk == VK_LEFT || (vk == VK_TAB && shift)) ? n - 1 : 1)) % n;
      Draw();
      return 0;
    default:
      // Letter key codes equal the capital letters, and no two buttons of a layout share a first
      // letter, so the first match is the only one.
      for (const BoxButton& b : layout_.buttons)
        if (vk >= 'A' && vk <= 'Z' && static_cast<UINT>(b.text[0]) == vk) return b.answer;
      return 0;
  }
}

// A press outside the buttons leaves the focus and sets pressed_ to -1, so the release that
// follows answers nothing.
int BoxView::MouseDown(int x, int y) {
  pressed_ = ButtonAt(x, y);
  if (pressed_ >= 0) focus_ = pressed_;
  Draw();
  return 0;
}

int BoxView::MouseUp(int x, int y) {
  const int was = pressed_;
  pressed_ = -1;
  Draw();
  return was >= 0 && ButtonAt(x, y) == was ? layout_.buttons[static_cast<std::size_t>(was)].answer : 0;
}

}  // namespace winsys::sdl
