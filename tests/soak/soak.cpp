// The soak: the real program on the headless backend for many frames of
// random but reproducible input, with the device lost about 100 times.
//
//   soak [--frames N] [--seed S] [--device ref|sw|hal] [--program PATH]
//        [--rss-slack MB] [--keep]
//   soak --write-script FILE [--frames N] [--seed S]
//
// The script comes from the seed alone (a 64-bit Mersenne twister and plain
// modular arithmetic, so every library draws the same numbers). The program
// runs twice on it, for N / 10 and for N frames; each run must end through
// the automatic exit after exactly its frames, with no error in its log (a
// capture of a window overhanging the desktop is expected to fail), and
// the longer run's peak resident memory must stay within 10 % plus the slack
// (default 16 MB) of the shorter one's: memory does not grow with frames.
// Under AddressSanitizer the leak check at exit fails the run's status.
//
// Input that would end the program early is never generated: no Escape, no
// Alt+F4, no close box, no Exit command, and no click where the 3D menus put
// an exit (the File popup's column, 0 to 208 pixels, and the crossed box at
// the right end of the bar). Everything else is: keys F1-F12, arrows, Enter,
// Space, Tab, letters and digits, Ctrl and Alt combinations, mouse moves
// anywhere, clicks and drags on the Modes and Options titles, over the open
// popups and outside them, resizes, maximise, minimise/restore,
// deactivate/activate, and menu commands for every shell and application
// command id but Exit.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/torvane.h"
#include "tests/e2e/headless/run.h"

namespace fs = std::filesystem;

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // A number in [0, n).
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  std::mt19937_64 engine_;
};

// Every command id the shell and the demonstration know, except Exit.
std::vector<int> CommandIds() {
  std::vector<int> ids = {
      D3DFE_IDM_SCREENCAPTURE, D3DFE_IDM_DISPLAYINFO,  D3DFE_IDM_TOGGLEMENU,   D3DFE_IDM_HALTNL,
      D3DFE_IDM_HALTNLPURE,    D3DFE_IDM_HAL,          D3DFE_IDM_SW,           D3DFE_IDM_REF,
      D3DFE_IDM_VSYNC,         D3DFE_IDM_ZBUFFER,      D3DFE_IDM_ZD16LOCKABLE, D3DFE_IDM_ZD32,
      D3DFE_IDM_ZD15S1,        D3DFE_IDM_ZD24S8,       D3DFE_IDM_ZD16,         D3DFE_IDM_ZD24X8,
      D3DFE_IDM_ZD24X4S4,      D3DFE_IDM_DOUBLEBUFFER, D3DFE_IDM_TRIPLEBUFFER, D3DFE_IDM_CLEAR,
      D3DFE_IDM_FULLSCREEN};
  for (int i = 0; i < 5; ++i) ids.push_back(static_cast<int>(D3DFE_IDM_ADAPTER) + i);
  // Multisampling is asked for with counts no device renders (the
  // validation's question, answered OK), while the counts the CPU devices
  // render are left out: their surfaces are up to 16 times the size of any
  // other configuration's, which would make peak memory depend on where in
  // the run they fall rather than on the run's length. The end-to-end and
  // device tests cover multisampled rendering.
  ids.push_back(static_cast<int>(D3DFE_IDM_MULTISAMPLE));
  for (int n : {3, 5, 6, 7, 9, 12, 15}) ids.push_back(static_cast<int>(D3DFE_IDM_MULTISAMPLE) + n);
  for (int i = 0; i < 8; ++i) ids.push_back(static_cast<int>(D3DFE_IDM_MODE) + i);
  // The demonstration's Options menu: next and previous step, new terrain,
  // help on and off, continue, pause.
  for (int id : {40002, 40004, 40005, 40007, 40010, 40012}) ids.push_back(id);
  return ids;
}

struct Generator {
  explicit Generator(std::uint64_t seed) : random(seed), ids(CommandIds()) {}

