// EGL context creation for the HAL device, and the once-per-process probe.
#include "platform/d3d8/hal/hal_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/windows.h"

namespace d3d8::hal {

namespace {

// The EGL display every context shares, initialised once and kept for the
// life of the process (terminating it would end every context).
struct DisplayState {
  // EGL_NO_DISPLAY here means no usable display was found; `why` then holds the reason that Create
  // passes on.
  EGLDisplay display = EGL_NO_DISPLAY;
  // True when contexts can be made current with no surface at all; otherwise each one needs a
  // pbuffer made from pbufferConfig.
  bool surfaceless = false;
  EGLConfig pbufferConfig = nullptr;
  std::string why;
};

// Finds `name` as a whole word in a space-separated list. A bare strstr would also accept a
// prefix: "EGL_EXT_platform_x" occurs inside "EGL_EXT_platform_x11", but the character after it is
// '1', so the search goes on behind it. A null list, which EGL returns when it cannot answer the
// query, counts as empty.
bool HasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

const DisplayState& Display() {
  // The lambda runs once, on the first call, and its outcome is kept even when it is a failure;
  // later calls do not try EGL again.
  static DisplayState state = [] {
    DisplayState s;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      EGLint major = 0, minor = 0;
      if (s.display != EGL_NO_DISPLAY && eglInitialize(s.display, &major, &minor)) {
        s.surfaceless = HasExtension(eglQueryString(s.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
        // Both the surfaceless platform and surfaceless contexts are needed. With just the first,
        // the code goes on to the default display, where a pbuffer stands in for the missing
        // surface.
        if (s.surfaceless) return s;
      }
    }
    s.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, &major, &minor)) {
      s.display = EGL_NO_DISPLAY;
      s.why = "no EGL display could be initialised";
      return s;
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
    EGLint found = 0;
    if (!eglChooseConfig(s.display, attributes, &s.pbufferConfig, 1, &found) || found < 1) {
      // A display without a fitting configuration is of no use to Create, so it is reported the
      // same way as having no display.
      s.display = EGL_NO_DISPLAY;
      s.why = "EGL offers no OpenGL pbuffer configuration";
    }
    return s;
  }();
  return state;
}

void* current = nullptr;  // the context last made current (one GL thread)
std::atomic<long> live{0};

// The EGL display of an X11 connection, initialised on first use.
EGLDisplay X11Display(void* x11) {
  static std::mutex lock;
  static std::vector<std::pair<void*, EGLDisplay>> known;
  std::lock_guard<std::mutex> hold(lock);
  for (const auto& [connection, display] : known) {
    // A connection whose display failed to initialise is remembered too, as EGL_NO_DISPLAY, so
    // each connection pointer is tried once.
    if (connection == x11) return display;
  }
  EGLDisplay display = EGL_NO_DISPLAY;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (HasExtension(clientExtensions, "EGL_KHR_platform_x11") ||
      HasExtension(clientExtensions, "EGL_EXT_platform_x11")) {
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x11, nullptr);
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) display = EGL_NO_DISPLAY;
  }
  known.emplace_back(x11, display);
  return display;
}

const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
// The same with the debug flag, for debug output.
const EGLint kDebugContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                          3,
                                          EGL_CONTEXT_MINOR_VERSION,
                                          3,
                                          EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                          EGL_CONTEXT_FLAGS_KHR,
                                          EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR,
                                          EGL_NONE};

// Atomic because the hook may be set on one thread while the drawing thread is reporting a
// message.
std::atomic<ProblemHook> problemHook{nullptr};

// Messages of one context's debug output that are logged; the rest only go
// to the hook, so that a fault repeated every frame cannot flood the log.
constexpr int kLoggedMessages = 20;

void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* user) {
  // `user` is the address of the context's loggedMessages_, registered in StartDebugOutput. OpenGL
  // hands it back as const, but the int itself is not const, so it may be written. The Context
  // must stay alive as long as its OpenGL context can report.
  auto* logged = static_cast<int*>(const_cast<void*>(user));
  std::string text = "d3d8: OpenGL debug output: ";
  // A negative length means that the message ends at its terminating zero.
  text.append(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
  if (*logged < kLoggedMessages) {
    ++*logged;
    // The counter is raised before the test, so the 20th message (19 becoming 20) carries the
    // notice. After that the counter stays at 20 and nothing more is logged.
    OutputDebugStringA((text + (*logged == kLoggedMessages ? " (later messages not logged)\n" : "\n")).c_str());
  }
  // Loaded once into a local, so that the pointer tested is the pointer called even if
  // SetProblemHook runs in between.
  if (ProblemHook hook = problemHook.load()) hook(text.c_str());
}

}  // namespace

