// The SDL2 backend: the real desktop. One SDL window per shown top-level
// window, whose client area shows what the device presents (or, until it
// does, the window's GDI surface); SDL's displays and their modes; full
// screen through SDL's display-mode switching; keyboard, mouse and window
// events handed to the core; message boxes drawn in windows of their own
// (BoxView), answered by the user's click or key while the core goes on
// dispatching the program's messages, unless a TORVANE_MSGBOX policy
// answers them; scripted input as on the headless backend; a real-time
// clock.
//
// Scripted event of frame N fires at the first poll once N frame steps have
// run: one per presented picture, and, while nothing is presented, one per
// 1/60 s that the program spends polling an empty queue (so a minimised
// program still sees its script go on).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/headless/headless_backend.h"
#include "platform/win32/headless/script.h"
#include "platform/win32/sdl/boxes.h"
#include "platform/win32/sdl/keymap.h"

struct SDL_Window;
union SDL_Event;

namespace winsys::sdl {

struct Config {
  bool answerBoxes = false;  // TORVANE_MSGBOX is set: boxes are answered by `policy`, not shown
  headless::BoxPolicy policy = headless::BoxPolicy::Ok;
  std::vector<headless::ScriptEvent> script;
};

// Brings SDL's video up and opens a (hidden) window. FALSE with the reason
// in `why` when there is no display to open; SDL is then shut down again.
// `named` (when given) tells whether the environment named a display that
// could not be opened (video_open.h).
BOOL CreateSdlBackend(const Config& config, std::unique_ptr<detail::Backend>* out, std::string* why,
                      bool* named = nullptr);

class SdlBackend final : public detail::Backend {
 public:
  SdlBackend(const Config& config, SDL_Window* first);
  ~SdlBackend() override;
  bool HasRealDisplay() const override { return true; }
  bool GetNativeWindow(HWND window, NativeWindow* out) override;
  void PresentedNatively(HWND window) override;
  void WaitForRetrace(HWND window) override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  const char* Name() const override { return "sdl"; }
  int DisplayCount() const override { return static_cast<int>(displays_.size()); }
  const Display& GetDisplay(int index) const override {
    return displays_.at(static_cast<std::size_t>(index));
  }
  DisplayMode CurrentMode(int index) const override;
  BOOL SetMode(int index, HWND window, const DisplayMode* mode) override;
  ULONGLONG ClockFrequency() const override;
  ULONGLONG ClockCounter() const override;
  void Sleep(DWORD milliseconds) override;
  void Idle() override;
  void PumpInput(bool modal) override;
  bool InputPending() const override;
  void WindowChanged(HWND window, const detail::WindowView& view) override;
  void WindowDestroyed(HWND window) override;
  void Present(HWND window, const DWORD* pixels, int width, int height, int pitch, bool opaque) override;
  bool PreparePresent(HWND window, int width, int height) override;
  void SurfaceChanged(HWND window, const DWORD* pixels, int width, int height) override;
  void CursorChanged(const detail::CursorView& view) override;
  void BeginMessageBox(const detail::MessageBoxRequest& request) override;
  bool MessageBoxDone(int* answer) override;
  void GetOSVersion(OSVERSIONINFOA* out) const override { headless::HostOSVersion(out); }

 private:
  // Native: a device presented into the window by itself.
  enum class Showing { Nothing, Picture, Surface, Native };
  struct Win {
    SDL_Window* sdl = nullptr;
    unsigned id = 0;  // SDL's window id
    detail::WindowView view;
    bool shown = false;
    bool fullScreen = false;
    int fullScreenDisplay = -1;
    // The client geometry last given to SDL (screen coordinates), and when.
    RECT applied{};
    ULONGLONG appliedAt = 0;
    Showing showing = Showing::Nothing;
    std::vector<DWORD> picture;  // the last presented picture, or the client part of the GDI surface
    int pictureW = 0;
    int pictureH = 0;
    bool warnedSurface = false;
    HICON iconShown = nullptr;  // the icon SDL was given last
    // The window manager moved, sized, maximised or restored the window
    // (the last such event at `placeEventAt`): its place is read and given
    // to the core once it has settled.
    bool placeCheck = false;
    ULONGLONG placeEventAt = 0;
    // The place last given to the core (InputPlace); `placing` until the
    // core's queue has taken it. One that the core would not take (its size
    // limits) is not offered again while the window manager keeps the
    // window there: the picture is scaled to the window instead.
    RECT offered{};
    bool offeredMaximised = false;
    bool placing = false;
    bool offerRefused = false;
  };

  Win* Find(HWND window);
  Win* FindById(unsigned id, HWND* handle);
  void ApplyGeometry(HWND handle, Win& w, bool force);
  struct OpenBox;
  bool OpenBoxWindow(OpenBox& box, const detail::MessageBoxRequest& request);
  void DrawBox(OpenBox& box);
  bool HandleBoxEvent(const SDL_Event& e);
  void CloseBox(OpenBox& box);
  void Draw(Win& w);
  void Handle(const SDL_Event& e, bool modal);
  void HandleWindowEvent(const SDL_Event& e);
  bool OfferPlace(HWND handle, Win& w);
  void PlaceTaken(HWND handle, Win& w);
  void ReleaseKeys();
  void Hold();
  void ClientPoint(const Win& w, int x, int y, int* cx, int* cy) const;
  ULONGLONG NowMs() const;

  std::vector<Display> displays_;
  std::vector<DisplayMode> current_;
  std::map<HWND, Win> windows_;
  SDL_Window* spare_ = nullptr;  // opened at start-up, taken by the first window shown
  KeyState keys_;

  // Script and frame steps.
  std::vector<headless::ScriptEvent> script_;
  std::size_t next_ = 0;
  ULONGLONG frames_ = 0;
  ULONGLONG lastStepMs_ = 0;
  std::uint64_t lastRetrace_ = 0;  // performance-counter time of the last retrace waited for
  bool idleArmed_ = false;
  int holdMs_ = 0;
  int holdLine_ = 0;

  bool modal_ = false;  // a message box is open: places wait for the program

  bool answerBoxes_ = false;
  headless::BoxPolicy policy_ = headless::BoxPolicy::Ok;
  // Open message boxes, the innermost last. `answer` is 0 until the box is
  // answered; a box without a window (answered by the policy, or shown by
  // SDL_ShowMessageBox when no window could be made) is answered at once.
  struct OpenBox {
    SDL_Window* sdl = nullptr;
    SDL_Window* owner = nullptr;  // the owner's window, given the keyboard back at the end
    unsigned id = 0;
    std::unique_ptr<BoxView> view;
    int answer = 0;
  };
  std::vector<OpenBox> boxes_;

  detail::CursorView cursor_;
};

}  // namespace winsys::sdl
