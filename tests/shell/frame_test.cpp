// The frame step: device loss and re-creation, the automatic exit counted in
// presented frames, the clear, failures, and both frame-rate measurements.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/capture.h"
#include "tests/platform/d3d8/gl_problems.h"
#include "tests/shell/shell_rig.h"

namespace {

using shelltest::CountLines;

const char kLost[] = "Torvane *WARNING* : Device Lost - waiting for cooperative level\n";

class FrameTest : public shelltest::ShellTest {
 protected:
  // One pass of the message loop: a frame step, then the queue.
  BOOL Frame() {
    const BOOL b = D3DFERender();
    Pump();
    return b;
  }
};

TEST_F(FrameTest, LostFramesAreNeitherDrawnNorCounted) {
  Open(D3DFE_ZBUFFER);
  ASSERT_TRUE(Start());
  D3DFE.bAutoKill = 1;
  D3DFE.nAutoKillFrames = 4;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
  IDirect3DDevice8* dev = D3DFE.lpDev8;
  const UINT uPresents = d3d8test::PresentCount(dev);

  d3d8test::LoseDevice(dev);
  winsys::test::ClearDebugLines();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(Frame());
  EXPECT_EQ(CountLines(kLost), 1);  // once per loss, however long it lasts
  EXPECT_EQ(D3DFE.nFrame, 3);
  EXPECT_EQ(D3DFE.dwFrameCount, 3u);
  EXPECT_EQ(testapp::record().nRenderScene, 3);
  EXPECT_EQ(d3d8test::PresentCount(dev), uPresents);
  EXPECT_EQ(D3DFE.bFramePresented, 1);

  // Ready to be reset: released and created anew, nothing drawn in that step.
  d3d8test::MakeDeviceResettable(dev);
  winsys::test::ClearDebugLines();
  EXPECT_TRUE(Frame());
  EXPECT_EQ(testapp::record().nDestroyView, 1);
  EXPECT_EQ(testapp::record().nInitView, 2);
  EXPECT_EQ(CountLines("D3DFE.lpDev8 released. Ref count=0\n"), 1);
  ASSERT_NE(D3DFE.lpDev8, nullptr);
  EXPECT_NE(D3DFE.lpDDSZBuffer, nullptr);
  EXPECT_EQ(D3DFE.nFrame, 3);
  EXPECT_EQ(testapp::record().nRenderScene, 3);
  EXPECT_EQ(D3DFE.dwPresentCount, 0u);

  // The count goes on; the automatic exit comes after 5 presented frames.
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Frame());
  EXPECT_EQ(D3DFE.nFrame, 5);
  EXPECT_EQ(D3DFE.dwPresentCount, 2u);
  EXPECT_EQ(d3d8test::PresentCount(D3DFE.lpDev8), 2u);
  EXPECT_TRUE(D3DFERender());
  EXPECT_EQ(CountLines("Torvane AUTOKILL : 5 frames elapsed, quitting application\n"), 1);
  EXPECT_EQ(D3DFE.bAutoKilled, 1);
  EXPECT_EQ(D3DFE.hWnd, nullptr);
  EXPECT_EQ(testapp::record().nRenderScene, 5);
}

// An OpenGL error on the HAL: logged once at the scene's end, the frame not
// shown, the device lost at the next frame and built anew at the one after.
TEST_F(FrameTest, AnOpenGlErrorRebuildsTheHalDevice) {
  if (!d3d8test::UseOpenGlHal(0)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
  Open(D3DFE_ZBUFFER);
  ASSERT_EQ(D3DFE.nDeviceType, D3DDEVTYPE_HAL);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Frame());
  IDirect3DDevice8* dev = D3DFE.lpDev8;
  const UINT uPresents = d3d8test::PresentCount(dev);
  winsys::test::ClearDebugLines();
  {
    d3d8_testing::ExpectOpenGlProblems problems;  // the call is reported under debug output
    ASSERT_TRUE(d3d8test::BreakOpenGl(dev));
    EXPECT_TRUE(Frame());
  }
  EXPECT_EQ(CountLines("d3d8: OpenGL error GL_INVALID_ENUM (0x0500) found at EndScene (HAL calls since the last "
                       "check: Clear, BreakOpenGl): the HAL device is lost\n"),
            1);
  EXPECT_EQ(d3d8test::PresentCount(dev), uPresents);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(CountLines(kLost), 1);
  EXPECT_EQ(testapp::record().nInitView, 1);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(CountLines("D3DFE.lpDev8 released. Ref count=0\n"), 1);
  EXPECT_EQ(testapp::record().nInitView, 2);
  // The new device draws and presents.
  EXPECT_TRUE(Frame());
  EXPECT_GE(d3d8test::PresentCount(D3DFE.lpDev8), 1u);
  EXPECT_EQ(D3DFE.lpDev8->TestCooperativeLevel(), D3D_OK);
}

