// Message boxes of the SDL backend: the icon and buttons a box of a given
// type shows, and the answer each button gives. Free of SDL's headers.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/wintypes.h"

namespace winsys::sdl {

enum class BoxIcon { Plain, Error, Warning, Information, Question };

struct BoxButton {
  int answer = 0;          // IDOK, IDCANCEL, IDYES...
  const char* text = "";   // its label
  bool returnKey = false;  // Return presses it
  bool escapeKey = false;  // Escape presses it
};

struct BoxLayout {
  BoxIcon icon = BoxIcon::Plain;
  std::vector<BoxButton> buttons;  // left to right
  int closeAnswer = 0;             // the answer when the box is closed without a button
};

// MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL, MB_RETRYCANCEL and
// MB_ABORTRETRYIGNORE with MB_ICONERROR / MB_ICONWARNING /
// MB_ICONINFORMATION / MB_ICONQUESTION; MB_DEFBUTTONn
// picks the button Return presses.
BoxLayout LayoutFor(UINT type);

// An open message box as the SDL backend draws it in a window of its own:
// the icon, the text in the window system's own face (drawn twice the
// size), a row of buttons at the bottom right; and what the user's keys
// and clicks on it do. The box answers with the button pressed:
//   - a click: press on a button and let go on the same button;
//   - Return or Space: the focused button (at first the default button);
//     Tab, Right and Left (Shift+Tab) move the focus;
//   - Escape: the button Escape presses, where the box has one;
//   - the first letter of a button's label (O for OK, C for Cancel...);
//   - closing the box's window: `closeAnswer`.
class BoxView {
 public:
  BoxView(UINT type, const std::string& text);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // 0xAARRGGBB, Width() x Height(), as the box looks now.
  const std::vector<DWORD>& Pixels() const { return pixels_; }
  const BoxLayout& Layout() const { return layout_; }
  // Button i's rectangle in the box (right and bottom exclusive).
  RECT ButtonRect(std::size_t i) const { return buttons_.at(i); }
  int Focus() const { return focus_; }

  // Each returns the answer when the event answers the box, else 0; the
  // picture is drawn anew when the event changed it.
  int Key(UINT vk, bool shift);
  int MouseDown(int x, int y);
  int MouseUp(int x, int y);
  int Close() const { return layout_.closeAnswer; }

 private:
  int ButtonAt(int x, int y) const;
  void Draw();

  BoxLayout layout_;
  std::vector<std::string> lines_;
  std::vector<RECT> buttons_;
  int width_ = 0;
  int height_ = 0;
  int focus_ = 0;
  int pressed_ = -1;  // the button a held mouse press began on
  std::vector<DWORD> pixels_;
};

}  // namespace winsys::sdl
