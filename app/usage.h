// What the program tells its users about itself: the options, keys and
// environment variables, each in one table. `--help` prints them
// (PrintUsage) and the build writes the manual page from them
// (WriteManPage, tools/duskmere_manpage), so the two always agree.
#pragma once

#include <cstdio>
#include <span>

namespace duskmere {

// The option the desktop entry passes, and the folder in the user's
// pictures folder where screen captures then go.
inline constexpr const char* kPicturesOption = "--pictures";
inline constexpr const char* kCaptureFolder = "Duskmere Terrain";

// One row of a table: what is written or pressed, and what it does.
struct UsageEntry {
  const char* name;
  const char* text;
};

std::span<const UsageEntry> OptionEntries();
std::span<const UsageEntry> KeyEntries();
std::span<const UsageEntry> EnvironmentEntries();

// TRUE-like: the argument asks for the help text (--help or -h).
bool IsHelpArgument(const char* arg);

// The text of --help. Non-zero when every byte was written.
int PrintUsage(std::FILE* out);

// The manual page, section 6, in man(7) markup, for `version` released on
// `date` (YYYY-MM-DD). Non-zero when every byte was written.
int WriteManPage(std::FILE* out, const char* version, const char* date);

}  // namespace duskmere
