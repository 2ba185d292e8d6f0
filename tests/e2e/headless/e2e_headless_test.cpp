// The real program on the headless backend: exit codes, log lines, captures,
// and a scripted tour of the help steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless/bmp.h"
#include "tests/platform/d3d8/picture_diff.h"

namespace fs = std::filesystem;

namespace {

// WinMain's 555 after the automatic exit, as an 8-bit process status.
constexpr int kAutoKillStatus = 555 & 0xFF;
// The exit status of a run whose -CAPTURE= capture could not be written.
constexpr int kCaptureFailedStatus = 3;

// A run that takes longer than this is stopped (SIGALRM) and fails its test:
// ten times the slowest run on a quiet machine (about 15 s in the default
// build; 30 s on a busy one), scaled for the build (a sanitizer build runs
// slower). It only catches a hang.
#ifndef TORVANE_TEST_TIME_SCALE
#define TORVANE_TEST_TIME_SCALE 1
#endif
constexpr unsigned kQuietSlowestRunSeconds = 15;
constexpr unsigned kRunSeconds = 10 * kQuietSlowestRunSeconds * TORVANE_TEST_TIME_SCALE;

struct Result {
  int status = -1;  // exit status, -1 when the program did not exit
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string log;  // standard error: the debugger output stream
};

// How the program's process is set up besides its environment.
struct Limits {
  rlim_t fileSize = RLIM_INFINITY;    // RLIMIT_FSIZE, in bytes
  bool ignoreFileSizeSignal = false;  // SIGXFSZ ignored: a write past the limit fails instead
  bool closeStandardError = false;    // started with standard error closed
};

// Runs the program with `args` in `dir`, on the headless backend plus `env`;
// `whileRunning`, when given, is called with the process id once it started.
Result RunProgram(const std::vector<std::string>& args, const fs::path& dir,
                  const std::vector<std::string>& env = {}, const Limits& limits = {},
                  const std::function<void(pid_t)>& whileRunning = {}) {
  const fs::path logPath = dir / "stderr.log";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    alarm(kRunSeconds);
    const rlimit fileSize{limits.fileSize, limits.fileSize};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(127);
    if (limits.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
    int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(127);
    dup2(fd, 2);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    setenv("TORVANE_PLATFORM", "headless", 1);
    unsetenv("TORVANE_SCRIPT");
    unsetenv("TORVANE_DESKTOP");
    unsetenv("TORVANE_LOG");
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (limits.closeStandardError) close(2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(DUSKMERE_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DUSKMERE_PROGRAM, argv.data());
    _exit(127);
  }
  Result r;
  int wstatus = 0;
  if (pid > 0 && whileRunning) whileRunning(pid);
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  }
  std::ifstream in(logPath);
  std::stringstream ss;
  ss << in.rdbuf();
  r.log = ss.str();
  return r;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct E2E : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char templ[] = "/tmp/duskmere-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string CaptureDirOption(const fs::path& p) const { return "-CAPTURE_DIR=" + p.string(); }

  e2e::Capture Load(const fs::path& p) {
    e2e::Capture c;
    std::string why;
    EXPECT_TRUE(e2e::ReadCapture(p.string(), &c, &why)) << p << ": " << why;
    return c;
  }
};

// Pixel classes of the demonstration's picture.
bool IsBackground(const e2e::Rgb& p) { return p.r == 0x90 && p.g == 0x90 && p.b == 0x90; }
bool IsLitGreen(const e2e::Rgb& p) { return p.g > 60 && p.g > p.r + 25 && p.g > p.b + 25; }
bool IsShadow(const e2e::Rgb& p) { return p.g < 60 && p.r < 40; }
bool IsLine(const e2e::Rgb& p) {
  return p.r > 170 && p.g > 170 && p.b > 170 && std::abs(p.r - p.g) < 30 && std::abs(p.g - p.b) < 30;
}
bool IsWindowBlue(const e2e::Rgb& p) { return p.b > p.r + 60 && p.b > p.g + 60; }

template <typename Pred>
int CountIn(const e2e::Capture& c, int x0, int y0, int x1, int y1, Pred pred) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pred(c.at(x, y)) ? 1 : 0;
  return n;
}

// Mean colour saturation of the terrain pixels in a band of rows.
double Saturation(const e2e::Capture& c, int y0, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const e2e::Rgb& p = c.at(x, y);
      if (IsBackground(p)) continue;
      sum += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
      ++n;
    }
  }
  return n > 0 ? sum / n : 0.0;
}

TEST_F(E2E, AutokillWithACaptureShowsTheTerrain) {
  Result r = RunProgram({"-AUTOKILL", "-CAPTURE=10", CaptureDirOption(dir)}, dir);
  EXPECT_EQ(r.status, kAutoKillStatus) << r.log;
  EXPECT_EQ(Count(r.log, "Torvane AUTOKILL : 21 frames elapsed, quitting application\n"), 1);
  EXPECT_EQ(Count(r.log, "D3DFE.lpD3D8 released."), 1);
  ASSERT_TRUE(fs::exists(dir / "Screen0000.bmp")) << r.log;
  EXPECT_FALSE(fs::exists(dir / "Screen0001.bmp"));

  e2e::Capture c = Load(dir / "Screen0000.bmp");
  ASSERT_EQ(c.width, 640);
  ASSERT_EQ(c.height, 480);
  // Lit green and shadowed land below the sky.
  EXPECT_GT(CountIn(c, 0, 140, 640, 480, IsLitGreen), 15000);
  EXPECT_GT(CountIn(c, 0, 140, 640, 480, IsShadow), 5000);
  // Fog: the far land is greyer than the near land.
  EXPECT_LT(Saturation(c, 160, 220), 0.6 * Saturation(c, 320, 400));
  // The title window at the top left, nothing of it on the right.
  EXPECT_GT(CountIn(c, 0, 28, 300, 60, IsWindowBlue), 3000);
  EXPECT_EQ(CountIn(c, 320, 28, 640, 60, IsWindowBlue), 0);
}