// A long loss writes one warning, and the next loss of the new device
// writes its own; other answers of the device between lost steps do not
// end a loss.
TEST_F(FrameTest, EachDeviceLossIsLoggedOnce) {
  Open(0);
  ASSERT_TRUE(Start());
  winsys::test::ClearDebugLines();
  d3d8test::LoseDevice(D3DFE.lpDev8);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(D3DFERender());
  EXPECT_EQ(CountLines(kLost), 1);
  EXPECT_EQ(winsys::test::DebugLines().size(), 1u);

  d3d8test::MakeDeviceResettable(D3DFE.lpDev8);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  d3d8test::LoseDevice(D3DFE.lpDev8);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(CountLines(kLost), 2);
}

TEST_F(FrameTest, ReCreationFailures) {
  // Validation refused (the multisample question cancelled): 0, the device kept.
  Open();
  ASSERT_TRUE(Start());
  d3d8test::MakeDeviceResettable(D3DFE.lpDev8);
  D3DFE.dwMultiSampleType = 3;  // no device renders 3 samples
  winsys::test::QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_FALSE(Frame());
  EXPECT_NE(D3DFE.lpDev8, nullptr);
  EXPECT_EQ(testapp::record().nDestroyView, 0);

  // Creation fails: the shell shuts down, then 0.
  ResetAll();
  Open(0, false);
  ASSERT_TRUE(Start());
  d3d8test::MakeDeviceResettable(D3DFE.lpDev8);
  d3d8test::FailCall(D3DFE.lpD3D8, d3d8test::Fault::kCreateDevice);
  EXPECT_FALSE(D3DFERender());
  EXPECT_EQ(D3DFE.lpDev8, nullptr);
  EXPECT_EQ(D3DFE.hWnd, nullptr);
  EXPECT_EQ(CountLines("Torvane *ERROR* : CreateDevice() failed.\n"), 1);
}

TEST_F(FrameTest, ClearOnlyWhatIsAskedFor) {
  struct Case {
    const char* name;
    DWORD dwFlags;
    bool bCleared;
  } cases[] = {{"nothing to clear", 0, false},
               {"depth surface kept", D3DFE_ZBUFFER | D3DFE_NOZCLEAR, false},
               {"depth surface", D3DFE_ZBUFFER, true},
               {"target", D3DFE_CLEAR, true}};
  for (const Case& c : cases) {
    ResetAll();
    Open(c.dwFlags, false);
    ASSERT_TRUE(Start()) << c.name;
    // A Clear call, when one is made, fails: the step warns and goes on.
    d3d8test::FailCall(D3DFE.lpD3D8, d3d8test::Fault::kClear);
    winsys::test::ClearDebugLines();
    Pump();
    const UINT uPresents = d3d8test::PresentCount(D3DFE.lpDev8);
    EXPECT_TRUE(Frame()) << c.name;
    EXPECT_EQ(CountLines("Torvane *WARNING* : Viewport clear failed in D3DFERender()\n"), c.bCleared ? 1 : 0)
        << c.name;
    EXPECT_EQ(D3DFE.nFrame, 1) << c.name;
    EXPECT_EQ(d3d8test::PresentCount(D3DFE.lpDev8), uPresents + 1) << c.name;
  }
}

TEST_F(FrameTest, RenderAndPresentFailuresAreFatal) {
  Open(0, false);
  ASSERT_TRUE(Start());
  testapp::hooks().renderScene = [](IDirect3DDevice8*) -> BOOL { return 0; };
  EXPECT_FALSE(Frame());
  EXPECT_EQ(CountLines("Torvane *ERROR* : RenderScene failed in D3DFERender()\n"), 1);
  EXPECT_EQ(d3d8test::PresentCount(D3DFE.lpDev8), 0u);
  testapp::hooks().renderScene = nullptr;
  d3d8test::FailCall(D3DFE.lpD3D8, d3d8test::Fault::kPresent);
  EXPECT_FALSE(Frame());
  EXPECT_EQ(CountLines("Torvane *ERROR* : Present() failed in D3DFERender()\n"), 1);
  EXPECT_EQ(D3DFE.nFrame, 0);
  EXPECT_EQ(D3DFE.bFramePresented, 0);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(D3DFE.nFrame, 1);
}

