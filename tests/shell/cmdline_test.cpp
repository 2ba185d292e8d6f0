// The two command-line passes and option removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/headless/test_api.h"
#include "shell/d3dfe.h"

namespace {

struct ShellState : ::testing::Test {
  void SetUp() override {
    D3DFEInitialiseVariables();
    D3DFE.nAdapter = 0;
    D3DFE.nNumAdapters = 1;
    AdapterInfo& a = D3DFE.Adapter[0];
    // Sorted as enumeration leaves them: deepest first, larger first.
    const ModeInfo modes[] = {{800, 600, 60, D3DFMT_X8R8G8B8},
                              {640, 480, 60, D3DFMT_X8R8G8B8},
                              {800, 600, 60, D3DFMT_R5G6B5},
                              {640, 480, 60, D3DFMT_R5G6B5}};
    a.nNumModes = 4;
    for (int i = 0; i < 4; ++i) a.Mode[i] = modes[i];
    a.nDefaultMode = 3;
    D3DFE.nMode = 3;
  }
};

std::string AppCopy(const char* line) {
  char out[D3DFE_APP_CMDLINE_SIZE];
  D3DFEFilterCommandLine(line, out);
  return out;
}

using FilterTest = ShellState;

TEST_F(FilterTest, ApplicationCopyIsUpperCaseWithoutShellOptions) {
  struct Case {
    const char* line;
    const char* copy;
  } cases[] = {
      {"-FOO -AUTOKILL -BAR", "-FOO -BAR"},
      {"-autokill -haldevice -buffer=2 -extra", "-HALDEVICE -BUFFER=2 -EXTRA"},
      {"AUTOKILL -x", "AUTOKILL -X"},  // without its minus the option stays in the copy
      {"-FULLSCREEN -WIDTH=800 -HEIGHT=600", ""},
      {"-CAPTURE=10 -AUTOKILL -CAPTURE_DIR=/tmp/out -SETTING=3 -AUTOKILL_TIME=5", ""},
      {"-CAPTURE_DIR=\"/tmp/my-shots dir\" -X", "-X"},
      {"-AUTOKILL -AUTOKILL -Y", "-Y"},
      {"-NOMEMORYCHECK -SWDEVICE -REFDEVICE -BPP=16", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AppCopy(c.line), c.copy) << c.line;
}

TEST_F(FilterTest, NullBufferOrLineIsHarmless) {
  D3DFEFilterCommandLine("-AUTOKILL", nullptr);
  char out[D3DFE_APP_CMDLINE_SIZE] = "unchanged";
  D3DFEFilterCommandLine(nullptr, out);
  EXPECT_STREQ(out, "");
}

TEST_F(FilterTest, OverLongLineIsCutAtTheBuffer) {
  std::string words;
  while (words.size() < 5000) words += "word ";
  EXPECT_EQ(AppCopy(words.c_str()).size(), 510u);  // 102 whole words of 5 characters
  // The word the cut would split goes whole: no option keeps part of its value.
  const std::string split = std::string(500, 'a') + " -CAPTURE=12 -AUTOKILL";
  EXPECT_EQ(AppCopy(split.c_str()), std::string(500, 'A') + " -");
}

TEST(RemoveOptionTest, RemovesFirstOccurrenceAndOneCharacterAfter) {
  struct Case {
    const char* line;
    const char* option;
    const char* result;
  } cases[] = {
      {"-A -B -C", "-B", "-A -C"}, {"-A -B", "-B", "-A "},  // at the end only the option goes
      {"-A-BX -B", "-B", "-A -B"},                          // found inside a longer word first
      {"-A", "-X", "-A"},          {"", "-X", ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%s", c.line);
    D3DFERemoveOption(buf, c.option);
    EXPECT_STREQ(buf, c.result) << c.line << " minus " << c.option;
  }
}

using ProcessTest = ShellState;

TEST_F(ProcessTest, PlainAndNumericOptions) {
  D3DFEProcessCommandLine("-autokill -REFDEVICE -haldevice -NOMEMORYCHECK -CAPTURE=10 -SETTING=7");
  EXPECT_EQ(D3DFE.bAutoKill, 1);
  EXPECT_EQ(D3DFE.nAutoKillFrames, 20);
  EXPECT_EQ(D3DFE.dwFlags, D3DFE_REFDEVICE | D3DFE_HALDEVICE | D3DFE_NOMEMORYCHECK);
  EXPECT_EQ(D3DFE.nCaptureFrame, 10);
  EXPECT_EQ(D3DFE.nSetting, 7);
}

TEST_F(ProcessTest, AutokillTimeArmsTheExit) {
  D3DFEProcessCommandLine("-AUTOKILL_TIME=0");
  EXPECT_EQ(D3DFE.bAutoKill, 1);
  EXPECT_EQ(D3DFE.nAutoKillFrames, 0);
}

// BUFFER= from 1 to 3 sets the count and lifts the application's buffering
// lock; the count then stands against the application's flags, whose
// triple buffering would otherwise set it back to 2.
TEST_F(ProcessTest, BufferCountsOutsideOneToThreeAreIgnored) {
  constexpr DWORD kLock = D3DFE_FORCETRIPLEBUFFER | D3DFE_NOTRIPLEBUFFER;
  struct Case {
    const char* line;
    DWORD dwAppFlags;
    DWORD count;      // after the command line
    DWORD flagsLeft;  // after the command line
    DWORD started;    // after the preference flags
  } cases[] = {
      {"-BUFFER=3", D3DFE_ZBUFFER | kLock, 3, D3DFE_ZBUFFER, 3},
      {"-BUFFER=1", D3DFE_ZBUFFER | kLock, 1, D3DFE_ZBUFFER, 1},
      {"-BUFFER=0", D3DFE_ZBUFFER | kLock, 1, D3DFE_ZBUFFER | kLock, 2},
      {"-BUFFER=4", D3DFE_ZBUFFER | kLock, 1, D3DFE_ZBUFFER | kLock, 2},
      {"-BUFFER=x", D3DFE_ZBUFFER | kLock, 1, D3DFE_ZBUFFER | kLock, 2},
      {"-BUFFER=1", D3DFE_TRIPLEBUFFER, 1, D3DFE_TRIPLEBUFFER, 1},
      {"-BUFFER=1", D3DFE_TRIPLEBUFFER | D3DFE_FORCEDOUBLEBUFFER, 1, D3DFE_TRIPLEBUFFER, 1},
      {"-BUFFER=2", D3DFE_FORCEDOUBLEBUFFER, 2, 0, 2},
      {"-BUFFER=3 -BUFFER=1", D3DFE_TRIPLEBUFFER, 1, D3DFE_TRIPLEBUFFER, 1},  // the last one counts
      {"", D3DFE_TRIPLEBUFFER, 1, D3DFE_TRIPLEBUFFER, 2},
      {"", D3DFE_FORCEDOUBLEBUFFER, 1, D3DFE_FORCEDOUBLEBUFFER, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    D3DFE.dwFlags = c.dwAppFlags;
    D3DFEProcessCommandLine(c.line);
    EXPECT_EQ(D3DFE.dwBackBufferCount, c.count) << c.line;
    EXPECT_EQ(D3DFE.dwFlags, c.flagsLeft) << c.line;
    D3DFEApplyPreferenceFlags();
    EXPECT_EQ(D3DFE.dwBackBufferCount, c.started) << c.line << " with flags " << c.dwAppFlags;
  }
}

TEST_F(ProcessTest, WindowedSizes) {
  struct Case {
    const char* line;
    DWORD width;
    DWORD height;
  } cases[] = {
      {"-WIDTH=800", 800, 480},
      {"-WIDTH=-5", 640, 480},  // the minus sign splits the token: no number
      {"-HEIGHT=+300 -WIDTH=20", 20, 300},
      // Bounded to the largest back buffer, so that no sum with them overflows.
      {"-WIDTH=99999999999999999999", 16384, 480},
      {"-WIDTH=2147483647 -HEIGHT=2147483647", 16384, 16384},
      {"-WIDTH=16384 -HEIGHT=16385", 16384, 16384},
      {"", 640, 480},
  };
  for (const Case& c : cases) {
    SetUp();
    D3DFEProcessCommandLine(c.line);
    EXPECT_EQ(D3DFE.dwWindowWidth, c.width) << c.line;
    EXPECT_EQ(D3DFE.dwWindowHeight, c.height) << c.line;
    EXPECT_EQ(D3DFE.bWindowSizeSet, 1) << c.line;
  }
}

TEST_F(ProcessTest, FullScreenSizesChooseAMode) {
  struct Case {
    const char* line;
    int mode;
  } cases[] = {
      {"-FULLSCREEN -WIDTH=800 -HEIGHT=600", 2},  // 16 bits when no depth is asked for
      {"-FULLSCREEN -WIDTH=800 -HEIGHT=600 -BPP=32", 0},
      {"-BPP=15 -FULLSCREEN -WIDTH=640 -HEIGHT=480", 3},  // unsupported depth: 16 bits
      {"-FULLSCREEN -WIDTH=1024 -HEIGHT=768", 3},         // not listed: the mode stays
      {"-FULLSCREEN -WIDTH=800", 3},                      // height missing
  };
  for (const Case& c : cases) {
    SetUp();
    D3DFEProcessCommandLine(c.line);
    EXPECT_EQ(D3DFE.nMode, c.mode) << c.line;
    EXPECT_EQ(D3DFE.dwWindowWidth, 640u) << c.line;
    EXPECT_EQ(D3DFE.bWindowSizeSet, 0) << c.line;
  }
}

TEST_F(ProcessTest, CaptureDirectoryKeepsItsCaseAndGetsASeparator) {
  struct Case {
    const char* line;
    const char* dir;
  } cases[] = {
      {"-CAPTURE_DIR=/tmp/Shots", "/tmp/Shots/"},
      {"-capture_dir=relative", "relative/"},
      {"-CAPTURE_DIR=", ""},  // empty: the working directory
      {"-CAPTURE_DIR=\"\"", ""},
      {"-CAPTURE_DIR=/tmp/shots/", "/tmp/shots/"},
      {"-CAPTURE_DIR=\"/tmp/my shots-1\" -AUTOKILL", "/tmp/my shots-1/"},
      {"-CAPTURE_DIR=\"/tmp/unclosed", "/tmp/unclosed/"},
      {"-CAPTURE_DIR=/tmp/a-b", "/tmp/a/"},  // an unquoted minus ends the token
  };
  for (const Case& c : cases) {
    SetUp();
    D3DFEProcessCommandLine(c.line);
    EXPECT_STREQ(D3DFE.szCaptureDir, c.dir) << c.line;
  }
}

// Past 511 characters the line is not read: the word the cut splits goes
// too (CAPTURE=12 would otherwise be read as CAPTURE=1), and one warning
// quotes what was dropped.
TEST_F(ProcessTest, OverLongLineDropsItsEndWithOneWarning) {
  winsys::test::Reset();
  const std::string line = std::string(500, 'a') + " -CAPTURE=12 -AUTOKILL";
  D3DFEProcessCommandLine(line.c_str());
  EXPECT_EQ(D3DFE.nCaptureFrame, -1);
  EXPECT_EQ(D3DFE.bAutoKill, 0);
  const std::vector<std::string> expected = {
      "Torvane *WARNING* : Command line longer than 511 characters, ignored from \"CAPTURE=12 -AUTOKILL\" "
      "on\n"};
  EXPECT_EQ(winsys::test::DebugLines(), expected);

  // The quote is short and shows only printable characters.
  winsys::test::ClearDebugLines();
  const std::string noisy = std::string(511, ' ') + "\x1b[31m" + std::string(100, 'z');
  D3DFEProcessCommandLine(noisy.c_str());
  const auto lines = winsys::test::DebugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Torvane *WARNING* : Command line longer than 511 characters, ignored from \"?[31m" +
                          std::string(55, 'z') + "...\" on\n");

  // A line that fits, or whose end past the cut is only blanks, gives no warning.
  winsys::test::ClearDebugLines();
  D3DFEProcessCommandLine((std::string(511, 'b') + "   ").c_str());
  D3DFEProcessCommandLine("-AUTOKILL");
  EXPECT_TRUE(winsys::test::DebugLines().empty());
}

// A capture directory longer than 254 characters is refused with one
// warning, and so are the captures the line asks for: a directory cut at
// the limit could name another one that exists. The application's copy
// loses the whole option.
TEST_F(ProcessTest, OverLongCaptureDirectoryIsRefused) {
  const std::string refused =
      "Torvane *WARNING* : Capture directory longer than 254 characters refused; no capture is taken at a "
      "frame\n";
  struct Case {
    std::string line;
    std::string dir;  // stored
    int capture;      // nCaptureFrame
    int warnings;
  } cases[] = {
      {"-CAPTURE=3 -CAPTURE_DIR=" + std::string(254, 'd'), std::string(254, 'd') + "/", 3, 0},
      {"-CAPTURE_DIR=" + std::string(253, 'd') + "/ -CAPTURE=3", std::string(253, 'd') + "/", 3, 0},
      {"-CAPTURE=3 -CAPTURE_DIR=" + std::string(255, 'd'), "", -1, 1},
      {"-CAPTURE_DIR=" + std::string(400, 'd') + " -CAPTURE=3", "", -1, 1},
      {"-CAPTURE_DIR=\"" + std::string(300, 'q') + "\" -CAPTURE=3", "", -1, 1},
      // A later, shorter directory does not undo the refusal.
      {"-CAPTURE_DIR=" + std::string(300, 'd') + " -CAPTURE_DIR=/tmp -CAPTURE=3", "/tmp/", -1, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    winsys::test::Reset();
    D3DFEProcessCommandLine(c.line.c_str());
    EXPECT_EQ(std::string(D3DFE.szCaptureDir), c.dir) << c.line;
    EXPECT_EQ(D3DFE.nCaptureFrame, c.capture) << c.line;
    const auto lines = winsys::test::DebugLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), c.warnings) << c.line;
    EXPECT_EQ(D3DFEGetCommandLineSize().bCaptureDirRefused, c.warnings != 0) << c.line;
  }

  SetUp();
  const std::string line = "-FOO -CAPTURE_DIR=" + std::string(300, 'd') + " -BAR";
  EXPECT_EQ(AppCopy(line.c_str()), "-FOO -BAR");

  SetUp();
  D3DFEProcessCommandLine(nullptr);
  EXPECT_EQ(D3DFE.bAutoKill, 0);
}

}  // namespace
