// The headless backend.
#include "platform/win32/headless/headless_backend.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/win32/posix/stop_signals.h"

namespace winsys::headless {
namespace {

// Simulates displays, time, input and message boxes in memory, so a program runs without a real
// screen. Environment settings are checked and gathered into a Config, from which the backend sets
// up its first display, script and box policy. The clock counter is the state that ties the rest
// together: presenting, sleeping, idling and advancing frames move it, and script events and
// message boxes come due by comparing against it. Displays and their current modes sit in two
// parallel vectors under the same index. Pictures, window views and box records are kept for
// callers to look up afterwards.
bool EqualNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only `a` is folded, so `b` has to be passed in lower case to match at all.
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// How much of a bad setting's value its message quotes.
constexpr std::size_t kQuotedValueBytes = 60;

// The log file must take appended lines and must not hold the program up: it
// is opened once here without blocking (and created when missing), then
// closed again; the layer opens it for the run once every setting passed.
BOOL CheckLogFile(const char* path, std::string* error) {
  // Without O_NONBLOCK, opening a FIFO for writing would wait for a reader; with it the open fails
  // at once with ENXIO.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    return TRUE;
  }
  // Saved first, because building the message below may change errno.
  const int code = errno;
  if (error) {
    *error = "TORVANE_LOG=\"" + detail::EscapedText(path, kQuotedValueBytes) +
             "\" cannot be opened for appending: " +
             (code == ENXIO ? std::string("a FIFO that nothing reads") : std::string(std::strerror(code)));
  }
  return FALSE;
}

}  // namespace

// A desktop of 1366x768 at 32 bits gets 640x480, 800x600, 1024x768 and 1366x768, first at 16 bits
// and then at 32: eight modes.
std::vector<DisplayMode> StandardModes(const DisplayMode& desktop) {
  static constexpr DWORD kSizes[][2] = {{640, 480},  {800, 600},   {1024, 768},
                                        {1152, 864}, {1280, 1024}, {1600, 1200}};
  std::vector<DisplayMode> modes;
  auto add = [&](DWORD w, DWORD h, DWORD bpp) {
    // The desktop's own size may also be a standard one, such as 1024x768; this check keeps it
    // from being listed twice at one depth.
    for (const DisplayMode& m : modes) {
      if (m.width == w && m.height == h && m.bitsPerPixel == bpp) return;
    }
    DisplayMode m;
    m.width = w;
    m.height = h;
    m.bitsPerPixel = bpp;
    m.refreshRate = 60;
    m.format16 = bpp == 16 ? 565 : 0;
    modes.push_back(m);
  };
  for (DWORD bpp : {16u, 32u}) {
    for (const auto& s : kSizes) {
      if (s[0] <= desktop.width && s[1] <= desktop.height) add(s[0], s[1], bpp);
    }
    add(desktop.width, desktop.height, bpp);
  }
  // A desktop at another depth, such as 24 bits, adds that depth at its own size only.
  if (desktop.bitsPerPixel != 16 && desktop.bitsPerPixel != 32) {
    add(desktop.width, desktop.height, desktop.bitsPerPixel);
  }
  return modes;
}

// `left` places the display on the virtual desktop, and the right and bottom edges are exclusive:
// left 1024 with width 800 spans 1024 to 1824. Names count from one, so index 1 is called display
// 2.
Display MakeDisplay(const DisplayMode& desktop, int index, LONG left) {
  Display d;
  d.name = index == 0 ? "Headless virtual display" : "Headless virtual display " + std::to_string(index + 1);
  // Short enough for a menu entry: the adapter's entry in the Devices menu shows it.
  d.description = index == 0 ? "Headless display" : "Headless display " + std::to_string(index + 1);
  d.desktop = desktop;
  d.modes = StandardModes(desktop);
  d.bounds = RECT{left, 0, left + static_cast<LONG>(desktop.width), static_cast<LONG>(desktop.height)};
  return d;
}

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    // EBADF is the one error that means the number is closed; a stream that is already open is
    // left alone.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: the ones below are open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return;  // nothing else to put there; the streams stay as they were
    if (null != fd) {
      const bool moved = dup2(null, fd) == fd;
      close(null);
      if (!moved) return;
    }
  }
}