TEST_F(FrameTest, TimerRateIsHalfTheFramesOfItsPeriod) {
  struct Case {
    DWORD dwFrames;
    BOOL bPresented, bActive, bMinimised;
    DWORD dwFPS;
  } cases[] = {{119, 1, 1, 0, 59}, {120, 1, 1, 0, 60}, {1, 1, 1, 0, 0},
               {119, 0, 1, 0, 0},  {119, 1, 0, 0, 0},  {119, 1, 1, 1, 0}};
  for (const Case& c : cases) {
    D3DFE.dwFrameCount = c.dwFrames;
    D3DFE.bFramePresented = c.bPresented;
    D3DFE.bActive = c.bActive;
    D3DFE.bMinimised = c.bMinimised;
    D3DFE.dwFPS = 1234;
    D3DFETimerProc(nullptr, WM_TIMER, D3DFE_TIMER_ID, 0);
    EXPECT_EQ(D3DFE.dwFPS, c.dwFPS) << c.dwFrames;
    EXPECT_EQ(D3DFE.dwFrameCount, 0u);
  }
  // The real timer over frames on the virtual clock: 60 frames a second.
  Open();
  ASSERT_TRUE(Start());
  SetTimer(D3DFE.hWnd, D3DFE_TIMER_ID, D3DFE_TIMER_PERIOD, D3DFETimerProc);
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(D3DFE.dwFPS, 60u);
  EXPECT_LT(D3DFE.dwFrameCount, 20u);
}

TEST_F(FrameTest, PerformanceCounterRateOfOneInterval) {
  // The virtual counter runs at 6 000 000 a second, 100 000 a frame step.
  D3DFEResetFrameRate();
  EXPECT_EQ(D3DFEMeasureFrameRate(), 6000000u);  // no time between the reads: 1
  winsys::test::AdvanceFrames(1);
  EXPECT_EQ(D3DFEMeasureFrameRate(), 60u);
  winsys::test::AdvanceFrames(3);
  EXPECT_EQ(D3DFEMeasureFrameRate(), 20u);
  EXPECT_EQ(D3DFEMeasureFrameRate(), 6000000u);

  // Measured by the frame step itself, once a frame.
  Open(D3DFE_PERFCOUNTERFPS);
  ASSERT_TRUE(Start());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(D3DFE.dwFPS, 60u);
  EXPECT_EQ(CountLines("Torvane *WARNING* : High resolution performance counter not supported.\n"), 0);
}

TEST_F(FrameTest, CaptureAtItsFrameOnly) {
  struct Case {
    int nCaptureFrame;
    int nFrames;
    int nFiles;
  } cases[] = {{0, 3, 1}, {2, 3, 1}, {5, 4, 0}, {-1, 3, 0}};
  for (const Case& c : cases) {
    ResetAll();
    Open();
    ASSERT_TRUE(Start());
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("torvane_frame_capture_" + std::to_string(c.nCaptureFrame));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::snprintf(D3DFE.szCaptureDir, sizeof(D3DFE.szCaptureDir), "%s/", dir.string().c_str());
    D3DFE.nCaptureFrame = c.nCaptureFrame;
    for (int i = 0; i < c.nFrames; ++i) ASSERT_TRUE(Frame());
    int nFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      nFiles += e.path().extension() == ".bmp" ? 1 : 0;
    EXPECT_EQ(nFiles, c.nFiles) << c.nCaptureFrame;
    std::filesystem::remove_all(dir);
  }
}

