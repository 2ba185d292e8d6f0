// The 3D menus: conversion of the menu bar, windows and layout, fade, key
// hints, and navigation driven through the window procedure with real
// messages on the headless window system and the reference device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "shell/device.h"
#include "shell/enumerate.h"
#include "shell/menu3d.h"
#include "tests/shell/shell_rig.h"
#include "tests/shell/test_app.h"
#include "text/scrivel_internal.h"

namespace {

// --- Building application menus -------------------------------------------------

struct Entry {
  const char* szText;
  UINT uId;
  UINT uFlags;  // MF_SEPARATOR, MF_GRAYED, MF_CHECKED
  HMENU hSub;
};

const Entry kSep{nullptr, 0, MF_SEPARATOR, nullptr};

HMENU MakePopup(const std::vector<Entry>& entries) {
  HMENU h = CreatePopupMenu();
  for (const Entry& e : entries) {
    if (e.uFlags & MF_SEPARATOR) {
      AppendMenuA(h, MF_SEPARATOR, 0, nullptr);
    } else if (e.hSub != nullptr) {
      AppendMenuA(h, MF_POPUP, reinterpret_cast<UINT_PTR>(e.hSub), e.szText);
    } else {
      AppendMenuA(h, MF_STRING | e.uFlags, e.uId, e.szText);
    }
  }
  return h;
}

HMENU MakeBar(const std::vector<std::pair<const char*, HMENU>>& titles) {
  HMENU h = CreateMenu();
  for (const auto& [szTitle, hPopup] : titles)
    AppendMenuA(h, MF_POPUP, reinterpret_cast<UINT_PTR>(hPopup), szTitle);
  return h;
}

// The demonstration's kind of menu: one "&Options" popup, no sub-popups.
HMENU DemoMenu() {
  return MakeBar({{"&Options", MakePopup({{"Pau&se Rotation\tSPACE", 40012, 0, nullptr},
                                          {"&Next step\tEnter", 40002, 0, nullptr},
                                          kSep,
                                          {"&New terrain\tN", 40005, 0, nullptr}})}});
}

// Titles Nav and Last after the shell's File, Devices, Buffering, Modes.
HMENU NavMenu() {
  HMENU hMore =
      MakePopup({{"m0", 1200, 0, nullptr}, kSep, {"m1", 1201, 0, nullptr}, {"m2", 1202, MF_GRAYED, nullptr}});
  HMENU hNav = MakePopup({{"N0", 1100, 0, nullptr},
                          {"N1", 1101, MF_GRAYED, nullptr},
                          {"N2 more", 0, 0, hMore},
                          {"N3", 1103, 0, nullptr}});
  HMENU hDeep = MakePopup({{"k0", 1400, 0, nullptr}});
  HMENU hLast = MakePopup({{"L0", 1300, 0, nullptr}, {"L1", 0, 0, hDeep}});
  return MakeBar({{"&Nav", hNav}, {"&Last", hLast}});
}

// --- Reading the model and the windows ------------------------------------------

int TitleIndex(const char* szLabel) {
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    if (std::strcmp(D3DFE.p3DMenu[t].szText, szLabel) == 0) return t;
  }
  return -1;
}

int ItemIndex(int t, const char* szLabel) {
  for (int k = 0; k < D3DFE3DItemCount(t); ++k) {
    if (std::strcmp(D3DFE.p3DMenu[t].pItems[k].szText, szLabel) == 0) return k;
  }
  return -1;
}

MenuItem3D& Item(int t, int k) { return D3DFE.p3DMenu[t].pItems[k]; }

std::string WindowText(int nWindow) {
  const ScrivelWindow* w = ScrivelGetWindow(nWindow);
  if (w == nullptr || w->pTextBuffer == nullptr || !(w->dwWinFlags & kWinInUse)) return "";
  return std::string(w->pTextBuffer);
}

float TitleLeft(int t) {
  float x = 0.0f;
  for (int i = 0; i < t; ++i) x += D3DFE.p3DMenu[i].fTitleWidth;
  return x;
}

// Every flag mirrors the three indices.
void ExpectSelectionInvariants() {
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    EXPECT_EQ(D3DFE.p3DMenu[t].bSelected, t == D3DFE.n3DSelMenu ? 1 : 0) << "title " << t;
    for (int k = 0; k < D3DFE3DItemCount(t); ++k) {
      const bool bOn = t == D3DFE.n3DSelMenu && k == D3DFE.n3DSelItem;
      EXPECT_EQ(Item(t, k).bHighlighted, bOn ? 1 : 0) << "entry " << t << "," << k;
    }
  }
  int jOpen = -1;
  if (D3DFE.n3DSelMenu >= 0 && D3DFE.n3DSelItem >= 0 &&
      Item(D3DFE.n3DSelMenu, D3DFE.n3DSelItem).bHasSubMenu) {
    jOpen = Item(D3DFE.n3DSelMenu, D3DFE.n3DSelItem).nSubMenu;
  }
  for (int j = 0; j < D3DFE3DSubMenuCount(); ++j) {
    for (int m = 0; m < D3DFE3DSubItemCount(j); ++m) {
      const bool bOn = j == jOpen && m == D3DFE.n3DSelSubItem;
      EXPECT_EQ(D3DFE.p3DSubMenu[j].pItems[m].bHighlighted, bOn ? 1 : 0) << "sub-entry " << j << "," << m;
    }
  }
  if (D3DFE.n3DSelMenu < 0) {
    EXPECT_EQ(D3DFE.n3DSelItem, -1);
  }
  if (jOpen < 0) {
    EXPECT_EQ(D3DFE.n3DSelSubItem, -1);
  }
  if (D3DFE.b3DMenuOpen) {
    EXPECT_GE(D3DFE.n3DSelMenu, 0);
  }
}

// --- The shell brought up as WinMain does, without its loop ------------------------

