// The message queue: sent and posted messages, retrieval with its priority
// order (posted, quit, paint, timers), translation, dispatch, accelerators,
// timers and the input that backends hand in.
#include <algorithm>
#include <cstdio>

#include "platform/win32/layer.h"

namespace winsys::detail {
namespace {

// Bounds of 0 and 0 mean no filter; otherwise both ends are included.
bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

// A null filter accepts everything, and a filter of -1 accepts only messages that belong to no
// window.
bool WindowMatches(HWND filter, HWND target) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return target == nullptr;
  return filter == target;
}

bool IsKeyMessage(UINT m) {
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// Bit 0x80 says the key is held and bit 0x01 is its toggle. The toggle flips only when the key
// goes from up to down, so auto-repeat leaves it alone: from 0x00, press gives 0x81, release 0x01,
// the next press 0x80, release 0x00.
void ApplyKey(std::array<BYTE, 256>& keys, UINT vk, bool down) {
  auto set = [&](UINT k) {
    if (down) {
      if (!(keys[k] & 0x80)) keys[k] ^= 0x01;
      keys[k] |= 0x80;
    } else {
      keys[k] &= static_cast<BYTE>(~0x80);
    }
  };
  set(vk & 0xFF);
  // A left or right modifier also drives its general key, because the modifier tests in this file
  // read VK_SHIFT, VK_CONTROL and VK_MENU.
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      set(VK_SHIFT);
      break;
    case VK_LCONTROL:
    case VK_RCONTROL:
      set(VK_CONTROL);
      break;
    case VK_LMENU:
    case VK_RMENU:
      set(VK_MENU);
      break;
    default:
      break;
  }
}

ULONGLONG MsToCounter(UINT ms) {
  const ULONGLONG f = Layer().backend->ClockFrequency();
  // Multiplying before dividing keeps the precision: 15 ms at 10,000,000 ticks per second gives
  // 150,000 ticks.
  return static_cast<ULONGLONG>(ms) * f / 1000;
}

// Scan codes of the common keys (set 1), for the lParam of key messages.
UINT ScanCode(UINT vk) {
  static const char* const kRows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const UINT kStarts[] = {0x02, 0x10, 0x1E, 0x2C};
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    for (int r = 0; r < 4; ++r) {
      for (int i = 0; kRows[r][i]; ++i) {
        // Codes run on along a row: W is the second key of the row starting at 0x10, so it gets
        // 0x11, and 0 comes after 9 as 0x0B.
        if (static_cast<UINT>(kRows[r][i]) == vk) return kStarts[r] + static_cast<UINT>(i);
      }
    }
  }
  // F1 to F10 are consecutive from 0x3B; F11 and F12 lie outside that run and are listed below.
  if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
  switch (vk) {
    case VK_ESCAPE:
      return 0x01;
    case VK_BACK:
      return 0x0E;
    case VK_TAB:
      return 0x0F;
    case VK_RETURN:
      return 0x1C;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return 0x1D;
    case VK_SHIFT:
    case VK_LSHIFT:
      return 0x2A;
    case VK_RSHIFT:
      return 0x36;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return 0x38;
    case VK_SPACE:
      return 0x39;
    case VK_F11:
      return 0x57;
    case VK_F12:
      return 0x58;
    case VK_HOME:
      return 0x47;
    case VK_UP:
      return 0x48;
    case VK_PRIOR:
      return 0x49;
    case VK_LEFT:
      return 0x4B;
    case VK_RIGHT:
      return 0x4D;
    case VK_END:
      return 0x4F;
    case VK_DOWN:
      return 0x50;
    case VK_NEXT:
      return 0x51;
    case VK_INSERT:
      return 0x52;
    case VK_DELETE:
      return 0x53;
    default:
      return 0;
  }
}

// These keys share a scan code with another key, as right Ctrl does with left Ctrl (0x1D).
// InputKey sets bit 24 of lParam for them so that a receiver can tell them apart.
bool IsExtendedKey(UINT vk) {
  switch (vk) {
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_DIVIDE:
      return true;
    default:
      return false;
  }
}

