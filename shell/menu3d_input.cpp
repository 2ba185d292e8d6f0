// Navigation in the 3D menus: the system menu key, the arrows, Enter and
// Escape, and the mouse. Choices are posted as WM_COMMAND, as a window menu sends them.
#include "shell/menu3d.h"

namespace {

// The bar fills y from 0 to 5 and the first entry starts at 5.3, so a strip of 0.3 between them
// belongs to no entry. A separator takes a full row of 5, like an entry.
constexpr float kBarHeight = 5.0f;
constexpr float kFirstEntryY = 5.3f;
constexpr float kRowHeight = 5.0f;

// Only k is tested against both ends. With no title selected n3DSelItem is -1 as well, so k < 0
// ends the call before t = -1 can index p3DMenu.
MenuItem3D* Entry(int t, int k) {
  if (k < 0 || k >= D3DFE3DItemCount(t)) return nullptr;
  return &D3DFE.p3DMenu[t].pItems[k];
}

// The sub-popup number an entry opens, -1 when none.
int SubOf(const MenuItem3D* pItem) {
  if (pItem == nullptr || !pItem->bHasSubMenu) return -1;
  if (pItem->nSubMenu < 0 || pItem->nSubMenu >= D3DFE3DSubMenuCount()) return -1;
  return pItem->nSubMenu;
}

MenuItem3D* SubEntry(int j, int m) {
  if (m < 0 || m >= D3DFE3DSubItemCount(j)) return nullptr;
  return &D3DFE.p3DSubMenu[j].pItems[m];
}

// The open sub-popup is not stored anywhere: it follows from n3DSelMenu and n3DSelItem through
// these three lookups. Whoever changes either number also changes which sub-entry n3DSelSubItem
// refers to.
MenuItem3D* HighlightedEntry() { return Entry(D3DFE.n3DSelMenu, D3DFE.n3DSelItem); }
int HighlightedSub() { return SubOf(HighlightedEntry()); }
MenuItem3D* HighlightedSubEntry() { return SubEntry(HighlightedSub(), D3DFE.n3DSelSubItem); }

// The highlight of the selected title's popup moves to entry k (-1: none).
// The sub-entry highlight always goes.
void HighlightEntry(int k) {
  // The sub-entry has to go first, because it is found through n3DSelItem. Once that is -1 the
  // lookup gives nullptr and the old sub-entry would keep its bHighlighted flag.
  if (MenuItem3D* p = HighlightedSubEntry()) p->bHighlighted = 0;
  D3DFE.n3DSelSubItem = -1;
  if (MenuItem3D* p = HighlightedEntry()) p->bHighlighted = 0;
  D3DFE.n3DSelItem = -1;
  // A k outside the popup, such as 0 for a title without entries, leaves nothing highlighted and
  // n3DSelItem at -1.
  if (MenuItem3D* p = Entry(D3DFE.n3DSelMenu, k)) {
    p->bHighlighted = 1;
    D3DFE.n3DSelItem = k;
  }
}

// The highlight of the open sub-popup moves to sub-entry m (-1: none).
void HighlightSubEntry(int m) {
  if (MenuItem3D* p = HighlightedSubEntry()) p->bHighlighted = 0;
  D3DFE.n3DSelSubItem = -1;
  if (MenuItem3D* p = SubEntry(HighlightedSub(), m)) {
    p->bHighlighted = 1;
    D3DFE.n3DSelSubItem = m;
  }
}

// Title t becomes the selected one (-1: none), with nothing highlighted.
void SelectTitle(int t) {
  // Runs while n3DSelMenu still names the old title, since the entries to clear are looked up
  // through it.
  HighlightEntry(-1);
  D3DFE.b3DInSubMenu = 0;
  if (D3DFE.n3DSelMenu >= 0 && D3DFE.n3DSelMenu < D3DFE3DTitleCount())
    D3DFE.p3DMenu[D3DFE.n3DSelMenu].bSelected = 0;
  D3DFE.n3DSelMenu = -1;
  if (t >= 0 && t < D3DFE3DTitleCount()) {
    D3DFE.p3DMenu[t].bSelected = 1;
    D3DFE.n3DSelMenu = t;
  }
}

// Title t selected with its first entry highlighted when it has entries.
void SelectTitleWithFirstEntry(int t) {
  SelectTitle(t);
  HighlightEntry(0);
}

// The command is posted, not sent, so the window procedure sees it only after the menus have been
// closed here.
void Choose(const MenuItem3D& item) {
  PostMessageA(D3DFE.hWnd, WM_COMMAND, static_cast<WPARAM>(item.dwCommandId), 0);
  D3DFEClose3DMenus();
}

// Geometry of the bar and popups, in menu units.
float TitleLeft(int t) {
  float x = 0.0f;
  for (int i = 0; i < t; ++i) x += D3DFE.p3DMenu[i].fTitleWidth;
  return x;
}

int TitleUnder(float x, float y) {
  if (!(y > 0.0f && y < kBarHeight)) return -1;
  float left = 0.0f;
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    const float right = left + D3DFE.p3DMenu[t].fTitleWidth;
    // The left edge counts and the right one does not, so neighbours never both match: with widths
    // 10 and 12, x = 10 is title 1.
    if (x >= left && x < right) return t;
    left = right;
  }
  return -1;
}

