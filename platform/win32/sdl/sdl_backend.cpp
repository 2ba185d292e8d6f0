// The SDL2 backend.
#include "platform/win32/sdl/sdl_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/win32/posix/stop_signals.h"
#include "platform/win32/resources.h"
#include "platform/win32/sdl/boxes.h"
#include "platform/win32/sdl/video_open.h"
#include "platform/win32/windows.h"

namespace winsys::sdl {
namespace {

// Our own moves and sizes come back from the window system as events; for
// this long after one, an event that disagrees with it is taken as a stale
// one of an earlier request, not as the user's.
constexpr ULONGLONG kOwnChangeMs = 300;
// The window manager's changes are taken as settled once no move, size or
// state event has come for this long: a maximise (a move, a size and a
// state) reaches the program as one place.
constexpr ULONGLONG kSettleMs = 100;
// How long an idle poll waits for input when the program has nothing to do.
constexpr int kIdleWaitMs = 2;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// SDL's pixel format as bits per pixel the way the window system counts
// them: a 32-bit pixel with 24 bits of colour is 32.
DisplayMode FromSdl(const SDL_DisplayMode& m) {
  DisplayMode d;
  d.width = static_cast<DWORD>(m.w);
  d.height = static_cast<DWORD>(m.h);
  d.refreshRate = m.refresh_rate > 0 ? static_cast<DWORD>(m.refresh_rate) : 0;
  const int bytes = SDL_BYTESPERPIXEL(m.format);
  if (bytes == 4) {
    d.bitsPerPixel = 32;
  } else if (bytes == 3) {
    d.bitsPerPixel = 24;
  } else if (bytes == 2) {
    d.bitsPerPixel = 16;
    d.format16 = SDL_BITSPERPIXEL(m.format) == 15 || m.format == SDL_PIXELFORMAT_ARGB1555 ? 555 : 565;
  } else {
    d.bitsPerPixel = static_cast<DWORD>(SDL_BITSPERPIXEL(m.format));
  }
  return d;
}

bool SameMode(const DisplayMode& a, const DisplayMode& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         a.refreshRate == b.refreshRate && a.format16 == b.format16;
}

// The depth of the X screen that `window` is on; 0 when not on X11. SDL
// reports no usable mode for a palettised (8-bit) X screen, whose depth the
// start-up check must still see.
DWORD X11ScreenDepth(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  ::Display* display = info.info.x11.display;
  return static_cast<DWORD>(DefaultDepth(display, DefaultScreen(display)));
#else
  (void)window;
  return 0;
#endif
}

winsys::Display ReadDisplay(int index, SDL_Window* probe) {
  winsys::Display d;
  const char* name = SDL_GetDisplayName(index);
  d.name = name && name[0] ? name : "Display " + std::to_string(index + 1);
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(index, &desktop) == 0) d.desktop = FromSdl(desktop);
  if (d.desktop.bitsPerPixel == 0) d.desktop.bitsPerPixel = X11ScreenDepth(probe);
  const int count = SDL_GetNumDisplayModes(index);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(index, i, &m) != 0) continue;
    const DisplayMode mode = FromSdl(m);
    if (std::none_of(d.modes.begin(), d.modes.end(), [&](const DisplayMode& x) { return SameMode(x, mode); }))
      d.modes.push_back(mode);
  }
  if (d.modes.empty() && d.desktop.width > 0) d.modes.push_back(d.desktop);
  SDL_Rect b{};
  if (SDL_GetDisplayBounds(index, &b) == 0) d.bounds = RECT{b.x, b.y, b.x + b.w, b.y + b.h};
  const char* driver = SDL_GetCurrentVideoDriver();
  char text[256];
  std::snprintf(text, sizeof(text), "%s: desktop %ux%u at %u bits per pixel, %zu full-screen modes (SDL %s)",
                d.name.c_str(), static_cast<unsigned>(d.desktop.width),
                static_cast<unsigned>(d.desktop.height), static_cast<unsigned>(d.desktop.bitsPerPixel),
                d.modes.size(), driver ? driver : "video");
  d.description = text;
  return d;
}

// Nearest-pixel copy of a `sw` x `sh` picture onto `dw` x `dh` pixels; a
// straight copy when the sizes agree.
void Scale(const DWORD* src, int sw, int sh, DWORD* dst, int dw, int dh) {
  if (sw == dw && sh == dh) {
    std::memcpy(dst, src, static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * sizeof(DWORD));
    return;
  }
  for (int y = 0; y < dh; ++y) {
    const DWORD* row = src + static_cast<std::size_t>(static_cast<long long>(y) * sh / dh) * sw;
    DWORD* out = dst + static_cast<std::size_t>(y) * dw;
    for (int x = 0; x < dw; ++x) out[x] = row[static_cast<long long>(x) * sw / dw];
  }
}

