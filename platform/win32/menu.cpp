// Menus as trees of popups and entries, walked by position or by command,
// and accelerator tables.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/win32/layer.h"

namespace winsys::detail {
namespace {

// The caller flags that MakeItem keeps in a stored entry. Other bits, such as MF_BYPOSITION, are
// dropped; MakeItem adds MF_SEPARATOR or MF_POPUP itself.
constexpr UINT kStateMask = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK |
                            MF_HILITE | MF_DEFAULT | MF_RIGHTJUSTIFY;
// Bounds the recursion of Locate and FindEnabledCommand. Popups can form a ring (A holds B, B
// holds A), because inserting an entry only refuses a menu placed directly in itself.
constexpr int kMaxDepth = 32;

HMENU NewMenu(bool bar) {
  const HMENU h = ToHandle<HMENU>(NewHandle(Kind::Menu));
  Menu m;
  m.bar = bar;
  Layer().menus[HandleValue(h)] = m;
  return h;
}

// An entry's id for comparisons by command: a popup's handle stands for it.
UINT CommandOf(const MenuItem& it) {
  // The handle is cut to 32 bits, since callers pass the command to look for as a UINT.
  if (it.flags & MF_POPUP) return static_cast<UINT>(HandleValue(it.popup));
  return static_cast<UINT>(it.id);
}

// Locates an entry by position or by command (depth-first through the
// popups, in position order). Returns the menu holding it and its index.
bool Locate(HMENU hMenu, UINT item, UINT flags, HMENU* owner, std::size_t* index, int depth = 0) {
  Menu* m = FindMenu(hMenu);
  if (!m || depth > kMaxDepth) return false;
  // A position counts entries of hMenu alone and does not descend into popups. MF_BYCOMMAND is
  // zero, so the absence of MF_BYPOSITION selects the search below.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *owner = hMenu;
    *index = item;
    return true;
  }
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    // A popup entry is compared before its contents, so naming a popup by its handle finds the
    // entry that opens it. Separators can be reached by position only.
    if (!(it.flags & MF_SEPARATOR) && CommandOf(it) == item) {
      *owner = hMenu;
      *index = i;
      return true;
    }
    if (it.flags & MF_POPUP) {
      if (Locate(it.popup, item, flags, owner, index, depth + 1)) return true;
      m = FindMenu(hMenu);  // unchanged, but keep the reference fresh
    }
  }
  return false;
}

// Builds an entry from the arguments shared by append, insert and modify. On failure *out is left
// untouched, and bitmap or owner-drawn entries are refused.
bool MakeItem(UINT flags, UINT_PTR id, LPCSTR text, MenuItem* out) {
  if (flags & (MF_BITMAP | MF_OWNERDRAW)) return false;
  MenuItem it;
  if (flags & MF_SEPARATOR) {
    // A separator drops the caller's id and text; only its state flags survive.
    it.flags = MF_SEPARATOR | (flags & kStateMask);
    *out = it;
    return true;
  }
  if (flags & MF_POPUP) {
    const HMENU popup = reinterpret_cast<HMENU>(id);
    // For a popup entry the id argument carries a menu handle, which must name an existing menu at
    // this moment.
    if (!FindMenu(popup)) return false;
    it.popup = popup;
    // The id field is a fixed filler for popups; searches compare the handle through CommandOf
    // instead.
    it.id = static_cast<UINT_PTR>(0xFFFFFFFFu);
  } else {
    it.id = id;
  }
  it.flags = (flags & (kStateMask | MF_POPUP));
  // std::string must not be built from a null pointer, hence the substitute.
  it.text = text ? text : "";
  *out = it;
  return true;
}

}  // namespace

// Erases a menu and the popups reachable from it, using an explicit stack instead of recursion, so
// kMaxDepth does not apply. A popup reached by two routes is handled once. Entries in other menus
// that name an erased popup are not touched.
void DestroyMenuTree(HMENU hMenu) {
  std::set<std::uintptr_t> seen;
  std::vector<HMENU> stack{hMenu};
  State& s = Layer();
  while (!stack.empty()) {
    const HMENU h = stack.back();
    stack.pop_back();
    if (!seen.insert(HandleValue(h)).second) continue;
    auto it = s.menus.find(HandleValue(h));
    if (it == s.menus.end()) continue;
    for (const MenuItem& item : it->second.items) {
      if ((item.flags & MF_POPUP) && item.popup) stack.push_back(item.popup);
    }
    // Erased last, because the loop above still reads the entries through this iterator.
    s.menus.erase(it);
  }
}

