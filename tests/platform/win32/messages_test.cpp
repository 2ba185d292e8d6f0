// Message-queue semantics as tables of expected message sequences: what is
// sent inside a call, what is posted and retrieved later, timers, quit.
#include <gtest/gtest.h>

#include "tests/platform/win32/recorder.h"

namespace wintest {
namespace {

using Messages = LayerTest;

// Drives windows of the headless layer and compares the messages their procedure receives, in
// order, with short tables. A typical test creates a window, clears the log, makes one call and
// compares, so that only that call's messages count. Messages sent inside a call are in the log
// when it returns; posted ones show up only once the queue is read and dispatched. Time is
// virtual: timers come due when a test advances frames or a message box stays open.
TEST_F(Messages, CreationSendsItsMessagesInsideTheCall) {
  struct Case {
    const char* name;
    DWORD style;
    std::vector<Expect> want;
  };
  const std::vector<Case> cases = {
      {"hidden",
       kStyle,
       {{WM_GETMINMAXINFO}, {WM_NCCREATE}, {WM_CREATE}, {WM_SIZE, SIZE_RESTORED}, {WM_MOVE}}},
      {"visible",
       kStyle | WS_VISIBLE,
       {{WM_GETMINMAXINFO},
        {WM_NCCREATE},
        {WM_CREATE},
        {WM_SIZE, SIZE_RESTORED},
        {WM_MOVE},
        {WM_SHOWWINDOW, TRUE},
        {WM_ACTIVATEAPP, TRUE},
        {WM_ACTIVATE, WA_ACTIVE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window of the case before is not destroyed, so each case starts from a fresh layer and
    // registers the class again.
    winsys::test::Reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Rec";
    RegisterClassA(&wc);
    Log().clear();
    HWND h = Make(c.style);
    ExpectSequence(c.want, Log());
    // The first WM_SIZE reports the client size: 648 x 518 minus frame and caption.
    ASSERT_GE(Log().size(), 4u);
    // Index 3 is WM_SIZE, after the three messages that come before it. A frame of 4 on each side
    // and a caption of 19 give 648 - 8 = 640 and 518 - 8 - 19 = 491.
    EXPECT_EQ(Log()[3].lParam, MAKELPARAM(640, 491));
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 491);
  }
}

TEST_F(Messages, FailedCreationReturnsNull) {
  // The -1 from WM_CREATE refuses the window; other messages go on to the default handling.
  // Creation then skips WM_SIZE and WM_MOVE and tears the window down before it returns null.
  Hook() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_CREATE) return false;
    *r = -1;
    return true;
  };
  EXPECT_EQ(CreateWindowExA(0, "Rec", "t", kStyle, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  ExpectSequence({{WM_GETMINMAXINFO}, {WM_NCCREATE}, {WM_CREATE}, {WM_DESTROY}, {WM_NCDESTROY}}, Log());
  EXPECT_EQ(
      CreateWindowExA(0, "NoSuchClass", "t", kStyle, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr),
      nullptr);
}

TEST_F(Messages, PostedMessagesArriveAfterTheSentOnes) {
  Hook() = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_CREATE) PostMessageA(h, WM_USER, 7, 0);
    return false;
  };
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  ExpectSequence({{WM_GETMINMAXINFO}, {WM_NCCREATE}, {WM_CREATE}, {WM_SIZE}, {WM_MOVE}}, Log());
  Log().clear();
  EXPECT_EQ(Pump(), (std::vector<UINT>{WM_USER}));
  ExpectSequence({{WM_USER, 7}}, Log());
}

TEST_F(Messages, SetWindowPosSendsMoveAndSizeForWhatChanged) {
  struct Case {
    const char* name;
    int x, y, cx, cy;
    UINT flags;
    std::vector<Expect> want;
  };
  // Make places windows at 100, 100 with 648 by 518, so the last two cases ask for the geometry
  // the window already has and get no move or size. WM_GETMINMAXINFO comes only in the cases where
  // the size changes.
  const std::vector<Case> cases = {
      {"move only", 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER, {{WM_MOVE}}},
      {"size only",
       0,
       0,
       400,
       300,
       SWP_NOMOVE | SWP_NOZORDER,
       {{WM_GETMINMAXINFO}, {WM_SIZE, SIZE_RESTORED}}},
      {"both", 5, 5, 500, 400, SWP_NOZORDER, {{WM_GETMINMAXINFO}, {WM_MOVE}, {WM_SIZE, SIZE_RESTORED}}},
      {"nothing changes", 100, 100, 648, 518, SWP_NOZORDER, {}},
      {"show",
       100,
       100,
       648,
       518,
       SWP_NOZORDER | SWP_SHOWWINDOW,
       {{WM_SHOWWINDOW, TRUE}, {WM_ACTIVATEAPP, TRUE}, {WM_ACTIVATE, WA_ACTIVE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND h = Make();
    Log().clear();
    EXPECT_TRUE(SetWindowPos(h, nullptr, c.x, c.y, c.cx, c.cy, c.flags));
    ExpectSequence(c.want, Log());
    DestroyWindow(h);
  }
}

TEST_F(Messages, SizeMessageCarriesTheNewClientSizeAndMoveTheClientOrigin) {
  HWND h = Make();
  Log().clear();
  SetWindowPos(h, nullptr, 50, 60, 408, 327, SWP_NOZORDER);
  ASSERT_EQ(Log().size(), 3u);
  // Entry 0 is WM_GETMINMAXINFO. The client origin is 50 + 4 = 54 and 60 + 4 + 19 = 83; the client
  // size is 408 - 8 = 400 by 327 - 8 - 19 = 300.
  EXPECT_EQ(Log()[1].lParam, MAKELPARAM(54, 83));  // frame 4, caption 19
  EXPECT_EQ(Log()[2].lParam, MAKELPARAM(400, 300));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.bottom, 60 + 327);
  POINT p{0, 0};
  ClientToScreen(h, &p);
  EXPECT_EQ(p.x, 54);
  EXPECT_EQ(p.y, 83);
}

TEST_F(Messages, StyleChangesReachTheFrameAtTheNextSetWindowPos) {
  HWND h = Make();
  SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(kStyle & ~WS_THICKFRAME));
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 640);  // frame not recomputed yet
  // With the old frame of 4 the client width would now be 638; the dialog frame gives 646 - 6 =
  // 640.
  SetWindowPos(h, nullptr, 0, 0, 646, 516, SWP_NOZORDER);
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 640);  // dialog frame of 3
  EXPECT_EQ(r.bottom, 516 - 3 - 3 - 19);
}

TEST_F(Messages, SetMenuShrinksTheClientArea) {
  HWND h = Make();
  HMENU bar = CreateMenu();
  Log().clear();
  // The outer size stays the same, and the bar takes a row of 19 even though it has no entries.
  // That moves the client origin down, hence WM_MOVE, and cuts the client height to 472.
  ASSERT_TRUE(SetMenu(h, bar));
  ExpectSequence({{WM_MOVE}, {WM_SIZE, SIZE_RESTORED}}, Log());
  EXPECT_EQ(Log()[1].lParam, MAKELPARAM(640, 491 - 19));
  EXPECT_EQ(GetMenu(h), bar);
  Log().clear();
  SetMenu(h, bar);
  ExpectSequence({}, Log());
}

TEST_F(Messages, ShowAndUpdatePaintInsideTheCall) {
  HWND h = Make();
  Log().clear();
  ShowWindow(h, SW_SHOWDEFAULT);
  UpdateWindow(h);
  // WM_ERASEBKGND follows WM_PAINT in the log because it is sent while the default procedure
  // handles the paint.
  ExpectSequence(
      {{WM_SHOWWINDOW, TRUE}, {WM_ACTIVATEAPP, TRUE}, {WM_ACTIVATE, WA_ACTIVE}, {WM_PAINT}, {WM_ERASEBKGND}},
      Log());
  Log().clear();
  UpdateWindow(h);  // validated by the default handling: nothing more to paint
  ExpectSequence({}, Log());
  EXPECT_TRUE(Pump().empty());
}

TEST_F(Messages, UnvalidatedWindowGetsPaintFromTheQueue) {
  HWND h = Make();
  ShowWindow(h, SW_SHOW);
  Log().clear();
  // The default procedure validates the window during dispatch; otherwise the queue would keep
  // offering WM_PAINT and Pump would not end.
  EXPECT_EQ(Pump(), (std::vector<UINT>{WM_PAINT}));
  ExpectSequence({{WM_PAINT}, {WM_ERASEBKGND}}, Log());
}

TEST_F(Messages, DestroyingTheActiveWindowDeactivatesAndPostsQuitFromDestroy) {
  Hook() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_DESTROY) PostQuitMessage(555);
    return false;
  };
  HWND h = MakeShown();
  PostMessageA(h, WM_USER, 0, 0);
  EXPECT_TRUE(DestroyWindow(h));
  ExpectSequence({{WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, FALSE}, {WM_DESTROY}, {WM_NCDESTROY}}, Log());
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(h));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // the window's own posted message went with it
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 555u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, QuitComesAfterPostedMessagesAndEndsAGetMessageLoop) {
  HWND h = Make();
  PostQuitMessage(3);
  PostMessageA(h, WM_USER, 1, 0);
  PostMessageA(h, WM_USER, 2, 0);
  std::vector<WPARAM> got;
  MSG m;
  BOOL r;
  // WM_QUIT makes GetMessageA return 0, so the loop ends before the exit code 3 could be added to
  // got.
  while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) {
    got.push_back(m.wParam);
    DispatchMessageA(&m);
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
}