class Menu3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testapp::Reset();
    d3d8test::Reset();
    testapp::hooks().renderScene = [this](IDirect3DDevice8* dev) -> BOOL {
      if (FAILED(dev->BeginScene())) return 0;
      bDisplayed_ = D3DFEDisplay3DMenus();
      dev->EndScene();
      if (bCapture_) CaptureBackBuffer(dev);
      return 1;
    };
  }

  void TearDown() override { Stop(); }

  void Start(HMENU hAppMenu, DWORD dwWidth = 640, DWORD dwHeight = 480, HACCEL hAppAccel = nullptr) {
    hAppMenu_ = hAppMenu;
    D3DFEInitialiseVariables();
    const HINSTANCE hInstance = GetModuleHandleA(nullptr);
    D3DFERegisterWindowClass(hInstance);  // a second registration fails harmlessly
    D3DFEMeasureDesktop();
    D3DFE.dwMaxWindowHeight = D3DFE.dwScreenHeight;
    D3DFE.dwWindowWidth = dwWidth;
    D3DFE.dwWindowHeight = dwHeight;
    D3DFE.b3DMenus = 1;
    ASSERT_TRUE(D3DFECreateMainWindow(hInstance));
    D3DFE.lpD3D8 = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(D3DFE.lpD3D8, nullptr);
    ASSERT_TRUE(D3DFEGetDirect3DConfig());

    D3DFESetStartingConfiguration();
    D3DFEConfigureShell(
        "Menu3D test", hAppMenu, hAppAccel, nullptr,
        D3DFE_ZBUFFER | D3DFE_CLEAR | D3DFE_3DMENUS | D3DFE_FKEYHINTS | D3DFE_LOCKABLEBACKBUFFER);
    D3DFEApplyPreferenceFlags();
    D3DFE.nDeviceType = D3DDEVTYPE_REF;
    D3DFE.bHardwareTnL = 0;
    D3DFE.bFKeyHints = 1;
    D3DFEBuildAccelerators();
    ShowWindow(D3DFE.hWnd, SW_SHOW);
    ASSERT_TRUE(D3DFECheckCurrentRenderingVariables(0));
    ASSERT_TRUE(D3DFEInitialiseCurrentDirect3D());
    RECT rc{};
    GetClientRect(D3DFE.hWnd, &rc);
    ASSERT_EQ(rc.right, static_cast<LONG>(dwWidth));
    ASSERT_EQ(rc.bottom, static_cast<LONG>(dwHeight));
    Pump();
    commands_.clear();
    keys_.clear();
    Frame();  // lays the menus out once
  }

  void Stop() {
    if (D3DFE.hWnd != nullptr) D3DFEShutdown();
    D3DFEDelete3DMenuWindows();
    D3DFEFree3DMenus();
    Pump();
    if (D3DFE.hAccel != nullptr) {
      DestroyAcceleratorTable(D3DFE.hAccel);
      D3DFE.hAccel = nullptr;
    }
    D3DFEReleaseD3D8Object();
    ScrivelDeleteAllWindows();
    if (hAppMenu_ != nullptr) DestroyMenu(hAppMenu_);
    hAppMenu_ = nullptr;
  }

  // The message loop's inner part: accelerators first, then dispatch.
  // Posted commands and key presses are recorded as they pass.
  void Pump() {
    const bool bQuit = shelltest::PumpMessages(true, [this](const MSG& msg) {
      if (msg.message == WM_COMMAND) commands_.push_back(static_cast<DWORD>(msg.wParam));
      if (msg.message == WM_KEYDOWN) keys_.push_back(static_cast<DWORD>(msg.wParam));
    });
    if (bQuit) bQuit_ = true;
  }

  void Frame() {
    if (D3DFE.lpDev8 != nullptr) D3DFERender();
    Pump();
  }

  void Key(WPARAM wKey) {
    PostMessageA(D3DFE.hWnd, WM_KEYDOWN, wKey, 0);
    Pump();
  }

  void SysKey() {
    PostMessageA(D3DFE.hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
    Pump();
  }

  // What the user does at the keyboard or with the focus, through the
  // window system's input as a desktop delivers it.
  void User(winsys::headless::EventType type, UINT vk = 0) {
    winsys::headless::ScriptEvent e;
    e.type = type;
    e.vk = vk;
    winsys::test::InjectEvent(e);
    Pump();
  }

  // Commands the application saw, from an accelerator or from the menus.
  static int AppCommands() {
    const auto& seen = testapp::record().messages;
    return static_cast<int>(std::count(seen.begin(), seen.end(), static_cast<UINT>(WM_COMMAND)));
  }

  // The pointer at menu units (x, y) of a window whose client is the
  // back buffer: 6.4 pixels per unit across, 4.8 down.
  void Mouse(UINT uMsg, float x, float y) {
    const int px = static_cast<int>(std::lround(x * 6.4f));
    const int py = static_cast<int>(std::lround(y * 4.8f));
    MousePixels(uMsg, px, py);
  }

  void MousePixels(UINT uMsg, int px, int py) {
    PostMessageA(D3DFE.hWnd, uMsg, 0, MAKELPARAM(px, py));
    Pump();
  }

  void FadeIn() {
    D3DFE.dwFPS = 60;
    for (int i = 0; i < 25; ++i) Frame();
    ASSERT_EQ(D3DFE.dw3DPopupAlpha, 0xFF000000u);
  }

  void CaptureBackBuffer(IDirect3DDevice8* dev) {
    IDirect3DSurface8* pSurface = nullptr;
    if (FAILED(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pSurface))) return;
    D3DSURFACE_DESC desc{};
    pSurface->GetDesc(&desc);
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(pSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      nCaptureWidth_ = static_cast<int>(desc.Width);
      nCaptureHeight_ = static_cast<int>(desc.Height);
      pixels_.assign(static_cast<size_t>(nCaptureWidth_) * nCaptureHeight_, 0);
      for (int y = 0; y < nCaptureHeight_; ++y) {
        const DWORD* pRow = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch);
        std::memcpy(&pixels_[static_cast<size_t>(y) * nCaptureWidth_], pRow, nCaptureWidth_ * sizeof(DWORD));
      }
      pSurface->UnlockRect();
    }
    pSurface->Release();
  }

  // The leftmost column from x0 on where the bar (its 24 pixel rows) holds a
  // light pixel of the hint's colour; -1 when there is none.
  int FirstLightColumn(int x0) const {
    for (int x = x0; x < nCaptureWidth_; ++x) {
      for (int y = 0; y < 24 && y < nCaptureHeight_; ++y) {
        const DWORD c = pixels_[static_cast<size_t>(y) * nCaptureWidth_ + x];
        if (((c >> 16) & 0xFF) > 0x80) return x;
      }
    }
    return -1;
  }

  bool OnlyCommand(DWORD dwId) const { return commands_.size() == 1 && commands_[0] == dwId; }

  HMENU hAppMenu_ = nullptr;
  BOOL bDisplayed_ = 0;
  bool bCapture_ = false;
  bool bQuit_ = false;
  std::vector<DWORD> commands_;
  std::vector<DWORD> keys_;
  std::vector<DWORD> pixels_;
  int nCaptureWidth_ = 0;
  int nCaptureHeight_ = 0;
};

// --- Labels and conversion ----------------------------------------------------------