bool DebugOutputBuiltIn() {
#if TORVANE_GL_DEBUG_BUILD
  return true;
#else
  return false;
#endif
}

void SetProblemHook(ProblemHook hook) { problemHook = hook; }

const char* ErrorName(unsigned error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW:
      return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW:
      return "GL_STACK_OVERFLOW";
    default:
      return "an unknown error";
  }
}

// Only errors and messages of high severity are asked for; they come
// synchronously, inside the call that caused them.
void Context::StartDebugOutput() {
  if (!epoxy_has_gl_extension("GL_KHR_debug")) {
    OutputDebugStringA("d3d8: the OpenGL context offers no debug output (KHR_debug)\n");
    return;
  }
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(&OnDebugMessage, &loggedMessages_);
  // The order of these three calls matters, since a later one overrides an earlier one where they
  // overlap. First everything is turned off, then high severity is turned on, then errors of
  // whatever severity. With the first call last, nothing would be reported.
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_HIGH, 0, nullptr, GL_TRUE);
  glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  // Setting up reports nothing of its own.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Tries the configurations in EGL's order until one yields both a window surface and a context.
// The members are set only on success, so after a failure Create can call this again on the same
// object with plain attributes.
bool Context::CreateOnWindow(const winsys::NativeWindow& window, const int* contextAttributes) {
  EGLDisplay display = X11Display(window.x11Display);
  // eglCreateContext makes a context for the API bound on this thread, which is OpenGL ES unless
  // OpenGL is bound first.
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_RED_SIZE,     8,              EGL_GREEN_SIZE,      8,
                               EGL_BLUE_SIZE,    8,              EGL_NONE};
  EGLConfig configs[64];
  EGLint found = 0;
  if (!eglChooseConfig(display, attributes, configs, 64, &found) || found < 1) return false;
  // The first configuration whose visual the window can take.
  auto native = static_cast<EGLNativeWindowType>(window.x11Window);
  for (EGLint i = 0; i < found && surface_ == nullptr; ++i) {
    EGLSurface surface = eglCreateWindowSurface(display, configs[i], native, nullptr);
    if (surface == EGL_NO_SURFACE) continue;
    EGLContext context = eglCreateContext(display, configs[i], EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
      // A window can carry one EGL surface at a time, so this one has to go before the next
      // configuration is tried on the same window.
      eglDestroySurface(display, surface);
      continue;
    }
    display_ = display;
    surface_ = surface;
    context_ = context;
  }
  if (surface_ == nullptr) return false;
  window_ = true;
  return true;
}

