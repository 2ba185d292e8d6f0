// Scripted input turned into real messages: keys (with Alt as system keys,
// Alt+F4 and Alt alone / F10 as system commands), accelerators, mouse,
// minimise and restore while no frame is presented, resizing, menus.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/backend.h"
#include "platform/win32/display.h"

#include "tests/platform/win32/recorder.h"

namespace wintest {
namespace {

class Input : public LayerTest {
 protected:
  // Loads a script and runs the loop until nothing is due (at most `frames`
  // idle frames), recording the window's messages.
  void Run(const char* script, int polls = 400, HACCEL accel = nullptr) {
    std::string error;
    ASSERT_TRUE(winsys::test::LoadScript(script, &error)) << error;
    for (int i = 0; i < polls && IsWindow(hwnd_); ++i) Pump(accel, hwnd_);
  }
  std::vector<Seen> Only(std::initializer_list<UINT> kinds) const {
    std::vector<Seen> out;
    for (const Seen& s : Log()) {
      if (std::find(kinds.begin(), kinds.end(), s.msg) != kinds.end()) out.push_back(s);
    }
    return out;
  }
  HWND hwnd_ = nullptr;
};

const std::initializer_list<UINT> kKeys = {WM_KEYDOWN, WM_KEYUP,   WM_SYSKEYDOWN, WM_SYSKEYUP,
                                           WM_CHAR,    WM_SYSCHAR, WM_SYSCOMMAND, WM_COMMAND};

TEST_F(Input, KeysBecomeKeyMessagesWithVirtualKeyCodesAndLParamBits) {
  hwnd_ = MakeShown();
  Run("0 key F2\n1 key ctrl+N\n2 key shift+A\n");
  ExpectSequence({{WM_KEYDOWN, VK_F2},
                  {WM_KEYUP, VK_F2},
                  {WM_KEYDOWN, VK_CONTROL},
                  {WM_KEYDOWN, 'N'},
                  {WM_CHAR, 14},  // Ctrl+N
                  {WM_KEYUP, 'N'},
                  {WM_KEYUP, VK_CONTROL},
                  {WM_KEYDOWN, VK_SHIFT},
                  {WM_KEYDOWN, 'A'},
                  {WM_CHAR, 'A'},
                  {WM_KEYUP, 'A'},
                  {WM_KEYUP, VK_SHIFT}},
                 Only(kKeys));
  const Seen down = Only({WM_KEYDOWN})[0];
  EXPECT_EQ(down.lParam & 0xFFFF, 1);           // repeat count
  EXPECT_EQ((down.lParam >> 16) & 0xFF, 0x3C);  // scan code of F2
  EXPECT_EQ(down.lParam & (1L << 31), 0);       // pressed
  const Seen up = Only({WM_KEYUP})[0];
  EXPECT_NE(up.lParam & (1L << 30), 0);                                // was down
  EXPECT_NE(static_cast<unsigned long>(up.lParam) & (1UL << 31), 0u);  // released
}

TEST_F(Input, AltF4BecomesTheCloseCommand) {
  hwnd_ = MakeShown();
  Run("5 alt+f4\n");
  ExpectSequence({{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F4}, {WM_SYSCOMMAND, SC_CLOSE}}, Only(kKeys));
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_NE(Only({WM_SYSKEYDOWN})[1].lParam & (1L << 29), 0);  // Alt context bit
}

TEST_F(Input, AltAloneAndF10BecomeTheMenuKey) {
  hwnd_ = MakeShown();
  Run("0 key ALT\n1 key F10\n2 key alt+X\n");
  const auto sys = Only({WM_SYSCOMMAND});
  ASSERT_EQ(sys.size(), 3u);
  EXPECT_EQ(sys[0].wParam, static_cast<WPARAM>(SC_KEYMENU));
  EXPECT_EQ(sys[1].wParam, static_cast<WPARAM>(SC_KEYMENU));
  EXPECT_EQ(sys[2].wParam, static_cast<WPARAM>(SC_KEYMENU));  // Alt+letter: menu mnemonic
  EXPECT_EQ(sys[2].lParam, 'x');
}

TEST_F(Input, AcceleratorsFirstMatchWinsWithExactModifiers) {
  hwnd_ = MakeShown();
  ACCEL table[] = {
      {FVIRTKEY | FALT, VK_RETURN, 49809},
      {FVIRTKEY, VK_ESCAPE, 19802},
      {FVIRTKEY | FCONTROL, 'N', 40002},
      {FVIRTKEY, VK_ESCAPE, 11111},  // shadowed by the earlier Escape entry
      {FVIRTKEY, 'N', 40003},
  };
  HACCEL accel = CreateAcceleratorTableA(table, 5);
  Run("0 key alt+RETURN\n1 key ESC\n2 key ctrl+N\n3 key N\n4 key shift+N\n", 400, accel);
  const auto cmds = Only({WM_COMMAND});
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(LOWORD(cmds[0].wParam), 49809);
  EXPECT_EQ(HIWORD(cmds[0].wParam), 1);  // from an accelerator
  EXPECT_EQ(LOWORD(cmds[1].wParam), 19802);
  EXPECT_EQ(LOWORD(cmds[2].wParam), 40002);
  EXPECT_EQ(LOWORD(cmds[3].wParam), 40003);  // shift+N matches nothing
  // Translated keys are not dispatched: no WM_SYSKEYDOWN for Return.
  for (const Seen& s : Only({WM_SYSKEYDOWN, WM_KEYDOWN})) EXPECT_NE(s.wParam, static_cast<WPARAM>(VK_ESCAPE));
  DestroyAcceleratorTable(accel);
}

// Alt+Enter let go in either order, and Alt held while the focus leaves:
// Alt was a modifier, its release is no menu key.
TEST_F(Input, AltReleasedAfterAnAcceleratorKeyIsNotTheMenuKey) {
  hwnd_ = MakeShown();
  ACCEL table[] = {{FVIRTKEY | FALT, VK_RETURN, 49809}};
  HACCEL accel = CreateAcceleratorTableA(table, 1);
  Run("0 key alt+RETURN\n"
      "1 keydown ALT\n2 keydown RETURN\n3 keyup ALT\n4 keyup RETURN\n"
      "5 keydown ALT\n6 deactivate\n7 keyup ALT\n8 activate\n"
      "9 key ALT\n",
      400, accel);
  const auto got = Only({WM_COMMAND, WM_SYSCOMMAND});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_COMMAND));       // Alt+Enter: the accelerator only
  EXPECT_EQ(got[1].msg, static_cast<UINT>(WM_COMMAND));       // also with Alt let go first
  EXPECT_EQ(got[2].wParam, static_cast<WPARAM>(SC_KEYMENU));  // Alt alone afterwards still is the menu key
  DestroyAcceleratorTable(accel);
}