TEST(Menu3DLabel, LabelRule) {
  const struct {
    const char* szText;
    const char* szLabel;
  } kCases[] = {
      {"&Exit\tAlt+F4", "Exit  (Alt+F4)"},
      {"Pau&se Rotation\tSPACE", "Pause Rotation  (SPACE)"},
      {"&Full Screen\tAlt+Enter", "Full Screen  (Alt+Enter)"},
      {"Z-Buffer Z:16 (L)", "Z-Buffer Z:16 (L)"},
      {"&Options", "Options"},
      {"Pause\tCtrl Space", "Pause  (Ctrl)"},  // the key name ends at its first blank
      {"A&&B", "AB"},
      {"Tab\t", "Tab  ()"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_STREQ(D3DFEMake3DMenuLabel(c.szText), c.szLabel) << c.szText;

  // Bounded: a label never overruns its 128-character buffer.
  std::string longText(300, 'x');
  longText += "\tKEY";
  EXPECT_EQ(std::strlen(D3DFEMake3DMenuLabel(longText.c_str())), 127u);
  std::string longKey = "x\t" + std::string(300, 'K');
  const char* szLabel = D3DFEMake3DMenuLabel(longKey.c_str());
  EXPECT_EQ(std::strlen(szLabel), 127u);
  EXPECT_EQ(szLabel[126], ')');
  // A tab just where the label is full (found by fuzz_menu3d): 126 characters
  // still take the ')', 127 leave no room for the key name at all.
  EXPECT_EQ(std::string(D3DFEMake3DMenuLabel((std::string(126, 'x') + "\tK").c_str())),
            std::string(126, 'x') + ")");
  EXPECT_EQ(std::string(D3DFEMake3DMenuLabel((std::string(127, 'x') + "\tK").c_str())),
            std::string(127, 'x'));
}

TEST_F(Menu3DTest, ConversionOfSeparatorsSubPopupsAndStates) {
  // Nine entries and a deeper popup: ten counted entries, whose count in the
  // high byte of the popup entry's state sets the separator bit.
  HMENU hDeep = MakePopup({{"d0", 3000, 0, nullptr}});
  HMENU hSub = MakePopup({kSep,
                          {"s0", 2000, 0, nullptr},
                          {"s1 a longer sub-entry", 2001, MF_CHECKED, nullptr},
                          kSep,
                          {"s2", 2002, 0, nullptr},
                          {"s3", 2003, 0, nullptr},
                          {"s4", 2004, 0, nullptr},
                          {"s5", 2005, 0, nullptr},
                          {"s6", 2006, 0, nullptr},
                          {"s7", 2007, MF_GRAYED, nullptr},
                          {"deep", 0, 0, hDeep},
                          {"s8", 2008, 0, nullptr}});
  HMENU hOdd = MakePopup({kSep,
                          {"A\tCtrl Space", 1001, MF_CHECKED, nullptr},
                          kSep,
                          kSep,
                          {"&B", 1002, MF_GRAYED, nullptr},
                          {"&Sub", 0, 0, hSub},
                          {"C", 1003, 0, nullptr},
                          kSep});
  HMENU hEmpty = CreatePopupMenu();
  HMENU hDup = MakePopup({{"D1", 1003, 0, nullptr}, {"D2", 1003, 0, nullptr}});
  Start(MakeBar({{"&Odd", hOdd}, {"&Empty", hEmpty}, {"Dup", hDup}}));

  // The shell's File popup with the toggle entry.
  const int tFile = TitleIndex("File");
  ASSERT_EQ(tFile, 0);
  ASSERT_EQ(D3DFE.pn3DMenuItems[tFile], 3);
  EXPECT_STREQ(Item(tFile, 0).szText, "Hide/Show menu  (F9)");
  EXPECT_STREQ(Item(tFile, 1).szText, "Screen capture  (F12)");
  EXPECT_STREQ(Item(tFile, 2).szText, "Exit  (Alt+F4)");
  EXPECT_EQ(Item(tFile, 0).dwCommandId, D3DFE_IDM_TOGGLEMENU);
  EXPECT_EQ(Item(tFile, 0).bSeparatorAfter, 1);
  EXPECT_EQ(Item(tFile, 1).bSeparatorAfter, 1);
  EXPECT_EQ(Item(tFile, 2).bSeparatorAfter, 0);

  // Separators leading and doubled leave no empty entry.
  const int t = TitleIndex("Odd");
  ASSERT_GE(t, 0);
  ASSERT_EQ(D3DFE.pn3DMenuItems[t], 4);
  const struct {
    const char* szLabel;
    DWORD dwId;
    BOOL bChecked, bGrayed, bSeparatorAfter, bHasSubMenu;
    const char* szWindow;
  } kOdd[] = {
      {"A  (Ctrl)", 1001, 1, 0, 1, 0, "%A  (Ctrl)"},
      {"B", 1002, 0, 1, 0, 0, "   B"},
      {"Sub", MENU3D_POPUP_ID, 0, 0, 0, 1, "   Sub $"},
      {"C", 1003, 0, 0, 1, 0, "   C"},
  };
  for (int k = 0; k < 4; ++k) {
    const MenuItem3D& item = Item(t, k);
    EXPECT_STREQ(item.szText, kOdd[k].szLabel);
    EXPECT_EQ(item.dwCommandId, kOdd[k].dwId) << k;
    EXPECT_EQ(item.bChecked, kOdd[k].bChecked) << k;
    EXPECT_EQ(item.bGrayed, kOdd[k].bGrayed) << k;
    EXPECT_EQ(item.bSeparatorAfter, kOdd[k].bSeparatorAfter) << k;
    EXPECT_EQ(item.bHasSubMenu, kOdd[k].bHasSubMenu) << k;
    EXPECT_EQ(WindowText(item.nWindow), kOdd[k].szWindow) << k;
    EXPECT_EQ(item.nSeparatorWindow != 0, item.bSeparatorAfter != 0) << k;
  }
  EXPECT_EQ(WindowText(D3DFE.p3DMenu[t].nWindow), "Odd");

  // The sub-popup of ten: converted as one, not as a separator.
  ASSERT_EQ(D3DFE.nNum3DSubMenus, 1);
  ASSERT_EQ(Item(t, 2).nSubMenu, 0);
  ASSERT_EQ(D3DFE.pn3DSubMenuItems[0], 10);
  const Menu3D& sub = D3DFE.p3DSubMenu[0];
  EXPECT_STREQ(sub.pItems[0].szText, "s0");
  EXPECT_EQ(sub.pItems[0].bSeparatorAfter, 0);
  EXPECT_EQ(sub.pItems[1].bSeparatorAfter, 1);
  EXPECT_EQ(sub.pItems[1].bChecked, 1);
  EXPECT_EQ(sub.pItems[7].bGrayed, 1);
  EXPECT_STREQ(sub.pItems[8].szText, "deep");  // the third level is a plain entry
  EXPECT_EQ(sub.pItems[8].bHasSubMenu, 0);
  EXPECT_EQ(sub.pItems[8].dwCommandId, MENU3D_POPUP_ID);
  EXPECT_STREQ(sub.pItems[9].szText, "s8");
  float fWidest = 8.0f;
  for (int m = 0; m < 10; ++m)
    fWidest = std::max(fWidest, ScrivelMeasureText(0.5f, sub.pItems[m].szText) + 5.0f);
  EXPECT_FLOAT_EQ(sub.fPopupWidth, fWidest);
  // A separator line in the sub-popup is as long as the sub-popup's entries,
  // and never longer than fits inside it.
  const float fDash = ScrivelMeasureText(0.5f, "-");
  const int nDashes = std::min(static_cast<int>((sub.fPopupWidth - 2.0f) * 1.29f),
                               static_cast<int>((sub.fPopupWidth - 2.0f) / fDash));
  EXPECT_EQ(D3DFE3DSeparatorDashes(sub.fPopupWidth), nDashes);
  EXPECT_EQ(WindowText(sub.pItems[1].nSeparatorWindow), std::string(static_cast<size_t>(nDashes), '-'));
  EXPECT_LE(static_cast<float>(nDashes) * fDash, sub.fPopupWidth - 2.0f);
  EXPECT_EQ(D3DFE3DSeparatorDashes(0.5f), 0);

  // A popup without entries keeps one zeroed spare record and the least width.
  const int tEmpty = TitleIndex("Empty");
  ASSERT_GE(tEmpty, 0);
  EXPECT_EQ(D3DFE.pn3DMenuItems[tEmpty], 0);
  EXPECT_NE(D3DFE.p3DMenu[tEmpty].pItems, nullptr);
  EXPECT_FLOAT_EQ(D3DFE.p3DMenu[tEmpty].fPopupWidth, 8.0f);

  // An id in two popups marks both; twice in one popup only the first.
  const int tDup = TitleIndex("Dup");
  D3DFECheck3DMenuItem(1003, 1);
  EXPECT_EQ(Item(t, 3).bChecked, 1);
  EXPECT_EQ(WindowText(Item(t, 3).nWindow), "%C");
  EXPECT_EQ(Item(tDup, 0).bChecked, 1);
  EXPECT_EQ(Item(tDup, 1).bChecked, 0);
  D3DFEGray3DMenuItem(2008, 1);
  EXPECT_EQ(sub.pItems[9].bGrayed, 1);
  D3DFECheck3DMenuItem(77777, 1);  // no entry carries it: nothing happens
}

TEST_F(Menu3DTest, DemonstrationMenuAndItsPauseEntry) {
  Start(DemoMenu());
  ASSERT_EQ(D3DFE.nNum3DMenus, 5);
  const char* kTitles[] = {"File", "Devices", "Buffering", "Modes", "Options"};
  for (int t = 0; t < 5; ++t) EXPECT_STREQ(D3DFE.p3DMenu[t].szText, kTitles[t]);
  EXPECT_EQ(D3DFE.nNum3DSubMenus, 0);
  EXPECT_EQ(D3DFE.pn3DSubMenuItems, nullptr);
  EXPECT_EQ(D3DFE.p3DSubMenu, nullptr);

  const int t = TitleIndex("Options");
  const int k = ItemIndex(t, "Pause Rotation  (SPACE)");
  ASSERT_GE(k, 0);
  EXPECT_EQ(D3DFECheck3DMenuItem(40012, 1), 1);
  EXPECT_EQ(WindowText(Item(t, k).nWindow), "%Pause Rotation  (SPACE)");
  D3DFECheck3DMenuItem(40012, 0);
  EXPECT_EQ(WindowText(Item(t, k).nWindow), "   Pause Rotation  (SPACE)");
}

// --- Fade, layout and drawing ---------------------------------------------------------

TEST_F(Menu3DTest, FadeSteps) {
  Start(DemoMenu());
  const struct {
    DWORD dwFPS;
    DWORD dwFirst;  // the level after one frame
    int nFrames;    // frames to full opacity
  } kCases[] = {
      {60, 12, 22},    // 750 / 60 = 12.5
      {0, 12, 22},     // no frame rate yet
      {30, 24, 11},    // 750 / 30.001 = 24.99
      {1, 255, 1},     // one step
      {1000, 1, 255},  // the step would truncate to 0; kept at 1
  };
  for (const auto& c : kCases) {
    Mouse(WM_LBUTTONDOWN, 1.0f, 2.0f);  // opens File: its popup fades in from 0
    ASSERT_EQ(D3DFE.b3DMenuOpen, 1);
    ASSERT_EQ(D3DFE.dw3DPopupAlpha, 0u);
    D3DFE.dwFPS = c.dwFPS;
    D3DFEUpdate3DMenus();
    EXPECT_EQ(D3DFE.dw3DPopupAlpha, c.dwFirst << 24) << c.dwFPS;
    int n = 1;
    while (D3DFE.dw3DPopupAlpha != 0xFF000000u && n < 1000) {
      D3DFEUpdate3DMenus();
      ++n;
    }
    EXPECT_EQ(n, c.nFrames) << c.dwFPS;
    EXPECT_EQ(D3DFE.dw3DPopupAlpha & 0x00FFFFFFu, 0u);
    // The entries take the level in their alpha byte.
    const ScrivelWindow* w = ScrivelGetWindow(Item(0, 0).nWindow);
    EXPECT_EQ(w->dwWindowColour >> 24, 255u);
    D3DFEClose3DMenus();
  }

  // Hidden, nothing advances.
  Mouse(WM_LBUTTONDOWN, 1.0f, 2.0f);
  Key(VK_F9);
  ASSERT_EQ(D3DFE.b3DMenusShown, 0);
  D3DFE.dw3DPopupAlpha = 0;
  D3DFE.dwFPS = 60;
  D3DFEUpdate3DMenus();
  EXPECT_EQ(D3DFE.dw3DPopupAlpha, 0u);
}

TEST_F(Menu3DTest, LayoutPlacesAndColoursEveryWindow) {
  Start(NavMenu());
  const int t = TitleIndex("Nav");
  ASSERT_EQ(t, 4);
  // Open Nav on its sub-popup entry with the keyboard, then fade in.
  SysKey();
  for (int i = 0; i < t; ++i) Key(VK_RIGHT);
  Key(VK_DOWN);
  ASSERT_EQ(D3DFE.n3DSelItem, 1);  // N1, greyed and highlighted
  FadeIn();

  const float x = TitleLeft(t);
  const Menu3D& nav = D3DFE.p3DMenu[t];
  for (int i = 0; i < D3DFE3DTitleCount(); ++i) {
    const ScrivelWindow* w = ScrivelGetWindow(D3DFE.p3DMenu[i].nWindow);
    EXPECT_FLOAT_EQ(w->fPosX, TitleLeft(i) * 6.4f);
    EXPECT_FLOAT_EQ(w->fPosY, 0.0f);
    EXPECT_FLOAT_EQ(w->fSizeX, (ScrivelMeasureText(0.5f, D3DFE.p3DMenu[i].szText) + 2.0f) * 6.4f);
    EXPECT_EQ(w->dwWindowColour, i == t ? 0xFFE0E0FFu : 0xFF202080u);
    EXPECT_EQ(w->dwTextColour, i == t ? 0xFF202080u : 0xFFFFFFFFu);
  }
  const struct {
    DWORD dwWindow, dwText;
  } kColours[] = {
      {0xFF202080u, 0xFFFFFFFFu},  // N0
      {0xFFE0E0FFu, 0xFF606080u},  // N1 highlighted and greyed
      {0xFF202080u, 0xFFFFFFFFu},  // N2
      {0xFF202080u, 0xFFFFFFFFu},  // N3
  };
  for (int k = 0; k < 4; ++k) {
    const ScrivelWindow* w = ScrivelGetWindow(Item(t, k).nWindow);
    EXPECT_FLOAT_EQ(w->fPosX, x * 6.4f);
    EXPECT_FLOAT_EQ(w->fPosY, (5.3f + 5.0f * static_cast<float>(k)) * 4.8f);
    EXPECT_FLOAT_EQ(w->fSizeX, nav.fPopupWidth * 6.4f);
    EXPECT_FLOAT_EQ(w->fSizeY, 5.0f * 4.8f);
    EXPECT_EQ(w->dwWindowColour, kColours[k].dwWindow) << k;
    EXPECT_EQ(w->dwTextColour, kColours[k].dwText) << k;
    EXPECT_TRUE(w->dwWinFlags & kWinBodyShown);
  }

  // The sub-popup: 0.2 units right of the popup, its first entry level with
  // N2, its separator line taking a row. B fades from 0 after Down.
  Key(VK_DOWN);
  const DWORD dwB = D3DFE.dw3DSubPopupAlpha;
  EXPECT_EQ(dwB, 0u);
  D3DFE.dwFPS = 60;
  Frame();
  const Menu3D& more = D3DFE.p3DSubMenu[Item(t, 2).nSubMenu];
  const float xs = x + nav.fPopupWidth + 0.2f;
  const float y2 = 5.3f + 10.0f;
  const float kSubY[3] = {y2, y2 + 10.0f, y2 + 15.0f};  // m0, (separator), m1, m2
  for (int m = 0; m < 3; ++m) {
    const ScrivelWindow* w = ScrivelGetWindow(more.pItems[m].nWindow);
    EXPECT_FLOAT_EQ(w->fPosX, xs * 6.4f) << m;
    EXPECT_FLOAT_EQ(w->fPosY, kSubY[m] * 4.8f) << m;
    EXPECT_EQ(w->dwWindowColour, 0x0C202080u) << m;  // B = 12 after one frame at 60
  }
  const ScrivelWindow* sep = ScrivelGetWindow(more.pItems[0].nSeparatorWindow);
  EXPECT_FLOAT_EQ(sep->fPosY, (y2 + 5.0f) * 4.8f);
  EXPECT_FLOAT_EQ(sep->fSizeX, more.fPopupWidth * 6.4f);
  EXPECT_EQ(sep->dwTextColour, 0x0CFFFFFFu);

  // The rest of the bar: right of the titles, across the display.
  const ScrivelWindow* bar = ScrivelGetWindow(D3DFE.n3DMenuBarWindow);
  EXPECT_FLOAT_EQ(bar->fPosX, TitleLeft(D3DFE3DTitleCount()) * 6.4f);
  EXPECT_FLOAT_EQ(bar->fSizeX, 640.0f * 0.15625f * 6.4f);
  EXPECT_FLOAT_EQ(D3DFE.f3DMenuBarPixels, TitleLeft(D3DFE3DTitleCount()) * 6.4f);
}

// Where the key hint starts, drawn on the reference device: on a 1024-pixel
// display 155 pixels from the right edge, on a 640-pixel one "ESC@" alone 48
// from it, or nothing when the titles leave no room.
TEST_F(Menu3DTest, KeyHintPositions) {
  const DWORD kWidths[3] = {1024, 640, 640};
  const float kBarMin[3] = {0.0f, 480.0f, 586.0f};
  const float kBarMax[3] = {864.0f, 586.0f, 640.0f};
  const int kStart[3] = {869, 592, -1};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    // A filler title sized so that the titles take the wanted room.
    std::string filler = "W";
    float fBase = 0.0f;
    for (const char* s : {"File", "Devices", "Buffering", "Modes"})
      fBase += ScrivelMeasureText(0.5f, s) + 2.0f;
    while ((fBase + ScrivelMeasureText(0.5f, filler.c_str()) + 2.0f) * 6.4f <= kBarMin[c]) filler += "W";
    Start(MakeBar({{filler.c_str(), MakePopup({{"x", 1, 0, nullptr}})}}), kWidths[c], 480);
    ASSERT_GT(D3DFE.f3DMenuBarPixels, kBarMin[c]);
    ASSERT_LT(D3DFE.f3DMenuBarPixels, kBarMax[c]);
    bCapture_ = true;
    Frame();
    ASSERT_EQ(nCaptureWidth_, static_cast<int>(kWidths[c]));
    const int nFirst = FirstLightColumn(static_cast<int>(D3DFE.f3DMenuBarPixels) + 2);
    if (kStart[c] < 0) {
      EXPECT_EQ(nFirst, -1);
    } else {
      EXPECT_GE(nFirst, kStart[c]);
      EXPECT_LT(nFirst, kStart[c] + 6);
    }
    bCapture_ = false;
    Stop();
  }
}

// --- Navigation ---------------------------------------------------------------------

TEST_F(Menu3DTest, ArrowKeysAtBothEndsAndEnter) {
  Start(NavMenu());
  ASSERT_EQ(TitleIndex("Nav"), 4);
  ASSERT_EQ(TitleIndex("Last"), 5);
  const int nFile = D3DFE.pn3DMenuItems[0];
  enum Input { kSys, kUp, kDown, kLeft, kRight, kEnter };
  const struct {
    Input input;
    int nMenu, nItem, nSub;
    BOOL bInSub;
    bool bAReset, bBReset;  // fade level set back to 0
  } kSteps[] = {
      {kSys, 0, 0, -1, 0, false, false},           // opens File on its first entry
      {kUp, 0, 0, -1, 0, false, false},            // first entry: nothing
      {kLeft, 0, 0, -1, 0, false, false},          // first title: nothing
      {kDown, 0, 1, -1, 0, false, true},           //
      {kDown, 0, nFile - 1, -1, 0, false, true},   // the last entry
      {kDown, 0, nFile - 1, -1, 0, false, false},  // last entry: no wrap
      {kRight, 1, 0, -1, 0, true, false},          // left a plain entry: A = 0
      {kLeft, 0, 0, -1, 0, true, false},           //
      {kRight, 1, 0, -1, 0, true, false},          //
      {kRight, 2, 0, -1, 0, true, false},          //
      {kRight, 3, 0, -1, 0, true, false},          //
      {kRight, 4, 0, -1, 0, true, false},          // Nav
      {kDown, 4, 1, -1, 0, false, true},           // N1 (greyed)
      {kEnter, 4, 1, -1, 0, false, false},         // greyed: stays open
      {kDown, 4, 2, -1, 0, false, true},           // N2 opens a sub-popup
      {kRight, 4, 2, 0, 1, false, false},          // into it
      {kUp, 4, 2, 0, 1, false, false},             // first sub-entry: nothing
      {kDown, 4, 2, 1, 1, false, false},           // over the separator to m1
      {kDown, 4, 2, 2, 1, false, false},           // m2 (greyed)
      {kDown, 4, 2, 2, 1, false, false},           // last: nothing
      {kEnter, 4, 2, 2, 1, false, false},          // greyed: stays open
      {kLeft, 4, 2, -1, 0, false, false},          // back to the popup
      {kRight, 4, 2, 0, 1, false, false},          //
      {kRight, 5, 0, -1, 0, false, false},         // from the sub-popup: next title, A kept
      {kRight, 5, 0, -1, 0, false, false},         // last title, plain entry: nothing
      {kDown, 5, 1, -1, 0, false, true},           // L1 opens a sub-popup
      {kRight, 5, 1, 0, 1, false, false},          // last title: Right enters it
      {kRight, 5, 1, 0, 1, false, false},          // in it on the last title: nothing
      {kLeft, 5, 1, -1, 0, false, false},          //
      {kLeft, 4, 0, -1, 0, true, false},           // back to Nav
  };
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const auto& s = kSteps[i];
    SCOPED_TRACE(i);
    D3DFE.dw3DPopupAlpha = 0xFF000000u;
    D3DFE.dw3DSubPopupAlpha = 0xFF000000u;
    switch (s.input) {
      case kSys:
        SysKey();
        break;
      case kUp:
        Key(VK_UP);
        break;
      case kDown:
        Key(VK_DOWN);
        break;
      case kLeft:
        Key(VK_LEFT);
        break;
      case kRight:
        Key(VK_RIGHT);
        break;
      case kEnter:
        Key(VK_RETURN);
        break;
    }
    EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
    EXPECT_EQ(D3DFE.n3DSelMenu, s.nMenu);
    EXPECT_EQ(D3DFE.n3DSelItem, s.nItem);
    EXPECT_EQ(D3DFE.n3DSelSubItem, s.nSub);
    EXPECT_EQ(D3DFE.b3DInSubMenu, s.bInSub);
    EXPECT_EQ(D3DFE.dw3DPopupAlpha == 0, s.bAReset);
    EXPECT_EQ(D3DFE.dw3DSubPopupAlpha == 0, s.bBReset);
    ExpectSelectionInvariants();
  }
  EXPECT_TRUE(commands_.empty());

  // Enter on an entry that opens a sub-popup posts its id (low word 0xFFFF),
  // which no one handles, and closes the menus.
  Key(VK_DOWN);
  Key(VK_DOWN);
  ASSERT_EQ(D3DFE.n3DSelItem, 2);
  testapp::record().messages.clear();
  Key(VK_RETURN);
  EXPECT_TRUE(OnlyCommand(MENU3D_POPUP_ID));
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);
  ExpectSelectionInvariants();

  // Enter chooses; the command is dispatched once the menus are closed, so
  // the application sees it too.
  commands_.clear();
  SysKey();
  for (int i = 0; i < 4; ++i) Key(VK_RIGHT);
  for (int i = 0; i < 3; ++i) Key(VK_DOWN);
  testapp::record().messages.clear();
  Key(VK_RETURN);
  EXPECT_TRUE(OnlyCommand(1103));
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  const auto& seen = testapp::record().messages;
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_COMMAND)), seen.end());

  // The system menu key closes an open popup.
  SysKey();
  ASSERT_EQ(D3DFE.b3DMenuOpen, 1);
  SysKey();
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);
}

