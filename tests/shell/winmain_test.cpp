// The whole program run in-process through WinMain on the headless window
// system with the test application: the automatic exit and closing the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "shell/d3dfe.h"
#include "tests/shell/test_app.h"

namespace {

class WinMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsys::test::Reset();
    d3d8test::Reset();
    testapp::Reset();
    // The window the application is handed, to find its pictures afterwards.
    testapp::hooks().begin = [this](HINSTANCE, HWND hWnd, const char*) { hWnd_ = hWnd; };
  }

  static int Run(const char* szCmdLine) {
    std::string line = szCmdLine;
    return WinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
  }

  static int Count(const std::string& text) {
    const auto lines = winsys::test::DebugLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }

  int Presented() const {
    winsys::headless::Picture picture;
    return winsys::test::LastPicture(hWnd_, &picture) ? picture.presents : 0;
  }

  HWND hWnd_ = nullptr;
};

TEST_F(WinMainTest, AutoKillPresentsItsFramesAndReturns555) {
  struct Case {
    const char* szCmdLine;
    int nFrames;
    DWORD dwFPS;  // the frame-rate timer's last report
  } cases[] = {{"-AUTOKILL", 21, 0},
               {"-AUTOKILL_TIME=0", 1, 0},
               {"-AUTOKILL_TIME=3", 4, 0},
               {"-AUTOKILL_TIME=250", 251, 60}};
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.szCmdLine), 555) << c.szCmdLine;
    EXPECT_EQ(D3DFE.nFrame, c.nFrames) << c.szCmdLine;
    EXPECT_EQ(testapp::record().nRenderScene, c.nFrames) << c.szCmdLine;
    EXPECT_EQ(Presented(), c.nFrames) << c.szCmdLine;
    EXPECT_EQ(D3DFE.dwFPS, c.dwFPS) << c.szCmdLine;
    const std::string line =
        "Torvane AUTOKILL : " + std::to_string(c.nFrames) + " frames elapsed, quitting application\n";
    EXPECT_EQ(Count(line), 1) << c.szCmdLine;
    // An orderly end: the view and every interface released once.
    EXPECT_EQ(testapp::record().nInitView, 1) << c.szCmdLine;
    EXPECT_EQ(testapp::record().nDestroyView, 1) << c.szCmdLine;
    EXPECT_EQ(testapp::record().nEnd, 1) << c.szCmdLine;
    EXPECT_EQ(Count("D3DFE.lpDev8 released. Ref count=0\n"), 1) << c.szCmdLine;
    EXPECT_EQ(Count("D3DFE.lpD3D8 released. Ref count=0\n"), 1) << c.szCmdLine;
    EXPECT_EQ(Count("Torvane : End of program\n"), 1) << c.szCmdLine;
    EXPECT_TRUE(winsys::test::MessageBoxes().empty()) << c.szCmdLine;
  }
}

TEST_F(WinMainTest, AltF4FromAScriptEndsWithZero) {
  std::string error;
  ASSERT_TRUE(winsys::test::LoadScript("10 alt+f4\n", &error)) << error;
  EXPECT_EQ(Run(""), 0);
  // Frames ran until the key, and the close went through the shutdown.
  EXPECT_GE(D3DFE.nFrame, 9);
  EXPECT_LE(D3DFE.nFrame, 11);
  EXPECT_EQ(D3DFE.bAutoKilled, 0);
  EXPECT_EQ(testapp::record().nDestroyView, 1);
  int nD3D8Lines = 0;
  for (const std::string& s : winsys::test::DebugLines()) {
    if (s.rfind("D3DFE.lpD3D8 released.", 0) == 0) ++nD3D8Lines;
  }
  EXPECT_EQ(nD3D8Lines, 1);
  EXPECT_EQ(Count("D3DFE.lpD3D8 released. Ref count=0\n"), 1);
  EXPECT_EQ(Count("D3DFE.lpDev8 released. Ref count=0\n"), 1);
  EXPECT_EQ(Count("Torvane : End of program\n"), 1);
}

}  // namespace