TEST_F(E2E, TheSameCommandLineGivesTheSameCapture) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  Result a = RunProgram({"-AUTOKILL", "-CAPTURE=10", CaptureDirOption(dir / "a")}, dir);
  Result b = RunProgram({"-AUTOKILL", "-CAPTURE=10", CaptureDirOption(dir / "b")}, dir);
  ASSERT_EQ(a.status, kAutoKillStatus);
  ASSERT_EQ(b.status, kAutoKillStatus);
  const auto bytesA = e2e::ReadFile((dir / "a" / "Screen0000.bmp").string());
  const auto bytesB = e2e::ReadFile((dir / "b" / "Screen0000.bmp").string());
  ASSERT_FALSE(bytesA.empty());
  EXPECT_TRUE(bytesA == bytesB);
}

TEST_F(E2E, CaptureTakesTheFirstFreeNumberAndKeepsEarlierFiles) {
  std::ofstream(dir / "Screen0000.bmp") << "first";
  std::ofstream(dir / "Screen0002.bmp") << "third";
  Result r = RunProgram({"-AUTOKILL_TIME=2", "-CAPTURE=1", CaptureDirOption(dir)}, dir);
  EXPECT_EQ(r.status, kAutoKillStatus);
  e2e::Capture c = Load(dir / "Screen0001.bmp");
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(e2e::ReadFile((dir / "Screen0000.bmp").string()).size(), 5u);
  EXPECT_EQ(e2e::ReadFile((dir / "Screen0002.bmp").string()).size(), 5u);
}

TEST_F(E2E, UnwritableCaptureDirectoryIsReportedAndTheRunGoesOn) {
  const fs::path missing = dir / "no" / "such" / "dir";
  Result r = RunProgram({"-AUTOKILL", "-CAPTURE=3", CaptureDirOption(missing)}, dir);
  EXPECT_EQ(r.status, kCaptureFailedStatus);
  EXPECT_EQ(
      Count(r.log, "Torvane *WARNING* : Unable to write " + (missing / "Screen0000.bmp").string() + ".\n"), 1)
      << r.log;
  EXPECT_EQ(Count(r.log, "Torvane AUTOKILL : 21 frames elapsed"), 1);
}

// A name that cannot be opened (a link that leads nowhere, a FIFO, a
// directory) is taken: the captures go on to the next free numbers, and
// nothing is written through a link or onto a file a link points at.
TEST_F(E2E, CaptureSkipsNamesThatCannotBeOpenedAndFollowsNoLink) {
  fs::create_symlink(dir / "nowhere.bmp", dir / "Screen0000.bmp");
  ASSERT_EQ(mkfifo((dir / "Screen0001.bmp").c_str(), 0600), 0);
  fs::create_directory(dir / "Screen0002.bmp");
  std::ofstream(dir / "kept.txt") << "kept";
  fs::create_symlink(dir / "kept.txt", dir / "Screen0003.bmp");
  std::ofstream(dir / "f12.script") << "4 key F12\n";
  Result r = RunProgram({"-AUTOKILL_TIME=6", "-CAPTURE=1", CaptureDirOption(dir)}, dir,
                        {"TORVANE_SCRIPT=" + (dir / "f12.script").string()});
  EXPECT_EQ(r.status, kAutoKillStatus) << r.log;
  EXPECT_EQ(Load(dir / "Screen0004.bmp").width, 640);
  EXPECT_EQ(Load(dir / "Screen0005.bmp").width, 640);
  EXPECT_EQ(Count(r.log, "Torvane : Screen capture successful\n"), 2) << r.log;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere.bmp")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "Screen0000.bmp")));
  EXPECT_EQ(e2e::ReadFile((dir / "kept.txt").string()).size(), 4u);
}

// Killed by the file-size limit in the middle of a capture, the program
// leaves no short file under a capture's name; the unfinished ".part" file
// keeps its number, so the next capture takes the following one.
TEST_F(E2E, CaptureCutShortLeavesNoFileUnderACapturesName) {
  Limits limits;
  limits.fileSize = 200000;  // a 640 x 480 capture needs 921,654 bytes
  Result r = RunProgram({"-AUTOKILL", "-CAPTURE=1", CaptureDirOption(dir)}, dir, {}, limits);
  EXPECT_EQ(r.signal, SIGXFSZ) << r.log;
  EXPECT_FALSE(fs::exists(dir / "Screen0000.bmp"));
  EXPECT_TRUE(fs::exists(dir / "Screen0000.bmp.part"));
  r = RunProgram({"-AUTOKILL", "-CAPTURE=1", CaptureDirOption(dir)}, dir);
  EXPECT_EQ(r.status, kAutoKillStatus) << r.log;
  EXPECT_EQ(Load(dir / "Screen0001.bmp").width, 640);
}

// A capture whose write fails (the file-size limit with SIGXFSZ ignored, as
// on a full disk) leaves no file behind, keeps the earlier captures, is
// logged, and the run goes on to its automatic exit.
TEST_F(E2E, FailedCaptureWriteLeavesNoFileAndTheRunGoesOn) {
  Result first = RunProgram({"-AUTOKILL_TIME=2", "-CAPTURE=1", CaptureDirOption(dir)}, dir);
  ASSERT_EQ(first.status, kAutoKillStatus) << first.log;
  const std::vector<std::uint8_t> earlier = e2e::ReadFile((dir / "Screen0000.bmp").string());
  ASSERT_EQ(earlier.size(), 54u + 640u * 3u * 480u);

  std::ofstream(dir / "f12.script") << "4 key F12\n";
  Limits limits;
  limits.fileSize = 200000;
  limits.ignoreFileSizeSignal = true;
  Result r = RunProgram({"-AUTOKILL_TIME=6", "-CAPTURE=1", CaptureDirOption(dir)}, dir,
                        {"TORVANE_SCRIPT=" + (dir / "f12.script").string()}, limits);
  EXPECT_EQ(r.status, kCaptureFailedStatus) << r.log;
  const std::string name = (dir / "Screen0001.bmp").string();
  EXPECT_EQ(
      Count(r.log, "Torvane : Saving " + name + "... \nTorvane *WARNING* : Error in writing " + name + ".\n"),
      2)
      << r.log;
  EXPECT_EQ(Count(r.log, "Torvane : Screen capture successful"), 0);
  EXPECT_EQ(Count(r.log, "Torvane AUTOKILL : 7 frames elapsed"), 1) << r.log;
  EXPECT_EQ(e2e::ReadFile((dir / "Screen0000.bmp").string()), earlier);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind("Screen", 0) == 0) names.push_back(n);
  }
  EXPECT_EQ(names, std::vector<std::string>{"Screen0000.bmp"});
}

