// Bringing SDL's video up on the display the environment names, without
// letting SDL wander through drivers that have none (its Wayland driver
// then complains on standard error, and its offscreen driver is no display
// to us).
#pragma once

#include <string>

namespace winsys::sdl {

enum class VideoOpen {
  kOpened,       // SDL's video subsystem is up on a display
  kNoneNamed,    // neither DISPLAY nor WAYLAND_DISPLAY names a display
  kNamedFailed,  // a display is named and could not be opened
};

// Initialises SDL's video subsystem: with SDL_VIDEODRIVER set, on the
// driver it asks for; otherwise on X11 when DISPLAY is set, then on Wayland
// when WAYLAND_DISPLAY is set, and on nothing else. Anything but kOpened
// comes with the reason in `why`, naming the display that failed
// (DISPLAY=":99" ...), and leaves the subsystem down.
VideoOpen OpenSdlVideo(std::string* why);

}  // namespace winsys::sdl
