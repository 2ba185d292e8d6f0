// The shell's commands and keys on a running shell: what each command leaves
// alone, a refused validation, the display-info line, the F-keys and the
// preference flags that fix them, and the merged accelerator table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell_entries.h"
#include "tests/shell/window_rig.h"

namespace {

class CommandsTest : public shelltest::WindowRig {};

// The nine rendering variables with pure device, VSync and clear.
struct Config {
  int nAdapter;
  BOOL bFullScreen;
  int nMode;
  DWORD dwMultiSampleType;
  BOOL bZBuffer;
  DWORD dwZBufferFormat;
  DWORD dwBackBufferCount;
  int nDeviceType;
  BOOL bHardwareTnL;
  BOOL bPureDevice;
  BOOL bVSync;
  BOOL bClear;
  bool operator==(const Config&) const = default;
};

Config Current() {
  return {D3DFE.nAdapter,          D3DFE.bFullScreen, D3DFE.nMode,
          D3DFE.dwMultiSampleType, D3DFE.bZBuffer,    D3DFE.dwZBufferFormat,
          D3DFE.dwBackBufferCount, D3DFE.nDeviceType, D3DFE.bHardwareTnL,
          D3DFE.bPureDevice,       D3DFE.bVSync,      D3DFE.bClear};
}

// The depth-format entry of a format.
UINT DepthId(DWORD dwFormat) {
  for (const D3DFEDepthEntry& e : kD3DFEDepthEntries) {
    if (static_cast<DWORD>(e.format) == dwFormat) return e.uId;
  }
  return 0;
}

// A command that has nothing to do returns at once: no release, no creation,
// no question, no change of configuration. Ids outside the shell's ranges go
// to the default handling.
TEST_F(CommandsTest, NothingToDo) {
  struct Case {
    const char* name;
    DWORD dwFlags;
    UINT (*id)();
    bool bShell;  // the shell claims the id
  } cases[] = {
      {"adapter in use", 0, [] { return D3DFE_IDM_ADAPTER + static_cast<UINT>(D3DFE.nAdapter); }, true},
      {"adapter not in the table", 0, [] { return D3DFE_IDM_ADAPTER + 1; }, true},
      {"adapter id + 5", 0, [] { return D3DFE_IDM_ADAPTER + 5; }, false},
      {"device in use", 0, [] { return D3DFE_IDM_REF; }, true},
      {"depth format in use", D3DFE_ZBUFFER, [] { return DepthId(D3DFE.dwZBufferFormat); }, true},
      {"double buffering in use", 0, [] { return D3DFE_IDM_DOUBLEBUFFER; }, true},
      {"triple buffering in use", D3DFE_FULLSCREEN | D3DFE_TRIPLEBUFFER,
       [] { return D3DFE_IDM_TRIPLEBUFFER; }, true},
      {"full screen only", D3DFE_FULLSCREENONLY, [] { return D3DFE_IDM_FULLSCREEN; }, true},
      {"depth buffer forced", D3DFE_FORCEZBUFFER, [] { return D3DFE_IDM_ZBUFFER; }, true},
      {"depth buffer fixed", D3DFE_FIXEDZBUFFER, [] { return D3DFE_IDM_ZBUFFER; }, true},
      {"clear forced", D3DFE_FORCECLEAR, [] { return D3DFE_IDM_CLEAR; }, true},
      {"no clear forced", D3DFE_FORCENOCLEAR, [] { return D3DFE_IDM_CLEAR; }, true},
      {"3D-menu toggle without 3D menus", 0, [] { return D3DFE_IDM_TOGGLEMENU; }, true},
      {"multisample id + 1", 0, [] { return D3DFE_IDM_MULTISAMPLE + 1; }, false},
      {"multisample id + 17", 0, [] { return D3DFE_IDM_MULTISAMPLE + 17; }, false},
      {"one below the depth-buffer id", 0, [] { return D3DFE_IDM_ZBUFFER - 1; }, false},
      {"mode id + 60", 0, [] { return D3DFE_IDM_MODE + 60; }, false},
      {"mode not in the adapter's list", 0,
       [] { return D3DFE_IDM_MODE + static_cast<UINT>(D3DFE.Adapter[D3DFE.nAdapter].nNumModes); }, true},
  };
  for (const Case& c : cases) {
    ResetAll();
    Run(c.dwFlags);
    const UINT uId = c.id();
    ASSERT_NE(uId, 0u) << c.name;
    const Life before = Now();
    const Config config = Current();
    EXPECT_EQ(D3DFEHandleCommand(uId), c.bShell ? 1 : 0) << c.name;
    Command(uId);
    EXPECT_TRUE(Untouched(before)) << c.name;
    EXPECT_TRUE(Current() == config) << c.name;
    EXPECT_NE(D3DFE.hWnd, nullptr) << c.name;
  }
}

// Choosing the multisample setting in use re-creates the device all the same.
TEST_F(CommandsTest, MultisampleInUseRecreates) {
  Run();
  ASSERT_EQ(D3DFE.dwMultiSampleType, 0u);
  const Life before = Now();
  Command(D3DFE_IDM_MULTISAMPLE);
  EXPECT_TRUE(RecreatedOnce(before));
  EXPECT_EQ(D3DFE.dwMultiSampleType, 0u);
}

// A question answered with Cancel leaves the running device alone; values a
// command stores before the validation stay stored. With OK the same command
// re-creates.
TEST_F(CommandsTest, RefusedValidationLeavesTheDeviceAlone) {
  struct Case {
    const char* name;
    DWORD dwFlags;
    UINT uId;
  } cases[] = {
      {"VSync", 0, D3DFE_IDM_VSYNC},
      {"depth buffer", 0, D3DFE_IDM_ZBUFFER},
      {"depth format", D3DFE_ZBUFFER, D3DFE_IDM_ZD32},
      {"multisample", 0, D3DFE_IDM_MULTISAMPLE},
      {"full screen", 0, D3DFE_IDM_FULLSCREEN},
      {"triple buffering", D3DFE_FULLSCREEN, D3DFE_IDM_TRIPLEBUFFER},
      {"mode", D3DFE_FULLSCREEN, D3DFE_IDM_MODE},
  };
  for (const Case& c : cases) {
    for (const int nAnswer : {IDCANCEL, IDOK}) {
      ResetAll();
      Run(c.dwFlags);
      const Life before = Now();
      Config want = Current();
      if (c.uId == D3DFE_IDM_VSYNC) want.bVSync = !want.bVSync;
      RefuseNextTypeCheck();
      winsys::test::QueueMessageBoxAnswer(nAnswer);
      Command(c.uId);
      const auto boxes = winsys::test::MessageBoxes();
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_EQ(boxes[0].text.rfind("This 3D device does not support this color depth.", 0), 0u) << c.name;
      EXPECT_EQ(boxes[0].answer, nAnswer) << c.name;
      if (nAnswer == IDCANCEL) {
        EXPECT_EQ(D3DFE.lpDev8, before.lpDev8) << c.name;
        EXPECT_EQ(testapp::record().nDestroyView, before.nDestroyView) << c.name;
        EXPECT_EQ(Calls().creations.size(), before.nCreates) << c.name;
        EXPECT_TRUE(Current() == want) << c.name;
      } else {
        EXPECT_TRUE(RecreatedOnce(before)) << c.name;
      }
    }
  }
}

// Tab writes the display-info line.
TEST_F(CommandsTest, DisplayInfoLine) {
  struct Case {
    DWORD dwFlags;
    DWORD dwFPS;
    const char* szLine;
  } cases[] = {
      {D3DFE_ZBUFFER, 60, "640x480x32  Z     60 fps\n"},
      {0, 7, "640x480x32        7 fps\n"},
      {D3DFE_FULLSCREEN | D3DFE_ZBUFFER, 60, "640x480x16  Z  DB   60 fps\n"},
      {D3DFE_FULLSCREEN | D3DFE_TRIPLEBUFFER, 0, "640x480x16     TB   0 fps\n"},
  };
  for (const Case& c : cases) {
    ResetAll();
    Run(c.dwFlags);
    D3DFE.dwFPS = c.dwFPS;
    Key(VK_TAB);
    const auto lines = winsys::test::DebugLines();
    ASSERT_EQ(lines.size(), 1u) << c.szLine;
    EXPECT_EQ(lines[0], c.szLine);
  }
}

// F4, F5, F6 and Alt+Enter through the accelerator table, with and without
// the preference flags that fix their settings.
TEST_F(CommandsTest, FunctionKeysAndTheFlagsThatFixThem) {
  struct Case {
    const char* name;
    DWORD dwFlags;
    UINT vk;
    UINT modifiers;
    BOOL D3DFEState::*field;
    bool bToggles;
    bool bRecreates;
  } cases[] = {
      {"F4", 0, VK_F4, 0, &D3DFEState::bVSync, true, true},
      {"F4 without a Buffering popup", D3DFE_FORCEZBUFFER | D3DFE_FORCEDOUBLEBUFFER | D3DFE_FORCECLEAR, VK_F4,
       0, &D3DFEState::bVSync, true, true},
      {"F5", 0, VK_F5, 0, &D3DFEState::bZBuffer, true, true},
      {"F5 with the depth buffer forced", D3DFE_FORCEZBUFFER, VK_F5, 0, &D3DFEState::bZBuffer, false, false},
      {"F5 with the depth buffer fixed", D3DFE_FIXEDZBUFFER, VK_F5, 0, &D3DFEState::bZBuffer, false, false},
      {"F6", 0, VK_F6, 0, &D3DFEState::bClear, true, false},
      {"F6 with clear forced", D3DFE_FORCECLEAR, VK_F6, 0, &D3DFEState::bClear, false, false},
      {"F6 with no clear forced", D3DFE_FORCENOCLEAR, VK_F6, 0, &D3DFEState::bClear, false, false},
      {"F6 with 3D menus", D3DFE_3DMENUS, VK_F6, 0, &D3DFEState::bClear, true, false},
      {"Alt+Enter", 0, VK_RETURN, winsys::headless::kModAlt, &D3DFEState::bFullScreen, true, true},
      {"Alt+Enter full screen only", D3DFE_FULLSCREENONLY, VK_RETURN, winsys::headless::kModAlt,
       &D3DFEState::bFullScreen, false, false},
  };
  for (const Case& c : cases) {
    ResetAll();
    Run(c.dwFlags);
    if (c.dwFlags == (D3DFE_FORCEZBUFFER | D3DFE_FORCEDOUBLEBUFFER | D3DFE_FORCECLEAR)) {
      ASSERT_EQ(D3DFE.hBufferingMenu, nullptr) << c.name;
    }
    const BOOL bBefore = D3DFE.*c.field;
    const Life before = Now();
    Key(c.vk, c.modifiers);
    EXPECT_EQ(D3DFE.*c.field, c.bToggles ? !bBefore : bBefore) << c.name;
    if (c.bRecreates) {
      EXPECT_TRUE(RecreatedOnce(before)) << c.name;
    } else {
      EXPECT_TRUE(Untouched(before)) << c.name;
    }
    // The Clear entry's check mark follows at once (no entry under the flags);
    // with 3D menus the window menu's marks are never set.
    const UINT uState = D3DFE.hBufferingMenu
                            ? GetMenuState(D3DFE.hBufferingMenu, D3DFE_IDM_CLEAR, MF_BYCOMMAND)
                            : 0xFFFFFFFFu;
    if (c.vk == VK_F6 && uState != 0xFFFFFFFFu) {
      EXPECT_EQ((uState & MF_CHECKED) != 0, D3DFE.bClear && !D3DFE.b3DMenus) << c.name;
    }
  }
  // Alt+Enter twice: full screen and back to the window.
  ResetAll();
  Run();
  Key(VK_RETURN, winsys::headless::kModAlt);
  Key(VK_RETURN, winsys::headless::kModAlt);
  EXPECT_EQ(D3DFE.bFullScreen, 0);
  EXPECT_EQ(testapp::record().nInitView, 3);
}

// The application's table follows the shell's eight keys when all fit in 50
// entries; one entry more and only the shell's keys remain.
TEST_F(CommandsTest, ApplicationAcceleratorTable) {
  const ACCEL kShell[8] = {
      {FALT | FVIRTKEY, VK_RETURN, 49809},
      {FVIRTKEY, VK_ESCAPE, 19802},
      {FVIRTKEY, VK_TAB, 19804},
      {FVIRTKEY, VK_F9, 19805},
      {FVIRTKEY, VK_F4, 39805},
      {FVIRTKEY, VK_F5, 39860},
      {FVIRTKEY, VK_F6, 39872},
      {FVIRTKEY, VK_F12, 19803},
  };
  // Keys A to Z, 0 to 9, then the numeric pad.
  std::vector<ACCEL> app;
  for (int i = 0; i < 43; ++i) {
    const WORD key = static_cast<WORD>(i < 26 ? 'A' + i : i < 36 ? '0' + (i - 26) : VK_NUMPAD0 + (i - 36));
    app.push_back({FVIRTKEY, key, static_cast<WORD>(41000 + i)});
  }
  const std::string kWarning =
      "Torvane *WARNING* : Number of accelerators is too high : disabling user accelerators\n";
  for (const int n : {42, 43}) {
    ResetAll();
    HACCEL hApp = CreateAcceleratorTableA(app.data(), n);
    Open();
    D3DFE.hAccel = hApp;
    winsys::test::ClearDebugLines();
    D3DFEBuildAccelerators();
    EXPECT_EQ(shelltest::CountLines(kWarning), n == 42 ? 0 : 1) << n;
    const int nKept = n == 42 ? 50 : 8;
    ASSERT_EQ(CopyAcceleratorTableA(D3DFE.hAccel, nullptr, 0), nKept) << n;
    std::vector<ACCEL> merged(static_cast<size_t>(nKept));
    CopyAcceleratorTableA(D3DFE.hAccel, merged.data(), nKept);
    for (int i = 0; i < nKept; ++i) {
      const ACCEL& want = i < 8 ? kShell[i] : app[static_cast<size_t>(i - 8)];
      EXPECT_EQ(merged[i].fVirt, want.fVirt) << n << " entry " << i;
      EXPECT_EQ(merged[i].key, want.key) << n << " entry " << i;
      EXPECT_EQ(merged[i].cmd, want.cmd) << n << " entry " << i;
    }
    // The application's table is left to the application.
    EXPECT_EQ(CopyAcceleratorTableA(hApp, nullptr, 0), n) << n;
    DestroyAcceleratorTable(hApp);

    ASSERT_TRUE(Start());
    PumpKeys();
    commands_.clear();
    testapp::hooks().filter = [this](UINT uMsg, WPARAM wParam, LPARAM) {
      if (uMsg == WM_COMMAND) commands_.push_back(LOWORD(wParam));
    };
    Key('A');
    Key(VK_NUMPAD5);  // entry 41 of the application's table
    Key(VK_TAB);
    const std::vector<UINT> want = n == 42 ? std::vector<UINT>{41000, 41041, D3DFE_IDM_DISPLAYINFO}
                                           : std::vector<UINT>{D3DFE_IDM_DISPLAYINFO};
    EXPECT_EQ(commands_, want) << n;
  }
}

}  // namespace