// A client area reaching beyond the desktop (1024 x 768 under a frame on a
// 1024 x 768 desktop; a window wider than its 1-pixel client) is captured as
// far as it is on the screen.
TEST_F(E2E, CaptureOfAWindowBeyondTheScreenHoldsItsVisiblePart) {
  struct Case {
    std::string width, height;
  } cases[] = {{"1024", "768"}, {"1", "1"}};
  for (const Case& c : cases) {
    const fs::path sub = dir / (c.width + "x" + c.height);
    fs::create_directory(sub);
    Result r = RunProgram(
        {"-AUTOKILL_TIME=2", "-CAPTURE=1", "-WIDTH=" + c.width, "-HEIGHT=" + c.height, CaptureDirOption(sub)},
        dir);
    EXPECT_EQ(r.status, kAutoKillStatus) << r.log;
    EXPECT_EQ(Count(r.log, "Torvane : Screen capture successful\n"), 1) << r.log;
    const e2e::Capture capture = Load(sub / "Screen0000.bmp");
    EXPECT_GT(capture.width, 0) << c.width;
    EXPECT_GT(capture.height, 0) << c.height;
  }
}

// SIGINT, SIGTERM and SIGHUP during a capture: the capture completes, then
// the window is closed as by its close box and the program ends in order
// with 0, leaving no unfinished file. SIGTERM comes during a 3000 x 3000
// capture (27 MB to write); the others, on the same path, at a cheaper size.
TEST_F(E2E, StopSignalsEndTheRunInOrderAfterTheCapture) {
  struct Case {
    int signo;
    std::string name;
    unsigned size;
  } cases[] = {{SIGTERM, "SIGTERM", 3000}, {SIGINT, "SIGINT", 600}, {SIGHUP, "SIGHUP", 600}};
  for (const Case& c : cases) {
    const fs::path sub = dir / c.name;
    fs::create_directory(sub);
    const fs::path part = sub / "Screen0000.bmp.part", done = sub / "Screen0000.bmp";
    const std::string size = std::to_string(c.size);
    Result r = RunProgram({"-WIDTH=" + size, "-HEIGHT=" + size, "-CAPTURE=0", CaptureDirOption(sub)}, dir,
                          {"TORVANE_DESKTOP=3200x3200x32"}, {}, [&](pid_t pid) {
                            // Signalled as soon as the capture's file appears (or when
                            // the program ended without one: the test then fails on its log).
                            auto running = [pid] {
                              siginfo_t info{};
                              return waitid(P_PID, static_cast<id_t>(pid), &info,
                                            WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                     info.si_pid == 0;
                            };
                            while (!fs::exists(part) && !fs::exists(done) && running()) usleep(200);
                            kill(pid, c.signo);
                          });
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.status, 0) << c.name << r.log;
    EXPECT_EQ(Count(r.log, "winsys: " + c.name + " received, closing the window\n"), 1) << r.log;
    EXPECT_EQ(Count(r.log, "Torvane : Screen capture successful\n"), 1) << r.log;
    EXPECT_EQ(Count(r.log, "D3DFE.lpDev8 released. Ref count=0\n"), 1) << r.log;
    EXPECT_EQ(Count(r.log, "D3DFE.lpD3D8 released. Ref count=0\n"), 1) << r.log;
    EXPECT_EQ(Count(r.log, "Torvane : End of program\n"), 1) << r.log;
    EXPECT_FALSE(fs::exists(part)) << c.name;
    ASSERT_TRUE(fs::exists(done)) << c.name;
    EXPECT_EQ(fs::file_size(done), 54u + 3u * c.size * c.size) << c.name;
  }
}

// The demonstration draws its menus in 3D: a scripted "menu ID" chooses the
// command of an enabled entry there (here the File menu's screen capture),
// and reports an id no entry has.
TEST_F(E2E, ScriptedMenuCommandReachesTheThreeDimensionalMenus) {
  std::ofstream(dir / "menu.script") << "3 menu 19803\n4 menu 12345\n";
  Result r = RunProgram({"-AUTOKILL_TIME=6", CaptureDirOption(dir)}, dir,
                        {"TORVANE_SCRIPT=" + (dir / "menu.script").string()});
  EXPECT_EQ(r.status, kAutoKillStatus) << r.log;
  EXPECT_EQ(Count(r.log, "Torvane : Screen capture occuring\n"), 1) << r.log;
  EXPECT_EQ(Load(dir / "Screen0000.bmp").width, 640);
  EXPECT_EQ(Count(r.log, "winsys: scripted input line 2: the window's menus have no enabled command 12345\n"),
            1)
      << r.log;
}

TEST_F(E2E, EscapeEndsTheProgramWithZero) {
  std::ofstream(dir / "quit.script") << "5 key ESC\n";
  Result r = RunProgram({}, dir, {"TORVANE_SCRIPT=" + (dir / "quit.script").string()});
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Count(r.log, "D3DFE.lpD3D8 released."), 1);
  EXPECT_EQ(Count(r.log, "Torvane : End of program\n"), 1);
}