// A scratch directory for captures, as the capture directory with its
// separator; removed with the test.
class CaptureDir {
 public:
  explicit CaptureDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("torvane_frame_" + name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    prefix_ = path_.string() + "/";
  }
  ~CaptureDir() { std::filesystem::remove_all(path_); }
  const char* Prefix() const { return prefix_.c_str(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  int Files() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(path_)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

 private:
  std::filesystem::path path_;
  std::string prefix_;
};

// Moves the main window without the shell's size handling.
void MoveMainWindow(int x, int y) {
  D3DFE.bIgnoreSizeMessages = 1;
  SetWindowPos(D3DFE.hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  D3DFE.bIgnoreSizeMessages = 0;
}

// A window reaching beyond the screen is captured as far as it is on the
// screen, with the pixels the window shows there; one wholly off the screen
// gives no file, and a capture asked for at a frame that fails so is noted
// for the run's exit code.
TEST_F(FrameTest, CaptureHoldsThePartOfTheWindowOnTheScreen) {
  Open();
  ASSERT_TRUE(Start());
  const CaptureDir dir("capture_clip");
  RECT rcWindow;
  GetWindowRect(D3DFE.hWnd, &rcWindow);
  const RECT rcClient0 = D3DFEClientRectOnScreen(D3DFE.hWnd);
  // The client's top-left corner to (-100, 700) on the 1024 x 768 desktop.
  MoveMainWindow(rcWindow.left - rcClient0.left - 100, rcWindow.top - rcClient0.top + 700);
  const RECT rc = D3DFEClientRectOnScreen(D3DFE.hWnd);
  ASSERT_EQ(rc.left, -100);
  ASSERT_EQ(rc.top, 700);
  ASSERT_TRUE(Frame());
  winsys::headless::Picture picture;
  ASSERT_TRUE(winsys::test::LastPicture(D3DFE.hWnd, &picture));
  ASSERT_EQ(picture.width, 640);

  winsys::test::ClearDebugLines();
  ASSERT_TRUE(D3DFEScreenCapture(dir.Prefix()));
  EXPECT_EQ(
      CountLines("Torvane *WARNING* : Only 540x68 of the 640x480 client area is on the screen, that part is "
                 "captured\n"),
      1);
  std::ifstream in(dir / "Screen0000.bmp", std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 54u + 1620u * 68u);  // rows of 540 * 3 bytes, a multiple of 4
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
  };
  EXPECT_EQ(u32(18), 540u);
  EXPECT_EQ(u32(22), 68u);
  int nDiffering = 0;
  for (int y = 0; y < 68; ++y) {
    const unsigned char* row = file.data() + 54 + static_cast<std::size_t>(67 - y) * 1620;
    for (int x = 0; x < 540; ++x) {
      const DWORD shown = picture.pixels[static_cast<std::size_t>(y) * 640 + (x + 100)];
      const DWORD captured = row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
      nDiffering += (shown & 0xFFFFFFu) != captured ? 1 : 0;
    }
  }
  EXPECT_EQ(nDiffering, 0);

  MoveMainWindow(2000, 100);
  winsys::test::ClearDebugLines();
  EXPECT_FALSE(D3DFEScreenCapture(dir.Prefix()));
  EXPECT_EQ(
      CountLines(
          "Torvane *ERROR* : The window is not on the screen, nothing to capture in D3DFEScreenCapture\n"),
      1);
  D3DFE.nCaptureFrame = D3DFE.nFrame;
  ASSERT_TRUE(Frame());
  EXPECT_EQ(D3DFE.bCaptureFailed, 1);
  EXPECT_EQ(dir.Files(), 1);
}

// Every number from Screen0000 to Screen9999 is used; with all of them
// taken nothing is written.
TEST_F(FrameTest, CaptureTakesTheLastNumberThenRefuses) {
  Open();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Frame());
  const CaptureDir dir("capture_names");
  char szName[32];
  for (int n = 0; n < 9999; ++n) {
    std::snprintf(szName, sizeof(szName), "Screen%04d.bmp", n);
    std::ofstream(dir / szName).put('x');
  }
  EXPECT_TRUE(D3DFEScreenCapture(dir.Prefix()));
  EXPECT_EQ(std::filesystem::file_size(dir / "Screen9999.bmp"), 54u + 640u * 3u * 480u);
  winsys::test::ClearDebugLines();
  EXPECT_FALSE(D3DFEScreenCapture(dir.Prefix()));
  EXPECT_EQ(CountLines("Torvane *WARNING* : No free capture name in " + std::string(dir.Prefix()) +
                       ", nothing written.\n"),
            1);
  EXPECT_EQ(dir.Files(), 10000);
}

}  // namespace