// A variable set to an empty string counts as unset. Values gather in a local Config, so `*out` is
// untouched when a setting is refused.
BOOL ConfigFromEnvironment(Config* out, std::string* error) {
  Config c;
  if (const char* desk = std::getenv("TORVANE_DESKTOP"); desk && desk[0]) {
    if (!ParseDesktop(desk, &c.desktopWidth, &c.desktopHeight, &c.desktopBpp, error)) return FALSE;
  }
  if (const char* box = std::getenv("TORVANE_MSGBOX"); box && box[0]) {
    const std::string v = box;
    if (EqualNoCase(v, "ok")) {
      c.policy = BoxPolicy::Ok;
    } else if (EqualNoCase(v, "cancel")) {
      c.policy = BoxPolicy::Cancel;
    } else {
      if (error) {
        *error = "TORVANE_MSGBOX=\"" + detail::EscapedText(v, kQuotedValueBytes) +
                 "\" is not a message-box answer: expected ok or cancel";
      }
      return FALSE;
    }
  }
  if (const char* script = std::getenv("TORVANE_SCRIPT"); script && script[0]) {
    std::string problem;
    if (!ReadScriptFile(script, &c.script, &problem)) {
      if (error) *error = "TORVANE_SCRIPT: " + problem;
      return FALSE;
    }
  }
  // Checked last because the check may create the file: a bad desktop, answer or script is refused
  // before that happens.
  if (const char* log = std::getenv("TORVANE_LOG"); log && log[0]) {
    if (!CheckLogFile(log, error)) return FALSE;
  }
  *out = std::move(c);
  return TRUE;
}

// The script is taken in the order given, and PumpInput relies on ascending frames, which
// ParseScript enforces.
HeadlessBackend::HeadlessBackend(const Config& config) : script_(config.script), policy_(config.policy) {
  DisplayMode desktop;
  desktop.width = config.desktopWidth;
  desktop.height = config.desktopHeight;
  desktop.bitsPerPixel = config.desktopBpp;
  desktop.refreshRate = 60;
  desktop.format16 = config.desktopBpp == 16 ? 565 : 0;
  displays_.push_back(MakeDisplay(desktop, 0, 0));
  current_.push_back(desktop);
}

// A bad index throws std::out_of_range; a negative one turns into a huge unsigned value and throws
// too.
DisplayMode HeadlessBackend::CurrentMode(int index) const {
  return current_.at(static_cast<std::size_t>(index));
}

// A null mode returns the display to its desktop mode. Only the current mode changes: the
// display's bounds and mode list stay as they were.
BOOL HeadlessBackend::SetMode(int index, HWND, const DisplayMode* mode) {
  if (index < 0 || static_cast<std::size_t>(index) >= displays_.size()) return FALSE;
  current_[static_cast<std::size_t>(index)] =
      mode ? *mode : displays_[static_cast<std::size_t>(index)].desktop;
  if (mode && current_[static_cast<std::size_t>(index)].refreshRate == 0)
    current_[static_cast<std::size_t>(index)].refreshRate = 60;
  return TRUE;
}

// One millisecond is 6000 counts, so Sleep(5) adds 30000. Sleep(0) leaves the clock alone but
// still disarms idling, so the next empty poll is free again.
void HeadlessBackend::Sleep(DWORD milliseconds) {
  counter_ += static_cast<ULONGLONG>(milliseconds) * (kClockFrequency / 1000);
  idleArmed_ = false;
}

// The first call only arms; each further call in a row moves the clock one frame step, until a
// present, a sleep or AdvanceFrames disarms it.
void HeadlessBackend::Idle() {
  if (idleArmed_) {
    counter_ += kFrameCounts;
  } else {
    idleArmed_ = true;
  }
}

void HeadlessBackend::AdvanceFrames(DWORD frames) {
  counter_ += static_cast<ULONGLONG>(frames) * kFrameCounts;
  idleArmed_ = false;
}

void HeadlessBackend::Present(HWND window, const DWORD* pixels, int width, int height, int pitch,
                              bool opaque) {
  Picture& p = pictures_[window];
  p.width = width;
  p.height = height;
  // After PreparePresent with the same size this stays within the reserved capacity and does not
  // allocate.
  p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // `pitch` counts pixels, not bytes, since it is added to a DWORD pointer; the stored copy is
    // packed to `width`.
    const DWORD* from = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
    DWORD* to = p.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (opaque) {
      // The alpha byte is forced to full: 0x00123456 is stored as 0xFF123456.
      for (int x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
    } else {
      std::copy_n(from, width, to);
    }
  }
  ++p.presents;
  counter_ += kFrameCounts;
  idleArmed_ = false;
}

