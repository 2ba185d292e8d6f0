// The benchmarks' OpenGL context: the HAL device's context code, reached
// without a device.
#include "bench/d3d8/bench_gl.h"

#include <cstdlib>

#if TORVANE_HAVE_HAL
#include <epoxy/gl.h>

#include "platform/d3d8/hal/hal_context.h"
#endif

namespace bench_gl {

#if TORVANE_HAVE_HAL
// Create gets a context from the HAL's own code, reads the renderer's name from it and returns
// both in one object, or null with the reason in `why`. Errors asks whichever context is current,
// so one must be current when it is called. Impl keeps the HAL's types out of the header, and a
// second set of definitions below serves builds without the HAL, where Create fails every time.
struct Context::Impl {
  std::unique_ptr<d3d8::hal::Context> context;
};

std::unique_ptr<Context> Context::Create(std::string* why) {
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<Context> out(new Context());
  out->impl_ = std::make_unique<Impl>();
  out->impl_->context = d3d8::hal::Context::Create(nullptr, false, why);
  if (!out->impl_->context) return nullptr;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer == nullptr) {
    const std::string errors = Errors("OpenGL");
    *why = "glGetString(GL_RENDERER) failed" + (errors.empty() ? std::string() : " (" + errors + ")");
    return nullptr;
  }
  out->renderer_ = renderer;
  return out;
}

void Context::MakeCurrent() { impl_->context->MakeCurrent(); }

std::string Errors(const char* what) {
  std::string problem;
  // Each flag once; a lost context may report one for ever.
  for (int i = 0; i < 8; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    problem += (problem.empty() ? std::string(what) + ": " : std::string(", ")) + d3d8::hal::ErrorName(e);
  }
  return problem;
}
#else
struct Context::Impl {};

std::unique_ptr<Context> Context::Create(std::string* why) {
  *why = "this build has no OpenGL";
  return nullptr;
}

void Context::MakeCurrent() {}

std::string Errors(const char*) { return {}; }
#endif

// Defaulted here, not in the header, because unique_ptr can delete an Impl only where its
// definition is known.
Context::~Context() = default;

std::string Context::LlvmpipeThreads() {
  const char* threads = std::getenv("LP_NUM_THREADS");
  return threads != nullptr ? threads : "unset";
}

}  // namespace bench_gl
