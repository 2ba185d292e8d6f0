// Parsing of scripted input and of the desktop setting.
#include "platform/win32/headless/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/win32/backend.h"
#include "platform/win32/windows.h"

namespace winsys::headless {
namespace {

// How much of an offending line, word or script path a message quotes.
constexpr std::size_t kQuotedLineBytes = 60;
constexpr std::size_t kQuotedWordBytes = 24;
constexpr std::size_t kQuotedPathBytes = 200;

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
// 127 are where char is signed.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct NamedKey {
  const char* name;
  UINT vk;
};

// Names are in upper case because KeyName compares them exactly with text that ParseKeySpec has
// already raised. Several names may share one key, as ESC and ESCAPE do.
constexpr NamedKey kKeys[] = {
    {"SPACE", VK_SPACE},
    {"ENTER", VK_RETURN},
    {"RETURN", VK_RETURN},
    {"ESC", VK_ESCAPE},
    {"ESCAPE", VK_ESCAPE},
    {"TAB", VK_TAB},
    {"BACKSPACE", VK_BACK},
    {"BACK", VK_BACK},
    {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT},
    {"UP", VK_UP},
    {"DOWN", VK_DOWN},
    {"HOME", VK_HOME},
    {"END", VK_END},
    {"PAGEUP", VK_PRIOR},
    {"PRIOR", VK_PRIOR},
    {"PAGEDOWN", VK_NEXT},
    {"NEXT", VK_NEXT},
    {"INSERT", VK_INSERT},
    {"INS", VK_INSERT},
    {"DELETE", VK_DELETE},
    {"DEL", VK_DELETE},
    {"SHIFT", VK_SHIFT},
    {"CTRL", VK_CONTROL},
    {"CONTROL", VK_CONTROL},
    {"ALT", VK_MENU},
    {"MENU", VK_MENU},
    {"PAUSE", VK_PAUSE},
    {"CAPSLOCK", VK_CAPITAL},
    {"CAPITAL", VK_CAPITAL},
    {"SNAPSHOT", VK_SNAPSHOT},
    {"PRINTSCREEN", VK_SNAPSHOT},
    {"ADD", VK_ADD},
    {"SUBTRACT", VK_SUBTRACT},
    {"MULTIPLY", VK_MULTIPLY},
    {"DIVIDE", VK_DIVIDE},
    {"DECIMAL", VK_DECIMAL},
    {"MINUS", VK_OEM_MINUS},
    {"PLUS", VK_OEM_PLUS},
    {"COMMA", VK_OEM_COMMA},
    {"PERIOD", VK_OEM_PERIOD},
    {"APPS", VK_APPS},
};

// The whole text has to be a number within lo to hi: "12x" stops short of the end, and a value too
// large for long long sets `ec`. `*out` is written only on success.
bool ParseUnsigned(std::string_view s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  long long v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Expects upper case. The forms that can be computed are tried first, then the table.
bool KeyName(const std::string& name, UINT* vk) {
  std::string n = name;
  // The prefix goes only when something follows it, so VK_F2 and F2 name the same key.
  if (n.size() > 3 && n.compare(0, 3, "VK_") == 0) n = n.substr(3);
  // Virtual-key codes of letters and digits equal their ASCII codes, so the character itself is
  // the result.
  if (n.size() == 1 &&
      (std::isupper(static_cast<unsigned char>(n[0])) || std::isdigit(static_cast<unsigned char>(n[0])))) {
    *vk = static_cast<UINT>(n[0]);
    return true;
  }
  long long num = 0;
  // F5 gives VK_F1 + 4. A lone "F" was already taken as a letter above, and F25 is out of range
  // and fails in the table too.
  if (n.size() >= 2 && n[0] == 'F' && ParseUnsigned(std::string_view(n).substr(1), 1, 24, &num)) {
    *vk = VK_F1 + static_cast<UINT>(num - 1);
    return true;
  }
  if (n.size() == 7 && n.compare(0, 6, "NUMPAD") == 0 && std::isdigit(static_cast<unsigned char>(n[6]))) {
    *vk = VK_NUMPAD0 + static_cast<UINT>(n[6] - '0');
    return true;
  }
  for (const NamedKey& k : kKeys) {
    if (n == k.name) {
      *vk = k.vk;
      return true;
    }
  }
  return false;
}

// The results are views into the caller's text and must not outlive it.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    // `j` equals `i` only when trailing space ran to the end of the line; no empty word is stored
    // for it.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

// Each part before a '+' has to be a modifier, and what follows the last one is the key.
// "ctrl+shift+f2" sets kModCtrl and kModShift and looks up "F2". The outputs are written only when
// all of it is valid.
BOOL ParseKeySpec(std::string_view text, UINT* vk, UINT* modifiers) {
  const std::string s = Upper(text);
  UINT mods = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = s.find('+', start);
    // A trailing '+' alone would be the key named "+": not accepted, use PLUS.
    if (plus == std::string::npos) break;
    const std::string mod = s.substr(start, plus - start);
    if (mod == "CTRL" || mod == "CONTROL") {
      mods |= kModCtrl;
    } else if (mod == "ALT") {
      mods |= kModAlt;
    } else if (mod == "SHIFT") {
      mods |= kModShift;
    } else {
      return FALSE;
    }
    start = plus + 1;
  }
  UINT key = 0;
  // After a trailing '+', as in "ctrl+", the rest is empty and is refused here.
  if (!KeyName(s.substr(start), &key)) return FALSE;
  *vk = key;
  *modifiers = mods;
  return TRUE;
}

// All or nothing: the first bad line ends parsing and `*out` keeps its old content. Blank and
// comment lines are skipped but still counted, so the numbers in messages match the file.
BOOL ParseScript(std::string_view text, std::string_view name, std::vector<ScriptEvent>* out,
                 std::string* error) {
  std::vector<ScriptEvent> events;
  long long lastFrame = 0;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    // The last line may lack a newline; `nl` then equals the text size, which is also the sign to
    // leave the loop.
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    // Takes the carriage return off lines that end in CR LF.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = raw;
    // Only `line` loses the comment; `raw` keeps it, so messages quote the line as written.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> tok = Tokens(line);
    if (tok.empty()) {
      if (nl == text.size()) break;
      continue;
    }
    // Returns FALSE so that a caller can report and leave in one statement.
    auto fail = [&](const std::string& what) {
      if (error) {
        *error = std::string(name) + ":" + std::to_string(lineNo) + ": " + what + ": \"" +
                 detail::EscapedText(raw, kQuotedLineBytes) + "\"";
      }
      return FALSE;
    };
    ScriptEvent e;
    e.line = lineNo;
    long long frame = 0;
    if (!ParseUnsigned(tok[0], 0, 100000000, &frame))
      return fail("expected a frame number (0 to 100000000) first");
    // Equal frames are allowed and fire in file order. A step back is refused because PumpInput
    // stops at the first event not yet due, which would hold up an earlier frame behind it.
    if (frame < lastFrame)
      return fail("frame " + std::to_string(frame) + " comes before frame " + std::to_string(lastFrame) +
                  " of an earlier line");
    lastFrame = frame;
    e.frame = static_cast<DWORD>(frame);
    if (tok.size() < 2) return fail("expected an event after the frame number");
    const std::string ev = Upper(tok[1]);
    // The number of words the event uses, frame and event name included; anything beyond it is
    // refused after the branches.
    std::size_t want = 2;
    // Reports its own failure through `fail`, so the caller only has to return FALSE.
    auto numbers = [&](long long lo, long long hi, const char* what) -> bool {
      long long a = 0, b = 0;
      if (tok.size() < 4 || !ParseUnsigned(tok[2], lo, hi, &a) || !ParseUnsigned(tok[3], lo, hi, &b)) {
        fail(std::string("expected ") + what);
        return false;
      }
      e.x = static_cast<int>(a);
      e.y = static_cast<int>(b);
      want = 4;
      return true;
    };
    if (ev == "KEY" || ev == "KEYDOWN" || ev == "KEYUP") {
      e.type = ev == "KEY" ? EventType::Key : ev == "KEYDOWN" ? EventType::KeyDown : EventType::KeyUp;
      // The key specification is a single word: "ctrl + N" with spaces would be read as several
      // words and refused.
      if (tok.size() < 3 || !ParseKeySpec(tok[2], &e.vk, &e.modifiers))
        return fail("expected a key such as F2, ctrl+N, alt+RETURN or SPACE");
      want = 3;
    } else if (ev == "MOVE" || ev == "LBUTTONDOWN" || ev == "LBUTTONUP" || ev == "CLICK") {
      e.type = ev == "MOVE"          ? EventType::Move
               : ev == "LBUTTONDOWN" ? EventType::LButtonDown
               : ev == "LBUTTONUP"   ? EventType::LButtonUp
                                     : EventType::Click;
      long long a = 0, b = 0;
      // The sign is taken off first because the limits differ: 32768 is valid only with a minus.
      // "-5" is parsed as 5 and then negated, while "--5" fails, since the rest is below 0.
      auto parseSigned = [&](std::string_view s, long long* v) {
        if (!s.empty() && s[0] == '-') {
          if (!ParseUnsigned(s.substr(1), 0, 32768, v)) return false;
          *v = -*v;
          return true;
        }
        return ParseUnsigned(s, 0, 32767, v);
      };
      if (tok.size() < 4 || !parseSigned(tok[2], &a) || !parseSigned(tok[3], &b))
        return fail("expected two client coordinates X Y (-32768 to 32767)");
      e.x = static_cast<int>(a);
      e.y = static_cast<int>(b);
      want = 4;
    } else if (ev == "MINIMISE" || ev == "MINIMIZE") {
      e.type = EventType::Minimise;
    } else if (ev == "RESTORE") {
      e.type = EventType::Restore;
    } else if (ev == "MAXIMISE" || ev == "MAXIMIZE") {
      e.type = EventType::Maximise;
    } else if (ev == "RESIZE") {
      e.type = EventType::Resize;
      if (!numbers(1, 16384, "a client width and height (1 to 16384)")) return FALSE;
    } else if (ev == "CLOSE") {
      e.type = EventType::Close;
    } else if (ev == "ALT+F4") {
      // An event name of its own, written without "key" in front of it.
      e.type = EventType::AltF4;
    } else if (ev == "ACTIVATE") {
      e.type = EventType::Activate;
    } else if (ev == "DEACTIVATE") {
      e.type = EventType::Deactivate;
    } else if (ev == "MENU") {
      e.type = EventType::Menu;
      long long id = 0;
      if (tok.size() < 3 || !ParseUnsigned(tok[2], 1, 65535, &id))
        return fail("expected a command id (1 to 65535)");
      // The command id travels in `x`, where FireScriptEvent reads it back; HOLD keeps its
      // milliseconds there in the same way.
      e.x = static_cast<int>(id);
      want = 3;
    } else if (ev == "HOLD") {
      e.type = EventType::Hold;
      long long ms = 0;
      if (tok.size() < 3 || !ParseUnsigned(tok[2], 1, 600000, &ms))
        return fail("expected a time in milliseconds (1 to 600000)");
      e.x = static_cast<int>(ms);
      want = 3;
    } else {
      return fail(
          "unknown event \"" + detail::EscapedText(tok[1], kQuotedWordBytes) +
          "\" (key, keydown, keyup, move, lbuttondown, lbuttonup, click, minimise, restore, maximise, "
          "resize, close, alt+f4, activate, deactivate, menu, hold)");
    }
    // For "10 close now" `want` is 2 but there are three words, so "now" is reported.
    if (tok.size() > want)
      return fail("unexpected \"" + detail::EscapedText(tok[want], kQuotedWordBytes) +
                  "\" at the end of the line");
    events.push_back(e);
    if (nl == text.size()) break;
  }
  // With a null `out` the text is only checked.
  if (out) *out = std::move(events);
  return TRUE;
}

