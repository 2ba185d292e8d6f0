// Message-box layouts of the SDL backend.
#include "platform/win32/sdl/boxes.h"

#include "platform/win32/windows.h"

namespace winsys::sdl {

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
    case MB_ICONQUESTION:
      b.icon = BoxIcon::Information;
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
  const std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  b.buttons[def < b.buttons.size() ? def : 0].returnKey = true;
  return b;
}

}  // namespace winsys::sdl
