// Message-box policy, desktop setting, script parsing, the virtual clock,
// metrics and display settings, GDI surface, version and registry, and the
// start-up checks of the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/display.h"
#include "platform/win32/headless/script.h"
#include "platform/win32/headless/test_api.h"
#include "platform/win32/startup.h"
#include "platform/win32/windows.h"

namespace {

using winsys::headless::BoxPolicy;

// Each row starts from Reset, so the recorded list holds just the one box shown in that pass. The
// table pins down that the policy chooses among the buttons a box really has: MB_OK under Cancel
// still answers IDOK because there is no cancel button, and MB_YESNO under Cancel answers IDNO.
TEST(MessageBoxes, PolicyAnswersAndLog) {
  struct Case {
    UINT type;
    BoxPolicy policy;
    int answer;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, BoxPolicy::Ok, IDOK},
      {MB_OK, BoxPolicy::Cancel, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, BoxPolicy::Ok, IDOK},
      {MB_OKCANCEL, BoxPolicy::Cancel, IDCANCEL},
      {MB_YESNO, BoxPolicy::Ok, IDYES},
      {MB_YESNO, BoxPolicy::Cancel, IDNO},
      {MB_RETRYCANCEL, BoxPolicy::Cancel, IDCANCEL},
  };
  for (const Case& c : cases) {
    winsys::test::Reset();
    winsys::test::SetMessageBoxPolicy(c.policy);
    EXPECT_EQ(MessageBoxA(nullptr, "Unable to create Window", "Torvane", c.type), c.answer);
    const auto boxes = winsys::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Torvane");
    EXPECT_EQ(boxes[0].text, "Unable to create Window");
    // The type is recorded whole. In the rows that add an icon flag, that flag must survive here
    // even though it plays no part in choosing the answer.
    EXPECT_EQ(boxes[0].type, c.type);
  }
  // Queued answers come first; the log shows caption and text on one line.
  winsys::test::Reset();
  // One answer is queued for two boxes. The first box uses it up, and the second falls back to the
  // policy in force after Reset, which answers IDOK.
  winsys::test::QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "line one\nline two", "Cap", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "again", "Cap", MB_OKCANCEL), IDOK);
  const auto lines = winsys::test::DebugLines();
  // A box logs two lines, its caption and text and then the answer, so two boxes give four. The
  // newline inside the text must come out as a backslash and an n, or one box would spread over
  // several log lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "winsys: MessageBoxA \"Cap\": \"line one\\nline two\"\n");
  EXPECT_EQ(lines[1], "winsys: MessageBoxA answered IDCANCEL\n");
}

// The accepted rows show that the separator may be either case and that depths 8, 15, 16 and 32
// pass. The refused rows cover a missing part, an unlisted depth, a zero, an absent or negative
// number, a width that is too large, trailing characters and empty text.
TEST(Desktop, SettingParse) {
  struct Case {
    const char* text;
    bool ok;
    DWORD w, h, bpp;
  };
  const Case cases[] = {
      {"1024x768x32", true, 1024, 768, 32}, {"800X600X16", true, 800, 600, 16},
      {"600x450x15", true, 600, 450, 15},   {"640x480x8", true, 640, 480, 8},
      {"1024x768", false, 0, 0, 0},         {"1024x768x12", false, 0, 0, 0},
      {"0x768x32", false, 0, 0, 0},         {"x768x32", false, 0, 0, 0},
      {"1024x768x32x", false, 0, 0, 0},     {"99999x768x32", false, 0, 0, 0},
      {"-1x768x32", false, 0, 0, 0},        {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DWORD w = 0, h = 0, bpp = 0;
    std::string error;
    // The function returns a BOOL, so it is compared with FALSE first to get a bool that can be
    // matched against c.ok.
    EXPECT_EQ(winsys::headless::ParseDesktop(c.text, &w, &h, &bpp, &error) != FALSE, c.ok);
    if (c.ok) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
      EXPECT_EQ(bpp, c.bpp);
    } else {
      // On refusal the message must name the setting. The three numbers are not looked at then, so
      // the zeros in the refused rows are only filler.
      EXPECT_NE(error.find("TORVANE_DESKTOP"), std::string::npos);
    }
  }
}