// Puts a `w` x `h` picture (0xAARRGGBB) on a window's pixel surface,
// scaled to the surface's size. FALSE with SDL's reason in `error`.
bool PutPixels(SDL_Window* window, const DWORD* pixels, int w, int h, std::string* error) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s) {
    *error = std::string("SDL_GetWindowSurface failed: ") + SDL_GetError();
    return false;
  }
  if (s->w <= 0 || s->h <= 0) return true;
  std::vector<DWORD> scaled;
  const DWORD* src = pixels;
  if (s->w != w || s->h != h) {
    scaled.resize(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h));
    Scale(pixels, w, h, scaled.data(), s->w, s->h);
    src = scaled.data();
  }
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  SDL_ConvertPixels(s->w, s->h, SDL_PIXELFORMAT_ARGB8888, src, s->w * 4, s->format->format, s->pixels,
                    s->pitch);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  if (SDL_UpdateWindowSurface(window) != 0) {
    *error = std::string("SDL_UpdateWindowSurface failed: ") + SDL_GetError();
    return false;
  }
  return true;
}

void Log(const std::string& text) { detail::DebugOutput("winsys: sdl: " + text + "\n"); }

// Gives a window an icon: in its frame and, through the window manager, in
// the task bar. FALSE when the icon has no image or SDL refused it.
bool GiveIcon(SDL_Window* window, HICON icon) {
  IconResource image;
  if (!GetIconImage(icon, &image)) return false;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), image.width, image.height, 32,
                                                      image.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!s) {
    Log(std::string("the window icon could not be made: ") + SDL_GetError());
    return false;
  }
  SDL_SetWindowIcon(window, s);
  SDL_FreeSurface(s);
  return true;
}

std::string HandleText(HWND handle) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", static_cast<void*>(handle));
  return text;
}

// Puts an X11 window at a place and size of our choosing. SDL asks the
// window manager for full screen and back; without a window manager (a
// bare X server such as Xvfb) nobody answers, so the window is placed
// directly as well. Under a window manager this agrees with what it did.
void PlaceX11Window(SDL_Window* window, int x, int y, int w, int h) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XMoveResizeWindow(info.info.x11.display, info.info.x11.window, x, y, static_cast<unsigned>(w),
                    static_cast<unsigned>(h));
  XRaiseWindow(info.info.x11.display, info.info.x11.window);
  XSync(info.info.x11.display, False);
#else
  (void)window, (void)x, (void)y, (void)w, (void)h;
#endif
}

// Where a window's client area is on the screen: the X server's own answer
// on X11 (SDL's record may still hold a size that it asked for and the
// window manager did not give), else SDL's.
RECT ScreenClientRect(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    ::Display* display = info.info.x11.display;
    XWindowAttributes a;
    int x = 0, y = 0;
    ::Window child = 0;
    if (XGetWindowAttributes(display, info.info.x11.window, &a) &&
        XTranslateCoordinates(display, info.info.x11.window, a.root, 0, 0, &x, &y, &child))
      return RECT{x, y, x + a.width, y + a.height};
  }
#endif
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  return RECT{x, y, x + w, y + h};
}

// "window H<how>: client area WxH at (X,Y)"
void LogClientArea(HWND handle, const char* how, const RECT& c) {
  char text[200];
  std::snprintf(text, sizeof(text), "window %p%s: client area %dx%d at (%d,%d)", static_cast<void*>(handle),
                how, Width(c), Height(c), static_cast<int>(c.left), static_cast<int>(c.top));
  Log(text);
}

}  // namespace

BOOL CreateSdlBackend(const Config& config, std::unique_ptr<detail::Backend>* out, std::string* why, bool* named) {
  // The program handles its own signals; SDL would turn them into quit events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Pictures go to the window's own pixel surface, pixel for pixel. (An
  // accelerated one would go through a renderer that may re-create the
  // window, losing its place, and filter what it shows.)
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const VideoOpen video = OpenSdlVideo(why);
  if (named) *named = video == VideoOpen::kNamedFailed;
  if (video != VideoOpen::kOpened) return FALSE;
  // SDL falls back to drawing into memory when it finds no display; that is
  // no display to us, unless SDL_VIDEODRIVER asked for it by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && std::strcmp(asked, driver) == 0)) {
    if (why) *why = std::string("SDL found no display, only its ") + driver + " video driver";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return FALSE;
  }
  if (SDL_GetNumVideoDisplays() < 1) {
    if (why) *why = "SDL reports no display";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return FALSE;
  }
  SDL_Window* first = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!first) {
    if (why) *why = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return FALSE;
  }
  *out = std::make_unique<SdlBackend>(config, first);
  return TRUE;
}