// Enter, Escape and the arrows belong to an open popup, ahead of the
// accelerators: Enter chooses, Escape closes the menus, and a key's
// automatic repeats after it closed them reach no accelerator either. With
// no popup open they keep their accelerators: the application's Enter and
// Right, the shell's Escape.
TEST_F(Menu3DTest, EnterEscapeAndArrowsGoToAnOpenPopupElseToTheirAccelerators) {
  ACCEL accel[2] = {{FVIRTKEY, VK_RETURN, 40002}, {FVIRTKEY, VK_RIGHT, 40005}};
  Start(DemoMenu(), 640, 480, CreateAcceleratorTableA(accel, 2));
  const int tOptions = TitleIndex("Options");
  ASSERT_GT(tOptions, 0);
  testapp::record().messages.clear();
  Key(VK_RETURN);
  Key(VK_RIGHT);
  EXPECT_EQ(AppCommands(), 2);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);

  // Right moves across the titles; Enter chooses Pause Rotation.
  SysKey();
  for (int i = 0; i < tOptions; ++i) Key(VK_RIGHT);
  ASSERT_EQ(D3DFE.n3DSelMenu, tOptions);
  ASSERT_EQ(D3DFE.n3DSelItem, 0);
  testapp::record().messages.clear();
  Key(VK_RETURN);
  EXPECT_TRUE(OnlyCommand(40012));
  EXPECT_EQ(AppCommands(), 1);  // the posted choice, once the menus closed
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);

  // Escape closes the menus; held on, its repeats end nothing.
  SysKey();
  Key(VK_DOWN);
  ASSERT_EQ(D3DFE.b3DMenuOpen, 1);
  Key(VK_ESCAPE);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);
  ExpectSelectionInvariants();
  constexpr LPARAM kRepeat = 1L << 30;
  PostMessageA(D3DFE.hWnd, WM_KEYDOWN, VK_ESCAPE, kRepeat);
  Pump();
  EXPECT_NE(D3DFE.hWnd, nullptr);
  EXPECT_FALSE(bQuit_);

  // Let go and pressed again with no popup open: the program ends.
  PostMessageA(D3DFE.hWnd, WM_KEYUP, VK_ESCAPE, kRepeat);
  Key(VK_ESCAPE);
  EXPECT_EQ(D3DFE.hWnd, nullptr);
  EXPECT_TRUE(bQuit_);
}

