// An OpenGL 3.3 core context for benchmarks that draw with OpenGL directly,
// made as the HAL device makes its own when it has no window (EGL on Mesa's
// surfaceless platform, else a 1 x 1 pbuffer), and the check that turns
// OpenGL's error flags into a message.
//
// On Mesa's llvmpipe the rasteriser's threads are LP_NUM_THREADS (0: the
// calling thread draws; unset: one per processor), read once per process
// when the first context is made: a run compares one setting, and runs of
// other settings are processes of their own.
#pragma once

#include <memory>
#include <string>

namespace bench_gl {

class Context {
 public:
  // Null with `why` set when no OpenGL 3.3 core context can be made (or
  // the build has no OpenGL).
  static std::unique_ptr<Context> Create(std::string* why);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  // Makes the context current on this thread.
  void MakeCurrent();
  // GL_RENDERER, and LP_NUM_THREADS as the process has it ("unset").
  const std::string& renderer() const { return renderer_; }
  static std::string LlvmpipeThreads();

 private:
  Context() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string renderer_;
};

// Empty when OpenGL's error flags are clear; else "`what`: " and the
// errors' names. Reads (and so clears) every flag set.
std::string Errors(const char* what);

}  // namespace bench_gl