SdlBackend::SdlBackend(const Config& config, SDL_Window* first)
    : spare_(first), script_(config.script), answerBoxes_(config.answerBoxes), policy_(config.policy) {
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    displays_.push_back(ReadDisplay(i, first));
    current_.push_back(displays_.back().desktop);
  }
  lastStepMs_ = NowMs();
}

SdlBackend::~SdlBackend() {
  for (OpenBox& b : boxes_) CloseBox(b);
  for (auto& [handle, w] : windows_) {
    if (w.sdl) SDL_DestroyWindow(w.sdl);
  }
  if (spare_) SDL_DestroyWindow(spare_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

ULONGLONG SdlBackend::ClockFrequency() const { return SDL_GetPerformanceFrequency(); }
ULONGLONG SdlBackend::ClockCounter() const { return SDL_GetPerformanceCounter(); }
ULONGLONG SdlBackend::NowMs() const { return SDL_GetTicks64(); }
void SdlBackend::Sleep(DWORD milliseconds) { SDL_Delay(milliseconds); }

DisplayMode SdlBackend::CurrentMode(int index) const { return current_.at(static_cast<std::size_t>(index)); }

SdlBackend::Win* SdlBackend::Find(HWND window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

SdlBackend::Win* SdlBackend::FindById(unsigned id, HWND* handle) {
  for (auto& [h, w] : windows_) {
    if (w.id == id) {
      if (handle) *handle = h;
      return &w;
    }
  }
  return nullptr;
}

// --- Windows ------------------------------------------------------------------

void SdlBackend::WindowChanged(HWND window, const detail::WindowView& view) {
  auto it = windows_.find(window);
  if (it == windows_.end()) {
    Win w;
    if (spare_) {
      w.sdl = spare_;
      spare_ = nullptr;
    } else {
      w.sdl = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
      if (!w.sdl) Log(std::string("SDL_CreateWindow failed: ") + SDL_GetError());
    }
    w.id = w.sdl ? SDL_GetWindowID(w.sdl) : 0;
    it = windows_.emplace(window, std::move(w)).first;
  }
  Win& w = it->second;
  const detail::WindowView before = w.view;
  w.view = view;
  if (!w.sdl) return;
  if (before.title != view.title) SDL_SetWindowTitle(w.sdl, view.title.c_str());
  if (view.icon && view.icon != w.iconShown && GiveIcon(w.sdl, view.icon)) w.iconShown = view.icon;
  // A window the program un-maximises (a new size of its own) leaves the
  // window manager's maximised state first; one it maximises enters it.
  const bool sdlMaximised = (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MAXIMIZED) != 0;
  if (view.visible && !view.minimised && !before.minimised && !w.fullScreen) {
    if (view.maximised && !before.maximised && !sdlMaximised) {
      SDL_MaximizeWindow(w.sdl);
    } else if (!view.maximised && before.maximised && sdlMaximised) {
      SDL_RestoreWindow(w.sdl);
    }
  }
  ApplyGeometry(window, w, false);
  if (view.visible && !w.shown) {
    SDL_ShowWindow(w.sdl);
    w.shown = true;
    Draw(w);
  } else if (!view.visible && w.shown) {
    SDL_HideWindow(w.sdl);
    w.shown = false;
  }
  const bool sdlMinimised = (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MINIMIZED) != 0;
  if (view.visible && view.minimised && !before.minimised && !sdlMinimised) {
    SDL_MinimizeWindow(w.sdl);
  } else if (view.visible && !view.minimised && before.minimised && sdlMinimised) {
    SDL_RestoreWindow(w.sdl);
  }
}

// Gives SDL the client geometry of the core's window (size and place on the
// screen), unless the window is full screen or minimised. Not while a place
// from the window manager is on its way to the core, unless forced.
void SdlBackend::ApplyGeometry(HWND handle, Win& w, bool force) {
  if (w.fullScreen || w.view.minimised) return;
  const RECT& c = w.view.clientRect;
  if (Width(c) <= 0 || Height(c) <= 0) return;
  if (!force && (w.placing || SameRect(c, w.applied))) return;
  const RECT now = ScreenClientRect(w.sdl);
  if (Width(now) != Width(c) || Height(now) != Height(c)) SDL_SetWindowSize(w.sdl, Width(c), Height(c));
  if (now.left != c.left || now.top != c.top) SDL_SetWindowPosition(w.sdl, c.left, c.top);
  w.applied = c;
  w.appliedAt = NowMs();
  LogClientArea(handle, "", c);
  if (w.shown) Draw(w);
}

void SdlBackend::WindowDestroyed(HWND window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  Win& w = it->second;
  if (w.fullScreen && w.fullScreenDisplay >= 0)
    current_[static_cast<std::size_t>(w.fullScreenDisplay)] =
        displays_[static_cast<std::size_t>(w.fullScreenDisplay)].desktop;
  if (w.sdl) SDL_DestroyWindow(w.sdl);
  windows_.erase(it);
}

// --- Pictures -------------------------------------------------------------------

void SdlBackend::Present(HWND window, const DWORD* pixels, int width, int height, int pitch, bool opaque) {
  ++frames_;
  lastStepMs_ = NowMs();
  idleArmed_ = false;
  Win* w = Find(window);
  if (!w) return;
  w->picture.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const DWORD* from = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
    DWORD* to = w->picture.data() + static_cast<std::size_t>(y) * width;
    if (opaque) {
      for (int x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
    } else {
      std::memcpy(to, from, static_cast<std::size_t>(width) * sizeof(DWORD));
    }
  }
  w->pictureW = width;
  w->pictureH = height;
  w->showing = Showing::Picture;
  Draw(*w);
}

// The picture's room is made with the device, so that presenting needs no
// memory; a window that is gone needs none.
bool SdlBackend::PreparePresent(HWND window, int width, int height) {
  Win* w = Find(window);
  if (!w || width <= 0 || height <= 0) return true;
  try {
    w->picture.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool SdlBackend::GetNativeWindow(HWND window, NativeWindow* out) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Win* w = Find(window);
  if (!w || !w->sdl) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w->sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  out->x11Display = info.info.x11.display;
  out->x11Window = info.info.x11.window;
  return true;
#else
  (void)window, (void)out;
  return false;
#endif
}

void SdlBackend::PresentedNatively(HWND window) {
  ++frames_;
  lastStepMs_ = NowMs();
  idleArmed_ = false;
  if (Win* w = Find(window)) w->showing = Showing::Native;
}

void SdlBackend::WaitForRetrace(HWND window) {
  Win* w = Find(window);
  if (!w || !w->sdl) return;
  const int display = SDL_GetWindowDisplayIndex(w->sdl);
  SDL_DisplayMode mode{};
  int hz = 60;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    hz = mode.refresh_rate;
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 period = frequency / static_cast<Uint64>(hz);
  const Uint64 now = SDL_GetPerformanceCounter();
  const Uint64 due = lastRetrace_ + period;
  // Late by a whole period or more: the next retrace is counted from now.
  if (lastRetrace_ == 0 || now >= due + period) {
    lastRetrace_ = now;
    return;
  }
  if (now < due) {
    const Uint64 ms = (due - now) * 1000 / frequency;
    if (ms > 1) SDL_Delay(static_cast<Uint32>(ms - 1));
    while (SDL_GetPerformanceCounter() < due) SDL_Delay(0);
  }
  lastRetrace_ = due;
}

// GDI drawing reaches the screen at once, over whatever the window showed.
void SdlBackend::SurfaceChanged(HWND window, const DWORD* pixels, int width, int height) {
  Win* w = Find(window);
  if (!w) return;
  const RECT& wr = w->view.windowRect;
  const RECT& cr = w->view.clientRect;
  const int ox = cr.left - wr.left, oy = cr.top - wr.top;
  const int cw = std::min(Width(cr), width - ox), ch = std::min(Height(cr), height - oy);
  if (ox < 0 || oy < 0 || cw <= 0 || ch <= 0) return;
  w->picture.resize(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch));
  for (int y = 0; y < ch; ++y) {
    std::memcpy(w->picture.data() + static_cast<std::size_t>(y) * cw,
                pixels + static_cast<std::size_t>(y + oy) * width + ox,
                static_cast<std::size_t>(cw) * sizeof(DWORD));
  }
  w->pictureW = cw;
  w->pictureH = ch;
  w->showing = Showing::Surface;
  Draw(*w);
}

// Shows the window's current content, scaled to its client area.
void SdlBackend::Draw(Win& w) {
  if (!w.sdl || !w.shown || w.view.minimised || w.showing == Showing::Nothing ||
      w.showing == Showing::Native || w.picture.empty())
    return;
  std::string error;
  if (!PutPixels(w.sdl, w.picture.data(), w.pictureW, w.pictureH, &error) && !w.warnedSurface) {
    Log(error);
    w.warnedSurface = true;
  }
}

// --- Full screen ---------------------------------------------------------------

BOOL SdlBackend::SetMode(int index, HWND window, const DisplayMode* mode) {
  if (index < 0 || static_cast<std::size_t>(index) >= displays_.size()) return FALSE;
  Win* w = Find(window);
  if (mode) {
    SDL_DisplayMode chosen{};
    bool found = false;
    const int count = SDL_GetNumDisplayModes(index);
    for (int i = 0; i < count && !found; ++i) {
      SDL_DisplayMode m{};
      if (SDL_GetDisplayMode(index, i, &m) != 0) continue;
      const DisplayMode d = FromSdl(m);
      if (d.width == mode->width && d.height == mode->height && d.bitsPerPixel == mode->bitsPerPixel &&
          (mode->refreshRate == 0 || d.refreshRate == mode->refreshRate) &&
          (mode->format16 == 0 || d.format16 == mode->format16)) {
        chosen = m;
        found = true;
      }
    }
    if (!found) {
      // A display without a mode list offers its desktop mode.
      SDL_DisplayMode desk{};
      if (SDL_GetDesktopDisplayMode(index, &desk) != 0 || FromSdl(desk).width != mode->width ||
          FromSdl(desk).height != mode->height)
        return FALSE;
      chosen = desk;
    }
    if (w && w->sdl) {
      if (!w->fullScreen) {
        SDL_SetWindowPosition(w->sdl, SDL_WINDOWPOS_CENTERED_DISPLAY(index),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(index));
      }
      if (SDL_SetWindowDisplayMode(w->sdl, &chosen) != 0 ||
          SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN) != 0) {
        Log(std::string("full screen refused: ") + SDL_GetError());
        if (!w->fullScreen) ApplyGeometry(window, *w, true);
        return FALSE;
      }
      w->fullScreen = true;
      w->fullScreenDisplay = index;
      const Display& d = displays_[static_cast<std::size_t>(index)];
      PlaceX11Window(w->sdl, d.bounds.left, d.bounds.top, chosen.w, chosen.h);
    }
    current_[static_cast<std::size_t>(index)] = *mode;
    char text[160];
    std::snprintf(text, sizeof(text), "full screen %ux%u at %u bits per pixel on display %d",
                  static_cast<unsigned>(mode->width), static_cast<unsigned>(mode->height),
                  static_cast<unsigned>(mode->bitsPerPixel), index + 1);
    Log(text);
    if (w) Draw(*w);
    return TRUE;
  }
  if (w && w->sdl && w->fullScreen) {
    if (SDL_SetWindowFullscreen(w->sdl, 0) != 0) {
      Log(std::string("leaving full screen failed: ") + SDL_GetError());
      return FALSE;
    }
    w->fullScreen = false;
    w->fullScreenDisplay = -1;
    Log("back to the desktop mode");
    const RECT& c = w->view.clientRect;
    if (w->view.maximised && !w->view.minimised) {
      // The window manager gives a maximised window its place again.
      SDL_MaximizeWindow(w->sdl);
    } else {
      if (!w->view.minimised && Width(c) > 0 && Height(c) > 0)
        PlaceX11Window(w->sdl, c.left, c.top, Width(c), Height(c));
      ApplyGeometry(window, *w, true);
    }
  }
  current_[static_cast<std::size_t>(index)] = displays_[static_cast<std::size_t>(index)].desktop;
  return TRUE;
}

// --- Cursor ----------------------------------------------------------------------

void SdlBackend::CursorChanged(const detail::CursorView& view) {
  cursor_ = view;
  SDL_ShowCursor(view.visible ? SDL_ENABLE : SDL_DISABLE);
  for (auto& [handle, w] : windows_) {
    if (!w.sdl) continue;
    if (!view.clipped) {
      SDL_SetWindowMouseRect(w.sdl, nullptr);
      continue;
    }
    // ClipCursor in screen coordinates; SDL confines within one window.
    const RECT& c = w.view.clientRect;
    const LONG l = std::max(view.clip.left, c.left), t = std::max(view.clip.top, c.top);
    const LONG r = std::min(view.clip.right, c.right), b = std::min(view.clip.bottom, c.bottom);
    if (r <= l || b <= t) {
      SDL_SetWindowMouseRect(w.sdl, nullptr);
      continue;
    }
    const SDL_Rect rect{static_cast<int>(l - c.left), static_cast<int>(t - c.top), static_cast<int>(r - l),
                        static_cast<int>(b - t)};
    SDL_SetWindowMouseRect(w.sdl, &rect);
  }
}

// --- Message boxes ----------------------------------------------------------------

void SdlBackend::BeginMessageBox(const detail::MessageBoxRequest& request) {
  boxes_.emplace_back();
  OpenBox& box = boxes_.back();
  if (answerBoxes_) {
    box.answer = headless::PolicyAnswer(policy_, request.type);
    return;
  }
  // The keys held when the box opened are released: their key-up goes to
  // the box.
  ReleaseKeys();
  box.view = std::make_unique<BoxView>(request.type, request.text);
  if (OpenBoxWindow(box, request)) return;

  // No window for the box: SDL's own box, which blocks until answered.
  const BoxLayout& layout = box.view->Layout();
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (const BoxButton& b : layout.buttons) {
    SDL_MessageBoxButtonData d{};
    d.flags = (b.returnKey ? static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) : 0u) |
              (b.escapeKey ? static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) : 0u);
    d.buttonid = b.answer;
    d.text = b.text;
    buttons.push_back(d);
  }
  SDL_MessageBoxData data{};
  data.flags = layout.icon == BoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
               : layout.icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                 : SDL_MESSAGEBOX_INFORMATION;
  data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.title = request.caption.c_str();
  data.message = request.text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    box.answer = headless::PolicyAnswer(headless::BoxPolicy::Ok, request.type);
    Log(std::string("SDL_ShowMessageBox failed (") + SDL_GetError() + "); the box is answered as OK would");
    return;
  }
  box.answer = pressed < 0 ? layout.closeAnswer : pressed;
}