// Does the allocation ahead of Present, where running out of memory can still be reported as
// false. It may leave an entry with no picture in it yet.
bool HeadlessBackend::PreparePresent(HWND window, int width, int height) {
  try {
    pictures_[window].pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// An entry with zero presents was only reserved by PreparePresent, so it counts as no picture. The
// next Present to the window overwrites the returned picture in place.
const Picture* HeadlessBackend::LastPicture(HWND window) const {
  auto it = pictures_.find(window);
  return it == pictures_.end() || it->second.presents == 0 ? nullptr : &it->second;
}

const detail::WindowView* HeadlessBackend::View(HWND window) const {
  auto it = views_.find(window);
  return it == views_.end() ? nullptr : &it->second;
}

// The stable sort keeps events of one frame in their given order. Frames count from the clock's
// start, not from this call, so events already due fire at the next poll that can deliver them.
void HeadlessBackend::SetScript(std::vector<ScriptEvent> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  script_ = std::move(events);
  next_ = 0;
}

// The search starts at `next_`, so fired events are never disturbed and a late event still lands
// among the pending ones. With frames 5 and 9 pending, a new 5 goes between them.
void HeadlessBackend::AddEvent(const ScriptEvent& event) {
  auto it = std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_), script_.end(), event,
                             [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  script_.insert(it, event);
}

void HeadlessBackend::PumpInput(bool modal) {
  if (modal) return;
  posix::CloseOnStopSignal();
  // Read once, so events that come due while others are being fired wait for the next poll.
  const ULONGLONG frames = FramesElapsed();
  while (next_ < script_.size() && script_[next_].frame <= frames) {
    if (!detail::InputTarget()) return;  // events wait for a window
    // Copied and stepped past before firing, so the loop holds no reference into `script_` and a
    // nested poll would go on with the following event.
    const ScriptEvent e = script_[next_++];
    if (e.type == EventType::Hold) {
      detail::DebugOutput("winsys: scripted input line " + std::to_string(e.line) + ": hold " +
                          std::to_string(e.x) + " ms: nothing to hold on the headless backend\n");
      continue;
    }
    FireScriptEvent(e);
  }
}

int PolicyAnswer(BoxPolicy policy, UINT type) {
  const bool ok = policy == BoxPolicy::Ok;
  // The mask drops icon and default-button flags: MB_YESNO | MB_ICONQUESTION is 0x24 and is
  // handled as 4, MB_YESNO.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return ok ? IDOK : IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return ok ? IDIGNORE : IDABORT;
    case MB_YESNOCANCEL:
      return ok ? IDYES : IDCANCEL;
    case MB_YESNO:
      return ok ? IDYES : IDNO;
    case MB_RETRYCANCEL:
      return ok ? IDRETRY : IDCANCEL;
    // A plain MB_OK box has a single button, so both policies give IDOK.
    default:
      return IDOK;
  }
}

// A queued answer goes before the policy and is used up by one box. The answer is settled here,
// and MessageBoxDone hands it out once the clock reaches `boxUntil_`.
void HeadlessBackend::BeginMessageBox(const detail::MessageBoxRequest& request) {
  BoxRecord r;
  r.owner = request.owner;
  r.caption = request.caption;
  r.text = request.text;
  r.type = request.type;
  if (!answers_.empty()) {
    r.answer = answers_.front();
    answers_.erase(answers_.begin());
  } else {
    r.answer = PolicyAnswer(policy_, request.type);
  }
  r.tick = static_cast<DWORD>(counter_ / (kClockFrequency / 1000));
  boxes_.push_back(r);
  boxOpen_ = true;
  // An open time of 100 ms is 600000 counts, or six frame steps; with 0 the box is done at the
  // first check.
  boxUntil_ = counter_ + static_cast<ULONGLONG>(boxOpenMs_) * (kClockFrequency / 1000);
}

// Reports true once per box: it clears `boxOpen_`, so later calls return false until another box
// begins.
bool HeadlessBackend::MessageBoxDone(int* answer) {
  if (!boxOpen_ || counter_ < boxUntil_) return false;
  boxOpen_ = false;
  *answer = boxes_.back().answer;
  return true;
}

void HeadlessBackend::GetOSVersion(OSVERSIONINFOA* out) const { HostOSVersion(out); }

void HostOSVersion(OSVERSIONINFOA* out) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof(v);
  v.dwPlatformId = VER_PLATFORM_WIN32_NT;
  utsname u{};
  if (uname(&u) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    // A release of "6.1.0-13-amd64" gives 6, 1 and 0; parts that do not parse stay 0.
    std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    const std::string csd = std::string(u.sysname) + " " + u.release;
    // One byte is held back so that the zeroed structure still ends the text when it is cut.
    const std::size_t n = std::min(csd.size(), sizeof(v.szCSDVersion) - 1);
    std::memcpy(v.szCSDVersion, csd.data(), n);
  }
  *out = v;
}

// Rebuilds display 0 entirely, so a list given to SetModes for it is replaced and its current mode
// becomes the new desktop. Other displays keep their bounds.
void HeadlessBackend::SetDesktop(DWORD width, DWORD height, DWORD bpp) {
  DisplayMode desktop;
  desktop.width = width;
  desktop.height = height;
  desktop.bitsPerPixel = bpp;
  desktop.refreshRate = 60;
  desktop.format16 = bpp == 16 ? 565 : 0;
  displays_[0] = MakeDisplay(desktop, 0, 0);
  current_[0] = desktop;
}

// Replaces only the list on offer; the current mode stays, even if the new list lacks it.
BOOL HeadlessBackend::SetModes(int index, std::vector<DisplayMode> modes) {
  if (index < 0 || static_cast<std::size_t>(index) >= displays_.size()) return FALSE;
  displays_[static_cast<std::size_t>(index)].modes = std::move(modes);
  return TRUE;
}

}  // namespace winsys::headless