// Gives the character a key press produces with a US layout, or -1 for none. The caller supplies
// the modifiers, so the result depends on no shared state.
int CharForKey(UINT vk, bool shift, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives control codes 1 to 26: Ctrl+C is 3. Shift makes no difference then.
    if (ctrl) return static_cast<int>(vk - 'A' + 1);
    return shift ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  }
  // With Ctrl held, keys other than letters give no character, and that includes Return and Escape
  // below.
  if (ctrl) return -1;
  if (vk >= '0' && vk <= '9') {
    // Indexed by digit, so the string starts with the shifted 0: Shift+2 picks index 2, '@'.
    static const char kShifted[] = ")!@#$%^&*(";
    return shift ? kShifted[vk - '0'] : static_cast<int>(vk);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<int>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_ESCAPE:
      return 0x1B;
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return '\t';
    case VK_OEM_MINUS:
      return shift ? '_' : '-';
    case VK_OEM_PLUS:
      return shift ? '+' : '=';
    case VK_OEM_COMMA:
      return shift ? '<' : ',';
    case VK_OEM_PERIOD:
      return shift ? '>' : '.';
    case VK_OEM_1:
      return shift ? ':' : ';';
    case VK_OEM_2:
      return shift ? '?' : '/';
    case VK_OEM_3:
      return shift ? '~' : '`';
    case VK_OEM_4:
      return shift ? '{' : '[';
    case VK_OEM_5:
      return shift ? '|' : '\\';
    case VK_OEM_6:
      return shift ? '}' : ']';
    case VK_OEM_7:
      return shift ? '"' : '\'';
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    default:
      return -1;
  }
}

bool Down(const std::array<BYTE, 256>& keys, UINT vk) { return (keys[vk] & 0x80) != 0; }

// Finds the top-level popup of `bar` that holds command `id` (any depth).
int PopupHolding(HMENU bar, UINT id) {
  Menu* m = FindMenu(bar);
  if (!m) return -1;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if ((it.flags & MF_POPUP) && FindEnabledCommand(it.popup, id, 0)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// Calls the window procedure directly on the caller's stack, without the queue. A window that is
// unknown or has no procedure yields 0.
LRESULT Send(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !w->proc) return 0;
  // Taken out of the record before the call, since the procedure may destroy its own window.
  const WNDPROC proc = w->proc;
  return proc(hWnd, msg, wParam, lParam);
}

// Appends to the queue, stamping the time and mouse position of the moment of posting, not of
// retrieval. The input mark matters later: PeekMessageA updates the key state only from marked
// entries.
void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool input) {
  State& s = Layer();
  State::Queued q;
  q.msg.hwnd = hWnd;
  q.msg.message = msg;
  q.msg.wParam = wParam;
  q.msg.lParam = lParam;
  q.msg.time = TickNow();
  q.msg.pt = s.mouse;
  q.input = input;
  s.queue.push_back(q);
}

void RemoveWindowMessages(HWND hWnd) {
  auto& q = Layer().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [&](const State::Queued& e) { return e.msg.hwnd == hWnd; }),
          q.end());
}

// Chooses the window that receives input: the active one, else the one last shown, else a
// top-level window not being destroyed. Null means there is nobody to receive it.
HWND InputTarget() {
  State& s = Layer();
  if (s.active && FindWindowRecord(s.active)) return s.active;
  if (s.lastShown && FindWindowRecord(s.lastShown)) return s.lastShown;
  HWND last = nullptr;
  for (auto& [value, w] : s.windows) {
    // Each hit overwrites the one before, so the last in the table's order is taken.
    if ((w.style & WS_CHILD) == 0 && !w.destroying) last = w.handle;
  }
  return last;
}

// Turns a key change from a backend into a queued message. The asynchronous key state changes at
// once, even without a target window; the state behind GetKeyState follows only when the message
// is removed from the queue.
void InputKey(UINT vk, bool down) {
  State& s = Layer();
  vk &= 0xFF;
  // Read before ApplyKey changes it, as it decides the auto-repeat bit below.
  const bool wasDown = Down(s.asyncKeys, vk);
  ApplyKey(s.asyncKeys, vk, down);
  const HWND target = InputTarget();
  if (!target) return;
  const bool alt = Down(s.asyncKeys, VK_MENU);
  const bool ctrl = Down(s.asyncKeys, VK_CONTROL);
  // Alt without Ctrl makes a system key, and F10 is one by itself. When Alt itself is released its
  // held bit is already clear, so the test on vk is what still reports a system key-up.
  const bool sys = (alt && !ctrl) || vk == VK_F10 || (vk == VK_MENU && !ctrl);
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Alt released after it was used with another key still reports a
  // system key-up, as the platform does.
  LPARAM lp = 1 | (static_cast<LPARAM>(ScanCode(vk)) << 16);
  // Bit 24 marks an extended key, 29 Alt held, 30 key was down before, 31 release. Enter (scan
  // code 0x1C) gives 0x001C0001 when pressed, 0x401C0001 when repeated and 0xC01C0001 when
  // released; pressed with Alt it gives 0x201C0001.
  if (IsExtendedKey(vk)) lp |= 1L << 24;
  if (alt && !ctrl) lp |= 1L << 29;
  if (!down || wasDown) lp |= 1L << 30;
  if (!down) lp |= static_cast<LPARAM>(1UL << 31);
  Post(target, msg, vk, lp, true);
}