// A window of the box's size, centred on the owner's client area (or the
// first display), in front of every other window and kept out of the task
// bar. Its place and its buttons' places are logged.
bool SdlBackend::OpenBoxWindow(OpenBox& box, const detail::MessageBoxRequest& request) {
  static const char* const kIconNames[] = {"none", "error", "warning", "information", "question"};
  const BoxView& v = *box.view;
  Win* owner = Find(request.owner);
  RECT area = displays_.empty() ? RECT{0, 0, v.Width(), v.Height()} : displays_[0].bounds;
  if (owner && owner->shown && !owner->view.minimised) {
    area = owner->fullScreen && owner->fullScreenDisplay >= 0
               ? displays_[static_cast<std::size_t>(owner->fullScreenDisplay)].bounds
               : owner->view.clientRect;
  }
  const int x = static_cast<int>(area.left) + (Width(area) - v.Width()) / 2;
  const int y = static_cast<int>(area.top) + (Height(area) - v.Height()) / 2;
  box.sdl = SDL_CreateWindow(request.caption.c_str(), x, y, v.Width(), v.Height(),
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP);
  if (!box.sdl) {
    Log(std::string("no window for the message box: ") + SDL_GetError());
    return false;
  }
  box.id = SDL_GetWindowID(box.sdl);
  // A full-screen window that loses the focus to the box stays as it is.
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0", SDL_HINT_OVERRIDE);
  if (owner && owner->sdl && owner->shown) {
    box.owner = owner->sdl;
    SDL_SetWindowModalFor(box.sdl, owner->sdl);
    if (owner->iconShown) GiveIcon(box.sdl, owner->iconShown);
  }
  SDL_ShowWindow(box.sdl);
  SDL_RaiseWindow(box.sdl);
  DrawBox(box);
  int bx = 0, by = 0;
  SDL_GetWindowPosition(box.sdl, &bx, &by);
  std::string text = "message box \"" + request.caption + "\" open: " + std::to_string(v.Width()) + "x" +
                     std::to_string(v.Height()) + " at (" + std::to_string(bx) + "," + std::to_string(by) +
                     "); icon " + kIconNames[static_cast<int>(v.Layout().icon)] + "; buttons in the box:";
  for (std::size_t i = 0; i < v.Layout().buttons.size(); ++i) {
    const RECT r = v.ButtonRect(i);
    text += std::string(" ") + v.Layout().buttons[i].text + " " + std::to_string(Width(r)) + "x" +
            std::to_string(Height(r)) + " at (" + std::to_string(r.left) + "," + std::to_string(r.top) + ")";
  }
  Log(text);
  return true;
}