// The keyboard in the 3D menus: F10 opens File, Right moves to Devices and
// Down to SW, and Enter chooses it although the demonstration's Continue
// has Enter as its accelerator. Escape closes an open popup and the program
// goes on (the capture at frame 60); with no popup open it ends the program.
TEST_F(E2E, EnterChoosesAndEscapeClosesAnOpenPopup) {
  std::ofstream(dir / "keys.script") << "20 key F10\n21 key RIGHT\n22 key DOWN\n23 key RETURN\n"
                                     << "40 key F10\n41 key ESC\n60 key F12\n80 key ESC\n";
  Result r = RunProgram({CaptureDirOption(dir)}, dir, {"TORVANE_SCRIPT=" + (dir / "keys.script").string()});
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Count(r.log, "d3d8: SW device created"), 1) << r.log;
  EXPECT_EQ(Count(r.log, "Torvane : Screen capture occuring\n"), 1) << r.log;
  EXPECT_EQ(Count(r.log, "Torvane : End of program\n"), 1) << r.log;
}

TEST_F(E2E, MalformedScriptStopsBeforeTheProgramStarts) {
  std::ofstream(dir / "bad.script") << "5 key ESC\n7 jump 3\n";
  Result r = RunProgram({}, dir, {"TORVANE_SCRIPT=" + (dir / "bad.script").string()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.log.find("bad.script"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find(":2"), std::string::npos) << r.log;
  EXPECT_EQ(Count(r.log, "Torvane Initialising D3D"), 0);
}

TEST_F(E2E, WithoutADisplayTheRunEndsByItselfWithACapture) {
  // The default platform with no display to open falls back to off-screen rendering.
  // No library complains on standard error (Wayland's client library does
  // when it is tried without a runtime directory).
  Result r = RunProgram({}, dir, {"TORVANE_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="});
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Count(r.log, "XDG_RUNTIME_DIR"), 0) << r.log;
  EXPECT_EQ(
      Count(
          r.log,
          "Torvane : No display: rendering off-screen, ending after 300 frames with a capture of the last\n"),
      1)
      << r.log;
  EXPECT_EQ(Count(r.log, "Torvane : Saving Screen0000.bmp... Done!\n"), 1) << r.log;
  e2e::Capture c = Load(dir / "Screen0000.bmp");
  EXPECT_EQ(c.width, 640);
}

// Started from the desktop (its entry passes --pictures), the
// captures go to "Duskmere Terrain" in the pictures folder, which the
// environment, then user-dirs.dirs, then ~/Pictures names; -CAPTURE_DIR
// still wins, and a command-line start keeps the working directory, as does
// a pictures folder that cannot be made. The log names the folder at start.
TEST_F(E2E, DesktopStartCapturesGoToThePicturesFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string pictures;  // XDG_PICTURES_DIR, @ for the case's folder
    std::string userDirs;  // the line of user-dirs.dirs, if any
    std::string lands;     // the folder of the capture, under the case's folder
  };
  const Case cases[] = {
      {"fallback", {"--pictures"}, "", "", "home/Pictures/Duskmere Terrain"},
      {"user-dirs", {"--pictures"}, "", "XDG_PICTURES_DIR=\"$HOME/Bilder\"", "home/Bilder/Duskmere Terrain"},
      {"home-is-disabled", {"--pictures"}, "", "XDG_PICTURES_DIR=\"$HOME/\"", "home/Pictures/Duskmere Terrain"},
      {"environment", {"--pictures"}, "@/pics", "", "pics/Duskmere Terrain"},
      {"capture-dir-wins", {"--pictures", "-CAPTURE_DIR=@/mine"}, "", "", "mine"},
      {"command-line", {}, "", "", "."},
      // A pictures folder under a plain file cannot be made: the working directory.
      {"cannot-be-made", {"--pictures"}, "@/file/pics", "", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path sub = dir / c.name;
    fs::create_directories(sub / "config");
    fs::create_directories(sub / "mine");
    std::ofstream(sub / "file") << "not a folder\n";
    if (!c.userDirs.empty()) std::ofstream(sub / "config" / "user-dirs.dirs") << "# user dirs\n" << c.userDirs << "\n";
    auto here = [&](std::string text) {
      if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, sub.string());
      return text;
    };
    const std::vector<std::string> env = {"HOME=" + (sub / "home").string(),
                                          "XDG_CONFIG_HOME=" + (sub / "config").string(),
                                          "XDG_PICTURES_DIR=" + here(c.pictures)};
    std::vector<std::string> args = {"-AUTOKILL_TIME=1", "-CAPTURE=0"};
    for (const std::string& a : c.args) args.push_back(here(a));
    Result r = RunProgram(args, sub, env);
    EXPECT_EQ(r.status, 43) << r.log;
    const fs::path folder = (sub / c.lands).lexically_normal();
    EXPECT_TRUE(fs::is_regular_file(folder / "Screen0000.bmp")) << r.log;
    std::string shown = folder.string();
    if (shown.back() == '/') shown.pop_back();
    EXPECT_EQ(Count(r.log, "Torvane : Screen captures go to " + shown), 1) << r.log;
    EXPECT_EQ(Count(r.log, "winsys: screen captures stay in the working directory: "),
              std::string(c.name) == "cannot-be-made" ? 1 : 0)
        << r.log;
  }
}

