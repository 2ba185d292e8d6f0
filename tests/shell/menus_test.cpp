// The window menu bar: its popups and command ids for a configuration, the
// application's File entries merged in, entries that preference flags remove,
// and the check marks set after a device creation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/shell_rig.h"

namespace {

using shelltest::CountLines;
using shelltest::Mode;

// One line per entry: "-" for a separator, "text>" for a popup, else
// "text id".
std::vector<std::string> Items(HMENU hMenu) {
  // Walks the menu by position, so the returned order is the on-screen order and separators count
  // as entries; tests compare the whole list at once.
  std::vector<std::string> out;
  const int n = GetMenuItemCount(hMenu);
  for (int i = 0; i < n; ++i) {
    // (A popup's state carries its entry count in the high byte.)
    if (GetSubMenu(hMenu, i) == nullptr &&
        (GetMenuState(hMenu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)) {
      // The submenu test has to come first: a popup with 8 entries reports 0x0800 in its state,
      // the same bit as MF_SEPARATOR, and would otherwise be listed as "-".
      out.push_back("-");
      continue;
    }
    char sz[128] = {};
    GetMenuStringA(hMenu, static_cast<UINT>(i), sz, sizeof(sz), MF_BYPOSITION);
    if (GetSubMenu(hMenu, i) != nullptr) {
      out.push_back(std::string(sz) + ">");
    } else {
      // The decimal id goes into the string, so one comparison checks text, order and command id
      // together. Popups take the other branch because GetMenuItemID has no command id to give for
      // them.
      out.push_back(std::string(sz) + " " + std::to_string(GetMenuItemID(hMenu, i)));
    }
  }
  return out;
}

using Lines = std::vector<std::string>;

// The caller owns the returned menu until it is appended to a parent with MF_POPUP; from then on
// DestroyMenu on the parent frees it too.
HMENU Popup(const std::vector<std::pair<const char*, UINT>>& entries) {
  HMENU h = CreatePopupMenu();
  for (const auto& [szText, uId] : entries) AppendMenuA(h, MF_STRING, uId, szText);
  return h;
}

// Tests call Open, optionally set D3DFE.hAppMenu, then call Build and read the resulting handles
// from the global D3DFE.
class MenusTest : public shelltest::ShellTest {
 protected:
  void TearDown() override {
    // The base teardown runs first, while the application's popups still exist: the shell's bar
    // refers to them by the same handles as hApp_.
    ShellTest::TearDown();
    if (hApp_ != nullptr) DestroyMenu(hApp_);
    hApp_ = nullptr;
  }
  // Builds the bar for the configuration Open left.
  void Build() { ASSERT_TRUE(D3DFEBuildMenus()); }
  // The application's own menu, owned by the fixture. A test that destroys it early must set it
  // back to null, or TearDown destroys it a second time.
  HMENU hApp_ = nullptr;
};

TEST_F(MenusTest, TheDemonstrationsBar) {
  d3d8test::DeviceTypeSpec ref;
  // These formats are listed in the reverse of the order in which the menu shows them: the popup
  // starts with 16 bits (39865) and ends with 32 bits (39862).
  ref.depthFormats = {D3DFMT_D32, D3DFMT_D24S8, D3DFMT_D16};
  ref.multiSampleTypes = {2, 4};
  d3d8test::SetDeviceType(0, D3DDEVTYPE_REF, ref);
  Open(D3DFE_ZBUFFER | D3DFE_TRIPLEBUFFER | D3DFE_CLEAR | D3DFE_3DMENUS | D3DFE_FKEYHINTS);
  HMENU hOptions = Popup({{"Pau&se Rotation\tSPACE", 40012}, {"&Next step\tEnter", 40002}});
  hApp_ = CreateMenu();
  AppendMenuA(hApp_, MF_POPUP, reinterpret_cast<UINT_PTR>(hOptions), "&Options");
  // Must be set before Build, which takes the application's popups from here.
  D3DFE.hAppMenu = hApp_;
  Build();
  EXPECT_EQ(Items(D3DFE.hMenuBar), (Lines{"&File>", "&Devices>", "&Buffering>", "&Modes>", "&Options>"}));
  // The application's popup follows the four shell popups at index 4, and it is the same handle
  // rather than a copy.
  EXPECT_EQ(GetSubMenu(D3DFE.hMenuBar, 4), hOptions);
  EXPECT_EQ(Items(D3DFE.hFileMenu), (Lines{"&Hide/Show menu\tF9 19805", "-", "&Screen capture\tF12 19803",
                                           "-", "&Exit\tAlt+F4 19802"}));
  EXPECT_EQ(Items(D3DFE.hDevicesMenu), (Lines{std::string(D3DFE.Adapter[0].Identifier.Description) + " 29810",
                                              "-", "SW 29823", "REF 29824"}));
  // A multisample id is 39810 plus the sample count, so 2 samples give 39812 and 4 give 39814. The
  // base id itself stands for no multisampling.
  EXPECT_EQ(Items(D3DFE.hBufferingMenu),
            (Lines{"&VSync\tF4 39805", "-", "No MultiSample 39810", "MultiSample: 2 Samples 39812",
                   "MultiSample: 4 Samples 39814", "-", "&Z Buffer\tF5 39860", "Z-Buffer Z:16 39865",
                   "Z-Buffer Z:24 S:8 39864", "Z-Buffer Z:32 39862", "-", "&Double Buffer 39870",
                   "&Triple Buffer 39871", "-", "&Clear\tF6 39872"}));
  // A mode id is 49810 plus the mode's index in the adapter's table, so the sixth mode, index 5,
  // has 49815.
  EXPECT_EQ(Items(D3DFE.hModesMenu),
            (Lines{"&Full Screen\tAlt+Enter 49809", "-", "1024x768x32 49810", "800x600x32 49811",
                   "640x480x32 49812", "1024x768x16 49813", "800x600x16 49814", "640x480x16 49815"}));
  // With 3D menus the bar is only the source of the 3D menus.
  EXPECT_EQ(GetMenu(D3DFE.hWnd), nullptr);
}

TEST_F(MenusTest, PlainBarIsAttached) {
  Open();
  Build();
  EXPECT_EQ(Items(D3DFE.hMenuBar), (Lines{"&File>", "&Devices>", "&Buffering>", "&Modes>"}));
  EXPECT_EQ(Items(D3DFE.hFileMenu), (Lines{"&Screen capture\tF12 19803", "-", "&Exit\tAlt+F4 19802"}));
  // Without 3D menus the bar is attached to the window itself.
  EXPECT_EQ(GetMenu(D3DFE.hWnd), D3DFE.hMenuBar);
  // Attaching a menu changes the client area and so can cause size messages; the flag that
  // suppresses them must be clear again when the build returns.
  EXPECT_EQ(D3DFE.bIgnoreSizeMessages, 0);
}

TEST_F(MenusTest, TheApplicationsFilePopupIsMerged) {
  // The title match ignores case and the ampersand, so these four spellings must give the same
  // result.
  for (const char* szTitle : {"File", "&File", "file", "&fILE"}) {
    ResetAll();
    Open();
    HMENU hRecent = Popup({{"one", 701}});
    HMENU hMore = Popup({{"two", 702}});
    HMENU hFile = CreatePopupMenu();
    // Grayed so that the check further down can tell whether the entry's state is carried over
    // along with its text and id.
    AppendMenuA(hFile, MF_STRING | MF_GRAYED, 500, "&Load");
    AppendMenuA(hFile, MF_POPUP, reinterpret_cast<UINT_PTR>(hRecent), "&Recent");
    AppendMenuA(hFile, MF_POPUP, reinterpret_cast<UINT_PTR>(hMore), "&More");
    HMENU hView = Popup({{"&Zoom", 800}});
    HMENU hFiles = Popup({{"&List", 900}});
    hApp_ = CreateMenu();
    AppendMenuA(hApp_, MF_POPUP, reinterpret_cast<UINT_PTR>(hView), "&View");
    AppendMenuA(hApp_, MF_POPUP, reinterpret_cast<UINT_PTR>(hFile), szTitle);
    // A near miss: "Files" merely begins with the merged title, so it has to stay a popup of its
    // own on the bar.
    AppendMenuA(hApp_, MF_POPUP, reinterpret_cast<UINT_PTR>(hFiles), "Files");
    D3DFE.hAppMenu = hApp_;
    Build();
    EXPECT_EQ(Items(D3DFE.hMenuBar),
              (Lines{"&File>", "&Devices>", "&Buffering>", "&Modes>", "&View>", "Files>"}))
        << szTitle;
    // The application's entries come first in their own order, then a separator, then the shell's
    // entries.
    EXPECT_EQ(Items(D3DFE.hFileMenu), (Lines{"&Load 500", "&Recent>", "&More>", "-",
                                             "&Screen capture\tF12 19803", "-", "&Exit\tAlt+F4 19802"}))
        << szTitle;
    EXPECT_TRUE(GetMenuState(D3DFE.hFileMenu, 0, MF_BYPOSITION) & MF_GRAYED) << szTitle;
    // Nested popups move over by handle and keep their positions, so the application can go on
    // using the handles it created.
    EXPECT_EQ(GetSubMenu(D3DFE.hFileMenu, 1), hRecent) << szTitle;
    EXPECT_EQ(GetSubMenu(D3DFE.hFileMenu, 2), hMore) << szTitle;
    EXPECT_EQ(GetSubMenu(D3DFE.hMenuBar, 4), hView) << szTitle;
    // The shell lets go of its menus before the application's menu is destroyed, since both refer
    // to the same popups. hApp_ is then cleared so that TearDown does not destroy it again.
    D3DFEReleaseDirect3D();
    DestroyMenu(hApp_);
    hApp_ = nullptr;
  }
}

TEST_F(MenusTest, PreferenceFlagsRemoveEntries) {
  // Once flags settle depth, buffering and clearing together, the whole Buffering popup goes,
  // VSync and multisampling included. The last case leaves double buffering selectable, and there
  // the popup stays.
  const Lines kNoBuffering = {"&File>", "&Devices>", "&Modes>"};
  // The sample counts the CPU devices render.
  const Lines kSamples = {"MultiSample: 2 Samples 39812", "MultiSample: 4 Samples 39814",
                          "MultiSample: 8 Samples 39818", "MultiSample: 16 Samples 39826"};
  // Puts the sample entries between head and tail. In the tails, the two separators in a row come
  // from the depth section: its entries are gone but the separators around it remain.
  auto with = [&](Lines head, const Lines& tail) {
    Lines all = head;
    all.insert(all.end(), kSamples.begin(), kSamples.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    DWORD dwFlags;
    Lines bar;
    Lines buffering;  // empty: no Buffering popup
  } cases[] = {
      {"depth, buffering and clear forced",
       D3DFE_FORCEZBUFFER | D3DFE_FORCEDOUBLEBUFFER | D3DFE_FORCECLEAR,
       kNoBuffering,
       {}},
      {"depth, buffering and clear fixed the other way",
       D3DFE_FIXEDZBUFFER | D3DFE_FORCETRIPLEBUFFER | D3DFE_FORCENOCLEAR,
       kNoBuffering,
       {}},
      {"depth fixed only",
       D3DFE_FIXEDZBUFFER,
       Lines{"&File>", "&Devices>", "&Buffering>", "&Modes>"},
       with({"&VSync\tF4 39805", "-", "No MultiSample 39810"},
            {"-", "-", "&Double Buffer 39870", "&Triple Buffer 39871", "-", "&Clear\tF6 39872"})},
      {"no triple buffering, clear forced",
       D3DFE_NOTRIPLEBUFFER | D3DFE_FORCECLEAR | D3DFE_FORCEZBUFFER,
       Lines{"&File>", "&Devices>", "&Buffering>", "&Modes>"},
       with({"&VSync\tF4 39805", "-", "No MultiSample 39810"}, {"-", "-", "&Double Buffer 39870"})},
  };
  for (const Case& c : cases) {
    ResetAll();
    Open(c.dwFlags);
    Build();
    EXPECT_EQ(Items(D3DFE.hMenuBar), c.bar) << c.name;
    // An empty expected list means that the popup was not created at all, so the handle is null
    // rather than an empty menu.
    if (c.buffering.empty()) {
      EXPECT_EQ(D3DFE.hBufferingMenu, nullptr) << c.name;
    } else {
      EXPECT_EQ(Items(D3DFE.hBufferingMenu), c.buffering) << c.name;
    }
    D3DFEReleaseDirect3D();
  }
}

TEST_F(MenusTest, ModesPopup) {
  // Full screen only: the mode entries come first.
  Open(D3DFE_FULLSCREENONLY);
  Build();
  Lines modes = Items(D3DFE.hModesMenu);
  // Stops the test here when the list is empty, because front() on an empty vector is undefined.
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), "1024x768x32 49810");
  D3DFEReleaseDirect3D();

  // Wider than 1024 pixels left out; the ids keep the table's indices.
  ResetAll(1280, 1024, 32);
  Open(D3DFE_MAXWIDTH1024);
  // Preconditions for the id below: with 1280 and 1152 wide modes at indices 0 and 1, 1024x768x32
  // sits at index 2 and gets 49810 + 2 = 49812, although it is the first mode shown.
  ASSERT_EQ(D3DFE.Adapter[0].Mode[0].Width, 1280u);
  ASSERT_EQ(D3DFE.Adapter[0].Mode[1].Width, 1152u);
  Build();
  modes = Items(D3DFE.hModesMenu);
  // Entries 0 and 1 are the full screen toggle and a separator, so index 2 is the first mode.
  ASSERT_GE(modes.size(), 3u);
  EXPECT_EQ(modes[2], "1024x768x32 49812");
  for (const std::string& s : modes) {
    EXPECT_EQ(s.find("1280x"), std::string::npos);
    EXPECT_EQ(s.find("1152x"), std::string::npos);
  }
}

TEST_F(MenusTest, DevicesPopupListsWhatTheFormatAllows) {
  struct Case {
    const char* name;
    // What the fake HAL and SW devices offer. The last case turns on T&L and pure device but not
    // window rendering, and then no HAL entry of any kind is listed.
    bool bWindowed, bTnL, bPure, bSW;
    DWORD dwFlags;
    Lines devices;  // after the adapter and the separator
  } cases[] = {
      {"HAL with T&L and pure device",
       true,
       true,
       true,
       false,
       0,
       {"HAL TnL 29820", "HAL TnL (PURE) 29821", "HAL 29822", "REF 29824"}},
      {"pure device refused by the flag",
       true,
       true,
       true,
       true,
       D3DFE_NOPUREDEVICE,
       {"HAL TnL 29820", "HAL 29822", "SW 29823", "REF 29824"}},
      {"HAL without T&L", true, false, false, true, 0, {"HAL 29822", "SW 29823", "REF 29824"}},
      {"HAL that cannot render into the window", false, true, true, true, 0, {"SW 29823", "REF 29824"}},
  };
  for (const Case& c : cases) {
    ResetAll();
    d3d8test::DeviceTypeSpec hal;
    hal.canRenderWindowed = c.bWindowed;
    hal.hardwareTnL = c.bTnL;
    hal.pureDevice = c.bPure;
    d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, hal);
    // SW is on every adapter unless hidden.
    d3d8test::DeviceTypeSpec sw;
    // Hiding SW leaves a gap in the ids: REF keeps 29824 whether or not 29823 is listed.
    sw.available = c.bSW;
    d3d8test::SetDeviceType(0, D3DDEVTYPE_SW, sw);
    // The second adapter adds one line with the next adapter id, 29810 + 1. The device entries are
    // still listed once, not per adapter.
    winsys::Display d;
    d.description = "Second adapter";
    d.desktop = Mode(1024, 768, 32);
    d.modes = {Mode(640, 480, 16)};
    d3d8test::AddAdapter(d);
    Open(c.dwFlags);
    Build();
    Lines expected = {std::string(D3DFE.Adapter[0].Identifier.Description) + " 29810", "Second adapter 29811",
                      "-"};
    expected.insert(expected.end(), c.devices.begin(), c.devices.end());
    EXPECT_EQ(Items(D3DFE.hDevicesMenu), expected) << c.name;
    D3DFEReleaseDirect3D();
  }
}

