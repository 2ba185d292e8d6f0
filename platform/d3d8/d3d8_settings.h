// The device layer's settings from the environment: reading one, and the
// message for a malformed one. A malformed value ends the process with that
// message and exit code 2, as the window system's settings do.
#pragma once

#include <string>
#include <string_view>

namespace d3d8 {

// The environment's value of `name`, or empty.
std::string_view SettingValue(const char* name);

// `value` spells `word`, in any letter case.
bool SameWord(std::string_view value, const char* word);

// NAME="VALUE" is not a valid setting: expected EXPECTED (the value quoted
// safely and cut short).
std::string SettingProblem(const char* name, std::string_view value, const char* expected);

// Prints `message` to stderr and ends the process with exit code 2.
[[noreturn]] void StopOnSetting(const std::string& message);

}  // namespace d3d8