bool InPopupColumn(int t, float x) {
  const float left = TitleLeft(t);
  return x > left && x < left + D3DFE.p3DMenu[t].fPopupWidth;
}

// The sub-popup begins where the popup's column ends; the shared edge itself lies in neither, as
// both tests are strict.
bool InSubPopupColumn(int t, int j, float x) {
  const float left = TitleLeft(t) + D3DFE.p3DMenu[t].fPopupWidth;
  return x > left && x < left + D3DFE.p3DSubMenu[j].fPopupWidth;
}

// Bottom of entry k: 5.3 + 5 (k + 1) + 5 separators before it.
float EntryBottom(int t, int k) {
  int s = 0;
  for (int i = 0; i < k; ++i) s += D3DFE.p3DMenu[t].pItems[i].bSeparatorAfter ? 1 : 0;
  return kFirstEntryY + kRowHeight * static_cast<float>(k + 1) + kRowHeight * static_cast<float>(s);
}

void MouseOverPopup(int t, float y);
void MouseOverSubPopup(int j, float fTop, float y);
void MouseElsewhere();

// Mouse move while a popup is open.
void MouseMoveOpen(float x, float y) {
  const int t = D3DFE.n3DSelMenu;
  const int i = TitleUnder(x, y);
  if (i >= 0) {
    // The fade restarts only for a different title; moving along the same one keeps the popup as
    // visible as it is, though its highlights are dropped.
    if (i != t) D3DFE.dw3DPopupAlpha = 0;
    SelectTitle(i);
    return;
  }
  if (t < 0 || t >= D3DFE3DTitleCount()) return;
  if (InPopupColumn(t, x) && D3DFE3DItemCount(t) > 0) {
    MouseOverPopup(t, y);
    return;
  }
  const int j = HighlightedSub();
  if (j >= 0 && InSubPopupColumn(t, j, x) && D3DFE3DSubItemCount(j) > 0) {
    // The sub-popup's top is the top of the entry that opens it: for entry 1 without separators,
    // 15.3 - 5 = 10.3.
    MouseOverSubPopup(j, EntryBottom(t, D3DFE.n3DSelItem) - kRowHeight, y);
    return;
  }
  MouseElsewhere();
}

// Walks the entries downwards, so reaching entry k means y is not above the bottom of the entry
// before it, nor in a separator row after that one. Below the last row it falls through to
// MouseElsewhere.
void MouseOverPopup(int t, float y) {
  const int nCount = D3DFE3DItemCount(t);
  for (int k = 0; k < nCount; ++k) {
    const float bottom = EntryBottom(t, k);
    if (y < bottom && y > kFirstEntryY) {
      // Compared before HighlightEntry overwrites n3DSelItem; afterwards the two would be equal
      // and a new sub-popup would not fade in from zero.
      if (k != D3DFE.n3DSelItem) D3DFE.dw3DSubPopupAlpha = 0;
      HighlightEntry(k);
      D3DFE.b3DInSubMenu = 0;
      return;
    }
    // The separator row is 5 high: after entry 0, y from 10.3 up to 15.3 highlights nothing. The
    // strip at or above 5.3 is settled on the first pass.
    if ((y < bottom + kRowHeight && D3DFE.p3DMenu[t].pItems[k].bSeparatorAfter) || y <= kFirstEntryY) {
      HighlightEntry(-1);
      D3DFE.b3DInSubMenu = 0;
      return;
    }
  }
  MouseElsewhere();
}

