// The SDL backend's parts that need no display: the key map with its
// pairing of left and right keys, and the message-box layouts.
#include <gtest/gtest.h>

#include "platform/win32/sdl/boxes.h"
#include "platform/win32/sdl/keymap.h"
#include "platform/win32/windows.h"

namespace {

using winsys::sdl::KeyState;
using winsys::sdl::VirtualKey;

// Scancodes are USB HID usage ids.
constexpr int kA = 4, kZ = 29, k1 = 30, k0 = 39, kReturn = 40, kEscape = 41, kSpace = 44, kF1 = 58, kF10 = 67,
              kF12 = 69, kRight = 79, kUp = 82, kKpEnter = 88, kKp1 = 89, kKp0 = 98, kLCtrl = 224,
              kLShift = 225, kLAlt = 226, kRShift = 229, kRAlt = 230;

TEST(SdlKeys, ScancodesAndLayoutGiveVirtualKeys) {
  struct Case {
    int scancode;
    int keycode;
    UINT vk;
  };
  const Case cases[] = {
      {kA, 'a', 'A'},
      {kZ, 'z', 'Z'},
      {kA, 'q', 'Q'},  // AZERTY: the A place gives Q
      {kA, 0, 'A'},
      {k1, '1', '1'},
      {k0, '0', '0'},
      {kReturn, '\r', VK_RETURN},
      {kEscape, 27, VK_ESCAPE},
      {kSpace, ' ', VK_SPACE},
      {kF1, 0, VK_F1},
      {kF10, 0, VK_F10},
      {kF12, 0, VK_F12},
      {kRight, 0, VK_RIGHT},
      {kUp, 0, VK_UP},
      {kKpEnter, '\r', VK_RETURN},
      {kKp1, '1', VK_NUMPAD1},  // keypad digits stay keypad keys
      {kKp0, '0', VK_NUMPAD0},
      {kLCtrl, 0, VK_CONTROL},
      {kLShift, 0, VK_SHIFT},
      {kRShift, 0, VK_SHIFT},
      {kLAlt, 0, VK_MENU},
      {kRAlt, 0, VK_MENU},
      {0, 0, 0},
      {300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scancode);
    EXPECT_EQ(VirtualKey(c.scancode, c.keycode), c.vk);
  }
}

TEST(SdlKeys, PairedKeysHoldOneVirtualKeyAndRepeatsArePresses) {
  KeyState k;
  auto is = [](KeyState::Change c, UINT vk, bool down) { return c.vk == vk && c.down == down; };
  EXPECT_TRUE(is(k.Press(kLShift, 0), VK_SHIFT, true));
  EXPECT_EQ(k.Press(kRShift, 0).vk, 0u);  // Shift is already down
  EXPECT_EQ(k.Release(kLShift).vk, 0u);   // still held by the right one
  EXPECT_TRUE(is(k.Release(kRShift), VK_SHIFT, false));
  EXPECT_TRUE(is(k.Press(kA, 'a'), 'A', true));
  EXPECT_TRUE(is(k.Press(kA, 'a'), 'A', true));  // automatic repeat
  EXPECT_TRUE(is(k.Release(kA), 'A', false));
  EXPECT_EQ(k.Release(kA).vk, 0u);  // a release without a press
  EXPECT_EQ(k.Press(300, 0).vk, 0u);
  EXPECT_EQ(k.Release(9999).vk, 0u);
  // Focus lost with Alt and F4 down: both are released, once each.
  k.Press(kLAlt, 0);
  k.Press(kRAlt, 0);
  k.Press(kF1 + 3, 0);
  const std::vector<UINT> released = k.ReleaseAll();
  EXPECT_EQ(released, (std::vector<UINT>{VK_MENU, VK_F4}));
  EXPECT_EQ(k.Release(kLAlt).vk, 0u);
  EXPECT_TRUE(k.ReleaseAll().empty());
}

TEST(SdlBoxes, IconsButtonsAndAnswers) {
  using winsys::sdl::BoxIcon;
  using winsys::sdl::LayoutFor;
  const auto error = LayoutFor(MB_OK | MB_ICONERROR);
  EXPECT_EQ(error.icon, BoxIcon::Error);
  ASSERT_EQ(error.buttons.size(), 1u);
  EXPECT_EQ(error.buttons[0].answer, IDOK);
  EXPECT_TRUE(error.buttons[0].returnKey && error.buttons[0].escapeKey);
  EXPECT_EQ(error.closeAnswer, IDOK);

  const auto question = LayoutFor(MB_OKCANCEL | MB_ICONWARNING);
  EXPECT_EQ(question.icon, BoxIcon::Warning);
  ASSERT_EQ(question.buttons.size(), 2u);
  EXPECT_EQ(question.buttons[0].answer, IDOK);
  EXPECT_TRUE(question.buttons[0].returnKey);
  EXPECT_FALSE(question.buttons[0].escapeKey);
  EXPECT_EQ(question.buttons[1].answer, IDCANCEL);
  EXPECT_TRUE(question.buttons[1].escapeKey);
  EXPECT_EQ(question.closeAnswer, IDCANCEL);  // closing the box keeps the running configuration

  EXPECT_EQ(LayoutFor(MB_OK | MB_ICONINFORMATION).icon, BoxIcon::Information);
  EXPECT_EQ(LayoutFor(MB_OK).icon, BoxIcon::Plain);
  const auto yesNo = LayoutFor(MB_YESNO | MB_DEFBUTTON2);
  ASSERT_EQ(yesNo.buttons.size(), 2u);
  EXPECT_TRUE(yesNo.buttons[1].returnKey);
  EXPECT_EQ(yesNo.closeAnswer, IDNO);
  EXPECT_EQ(LayoutFor(MB_YESNO | MB_ICONQUESTION).icon, BoxIcon::Question);
}

// The drawn box: what clicks and keys answer, and that the picture follows
// the focus and the pressed button.
TEST(SdlBoxes, ClicksAndKeysAnswerWithThePressedButton) {
  using winsys::sdl::BoxView;
  auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
  BoxView box(MB_OKCANCEL | MB_ICONWARNING, "This new window size is too large for your desktop.\nSelect OK");
  ASSERT_EQ(box.Layout().buttons.size(), 2u);
  EXPECT_EQ(box.Pixels().size(), static_cast<std::size_t>(box.Width()) * static_cast<std::size_t>(box.Height()));
  const RECT ok = box.ButtonRect(0), cancel = box.ButtonRect(1);
  EXPECT_LT(ok.right, cancel.left);  // left to right, inside the box
  EXPECT_LE(cancel.right, box.Width());
  EXPECT_LE(cancel.bottom, box.Height());

  // A click answers only when the press and the release are on the same button.
  const POINT c = centre(cancel), o = centre(ok);
  EXPECT_EQ(box.MouseDown(c.x, c.y), 0);
  EXPECT_EQ(box.MouseUp(o.x, o.y), 0);
  EXPECT_EQ(box.MouseDown(5, 5), 0);
  EXPECT_EQ(box.MouseUp(c.x, c.y), 0);
  const std::vector<DWORD> before = box.Pixels();
  EXPECT_EQ(box.MouseDown(c.x, c.y), 0);
  EXPECT_NE(box.Pixels(), before);  // the pressed button looks pressed
  EXPECT_EQ(box.MouseUp(c.x, c.y), IDCANCEL);

  // Keys: Return presses the focused button (at first the default one), Tab
  // and the arrows move the focus round, Escape is Cancel, initials answer.
  BoxView keys(MB_OKCANCEL | MB_ICONWARNING, "text");
  EXPECT_EQ(keys.Focus(), 0);
  EXPECT_EQ(keys.Key(VK_RETURN, false), IDOK);
  EXPECT_EQ(keys.Key(VK_TAB, false), 0);
  EXPECT_EQ(keys.Focus(), 1);
  EXPECT_EQ(keys.Key(VK_SPACE, false), IDCANCEL);
  EXPECT_EQ(keys.Key(VK_RIGHT, false), 0);
  EXPECT_EQ(keys.Focus(), 0);
  EXPECT_EQ(keys.Key(VK_TAB, true), 0);
  EXPECT_EQ(keys.Focus(), 1);
  EXPECT_EQ(keys.Key(VK_ESCAPE, false), IDCANCEL);
  EXPECT_EQ(keys.Key('O', false), IDOK);
  EXPECT_EQ(keys.Key('X', false), 0);
  EXPECT_EQ(keys.Close(), IDCANCEL);

  // Yes/No has no Escape button; MB_DEFBUTTON2 puts the first focus on No.
  BoxView yesNo(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "");
  EXPECT_EQ(yesNo.Key(VK_ESCAPE, false), 0);
  EXPECT_EQ(yesNo.Key(VK_RETURN, false), IDNO);
  EXPECT_EQ(yesNo.Key('Y', false), IDYES);
}

// Text lines: line breaks, a final line break, and long lines broken at a
// blank; the box grows with its widest line and its number of lines.
TEST(SdlBoxes, TextSetsTheBoxSize) {
  using winsys::sdl::BoxView;
  const BoxView one(MB_OK, "Failed to recreate Direct3D variables\n");
  const BoxView two(MB_OK, "Failed to recreate Direct3D variables\nsecond line");
  const BoxView wide(MB_OK, std::string(50, 'w'));
  const BoxView wrapped(MB_OK, std::string(40, 'a') + " " + std::string(40, 'b'));
  EXPECT_EQ(one.Height() + 22, two.Height());
  EXPECT_GT(wide.Width(), one.Width());
  EXPECT_EQ(wrapped.Height(), two.Height());  // 81 characters make two lines
  const BoxView empty(MB_OK, "");
  EXPECT_GE(empty.Width(), 240);
  EXPECT_EQ(empty.Height(), one.Height());
}

}  // namespace
