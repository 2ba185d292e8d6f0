// The headless backend: a virtual desktop, a virtual clock, message boxes
// answered by a policy, and scripted input.
//
// Virtual clock. The counter runs at 6 000 000 per second and starts at
// the equivalent of a tick count of 1 000 000 ms. It moves only when:
//   - a picture is presented (PresentPixels): one frame step, 1000/60 ms,
//     kept exact (100 000 counts), so 60 frames make 1000 ms;
//   - Sleep(n): n ms;
//   - the program idles: a PeekMessageA/GetMessageA that finds the queue
//     empty when the previous one did too, with no present or Sleep in
//     between, moves the clock one frame step. A program that renders
//     (empty poll, present, empty poll, present...) thus runs one step per
//     frame, and a minimised or paused program that only polls still sees
//     time pass at one step per idle poll.
// Scripted event of frame N fires at the first poll once the clock has run
// N frame steps since start, and only when a window exists; while a
// message box is open events wait.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/headless/script.h"

namespace winsys::headless {

constexpr ULONGLONG kClockFrequency = 6000000;
constexpr ULONGLONG kFrameCounts = 100000;  // 1000/60 ms
constexpr ULONGLONG kStartTick = 1000000;   // ms

enum class BoxPolicy { Ok, Cancel };

struct Config {
  DWORD desktopWidth = 1024;
  DWORD desktopHeight = 768;
  DWORD desktopBpp = 32;
  BoxPolicy policy = BoxPolicy::Ok;
  std::vector<ScriptEvent> script;
};

struct BoxRecord {
  HWND owner = nullptr;
  std::string caption;
  std::string text;
  UINT type = 0;
  int answer = 0;
  DWORD tick = 0;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;  // 0xAARRGGBB, width * height
  int presents = 0;           // pictures presented to the window so far
};

// The standard full-screen modes offered for a desktop: 640x480, 800x600,
// 1024x768, 1152x864, 1280x1024, 1600x1200 at 16 and 32 bits, as far as
// they fit the desktop, and the desktop's own size; 60 Hz.
std::vector<DisplayMode> StandardModes(const DisplayMode& desktop);
Display MakeDisplay(const DisplayMode& desktop, int index, LONG left);

// The answer a box of `type` (MB_OK, MB_OKCANCEL...) gets under `policy`.
int PolicyAnswer(BoxPolicy policy, UINT type);
// The version of the operating system this runs on.
void HostOSVersion(OSVERSIONINFOA* out);

// Reads TORVANE_DESKTOP, TORVANE_MSGBOX and TORVANE_SCRIPT, and checks that
// TORVANE_LOG, when set, can be opened for appending without blocking.
BOOL ConfigFromEnvironment(Config* out, std::string* error);

// Opens /dev/null on each standard stream (input, output, error) that the
// process was started with closed, so that no file opened later takes its
// number: the log file would otherwise get every line twice, once as
// standard error, and a capture would get the log lines. Whichever backend
// runs, this comes before anything is opened.
void KeepStandardStreamsOpen();

class HeadlessBackend final : public detail::Backend {
 public:
  explicit HeadlessBackend(const Config& config);

  const char* Name() const override { return "headless"; }
  int DisplayCount() const override { return static_cast<int>(displays_.size()); }
  const Display& GetDisplay(int index) const override {
    return displays_.at(static_cast<std::size_t>(index));
  }
  DisplayMode CurrentMode(int index) const override;
  BOOL SetMode(int index, HWND window, const DisplayMode* mode) override;
  ULONGLONG ClockFrequency() const override { return kClockFrequency; }
  ULONGLONG ClockCounter() const override { return counter_; }
  void Sleep(DWORD milliseconds) override;
  void Idle() override;
  void PumpInput(bool modal) override;
  bool PreparePresent(HWND window, int width, int height) override;
  bool InputPending() const override { return next_ < script_.size(); }
  void WindowChanged(HWND window, const detail::WindowView& view) override { views_[window] = view; }
  void WindowDestroyed(HWND window) override { views_.erase(window); }
  void Present(HWND window, const DWORD* pixels, int width, int height, int pitch, bool opaque) override;
  void SurfaceChanged(HWND, const DWORD*, int, int) override {}
  void CursorChanged(const detail::CursorView& view) override { cursor_ = view; }
  void BeginMessageBox(const detail::MessageBoxRequest& request) override;
  bool MessageBoxDone(int* answer) override;
  void GetOSVersion(OSVERSIONINFOA* out) const override;

  // For the test API.
  void SetDesktop(DWORD width, DWORD height, DWORD bpp);
  void AddDisplay(const Display& display) {
    displays_.push_back(display);
    current_.push_back(display.desktop);
  }
  BOOL SetModes(int index, std::vector<DisplayMode> modes);
  void SetPolicy(BoxPolicy policy) { policy_ = policy; }
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  void SetBoxOpenTime(DWORD milliseconds) { boxOpenMs_ = milliseconds; }
  const std::vector<BoxRecord>& Boxes() const { return boxes_; }
  void SetScript(std::vector<ScriptEvent> events);
  void AddEvent(const ScriptEvent& event);
  const Picture* LastPicture(HWND window) const;
  const detail::CursorView& Cursor() const { return cursor_; }
  const detail::WindowView* View(HWND window) const;
  // Frame steps run since start (presented, slept or idle).
  ULONGLONG FramesElapsed() const { return (counter_ - kStartTick * kClockFrequency / 1000) / kFrameCounts; }
  void AdvanceFrames(DWORD frames);

 private:
  std::vector<Display> displays_;
  std::vector<DisplayMode> current_;
  ULONGLONG counter_ = kStartTick * kClockFrequency / 1000;
  bool idleArmed_ = false;
  std::vector<ScriptEvent> script_;
  std::size_t next_ = 0;
  BoxPolicy policy_ = BoxPolicy::Ok;
  std::vector<int> answers_;
  DWORD boxOpenMs_ = 0;
  std::vector<BoxRecord> boxes_;
  bool boxOpen_ = false;
  ULONGLONG boxUntil_ = 0;
  std::map<HWND, Picture> pictures_;
  std::map<HWND, detail::WindowView> views_;
  detail::CursorView cursor_;
};

}  // namespace winsys::headless