TEST_F(Messages, PeekWithoutRemoveLeavesTheMessage) {
  HWND h = Make();
  PostMessageA(h, WM_USER, 9, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
}

// The callback has no parameter for test data, so it records into globals. They outlive a test, so
// the tests that use TimerProc clear them first.
std::vector<std::pair<HWND, UINT_PTR>> g_timerCalls;
std::vector<DWORD> g_timerTicks;
void CALLBACK TimerProc(HWND h, UINT, UINT_PTR id, DWORD tick) {
  g_timerCalls.push_back({h, id});
  g_timerTicks.push_back(tick);
}

TEST_F(Messages, TimerProcRunsInsideDispatchOnVirtualTime) {
  g_timerCalls.clear();
  g_timerTicks.clear();
  HWND h = Make();
  const DWORD start = GetTickCount();
  ASSERT_EQ(SetTimer(h, 99, 100, TimerProc), 99u);
  Log().clear();
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  // Frames run at 60 to the second: five give about 83 ms, and the sixth reaches the 100 ms
  // period.
  winsys::test::AdvanceFrames(5);  // 83 ms: not yet
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  winsys::test::AdvanceFrames(1);  // 100 ms
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_TRUE(g_timerCalls.empty());  // not before dispatch
  DispatchMessageA(&m);
  ASSERT_EQ(g_timerCalls.size(), 1u);
  EXPECT_EQ(g_timerCalls[0].first, h);
  EXPECT_EQ(g_timerCalls[0].second, 99u);
  EXPECT_EQ(g_timerTicks[0], start + 100);
  ExpectSequence({}, Log());  // the procedure, not the window, got it
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(KillTimer(h, 99));
  EXPECT_FALSE(KillTimer(h, 99));
  winsys::test::AdvanceFrames(60);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, TimerWithoutProcGoesToTheWindow) {
  HWND h = Make();
  SetTimer(h, 5, 50, nullptr);
  Log().clear();
  winsys::test::AdvanceFrames(3);
  // Three frames make exactly the 50 ms period, so one message is due. The window is hidden, so no
  // paint joins it.
  EXPECT_EQ(Pump(), (std::vector<UINT>{WM_TIMER}));
  ExpectSequence({{WM_TIMER, 5}}, Log());
}

TEST_F(Messages, DestroyedWindowLosesItsTimers) {
  HWND h = Make();
  SetTimer(h, 1, 10, nullptr);
  DestroyWindow(h);
  winsys::test::AdvanceFrames(10);
  EXPECT_TRUE(Pump().empty());
}

TEST_F(Messages, SystemCommandsByTheDefaultProcedure) {
  HWND h = MakeShown();
  // On the way down WM_ACTIVATE comes before WM_ACTIVATEAPP; on the way back the order is
  // reversed. The 1 in the high word marks the window as minimised.
  SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ExpectSequence({{WM_SYSCOMMAND, SC_MINIMIZE},
                  {WM_MOVE},
                  {WM_SIZE, SIZE_MINIMIZED},
                  {WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1)},
                  {WM_ACTIVATEAPP, FALSE}},
                 Log());
  EXPECT_TRUE(IsIconic(h));
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 0);
  Log().clear();
  SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  ExpectSequence({{WM_SYSCOMMAND, SC_RESTORE},
                  {WM_MOVE},
                  {WM_SIZE, SIZE_RESTORED},
                  {WM_ACTIVATEAPP, TRUE},
                  {WM_ACTIVATE, WA_ACTIVE}},
                 Log());
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 748);
  Log().clear();
  // The default procedure does nothing for these two that the window would notice, so only the
  // commands themselves are logged.
  SendMessageA(h, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  SendMessageA(h, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  ExpectSequence({{WM_SYSCOMMAND, SC_SCREENSAVE}, {WM_SYSCOMMAND, SC_MONITORPOWER}}, Log());
  Log().clear();
  // The default procedure turns the command into WM_CLOSE and answers that by destroying the
  // window, which is deactivated first because it is active.
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  ExpectSequence({{WM_SYSCOMMAND, SC_CLOSE},
                  {WM_CLOSE},
                  {WM_ACTIVATE, WA_INACTIVE},
                  {WM_ACTIVATEAPP, FALSE},
                  {WM_DESTROY},
                  {WM_NCDESTROY}},
                 Log());
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Messages, MessageBoxKeepsDispatchingTimersWhileOpen) {
  g_timerCalls.clear();
  g_timerTicks.clear();
  HWND h = MakeShown();
  SetTimer(h, 99, 100, TimerProc);
  // A box open for 250 ms with a 100 ms timer gives calls at 100 and 200; the third would be due
  // at 300. They go to the callback, so the log holds only WM_USER.
  winsys::test::SetMessageBoxOpenTime(250);
  PostMessageA(h, WM_USER, 1, 0);
  const DWORD start = GetTickCount();
  EXPECT_EQ(MessageBoxA(h, "text", "caption", MB_OK), IDOK);
  EXPECT_GE(GetTickCount() - start, 250u);
  EXPECT_EQ(g_timerCalls.size(), 2u);
  ExpectSequence({{WM_USER, 1}}, Log());  // the posted message was dispatched by the box's loop
}

TEST_F(Messages, QuitDuringAMessageBoxIsPassedOn) {
  HWND h = MakeShown();
  winsys::test::SetMessageBoxOpenTime(100);
  // The quit is already pending when the box opens. The box's own loop must hand it on with its
  // exit code, or the program's main loop would not see it and end.
  PostQuitMessage(7);
  MessageBoxA(h, "x", "y", MB_OK);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
}

}  // namespace
}  // namespace wintest
