// The OpenGL 3.3 core context the HAL device draws with. The device renders
// into framebuffer objects of its own. On an X11 window the context is made
// on EGL's X11 platform with a surface on the window, which the device
// presents into; elsewhere it has no window: EGL on Mesa's surfaceless
// platform where there is one, else EGL's default display with a 1 x 1
// pbuffer.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/display.h"

namespace d3d8::hal {

// What OpenGL offers on this machine, found once per process.
struct GlInfo {
  bool available = false;
  std::string renderer;  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string version;   // GL_VERSION
  std::string why;       // when not available: the reason
  int maxTextureSize = 0;
  int maxSamples = 0;         // GL_MAX_SAMPLES
  bool bgraVertices = false;  // always true on 3.3 core; kept for the probe's log
};
const GlInfo& ProbeGl();

// OpenGL objects (contexts, textures, renderbuffers, framebuffers, buffers,
// vertex arrays, programs) the HAL devices of this process hold now.
long LiveObjects();
// Book-keeping of LiveObjects: `n` objects made (n > 0) or deleted (n < 0).
void CountObjects(long n);

// OpenGL's own checks of what the HAL asks of it. Debug output (KHR_debug
// on a debug context) is on in debug and sanitizer builds and when the
// device type asks for it (TORVANE_GL_DEBUG=1): every OpenGL error and every
// message of high severity is logged at the call that caused it and handed
// to the problem hook.
bool DebugOutputBuiltIn();
// Called on the drawing thread for each such message, inside the GL call
// that caused it (null: none). The test API installs one so that the test
// that caused a message fails.
using ProblemHook = void (*)(const char* message);
void SetProblemHook(ProblemHook hook);

// The name of an OpenGL error code ("GL_INVALID_OPERATION"), or "an unknown
// error".
const char* ErrorName(unsigned error);

class Context {
 public:
  // A new context, current on return; null with `why` set when none can be
  // made. With `window` (an X11 window) it presents there when it can. With
  // `debugOutput` it is a debug context reporting through the problem hook
  // (where the driver offers KHR_debug).
  static std::unique_ptr<Context> Create(const winsys::NativeWindow* window, bool debugOutput, std::string* why);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  // Makes the context current on this thread (cheap when it already is).
  void MakeCurrent();
  // TRUE when the context has a window surface to present into.
  bool HasWindow() const { return window_; }
  // The window surface's size in pixels.
  void WindowSize(int* width, int* height) const;
  // Shows the window surface's back buffer, waiting for `interval` retraces.
  void Swap(int interval);

 private:
  Context() = default;
  bool CreateOnWindow(const winsys::NativeWindow& window, const int* contextAttributes);
  void StartDebugOutput();
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  bool window_ = false;
  int interval_ = -1;  // the swap interval last set
  int loggedMessages_ = 0;  // of the debug output
};

}  // namespace d3d8::hal