void MouseOverSubPopup(int j, float fTop, float y) {
  // Only the sub-entry loses its highlight. The parent entry keeps its own, so the sub-popup stays
  // open.
  if (D3DFE.b3DInSubMenu && y < fTop) {
    HighlightSubEntry(-1);
    return;
  }
  const int nCount = D3DFE3DSubItemCount(j);
  int s = 0;
  for (int m = 0; m < nCount; ++m) {
    // s counts the separators passed so far. With fTop 10.3 and a separator after sub-entry 0,
    // sub-entry 0 ends at 15.3, the separator at 20.3 and sub-entry 1 at 10.3 + 10 + 5 = 25.3.
    const float end = fTop + kRowHeight * static_cast<float>(m + 1) + kRowHeight * static_cast<float>(s);
    if (y < end) {
      HighlightSubEntry(m);
      D3DFE.b3DInSubMenu = 1;
      return;
    }
    const bool bSeparator = D3DFE.p3DSubMenu[j].pItems[m].bSeparatorAfter != 0;
    if (bSeparator && y < end + kRowHeight) {
      HighlightSubEntry(-1);
      D3DFE.b3DInSubMenu = 1;
      return;
    }
    s += bSeparator ? 1 : 0;
  }
  MouseElsewhere();
}

// Inside a sub-popup the parent entry stays highlighted, which keeps the sub-popup open; otherwise
// the entry highlight goes, and any sub-popup with it.
void MouseElsewhere() {
  if (D3DFE.b3DInSubMenu) {
    HighlightSubEntry(-1);
  } else {
    HighlightEntry(-1);
  }
}

// Button down, or released after the fade, while a popup is open.
void ClickOpen(float x) {
  const int t = D3DFE.n3DSelMenu;
  const MenuItem3D* pTarget = nullptr;
  bool bInMenus = false;
  if (t >= 0 && t < D3DFE3DTitleCount()) {
    const int j = HighlightedSub();
    if (InPopupColumn(t, x)) {
      bInMenus = true;
      pTarget = HighlightedEntry();
    } else if (j >= 0 && InSubPopupColumn(t, j, x)) {
      bInMenus = true;
      pTarget = HighlightedSubEntry();
    }
  }
  if (!bInMenus || pTarget == nullptr || pTarget->bGrayed) {
    D3DFEClose3DMenus();
    return;
  }
  Choose(*pTarget);
}

// The F1, F2 and F3 hints and the crossed box at the right end of the bar.
void ClickKeyHints(float x, float y) {
  if (!(y > 0.0f && y < kBarHeight)) return;
  // Turns menu units into pixels, so x = 50 is pixel 320; the limits below are counted in pixels
  // back from the right edge.
  const int px = static_cast<int>(x * 6.4f);
  const int W = static_cast<int>(D3DFE3DMenuDisplayWidth());
  const float fW = static_cast<float>(W);
  // At a width of 800 the hints answer only while the bar is narrower than 640 pixels. F1 then
  // covers pixels 643 to 676, F2 678 to 710, F3 712 to 747 and the box 749 to 799; the pixels
  // between belong to none.
  if (D3DFE.bFKeyHints && fW > D3DFE.f3DMenuBarPixels + 160.0f) {
    if (px > W - 158 && px < W - 123) PostMessageA(D3DFE.hWnd, WM_KEYDOWN, VK_F1, 0);
    if (px > W - 123 && px < W - 89) PostMessageA(D3DFE.hWnd, WM_KEYDOWN, VK_F2, 0);
    if (px > W - 89 && px < W - 52) PostMessageA(D3DFE.hWnd, WM_KEYDOWN, VK_F3, 0);
  }
  if (fW > D3DFE.f3DMenuBarPixels + 54.0f && px > W - 52 && px < W) {
    PostMessageA(D3DFE.hWnd, WM_COMMAND, D3DFE_IDM_EXIT, 0);
  }
}