// Puts script text in a real file, because ReadScriptFile takes a path. The file is deleted with
// the object, so the path is good only while the object lives.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    // mkstemp overwrites the six X characters in place, so the name has to be a writable array,
    // and path_ is copied from it after the call.
    char name[] = "/tmp/win32_script_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    // The stream takes over the descriptor, so the single fclose both flushes the text and closes
    // the descriptor before a test reads the file.
    std::FILE* f = fdopen(fd, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The 17 lines hold 15 events, since the comment and the blank line yield none. Along the way the
// script mixes upper and lower case, a CRLF ending, a trailing comment, two events on frame 100
// and a last line without a newline.
TEST(Script, ValidFileParses) {
  TempFile file(
      "# a hand-written script\n"
      "\n"
      "12 key F2\r\n"
      "30 KEY ctrl+n   # trailing comment\n"
      "40 keydown SPACE\n"
      "41 keyup space\n"
      "50 move 320 240\n"
      "51 lbuttondown 320 -5\n"
      "60 minimise\n"
      "70 restore\n"
      "80 resize 800 600\n"
      "90 close\n"
      "95 alt+f4\n"
      "100 deactivate\n"
      "100 activate\n"
      "110 menu 40002\n"
      "111 key alt+RETURN");
  std::vector<winsys::headless::ScriptEvent> events;
  std::string error;
  ASSERT_TRUE(winsys::headless::ReadScriptFile(file.path(), &events, &error)) << error;
  ASSERT_EQ(events.size(), 15u);
  using winsys::headless::EventType;
  EXPECT_EQ(events[0].frame, 12u);
  EXPECT_EQ(events[0].vk, static_cast<UINT>(VK_F2));
  EXPECT_EQ(events[0].line, 3);
  // The script says ctrl+n in lower case. The letter becomes the virtual-key code, which is the
  // upper-case character, and the modifier is kept apart from it.
  EXPECT_EQ(events[1].vk, static_cast<UINT>('N'));
  EXPECT_EQ(events[1].modifiers, winsys::headless::kModCtrl);
  EXPECT_EQ(events[3].type, EventType::KeyUp);
  EXPECT_EQ(events[5].y, -5);
  EXPECT_EQ(events[8].type, EventType::Resize);
  // Events share their number fields: a resize keeps its width in x, and the menu event further
  // down keeps its command id there.
  EXPECT_EQ(events[8].x, 800);
  EXPECT_EQ(events[10].type, EventType::AltF4);
  EXPECT_EQ(events[13].x, 40002);
  EXPECT_EQ(events[14].modifiers, winsys::headless::kModAlt);
  EXPECT_EQ(events[14].vk, static_cast<UINT>(VK_RETURN));
}

// Each bad line is placed third, after a header and a valid event at frame 10. That fixes the
// expected ":3: " in the message and gives "5 key F2" something to violate, because frame numbers
// may not go backwards: 5 comes after 10.
TEST(Script, MalformedLineNamesFileAndLine) {
  struct Case {
    const char* line;
    const char* mentions;
  };
  const Case cases[] = {
      {"key F2", "frame number"},
      {"12", "expected an event"},
      {"12 jump", "unknown event"},
      {"12 key", "expected a key"},
      {"12 key F99", "expected a key"},
      {"12 key hyper+A", "expected a key"},
      {"12 move 10", "two client coordinates"},
      {"12 move 10 abc", "two client coordinates"},
      {"12 resize 0 600", "client width and height"},
      {"12 close now", "unexpected \"now\""},
      {"12 menu 70000", "command id"},
      {"12 hold 0", "milliseconds"},
      {"12 hold 600001", "milliseconds"},
      {"5 key F2", "comes before frame 10"},
      {"-3 close", "frame number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempFile file(std::string("# header\n10 key F1\n") + c.line + "\n20 close\n");
    std::string error;
    // No event list is passed, as only the verdict and the message matter here.
    EXPECT_FALSE(winsys::headless::ReadScriptFile(file.path(), nullptr, &error));
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // message starts with the path and line number.
    EXPECT_EQ(error.rfind(file.path() + ":3: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_NE(error.find(c.line), std::string::npos) << error;
  }
  std::string error;
  // A file that cannot be opened has no line to point at, so the message is only required to
  // contain the path.
  EXPECT_FALSE(winsys::headless::ReadScriptFile("/nonexistent/script.txt", nullptr, &error));
  EXPECT_NE(error.find("/nonexistent/script.txt"), std::string::npos);
}

// A parse error quotes a short, escaped prefix of the offending line.
TEST(Script, ErrorQuotesAShortEscapedPrefixOfTheLine) {
  // The text before the run of z characters is 20 characters long: 8 for "12 jump ", 2 control
  // bytes, 4 for "[31m", 3 for the quoted q, then a space, a backslash and a space. With the 40 z
  // characters expected below, the quoted prefix covers 60 characters of the line, counted before
  // escaping.
  const std::string line = "12 jump \x01\x1b[31m\"q\" \\ " + std::string(5000, 'z');
  std::string error;
  EXPECT_FALSE(winsys::headless::ParseScript(line, "s", nullptr, &error));
  const std::string quoted = "\"12 jump \\x01\\x1B[31m\\\"q\\\" \\\\ " + std::string(40, 'z') + "...\"";
  // The quotation must be the very end of the message, so the comparison takes a tail of the same
  // length.
  EXPECT_EQ(error.substr(error.size() - quoted.size()), quoted) << error;
  // The line has over 5000 characters, so this bound shows that the message does not grow with the
  // input.
  EXPECT_LT(error.size(), 400u);
  // A raw escape byte in the message could change the state of a terminal that prints it.
  EXPECT_EQ(error.find('\x1b'), std::string::npos);
}

// Only a regular file of at most 16 MiB is read as a script: a directory,
// a FIFO nobody writes to, a device or a larger file is refused at once.
// A scratch directory holding a FIFO that nobody opens; removed with
// whatever a test put in it.
class DirWithFifo {
 public:
  // A failure is recorded with ADD_FAILURE because the ASSERT macros return from the function,
  // which a constructor does not allow. The empty check comes first, so a failed mkdtemp does not
  // lead to a FIFO being made directly under the root directory.
  DirWithFifo() {
    char name[] = "/tmp/win32_files_XXXXXX";
    if (mkdtemp(name) != nullptr) dir_ = name;
    fifo_ = dir_ + "/fifo";
    if (dir_.empty() || mkfifo(fifo_.c_str(), 0600) != 0) ADD_FAILURE() << "no scratch directory";
  }
  ~DirWithFifo() {
    std::error_code ec;
    // With an error code, remove_all reports a file system failure instead of throwing, and an
    // exception leaving a destructor would end the whole test program.
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }
  const std::string& fifo() const { return fifo_; }

 private:
  std::string dir_;
  std::string fifo_;
};

TEST(Script, OnlyARegularFileOfBoundedSizeIsRead) {
  DirWithFifo files;
  const std::string big = files.dir() + "/big";
  {
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("10 key F1\n", f);
    std::fclose(f);
    // Extending with truncate makes a file one byte over the limit without writing 16 MiB. Its
    // first line is a valid event, so the size is the reason for the refusal.
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(winsys::headless::kMaxScriptBytes) + 1), 0);
  }
  struct Case {
    std::string path;
    const char* mentions;
  };
  // The kind of file has to be settled before reading. Opening a FIFO for reading normally waits
  // for a writer, and /dev/zero never reaches an end, so a late check would hang this test.
  const Case cases[] = {
      {files.dir(), "not a regular file"},
      {files.fifo(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {big, "larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(winsys::headless::ReadScriptFile(c.path, nullptr, &error));
    EXPECT_EQ(error, c.path + ": the scripted input file is " + c.mentions);
  }
  // The valid line is exactly 10 bytes with its newline. The same path is now accepted, which
  // shows that the earlier refusal depended on the size and not on the name.
  ASSERT_EQ(truncate(big.c_str(), 10), 0);  // "10 key F1\n" again
  std::vector<winsys::headless::ScriptEvent> events;
  std::string error;
  EXPECT_TRUE(winsys::headless::ReadScriptFile(big, &events, &error)) << error;
  EXPECT_EQ(events.size(), 1u);
}

// Sets an environment variable for one scope and puts the former state back at the end, so tests
// do not affect one another. Guards are destroyed in reverse order of declaration. The name is
// kept as a pointer and must outlive the guard, while setenv copies the value.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since that call may invalidate the pointer from
    // getenv. had_ tells a variable that was unset from one that was set but empty.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~EnvGuard() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
    // The layer is reset as well, once the variable is back, so whatever Startup set up under the
    // temporary value does not carry over to the next case.
    winsys::test::Reset();
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The guard lives inside the loop, so the table spoils one setting at a time. The message must
// begin with the name of that setting, not merely contain it.
TEST(Startup, BadSettingsAreRejectedWithOneMessage) {
  struct Case {
    const char* var;
    const char* value;
    const char* mentions;
  };
  const Case cases[] = {
      {"TORVANE_DESKTOP", "big", "TORVANE_DESKTOP=\"big\""},
      {"TORVANE_MSGBOX", "maybe", "TORVANE_MSGBOX=\"maybe\""},
      {"TORVANE_PLATFORM", "wayland", "TORVANE_PLATFORM=\"wayland\""},
      {"TORVANE_SCRIPT", "/nonexistent/s.txt", "TORVANE_SCRIPT: /nonexistent/s.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var);
    EnvGuard guard(c.var, c.value);
    std::string error;
    EXPECT_FALSE(winsys::Startup(&error));
    EXPECT_EQ(error.find(c.mentions), 0u) << error;
  }
  EnvGuard desktop("TORVANE_DESKTOP", "800x600x16");
  EnvGuard platform("TORVANE_PLATFORM", "sdl");
  std::string error;
  ASSERT_TRUE(winsys::Startup(&error)) << error;
  // The desktop setting has to reach both places a program asks: the screen metrics for the size
  // and the screen's device context for the depth.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
  ReleaseDC(nullptr, dc);
}

// TORVANE_LOG is checked with the other settings: a name that cannot take
// appended lines at once (a directory, a FIFO nobody reads, a missing
// directory) stops start-up; a usable file gets every log line.
TEST(Startup, LogFileMustBeOpenForAppending) {
  // Headless is asked for by name because a fallback to it writes a line of its own to the log,
  // and the last check expects exactly the two lines sent below.
  EnvGuard platform("TORVANE_PLATFORM", "headless");
  DirWithFifo files;
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {files.dir(), "Is a directory"},
      {files.fifo(), "a FIFO that nothing reads"},
      {files.dir() + "/missing/log.txt", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EnvGuard log("TORVANE_LOG", c.path.c_str());
    std::string error;
    EXPECT_FALSE(winsys::Startup(&error));
    EXPECT_EQ(error, "TORVANE_LOG=\"" + c.path + "\" cannot be opened for appending: " + c.why);
  }
  const std::string file = files.dir() + "/log.txt";
  {
    // The inner block ends the guard, and with it runs Reset, before the file is read back.
    EnvGuard log("TORVANE_LOG", file.c_str());
    std::string error;
    ASSERT_TRUE(winsys::Startup(&error)) << error;
    OutputDebugStringA("first\n");
    OutputDebugStringA("second\n");
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "first\nsecond\n");
}

// Without a display (SDL limited to X11, and no X server to reach) asking
// for sdl or for nothing falls back to headless, and only then is the layer
// "without display"; asking for headless is not a fallback.
TEST(Startup, FallbackToHeadlessIsReportedOnlyWhenNoDisplayOpened) {
  EnvGuard driver("SDL_VIDEODRIVER", "x11");
  EnvGuard display("DISPLAY", "");
  // The guard lasts for one pass, so its Reset clears the first start-up before the second value
  // is tried.
  for (const char* platform : {"sdl", ""}) {
    SCOPED_TRACE(platform);
    EnvGuard guard("TORVANE_PLATFORM", platform);
    std::string error;
    ASSERT_TRUE(winsys::Startup(&error)) << error;
    EXPECT_TRUE(winsys::RunningWithoutDisplay());
  }
  EnvGuard guard("TORVANE_PLATFORM", "headless");
  std::string error;
  ASSERT_TRUE(winsys::Startup(&error)) << error;
  EXPECT_FALSE(winsys::RunningWithoutDisplay());
  winsys::test::Reset();
  EXPECT_FALSE(winsys::RunningWithoutDisplay());
}

// A display that the environment names but that cannot be opened is named
// in the message: in the log when the program falls back to headless, and
// in the refusal when TORVANE_PLATFORM=sdl asked for a real window.
TEST(Startup, NamedDisplayThatCannotBeOpenedIsNamed) {
  // With the driver and the Wayland name emptied, DISPLAY is the only one of the three with a
  // value, so it is the one the message is expected to name.
  EnvGuard driver("SDL_VIDEODRIVER", "");
  EnvGuard wayland("WAYLAND_DISPLAY", "");
  EnvGuard display("DISPLAY", ":9876");
  const std::string named = "DISPLAY=\":9876\" names a display that cannot be opened";
  {
    // The directory is declared before the log guard and so is destroyed after it: the layer is
    // reset while the log's directory still exists.
    DirWithFifo files;
    const std::string file = files.dir() + "/log.txt";
    EnvGuard log("TORVANE_LOG", file.c_str());
    EnvGuard platform("TORVANE_PLATFORM", "");
    std::string error;
    ASSERT_TRUE(winsys::Startup(&error)) << error;
    EXPECT_TRUE(winsys::RunningWithoutDisplay());
    std::ifstream in(file);
    std::string line;
    // The notice of the fallback must be the first line of the log, so nothing may be logged ahead
    // of it.
    std::getline(in, line);
    EXPECT_EQ(line.find("winsys: no display could be opened (" + named), 0u) << line;
  }
  // An explicit request for sdl is refused here, whereas the test above lets it fall back. The
  // difference is that DISPLAY is empty there and names an unreachable display here.
  EnvGuard platform("TORVANE_PLATFORM", "sdl");
  std::string error;
  EXPECT_FALSE(winsys::Startup(&error));
  EXPECT_EQ(error.find("TORVANE_PLATFORM=\"sdl\" asks for a display, but " + named), 0u) << error;
}

// Every expected time is an exact number because the clock moves with presents, sleeps and idle
// polls and not with the machine's own time.
TEST(Clock, VirtualTimeIsExactAndDeterministic) {
  winsys::test::Reset();
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(t0, 1000000u);
  LARGE_INTEGER f, c0, c1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c0);
  // At 6000000 counts a second, one frame of 1/60 second is exactly 100000 counts, although it is
  // not a whole number of milliseconds. That is why sixty frames can add up to precisely one
  // second.
  EXPECT_EQ(f.QuadPart, 6000000);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "C";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "C", "", WS_POPUP, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
  const DWORD pixels[4] = {1, 2, 3, 4};
  for (int i = 0; i < 60; ++i) winsys::PresentPixels(h, pixels, 2, 2, 2);
  EXPECT_EQ(GetTickCount() - t0, 1000u);  // 60 frames of 1000/60 ms, no drift
  QueryPerformanceCounter(&c1);
  EXPECT_EQ(c1.QuadPart - c0.QuadPart, f.QuadPart);
  winsys::PresentPixels(h, pixels, 2, 2, 2);
  // The 61st frame brings the time to 1016.67 ms, and the tick count drops the fraction. It is not
  // lost to the clock: after the sleep the time is 1116.67 ms, which reads as 1116.
  EXPECT_EQ(GetTickCount() - t0, 1016u);
  Sleep(100);
  EXPECT_EQ(GetTickCount() - t0, 1116u);
  // Idle: the first empty poll after a present costs nothing, later ones a frame each.
  MSG m;
  const DWORD before = GetTickCount();
  PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
  EXPECT_EQ(GetTickCount(), before);
  for (int i = 0; i < 6; ++i) PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
  // Six charged polls of 1000/60 ms make exactly 100 ms. The free poll before them adds nothing.
  EXPECT_EQ(GetTickCount() - before, 100u);
  {
    winsys::headless::Picture p;
    ASSERT_TRUE(winsys::test::LastPicture(h, &p));
    // Sixty presents in the loop and one after it. The picture holds the pixels as they were
    // handed over.
    EXPECT_EQ(p.presents, 61);
    EXPECT_EQ(p.pixels, std::vector<DWORD>(pixels, pixels + 4));
  }
}

TEST(Display, DesktopModesAndMetrics) {
  winsys::test::Reset();
  EXPECT_EQ(winsys::DisplayCount(), 1);
  winsys::Display d;
  ASSERT_TRUE(winsys::GetDisplay(0, &d));
  EXPECT_EQ(d.desktop.width, 1024u);
  EXPECT_EQ(d.desktop.bitsPerPixel, 32u);
  EXPECT_FALSE(d.description.empty());
  auto has = [&](DWORD w, DWORD h, DWORD b) {
    for (const auto& m : d.modes)
      if (m.width == w && m.height == h && m.bitsPerPixel == b) return true;
    return false;
  };
  for (DWORD b : {16u, 32u}) {
    EXPECT_TRUE(has(640, 480, b));
    EXPECT_TRUE(has(800, 600, b));
    EXPECT_TRUE(has(1024, 768, b));
  }
  EXPECT_FALSE(has(1280, 1024, 32));  // larger than the desktop
  DEVMODEA dm{};
  dm.dmSize = 148;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
  EXPECT_EQ(dm.dmPelsWidth, 1024u);
  EXPECT_EQ(dm.dmBitsPerPel, 32u);
  // Counts upwards until an index is refused. The count must equal the number of modes in the
  // Display, so both ways of listing modes agree.
  DWORD n = 0;
  while (EnumDisplaySettingsA(nullptr, n, &dm)) ++n;
  EXPECT_EQ(n, d.modes.size());
  // There is a single display, so asking for a second one by name must fail.
  EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 0, &dm));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);

  // The new desktop shows in the metrics and the device context at once, without another start-up.
  winsys::test::SetDesktop(600, 450, 15);
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 15);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 600);
}