TEST_F(Input, PostedKeyGoesThroughAccelerators) {
  hwnd_ = MakeShown();
  ACCEL table[] = {{FVIRTKEY, VK_F1, 100}};
  HACCEL accel = CreateAcceleratorTableA(table, 1);
  PostMessageA(hwnd_, WM_KEYDOWN, VK_F1, 0);
  Pump(accel, hwnd_);
  ExpectSequence({{WM_COMMAND, MAKEWPARAM(100, 1)}}, Log());
}

TEST_F(Input, MouseMessagesCarryClientCoordinates) {
  hwnd_ = MakeShown();
  Run("0 move 320 240\n1 lbuttondown 10 20\n2 lbuttonup 10 20\n");
  const auto mouse = Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
  ExpectSequence({{WM_MOUSEMOVE, 0}, {WM_MOUSEMOVE, 0}, {WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}},
                 mouse);
  EXPECT_EQ(mouse[0].lParam, MAKELPARAM(320, 240));
  EXPECT_EQ(mouse[2].lParam, MAKELPARAM(10, 20));
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 100 + 4 + 10);
  EXPECT_EQ(p.y, 100 + 4 + 19 + 20);
}

TEST_F(Input, MinimisedProgramThatOnlyPollsStillReachesLaterEvents) {
  hwnd_ = MakeShown();
  // Nothing is presented: time passes only through idle polls.
  Run("10 minimise\n70 restore\n90 close\n", 1000);
  const auto sys = Only({WM_SYSCOMMAND, WM_SIZE, WM_ACTIVATEAPP});
  ExpectSequence({{WM_SYSCOMMAND, SC_MINIMIZE},
                  {WM_SIZE, SIZE_MINIMIZED},
                  {WM_ACTIVATEAPP, FALSE},
                  {WM_SYSCOMMAND, SC_RESTORE},
                  {WM_SIZE, SIZE_RESTORED},
                  {WM_ACTIVATEAPP, TRUE},
                  {WM_SYSCOMMAND, SC_CLOSE},
                  {WM_ACTIVATEAPP, FALSE}},
                 sys);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_GE(winsys::test::FramesElapsed(), 90u);
}