// Alt pressed and let go alone opens the menus and closes them again, as a
// desktop's menu bar does. Alt held with another key is a chord: whichever
// key is let go first, whether an accelerator takes the key (Alt+P here,
// Alt+Enter the shell's full screen) or none does (Alt+X), and when the
// focus leaves while Alt is held (Alt+Tab), no popup opens.
TEST_F(Menu3DTest, AltAloneTogglesTheMenusAndAltChordsLeaveThemClosed) {
  using winsys::headless::EventType;
  ACCEL accel[1] = {{FALT | FVIRTKEY, 'P', 40012}};
  Start(DemoMenu(), 640, 480, CreateAcceleratorTableA(accel, 1));
  User(EventType::KeyDown, VK_MENU);
  User(EventType::KeyUp, VK_MENU);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
  EXPECT_EQ(D3DFE.n3DSelMenu, 0);
  User(EventType::KeyDown, VK_MENU);
  User(EventType::KeyUp, VK_MENU);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);

  const struct {
    const char* szName;
    std::vector<std::pair<EventType, UINT>> events;
    int nAppCommands;
  } kChords[] = {
      {"Alt+P, Alt let go first",
       {{EventType::KeyDown, VK_MENU},
        {EventType::KeyDown, 'P'},
        {EventType::KeyUp, VK_MENU},
        {EventType::KeyUp, 'P'}},
       1},
      {"Alt+P, P let go first",
       {{EventType::KeyDown, VK_MENU},
        {EventType::KeyDown, 'P'},
        {EventType::KeyUp, 'P'},
        {EventType::KeyUp, VK_MENU}},
       1},
      {"Alt+X, no accelerator",
       {{EventType::KeyDown, VK_MENU},
        {EventType::KeyDown, 'X'},
        {EventType::KeyUp, 'X'},
        {EventType::KeyUp, VK_MENU}},
       0},
      {"Alt+Enter, Alt let go first",
       {{EventType::KeyDown, VK_MENU},
        {EventType::KeyDown, VK_RETURN},
        {EventType::KeyUp, VK_MENU},
        {EventType::KeyUp, VK_RETURN}},
       1},
      {"Alt held while the focus leaves",
       {{EventType::KeyDown, VK_MENU},
        {EventType::Deactivate, 0},
        {EventType::KeyUp, VK_MENU},
        {EventType::Activate, 0}},
       0},
  };
  for (const auto& chord : kChords) {
    SCOPED_TRACE(chord.szName);
    const BOOL bFullScreen = D3DFE.bFullScreen;
    testapp::record().messages.clear();
    for (const auto& [type, vk] : chord.events) User(type, vk);
    Frame();
    EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
    EXPECT_EQ(D3DFE.n3DSelMenu, -1);
    EXPECT_EQ(AppCommands(), chord.nAppCommands);
    EXPECT_EQ(D3DFE.bFullScreen != bFullScreen, chord.events[1].second == VK_RETURN);
  }

  // Alt alone still opens them after every chord.
  User(EventType::KeyDown, VK_MENU);
  User(EventType::KeyUp, VK_MENU);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
}