  Random random;
  std::ostringstream out;
  std::vector<int> ids;
  std::size_t nextId = 0;
  int width = 640, height = 480;  // the client size as far as the script knows it
  long frame = 5;

  void Line(const std::string& event) { out << frame << ' ' << event << '\n'; }
  void Wait(int lo, int hi) { frame += random.Between(lo, hi); }
  std::string At(int x, int y) { return std::to_string(x) + ' ' + std::to_string(y); }

  void Key() {
    static const char* const kKeys[] = {"F1",   "F2",     "F3",    "F4",  "F5",   "F6",   "F7",     "F8",
                                        "F9",   "F10",    "F11",   "F1",  "F2",   "LEFT", "RIGHT",  "UP",
                                        "DOWN", "RETURN", "SPACE", "TAB", "HOME", "END",  "PAGEUP", "INSERT"};
    switch (random.Below(10)) {
      case 0:
        Line("key ctrl+N");
        return;
      case 1:
        Line(std::string("key ") +
             static_cast<char>(random.Chance(50) ? 'A' + random.Below(26) : '0' + random.Below(10)));
        return;
      case 2:
        // A held Space, released a few frames later.
        Line("keydown SPACE");
        Wait(1, 20);
        Line("keyup SPACE");
        return;
      case 3:
        // A screen capture now and then.
        Line(random.Chance(10) ? "key F12" : "key shift+F2");
        return;
      default:
        Line(std::string("key ") + random.Pick(kKeys));
    }
  }

  void Alt() {
    static const char* const kAlt[] = {"RETURN", "F", "D", "B", "M", "O", "X", "LEFT", "DOWN", "SPACE", "F9"};
    Line(std::string("key alt+") + random.Pick(kAlt));
  }

  // Clicks never fall in the File popup's column (x below 209) nor on the
  // bar's right end. The crossed box there ends the program and starts 52
  // pixels left of the display's right edge, so in a window 320 pixels wide
  // (the narrowest the soak makes) it begins at x 268, and a title click at
  // x 312 in a 332-pixel window is a real Exit. Titles are therefore
  // clicked only between 215 and 255, left of the box on every width; in
  // full screen the modes are at least 640 wide and the mouse is scaled from
  // the client area, which keeps the box further right still.
  static constexpr int kTitleLeft = 215, kTitleRight = 255;

  void Mouse() {
    const int w = std::max(width, 640), h = std::max(height, 480);
    switch (random.Below(6)) {
      case 0:
      case 1:
        Line("move " + At(random.Between(0, w + 40), random.Between(0, h + 40)));
        return;
      case 2:
        Line("click " + At(random.Between(kTitleLeft, kTitleRight), random.Between(3, 20)));
        return;
      case 3: {
        // Open a title, move down its popup, let go later (chooses after the fade).
        Line("lbuttondown " + At(random.Between(kTitleLeft, kTitleRight), random.Between(3, 20)));
        const int x = random.Between(230, 400), y = random.Between(30, 300);
        Wait(1, 10);
        Line("move " + At(x, y));
        Wait(0, 30);
        Line("lbuttonup " + At(x, y));
        return;
      }
      default:
        Line("click " + At(random.Between(230, w + 40), random.Between(30, h + 40)));
    }
  }

  void Window() {
    switch (random.Below(5)) {
      case 0:
        width = random.Between(320, 1024);
        height = random.Between(240, 768);
        Line("resize " + At(width, height));
        return;
      case 1:
        Line("minimise");
        Wait(1, 60);
        Line("restore");
        return;
      case 2:
        Line("deactivate");
        Wait(1, 60);
        Line("activate");
        return;
      case 3:
        Line("maximise");
        Wait(5, 200);
        Line("restore");
        return;
      default:
        width = random.Between(320, 1024);
        height = random.Between(240, 768);
        Line("resize " + At(width, height));
    }
  }