TEST_F(Input, ResizeSendsSizingThatMayCorrectTheRectangle) {
  Hook() = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
    if (m != WM_SIZING) return false;
    RECT* rc = reinterpret_cast<RECT*>(l);
    if (rc->right - rc->left > 700) rc->right = rc->left + 700;  // a width limit
    *r = TRUE;
    return true;
  };
  hwnd_ = MakeShown();
  Run("0 resize 800 600\n");
  ExpectSequence(
      {{WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT},
       {WM_ENTERSIZEMOVE},
       {WM_SIZING, WMSZ_BOTTOMRIGHT},
       {WM_GETMINMAXINFO},
       {WM_SIZE, SIZE_RESTORED},
       {WM_EXITSIZEMOVE}},
      Only({WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_SIZING, WM_GETMINMAXINFO, WM_SIZE, WM_EXITSIZEMOVE}));
  RECT r;
  GetClientRect(hwnd_, &r);
  EXPECT_EQ(r.right, 700 - 8);
  EXPECT_EQ(r.bottom, 600);
}

TEST_F(Input, ResizeOfAWindowWithoutSizingBorderDoesNothing) {
  hwnd_ = CreateWindowExA(0, "Rec", "t", (kStyle & ~WS_THICKFRAME) | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                          nullptr, nullptr, nullptr);
  Log().clear();
  Run("0 resize 800 600\n");
  EXPECT_TRUE(Only({WM_SIZE, WM_SIZING}).empty());
}

// Places from a window manager: each arrives as the system command a frame
// would give and takes the window there in one step (one WM_MOVE, one
// WM_SIZE), a size through WM_SIZING like a drag.
TEST_F(Input, WindowManagerPlacesMoveAndSizeInOneStep) {
  struct Case {
    const char* what;
    RECT client;  // screen coordinates
    bool maximised;
    std::vector<Expect> want;
  };
  const std::vector<Case> cases = {
      {"size and move",
       RECT{40, 30, 840, 630},
       false,
       {{WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT},
        {WM_SIZING, WMSZ_BOTTOMRIGHT},
        {WM_MOVE},
        {WM_SIZE, SIZE_RESTORED}}},
      {"move only", RECT{50, 60, 850, 660}, false, {{WM_SYSCOMMAND, SC_MOVE}, {WM_MOVE}}},
      {"maximise",
       RECT{0, 19, 1024, 762},
       true,
       {{WM_SYSCOMMAND, SC_MAXIMIZE}, {WM_MOVE}, {WM_SIZE, SIZE_MAXIMIZED}}},
      {"restore",
       RECT{104, 123, 744, 603},
       false,
       {{WM_SYSCOMMAND, SC_RESTORE}, {WM_MOVE}, {WM_SIZE, SIZE_RESTORED}}},
  };
  hwnd_ = MakeShown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log().clear();
    winsys::detail::InputPlace(hwnd_, c.client, c.maximised);
    Pump();
    ExpectSequence(c.want, Only({WM_SYSCOMMAND, WM_SIZING, WM_MOVE, WM_SIZE}));
    RECT r;
    GetClientRect(hwnd_, &r);
    POINT p{0, 0};
    ClientToScreen(hwnd_, &p);
    EXPECT_EQ(p.x, c.client.left);
    EXPECT_EQ(p.y, c.client.top);
    EXPECT_EQ(r.right, c.client.right - c.client.left);
    EXPECT_EQ(r.bottom, c.client.bottom - c.client.top);
    EXPECT_EQ(IsZoomed(hwnd_) != FALSE, c.maximised);
    const auto sizes = Only({WM_SIZE});
    if (!sizes.empty()) {
      EXPECT_EQ(sizes.back().lParam, MAKELPARAM(r.right, r.bottom));
    }
  }
  // Places given before the program takes the first come to one command
  // and the last place.
  Log().clear();
  winsys::detail::InputPlace(hwnd_, RECT{10, 20, 410, 320}, false);
  winsys::detail::InputPlace(hwnd_, RECT{0, 19, 1024, 762}, true);
  Pump();
  ExpectSequence({{WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT}, {WM_MOVE}, {WM_SIZE, SIZE_MAXIMIZED}},
                 Only({WM_SYSCOMMAND, WM_SIZING, WM_MOVE, WM_SIZE}));
  EXPECT_TRUE(IsZoomed(hwnd_));
}

