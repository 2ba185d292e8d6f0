// The OpenGL 3.3 core context the HAL device draws with. It has no window:
// EGL on Mesa's surfaceless platform where there is one, else EGL's default
// display with a 1 x 1 pbuffer. The device renders into framebuffer objects
// of its own, so the same context serves the SDL desktop and the headless
// backend.
#pragma once

#include <memory>
#include <string>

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

class Context {
 public:
  // A new context, current on return; null with `why` set when none can be made.
  static std::unique_ptr<Context> Create(std::string* why);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  // Makes the context current on this thread (cheap when it already is).
  void MakeCurrent();

 private:
  Context() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
};

}  // namespace d3d8::hal