void InputMouse(UINT message, int clientX, int clientY) {
  State& s = Layer();
  const HWND target = InputTarget();
  if (!target) return;
  POINT p{clientX, clientY};
  ClientToScreen(target, &p);
  // Compared in screen coordinates against the last position, which must happen before s.mouse is
  // overwritten.
  const bool moved = p.x != s.mouse.x || p.y != s.mouse.y || s.mouseWindow != target;
  if (message == WM_LBUTTONDOWN) ApplyKey(s.asyncKeys, VK_LBUTTON, true);
  if (message == WM_LBUTTONUP) ApplyKey(s.asyncKeys, VK_LBUTTON, false);
  // Built after the button change above, so a button-down message already shows MK_LBUTTON and a
  // button-up message no longer does.
  WPARAM buttons = 0;
  if (Down(s.asyncKeys, VK_LBUTTON)) buttons |= MK_LBUTTON;
  if (Down(s.asyncKeys, VK_SHIFT)) buttons |= MK_SHIFT;
  if (Down(s.asyncKeys, VK_CONTROL)) buttons |= MK_CONTROL;
  const LPARAM lp = MAKELPARAM(clientX, clientY);
  if (message != WM_MOUSEMOVE && moved) {
    // Set before posting, because Post copies s.mouse into the message.
    s.mouse = p;
    s.mouseWindow = target;
    // A click at a new place is preceded by a move to it, carrying the buttons as they were before
    // the click: left button up ahead of a press, still held ahead of a release.
    const WPARAM before = (buttons & ~static_cast<WPARAM>(MK_LBUTTON)) |
                          (message == WM_LBUTTONUP ? static_cast<WPARAM>(MK_LBUTTON) : 0);
    Post(target, WM_MOUSEMOVE, before, lp, true);
  }
  s.mouse = p;
  s.mouseWindow = target;
  Post(target, message, buttons, lp, true);
}

void InputSysCommand(UINT command) {
  const HWND target = InputTarget();
  if (target) Post(target, WM_SYSCOMMAND, command, 0, true);
}

void InputActivate(bool active) {
  const HWND target = InputTarget();
  if (!target) return;
  if (active) {
    Window* w = FindWindowRecord(target);
    if (w && w->minimised) return;  // a minimised window comes back through SC_RESTORE
    Activate(target);
  } else {
    // Alt held while the focus leaves (Alt+Tab) is no menu key when it
    // comes up.
    for (auto& [value, w] : Layer().windows) {
      w.altAlone = false;
      w.f10Down = false;
    }
    DeactivateApp(false);
  }
}

void InputResize(int clientWidth, int clientHeight) {
  const HWND target = InputTarget();
  Window* w = FindWindowRecord(target);
  if (!w) return;
  // The size travels in the window record, as the message has no room for it. If several resizes
  // are queued, each reads the latest values.
  w->sizeTargetW = std::max(clientWidth, 0);
  w->sizeTargetH = std::max(clientHeight, 0);
  Post(target, WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT, 0, true);
}

void InputPlace(HWND window, const RECT& client, bool maximised) {
  Window* w = FindWindowRecord(window);
  if (!w || (w->style & WS_CHILD) || w->minimised) return;
  // Several places reported before the command is handled share one message; only the stored
  // values are renewed.
  const bool posted = w->placePending;
  w->placePending = true;
  w->placeClient = client;
  w->placeMaximised = maximised;
  if (posted) return;  // the command on its way takes the latest place
  const RECT now = ClientRectScreen(*w);
  // A change of the maximised state comes first, then a change of size, and a plain move is what
  // remains. A window going from 640x480 to 800x600 gets SC_SIZE even if it also moved; with the
  // same size it gets SC_MOVE.
  UINT command = SC_MOVE;
  if (maximised && !w->maximised) {
    command = SC_MAXIMIZE;
  } else if (!maximised && w->maximised) {
    command = SC_RESTORE;
  } else if (client.right - client.left != now.right - now.left ||
             client.bottom - client.top != now.bottom - now.top) {
    command = SC_SIZE | WMSZ_BOTTOMRIGHT;
  }
  Post(window, WM_SYSCOMMAND, command, 0, true);
}

