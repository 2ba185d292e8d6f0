// Message boxes of the SDL backend: the icon and buttons a box of a given
// type shows, and the answer each button gives. Free of SDL's headers.
#pragma once

#include <vector>

#include "platform/win32/wintypes.h"

namespace winsys::sdl {

enum class BoxIcon { Plain, Error, Warning, Information };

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
// MB_ICONINFORMATION (a question mark shows as information); MB_DEFBUTTONn
// picks the button Return presses.
BoxLayout LayoutFor(UINT type);

}  // namespace winsys::sdl
