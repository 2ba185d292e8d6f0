// Start-up through WinMain on the headless window system: the system and
// desktop checks with their fatal paths, the starting window size, and the
// operating-system version test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "shell/d3dfe.h"
#include "tests/shell/test_app.h"

namespace {

// Runs the shell's start-up against a simulated desktop and checks what it leaves behind. Most
// tests arrange the desktop, system version or application hooks, run WinMain to its end through
// Run(), then read the debug lines, message boxes, test application's record or D3DFE; two call a
// single shell function directly instead. All of that state is global, so the fixture resets it
// before each test, and the table-driven tests that run several cases call SetUp() again for each
// one. Arrangements and hooks must therefore come after the reset and before the run.
struct StartupTest : ::testing::Test {
  void SetUp() override {
    winsys::test::Reset();
    d3d8test::Reset();
    testapp::Reset();
  }

  static int Run(const char* szCmdLine) {
    // WinMain takes a writable command line, so the literal is copied into a string that lives
    // until the call returns.
    std::string line = szCmdLine;
    return WinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
  }

  // Matches whole lines, so `text` must include the trailing newline. The local copy makes begin()
  // and end() belong to the same container.
  static int CountLines(const std::string& text) {
    const auto lines = winsys::test::DebugLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }
};

TEST_F(StartupTest, FatalPathsLogShowTheirBoxAndReturnZero) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*arrange)();
    const char* debug;
    const char* box;
  } cases[] = {
      {"A: system older than 4.0", [] { winsys::test::SetOSVersion(3, 51, 1057, 2); },
       "Torvane *ERROR* : Windows 98 minimum is required to run Torvane for DirectX8.\n",
       "Windows 98 minimum is required to run Torvane for DirectX8."},
      {"B: 15-bit desktop", [] { winsys::test::SetDesktop(1024, 768, 15); },
       "Torvane *ERROR* : Color depth is lower than 16 bpp.\n",
       "Can not run program with a color depth of 15\nColor depth must be at least 16 bpp"},
      {"C: no window", [] { winsys::test::InjectFault(winsys::test::Fault::CreateWindow); },
       "Torvane *ERROR* : Window could not be created\n", "Unable to create Window"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    // A fatal path returns 0, while the runs below that get through start-up are expected to
    // return 555.
    EXPECT_EQ(Run("-AUTOKILL"), 0) << c.name;
    EXPECT_EQ(CountLines(c.debug), 1) << c.name;
    EXPECT_EQ(CountLines("Torvane : End of program\n"), 1) << c.name;
    const auto boxes = winsys::test::MessageBoxes();
    // Must stop the test here on a mismatch, because the lines below index boxes[0].
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].text, c.box) << c.name;
    EXPECT_EQ(boxes[0].caption, "Torvane") << c.name;
    EXPECT_EQ(boxes[0].owner, nullptr) << c.name;
    EXPECT_TRUE(boxes[0].type & MB_ICONERROR) << c.name;
    // The application's begin step must not have been reached when start-up fails this early.
    EXPECT_EQ(testapp::record().nBegin, 0) << c.name;
  }
}

TEST_F(StartupTest, SixteenBitDesktopPasses) {
  // 16 is the lowest depth accepted, the other side of the limit from the 15-bit case above.
  winsys::test::SetDesktop(1024, 768, 16);
  EXPECT_EQ(Run("-AUTOKILL_TIME=0"), 555);
  EXPECT_EQ(CountLines("Torvane *ERROR* : Color depth is lower than 16 bpp.\n"), 0);
}