TEST_F(Input, DeactivateAndActivate) {
  hwnd_ = MakeShown();
  Run("3 deactivate\n4 activate\n");
  ExpectSequence(
      {{WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, FALSE}, {WM_ACTIVATEAPP, TRUE}, {WM_ACTIVATE, WA_ACTIVE}},
      Only({WM_ACTIVATE, WM_ACTIVATEAPP}));
}

TEST_F(Input, MenuChoiceRunsTheMenuLoopAndPostsTheCommand) {
  hwnd_ = MakeShown();
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 40002, "&New");
  AppendMenuA(file, MF_STRING | MF_GRAYED, 40003, "&Grey");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  SetMenu(hwnd_, bar);
  Log().clear();
  Run("0 menu 40002\n1 menu 40003\n2 menu 999\n");
  ExpectSequence({{WM_ENTERMENULOOP, FALSE},
                  {WM_INITMENU},
                  {WM_INITMENUPOPUP},
                  {WM_EXITMENULOOP, FALSE},
                  {WM_COMMAND, 40002}},
                 Only({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND}));
  const auto lines = winsys::test::DebugLines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find("no enabled command") != std::string::npos; }),
      2);
}

// A rendering loop (drain the queue, then present one frame) sees an event
// keyed at frame N after exactly N presented frames, run after run.
TEST_F(Input, RenderingLoopMeetsEventsAtTheirFrame) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    SetUp();
    hwnd_ = MakeShown();
    std::string error;
    ASSERT_TRUE(winsys::test::LoadScript("60 key F2\n90 close\n", &error)) << error;
    const DWORD pixels[1] = {0};
    int presents = 0;
    int presentsAtKey = -1;
    DWORD tickAtKey = 0;
    const DWORD start = GetTickCount();
    while (IsWindow(hwnd_) && presents < 1000) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_KEYDOWN && presentsAtKey < 0) {
          presentsAtKey = presents;
          tickAtKey = m.time;
        }
        DispatchMessageA(&m);
      }
      if (!IsWindow(hwnd_)) break;
      winsys::PresentPixels(hwnd_, pixels, 1, 1, 1);
      ++presents;
    }
    EXPECT_EQ(presentsAtKey, 60);
    EXPECT_EQ(tickAtKey - start, 1000u);
    EXPECT_EQ(presents, 90);
  }
}

TEST_F(Input, GetMessageDoesNotWaitForeverOnNothing) {
  hwnd_ = Make();
  MSG m;
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
  std::string error;
  ASSERT_TRUE(winsys::test::LoadScript("30 key F3\n", &error));
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);  // waits, on virtual time, for the scripted key
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_F3));
  EXPECT_GE(winsys::test::FramesElapsed(), 30u);
}

TEST_F(Input, EventsWaitForAWindow) {
  std::string error;
  ASSERT_TRUE(winsys::test::LoadScript("0 key F2\n", &error));
  MSG m;
  for (int i = 0; i < 10; ++i) PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
  hwnd_ = MakeShown();
  Pump();
  ExpectSequence({{WM_KEYDOWN, VK_F2}, {WM_KEYUP, VK_F2}}, Only(kKeys));
}

}  // namespace
}  // namespace wintest