bool FullyFadedIn() { return (D3DFE.dw3DPopupAlpha >> 24) == 255; }

bool IsMenuKey(WPARAM wKey) {
  switch (wKey) {
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      return true;
    default:
      return false;
  }
}

// Bit 30 of a WM_KEYDOWN lParam is set when the key was already down, which marks an auto-repeat.
constexpr LPARAM kKeyWasDown = 1L << 30;

}  // namespace

// Goes title by title, trying each entry before its sub-entries, and chooses the first match that
// is not grayed. Returns 0 with nothing posted when there is none.
BOOL D3DFEChoose3DMenuCommand(DWORD dwCommandId) {
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    for (int k = 0; k < D3DFE3DItemCount(t); ++k) {
      const MenuItem3D* pItem = Entry(t, k);
      // Skips the entry's sub-popup too, so a command under a grayed entry cannot be reached
      // through it.
      if (pItem->bGrayed) continue;
      const int j = SubOf(pItem);
      // SubOf also gives -1 for an entry whose sub-popup number is out of range, hence the
      // separate test of bHasSubMenu.
      if (j < 0 && !pItem->bHasSubMenu && pItem->dwCommandId == dwCommandId) {
        Choose(*pItem);
        return 1;
      }
      for (int m = 0; m < D3DFE3DSubItemCount(j); ++m) {
        const MenuItem3D* pSub = SubEntry(j, m);
        if (!pSub->bGrayed && !pSub->bHasSubMenu && pSub->dwCommandId == dwCommandId) {
          Choose(*pSub);
          return 1;
        }
      }
    }
  }
  return 0;
}

// Leaves b3DMenusShown alone: the popups close but the bar stays.
BOOL D3DFEClose3DMenus() {
  SelectTitle(-1);
  D3DFE.b3DMenuOpen = 0;
  D3DFE.b3DInSubMenu = 0;
  return 1;
}

void D3DFEHandle3DMenuMouse(UINT uMsg) {
  if (!D3DFE.b3DMenusShown || D3DFE3DTitleCount() == 0) return;
  const float x = D3DFE.f3DMouseX;
  const float y = D3DFE.f3DMouseY;

  if (uMsg == WM_MOUSEMOVE) {
    if (D3DFE.b3DMenuOpen) {
      MouseMoveOpen(x, y);
    } else if (y != 0.0f && y != kBarHeight) {
      // Exactly on the top or bottom line of the bar nothing changes.
      SelectTitle(TitleUnder(x, y));
    }
    return;
  }
  if (uMsg == WM_LBUTTONDOWN) {
    ClickKeyHints(x, y);
    if (D3DFE.b3DMenuOpen) {
      ClickOpen(x);
      return;
    }
    const int t = TitleUnder(x, y);
    if (t >= 0) {
      SelectTitle(t);
      D3DFE.b3DMenuOpen = 1;
      D3DFE.dw3DPopupAlpha = 0;
    }
    return;
  }
  // Releasing the button that has just opened a popup must not count as a click, or it would close
  // the popup at once. After the full fade, press, drag and release chooses an entry.
  if (uMsg == WM_LBUTTONUP && D3DFE.b3DMenuOpen && FullyFadedIn()) ClickOpen(x);
}