// The expected maximum height is four fifths of the screen height, rounded down: 768 gives 614.
// The client is 480, 384 or 240 high, the largest that fits: 480 still fits a maximum of 480, but
// 420 leaves 384. Its position is half the remaining room: (1024 - 640) / 2 = 192 and (768 - 480)
// / 2 = 144.
TEST_F(StartupTest, StartingClientSizeFollowsTheDesktop) {
  struct Case {
    DWORD screenW, screenH;
    DWORD clientW, clientH;
    DWORD maxH;
    LONG clientX, clientY;  // the client area's screen position
  } cases[] = {
      {1024, 768, 640, 480, 614, 192, 144},
      {800, 600, 640, 480, 480, 80, 60},
      {700, 525, 512, 384, 420, 94, 70},
      {600, 450, 320, 240, 360, 140, 105},
  };
  for (const Case& c : cases) {
    SetUp();
    winsys::test::SetDesktop(c.screenW, c.screenH, 32);
    // These stay zero if the hook never runs, so the comparisons below fail even though the result
    // of Run() is not checked.
    RECT client{};
    POINT origin{};
    DWORD maxH = 0;
    // The window as the device sees it: re-centred for its final size, with
    // the menu bar attached.
    testapp::hooks().initView = [&](IDirect3D8*, IDirect3DDevice8*, DWORD, DWORD) {
      GetClientRect(D3DFE.hWnd, &client);
      // Turns the client origin (0, 0) into its position on the screen.
      ClientToScreen(D3DFE.hWnd, &origin);
      maxH = D3DFE.dwMaxWindowHeight;
      return TRUE;
    };
    Run("-AUTOKILL_TIME=0");
    EXPECT_EQ(static_cast<DWORD>(client.right - client.left), c.clientW) << c.screenW;
    EXPECT_EQ(static_cast<DWORD>(client.bottom - client.top), c.clientH) << c.screenW;
    EXPECT_EQ(maxH, c.maxH) << c.screenW;
    EXPECT_EQ(origin.x, c.clientX) << c.screenW;
    EXPECT_EQ(origin.y, c.clientY) << c.screenW;
  }
}

// The largest sizes the command line can write are bounded before the
// window is centred and framed (no overflow there), and the validation then
// fits the window to the desktop.
TEST_F(StartupTest, HugeCommandLineSizesStartAWindowOnTheDesktop) {
  RECT window{};
  testapp::hooks().initView = [&](IDirect3D8*, IDirect3DDevice8*, DWORD, DWORD) {
    GetWindowRect(D3DFE.hWnd, &window);
    return TRUE;
  };
  // 2147483647 is the largest signed 32-bit value, so adding even one pixel of frame to it would
  // overflow.
  EXPECT_EQ(Run("-AUTOKILL_TIME=0 -WIDTH=2147483647 -HEIGHT=2147483647"), 555);
  EXPECT_EQ(testapp::record().dwViewWidth, 1024u);
  EXPECT_EQ(testapp::record().dwViewHeight, 768u);
  EXPECT_LT(window.left, 0);  // the frame just outside the desktop's edge
  EXPECT_GT(window.right, 1024);
}

TEST_F(StartupTest, ClientTopStaysBelowTheCaption) {
  D3DFEInitialiseVariables();
  // Set by hand because no WinMain run fills these fields here; D3DFECentreWindow() works from
  // them without a window.
  D3DFE.dwWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  D3DFE.dwScreenWidth = 1024;
  D3DFE.dwScreenHeight = 768;
  D3DFE.dwWindowWidth = 640;
  D3DFE.dwWindowHeight = 700;  // leaves 68 pixels of room: y would be 34
  D3DFECentreWindow();
  // Horizontally (1024 - 640) / 2 = 192 is kept, but the client top is expected at 38 instead of
  // 34. Only the left and top edges are compared, so the right and bottom values do not affect the
  // result.
  RECT rc = {192, 38, 192 + 639, 38 + 699};
  AdjustWindowRect(&rc, D3DFE.dwWindowStyle, TRUE);
  EXPECT_EQ(D3DFE.nWindowY, rc.top);
  EXPECT_EQ(D3DFE.nWindowX, rc.left);
  // The border is the outer size less the client size, so it covers both sides together.
  EXPECT_EQ(D3DFE.dwBorderWidth, static_cast<DWORD>(D3DFE.nWindowCX) - 640u);
  EXPECT_EQ(D3DFE.dwBorderHeight, static_cast<DWORD>(D3DFE.nWindowCY) - 700u);
}

TEST_F(StartupTest, FixedWindowSizeRemovesTheSizingBorder) {
  testapp::hooks().begin = [](HINSTANCE, HWND, const char*) {
    D3DFEConfigureShell("Fixed", nullptr, nullptr, nullptr, D3DFE_FIXEDWINDOWSIZE);
  };
  // All bits set, so the sizing-border check fails if the hook never stores the real style.
  LONG style = -1;
  testapp::hooks().initView = [&](IDirect3D8*, IDirect3DDevice8*, DWORD, DWORD) {
    style = GetWindowLongA(D3DFE.hWnd, GWL_STYLE);
    return TRUE;
  };
  EXPECT_EQ(Run("-AUTOKILL_TIME=0"), 555);
  EXPECT_EQ(style & static_cast<LONG>(WS_THICKFRAME), 0);
  EXPECT_NE(style & static_cast<LONG>(WS_CAPTION), 0);
}