TEST_F(Menu3DTest, F9HidesAndShowsAndAltShowsAndOpens) {
  Start(DemoMenu());
  Frame();
  EXPECT_EQ(bDisplayed_, 1);
  SysKey();
  ASSERT_EQ(D3DFE.b3DMenuOpen, 1);
  Key(VK_F9);
  EXPECT_EQ(D3DFE.b3DMenusShown, 0);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);
  Frame();
  EXPECT_EQ(bDisplayed_, 0);

  // The mouse does nothing while the menus are hidden.
  Mouse(WM_MOUSEMOVE, 1.0f, 2.0f);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);
  Mouse(WM_LBUTTONDOWN, 1.0f, 2.0f);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);

  Key(VK_F9);
  EXPECT_EQ(D3DFE.b3DMenusShown, 1);
  Frame();
  EXPECT_EQ(bDisplayed_, 1);

  // Alt with the menus hidden shows them and opens the first popup at once.
  Key(VK_F9);
  SysKey();
  EXPECT_EQ(D3DFE.b3DMenusShown, 1);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
  EXPECT_EQ(D3DFE.n3DSelMenu, 0);
  EXPECT_EQ(D3DFE.n3DSelItem, 0);
}

TEST_F(Menu3DTest, MouseHoverPressReleaseAndClicks) {
  Start(NavMenu());
  const int t = TitleIndex("Nav");
  const int tLast = TitleIndex("Last");
  const float xNav = TitleLeft(t) + 1.0f;
  const float xLast = TitleLeft(tLast) + 1.0f;

  // Hovering with no popup open selects the title under the pointer; the
  // top line of the bar changes nothing; elsewhere nothing is selected.
  Mouse(WM_MOUSEMOVE, xNav, 2.0f);
  EXPECT_EQ(D3DFE.n3DSelMenu, t);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  MousePixels(WM_MOUSEMOVE, 5, 0);
  EXPECT_EQ(D3DFE.n3DSelMenu, t);
  Mouse(WM_MOUSEMOVE, xNav, 50.0f);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);
  Mouse(WM_LBUTTONUP, xNav, 2.0f);  // a release with nothing open does nothing
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);

  // Press on a title and release at once: the popup stays open and fades in.
  Mouse(WM_LBUTTONDOWN, xNav, 2.0f);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
  EXPECT_EQ(D3DFE.n3DSelMenu, t);
  EXPECT_EQ(D3DFE.dw3DPopupAlpha, 0u);
  Mouse(WM_LBUTTONUP, xNav, 2.0f);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
  // While open the application sees no message.
  testapp::record().messages.clear();
  FadeIn();
  Mouse(WM_MOUSEMOVE, xNav, 23.0f);  // N3: rows end at 10.3, 15.3, 20.3, 25.3
  EXPECT_EQ(D3DFE.n3DSelItem, 3);
  EXPECT_TRUE(testapp::record().messages.empty());
  // Releasing later over an entry chooses it.
  Mouse(WM_LBUTTONUP, xNav, 23.0f);
  EXPECT_TRUE(OnlyCommand(1103));
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_FALSE(testapp::record().messages.empty());

  // Pressing, holding through the fade and releasing on the title closes.
  commands_.clear();
  Mouse(WM_LBUTTONDOWN, xNav, 2.0f);
  FadeIn();
  Mouse(WM_LBUTTONUP, xNav, 2.0f);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_TRUE(commands_.empty());

  // A click outside the menus closes them without a command.
  Mouse(WM_LBUTTONDOWN, xNav, 2.0f);
  Mouse(WM_MOUSEMOVE, xNav, 8.0f);
  ASSERT_EQ(D3DFE.n3DSelItem, 0);
  Mouse(WM_LBUTTONDOWN, 90.0f, 80.0f);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_TRUE(commands_.empty());

  // From an entry to another menu's title and a click there: closed, nothing
  // chosen.
  Mouse(WM_LBUTTONDOWN, xNav, 2.0f);
  FadeIn();
  Mouse(WM_MOUSEMOVE, xNav, 8.0f);
  ASSERT_EQ(D3DFE.n3DSelItem, 0);
  Mouse(WM_MOUSEMOVE, xLast, 2.0f);
  EXPECT_EQ(D3DFE.n3DSelMenu, tLast);
  EXPECT_EQ(D3DFE.n3DSelItem, -1);
  EXPECT_EQ(D3DFE.dw3DPopupAlpha, 0u);
  Mouse(WM_LBUTTONDOWN, xLast, 2.0f);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_TRUE(commands_.empty());

  // A click on a greyed entry closes the menus without a command.
  Mouse(WM_LBUTTONDOWN, xNav, 2.0f);
  Mouse(WM_MOUSEMOVE, xNav, 13.0f);
  ASSERT_EQ(D3DFE.n3DSelItem, 1);
  Mouse(WM_LBUTTONDOWN, xNav, 13.0f);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_TRUE(commands_.empty());
}

