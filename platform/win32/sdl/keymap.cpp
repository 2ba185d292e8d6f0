// Key mapping of the SDL backend.
#include "platform/win32/sdl/keymap.h"

#include "platform/win32/windows.h"

namespace winsys::sdl {
namespace {

// Turns SDL's physical key events into virtual-key changes. VirtualKey maps one key, first by the
// layout's character and then by its place; KeyState remembers for a held scancode the code it was
// pressed as, and counts the keys holding each code. Apart from automatic repeats, Press and
// Release report a change only when a count leaves or reaches zero, and ReleaseAll clears both
// records together.
constexpr UINT kVkOem102 = 0xE2;  // the extra key beside left Shift on ISO keyboards

// Scancodes (USB HID usage ids) of the keys that are not letters or digits.
struct ScanKey {
  int scancode;
  UINT vk;
};

constexpr ScanKey kScanKeys[] = {
    {40, VK_RETURN},     {41, VK_ESCAPE},   {42, VK_BACK},    {43, VK_TAB},      {44, VK_SPACE},
    {45, VK_OEM_MINUS},  {46, VK_OEM_PLUS}, {47, VK_OEM_4},   {48, VK_OEM_6},    {49, VK_OEM_5},
    {50, VK_OEM_5},      {51, VK_OEM_1},    {52, VK_OEM_7},   {53, VK_OEM_3},    {54, VK_OEM_COMMA},
    {55, VK_OEM_PERIOD}, {56, VK_OEM_2},    {57, VK_CAPITAL}, {70, VK_SNAPSHOT}, {71, VK_SCROLL},
    {72, VK_PAUSE},      {73, VK_INSERT},   {74, VK_HOME},    {75, VK_PRIOR},    {76, VK_DELETE},
    {77, VK_END},        {78, VK_NEXT},     {79, VK_RIGHT},   {80, VK_LEFT},     {81, VK_DOWN},
    {82, VK_UP},         {83, VK_NUMLOCK},  {84, VK_DIVIDE},  {85, VK_MULTIPLY}, {86, VK_SUBTRACT},
    {87, VK_ADD},        {88, VK_RETURN},   {98, VK_NUMPAD0}, {99, VK_DECIMAL},  {100, kVkOem102},
    {101, VK_APPS},      {224, VK_CONTROL}, {225, VK_SHIFT},  {226, VK_MENU},    {227, VK_LWIN},
    {228, VK_CONTROL},   {229, VK_SHIFT},   {230, VK_MENU},   {231, VK_RWIN},
};

}  // namespace

UINT VirtualKey(int scancode, int keycode) {
  // The layout decides letters and digits of the main block (not the keypad).
  const bool keypad = scancode >= 84 && scancode <= 99;
  if (!keypad) {
    // On a French layout the key at scancode 20 gives 'a' and becomes 'A', not the 'Q' of its
    // place. A key whose character is no ASCII letter or digit falls through to its scancode.
    if (keycode >= 'a' && keycode <= 'z') return static_cast<UINT>(keycode - 'a' + 'A');
    if (keycode >= '0' && keycode <= '9') return static_cast<UINT>(keycode);
  }
  if (scancode >= 4 && scancode <= 29) return static_cast<UINT>('A' + (scancode - 4));
  if (scancode >= 30 && scancode <= 38) return static_cast<UINT>('1' + (scancode - 30));
  if (scancode == 39) return '0';
  if (scancode >= 58 && scancode <= 69) return VK_F1 + static_cast<UINT>(scancode - 58);
  if (scancode >= 104 && scancode <= 115) return VK_F13 + static_cast<UINT>(scancode - 104);
  if (scancode >= 89 && scancode <= 97) return VK_NUMPAD1 + static_cast<UINT>(scancode - 89);
  for (const ScanKey& k : kScanKeys) {
    if (k.scancode == scancode) return k.vk;
  }
  return 0;
}

KeyState::Change KeyState::Press(int scancode, int keycode) {
  if (scancode < 0 || scancode >= kScancodes) return {};
  UINT& as = downAs_[static_cast<std::size_t>(scancode)];
  if (as != 0) {
    // Already down: an automatic repeat.
    return {as, true};
  }
  const UINT vk = VirtualKey(scancode, keycode);
  if (vk == 0) return {};
  as = vk;
  // Left Shift takes the count to 1 and is reported; right Shift then takes it to 2 and is not.
  // Release mirrors this on the way down.
  if (held_[vk & 0xFF]++ > 0) return {};  // the other key of the pair is already down
  return {vk, true};
}

KeyState::Change KeyState::Release(int scancode) {
  if (scancode < 0 || scancode >= kScancodes) return {};
  UINT& as = downAs_[static_cast<std::size_t>(scancode)];
  if (as == 0) return {};
  // The code stored at the press is used, so a layout switch while the key is down cannot release
  // a different code.
  const UINT vk = as;
  as = 0;
  if (--held_[vk & 0xFF] > 0) return {};
  return {vk, false};
}

std::vector<UINT> KeyState::ReleaseAll() {
  std::vector<UINT> out;
  // Clearing downAs_ as well makes a late real release find 0 and report nothing.
  for (UINT& as : downAs_) as = 0;
  for (std::size_t vk = 0; vk < held_.size(); ++vk) {
    if (held_[vk] > 0) out.push_back(static_cast<UINT>(vk));
    held_[vk] = 0;
  }
  return out;
}

}  // namespace winsys::sdl