TEST_F(MenusTest, CheckMarksFollowTheConfiguration) {
  auto state = [](HMENU h, UINT id) { return GetMenuState(h, id, MF_BYCOMMAND); };
  struct Case {
    const char* name;
    DWORD dwFlags;
  } cases[] = {{"window with depth buffer", D3DFE_ZBUFFER | D3DFE_CLEAR},
               {"full screen, triple buffering", D3DFE_FULLSCREEN | D3DFE_TRIPLEBUFFER | D3DFE_NOVSYNC}};
  for (const Case& c : cases) {
    ResetAll();
    Open(c.dwFlags);
    // The menus are not built by hand here: Start creates the device, and the marks are read from
    // what it leaves in D3DFE.
    ASSERT_TRUE(Start()) << c.name;
    const bool bFull = (c.dwFlags & D3DFE_FULLSCREEN) != 0;
    const bool bZ = (c.dwFlags & D3DFE_ZBUFFER) != 0;
    EXPECT_TRUE(state(D3DFE.hDevicesMenu, D3DFE_IDM_ADAPTER) & MF_CHECKED) << c.name;
    EXPECT_TRUE(state(D3DFE.hDevicesMenu, D3DFE_IDM_REF) & MF_CHECKED) << c.name;
    // VSync and clearing are expected in the window case because of the flags chosen: the full
    // screen case passes D3DFE_NOVSYNC and omits D3DFE_CLEAR. A new case that mixes these flags
    // needs its own expectation.
    EXPECT_EQ((state(D3DFE.hBufferingMenu, D3DFE_IDM_VSYNC) & MF_CHECKED) != 0, !bFull) << c.name;
    EXPECT_TRUE(state(D3DFE.hBufferingMenu, D3DFE_IDM_MULTISAMPLE) & MF_CHECKED) << c.name;
    EXPECT_EQ((state(D3DFE.hBufferingMenu, D3DFE_IDM_ZBUFFER) & MF_CHECKED) != 0, bZ) << c.name;
    EXPECT_EQ((state(D3DFE.hBufferingMenu, D3DFE_IDM_ZD16LOCKABLE) & MF_CHECKED) != 0, bZ) << c.name;
    // Without a depth buffer the format entries stay in the popup but are grayed.
    EXPECT_EQ((state(D3DFE.hBufferingMenu, D3DFE_IDM_ZD32) & MF_GRAYED) != 0, !bZ) << c.name;
    // The choice between double and triple buffering is open in full screen; in a window the entry
    // is grayed.
    EXPECT_EQ((state(D3DFE.hBufferingMenu, D3DFE_IDM_DOUBLEBUFFER) & MF_GRAYED) != 0, !bFull) << c.name;
    EXPECT_EQ((state(D3DFE.hBufferingMenu, D3DFE_IDM_TRIPLEBUFFER) & MF_CHECKED) != 0, bFull) << c.name;
    EXPECT_EQ((state(D3DFE.hBufferingMenu, D3DFE_IDM_CLEAR) & MF_CHECKED) != 0, !bFull) << c.name;
    EXPECT_EQ((state(D3DFE.hModesMenu, D3DFE_IDM_FULLSCREEN) & MF_CHECKED) != 0, bFull) << c.name;
    // The current mode's entry is found as base id plus nMode, and it carries a mark in full
    // screen but not in a window.
    EXPECT_EQ((state(D3DFE.hModesMenu, D3DFE_IDM_MODE + static_cast<UINT>(D3DFE.nMode)) & MF_CHECKED) != 0,
              bFull)
        << c.name;
  }
}