void SdlBackend::DrawBox(OpenBox& box) {
  if (!box.sdl) return;
  std::string error;
  if (!PutPixels(box.sdl, box.view->Pixels().data(), box.view->Width(), box.view->Height(), &error))
    Log("the message box could not be drawn: " + error);
}

void SdlBackend::CloseBox(OpenBox& box) {
  if (!box.sdl) return;
  SDL_DestroyWindow(box.sdl);
  box.sdl = nullptr;
  // The keyboard goes back to the owner.
  if (box.owner && std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) {
        return w.second.sdl == box.owner && w.second.shown && !w.second.view.minimised;
      })) {
    SDL_RaiseWindow(box.owner);
    SDL_SetWindowInputFocus(box.owner);
  }
  if (std::none_of(boxes_.begin(), boxes_.end(), [](const OpenBox& b) { return b.sdl != nullptr; }))
    SDL_ResetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS);
}

// Input while the innermost box has a window: its own events, and every
// key (whichever of the program's windows has the focus), go to it; clicks
// on the program's other windows do nothing. TRUE when the event was the
// box's.
bool SdlBackend::HandleBoxEvent(const SDL_Event& e) {
  if (boxes_.empty() || !boxes_.back().sdl || boxes_.back().answer != 0) return false;
  OpenBox& box = boxes_.back();
  BoxView& v = *box.view;
  int answer = 0;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      // The focus passing between the program's windows and its box stays
      // inside the application: only the box's own focus changes (the user
      // switching to another program and back) change its activation.
      if (e.window.windowID != box.id) return e.window.event == SDL_WINDOWEVENT_FOCUS_LOST;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) DrawBox(box);
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) answer = v.Close();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) detail::InputActivate(true);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) detail::InputActivate(false);
      break;
    case SDL_KEYDOWN:
      answer =
          v.Key(VirtualKey(e.key.keysym.scancode, e.key.keysym.sym), (e.key.keysym.mod & KMOD_SHIFT) != 0);
      DrawBox(box);
      break;
    case SDL_KEYUP:
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.windowID != box.id || e.button.button != SDL_BUTTON_LEFT) return false;
      answer = e.type == SDL_MOUSEBUTTONDOWN ? v.MouseDown(e.button.x, e.button.y)
                                             : v.MouseUp(e.button.x, e.button.y);
      DrawBox(box);
      break;
    default:
      return false;
  }
  if (answer != 0) box.answer = answer;
  return true;
}

