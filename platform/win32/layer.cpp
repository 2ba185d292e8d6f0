// The layer's single state record, handles, start-up and the debugger
// output stream.
#include "platform/win32/layer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/startup.h"

namespace winsys::detail {
namespace {

// Owns the layer's one State record and gives the rest of the layer its lookups, handles, clock
// and debug output. Layer() runs Startup() on first use; Startup() creates the backend, and
// ResetLayer() puts a new State around it into the slot held here. Each reset destroys the
// previous record, so references and pointers obtained from it must not be kept across one.
std::unique_ptr<State>& Slot() {
  static std::unique_ptr<State> state;
  return state;
}

}  // namespace

// Orders map keys so that "Edit" and "EDIT" count as the same key; when one string is a prefix of
// the other, the shorter comes first.
bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The cast matters because tolower() is undefined for negative values, which a plain char
    // above 0x7F can give.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Packs the kind above a 24-bit serial: a Menu (2) with serial 5 becomes 0x02000005.
std::uintptr_t MakeHandleValue(Kind kind, std::uint32_t serial) {
  return (static_cast<std::uintptr_t>(kind) << 24) | (serial & 0xFFFFFFu);
}

Kind HandleKind(const void* handle) { return static_cast<Kind>((HandleValue(handle) >> 24) & 0x7F); }

std::uintptr_t NewHandle(Kind kind) {
  State& s = Layer();
  std::uint32_t& serial = s.nextSerial[static_cast<std::size_t>(kind)];
  // Counting up before use makes the first serial 1, and rising serials keep the maps keyed by
  // handle in creation order.
  ++serial;
  return MakeHandleValue(kind, serial);
}

Window* FindWindowRecord(HWND hWnd) {
  if (!hWnd) return nullptr;
  State& s = Layer();
  auto it = s.windows.find(HandleValue(hWnd));
  // The pointer goes straight into the map: inserting other windows leaves it valid, erasing this
  // one or resetting the layer does not.
  return it == s.windows.end() ? nullptr : &it->second;
}

Menu* FindMenu(HMENU hMenu) {
  if (!hMenu) return nullptr;
  State& s = Layer();
  auto it = s.menus.find(HandleValue(hMenu));
  return it == s.menus.end() ? nullptr : &it->second;
}

const WindowClass* FindClass(const Window& w) {
  State& s = Layer();
  auto it = s.classes.find(w.className);
  return it == s.classes.end() ? nullptr : &it->second;
}

bool FaultDue(Fault fault) {
  int& left = Layer().faults[static_cast<std::size_t>(fault)];
  if (left == 0) return false;
  // Only positive counts run down: 2 yields true twice and then false, while -1 stays and fails
  // every call.
  if (left > 0) --left;
  return true;
}

bool LayerStarted() { return Slot() != nullptr; }

void ResetLayer(std::unique_ptr<Backend> backend) {
  auto state = std::make_unique<State>();
  state->backend = std::move(backend);
  // The record is installed before the stock objects are made, so that any Layer() call during
  // that step finds it instead of running Startup() again.
  Slot() = std::move(state);
  InitStockObjects(*Slot());
}

State& Layer() {
  if (!Slot()) {
    std::string error;
    // Success means ResetLayer() has filled the slot, which the dereference below relies on.
    if (!winsys::Startup(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(2);
    }
  }
  return *Slot();
}

ULONGLONG ClockNow() { return Layer().backend->ClockCounter(); }

DWORD TickNow() {
  State& s = Layer();
  const ULONGLONG f = s.backend->ClockFrequency();
  const ULONGLONG c = s.backend->ClockCounter();
  // counter * 1000 / f without overflow for any realistic counter.
  const ULONGLONG ms = (c / f) * 1000 + (c % f) * 1000 / f;
  // The cut to 32 bits makes the tick count wrap to 0 after about 49.7 days of clock time.
  return static_cast<DWORD>(ms);
}

void DebugOutput(const std::string& text) {
  State& s = Layer();
  if (s.echoDebug) {
    std::fputs(text.c_str(), stderr);
    // Flushing after each text keeps the output complete even if the process then ends abruptly.
    std::fflush(stderr);
  }
  if (s.logFile) {
    std::fputs(text.c_str(), s.logFile.get());
    std::fflush(s.logFile.get());
  }
  if (s.captureDebug) s.debugLines.push_back(text);
}

std::string EscapedText(std::string_view text, std::size_t maxBytes) {
  const bool cut = text.size() > maxBytes;
  // The limit counts input bytes before escaping, so the result can be about four times as long,
  // plus the dots.
  if (cut) text = text.substr(0, maxBytes);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      // Exactly fits a backslash, an x, two digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  if (cut) out += "...";
  return out;
}

}  // namespace winsys::detail

namespace winsys {

BOOL Startup(std::string* error) {
  std::unique_ptr<detail::Backend> backend;
  std::string message;
  if (!detail::CreateBackendFromEnvironment(&backend, &message)) {
    if (error) *error = message;
    return FALSE;
  }
  detail::ResetLayer(std::move(backend));
  // The backend's settings check found TORVANE_LOG writable.
  if (const char* log = std::getenv("TORVANE_LOG"); log && log[0]) {
    // The log belongs to the State, so it is opened only after ResetLayer(), and the next reset
    // closes it.
    detail::Layer().logFile.reset(std::fopen(log, "ab"));
  }
  // A message from a successful start is a notice, written last so that it reaches the log too.
  if (!message.empty()) detail::DebugOutput(message);
  return TRUE;
}

}  // namespace winsys

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  winsys::detail::DebugOutput(lpOutputString);
}