TEST(Display, FullScreenModeChangesTheScreenAndNotifiesWindows) {
  winsys::test::Reset();
  // The window procedure is a lambda without captures, since only such a lambda converts to a
  // plain function pointer. The counter is static so that it can be reached, and it is set to zero
  // again because a static keeps its value if the test is repeated in one process.
  static int changes = 0;
  changes = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_DISPLAYCHANGE) ++changes;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "F";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "F", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  winsys::DisplayMode mode{640, 480, 16, 0, 565};
  ASSERT_TRUE(winsys::SetFullScreenMode(0, h, &mode));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  // No messages are pumped in this test, so the notice must have been delivered before
  // SetFullScreenMode returned.
  EXPECT_EQ(changes, 1);
  // This size is not among the display's modes, so the call is refused. The total of 2 further
  // down also shows that the refused call notified nobody.
  winsys::DisplayMode bogus{333, 222, 32, 0, 0};
  EXPECT_FALSE(winsys::SetFullScreenMode(0, h, &bogus));
  // A null mode goes back to the desktop, which counts as a second change. The window itself keeps
  // its 640 pixel width.
  ASSERT_TRUE(winsys::SetFullScreenMode(0, h, nullptr));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(changes, 2);
  RECT r;
  ASSERT_TRUE(winsys::GetClientScreenRect(h, &r));
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_FALSE(winsys::GetClientScreenRect(nullptr, &r));
}