BOOL InputMenuCommand(UINT id) {
  const HWND target = InputTarget();
  Window* w = FindWindowRecord(target);
  if (!w) return FALSE;
  // Without a menu bar the window may draw menus of its own: it is asked.
  if (!w->menu) return Send(target, WM_CHOOSECOMMAND, id, 0) != 0 ? TRUE : FALSE;
  // An entry that is missing, greyed or under a greyed popup is refused before the window hears
  // anything.
  if (!FindEnabledCommand(w->menu, id, 0)) return FALSE;
  RunMenuLoop(target, id);
  return TRUE;
}

// Sends the notifications of a menu session without waiting for the user. A command of 0 runs
// through them without choosing anything.
void RunMenuLoop(HWND hWnd, UINT commandToChoose) {
  Window* w = FindWindowRecord(hWnd);
  if (!w || !w->menu || !FindMenu(w->menu)) return;
  // Kept in a local because w may dangle after the first Send; for the same reason the window is
  // looked up again before each later step.
  const HMENU bar = w->menu;
  Send(hWnd, WM_ENTERMENULOOP, FALSE, 0);
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  if (commandToChoose != 0 && FindWindowRecord(hWnd)) {
    // Searched only after WM_INITMENU, whose handler may enable, grey or rebuild entries.
    const int pos = PopupHolding(bar, commandToChoose);
    if (pos >= 0) {
      const HMENU popup = GetSubMenu(bar, pos);
      Send(hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(pos, 0));
    }
  }
  if (FindWindowRecord(hWnd)) Send(hWnd, WM_EXITMENULOOP, FALSE, 0);
  // Posted rather than sent, so the command arrives through the queue after the loop has been
  // reported as ended.
  if (commandToChoose != 0 && FindWindowRecord(hWnd))
    Post(hWnd, WM_COMMAND, MAKEWPARAM(commandToChoose, 0), 0);
}

}  // namespace winsys::detail

