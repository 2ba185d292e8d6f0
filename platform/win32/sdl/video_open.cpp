// SDL's video subsystem on the named display (video_open.h).
#include "platform/win32/sdl/video_open.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/win32/backend.h"

namespace winsys::sdl {

namespace {

struct NamedDisplay {
  const char* variable;  // the environment variable that names it
  const char* driver;    // SDL's video driver for it
};
constexpr NamedDisplay kDisplays[] = {{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}};

const char* Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && value[0] ? value : nullptr;
}

// DISPLAY=":99" (and WAYLAND_DISPLAY="..."): the displays the environment
// names, quoted as a message quotes outside text.
std::string NamedText() {
  std::string text;
  for (const NamedDisplay& d : kDisplays) {
    if (const char* value = Named(d.variable)) {
      if (!text.empty()) text += " and ";
      text += std::string(d.variable) + "=\"" + detail::EscapedText(value, 60) + "\"";
    }
  }
  return text;
}

}  // namespace

VideoOpen OpenSdlVideo(std::string* why) {
  std::string failures;
  auto fail = [&] {
    if (!failures.empty()) failures += "; ";
    failures += SDL_GetError();
  };
  const char* asked = Named("SDL_VIDEODRIVER");
  if (asked) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return VideoOpen::kOpened;
    fail();
  } else {
    for (const NamedDisplay& d : kDisplays) {
      if (!Named(d.variable)) continue;
      // Above an empty SDL_VIDEODRIVER, which would otherwise win.
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, d.driver, SDL_HINT_OVERRIDE);
      const bool opened = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
      SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      if (opened) return VideoOpen::kOpened;
      fail();
    }
  }
  const std::string named = NamedText();
  if (named.empty()) {
    if (why) {
      *why = asked ? "SDL_Init(SDL_INIT_VIDEO) failed: " + failures
                   : "no display is named: neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return VideoOpen::kNoneNamed;
  }
  if (why) {
    *why = named + (named.find(" and ") == std::string::npos ? " names a display" : " name displays") +
           " that cannot be opened: " + failures;
  }
  return VideoOpen::kNamedFailed;
}

}  // namespace winsys::sdl
