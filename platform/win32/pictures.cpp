// The user's pictures folder, as the freedesktop user-directory convention
// names it, and the folder of a program's screen captures in it (startup.h).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/backend.h"
#include "platform/win32/startup.h"

namespace winsys {

namespace {

namespace fs = std::filesystem;

const char* NonEmpty(const char* variable) {
  const char* value = std::getenv(variable);
  return value && value[0] ? value : nullptr;
}

// XDG_PICTURES_DIR from user-dirs.dirs: a line XDG_PICTURES_DIR="$HOME/..."
// or ="/absolute/...". Empty when the file or the line is missing, or when
// the folder is the home folder itself (the convention's "disabled").
std::string FromUserDirsFile(const fs::path& home) {
  const char* config = NonEmpty("XDG_CONFIG_HOME");
  const fs::path file = (config ? fs::path(config) : home / ".config") / "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    std::string value = line.substr(at + key.size());
    if (value.size() < 2 || value.front() != '"' || value.find('"', 1) == std::string::npos) return {};
    value = value.substr(1, value.find('"', 1) - 1);
    std::string path;
    if (value.rfind("$HOME", 0) == 0) {
      path = home.string() + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      path = value;
    } else {
      return {};
    }
    auto normal = [](const fs::path& p) {
      std::string text = p.lexically_normal().string();
      while (text.size() > 1 && text.back() == '/') text.pop_back();
      return text;
    };
    if (normal(path) == normal(home)) return {};
    return path;
  }
  return {};
}

}  // namespace

BOOL PicturesFolder(std::string* folder, std::string* why) {
  if (const char* pictures = NonEmpty("XDG_PICTURES_DIR"); pictures && pictures[0] == '/') {
    *folder = pictures;
    return TRUE;
  }
  const char* home = NonEmpty("HOME");
  if (!home) {
    if (why) *why = "HOME is not set";
    return FALSE;
  }
  std::string found = FromUserDirsFile(home);
  *folder = found.empty() ? (fs::path(home) / "Pictures").string() : found;
  return TRUE;
}

BOOL ProgramCaptureFolder(std::string_view name, std::string* folder, std::string* why) {
  std::string pictures;
  if (!PicturesFolder(&pictures, why)) return FALSE;
  const fs::path dir = fs::path(pictures) / std::string(name);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    if (why) *why = "\"" + detail::EscapedText(dir.string(), 200) + "\" cannot be made: " + ec.message();
    return FALSE;
  }
  *folder = dir.string();
  return TRUE;
}

}  // namespace winsys
