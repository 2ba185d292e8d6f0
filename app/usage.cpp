// The tables of --help and of the manual page, and the two ways of writing
// them out.
#include "app/usage.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace duskmere {

namespace {

// Four constant tables feed two writers. PrintUsage lays their rows out in columns through
// PutTable and PutWrapped; WriteManPage sends the same rows through PutManTable, which escapes
// them with Roff. Neither stops at a failed write: success is carried along in `ok`, and the
// stream is flushed last so that errors still held in its buffer count too. The stream stays the
// caller's and is left open.
constexpr const char* kProgram = "duskmere-terrain";
// Goes into the NAME section of the manual page. PrintUsage spells out its own sentence, so new
// wording has to be put in both places.
constexpr const char* kSummary = "a real-time 3D terrain-shadowing demonstration";

// Rows come out in the order written here, in the help and in the manual page alike. The texts are
// plain: wrapping and man(7) escapes are added on output.
constexpr std::array kOptions = {
    UsageEntry{"-AUTOKILL", "exit after 21 presented frames with exit code 555 (43 on Linux)"},
    UsageEntry{"-AUTOKILL_TIME=n", "exit after n + 1 presented frames with exit code 555"},
    UsageEntry{"-FULLSCREEN", "start full screen"},
    UsageEntry{"-REFDEVICE", "start on the reference rasteriser"},
    UsageEntry{"-HALDEVICE", "start on the hardware device without hardware vertex processing"},
    UsageEntry{"-SWDEVICE, -NOMEMORYCHECK, -SETTING=n", "accepted; no effect"},
    UsageEntry{"-BUFFER=n", "n back buffers (1 to 3)"},
    UsageEntry{"-WIDTH=n, -HEIGHT=n", "window client size (at most 16384); in full screen, the display mode"},
    UsageEntry{"-BPP=n", "display-mode depth in full screen (16, 24 or 32)"},
    UsageEntry{"-CAPTURE=n", "capture the frame presented when the frame counter is n (0 is the first)"},
    UsageEntry{"-CAPTURE_DIR=dir",
               "directory for screen captures (ScreenNNNN.bmp), kept as written; quote it when it holds "
               "blanks or minus signs. Default: the working directory, or with --pictures the pictures "
               "folder's"},
    UsageEntry{"--pictures",
               "screen captures go to the folder \"Duskmere Terrain\" in the pictures folder "
               "(XDG_PICTURES_DIR, else ~/Pictures), unless -CAPTURE_DIR says otherwise; the desktop "
               "entry passes it"},
    UsageEntry{"-h, --help", "print this help and exit"},
    UsageEntry{"--version", "print the version and exit"},
};

constexpr std::array kKeys = {
    UsageEntry{"F1 / F2", "previous / next help step"},
    UsageEntry{"F3", "show or hide the help window"},
    UsageEntry{"Space", "pause; each further Space steps the paused scene by 1/30 s"},
    UsageEntry{"Enter", "continue"},
    UsageEntry{"Ctrl+N", "new terrain"},
    UsageEntry{"Esc", "quit"},
    UsageEntry{"Alt+Enter", "full screen on and off"},
    UsageEntry{"Tab", "write the display mode and frame rate to the log"},
    UsageEntry{"F4 / F5 / F6", "vertical sync / depth buffer / per-frame clear"},
    UsageEntry{"F9", "hide or show the 3D menus"},
    UsageEntry{"F10 or Alt", "open the 3D menus from the keyboard"},
    UsageEntry{"F12", "screen capture (ScreenNNNN.bmp)"},
};

// 43 is what is left of 555 when Linux keeps the low eight bits of an exit code: 555 - 2 * 256 =
// 43. This table has no accessor, so it is reached through the two writers alone.
constexpr std::array kExitStatus = {
    UsageEntry{"0",
               "after Esc, the close box, Alt+F4, the Exit command or SIGINT, SIGTERM or SIGHUP, and "
               "after a fatal error (the log says which)"},
    UsageEntry{"2", "when a setting in the environment is bad (the message names it)"},
    UsageEntry{"3", "when the capture asked for with -CAPTURE= could not be written (the log says why)"},
    UsageEntry{"43", "after -AUTOKILL: its exit code 555, as Linux reports it"},
};

constexpr std::array kEnvironment = {
    UsageEntry{"TORVANE_PLATFORM",
               "sdl (a real window; the default when a display can be opened) or headless (off-screen)"},
    UsageEntry{"TORVANE_DESKTOP", "the headless desktop as WxHxBPP, default 1024x768x32"},
    UsageEntry{"TORVANE_MSGBOX", "ok or cancel: answer message boxes without showing them"},
    UsageEntry{"TORVANE_SCRIPT", "a file of scripted input events, one \"FRAME EVENT [ARGS]\" a line"},
    UsageEntry{"TORVANE_LOG", "also append the log to this file (the log always goes to standard error)"},
    UsageEntry{"TORVANE_HAL",
               "on or off: offer the HAL (OpenGL) device or not; by default on a desktop, not headless"},
    UsageEntry{"TORVANE_DEVICE_LOSS",
               "lose the device just before the given frames: FRAME or FIRST-LAST/STEP, comma-separated, "
               "each optionally :WAIT frames lost (3-300/3:2 loses it 100 times)"},
    UsageEntry{"TORVANE_DEVICE_FAULTS",
               "make device calls fail: CALL[@SKIP][*COUNT], comma-separated (Clear@100*5)"},
};

// Columns count from 0, so this is also the number of blanks before a name.
constexpr int kNameColumn = 2;
// Leaves 79 - 23 = 56 characters for the text on each line.
constexpr int kTextColumn = 23;
constexpr int kLineWidth = 79;

// Writes `text` from column `at` on, wrapped at blanks to kLineWidth, later
// lines starting at kTextColumn.
bool PutWrapped(std::FILE* out, std::string_view text, int at) {
  // Each write stands to the left of `&& ok`, so it still runs after an earlier failure; the other
  // way round, the rest of the text would be skipped.
  bool ok = true;
  int column = at;
  // True while the current line has no word yet, and so needs no blank before the next one.
  bool first = true;
  while (!text.empty()) {
    // With no blank left, `end` is npos and substr takes the whole rest as the last word.
    std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    const int need = static_cast<int>(word.size()) + (first ? 0 : 1);
    // A word may end exactly at the line width: at column 70 an 8-letter word needs 9 and ends at
    // 79, so it stays, while a 9-letter word moves down. The test of `first` lets a word too long
    // for a line overrun it instead of leaving an empty line before it.
    if (!first && column + need > kLineWidth) {
      ok = std::fprintf(out, "\n%*s", kTextColumn, "") >= 0 && ok;
      column = kTextColumn;
      first = true;
    }
    // The precision is needed because `word` is a view into a longer string and has no terminator
    // of its own.
    ok = std::fprintf(out, "%s%.*s", first ? "" : " ", static_cast<int>(word.size()), word.data()) >= 0 && ok;
    column += static_cast<int>(word.size()) + (first ? 0 : 1);
    first = false;
    // npos has to be caught here: npos + 1 wraps to 0, and the same text would come round for
    // ever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return std::fputc('\n', out) != EOF && ok;
}

bool PutTable(std::FILE* out, const char* title, std::span<const UsageEntry> entries) {
  bool ok = std::fprintf(out, "\n%s\n", title) >= 0;
  for (const UsageEntry& e : entries) {
    // The column just after the name, taking one column per byte, which holds for the ASCII names
    // in the tables.
    const int width = kNameColumn + static_cast<int>(std::strlen(e.name));
    ok = std::fprintf(out, "%*s%s", kNameColumn, "", e.name) >= 0 && ok;
    // At least one blank must part name and text, so a name of more than 20 characters gets a line
    // to itself. TORVANE_DEVICE_FAULTS has 21: 2 + 21 + 1 = 24 is past 23, and its text starts on
    // the next line. TORVANE_DEVICE_LOSS has 19 and is padded with 2 blanks.
    if (width + 1 > kTextColumn) {
      ok = std::fprintf(out, "\n%*s", kTextColumn, "") >= 0 && ok;
    } else {
      ok = std::fprintf(out, "%*s", kTextColumn - width, "") >= 0 && ok;
    }
    ok = PutWrapped(out, e.text, kTextColumn) && ok;
  }
  return ok;
}

// Text made safe for man(7): backslashes and minus signs escaped, and no
// line starting with a control character.
std::string Roff(std::string_view text) {
  // One pass, character by character, so that the backslashes added here are not escaped again:
  // "-h" becomes "\-h".
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // \& prints nothing but keeps the dot or quote from being first on the line. Checking the start
  // of the text is enough as long as no row holds a line break.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

bool PutManTable(std::FILE* out, const char* section, std::span<const UsageEntry> entries) {
  bool ok = std::fprintf(out, ".SH %s\n", section) >= 0;
  for (const UsageEntry& e : entries) {
    // .TP takes the next input line as the tag and what follows as the indented text, so name and
    // text must each stay on one line. The strings Roff returns live until fprintf is done with
    // them.
    ok = std::fprintf(out, ".TP\n.B %s\n%s\n", Roff(e.name).c_str(), Roff(e.text).c_str()) >= 0 && ok;
  }
  return ok;
}

}  // namespace

// The spans point at constant arrays that last as long as the program, so callers may keep them.
std::span<const UsageEntry> OptionEntries() { return kOptions; }
std::span<const UsageEntry> KeyEntries() { return kKeys; }
std::span<const UsageEntry> EnvironmentEntries() { return kEnvironment; }

// An exact, case-sensitive match, unlike the other options; `arg` must not be null.
bool IsHelpArgument(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

int PrintUsage(std::FILE* out) {
  bool ok = std::fprintf(out, "Usage: %s [OPTION]...\nA real-time 3D terrain-shadowing demonstration.\n",
                         kProgram) >= 0;
  ok = PutTable(out, "Options (case-insensitive; the leading minus sign is optional):", kOptions) && ok;
  ok = PutTable(out, "Keys:", kKeys) && ok;
  ok = PutTable(out, "Environment:", kEnvironment) && ok;
  ok = PutTable(out, "Exit status:", kExitStatus) && ok;
  // The flush comes first so that it happens even after a failed write. A full disk may show up
  // only here.
  return std::fflush(out) == 0 && ok;
}

int WriteManPage(std::FILE* out, const char* version, const char* date) {
  // This text is markup already, its backslashes doubled for C++, so it must not go through Roff;
  // the version and the summary are plain text and do. The three %s take date, version and summary
  // in that order.
  bool ok = std::fprintf(out,
                         ".TH DUSKMERE\\-TERRAIN 6 \"%s\" \"duskmere\\-terrain %s\" \"Games and Demos\"\n"
                         ".SH NAME\n"
                         "duskmere\\-terrain \\- %s\n"
                         ".SH SYNOPSIS\n"
                         ".B duskmere\\-terrain\n"
                         "[\\fIOPTION\\fR]...\n"
                         ".SH DESCRIPTION\n"
                         "A random 80 x 80 landscape turns slowly under a light (sun or moon) that swings\n"
                         "across the sky. Every vertex knows the height of its horizon toward +z and \\-z,\n"
                         "so the land falls into soft\\-edged shadow as the light sinks. Five help windows\n"
                         "drawn inside the image explain the technique step by step; the menus are drawn\n"
                         "in 3D inside the image too.\n"
                         ".PP\n"
                         "On a desktop the program draws with the GPU through OpenGL 3.3 (the HAL device)\n"
                         "and falls back to its CPU devices (SW, REF) where no OpenGL 3.3 context can be\n"
                         "made; the log on standard error says why. Without a display it renders\n"
                         "off\\-screen.\n"
                         ".PP\n"
                         "Options are case\\-insensitive, and the leading minus sign is optional.\n",
                         date, Roff(version).c_str(), Roff(kSummary).c_str()) >= 0;
  ok = PutManTable(out, "OPTIONS", kOptions) && ok;
  ok = PutManTable(out, "KEYS", kKeys) && ok;
  ok = PutManTable(out, "ENVIRONMENT", kEnvironment) && ok;
  ok = PutManTable(out, "EXIT STATUS", kExitStatus) && ok;
  ok =
      std::fprintf(out,
                   ".SH FILES\n"
                   ".TP\n"
                   ".B ScreenNNNN.bmp\n"
                   "screen captures (24\\-bit BMP), numbered from 0000 with the first free number.\n") >= 0 &&
      ok;
  return std::fflush(out) == 0 && ok;
}

}  // namespace duskmere