// When the HAL is not offered the log says why, once, and the program starts
// on REF; the headless backend's own default (no HAL) is no news.
TEST_F(E2E, TheLogSaysOnceWhyTheHalIsNotOffered) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* why;  // null: no such line
  };
  const Case cases[] = {
      // No EGL vendor library to be found: no OpenGL context can be made.
      {"no-egl", {"TORVANE_HAL=on", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl.json"}, ""},
      {"off", {"TORVANE_HAL=off"}, "TORVANE_HAL=off\n"},
      {"default", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path sub = dir / c.name;
    fs::create_directories(sub);
    Result r = RunProgram({"-AUTOKILL_TIME=2"}, sub, c.env);
    EXPECT_EQ(r.status, 43) << r.log;
    const std::string line = "d3d8: the HAL is not offered: ";
    EXPECT_EQ(Count(r.log, line), c.why ? 1 : 0) << r.log;
    if (c.why) {
      EXPECT_EQ(Count(r.log, line + c.why), 1) << r.log;
    }
    EXPECT_EQ(Count(r.log, "d3d8: REF device created"), 1) << r.log;
  }
}

// TORVANE_DEVICE_LOSS: the device is lost before every third frame from 3 to
// 300, stays lost for two frame steps each time and is then built anew. The
// lost steps neither draw nor count, so the automatic exit still comes after
// 306 frames, and the frames after the last loss show the terrain again.
TEST_F(E2E, HundredDeviceLossesAreSurvivedWithTheFrameCountKept) {
  Result r = RunProgram({"-AUTOKILL_TIME=305", "-CAPTURE=303", CaptureDirOption(dir)}, dir,
                        {"TORVANE_DEVICE_LOSS=3-300/3:2"});
  EXPECT_EQ(r.status, kAutoKillStatus) << r.log.substr(r.log.size() > 4000 ? r.log.size() - 4000 : 0);
  // One warning per loss, not one per lost frame step.
  EXPECT_EQ(Count(r.log, "Torvane *WARNING* : Device Lost - waiting for cooperative level\n"), 100);
  EXPECT_EQ(Count(r.log, "** Torvane Initialising D3D **\n"), 101);
  // Every device, the 100 lost ones and the last, is released with nothing
  // else holding it.
  EXPECT_EQ(Count(r.log, "D3DFE.lpDev8 released. Ref count=0\n"), 101);
  EXPECT_EQ(Count(r.log, "D3DFE.lpDev8 released."), 101);
  EXPECT_EQ(Count(r.log, "*ERROR*"), 0);
  EXPECT_EQ(Count(r.log, "Torvane AUTOKILL : 306 frames elapsed, quitting application\n"), 1);
  // A frame drawn after the last loss: land below the sky and the title window.
  e2e::Capture c = Load(dir / "Screen0000.bmp");
  EXPECT_GT(CountIn(c, 0, 240, 640, 480, [](const e2e::Rgb& p) { return !IsBackground(p); }), 100000);
  EXPECT_GT(CountIn(c, 0, 28, 300, 60, IsWindowBlue), 3000);
}

// TORVANE_DEVICE_FAULTS: a failing clear is a warning and the run goes on; a
// failing present ends the program as a rendering failure.
TEST_F(E2E, InjectedDeviceCallFailuresTakeTheirPaths) {
  Result clear = RunProgram({"-AUTOKILL"}, dir, {"TORVANE_DEVICE_FAULTS=clear@5*3"});
  EXPECT_EQ(clear.status, kAutoKillStatus) << clear.log;
  EXPECT_EQ(Count(clear.log, "Torvane *WARNING* : Viewport clear failed in D3DFERender()\n"), 3);
  EXPECT_EQ(Count(clear.log, "Torvane AUTOKILL : 21 frames elapsed"), 1);

  Result present = RunProgram({"-AUTOKILL"}, dir, {"TORVANE_DEVICE_FAULTS=Present@7"});
  EXPECT_EQ(present.status, 0) << present.log;
  EXPECT_EQ(Count(present.log, "Torvane *ERROR* : Present() failed in D3DFERender()\n"), 1) << present.log;
  EXPECT_EQ(Count(present.log, "Torvane AUTOKILL"), 0);
  EXPECT_EQ(Count(present.log, "D3DFE.lpD3D8 released."), 1);
}

TEST_F(E2E, MalformedDeviceFaultSettingsStopBeforeTheProgramStarts) {
  for (const char* setting :
       {"TORVANE_DEVICE_LOSS=12,", "TORVANE_DEVICE_LOSS=10-5/1", "TORVANE_DEVICE_LOSS=x",
        "TORVANE_DEVICE_FAULTS=Paint@3", "TORVANE_DEVICE_FAULTS=Clear*0", "TORVANE_GL_DEBUG=yes"}) {
    Result r = RunProgram({"-AUTOKILL"}, dir, {setting});
    EXPECT_EQ(r.status, 2) << setting;
    const std::string name = std::string(setting).substr(0, std::string(setting).find('='));
    EXPECT_NE(r.log.find(name + "=\""), std::string::npos) << r.log;
    EXPECT_EQ(Count(r.log, "Torvane Initialising D3D"), 0) << setting;
  }
}

// Repeated entries for one call all apply: the clear fails at its 3rd, 10th
// and 11th call, not only at the last entry's.
TEST_F(E2E, RepeatedDeviceFaultEntriesForOneCallAllApply) {
  Result r = RunProgram({"-AUTOKILL"}, dir, {"TORVANE_DEVICE_FAULTS=Clear@2,Clear@9*2,clear@1000"});
  EXPECT_EQ(r.status, kAutoKillStatus) << r.log;
  EXPECT_EQ(Count(r.log, "Torvane *WARNING* : Viewport clear failed in D3DFERender()\n"), 3) << r.log;
}

// A bad value of a device setting, or a script path, is quoted escaped and
// bounded in its message, as the window system's settings are: no control
// byte reaches the terminal, and a huge value gives a short line.
TEST_F(E2E, BadDeviceSettingsAndScriptPathsAreQuotedSafely) {
  std::string entries;
  for (int i = 0; i < 12000; ++i) entries += "Clear@1,";
  const std::string escape = "\x1b[2J\x1b]0;title\x07";
  const std::vector<std::string> settings = {
      "TORVANE_DEVICE_LOSS=" + escape,
      "TORVANE_DEVICE_FAULTS=" + escape,
      "TORVANE_HAL=" + escape,
      "TORVANE_DEVICE_FAULTS=" + entries + "Paint",
      "TORVANE_DEVICE_LOSS=" + entries,
      "TORVANE_SCRIPT=" + (dir / (escape + std::string(3000, 'p'))).string(),
  };
  for (const std::string& setting : settings) {
    Result r = RunProgram({"-AUTOKILL"}, dir, {setting});
    const std::string shown = setting.substr(0, 40);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.log.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(r.log.find('\x07'), std::string::npos) << shown;
    EXPECT_LT(r.log.size(), 1000u) << shown;
    if (setting.find("Clear@1,") == std::string::npos) {
      EXPECT_NE(r.log.find("\\x1B[2J"), std::string::npos) << r.log;
    }
  }
}

// With standard error closed and TORVANE_LOG set, the log file gets each
// line once (the file does not take standard error's place), and the
// capture holds a picture, not log lines.
TEST_F(E2E, LogFileGetsEachLineOnceWithStandardErrorClosed) {
  Limits limits;
  limits.closeStandardError = true;
  const fs::path log = dir / "run.log";
  Result r = RunProgram({"-AUTOKILL_TIME=0", "-CAPTURE=0"}, dir, {"TORVANE_LOG=" + log.string()}, limits);
  EXPECT_EQ(r.status, kAutoKillStatus);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(Count(text.str(), "** Torvane Initialising D3D **\n"), 1) << text.str();
  EXPECT_EQ(Count(text.str(), "Torvane : End of program\n"), 1) << text.str();
  e2e::Capture c = Load(dir / "Screen0000.bmp");
  EXPECT_EQ(c.width, 640);
}

// An over-long capture directory is refused with a warning naming the
// limit; the run takes no capture rather than write anywhere else.
TEST_F(E2E, OverLongCaptureDirectoryIsRefusedAndNothingIsWritten) {
  const fs::path nested = dir / std::string(250, 'd');
  Result r = RunProgram({"-AUTOKILL_TIME=0", "-CAPTURE=0", CaptureDirOption(nested / "x")}, dir);
  EXPECT_EQ(r.status, kAutoKillStatus) << r.log;
  EXPECT_EQ(Count(r.log, "Torvane *WARNING* : Capture directory longer than 254 characters refused"), 1)
      << r.log;
  EXPECT_EQ(Count(r.log, "Saving Screen"), 0) << r.log;
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().extension(), ".log") << entry.path();
}

// The help tour: paused at frame 160, then help steps, single step, new
// terrain and help hidden, with nine captures.
const char kHelpTour[] = R"(160 key SPACE
162 key F12
164 key F2
166 key F12
168 key F2
170 key F12
172 key F2
174 key F12
176 key F2
178 key F12
180 key F12
182 key SPACE
184 key F12
186 key ctrl+N
188 key F12
190 key RETURN
200 key F3
202 key F12
204 key ESC
)";

