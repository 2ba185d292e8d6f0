// libFuzzer target: the scripted-input parser on arbitrary text. Beyond the
// absence of faults: the same text gives the same events or the same error;
// accepted events keep their frames in order and their values in range; an
// error names the source and a line that exists; and a script cut after any
// line parses to the events of the lines kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/headless/script.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using winsys::headless::EventType;
using winsys::headless::ScriptEvent;

bool Same(const ScriptEvent& a, const ScriptEvent& b) {
  return a.frame == b.frame && a.type == b.type && a.vk == b.vk && a.modifiers == b.modifiers && a.x == b.x &&
         a.y == b.y && a.line == b.line;
}

int LineCount(std::string_view text) {
  int n = 1;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

void CheckEvent(const ScriptEvent& e) {
  Require(e.frame <= 100000000u);
  Require((e.modifiers & ~7u) == 0);
  switch (e.type) {
    case EventType::Key:
    case EventType::KeyDown:
    case EventType::KeyUp:
      Require(e.vk >= 1 && e.vk <= 0xFE);
      break;
    case EventType::Move:
    case EventType::LButtonDown:
    case EventType::LButtonUp:
    case EventType::Click:
      Require(e.x >= -32768 && e.x <= 32767 && e.y >= -32768 && e.y <= 32767);
      break;
    case EventType::Resize:
      Require(e.x >= 1 && e.x <= 16384 && e.y >= 1 && e.y <= 16384);
      break;
    case EventType::Menu:
      Require(e.x >= 1 && e.x <= 65535);
      break;
    case EventType::Hold:
      Require(e.x >= 1 && e.x <= 600000);
      break;
    default:
      Require(e.vk == 0 && e.modifiers == 0);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ScriptEvent> events, again;
  std::string error, errorAgain;
  const bool ok = winsys::headless::ParseScript(text, "fuzz.script", &events, &error);
  const bool okAgain = winsys::headless::ParseScript(text, "fuzz.script", &again, &errorAgain);
  Require(ok == okAgain && error == errorAgain);
  if (!ok) {
    // "<name>:<line>: ...", the line one of the text's.
    Require(error.rfind("fuzz.script:", 0) == 0);
    const int line = std::atoi(error.c_str() + 12);
    Require(line >= 1 && line <= LineCount(text));
    return 0;
  }
  Require(events.size() == again.size());
  const int lines = LineCount(text);
  for (std::size_t i = 0; i < events.size(); ++i) {
    Require(Same(events[i], again[i]));
    CheckEvent(events[i]);
    Require(events[i].line >= 1 && events[i].line <= lines);
    if (i > 0) {
      Require(events[i].frame >= events[i - 1].frame);
      Require(events[i].line > events[i - 1].line);
    }
  }
  // Cut after the line of the middle event: the events up to it remain.
  if (!events.empty()) {
    const ScriptEvent& mid = events[events.size() / 2];
    std::size_t cut = text.size();
    int line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && ++line == mid.line) {
        cut = i;
        break;
      }
    }
    const std::string_view head = text.substr(0, cut);
    std::vector<ScriptEvent> part;
    Require(winsys::headless::ParseScript(head, "fuzz.script", &part, nullptr));
    Require(part.size() == events.size() / 2 + 1);
    for (std::size_t i = 0; i < part.size(); ++i) Require(Same(part[i], events[i]));
  }
  return 0;
}