// The major number decides before the minor: 3.51 fails against 4.0, and 5.0 passes. A wanted
// service pack matters only on platform 2, where a missing CSDVersion counts as too low; platform
// 1 passes without one. The last value reads as 0x00050002 in little-endian order: its low half is
// 2, below the wanted 3, although the whole number is far larger.
TEST_F(StartupTest, OperatingSystemVersion) {
  struct Case {
    DWORD major, minor, platform;
    DWORD wantMajor, wantMinor, wantPack;
    const char* csd;  // CSDVersion value in the registry, or null for none
    BOOL result;
  } cases[] = {
      {4, 0, 1, 4, 0, 0, nullptr, 1},
      {4, 10, 1, 4, 0, 0, nullptr, 1},
      {5, 0, 2, 4, 0, 0, nullptr, 1},
      {3, 51, 2, 4, 0, 0, nullptr, 0},
      {4, 0, 2, 4, 1, 0, nullptr, 0},
      {4, 0, 1, 4, 0, 3, nullptr, 1},
      {4, 0, 2, 4, 0, 3, nullptr, 0},
      {4, 0, 2, 4, 0, 3, "\x03\x00\x00\x00", 1},
      {4, 0, 2, 4, 0, 3, "\x02\x00\x05\x00", 0},  // only the low 16 bits count
  };
  for (const Case& c : cases) {
    SetUp();
    winsys::test::SetOSVersion(c.major, c.minor, 1000, c.platform);
    if (c.csd != nullptr) {
      // The length is given explicitly because the data contains zero bytes, which would end an
      // ordinary C string early.
      winsys::test::SetRegistryValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows",
                                     "CSDVersion", REG_DWORD, std::vector<BYTE>(c.csd, c.csd + 4));
    }
    EXPECT_EQ(D3DFECheckOSVersion(c.wantMajor, c.wantMinor, c.wantPack), c.result)
        << c.major << "." << c.minor << " platform " << c.platform << " sp " << c.wantPack;
  }
}

TEST_F(StartupTest, ApplicationSeesItsCopyOfTheCommandLine) {
  EXPECT_EQ(Run("-foo -AUTOKILL_TIME=0 -bar"), 555);
  // The shell's own option is taken out, and the rest arrives in upper case with one space
  // between.
  EXPECT_EQ(testapp::record().appCmdLine, "-FOO -BAR");
  EXPECT_EQ(testapp::record().nBegin, 1);
  EXPECT_EQ(testapp::record().nEnd, 1);
}

// An application that asks for triple buffering gets it in full screen,
// unless the command line gives a count of its own: BUFFER= comes after the
// application's choices and wins over them.
TEST_F(StartupTest, BufferOptionWinsOverTheApplicationsTripleBuffering) {
  struct Case {
    const char* line;
    DWORD count;
  } cases[] = {
      {"-FULLSCREEN -AUTOKILL_TIME=0", 2},
      {"-FULLSCREEN -BUFFER=1 -AUTOKILL_TIME=0", 1},
      {"-FULLSCREEN -BUFFER=9 -AUTOKILL_TIME=0", 2},  // out of range: ignored
  };
  for (const Case& c : cases) {
    SetUp();
    testapp::hooks().begin = [](HINSTANCE, HWND, const char*) {
      D3DFEConfigureShell("Triple", nullptr, nullptr, nullptr, D3DFE_TRIPLEBUFFER);
    };
    DWORD dwCount = 0;
    bool bSecond = false;
    testapp::hooks().initView = [&](IDirect3D8*, IDirect3DDevice8* dev, DWORD, DWORD) {
      dwCount = D3DFE.dwBackBufferCount;
      IDirect3DSurface8* surface = nullptr;
      // Back buffers are numbered from 0, so index 1 exists only when there are at least two. This
      // checks the device itself, not just the shell's count.
      bSecond = dev->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &surface) == D3D_OK;
      // GetBackBuffer() adds a reference, which has to be given back for the device to be freed at
      // shutdown.
      if (surface != nullptr) surface->Release();
      return TRUE;
    };
    EXPECT_EQ(Run(c.line), 555) << c.line;
    EXPECT_EQ(D3DFE.bFullScreen, 1) << c.line;
    EXPECT_EQ(dwCount, c.count) << c.line;
    EXPECT_EQ(bSecond, c.count >= 2) << c.line;
  }
}

}  // namespace