// The rectangle is a 640 by 480 client area centred on a 1024 by 768 screen. The rows separate the
// parts of the frame: the border is 4 with WS_THICKFRAME and 3 without, the caption is 23 - 4 =
// 19, and the menu is 42 - 23 = 19. The last check ties caption and menu to the system metrics, 19
// + 19 = 38.
TEST(Geometry, AdjustWindowRectFrames) {
  winsys::test::Reset();
  struct Case {
    DWORD style;
    BOOL menu;
    RECT want;
  };
  const DWORD shell = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  const Case cases[] = {
      {shell, TRUE, {192 - 4, 144 - 42, 832 + 4, 624 + 4}},
      {shell, FALSE, {192 - 4, 144 - 23, 832 + 4, 624 + 4}},
      {shell & ~WS_THICKFRAME, FALSE, {192 - 3, 144 - 22, 832 + 3, 624 + 3}},
      {WS_POPUP, FALSE, {192, 144, 832, 624}},
  };
  for (const Case& c : cases) {
    RECT r{192, 144, 832, 624};
    AdjustWindowRect(&r, c.style, c.menu);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU), 38);
}

// Positions and sizes far outside the screen are bounded before frames or
// sizes are added to them: the rectangles stay ordered, nothing overflows.
TEST(Geometry, ExtremePositionsAndSizesAreBounded) {
  winsys::test::Reset();
  const DWORD shell = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  // Adding a border of 4 to INT_MAX - 1 would overflow an int. The edge is first brought down to
  // 32767, and the frame is added after that.
  RECT r{0, 0, INT_MAX - 1, INT_MAX - 1};
  AdjustWindowRect(&r, shell, TRUE);
  EXPECT_EQ(r.right, 32767 + 4);
  EXPECT_EQ(r.bottom, 32767 + 4);
  r = RECT{INT_MIN, INT_MIN, 0, 0};
  AdjustWindowRect(&r, shell, TRUE);
  EXPECT_EQ(r.left, -32767 - 4);
  EXPECT_EQ(r.top, -32767 - 42);

  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Far";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "Far", "", WS_POPUP, INT_MAX, INT_MIN, 64, 32, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  RECT w{};
  GetWindowRect(h, &w);
  // The position is limited to 32767 either way while the size is left alone, so the right edge
  // may lie beyond the limit at 32767 + 64.
  EXPECT_EQ(w.left, 32767);
  EXPECT_EQ(w.top, -32767);
  EXPECT_EQ(w.right - w.left, 64);
  ASSERT_TRUE(SetWindowPos(h, nullptr, INT_MAX, INT_MAX, 64, 32, SWP_NOZORDER));
  GetWindowRect(h, &w);
  EXPECT_EQ(w.right - w.left, 64);
  EXPECT_EQ(w.bottom - w.top, 32);
  EXPECT_EQ(w.left, 32767);
  DestroyWindow(h);
}