// Unlike Locate, which stops at the first match, this goes on past a greyed entry, so a second,
// enabled entry with the same id still counts. A greyed popup hides everything beneath it.
bool FindEnabledCommand(HMENU menu, UINT id, int depth) {
  Menu* m = FindMenu(menu);
  if (!m || depth > kMaxDepth) return false;
  for (const MenuItem& it : m->items) {
    if (it.flags & MF_SEPARATOR) continue;
    if (it.flags & MF_POPUP) {
      if (!(it.flags & (MF_GRAYED | MF_DISABLED)) && FindEnabledCommand(it.popup, id, depth + 1)) return true;
    } else if (static_cast<UINT>(it.id) == id && !(it.flags & (MF_GRAYED | MF_DISABLED))) {
      return true;
    }
  }
  return false;
}

}  // namespace winsys::detail

using namespace winsys::detail;

HMENU WINAPI CreateMenu() { return FaultDue(Fault::CreateMenu) ? nullptr : NewMenu(true); }
HMENU WINAPI CreatePopupMenu() { return FaultDue(Fault::CreatePopupMenu) ? nullptr : NewMenu(false); }

BOOL WINAPI DestroyMenu(HMENU hMenu) {
  if (!FindMenu(hMenu)) return FALSE;
  DestroyMenuTree(hMenu);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu) { return FindMenu(hMenu) != nullptr; }

BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  Menu* m = FindMenu(hMenu);
  MenuItem item;
  if (!m || !MakeItem(uFlags, uIDNewItem, lpNewItem, &item)) return FALSE;
  // A menu directly inside itself would make the tree endless.
  if (item.popup == hMenu) return FALSE;
  m->items.push_back(item);
  return TRUE;
}

BOOL WINAPI InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  Menu* m = FindMenu(hMenu);
  MenuItem item;
  if (!m || !MakeItem(uFlags & ~MF_BYPOSITION, uIDNewItem, lpNewItem, &item)) return FALSE;
  HMENU owner = hMenu;
  std::size_t index = m->items.size();
  if (uFlags & MF_BYPOSITION) {
    // For example, with three entries position 1 inserts there, while -1 arrives as 0xFFFFFFFF and
    // keeps index 3, the end.
    if (uPosition < m->items.size()) index = uPosition;  // past the end (e.g. -1): append
  } else if (!Locate(hMenu, uPosition, MF_BYCOMMAND, &owner, &index)) {
    return FALSE;
  }
  // The check uses owner, not hMenu, since a search by command may have ended in a nested popup.
  if (item.popup == owner) return FALSE;
  Menu* target = FindMenu(owner);
  // The new entry takes the found entry's place and pushes it back by one: inserting at 2 moves
  // the old entry 2 to 3.
  target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(index), item);
  return TRUE;
}

BOOL WINAPI ModifyMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  HMENU owner;
  std::size_t index;
  MenuItem item;
  if (!Locate(hMenu, uPosition, uFlags & MF_BYPOSITION, &owner, &index)) return FALSE;
  if (!MakeItem(uFlags & ~MF_BYPOSITION, uIDNewItem, lpNewItem, &item) || item.popup == owner) return FALSE;
  // The whole record is replaced, so a check mark or grey state is lost unless the caller passes
  // it again in uFlags.
  FindMenu(owner)->items[index] = item;
  return TRUE;
}

BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  HMENU owner;
  std::size_t index;
  if (!Locate(hMenu, uPosition, uFlags & MF_BYPOSITION, &owner, &index)) return FALSE;
  Menu* m = FindMenu(owner);
  // Only the entry goes. A popup it opened stays in the menu table, so its handle can be attached
  // elsewhere; DeleteMenu is the variant that destroys it.
  m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(index));
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  HMENU owner;
  std::size_t index;
  if (!Locate(hMenu, uPosition, uFlags & MF_BYPOSITION, &owner, &index)) return FALSE;
  Menu* m = FindMenu(owner);
  // A copy, because the erase below ends the stored entry while its flags and popup handle are
  // still needed.
  const MenuItem item = m->items[index];
  m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(index));
  if ((item.flags & MF_POPUP) && FindMenu(item.popup)) DestroyMenuTree(item.popup);
  return TRUE;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
  Menu* m = FindMenu(hMenu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
  HMENU owner;
  std::size_t index;
  if (!Locate(hMenu, uIDItem, flags & MF_BYPOSITION, &owner, &index)) {
    if (lpString && cchMax > 0) lpString[0] = '\0';
    return 0;
  }
  const std::string& text = FindMenu(owner)->items[index].text;
  // Without a usable buffer the result is the full length, which lets a caller size one.
  if (!lpString || cchMax <= 0) return static_cast<int>(text.size());
  // One place is kept for the terminator: "Open" with cchMax 3 copies "Op" and returns 2.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(cchMax - 1));
  std::memcpy(lpString, text.data(), n);
  lpString[n] = '\0';
  return static_cast<int>(n);
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
  Menu* m = FindMenu(hMenu);
  // The sign is tested before the cast, which would turn a negative position into a huge index.
  if (!m || nPos < 0 || static_cast<std::size_t>(nPos) >= m->items.size()) return nullptr;
  const MenuItem& it = m->items[static_cast<std::size_t>(nPos)];
  return (it.flags & MF_POPUP) ? it.popup : nullptr;
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  HMENU owner;
  std::size_t index;
  if (!Locate(hMenu, uId, uFlags & MF_BYPOSITION, &owner, &index)) return 0xFFFFFFFFu;
  const MenuItem& it = FindMenu(owner)->items[index];
  if (it.flags & MF_POPUP) {
    // A popup entry: its entry count in the high byte, its flags in the low.
    const int count = std::max(GetMenuItemCount(it.popup), 0);
    // A greyed popup with three entries gives 0x0311: count 3, MF_POPUP 0x10, MF_GRAYED 0x01.
    // Flags above the low byte are lost here, unlike for plain entries.
    return (static_cast<UINT>(count & 0xFF) << 8) | (it.flags & 0xFFu);
  }
  return it.flags;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  Menu* m = FindMenu(hMenu);
  if (!m || nPos < 0 || static_cast<std::size_t>(nPos) >= m->items.size()) return 0xFFFFFFFFu;
  const MenuItem& it = m->items[static_cast<std::size_t>(nPos)];
  // A popup has no command id, so its answer is the same as for a bad position.
  if (it.flags & MF_POPUP) return 0xFFFFFFFFu;
  if (it.flags & MF_SEPARATOR) return 0;
  return static_cast<UINT>(it.id);
}

DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  HMENU owner;
  std::size_t index;
  if (!Locate(hMenu, uIDCheckItem, uCheck & MF_BYPOSITION, &owner, &index)) return 0xFFFFFFFFu;
  MenuItem& it = FindMenu(owner)->items[index];
  const DWORD previous = it.flags & MF_CHECKED;
  // Clearing first makes a call without MF_CHECKED remove the mark; the other state bits stay as
  // they were.
  it.flags = (it.flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return previous;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  HMENU owner;
  std::size_t index;
  if (!Locate(hMenu, uIDEnableItem, uEnable & MF_BYPOSITION, &owner, &index)) return -1;
  MenuItem& it = FindMenu(owner)->items[index];
  const BOOL previous = static_cast<BOOL>(it.flags & (MF_GRAYED | MF_DISABLED));
  // MF_ENABLED is zero, so passing neither grey bit enables the entry. The previous bits are
  // returned, and -1 is kept for an entry that was not found.
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

HACCEL WINAPI CreateAcceleratorTableA(LPACCEL paccel, int cAccel) {
  if (!paccel || cAccel <= 0 || FaultDue(Fault::CreateAcceleratorTable)) {
    Layer().lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const HACCEL h = ToHandle<HACCEL>(NewHandle(Kind::Accel));
  // The table holds its own copy, so the caller may free or reuse the array afterwards.
  Layer().accels[HandleValue(h)] = std::vector<ACCEL>(paccel, paccel + cAccel);
  return h;
}

int WINAPI CopyAcceleratorTableA(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries) {
  auto& tables = Layer().accels;
  auto it = tables.find(HandleValue(hAccelSrc));
  if (it == tables.end()) return 0;
  const int count = static_cast<int>(it->second.size());
  // A null destination asks for the entry count only; otherwise at most cAccelEntries are copied,
  // and a negative number counts as zero.
  if (!lpAccelDst) return count;
  const int n = std::clamp(cAccelEntries, 0, count);
  std::copy(it->second.begin(), it->second.begin() + n, lpAccelDst);
  return n;
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel) {
  return Layer().accels.erase(HandleValue(hAccel)) ? TRUE : FALSE;
}
