// The device layer's settings from the environment (see d3d8_settings.h).
#include "platform/d3d8/d3d8_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/display.h"

namespace d3d8 {
namespace {

// How much of a bad setting's value its message quotes, as for the window
// system's settings.
constexpr std::size_t kQuotedValueBytes = 60;

}  // namespace

std::string_view SettingValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string_view(v) : std::string_view();
}

bool SameWord(std::string_view value, const char* word) {
  std::size_t i = 0;
  for (; i < value.size() && word[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) !=
        std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  }
  return i == value.size() && word[i] == '\0';
}

std::string SettingProblem(const char* name, std::string_view value, const char* expected) {
  return std::string(name) + "=\"" + winsys::detail::EscapedText(value, kQuotedValueBytes) +
         "\" is not a valid setting: expected " + expected;
}

void StopOnSetting(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

}  // namespace d3d8