TEST(Gdi, RectangleWithNullPenAndCentredText) {
  winsys::test::Reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "G";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "G", "", WS_POPUP, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(h);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // SelectObject returns the object it replaces, so a fresh device context must already hold a pen
  // and a brush.
  EXPECT_NE(oldPen, nullptr);
  EXPECT_NE(oldBrush, nullptr);
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  SetTextColor(dc, RGB(255, 0, 0));
  EXPECT_TRUE(Rectangle(dc, 0, 0, 10, 10));
  EXPECT_EQ(GetPixel(dc, 8, 8), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 9, 9), RGB(0, 0, 0));  // one short on the right and bottom
  SIZE s;
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "Loading", 7, &s));
  // Seven characters of 6 pixels each make 42.
  EXPECT_EQ(s.cx, 42);
  EXPECT_EQ(s.cy, 10);
  EXPECT_TRUE(TextOutA(dc, 20, 10, "I", 1));
  EXPECT_EQ(ReleaseDC(h, dc), 1);
  winsys::headless::Picture p;
  ASSERT_TRUE(winsys::test::ClientSurface(h, &p));
  // The 'I' has a full-height stem in column 2 of its cell.
  EXPECT_EQ(p.pixels[static_cast<std::size_t>(10 + 3) * 64 + 22], 0xFFFF0000u);
  // Column 0 of the cell is still black because the background mode is TRANSPARENT.
  EXPECT_EQ(p.pixels[static_cast<std::size_t>(10 + 3) * 64 + 20], 0xFF000000u);
  EXPECT_EQ(GetDeviceCaps(reinterpret_cast<HDC>(0x1), BITSPIXEL), 0);
}