  void Menu() {
    // Every id in turn, the order shuffled anew on each round.
    if (nextId == 0) {
      for (std::size_t i = ids.size() - 1; i > 0; --i)
        std::swap(ids[i], ids[static_cast<std::size_t>(random.Below(static_cast<int>(i + 1)))]);
    }
    Line("menu " + std::to_string(ids[nextId]));
    nextId = (nextId + 1) % ids.size();
  }

  // `bSw`: the run starts by choosing the SW device from the Devices menu
  // (the command line has no option that selects it).
  std::string Script(long frames, bool bSw) {
    out << "# soak script: " << frames << " frames\n";
    if (bSw) {
      Line("menu " + std::to_string(D3DFE_IDM_SW));
      Wait(10, 10);
    }
    // The largest window and full screen with triple buffering come first,
    // so that even a short run has met the largest surfaces and the two
    // lengths compare like with like.
    for (const char* event : {"resize 1024 768", "key alt+RETURN", "menu 39871", "key alt+RETURN"}) {
      Line(event);
      Wait(10, 10);
    }
    while (frame < frames) {
      const int r = random.Below(100);
      if (r < 34) {
        Key();
      } else if (r < 42) {
        Alt();
      } else if (r < 72) {
        Mouse();
      } else if (r < 80) {
        Window();
      } else {
        Menu();
      }
      Wait(1, 14);
    }
    return out.str();
  }
};

using e2e::Count;

// Checks one run; prints its figures and every problem. True when sound.
bool Check(const e2e::Run& r, long frames, int losses) {
  bool ok = true;
  auto problem = [&](const std::string& what) {
    std::printf("  FAIL: %s\n", what.c_str());
    ok = false;
  };
  std::printf(
      "  %ld frames in %.1f s wall (%.0f frames/s), %.1f s CPU (%.0f frames/s), peak resident memory %.1f "
      "MB\n",
      frames, r.seconds, frames / r.seconds, r.cpuSeconds, frames / std::max(r.cpuSeconds, 0.001),
      r.peakKb / 1024.0);
  if (r.status != (555 & 0xFF)) problem("exit status " + std::to_string(r.status) + ", expected 43");
  const std::string autokill =
      "Torvane AUTOKILL : " + std::to_string(frames) + " frames elapsed, quitting application\n";
  if (Count(r.log, autokill) != 1) problem("no line \"" + autokill.substr(0, autokill.size() - 1) + "\"");
  const int lost = Count(r.log, "Torvane *WARNING* : Device Lost - waiting for cooperative level\n");
  // One line per loss, however many frame steps it lasts.
  if (lost != losses)
    problem(std::to_string(lost) + " device-lost lines, expected " + std::to_string(losses));
  // Errors, sanitizer reports and other warnings, line by line.
  std::map<std::string, int> warnings;
  std::istringstream lines(r.log);
  int errors = 0;
  // A capture of a window that reaches past the desktop's edge cannot cut
  // its client area out of the screen image and says so: resizes keep the
  // window's top-left corner, so a wide window often overhangs. That line
  // is counted with the warnings rather than failing the run.
  const std::string offScreenCapture = "CopyRects() failed in D3DFEScreenCapture";
  for (std::string line; std::getline(lines, line);) {
    const bool expected = line.find(offScreenCapture) != std::string::npos;
    if (!expected &&
        (line.find("ERROR") != std::string::npos || line.find("Sanitizer") != std::string::npos ||
         line.find("runtime error") != std::string::npos)) {
      if (++errors <= 10) problem("log: " + line);
    } else if (expected ||
               (line.find("WARNING") != std::string::npos && line.find("Device Lost") == std::string::npos)) {
      ++warnings[line];
    }
  }
  if (errors > 10) problem(std::to_string(errors - 10) + " more error lines");
  const int unavailable = Count(r.log, "the window menu has no enabled command");
  std::printf("  %d device losses, %d menu commands not on the menu, %d initialisations\n", lost, unavailable,
              Count(r.log, "** Torvane Initialising D3D **"));
  for (const auto& [line, n] : warnings) std::printf("  %dx %s\n", n, line.c_str());
  return ok;
}