using namespace winsys::detail;

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!FindWindowRecord(hWnd)) {
    Layer().lastError = 1400;
    return 0;
  }
  return Send(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A null window is allowed: the message is queued without one, and a filter of -1 retrieves it.
  // DispatchMessageA does not deliver such a message to a window procedure.
  if (hWnd && !FindWindowRecord(hWnd)) {
    Layer().lastError = 1400;
    return FALSE;
  }
  Post(hWnd, Msg, wParam, lParam);
  return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
  State& s = Layer();
  // A flag instead of a queue entry, so matching queued messages are delivered first. A second
  // call before retrieval replaces the exit code.
  s.quitPosted = true;
  s.quitCode = nExitCode;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT lo, UINT hi, UINT remove) {
  State& s = Layer();
  if (!lpMsg) return FALSE;
  // Pumped before the scan, so that input arriving now can be returned by this same call.
  s.backend->PumpInput(s.modalDepth > 0);
  const bool take = (remove & PM_REMOVE) != 0;

  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    // Entries that fail the filter stay in the queue in their order.
    if (!WindowMatches(hWnd, it->msg.hwnd) || !InRange(it->msg.message, lo, hi)) continue;
    *lpMsg = it->msg;
    if (take) {
      // The state behind GetKeyState advances here, in step with the messages the program has
      // taken, while the asynchronous state may already be ahead. Messages without the input mark
      // leave it alone, and so does a peek without removal.
      if (it->input && IsKeyMessage(it->msg.message)) {
        const bool down = it->msg.message == WM_KEYDOWN || it->msg.message == WM_SYSKEYDOWN;
        ApplyKey(s.keys, static_cast<UINT>(it->msg.wParam), down);
        // Any other key pressed with Alt makes Alt a modifier, also a key
        // that an accelerator takes before the default procedure sees it
        // (Alt+Enter): its release then opens no menu.
        if (down && it->msg.wParam != VK_MENU) {
          if (Window* w = FindWindowRecord(it->msg.hwnd)) w->altAlone = false;
        }
      }
      if (it->input && (it->msg.message == WM_LBUTTONDOWN || it->msg.message == WM_LBUTTONUP)) {
        ApplyKey(s.keys, VK_LBUTTON, it->msg.message == WM_LBUTTONDOWN);
      }
      s.queue.erase(it);
    }
    return TRUE;
  }

  // The window filter does not apply to WM_QUIT, only the message range does. The flag is cleared
  // on removal, so a plain peek can see it again.
  if (s.quitPosted && InRange(WM_QUIT, lo, hi)) {
    *lpMsg = MSG{};
    lpMsg->message = WM_QUIT;
    lpMsg->wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(s.quitCode));
    lpMsg->time = TickNow();
    lpMsg->pt = s.mouse;
    if (take) s.quitPosted = false;
    return TRUE;
  }

  if (InRange(WM_PAINT, lo, hi)) {
    // Paint messages are made up from the window state and not queued. Taking one leaves
    // needsPaint set, so the window is reported again until something else clears it.
    for (auto& [value, w] : s.windows) {
      if (w.visible && !w.minimised && w.needsPaint && !w.destroying && WindowMatches(hWnd, w.handle)) {
        *lpMsg = MSG{w.handle, WM_PAINT, 0, 0, TickNow(), s.mouse};
        return TRUE;
      }
    }
  }

  if (InRange(WM_TIMER, lo, hi) && !s.timers.empty()) {
    const ULONGLONG now = ClockNow();
    Timer* best = nullptr;
    for (Timer& t : s.timers) {
      // The timer overdue the longest wins; on a tie the earlier one in the list does.
      if (t.due <= now && WindowMatches(hWnd, t.window) && (!best || t.due < best->due)) best = &t;
    }
    if (best) {
      *lpMsg =
          MSG{best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), TickNow(), s.mouse};
      // Counted from now, not from the missed due time, so lost periods are not made up: a 100 ms
      // timer polled 350 ms late fires once.
      if (take) best->due = now + MsToCounter(best->elapse);
      return TRUE;
    }
  }

  s.backend->Idle();
  return FALSE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT lo, UINT hi) {
  State& s = Layer();
  if (!lpMsg) return -1;
  // The filter value -1 is not a window, so it is exempt from the lookup.
  if (hWnd && hWnd != reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)) && !FindWindowRecord(hWnd)) {
    s.lastError = 1400;
    return -1;
  }
  for (;;) {
    if (PeekMessageA(lpMsg, hWnd, lo, hi, PM_REMOVE)) return lpMsg->message == WM_QUIT ? 0 : 1;
    // With no source left that could produce a message, the loop would spin for ever, so the call
    // fails with -1 instead. The filter is not considered here: a timer of another window keeps
    // the loop going.
    bool canArrive = !s.timers.empty() || s.backend->InputPending() || s.quitPosted || !s.queue.empty();
    if (!canArrive) {
      DebugOutput("winsys: GetMessageA: nothing left to wait for (no timer, no queued or scripted input)\n");
      s.lastError = ERROR_INVALID_PARAMETER;
      return -1;
    }
  }
}

BOOL WINAPI TranslateMessage(const MSG* m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
  State& s = Layer();
  const bool shift = Down(s.keys, VK_SHIFT);
  const bool ctrl = Down(s.keys, VK_CONTROL);
  const int ch = CharForKey(static_cast<UINT>(m->wParam), shift, ctrl);
  // TRUE means that a key-down message was seen, not that a character came out of it.
  if (ch < 0) return TRUE;
  State::Queued q;
  q.msg = *m;
  q.msg.message = m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  q.msg.wParam = static_cast<WPARAM>(ch);
  // Put at the front, so the character is retrieved before messages already waiting, right behind
  // its key-down.
  s.queue.push_front(q);
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* m) {
  if (!m) return 0;
  State& s = Layer();
  // A nonzero lParam is the timer's callback. It is called only while a timer with the same
  // window, id and callback still exists; a message left over from a killed timer is dropped.
  if (m->message == WM_TIMER && m->lParam != 0) {
    for (const Timer& t : s.timers) {
      if (t.window == m->hwnd && t.id == m->wParam && t.proc &&
          reinterpret_cast<LPARAM>(t.proc) == m->lParam) {
        // Copied first, because the callback may set or kill timers and so change the list that t
        // refers to. The loop is left straight after the call.
        const TIMERPROC proc = t.proc;
        proc(m->hwnd, WM_TIMER, m->wParam, TickNow());
        return 0;
      }
    }
    return 0;
  }
  if (!m->hwnd || !FindWindowRecord(m->hwnd)) return 0;
  return Send(m->hwnd, m->message, m->wParam, m->lParam);
}