TEST_F(MenusTest, MenusThatCannotBeMadeAreWarnedAboutAndSkipped) {
  struct Case {
    const char* name;
    winsys::test::Fault fault;
    // How many calls fail: 1 fails just the first, so later popups are still made, while -1 keeps
    // failing until the fault is cleared.
    int nCount;
    std::vector<std::string> warnings;
  } cases[] = {
      {"bar",
       winsys::test::Fault::CreateMenu,
       1,
       {"Torvane *WARNING* : Failed to create main menu in BuildMenus().\n"}},
      {"File popup",
       winsys::test::Fault::CreatePopupMenu,
       1,
       {"Torvane *WARNING* : Failed to create System menu in BuildMenus().\n"}},
      {"every popup",
       winsys::test::Fault::CreatePopupMenu,
       -1,
       {"Torvane *WARNING* : Failed to create System menu in BuildMenus().\n",
        "Torvane *WARNING* : Failed to create Devices menu in D3DFEBuildMenus().\n",
        "Torvane *WARNING* : Failed to create Buffering menu in D3DFEBuildMenus().\n",
        "Torvane *WARNING* : Failed to create Modes menu in D3DFEBuildMenus().\n"}},
  };
  for (const Case& c : cases) {
    ResetAll();
    Open();
    winsys::test::ClearDebugLines();
    // Injected after Open and with the debug lines cleared, so both the failures and the recorded
    // warnings belong to the build alone.
    winsys::test::InjectFault(c.fault, c.nCount);
    // A missing menu is not fatal: the build warns, carries on and still reports success.
    EXPECT_TRUE(D3DFEBuildMenus()) << c.name;
    winsys::test::InjectFault(c.fault, 0);
    EXPECT_EQ(winsys::test::DebugLines(), c.warnings) << c.name;
    D3DFEReleaseDirect3D();
    // Release must reset the bar handle both when the bar was never made and when it was made
    // without some popups.
    EXPECT_EQ(D3DFE.hMenuBar, nullptr) << c.name;
  }
}