TEST(System, VersionAndRegistry) {
  winsys::test::Reset();
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof(v);
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_GE(v.dwMajorVersion, 4u);  // the host kernel: far past 4.0
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  OSVERSIONINFOA small{};
  // The size field tells the call how much room the caller has, and 12 bytes cannot hold the
  // structure, so the call must refuse.
  small.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&small));
  winsys::test::SetOSVersion(3, 51, 1057, VER_PLATFORM_WIN32_NT, "Service Pack 5");
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMajorVersion, 3u);
  EXPECT_EQ(v.dwMinorVersion, 51u);
  EXPECT_STREQ(v.szCSDVersion, "Service Pack 5");

  // There is no such key on this platform ...
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_FILE_NOT_FOUND);
  // ... unless a test puts one there.
  winsys::test::SetRegistryValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows",
                                 "CSDVersion", REG_DWORD, {0x00, 0x03, 0, 0});
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof(value);
  ASSERT_EQ(RegQueryValueExA(key, "CSDVersion", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  // The bytes 00 03 00 00 are in little-endian order, which makes 0x300.
  EXPECT_EQ(value & 0xFFFF, 0x300u);
  BYTE tiny[2];
  DWORD tinySize = 2;
  // Two bytes cannot hold the four-byte value. The call says so and writes the size it needs into
  // tinySize.
  EXPECT_EQ(RegQueryValueExA(key, "CSDVersion", nullptr, nullptr, tiny, &tinySize), ERROR_MORE_DATA);
  EXPECT_EQ(tinySize, 4u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The first close ends the handle, so a second close must be refused and not succeed quietly.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST(System, CursorStringsAndFiles) {
  winsys::test::Reset();
  // ShowCursor returns the counter after the change, so hiding takes it from 0 to -1 and showing
  // brings it back to 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(winsys::test::CursorShowCount(), 0);
  RECT clip{1, 2, 3, 4};
  ClipCursor(&clip);
  RECT got;
  EXPECT_TRUE(winsys::test::CursorClip(&got));
  EXPECT_EQ(got.right, 3);
  ClipCursor(nullptr);
  EXPECT_FALSE(winsys::test::CursorClip(&got));
  const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  // SetCursor returns the previous cursor: none at first, then the arrow that was just set.
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_EQ(SetCursor(nullptr), arrow);

  EXPECT_EQ(lstrcmpiA("&File", "&FILE"), 0);
  EXPECT_LT(lstrcmpiA("File", "Filez"), 0);
  char buf[4];
  // The count includes the terminating zero, so a buffer of 4 receives three characters.
  lstrcpynA(buf, "abcdef", sizeof(buf));
  EXPECT_STREQ(buf, "abc");

  const std::string path = testing::TempDir() + "win32_delete_me.bmp";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is deleted.
  std::ofstream(path) << "x";
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(DeleteFileA(path.c_str()));

  OutputDebugStringA("Torvane : hello\n");
  EXPECT_EQ(winsys::test::DebugLines().back(), "Torvane : hello\n");
}

// A name is there when anything has it, a link that leads nowhere too; a
// move never replaces such a name.
TEST(Files, AttributesSeeEveryNameAndMoveNeverReplaces) {
  winsys::test::Reset();
  DirWithFifo files;
  const std::string d = files.dir() + "/";
  std::ofstream(d + "a") << "a";
  std::ofstream(d + "b") << "bb";
  std::filesystem::create_symlink(d + "nowhere", d + "link");
  EXPECT_EQ(GetFileAttributesA((d + "a").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(files.dir().c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA((d + "link").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesA(files.fifo().c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA((d + "missing").c_str()), INVALID_FILE_ATTRIBUTES);

  // The targets are a plain file, a link without a target and a FIFO. A check that followed the
  // link would find nothing there and wrongly treat the name as free.
  for (const char* taken : {"b", "link", "fifo"}) {
    SCOPED_TRACE(taken);
    EXPECT_FALSE(MoveFileA((d + "a").c_str(), (d + taken).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  }
  // Still two bytes, so the one-byte file did not replace it. The next check shows that the move
  // did not create the link's target either.
  EXPECT_EQ(std::filesystem::file_size(d + "b"), 2u);
  EXPECT_FALSE(std::filesystem::exists(d + "nowhere"));
  // The source outlived the three refusals and can now move to a free name. Once it is gone, the
  // same source gives a different error, ERROR_FILE_NOT_FOUND.
  EXPECT_TRUE(MoveFileA((d + "a").c_str(), (d + "c").c_str()));
  EXPECT_EQ(GetFileAttributesA((d + "a").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(std::filesystem::file_size(d + "c"), 1u);
  EXPECT_FALSE(MoveFileA((d + "a").c_str(), (d + "e").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