int WINAPI TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG m) {
  State& s = Layer();
  if (!m || !hAccTable || !FindWindowRecord(hWnd)) return 0;
  auto it = s.accels.find(HandleValue(hAccTable));
  if (it == s.accels.end()) return 0;
  const bool keyMsg = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
  const bool charMsg = m->message == WM_CHAR || m->message == WM_SYSCHAR;
  if (!keyMsg && !charMsg) return 0;
  const bool shift = Down(s.keys, VK_SHIFT);
  const bool ctrl = Down(s.keys, VK_CONTROL);
  const bool alt = Down(s.keys, VK_MENU) || (m->lParam & (1L << 29)) != 0;
  for (const ACCEL& a : it->second) {
    const bool virt = (a.fVirt & FVIRTKEY) != 0;
    // Virtual-key entries match key-down messages only, and character entries match character
    // messages only.
    if (virt != keyMsg) continue;
    if (a.key != static_cast<WORD>(m->wParam)) continue;
    if (virt) {
      // The modifiers must agree exactly, so an entry for Ctrl+S does not fire on Ctrl+Shift+S.
      if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
          ((a.fVirt & FALT) != 0) != alt)
        continue;
    } else if (((a.fVirt & FALT) != 0) != (m->message == WM_SYSCHAR)) {
      // For characters only Alt is compared, through WM_SYSCHAR, as Shift and Ctrl have already
      // shaped the character.
      continue;
    }
    // First match wins. An entry for a greyed menu command is swallowed.
    Window* w = FindWindowRecord(hWnd);
    if (w && w->menu && FindMenu(w->menu)) {
      const UINT state = GetMenuState(w->menu, a.cmd, MF_BYCOMMAND);
      // The value for "not in the menu" has every bit set, the grey bits too, so it is ruled out
      // first; a command absent from the menu is still sent.
      if (state != 0xFFFFFFFFu && (state & (MF_GRAYED | MF_DISABLED))) return 1;
    }
    // The high word 1 tells the window that an accelerator chose the command; RunMenuLoop posts 0
    // there.
    Send(hWnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

SHORT WINAPI GetKeyState(int nVirtKey) {
  const BYTE k = Layer().keys[static_cast<std::size_t>(nVirtKey) & 0xFF];
  // Bit 0x8000 makes the SHORT negative while the key is held, so callers can test for less than
  // zero.
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
  const BYTE k = Layer().asyncKeys[static_cast<std::size_t>(vKey) & 0xFF];
  return static_cast<SHORT>((k & 0x80) ? 0x8000 : 0);
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  State& s = Layer();
  if (hWnd && !FindWindowRecord(hWnd)) {
    s.lastError = 1400;
    return 0;
  }
  // Keeps the period between 10 ms and 0x7FFFFFFF ms; a request for 0 becomes 10.
  if (uElapse < 10) uElapse = 10;
  if (uElapse > 0x7FFFFFFF) uElapse = 0x7FFFFFFF;
  UINT_PTR id = nIDEvent;
  if (!hWnd) {
    bool exists = false;
    for (const Timer& t : s.timers)
      exists = exists || (t.window == nullptr && t.id == nIDEvent && nIDEvent != 0);
    // Without a window the caller's id counts only if it names an existing timer, which is then
    // reset. Otherwise a fresh id is handed out: asking for 5 when there is no such timer returns
    // the next counter value, not 5. Zero is skipped, as it would read as failure.
    if (!exists) {
      id = s.nextThreadTimerId++;
      if (id == 0) id = s.nextThreadTimerId++;
    }
  }
  for (Timer& t : s.timers) {
    // Setting a timer again replaces its period and callback and restarts the wait, instead of
    // adding a second one.
    if (t.window == hWnd && t.id == id) {
      t.elapse = uElapse;
      t.proc = lpTimerFunc;
      t.due = ClockNow() + MsToCounter(uElapse);
      // A window timer may have id 0, but a result of 0 means failure, so 1 is returned. The
      // stored id stays 0, and KillTimer must be given 0.
      return hWnd ? (id ? id : 1) : id;
    }
  }
  Timer t;
  t.window = hWnd;
  t.id = id;
  t.elapse = uElapse;
  t.proc = lpTimerFunc;
  t.due = ClockNow() + MsToCounter(uElapse);
  s.timers.push_back(t);
  return hWnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  State& s = Layer();
  auto it = std::find_if(s.timers.begin(), s.timers.end(),
                         [&](const Timer& t) { return t.window == hWnd && t.id == uIDEvent; });
  if (it == s.timers.end()) return FALSE;
  s.timers.erase(it);
  return TRUE;
}