TEST_F(Menu3DTest, MouseInTheSubPopup) {
  Start(NavMenu());
  const int t = TitleIndex("Nav");
  const float xNav = TitleLeft(t) + 1.0f;
  const float xSub = TitleLeft(t) + D3DFE.p3DMenu[t].fPopupWidth + 2.0f;
  Mouse(WM_LBUTTONDOWN, xNav, 2.0f);
  FadeIn();
  // N2's row is 15.3 to 20.3; its sub-popup starts level with it.
  Mouse(WM_MOUSEMOVE, xNav, 18.0f);
  ASSERT_EQ(D3DFE.n3DSelItem, 2);
  EXPECT_EQ(D3DFE.dw3DSubPopupAlpha, 0u);
  const struct {
    float y;
    int nSub;
    BOOL bInSub;
  } kMoves[] = {
      {12.0f, 0, 1},   // above S, focus still in the popup: its first sub-entry
      {23.0f, -1, 1},  // on the separator line after m0 (20.3 to 25.3)
      {28.0f, 1, 1},   // m1 (25.3 to 30.3)
      {12.0f, -1, 1},  // above S with the focus in it: the highlight goes
      {33.0f, 2, 1},   // m2 (30.3 to 35.3)
      {50.0f, -1, 1},  // below S: the sub-entry loses its highlight
  };
  for (const auto& mv : kMoves) {
    SCOPED_TRACE(mv.y);
    Mouse(WM_MOUSEMOVE, xSub, mv.y);
    EXPECT_EQ(D3DFE.n3DSelItem, 2);
    EXPECT_EQ(D3DFE.n3DSelSubItem, mv.nSub);
    EXPECT_EQ(D3DFE.b3DInSubMenu, mv.bInSub);
    ExpectSelectionInvariants();
  }
  // Back over N2 in the popup: focus returns to it.
  Mouse(WM_MOUSEMOVE, xNav, 18.0f);
  EXPECT_EQ(D3DFE.b3DInSubMenu, 0);
  // A click on a sub-entry chooses it.
  Mouse(WM_MOUSEMOVE, xSub, 28.0f);
  Mouse(WM_LBUTTONDOWN, xSub, 28.0f);
  EXPECT_TRUE(OnlyCommand(1201));
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
}

// Scripted "menu ID" on a window whose menus are drawn in 3D: the command is
// chosen as a click on its entry would (popups and sub-popups, also with the
// menus hidden), never for a greyed entry, one under a greyed entry, or an id
// no entry has; those are logged.
TEST_F(Menu3DTest, ScriptedMenuCommandChoosesAnEnabledEntry) {
  winsys::test::Reset();  // the log captured in memory
  Start(NavMenu());
  Key(VK_F9);  // hidden: a script still reaches every command
  ASSERT_EQ(D3DFE.b3DMenusShown, 0);
  D3DFEGray3DMenuItem(1300, TRUE);  // L0 greyed by the application
  std::string error;
  ASSERT_TRUE(winsys::test::LoadScript(
      "0 menu 1100\n0 menu 1101\n0 menu 1201\n0 menu 1202\n0 menu 1400\n0 menu 1300\n0 menu 999\n", &error))
      << error;
  Pump();
  EXPECT_EQ(commands_, (std::vector<DWORD>{1100, 1201, 1400}));
  const auto lines = winsys::test::DebugLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("no enabled command") != std::string::npos; }),
            4);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
}

// With F-key hints on a 1024-pixel display: a click 140 pixels left of the
// right edge, 2 units from the top, is F1; 20 pixels left of it is Exit.
TEST_F(Menu3DTest, KeyHintZones) {
  Start(DemoMenu(), 1024, 600);
  ASSERT_LT(D3DFE.f3DMenuBarPixels + 160.0f, 1024.0f);
  const int py = static_cast<int>(std::lround(2.0f * 4.8f * 600.0f / 480.0f));
  const struct {
    int px;
    DWORD dwKey;
  } kZones[] = {{1024 - 140, VK_F1}, {1024 - 105, VK_F2}, {1024 - 70, VK_F3}};
  for (const auto& z : kZones) {
    keys_.clear();
    MousePixels(WM_LBUTTONDOWN, z.px, py);
    ASSERT_EQ(keys_.size(), 1u);
    EXPECT_EQ(keys_[0], z.dwKey);
  }
  EXPECT_TRUE(commands_.empty());
  MousePixels(WM_LBUTTONDOWN, 1024 - 20, py);
  EXPECT_TRUE(OnlyCommand(D3DFE_IDM_EXIT));
  EXPECT_TRUE(bQuit_);
}

// --- Check marks and the configuration -------------------------------------------------

