// Test-only control of the layer on the headless backend.
#include "platform/win32/headless/test_api.h"

#include <cstring>

#include "platform/win32/layer.h"

namespace winsys::test {
namespace {

// Lets tests steer and inspect the layer. Displays, message boxes, scripted input, pictures and
// the clock go through Backend() to the headless backend, while faults, registry values, the OS
// version and debug lines live directly in the shared detail::State. Backend() calls Reset() with
// default options when the current backend is of another kind, which discards the whole state.
// Anything set here is lost at the next Reset(), so a test resets first and sets up afterwards.
headless::HeadlessBackend& Backend() {
  detail::State& s = detail::Layer();
  auto* b = dynamic_cast<headless::HeadlessBackend*>(s.backend.get());
  if (!b) Reset();
  // Layer() is asked again because Reset() replaces the State record, which would leave s
  // referring to a destroyed object.
  return *static_cast<headless::HeadlessBackend*>(detail::Layer().backend.get());
}

}  // namespace

void Reset(const Options& options) {
  headless::Config config;
  config.desktopWidth = options.desktopWidth;
  config.desktopHeight = options.desktopHeight;
  config.desktopBpp = options.desktopBpp;
  detail::ResetLayer(std::make_unique<headless::HeadlessBackend>(config));
  // The flags go in after ResetLayer() because they belong to the new State, whose own defaults
  // are no capture and echo to stderr.
  detail::State& s = detail::Layer();
  s.captureDebug = true;
  s.echoDebug = options.echoDebug;
}

void SetDesktop(DWORD width, DWORD height, DWORD bpp) { Backend().SetDesktop(width, height, bpp); }
void AddDisplay(const Display& display) { Backend().AddDisplay(display); }
BOOL SetDisplayModes(int index, std::vector<DisplayMode> modes) {
  return Backend().SetModes(index, std::move(modes));
}
DisplayMode CurrentMode(int index) { return Backend().CurrentMode(index); }

void SetMessageBoxPolicy(headless::BoxPolicy policy) { Backend().SetPolicy(policy); }
void QueueMessageBoxAnswer(int answer) { Backend().QueueAnswer(answer); }
void SetMessageBoxOpenTime(DWORD milliseconds) { Backend().SetBoxOpenTime(milliseconds); }
std::vector<headless::BoxRecord> MessageBoxes() { return Backend().Boxes(); }

std::vector<std::string> DebugLines() { return detail::Layer().debugLines; }
void ClearDebugLines() { detail::Layer().debugLines.clear(); }

BOOL LoadScript(std::string_view text, std::string* error) {
  std::vector<headless::ScriptEvent> events;
  // Parsing fills a local list, so a script with an error leaves the backend's current script as
  // it was.
  if (!headless::ParseScript(text, "script", &events, error)) return FALSE;
  Backend().SetScript(std::move(events));
  return TRUE;
}

void InjectEvent(const headless::ScriptEvent& event) { Backend().AddEvent(event); }

BOOL LastPicture(HWND window, headless::Picture* out) {
  const headless::Picture* p = Backend().LastPicture(window);
  if (!p || !out) return FALSE;
  *out = *p;
  return TRUE;
}

// The window's surface covers its outer rectangle, so the client area is copied from an offset:
// with the window's left edge at 100 and the client's at 104, client column 0 reads surface column
// 4.
BOOL ClientSurface(HWND window, headless::Picture* out) {
  detail::Window* w = detail::FindWindowRecord(window);
  if (!w || !out) return FALSE;
  const RECT c = detail::ClientRectScreen(*w);
  const int ox = c.left - w->rect.left, oy = c.top - w->rect.top;
  const int cw = c.right - c.left, ch = c.bottom - c.top;
  out->width = cw;
  out->height = ch;
  out->presents = 0;
  // Opaque black stays wherever the client area reaches beyond the surface, since the bounds test
  // below skips those pixels.
  out->pixels.assign(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch), 0xFF000000u);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const int sx = ox + x, sy = oy + y;
      if (sx >= 0 && sy >= 0 && sx < w->surfaceW && sy < w->surfaceH)
        out->pixels[static_cast<std::size_t>(y) * cw + x] =
            w->surface[static_cast<std::size_t>(sy) * w->surfaceW + sx];
    }
  }
  return TRUE;
}

ULONGLONG ClockCounter() { return Backend().ClockCounter(); }
ULONGLONG FramesElapsed() { return Backend().FramesElapsed(); }
void AdvanceFrames(DWORD frames) { Backend().AdvanceFrames(frames); }

void SetOSVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId, std::string_view csd) {
  detail::State& s = detail::Layer();
  s.versionOverride = true;
  s.version = OSVERSIONINFOA{};
  s.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  s.version.dwMajorVersion = major;
  s.version.dwMinorVersion = minor;
  s.version.dwBuildNumber = build;
  s.version.dwPlatformId = platformId;
  // Leaves room for the terminating zero, which the value-initialised record already holds; longer
  // text is cut.
  const std::size_t n = std::min(csd.size(), sizeof(s.version.szCSDVersion) - 1);
  std::memcpy(s.version.szCSDVersion, csd.data(), n);
}

void SetRegistryValue(std::string_view keyPath, std::string_view name, DWORD type, std::vector<BYTE> data) {
  detail::RegistryKey* key = &detail::Layer().registryRoot;
  std::size_t start = 0;
  // Walks the path one part at a time, creating missing keys: "A\B" gives "A" (start 0, end 1),
  // then "B" (start 2, end 3), and start 4 ends the loop. Empty parts from leading, doubled or
  // trailing backslashes are skipped, and an empty path puts the value on the root.
  while (start <= keyPath.size()) {
    std::size_t end = keyPath.find('\\', start);
    if (end == std::string_view::npos) end = keyPath.size();
    const std::string part(keyPath.substr(start, end - start));
    if (!part.empty()) key = &key->subKeys[part];
    start = end + 1;
  }
  detail::RegistryValue v;
  v.type = type;
  v.data = std::move(data);
  // Value names compare without regard to case, so this replaces an earlier value spelled
  // differently.
  key->values[std::string(name)] = std::move(v);
}

void InjectFault(Fault fault, int count) {
  detail::Fault f = detail::Fault::CreateWindow;
  // The two Fault enums are matched by name, so their orders need not agree.
  switch (fault) {
    case Fault::RegisterClass:
      f = detail::Fault::RegisterClass;
      break;
    case Fault::CreateWindow:
      f = detail::Fault::CreateWindow;
      break;
    case Fault::CreateMenu:
      f = detail::Fault::CreateMenu;
      break;
    case Fault::CreatePopupMenu:
      f = detail::Fault::CreatePopupMenu;
      break;
    case Fault::CreateAcceleratorTable:
      f = detail::Fault::CreateAcceleratorTable;
      break;
  }
  // Replaces what was left of an earlier injection rather than adding to it; any negative count
  // becomes -1, which FaultDue() never uses up.
  detail::Layer().faults[static_cast<std::size_t>(f)] = count < 0 ? -1 : count;
}

int CursorShowCount() { return detail::Layer().cursorCount; }

// Returns FALSE and leaves `out` untouched when the cursor is not clipped; a null `out` just asks
// whether it is.
BOOL CursorClip(RECT* out) {
  detail::State& s = detail::Layer();
  if (!s.clipped) return FALSE;
  if (out) *out = s.clip;
  return TRUE;
}

}  // namespace winsys::test