void D3DFEHandle3DMenuKey(WPARAM wKey) {
  if (!D3DFE.b3DMenusShown || !D3DFE.b3DMenuOpen) return;
  const int t = D3DFE.n3DSelMenu;
  const int nTitles = D3DFE3DTitleCount();
  if (t < 0 || t >= nTitles) return;
  const int j = HighlightedSub();

  switch (wKey) {
    case VK_UP:
      if (D3DFE.b3DInSubMenu) {
        if (D3DFE.n3DSelSubItem > 0) HighlightSubEntry(D3DFE.n3DSelSubItem - 1);
      } else if (D3DFE.n3DSelItem > 0) {
        HighlightEntry(D3DFE.n3DSelItem - 1);
        D3DFE.dw3DSubPopupAlpha = 0;
      }
      return;

    case VK_DOWN:
      if (D3DFE.b3DInSubMenu) {
        if (D3DFE.n3DSelSubItem + 1 < D3DFE3DSubItemCount(j)) HighlightSubEntry(D3DFE.n3DSelSubItem + 1);
      } else if (D3DFE.n3DSelItem + 1 < D3DFE3DItemCount(t)) {
        HighlightEntry(D3DFE.n3DSelItem + 1);
        D3DFE.dw3DSubPopupAlpha = 0;
      }
      return;

    case VK_LEFT:
      if (D3DFE.b3DInSubMenu) {
        HighlightSubEntry(-1);
        D3DFE.b3DInSubMenu = 0;
      } else if (t > 0) {
        SelectTitleWithFirstEntry(t - 1);
        D3DFE.dw3DPopupAlpha = 0;
      }
      return;

    case VK_RIGHT:
      if (D3DFE.b3DInSubMenu) {
        if (t + 1 < nTitles) SelectTitleWithFirstEntry(t + 1);
      } else if (j >= 0 && D3DFE3DSubItemCount(j) > 0) {
        HighlightSubEntry(0);
        D3DFE.b3DInSubMenu = 1;
      } else if (t + 1 < nTitles) {
        // Read before the title changes; afterwards HighlightedEntry would give the first entry of
        // the new title.
        const MenuItem3D* pLeft = HighlightedEntry();
        const bool bPlainEntryLeft = pLeft != nullptr && !pLeft->bHasSubMenu;
        SelectTitleWithFirstEntry(t + 1);
        if (bPlainEntryLeft) D3DFE.dw3DPopupAlpha = 0;
      }
      return;

    case VK_RETURN: {
      const MenuItem3D* pTarget = D3DFE.b3DInSubMenu ? HighlightedSubEntry() : HighlightedEntry();
      // Enter on a grayed entry, or with none highlighted, leaves the menus open, where a click
      // would close them.
      if (pTarget != nullptr && !pTarget->bGrayed) Choose(*pTarget);
      return;
    }

    case VK_ESCAPE:
      D3DFEClose3DMenus();
      return;

    default:
      return;
  }
}

BOOL D3DFE3DMenuTakesKey(const MSG& msg) {
  if (msg.message == WM_KEYUP && msg.wParam == D3DFE.w3DMenuKeyHeld) {
    // Ends the hold but returns 0, so the release still goes on to the program.
    D3DFE.w3DMenuKeyHeld = 0;
    return 0;
  }
  if (msg.message != WM_KEYDOWN || !D3DFE.b3DMenus || !IsMenuKey(msg.wParam)) return 0;
  if (D3DFE.b3DMenusShown && D3DFE.b3DMenuOpen) {
    // Remembered before the key is acted on: if it closes the menus, its repeats still match below
    // and are taken until the release.
    D3DFE.w3DMenuKeyHeld = msg.wParam;
    return 1;
  }
  // Escape held a little long after it closed a popup must not end the
  // program, nor Enter held after a choice run the application's command.
  // A fresh press ends the hold whose release went missing.
  if ((msg.lParam & kKeyWasDown) == 0) D3DFE.w3DMenuKeyHeld = 0;
  return msg.wParam == D3DFE.w3DMenuKeyHeld && D3DFE.w3DMenuKeyHeld != 0;
}

LRESULT D3DFEHandle3DMenuSysKey() {
  if (!D3DFE.b3DMenusShown) {
    D3DFE.b3DMenusShown = 1;
    if (D3DFE.bFullScreen) D3DFEShowCursor(1);
    // Clears b3DMenuOpen so that the test below opens a popup: one press both shows a hidden bar
    // and opens its first title.
    D3DFEClose3DMenus();
  }
  if (!D3DFE.b3DMenuOpen) {
    if (D3DFE3DTitleCount() > 0) {
      SelectTitleWithFirstEntry(0);
      D3DFE.b3DMenuOpen = 1;
    }
  } else {
    D3DFEClose3DMenus();
  }
  return 1;
}
