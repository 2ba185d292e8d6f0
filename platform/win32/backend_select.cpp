// Choice of the backend from TORVANE_PLATFORM.
#include <cstdlib>

#include "platform/win32/backend.h"
#include "platform/win32/headless/headless_backend.h"

namespace winsys::detail {

BOOL CreateBackendFromEnvironment(std::unique_ptr<Backend>* out, std::string* message) {
  const char* env = std::getenv("TORVANE_PLATFORM");
  const std::string platform = env ? env : "";
  std::string note;
  if (platform == "sdl") {
    note = "winsys: TORVANE_PLATFORM=sdl: this build has no SDL backend; using the headless backend\n";
  } else if (!platform.empty() && platform != "headless") {
    if (message) {
      *message = "TORVANE_PLATFORM=\"" + platform + "\" is not a known platform: expected headless or sdl";
    }
    return FALSE;
  }
  headless::Config config;
  if (!headless::ConfigFromEnvironment(&config, message)) return FALSE;
  *out = std::make_unique<headless::HeadlessBackend>(config);
  if (message) *message = note;
  return TRUE;
}

}  // namespace winsys::detail