// Turns one event into the input calls of the shared layer. It does not look at the frame or at
// whether a window exists; PumpInput settles both beforehand.
void FireScriptEvent(const ScriptEvent& e) {
  auto mods = [&](bool down) {
    const UINT order[3][2] = {{kModCtrl, VK_CONTROL}, {kModAlt, VK_MENU}, {kModShift, VK_SHIFT}};
    if (down) {
      for (const auto& m : order)
        if (e.modifiers & m[0]) detail::InputKey(m[1], true);
    } else {
      // Modifiers are released in the reverse of the order they were pressed, so they nest: Ctrl,
      // Alt, Shift down, then Shift, Alt, Ctrl up.
      for (int i = 2; i >= 0; --i)
        if (e.modifiers & order[i][0]) detail::InputKey(order[i][1], false);
    }
  };
  switch (e.type) {
    // "key ctrl+N" gives Ctrl down, N down, N up, Ctrl up.
    case EventType::Key:
      mods(true);
      detail::InputKey(e.vk, true);
      detail::InputKey(e.vk, false);
      mods(false);
      break;
    // Modifiers stay down along with the key until a later event releases them.
    case EventType::KeyDown:
      mods(true);
      detail::InputKey(e.vk, true);
      break;
    // Releases only the modifiers named in this event: after "keydown ctrl+N", a plain "keyup N"
    // leaves Ctrl down.
    case EventType::KeyUp:
      detail::InputKey(e.vk, false);
      mods(false);
      break;
    case EventType::Move:
      detail::InputMouse(WM_MOUSEMOVE, e.x, e.y);
      break;
    case EventType::LButtonDown:
      detail::InputMouse(WM_LBUTTONDOWN, e.x, e.y);
      break;
    case EventType::LButtonUp:
      detail::InputMouse(WM_LBUTTONUP, e.x, e.y);
      break;
    // Press and release fall on the same point, with no clock step between them.
    case EventType::Click:
      detail::InputMouse(WM_LBUTTONDOWN, e.x, e.y);
      detail::InputMouse(WM_LBUTTONUP, e.x, e.y);
      break;
    case EventType::Minimise:
      detail::InputSysCommand(SC_MINIMIZE);
      break;
    case EventType::Restore:
      detail::InputSysCommand(SC_RESTORE);
      break;
    case EventType::Maximise:
      detail::InputSysCommand(SC_MAXIMIZE);
      break;
    case EventType::Close:
      detail::InputSysCommand(SC_CLOSE);
      break;
    // Sent as keystrokes, unlike Close, which issues the system command directly.
    case EventType::AltF4:
      detail::InputKey(VK_MENU, true);
      detail::InputKey(VK_F4, true);
      detail::InputKey(VK_F4, false);
      detail::InputKey(VK_MENU, false);
      break;
    case EventType::Resize:
      detail::InputResize(e.x, e.y);
      break;
    case EventType::Activate:
      detail::InputActivate(true);
      break;
    case EventType::Deactivate:
      detail::InputActivate(false);
      break;
    // Has no input to send; PumpInput logs such events and does not pass them on.
    case EventType::Hold:
      break;
    case EventType::Menu:
      // A command that cannot be delivered is only logged, and the script goes on.
      if (!detail::InputMenuCommand(static_cast<UINT>(e.x))) {
        detail::DebugOutput("winsys: scripted input line " + std::to_string(e.line) +
                            ": the window's menus have no enabled command " + std::to_string(e.x) + "\n");
      }
      break;
  }
}