long Arg(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

std::string TextArg(int argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = Arg(argc, argv, "--frames", 100000);
  const std::uint64_t seed = static_cast<std::uint64_t>(Arg(argc, argv, "--seed", 1));
  if (frames < 20) {
    std::fprintf(stderr, "soak: --frames must be at least 20\n");
    return 2;
  }
  const std::string device = TextArg(argc, argv, "--device", "ref");
  if (device != "ref" && device != "sw" && device != "hal") {
    std::fprintf(stderr, "soak: --device must be ref, sw or hal\n");
    return 2;
  }
  const std::string script = Generator(seed).Script(frames, device == "sw");
  if (const std::string path = TextArg(argc, argv, "--write-script", ""); !path.empty()) {
    std::ofstream(path) << script;
    return 0;
  }
  const std::string program = TextArg(argc, argv, "--program", DUSKMERE_PROGRAM);
  // Mesa's CPU OpenGL's working set varies by tens of megabytes between runs
  // of the same script (198 to 235 MB measured): the HAL gets more slack.
  const long slackMb = Arg(argc, argv, "--rss-slack", device == "hal" ? 64 : 16);
  bool keep = false;
  for (int i = 1; i < argc; ++i) keep = keep || std::strcmp(argv[i], "--keep") == 0;

  char templ[] = "/tmp/duskmere-soak-XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    std::perror("soak: mkdtemp");
    return 2;
  }
  const fs::path dir = templ;
  std::ofstream(dir / "soak.script") << script;
  fs::create_directories(dir / "captures");

  // About 100 losses spread over the whole run, each lasting two frame steps.
  const long step = std::max(1L, frames / 101);
  constexpr int kLostWait = 2;
  const std::string loss = "TORVANE_DEVICE_LOSS=" + std::to_string(step) + "-" + std::to_string(100 * step) +
                           "/" + std::to_string(step) + ":" + std::to_string(kLostWait);
  // The HAL (OpenGL) is offered on the headless backend only when asked
  // for; the program then starts on it.
  std::vector<std::string> env = {"TORVANE_SCRIPT=" + (dir / "soak.script").string(), loss};
  if (device == "hal") env.push_back("TORVANE_HAL=on");
  std::printf("soak: seed %llu, device %s, %s, script %s\n", static_cast<unsigned long long>(seed),
              device.c_str(), loss.c_str(), (dir / "soak.script").string().c_str());

  bool ok = true;
  long peak[2] = {0, 0};
  const long lengths[2] = {std::max(20L, frames / 10), frames};
  for (int i = 0; i < 2; ++i) {
    const long n = lengths[i];
    std::vector<std::string> args = {"-AUTOKILL_TIME=" + std::to_string(n - 1),
                                     "-CAPTURE_DIR=" + (dir / "captures").string()};
    if (device != "hal") args.push_back("-REFDEVICE");
    std::printf("run %d: %ld frames\n", i + 1, n);
    std::fflush(stdout);
    const e2e::Run r = e2e::RunHeadless(program, args, dir, env);
    int losses = 0;
    for (long f = step; f <= 100 * step; f += step) losses += f <= n ? 1 : 0;
    ok = Check(r, n, losses) && ok;
    peak[i] = r.peakKb;
    if (!ok) {
      std::ofstream(dir / ("run" + std::to_string(i + 1) + ".log")) << r.log;
      keep = true;
    }
  }
  const long allowedKb = peak[0] + peak[0] / 10 + slackMb * 1024;
  if (peak[1] > allowedKb) {
    std::printf("FAIL: peak resident memory grew from %.1f MB (%ld frames) to %.1f MB (%ld frames)\n",
                peak[0] / 1024.0, lengths[0], peak[1] / 1024.0, lengths[1]);
    ok = false;
  }
  std::error_code ec;
  if (keep) {
    std::printf("soak: kept %s\n", dir.c_str());
  } else {
    fs::remove_all(dir, ec);
  }
  std::printf("soak: %s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