bool SdlBackend::MessageBoxDone(int* answer) {
  if (boxes_.empty() || boxes_.back().answer == 0) return false;
  *answer = boxes_.back().answer;
  CloseBox(boxes_.back());
  boxes_.pop_back();
  return true;
}

// --- Input -------------------------------------------------------------------------

bool SdlBackend::InputPending() const { return !windows_.empty() || next_ < script_.size(); }

void SdlBackend::ReleaseKeys() {
  for (UINT vk : keys_.ReleaseAll()) detail::InputKey(vk, false);
}

void SdlBackend::ClientPoint(const Win& w, int x, int y, int* cx, int* cy) const {
  int sw = 0, sh = 0;
  SDL_GetWindowSize(w.sdl, &sw, &sh);
  const int vw = Width(w.view.clientRect), vh = Height(w.view.clientRect);
  *cx = sw > 0 && vw > 0 && sw != vw ? static_cast<int>(static_cast<long long>(x) * vw / sw) : x;
  *cy = sh > 0 && vh > 0 && sh != vh ? static_cast<int>(static_cast<long long>(y) * vh / sh) : y;
}

void SdlBackend::PumpInput(bool modal) {
  modal_ = modal;
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e, modal);
  if (modal) return;
  posix::CloseOnStopSignal();
  while (next_ < script_.size() && script_[next_].frame <= frames_) {
    if (!detail::InputTarget()) return;  // events wait for a window
    const headless::ScriptEvent ev = script_[next_++];
    if (ev.type == headless::EventType::Hold) {
      holdMs_ = ev.x;
      holdLine_ = ev.line;
      continue;
    }
    headless::FireScriptEvent(ev);
  }
}