// Pauses first so that the help steps all show the same moment, then pages
// through them, single-steps, continues, hides the help and asks for new
// terrain, capturing after each.
TEST_F(E2E, HelpStepsPauseStepContinueAndNewTerrain) {
  std::ofstream(dir / "tour.script") << kHelpTour;
  Result r = RunProgram({CaptureDirOption(dir)}, dir, {"TORVANE_SCRIPT=" + (dir / "tour.script").string()});
  ASSERT_EQ(r.status, 0) << r.log;
  std::vector<e2e::Capture> shot;
  for (int i = 0; i < 9; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "Screen%04d.bmp", i);
    shot.push_back(Load(dir / name));
  }
  const auto lines = [](const e2e::Capture& c) { return CountIn(c, 0, 140, 640, 480, IsLine); };
  const auto shadows = [](const e2e::Capture& c) { return CountIn(c, 0, 140, 640, 480, IsShadow); };
  // Step 1: no shadows, no lines. Steps 2 and 3: hard shadows. Step 2: the
  // horizon lines of every vertex; steps 2 to 4: the two light lines.
  EXPECT_EQ(shadows(shot[1]), 0);
  EXPECT_EQ(lines(shot[1]), 0);
  EXPECT_GT(shadows(shot[2]), 1000);
  EXPECT_GT(shadows(shot[3]), 1000);
  EXPECT_GT(lines(shot[2]), 5000);
  EXPECT_GT(lines(shot[3]), 20);
  EXPECT_LT(lines(shot[3]), 1000);
  EXPECT_GT(lines(shot[4]), 20);
  EXPECT_LT(shadows(shot[4]), shadows(shot[3]));  // soft edges
  // Paused: two captures are the same; a single step and new terrain change it.
  EXPECT_TRUE(shot[4].bytes == shot[5].bytes);
  EXPECT_FALSE(shot[5].bytes == shot[6].bytes);
  EXPECT_FALSE(shot[6].bytes == shot[7].bytes);
  // The help window is hidden in the last capture.
  EXPECT_GT(CountIn(shot[6], 0, 28, 300, 60, IsWindowBlue), 3000);
  EXPECT_EQ(CountIn(shot[8], 0, 28, 300, 60, IsWindowBlue), 0);
}

// Mouse steps on the 3D menus of the 640 x 480 window: the Devices title
// (x 42-114 of the bar), its SW entry (row at y 73-97) and its REF entry
// (row at y 97-121).
const char kChooseSw[] = "20 click 78 12\n40 move 75 85\n45 click 75 85\n";

// The SW device draws the tour with REF's bytes. Both runs re-create the
// device once, so that their frames line up: one by choosing SW from the
// Devices popup, the other (staying on REF) by switching VSync.
TEST_F(E2E, TheHelpTourOnSwGivesRefsCaptures) {
  for (const char* sub : {"sw", "ref"}) fs::create_directories(dir / sub);
  std::ofstream(dir / "sw.script") << kChooseSw << kHelpTour;
  std::ofstream(dir / "ref.script") << "45 key F4\n" << kHelpTour;
  for (const char* sub : {"sw", "ref"}) {
    Result r = RunProgram({CaptureDirOption(dir / sub)}, dir,
                          {"TORVANE_SCRIPT=" + (dir / (std::string(sub) + ".script")).string()});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(Count(r.log, "** Torvane Initialising D3D **\n"), 2) << sub << "\n" << r.log;
  }
  for (int i = 0; i < 9; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "Screen%04d.bmp", i);
    const auto sw = e2e::ReadFile((dir / "sw" / name).string());
    ASSERT_FALSE(sw.empty()) << name;
    EXPECT_TRUE(sw == e2e::ReadFile((dir / "ref" / name).string())) << name;
  }
}