TEST_F(Menu3DTest, CheckMarksFollowTheConfigurationAfterDeviceChanges) {
  d3d8test::DeviceTypeSpec hal;
  hal.hardwareTnL = true;
  hal.pureDevice = true;
  d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, hal);
  d3d8test::SetDeviceType(0, D3DDEVTYPE_SW, d3d8test::DeviceTypeSpec{});
  Start(DemoMenu());
  const int tDev = TitleIndex("Devices");
  const int tBuf = TitleIndex("Buffering");
  const int kRef = ItemIndex(tDev, "REF");
  const int kSw = ItemIndex(tDev, "SW");
  const int kTnl = ItemIndex(tDev, "HAL TnL");
  const int kPure = ItemIndex(tDev, "HAL TnL (PURE)");
  ASSERT_GE(kRef, 0);
  ASSERT_GE(kSw, 0);
  ASSERT_GE(kTnl, 0);
  ASSERT_GE(kPure, 0);

  auto checked = [&](int t, int k) { return Item(t, k).bChecked; };
  EXPECT_EQ(checked(tDev, kRef), 1);
  EXPECT_EQ(checked(tDev, kSw), 0);
  EXPECT_EQ(checked(tDev, 0), 1);  // adapter 0
  EXPECT_EQ(WindowText(Item(tDev, kRef).nWindow), "%REF");
  EXPECT_EQ(checked(tBuf, ItemIndex(tBuf, "Z Buffer  (F5)")), 1);
  EXPECT_EQ(checked(tBuf, ItemIndex(tBuf, "Z-Buffer Z:16")), 1);
  EXPECT_EQ(checked(tBuf, ItemIndex(tBuf, "Clear  (F6)")), 1);

  // In a window double and triple buffering are greyed and cannot be chosen.
  const int kDouble = ItemIndex(tBuf, "Double Buffer");
  ASSERT_GE(kDouble, 0);
  EXPECT_EQ(Item(tBuf, kDouble).bGrayed, 1);
  EXPECT_EQ(Item(tBuf, ItemIndex(tBuf, "Triple Buffer")).bGrayed, 1);
  SysKey();
  for (int i = 0; i < tBuf; ++i) Key(VK_RIGHT);
  for (int i = 0; i < kDouble; ++i) Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
  EXPECT_TRUE(commands_.empty());
  D3DFEClose3DMenus();

  // Choose SW in the 3D Devices popup: the device is created anew and the
  // marks follow at the next frame.
  SysKey();
  for (int i = 0; i < tDev; ++i) Key(VK_RIGHT);
  for (int i = 0; i < kSw; ++i) Key(VK_DOWN);
  Key(VK_RETURN);
  ASSERT_TRUE(OnlyCommand(D3DFE_IDM_SW));
  EXPECT_EQ(D3DFE.nDeviceType, 3);
  Frame();
  EXPECT_EQ(checked(tDev, kSw), 1);
  EXPECT_EQ(checked(tDev, kRef), 0);
  EXPECT_EQ(WindowText(Item(tDev, kSw).nWindow), "%SW");
  EXPECT_EQ(WindowText(Item(tDev, kRef).nWindow), "   REF");

  // The pure HAL device checks "HAL TnL (PURE)" and not "HAL TnL".
  commands_.clear();
  SysKey();
  for (int i = 0; i < tDev; ++i) Key(VK_RIGHT);
  for (int i = 0; i < kPure; ++i) Key(VK_DOWN);
  Key(VK_RETURN);
  ASSERT_TRUE(OnlyCommand(D3DFE_IDM_HALTNLPURE));
  Frame();
  EXPECT_EQ(checked(tDev, kPure), 1);
  EXPECT_EQ(checked(tDev, kTnl), 0);
  EXPECT_EQ(checked(tDev, kSw), 0);

  EXPECT_EQ(D3DFE.b3DMenusConverted, 1);
  EXPECT_EQ(testapp::record().nInitView, 3);
}

// Every later device rebuilds the 3D menus from the bar made for it. REF
// offers 2 to 16 samples and every depth format, SW here 2 and 4 samples and
// two formats; the second adapter has two modes of its own. The popup open
// at the change closes; the application's check mark and greyed entry
// carry over; the shell's marks follow the configuration.
TEST_F(Menu3DTest, DeviceChangesRebuildThePopupsFromTheNewBar) {
  d3d8test::DeviceTypeSpec sw;
  sw.multiSampleTypes = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES};
  sw.depthFormats = {D3DFMT_D16, D3DFMT_D32};
  d3d8test::SetDeviceType(0, D3DDEVTYPE_SW, sw);
  d3d8test::DeviceTypeSpec ref;
  ref.multiSampleTypes = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES,
                          D3DMULTISAMPLE_16_SAMPLES};
  d3d8test::SetDeviceType(0, D3DDEVTYPE_REF, ref);
  winsys::Display second;
  second.description = "Second";
  second.desktop = {1024, 768, 32, 60, 0};
  second.modes = {{1024, 768, 32, 60, 0}, {800, 600, 32, 60, 0}};
  d3d8test::AddAdapter(second);
  Start(DemoMenu());
  const int tBuf = TitleIndex("Buffering");
  const int tModes = TitleIndex("Modes");
  const int tOptions = TitleIndex("Options");
  const int tDev = TitleIndex("Devices");
  auto labels = [](int t) {
    std::vector<std::string> v;
    for (int k = 0; k < D3DFE3DItemCount(t); ++k) v.push_back(Item(t, k).szText);
    return v;
  };
  auto has = [&](int t, const char* szLabel) { return ItemIndex(t, szLabel) >= 0; };
  const std::vector<std::string> refBuffering = labels(tBuf);
  ASSERT_TRUE(has(tBuf, "MultiSample: 16 Samples"));
  ASSERT_TRUE(has(tBuf, "Z-Buffer Z:24 S:8"));

  // The application marks its own entries; the Buffering popup is open
  // when SW is chosen (as by a key of the application's).
  D3DFECheck3DMenuItem(40012, 1);
  D3DFEGray3DMenuItem(40005, 1);
  SysKey();
  for (int i = 0; i < tBuf; ++i) Key(VK_RIGHT);
  ASSERT_EQ(D3DFE.n3DSelMenu, tBuf);
  PostMessageA(D3DFE.hWnd, WM_COMMAND, D3DFE_IDM_SW, 0);
  Pump();
  ASSERT_EQ(D3DFE.nDeviceType, D3DDEVTYPE_SW);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 0);
  EXPECT_EQ(D3DFE.n3DSelMenu, -1);
  ExpectSelectionInvariants();
  EXPECT_TRUE(has(tBuf, "MultiSample: 4 Samples"));
  EXPECT_FALSE(has(tBuf, "MultiSample: 8 Samples"));
  EXPECT_FALSE(has(tBuf, "MultiSample: 16 Samples"));
  EXPECT_TRUE(has(tBuf, "Z-Buffer Z:32"));
  EXPECT_FALSE(has(tBuf, "Z-Buffer Z:24 S:8"));
  const int kPause = ItemIndex(tOptions, "Pause Rotation  (SPACE)");
  ASSERT_GE(kPause, 0);
  EXPECT_EQ(Item(tOptions, kPause).bChecked, 1);
  EXPECT_EQ(WindowText(Item(tOptions, kPause).nWindow), "%Pause Rotation  (SPACE)");
  EXPECT_EQ(Item(tOptions, ItemIndex(tOptions, "New terrain  (N)")).bGrayed, 1);
  Frame();
  EXPECT_EQ(Item(tDev, ItemIndex(tDev, "SW")).bChecked, 1);
  EXPECT_EQ(Item(tDev, ItemIndex(tDev, "REF")).bChecked, 0);

  // The titles keep their places on the bar: the mouse finds Buffering
  // before any frame has laid the new windows out.
  PostMessageA(D3DFE.hWnd, WM_COMMAND, D3DFE_IDM_REF, 0);
  Pump();
  EXPECT_EQ(labels(tBuf), refBuffering);
  EXPECT_GT(D3DFE.p3DMenu[tBuf].fTitleWidth, 0.0f);
  Mouse(WM_LBUTTONDOWN, TitleLeft(tBuf) + 1.0f, 2.0f);
  EXPECT_EQ(D3DFE.n3DSelMenu, tBuf);
  EXPECT_EQ(D3DFE.b3DMenuOpen, 1);
  D3DFEClose3DMenus();

  // The second adapter: the Modes popup lists its two modes, each entry with
  // the id of the mode its label names in that adapter's list.
  PostMessageA(D3DFE.hWnd, WM_COMMAND, D3DFE_IDM_ADAPTER + 1, 0);
  Pump();
  ASSERT_EQ(D3DFE.nAdapter, 1);
  ASSERT_EQ(D3DFE.Adapter[1].nNumModes, 2);
  ASSERT_EQ(D3DFE3DItemCount(tModes), 3);  // Full Screen and the two modes
  for (int i = 0; i < 2; ++i) {
    const ModeInfo& m = D3DFE.Adapter[1].Mode[i];
    EXPECT_EQ(Item(tModes, i + 1).szText, std::to_string(m.Width) + "x" + std::to_string(m.Height) + "x" +
                                              std::to_string(D3DFEFormatBitDepth(m.Format)));
    EXPECT_EQ(Item(tModes, i + 1).dwCommandId, D3DFE_IDM_MODE + static_cast<DWORD>(i));
  }
  EXPECT_EQ(Item(tOptions, kPause).bChecked, 1);
  EXPECT_EQ(testapp::record().nInitView, 4);
}

}  // namespace
