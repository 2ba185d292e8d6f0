// Turning one program argument into its part of the command line.
#include <string>
#include <string_view>

#include "platform/win32/startup.h"

namespace winsys {

std::string QuoteArgument(std::string_view arg) {
  auto needsQuotes = [](std::string_view text) {
    return text.empty() || text.find_first_of(" \t-") != std::string_view::npos;
  };
  const size_t equals = arg.find('=');
  // An option's value that holds a minus sign or a blank ("-CAPTURE_DIR=/tmp/my-shots")
  // is quoted on its own, so that it reaches the option whole.
  if (!arg.empty() && arg[0] == '-' && equals != std::string_view::npos && equals + 1 < arg.size()) {
    std::string_view value = arg.substr(equals + 1);
    if (value.front() != '"' && needsQuotes(value)) {
      return std::string(arg.substr(0, equals + 1)) + '"' + std::string(value) + '"';
    }
    return std::string(arg);
  }
  if (arg.empty() || arg.find_first_of(" \t") != std::string_view::npos) return '"' + std::string(arg) + '"';
  return std::string(arg);
}

}  // namespace winsys