TEST_F(MenusTest, AcceleratorsShellKeysFirstThenTheApplications) {
  // The shell's keys in the exact order expected at the front of the merged table; the ids match
  // those of the menu entries where an entry shows the key.
  const ACCEL kShell[8] = {{FALT | FVIRTKEY, VK_RETURN, 49809},
                           {FVIRTKEY, VK_ESCAPE, 19802},
                           {FVIRTKEY, VK_TAB, 19804},
                           {FVIRTKEY, VK_F9, 19805},
                           {FVIRTKEY, VK_F4, 39805},
                           {FVIRTKEY, VK_F5, 39860},
                           {FVIRTKEY, VK_F6, 39872},
                           {FVIRTKEY, VK_F12, 19803}};
  // The limit is 50 entries: 8 + 42 = 50 still fits, while 8 + 43 = 51 drops the application's
  // whole table, not just the one entry too many.
  for (int nApp : {0, 42, 43}) {
    ResetAll();
    Open();
    std::vector<ACCEL> app;
    // Keys repeat after 26 entries, but the command ids do not, so a misplaced entry still shows
    // up in the comparison.
    for (int i = 0; i < nApp; ++i)
      app.push_back({FVIRTKEY, static_cast<WORD>('A' + i % 26), static_cast<WORD>(41000 + i)});
    HACCEL hApp = nApp > 0 ? CreateAcceleratorTableA(app.data(), nApp) : nullptr;
    // hAccel is both input and output: it holds the application's table before the call and the
    // newly made merged table after it.
    D3DFE.hAccel = hApp;
    winsys::test::ClearDebugLines();
    ASSERT_TRUE(D3DFEBuildAccelerators()) << nApp;
    ASSERT_NE(D3DFE.hAccel, nullptr);
    EXPECT_NE(D3DFE.hAccel, hApp);
    const bool bKept = nApp <= 42;
    const int nTotal = 8 + (bKept ? nApp : 0);
    // With a null buffer the call returns the number of entries, which is needed to size the
    // vector for the real copy.
    ASSERT_EQ(CopyAcceleratorTableA(D3DFE.hAccel, nullptr, 0), nTotal) << nApp;
    std::vector<ACCEL> merged(static_cast<std::size_t>(nTotal));
    CopyAcceleratorTableA(D3DFE.hAccel, merged.data(), nTotal);
    for (int i = 0; i < nTotal; ++i) {
      const ACCEL& want = i < 8 ? kShell[i] : app[static_cast<std::size_t>(i - 8)];
      EXPECT_EQ(merged[i].fVirt, want.fVirt) << nApp << " " << i;
      EXPECT_EQ(merged[i].key, want.key) << nApp << " " << i;
      EXPECT_EQ(merged[i].cmd, want.cmd) << nApp << " " << i;
    }
    EXPECT_EQ(
        CountLines("Torvane *WARNING* : Number of accelerators is too high : disabling user accelerators\n"),
        bKept ? 0 : 1)
        << nApp;
    if (hApp != nullptr) {
      EXPECT_EQ(CopyAcceleratorTableA(hApp, nullptr, 0), nApp);  // the application's table lives on
      DestroyAcceleratorTable(hApp);
    }
    // The merged table is separate from the application's, so the test destroys both, then clears
    // the field so that no dead handle reaches the next pass.
    DestroyAcceleratorTable(D3DFE.hAccel);
    D3DFE.hAccel = nullptr;
  }
}

}  // namespace