// SW, then back to REF, from the 3D Devices popup; the popup, captured with
// the pointer on SW each time, shows the check mark on the device in use.
TEST_F(E2E, ChoosingSwThenRefFromTheDevicesPopupMovesTheCheckMark) {
  std::ofstream(dir / "devices.script") << kChooseSw << R"(60 click 78 12
80 move 75 85
85 key F12
86 key F10
100 click 78 12
120 move 75 109
125 click 75 109
140 click 78 12
160 move 75 85
165 key F12
166 key F10
180 key ESC
)";
  Result r =
      RunProgram({CaptureDirOption(dir)}, dir, {"TORVANE_SCRIPT=" + (dir / "devices.script").string()});
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Count(r.log, "** Torvane Initialising D3D **\n"), 3) << r.log;
  // A row carries a check mark when the box left of its text is not one
  // colour.
  const auto marked = [](const e2e::Capture& c, int y0) {
    const e2e::Rgb first = c.at(46, y0);
    for (int y = y0; y < y0 + 20; ++y)
      for (int x = 46; x < 61; ++x)
        if (c.at(x, y).r != first.r || c.at(x, y).g != first.g || c.at(x, y).b != first.b) return true;
    return false;
  };
  constexpr int kSwRow = 75, kRefRow = 99;
  e2e::Capture onSw = Load(dir / "Screen0000.bmp");
  e2e::Capture onRef = Load(dir / "Screen0001.bmp");
  EXPECT_TRUE(marked(onSw, kSwRow));
  EXPECT_FALSE(marked(onSw, kRefRow));
  EXPECT_FALSE(marked(onRef, kSwRow));
  EXPECT_TRUE(marked(onRef, kRefRow));
}

// "MultiSample: 4 Samples" chosen from the 3D Buffering popup on REF, SW and
// the HAL: the device is made anew with 4 samples and the picture's edges
// are smoothed. Every run makes the device anew twice at the same frames
// (SW chosen, or VSync's F4), so that their frames line up. REF's capture
// against one without multisampling differs on edges (the silhouette and
// where triangles of the terrain meet), a little; SW's capture equals
// REF's; the HAL's is within the demonstration's thresholds of REF's.
TEST_F(E2E, FourSamplesFromTheBufferingPopupSmoothTheEdges) {
  struct Run {
    const char* name;
    std::vector<std::string> args, env;
    const char* before;  // script lines before the Buffering popup
    bool multisample;
  };
  const std::string sw = "20 click 78 12\n40 move 75 157\n45 click 75 157\n";
  const Run runs[] = {
      {"ref", {"-REFDEVICE"}, {"TORVANE_HAL=on"}, "", true},
      {"ref1", {"-REFDEVICE"}, {"TORVANE_HAL=on"}, "", false},
      {"sw", {"-REFDEVICE"}, {"TORVANE_HAL=on"}, "sw", true},
      {"hal", {}, {"TORVANE_HAL=on"}, "", true},
  };
  std::map<std::string, e2e::Capture> captures;
  for (const Run& run : runs) {
    const fs::path sub = dir / run.name;
    fs::create_directories(sub);
    std::ostringstream script;
    script << (std::string(run.before) == "sw" ? sw : "45 key F4\n");
    if (run.multisample) {
      script << "60 click 150 12\n80 move 160 133\n85 click 160 133\n";
    } else {
      script << "85 key F4\n";
    }
    script << "120 key F12\n130 key ESC\n";
    std::ofstream(sub / "ms.script") << script.str();
    std::vector<std::string> args = run.args;
    args.push_back(CaptureDirOption(sub));
    std::vector<std::string> env = run.env;
    env.push_back("TORVANE_SCRIPT=" + (sub / "ms.script").string());
    Result r = RunProgram(args, sub, env);
    ASSERT_EQ(r.status, 0) << run.name << "\n" << r.log;
    if (std::string(run.name) == "hal" && Count(r.log, "d3d8: HAL device created") == 0)
      GTEST_SKIP() << "no OpenGL 3.3 context here";
    captures[run.name] = Load(sub / "Screen0000.bmp");
  }
  const auto pixels = [](const e2e::Capture& c) {
    std::vector<std::uint32_t> out;
    for (const e2e::Rgb& p : c.pixels) out.push_back(static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b));
    return out;
  };
  const e2e::Capture& ref = captures["ref"];
  // Multisampling changes the edges, a little.
  const d3d8_testing::PictureDiff edges =
      d3d8_testing::ComparePictures(pixels(captures["ref1"]), pixels(ref), ref.width, ref.height);
  std::printf("4 samples against 1 on REF: %s\n", edges.Text().c_str());
  EXPECT_GT(edges.differing, 0.002) << edges.Text();
  EXPECT_LE(edges.mean, 1.0) << edges.Text();
  EXPECT_LE(edges.differingOver8, 0.02) << edges.Text();
  EXPECT_TRUE(captures["sw"].bytes == ref.bytes) << "SW's capture with 4 samples differs from REF's";
  const d3d8_testing::PictureDiff hal =
      d3d8_testing::ComparePictures(pixels(ref), pixels(captures["hal"]), ref.width, ref.height);
  std::printf("HAL against REF, 4 samples: %s\n", hal.Text().c_str());
  EXPECT_LE(hal.mean, 1.0) << hal.Text();
  EXPECT_LE(hal.differingOver8, 0.01) << hal.Text();
  EXPECT_LE(hal.interiorOver2, 0.002) << hal.Text();
}