// Checks and reads the file in bounded chunks, then hands the text to ParseScript. Problems found
// while reading are noted in `problem` rather than returned at once, so that one close serves
// every path.
BOOL ReadScriptFile(const std::string& path, std::vector<ScriptEvent>* out, std::string* error) {
  // The path is outside text too: its messages quote it escaped and bounded.
  const std::string name = detail::EscapedText(path, kQuotedPathBytes);
  auto refuse = [&](const std::string& why) {
    if (error) *error = name + ": " + why;
    return FALSE;
  };
  // Opened without blocking, so that a FIFO nobody writes to is refused
  // rather than waited on; only a regular file of bounded size is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse("cannot open the scripted input file");
  std::string text;
  const char* problem = nullptr;
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the same one that is
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "the scripted input file is not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxScriptBytes) {
    problem = "the scripted input file is larger than 16 MiB";
  } else {
    // The file may grow while it is read: one byte past the limit is enough to refuse it.
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof(chunk));
      // A signal interrupted the read before any data arrived; it is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = "the scripted input file cannot be read";
        break;
      }
      if (n == 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      // Tested after each chunk, so the text never exceeds the limit by more than one chunk of
      // 65536 bytes.
      if (text.size() > kMaxScriptBytes) {
        problem = "the scripted input file is larger than 16 MiB";
        break;
      }
    }
  }
  close(fd);
  if (problem != nullptr) return refuse(problem);
  // The escaped name becomes the prefix of parse messages, in the form name:line.
  return ParseScript(text, name, out, error);
}