std::unique_ptr<Context> Context::Create(const winsys::NativeWindow* window, bool debugOutput,
                                         std::string* why) {
  debugOutput = debugOutput || DebugOutputBuiltIn();
  std::unique_ptr<Context> c(new Context);
  // A debug context where one can be made, else a plain one.
  const EGLint* attributes = debugOutput ? kDebugContextAttributes : kContextAttributes;
  // The order of the tests gives the order of attempts: the wanted attributes first, then, only if
  // those had the debug flag, the plain ones.
  if (window != nullptr && window->x11Display != nullptr &&
      (c->CreateOnWindow(*window, attributes) ||
       (debugOutput && c->CreateOnWindow(*window, kContextAttributes)))) {
    CountObjects(1);
    // MakeCurrent returns early when `current` equals the context's handle. Clearing it forces the
    // real EGL call, and since only a successful call sets it again, the comparison that follows
    // tells whether the call worked.
    current = nullptr;
    c->MakeCurrent();
    // The version is 10 * major + minor, so 33 is OpenGL 3.3. It can be asked only once a context
    // is current, hence the order of the two tests.
    if (current == c->context_ && epoxy_gl_version() >= 33) {
      if (debugOutput) c->StartDebugOutput();
      return c;
    }
    // The old object's destructor releases the context and its window surface. The fresh one has
    // window_ false, so Swap does nothing on it.
    c.reset(new Context);  // the window's context is unusable: render without it
  }
  const DisplayState& d = Display();
  if (d.display == EGL_NO_DISPLAY) {
    if (why) *why = d.why;
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (why) *why = "EGL cannot bind the OpenGL API";
    return nullptr;
  }
  c->display_ = d.display;
  EGLConfig config = d.surfaceless ? EGL_NO_CONFIG_KHR : d.pbufferConfig;
  c->context_ = eglCreateContext(d.display, config, EGL_NO_CONTEXT, attributes);
  // A driver may refuse the debug flag; the second attempt gives up debug output rather than the
  // whole context.
  if (c->context_ == EGL_NO_CONTEXT && debugOutput)
    c->context_ = eglCreateContext(d.display, config, EGL_NO_CONTEXT, kContextAttributes);
  if (c->context_ == EGL_NO_CONTEXT) {
    c->context_ = nullptr;
    if (why) *why = "EGL could not create an OpenGL 3.3 core context";
    return nullptr;
  }
  if (!d.surfaceless) {
    // The pbuffer exists only so that the context can be made current; 1 x 1 is enough because
    // drawing goes to framebuffer objects.
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    c->surface_ = eglCreatePbufferSurface(d.display, d.pbufferConfig, size);
    if (c->surface_ == EGL_NO_SURFACE) {
      c->surface_ = nullptr;
      if (why) *why = "EGL could not create a pbuffer";
      return nullptr;
    }
  }
  CountObjects(1);
  current = nullptr;
  c->MakeCurrent();
  if (current != c->context_) {
    if (why) *why = "EGL could not make the OpenGL context current";
    return nullptr;
  }
  if (debugOutput && epoxy_gl_version() >= 33) c->StartDebugOutput();
  return c;
}

Context::~Context() {
  if (context_ != nullptr) {
    // EGL puts off destroying a context that is still current, so it is released first. Clearing
    // `current` also keeps a later context that gets the same handle value from being taken for
    // this one.
    if (current == context_) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      current = nullptr;
    }
    eglDestroyContext(display_, context_);
    CountObjects(-1);
  }
  if (surface_ != nullptr) eglDestroySurface(display_, surface_);
}

void Context::WindowSize(int* width, int* height) const {
  // The zeros are what the caller gets if a query fails.
  EGLint w = 0, h = 0;
  eglQuerySurface(display_, surface_, EGL_WIDTH, &w);
  eglQuerySurface(display_, surface_, EGL_HEIGHT, &h);
  *width = w;
  *height = h;
}

void Context::Swap(int interval) {
  if (!window_) return;
  // eglSwapInterval acts on the surface bound to the current context, so this context must be
  // current before the interval is set.
  MakeCurrent();
  // interval_ starts at -1, so the first swap with an interval of 0 or more sets it; after that
  // EGL is called only for a change.
  if (interval != interval_) {
    eglSwapInterval(display_, interval);
    interval_ = interval;
  }
  eglSwapBuffers(display_, surface_);
}

void Context::MakeCurrent() {
  if (current == context_) return;
  EGLSurface s = surface_ != nullptr ? surface_ : EGL_NO_SURFACE;
  // On failure `current` keeps its old value, so the next call tries again.
  if (eglMakeCurrent(display_, s, s, context_)) current = context_;
}

long LiveObjects() { return live.load(); }
void CountObjects(long n) { live += n; }

const GlInfo& ProbeGl() {
  static std::once_flag once;
  static GlInfo info;
  std::call_once(once, [] {
    std::string why;
    // The probe's context becomes current here and is destroyed when the lambda returns, which
    // leaves no context current. Another context in use on this thread must call MakeCurrent again
    // after the first ProbeGl.
    std::unique_ptr<Context> c = Context::Create(nullptr, false, &why);
    if (!c) {
      info.why = why;
      return;
    }
    if (epoxy_gl_version() < 33) {
      info.why = "the OpenGL context is older than 3.3";
      return;
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Copied into strings because OpenGL's own text need not outlive the context; a null answer
    // becomes an empty string.
    info.renderer = renderer ? renderer : "";
    info.version = version ? version : "";
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.maxTextureSize);
    glGetIntegerv(GL_MAX_SAMPLES, &info.maxSamples);
    info.bgraVertices = true;
    // Set last, after every value has been read; the early returns leave it false and `why`
    // filled.
    info.available = true;
  });
  return info;
}

}  // namespace d3d8::hal