// On REF with 16 samples, choosing HAL TnL (which renders at most what
// OpenGL offers, 4 samples on Mesa's CPU OpenGL) asks the validation's
// question: OK makes the HAL without multisampling, Cancel keeps REF. Only
// the log is looked at, so the window is small (the 3D menus keep their
// size in pixels, and the popup's rows still fit) and the run ends soon
// after the question, REF's 16 samples being costly per pixel.
TEST_F(E2E, ADeviceWithoutTheSampleCountAsksFirst) {
  const std::string box =
      "winsys: MessageBoxA \"DUSKMERE Terrain Shadowing\": \"This number of MultiSample is not supported by "
      "the current 3D configuration. \\nPress OK to switch to NO MULTISAMPLE\"";
  std::ofstream(dir / "ask.script") << "20 click 150 12\n40 move 160 181\n45 click 160 181\n"
                                    << "50 click 78 12\n70 move 75 85\n75 click 75 85\n80 key ESC\n";
  for (const char* answer : {"ok", "cancel"}) {
    Result r = RunProgram({"-REFDEVICE", "-WIDTH=320", "-HEIGHT=240"}, dir,
                          {"TORVANE_HAL=on", std::string("TORVANE_MSGBOX=") + answer,
                           "TORVANE_SCRIPT=" + (dir / "ask.script").string()});
    ASSERT_EQ(r.status, 0) << answer << "\n" << r.log;
    if (r.log.find("OpenGL renderer") == std::string::npos && std::string(answer) == "ok")
      GTEST_SKIP() << "no OpenGL 3.3 context here";
    EXPECT_EQ(Count(r.log, box), 1) << answer << "\n" << r.log;
    const bool ok = std::string(answer) == "ok";
    EXPECT_EQ(Count(r.log, "d3d8: HAL device created"), ok ? 1 : 0) << answer << "\n" << r.log;
    EXPECT_EQ(Count(r.log, "d3d8: REF device created"), 2) << answer << "\n" << r.log;
  }
}

// With the HAL offered (TORVANE_HAL=on), each device is chosen from the 3D
// Devices popup: HAL TnL, HAL TnL (PURE), HAL, SW and REF. Each run makes
// two choices at the same frames (SW or REF first, then the device), so that
// the frames of all runs line up; the frame captured after them shows the
// same picture on every device: SW's bytes equal REF's, the HAL's differ
// only within the thresholds measured for the demonstration's frame. The
// popup captured at the end carries the check mark on the device chosen.
TEST_F(E2E, EveryDeviceFromTheDevicesPopupDrawsRefsPicture) {
  struct Run {
    const char* name;
    int firstRow, row;  // popup rows clicked at frames 45 and 75
    const char* logged;
  };
  constexpr int kHalTnL = 85, kPure = 109, kHal = 133, kSw = 157, kRef = 181;
  const Run runs[] = {
      {"ref", kSw, kRef, "d3d8: REF device created"},
      {"haltnl", kSw, kHalTnL, "d3d8: HAL device created on adapter 1, mixed vertex processing, OpenGL"},
      {"pure", kSw, kPure, "d3d8: HAL device created on adapter 1, mixed vertex processing, pure"},
      {"hal", kSw, kHal, "d3d8: HAL device created on adapter 1, software vertex processing"},
      {"sw", kRef, kSw, "d3d8: SW device created"},
  };
  std::vector<std::uint32_t> reference;
  e2e::Capture referenceCapture;
  for (const Run& run : runs) {
    const fs::path sub = dir / run.name;
    fs::create_directories(sub);
    std::ostringstream script;
    script << "30 click 78 12\n40 move 75 " << run.firstRow << "\n45 click 75 " << run.firstRow << "\n"
           << "60 click 78 12\n70 move 75 " << run.row << "\n75 click 75 " << run.row << "\n"
           << "110 key F12\n"
           << "120 click 78 12\n140 move 75 " << run.row << "\n145 key F12\n146 key F10\n160 key ESC\n";
    std::ofstream(sub / "devices.script") << script.str();
    Result r = RunProgram({CaptureDirOption(sub)}, sub,
                          {"TORVANE_HAL=on", "TORVANE_SCRIPT=" + (sub / "devices.script").string()});
    ASSERT_EQ(r.status, 0) << run.name << "\n" << r.log;
    if (Count(r.log, "d3d8: HAL device created") == 0)
      GTEST_SKIP() << "no OpenGL 3.3 context here:\n" << r.log;
    // Started on HAL TnL, then the two devices chosen.
    EXPECT_EQ(Count(r.log, "** Torvane Initialising D3D **\n"), 3) << run.name << "\n" << r.log;
    EXPECT_EQ(r.log.rfind(run.logged), r.log.rfind("d3d8: ")) << run.name << "\n" << r.log;
    e2e::Capture picture = Load(sub / "Screen0000.bmp");
    e2e::Capture popup = Load(sub / "Screen0001.bmp");
    // The check mark sits on the chosen row and on no other device row (the
    // popup is translucent: the picture behind moves its colour a little).
    for (int row : {kHalTnL, kPure, kHal, kSw, kRef}) {
      const e2e::Rgb first = popup.at(46, row - 10);
      bool marked = false;
      for (int y = row - 10; y < row + 10; ++y)
        for (int x = 46; x < 61; ++x)
          if (std::abs(popup.at(x, y).r - first.r) + std::abs(popup.at(x, y).g - first.g) +
                  std::abs(popup.at(x, y).b - first.b) >
              60)
            marked = true;
      EXPECT_EQ(marked, row == run.row) << run.name << ", row " << row;
    }
    std::vector<std::uint32_t> pixels;
    for (const e2e::Rgb& p : picture.pixels)
      pixels.push_back(static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b));
    if (reference.empty()) {
      reference = pixels;
      referenceCapture = picture;
      continue;
    }
    if (std::string(run.name) == "sw") {
      EXPECT_TRUE(picture.bytes == referenceCapture.bytes) << "SW's capture differs from REF's";
      continue;
    }
    const d3d8_testing::PictureDiff d =
        d3d8_testing::ComparePictures(reference, pixels, picture.width, picture.height);
    std::printf("%s against REF: %s\n", run.name, d.Text().c_str());
    // The thresholds of the demonstration's frame in the device tests.
    EXPECT_LE(d.mean, 1.0) << run.name << ": " << d.Text();
    EXPECT_LE(d.differingOver8, 0.01) << run.name << ": " << d.Text();
    EXPECT_LE(d.largestInterior, 40) << run.name << ": " << d.Text();
    EXPECT_LE(d.interiorOver2, 0.002) << run.name << ": " << d.Text();
  }
}

}  // namespace
