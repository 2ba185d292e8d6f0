// Choice of the backend from TORVANE_PLATFORM: sdl when a display can be
// opened (the default), headless otherwise or when asked for.
#include <cstdlib>

#include "platform/win32/backend.h"
#include "platform/win32/display.h"
#include "platform/win32/headless/headless_backend.h"
#include "platform/win32/layer.h"
#include "platform/win32/startup.h"
#if TORVANE_HAVE_SDL
#include "platform/win32/sdl/sdl_backend.h"
#endif

namespace winsys::detail {

BOOL CreateBackendFromEnvironment(std::unique_ptr<Backend>* out, std::string* message) {
  headless::KeepStandardStreamsOpen();
  const char* env = std::getenv("TORVANE_PLATFORM");
  const std::string platform = env ? env : "";
  if (!platform.empty() && platform != "headless" && platform != "sdl") {
    if (message) {
      *message = "TORVANE_PLATFORM=\"" + EscapedText(platform, 60) +
                 "\" is not a known platform: expected headless or sdl";
    }
    return FALSE;
  }
  // Every setting is checked whichever backend runs.
  headless::Config config;
  if (!headless::ConfigFromEnvironment(&config, message)) return FALSE;
  std::string note;
  if (platform != "headless") {
#if TORVANE_HAVE_SDL
    sdl::Config sdlConfig;
    const char* box = std::getenv("TORVANE_MSGBOX");
    sdlConfig.answerBoxes = box && box[0];
    sdlConfig.policy = config.policy;
    sdlConfig.script = config.script;
    std::string why;
    bool named = false;
    if (sdl::CreateSdlBackend(sdlConfig, out, &why, &named)) {
      if (message) message->clear();
      return TRUE;
    }
    // Asked for a real window on a display that is named but cannot be
    // opened: a bad setting, not a reason to run off-screen.
    if (platform == "sdl" && named) {
      if (message) *message = "TORVANE_PLATFORM=\"sdl\" asks for a display, but " + why;
      return FALSE;
    }
#else
    const std::string why = "this build has no SDL backend";
#endif
    note = "winsys: no display could be opened (" + why + "); using the headless backend\n";
  }
  auto backend = std::make_unique<headless::HeadlessBackend>(config);
  if (!note.empty()) backend->SetStandIn();
  *out = std::move(backend);
  if (message) *message = note;
  return TRUE;
}

}  // namespace winsys::detail

namespace winsys {

BOOL RunningWithoutDisplay() { return detail::Layer().backend->StandIn() ? TRUE : FALSE; }

BOOL DisplaysAreReal() {
  const auto& backend = detail::Layer().backend;
  return backend && backend->HasRealDisplay() ? TRUE : FALSE;
}

}  // namespace winsys
