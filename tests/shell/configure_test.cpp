// D3DFEConfigureShell: named defaults and the flags form.
#include <gtest/gtest.h>

#include <string>

#include "shell/d3dfe.h"

namespace {

// Each test starts from a freshly initialised D3DFE with a desktop and one adapter written into it
// by hand, so no window is opened and no device is created. D3DFE is global, which means values
// set by one call are still there for the next one in the same test.
struct ConfigureTest : ::testing::Test {
  void SetUp() override {
    D3DFEInitialiseVariables();
    D3DFE.dwMaxWindowWidth = 1280;
    D3DFE.dwMaxWindowHeight = 819;
    D3DFE.dwDesktopBPP = 32;
    D3DFE.nAdapter = 0;
    D3DFE.nNumAdapters = 1;
    AdapterInfo& a = D3DFE.Adapter[0];
    a.nNumModes = 3;
    // Modes 0 and 1 differ only in depth, so the 800 x 600 look-ups depend on the bits per pixel.
    // The current mode 2 matches neither, which makes any change of nMode visible.
    a.Mode[0] = {800, 600, 60, D3DFMT_X8R8G8B8};
    a.Mode[1] = {800, 600, 60, D3DFMT_R5G6B5};
    a.Mode[2] = {640, 480, 60, D3DFMT_R5G6B5};
    D3DFE.nMode = 2;
  }
  static DWORD Named(const char* name, std::uintptr_t value) {
    return D3DFEConfigureShell(name, nullptr, nullptr, nullptr, value);
  }
};

TEST_F(ConfigureTest, WindowSizesAreClampedAndMarkedSet) {
  // The limits are 128 at the bottom and the desktop maximum at the top: 50 becomes 128 and 5000
  // becomes 1280. For the height, 0xFFFFFFFF counts as a huge unsigned value and becomes 819; read
  // as -1 it would have ended at the lower limit.
  Named("_DefaultWindowWidth", 50);
  EXPECT_EQ(D3DFE.dwWindowWidth, 128u);
  EXPECT_EQ(D3DFE.bWindowSizeSet, 1);
  Named("_DefaultWindowWidth", 5000);
  EXPECT_EQ(D3DFE.dwWindowWidth, 1280u);
  Named("_DefaultWindowHeight", 300);
  EXPECT_EQ(D3DFE.dwWindowHeight, 300u);
  Named("_DefaultWindowHeight", 0xFFFFFFFFu);
  EXPECT_EQ(D3DFE.dwWindowHeight, 819u);
}

TEST_F(ConfigureTest, ScreenModeLookUp) {
  EXPECT_EQ(Named("_DefaultScreenBPP", 15), 0u);  // ignored; no size yet
  // A return of 0 is ambiguous: it is given while the size is incomplete and also for a match at
  // index 0. Only the nMode check tells the two apart.
  EXPECT_EQ(Named("_DefaultScreenWidth", 800), 0u);
  EXPECT_EQ(D3DFE.nMode, 2);
  EXPECT_EQ(Named("_DefaultScreenHeight", 600), 0u);  // desktop depth 32: index 0
  EXPECT_EQ(D3DFE.nMode, 0);
  EXPECT_EQ(Named("_DefaultScreenBPP", 16), 1u);
  EXPECT_EQ(D3DFE.nMode, 1);
  // The look-up is now for 1024 x 600 at 16 bits. A miss returns all ones and keeps the mode found
  // before.
  EXPECT_EQ(Named("_DefaultScreenWidth", 1024), 0xFFFFFFFFu);  // not listed
  EXPECT_EQ(D3DFE.nMode, 1);
}

TEST_F(ConfigureTest, ClearColourAndPausedMessage) {
  EXPECT_EQ(Named("_DefaultClearColor", 0xFF909090u), 0xFF909090u);
  EXPECT_EQ(D3DFE.dwClearColor, 0xFF909090u);

  // The text's address travels in the integer value argument.
  Named("_DefaultPausedMessage", reinterpret_cast<std::uintptr_t>("Wait"));
  EXPECT_STREQ(D3DFE.szPausedMessage, "Wait");
  std::string longText(100, 'x');
  Named("_DefaultPausedMessage", reinterpret_cast<std::uintptr_t>(longText.c_str()));
  EXPECT_EQ(std::string(D3DFE.szPausedMessage), std::string(62, 'x'));
}

TEST_F(ConfigureTest, KeysAreCaseSensitive) {
  // A name that matches no key exactly is taken as a title, and its value as flags.
  DWORD flags = Named("_defaultclearcolor", 0x2);
  EXPECT_STREQ(D3DFE.szTitle, "_defaultclearcolor");
  EXPECT_EQ(flags, 0x2u);
  EXPECT_EQ(D3DFE.dwClearColor, 0x00969696u);
}

TEST_F(ConfigureTest, FlagsFormAccumulatesAndAppliesTheWholeWord) {
  EXPECT_EQ(Named("Demo", 0x2), 0x2u);
  // The new bits join the earlier ones, 0x2 | 0x8 = 0xA, and a null name keeps the title.
  EXPECT_EQ(Named(nullptr, 0x8), 0xAu);
  EXPECT_STREQ(D3DFE.szTitle, "Demo");
  EXPECT_EQ(D3DFE.bZBuffer, 1);
  EXPECT_EQ(D3DFE.bClear, 1);

  // With both bits set, the one that forbids clearing wins.
  D3DFEConfigureShell("T", nullptr, nullptr, nullptr, D3DFE_FORCECLEAR | D3DFE_FORCENOCLEAR);
  EXPECT_EQ(D3DFE.bClear, 0);

  std::string longTitle(300, 't');
  Named(longTitle.c_str(), 0);
  EXPECT_EQ(std::string(D3DFE.szTitle), std::string(127, 't'));
}

TEST_F(ConfigureTest, SmallWindowUnlessFullScreen) {
  DWORD flags = Named("A", D3DFE_SMALLWINDOW | D3DFE_FULLSCREEN);
  EXPECT_EQ(flags & D3DFE_SMALLWINDOW, 0u);
  EXPECT_EQ(D3DFE.dwWindowWidth, 640u);
  EXPECT_EQ(D3DFE.bFullScreen, 1);

  // Flags accumulate, so without a fresh start the full-screen bit of the first call would still
  // suppress the small window.
  SetUp();
  Named("A", D3DFE_SMALLWINDOW | D3DFE_3DMENUS | D3DFE_NOZCLEAR);
  EXPECT_EQ(D3DFE.dwWindowWidth, 320u);
  EXPECT_EQ(D3DFE.dwWindowHeight, 240u);
  EXPECT_EQ(D3DFE.bWindowSizeSet, 1);
  EXPECT_EQ(D3DFE.b3DMenus, 1);
  EXPECT_EQ(D3DFE.bNoZClear, 1);
}

TEST_F(ConfigureTest, HandlesAreTakenWhenGiven) {
  HMENU menu = CreateMenu();
  D3DFEConfigureShell("App", menu, nullptr, nullptr, 0);
  EXPECT_EQ(D3DFE.hAppMenu, menu);
  // A null handle means "not given" and does not erase the menu taken earlier.
  D3DFEConfigureShell("App", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(D3DFE.hAppMenu, menu);
  DestroyMenu(menu);
}

}  // namespace