void SdlBackend::Handle(const SDL_Event& e, bool modal) {
  if (HandleBoxEvent(e)) return;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      HandleWindowEvent(e);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (modal) return;
      const KeyState::Change c = e.type == SDL_KEYDOWN ? keys_.Press(e.key.keysym.scancode, e.key.keysym.sym)
                                                       : keys_.Release(e.key.keysym.scancode);
      if (c.vk != 0) detail::InputKey(c.vk, c.down);
      return;
    }
    case SDL_MOUSEMOTION: {
      if (modal) return;
      const Win* w = FindById(e.motion.windowID, nullptr);
      if (!w) return;
      int x = 0, y = 0;
      ClientPoint(*w, e.motion.x, e.motion.y, &x, &y);
      detail::InputMouse(WM_MOUSEMOVE, x, y);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (modal || e.button.button != SDL_BUTTON_LEFT) return;
      const Win* w = FindById(e.button.windowID, nullptr);
      if (!w) return;
      int x = 0, y = 0;
      ClientPoint(*w, e.button.x, e.button.y, &x, &y);
      detail::InputMouse(e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP, x, y);
      return;
    }
    default:
      // SDL_QUIT follows the close of the last window, which arrives as its
      // own window event; text input is made from key messages by the core.
      return;
  }
}

void SdlBackend::HandleWindowEvent(const SDL_Event& e) {
  HWND handle = nullptr;
  Win* w = FindById(e.window.windowID, &handle);
  if (!w) return;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      Draw(*w);
      InvalidateRect(handle, nullptr, FALSE);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Until the program draws at the new size, the last picture fills
      // the window.
      Draw(*w);
      [[fallthrough]];
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      w->placeCheck = true;
      w->placeEventAt = NowMs();
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!w->view.minimised) {
        Log("window " + HandleText(handle) + " minimised by the user");
        detail::InputSysCommand(SC_MINIMIZE);
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      // From the minimised state, or from the maximised one (a place).
      if (w->view.minimised) {
        Log("window " + HandleText(handle) + " restored by the user");
        detail::InputSysCommand(SC_RESTORE);
      }
      w->placeCheck = true;
      w->placeEventAt = NowMs();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      detail::InputActivate(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      ReleaseKeys();
      detail::InputActivate(false);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      detail::InputSysCommand(SC_CLOSE);
      break;
    default:
      break;
  }
}