// For "1024x768x32" the separators are at 4 and 8, which leaves "1024", "768" and "32".
// Upper-casing first lets either case of x separate them. The outputs are written only on success.
BOOL ParseDesktop(std::string_view text, DWORD* width, DWORD* height, DWORD* bpp, std::string* error) {
  const std::string s = Upper(text);
  const std::size_t a = s.find('X');
  const std::size_t b = a == std::string::npos ? std::string::npos : s.find('X', a + 1);
  long long w = 0, h = 0, d = 0;
  // The order matters: the positions are tested first, so no substring is taken from a missing
  // separator. A third x ends up in the last part, which then fails to parse as a number.
  const bool ok = a != std::string::npos && b != std::string::npos &&
                  ParseUnsigned(std::string_view(s).substr(0, a), 16, 16384, &w) &&
                  ParseUnsigned(std::string_view(s).substr(a + 1, b - a - 1), 16, 16384, &h) &&
                  ParseUnsigned(std::string_view(s).substr(b + 1), 1, 64, &d) &&
                  (d == 8 || d == 15 || d == 16 || d == 24 || d == 32);
  if (!ok) {
    if (error) {
      *error = "TORVANE_DESKTOP=\"" + detail::EscapedText(text, kQuotedLineBytes) +
               "\" is not a desktop setting: expected WIDTHxHEIGHTxBPP such as 1024x768x32 "
               "(sizes 16 to 16384, BPP 8, 15, 16, 24 or 32)";
    }
    return FALSE;
  }
  *width = static_cast<DWORD>(w);
  *height = static_cast<DWORD>(h);
  *bpp = static_cast<DWORD>(d);
  return TRUE;
}

}  // namespace winsys::headless