// Once the window manager's changes have settled, the window's place on the
// screen goes to the core if it differs from the core's: everything that
// happened since the last one as one place, so that a maximise or a resize
// that the manager also moved re-creates the device once. TRUE when a place
// was given.
bool SdlBackend::OfferPlace(HWND handle, Win& w) {
  if (!w.placeCheck || !w.sdl || w.view.minimised) return false;  // a restore comes first
  if (w.fullScreen || !w.view.visible) {
    w.placeCheck = false;
    return false;
  }
  const ULONGLONG now = NowMs();
  if (now - w.placeEventAt < kSettleMs) return false;
  const RECT actual = ScreenClientRect(w.sdl);
  // A change of our own may still be on its way.
  if (now - w.appliedAt < kOwnChangeMs && !SameRect(actual, w.applied)) return false;
  w.placeCheck = false;
  const bool maximised = (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MAXIMIZED) != 0;
  const RECT& c = w.view.clientRect;
  if (SameRect(actual, c) && maximised == w.view.maximised) return false;
  if (w.offerRefused && SameRect(actual, w.offered) && maximised == w.offeredMaximised) return false;
  const char* how = maximised != w.view.maximised ? (maximised ? " maximised" : " restored")
                    : Width(actual) != Width(c) || Height(actual) != Height(c) ? " resized"
                                                                               : " moved";
  LogClientArea(handle, (std::string(how) + " by the window manager").c_str(), actual);
  w.applied = actual;  // the window is there already
  w.offered = actual;
  w.offeredMaximised = maximised;
  w.offerRefused = false;
  w.placing = true;
  detail::InputPlace(handle, actual, maximised);
  return true;
}

// The core's queue has run empty since a place was given: a window that
// kept another size (its limits, or no sizing frame) gets it back on the
// screen.
void SdlBackend::PlaceTaken(HWND handle, Win& w) {
  w.placing = false;
  if (SameRect(w.view.clientRect, w.offered) && w.view.maximised == w.offeredMaximised) return;
  w.offerRefused = true;
  ApplyGeometry(handle, w, true);
}

// --- Idle: holds, sizes, frame steps ----------------------------------------------------

void SdlBackend::Idle() {
  if (holdMs_ > 0) {
    Hold();
    return;
  }
  // Places wait while a message box is open.
  if (!modal_) {
    for (auto& [handle, w] : windows_) {
      if (w.placing) PlaceTaken(handle, w);
    }
    for (auto& [handle, w] : windows_) {
      if (OfferPlace(handle, w)) return;
    }
  }
  const ULONGLONG now = NowMs();
  if (!idleArmed_) {
    idleArmed_ = true;
    return;
  }
  // Nothing to do twice in a row: time passes in frame steps without
  // pictures, and the program waits a little for input instead of spinning.
  if ((now - lastStepMs_) * 60 >= 1000) {
    frames_ += (now - lastStepMs_) * 60 / 1000;
    lastStepMs_ = now;
  }
  SDL_WaitEventTimeout(nullptr, kIdleWaitMs);
}

// A scripted hold: the windows stay as they are (exposed ones are drawn
// again) while the time runs; other events wait for the program.
void SdlBackend::Hold() {
  const int ms = holdMs_;
  holdMs_ = 0;
  std::string where;
  for (auto& [handle, w] : windows_) {
    if (!w.shown) continue;
    int x = 0, y = 0, cw = 0, ch = 0;
    SDL_GetWindowPosition(w.sdl, &x, &y);
    SDL_GetWindowSize(w.sdl, &cw, &ch);
    char text[200];
    std::snprintf(text, sizeof(text), "; window %p on the screen: %dx%d at (%d,%d)%s showing %s",
                  static_cast<void*>(handle), cw, ch, x, y, w.fullScreen ? " full screen" : "",
                  w.showing == Showing::Picture || w.showing == Showing::Native ? "the presented picture"
                  : w.showing == Showing::Surface                               ? "the GDI surface"
                                                                                : "nothing");
    where += text;
  }
  Log("scripted input line " + std::to_string(holdLine_) + ": holding for " + std::to_string(ms) + " ms" +
      where);
  const ULONGLONG until = NowMs() + static_cast<ULONGLONG>(ms);
  std::vector<SDL_Event> later;
  for (ULONGLONG now = NowMs(); now < until; now = NowMs()) {
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<ULONGLONG>(until - now, 20)));
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        if (Win* w = FindById(e.window.windowID, nullptr)) Draw(*w);
      }
      later.push_back(e);
    }
  }
  for (SDL_Event& e : later) SDL_PushEvent(&e);
  Log("hold of scripted input line " + std::to_string(holdLine_) + " ended");
  lastStepMs_ = NowMs();
  idleArmed_ = false;
}

}  // namespace winsys::sdl
