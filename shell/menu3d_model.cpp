// The 3D-menu model: the window menu bar read by position into titles,
// popup entries and sub-popups, at the first device and again whenever a
// later device re-creation builds the bar anew.
#include <cstdlib>
#include <cstring>

#include "shell/menu3d.h"
#include "text/scrivel.h"

namespace {

// A menu text is read into a buffer of this size.
constexpr int kMenuTextSize = 100;
// The narrowest popup, in menu units.
constexpr float kMinPopupWidth = 8.0f;
// Room added to a label's width in a popup.
constexpr float kPopupMargin = 5.0f;

int ItemCount(HMENU hMenu) {
  if (hMenu == nullptr) return 0;
  const int n = GetMenuItemCount(hMenu);
  return n > 0 ? n : 0;
}

bool IsSeparator(HMENU hMenu, int nPos) {
  if (GetSubMenu(hMenu, nPos) != nullptr) return false;
  return (GetMenuState(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION) & MF_SEPARATOR) != 0;
}

// Entries that are not separators. The popup test comes first: the state of
// a popup entry carries its entry count in the high byte, which can set the
// bit that means "separator".
int CountedEntries(HMENU hMenu) {
  int n = 0;
  const int nItems = ItemCount(hMenu);
  for (int i = 0; i < nItems; ++i) {
    if (!IsSeparator(hMenu, i)) ++n;
  }
  return n;
}

void ReadText(HMENU hMenu, int nPos, char (&szText)[kMenuTextSize]) {
  szText[0] = '\0';
  GetMenuStringA(hMenu, static_cast<UINT>(nPos), szText, kMenuTextSize, MF_BYPOSITION);
  szText[kMenuTextSize - 1] = '\0';
}

void CopyLabel(char (&szDest)[MENU3D_LABEL_SIZE], const char* szLabel) {
  std::strncpy(szDest, szLabel, MENU3D_LABEL_SIZE - 1);
  szDest[MENU3D_LABEL_SIZE - 1] = '\0';
}

// Fills one entry from position nPos of hMenu and widens the popup to fit it.
void FillEntry(MenuItem3D& item, Menu3D& popup, HMENU hMenu, int nPos) {
  char szText[kMenuTextSize];
  ReadText(hMenu, nPos, szText);
  CopyLabel(item.szText, D3DFEMake3DMenuLabel(szText));
  const float w = ScrivelMeasureText(0.5f, item.szText) + kPopupMargin;
  if (w > popup.fPopupWidth) popup.fPopupWidth = w;
  item.dwCommandId = GetMenuItemID(hMenu, nPos);
  const UINT uState = GetMenuState(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
  item.bGrayed = (uState & MF_GRAYED) ? 1 : 0;
  item.bChecked = (uState & MF_CHECKED) ? 1 : 0;
}

// Walks sub-popup hSub into D3DFE.p3DSubMenu[j]; its deeper popups become
// plain sub-entries.
void ConvertSubMenu(int j, HMENU hSub) {
  Menu3D& sub = D3DFE.p3DSubMenu[j];
  const int nCount = D3DFE.pn3DSubMenuItems[j];
  int k = 0;
  const int nItems = ItemCount(hSub);
  for (int q = 0; q < nItems; ++q) {
    if (IsSeparator(hSub, q)) {
      if (k > 0) sub.pItems[k - 1].bSeparatorAfter = 1;
      continue;
    }
    if (k >= nCount) break;
    FillEntry(sub.pItems[k], sub, hSub, q);
    ++k;
  }
  if (sub.fPopupWidth < kMinPopupWidth) sub.fPopupWidth = kMinPopupWidth;
}

BOOL OutOfMemory() {
  D3DFELog("Torvane *ERROR* : ConvertTo3DMenus() failed.\n");
  MessageBoxA(D3DFE.hWnd, "Failed to allocate 3D menu memory\nExiting program", D3DFE.szTitle, MB_ICONERROR);
  return 0;
}

template <typename T>
T* AllocateZeroed(int nCount) {
  return static_cast<T*>(std::calloc(static_cast<std::size_t>(nCount), sizeof(T)));
}

// The check and grey state of one entry, kept across a rebuild.
struct EntryState {
  DWORD dwCommandId;
  BOOL bChecked;
  BOOL bGrayed;
};

// Calls visit(entry) for every entry and sub-entry that carries a command.
template <typename F>
void ForEachCommandEntry(F&& visit) {
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    for (int k = 0; k < D3DFE3DItemCount(t); ++k) {
      if (D3DFE.p3DMenu[t].pItems[k].dwCommandId != MENU3D_POPUP_ID) visit(D3DFE.p3DMenu[t].pItems[k]);
    }
  }
  for (int j = 0; j < D3DFE3DSubMenuCount(); ++j) {
    for (int m = 0; m < D3DFE3DSubItemCount(j); ++m) {
      if (D3DFE.p3DSubMenu[j].pItems[m].dwCommandId != MENU3D_POPUP_ID) visit(D3DFE.p3DSubMenu[j].pItems[m]);
    }
  }
}

}  // namespace

const char* D3DFEMake3DMenuLabel(const char* szText) {
  static char s_szLabel[MENU3D_LABEL_SIZE];
  constexpr int kLast = MENU3D_LABEL_SIZE - 1;
  int n = 0;
  const char* p = szText != nullptr ? szText : "";
  for (; *p != '\0' && *p != '\t' && n < kLast; ++p) {
    if (*p != '&') s_szLabel[n++] = *p;
  }
  // A label already full at the tab takes nothing of the key name.
  if (*p == '\t' && n < kLast) {
    ++p;
    // Two blanks, then the key name in brackets; the ')' always fits.
    for (const char* szOpen = "  ("; *szOpen != '\0' && n < kLast - 1; ++szOpen) s_szLabel[n++] = *szOpen;
    for (; *p != '\0' && *p != ' ' && n < kLast - 1; ++p) {
      if (*p != '&') s_szLabel[n++] = *p;
    }
    s_szLabel[n++] = ')';
  }
  s_szLabel[n] = '\0';
  return s_szLabel;
}

int D3DFECount3DSubMenus() {
  int n = 0;
  const int nTitles = ItemCount(D3DFE.hMenuBar);
  for (int t = 0; t < nTitles; ++t) {
    HMENU hPopup = GetSubMenu(D3DFE.hMenuBar, t);
    const int nItems = ItemCount(hPopup);
    for (int p = 0; p < nItems; ++p) {
      if (GetSubMenu(hPopup, p) != nullptr) ++n;
    }
  }
  return n;
}

void D3DFECount3DMenuItems() {
  if (D3DFE.pn3DMenuItems == nullptr) return;
  for (int t = 0; t < D3DFE.nNum3DMenus; ++t) {
    D3DFE.pn3DMenuItems[t] = CountedEntries(GetSubMenu(D3DFE.hMenuBar, t));
  }
}

void D3DFECount3DSubMenuItems() {
  if (D3DFE.pn3DSubMenuItems == nullptr) return;
  int j = 0;
  for (int t = 0; t < D3DFE.nNum3DMenus; ++t) {
    HMENU hPopup = GetSubMenu(D3DFE.hMenuBar, t);
    const int nItems = ItemCount(hPopup);
    for (int p = 0; p < nItems && j < D3DFE.nNum3DSubMenus; ++p) {
      HMENU hSub = GetSubMenu(hPopup, p);
      if (hSub != nullptr) D3DFE.pn3DSubMenuItems[j++] = CountedEntries(hSub);
    }
  }
}

BOOL D3DFEConvertTo3DMenus() {
  D3DFE.nNum3DMenus = ItemCount(D3DFE.hMenuBar);
  D3DFE.nNum3DSubMenus = D3DFECount3DSubMenus();
  const int nTitles = D3DFE.nNum3DMenus;
  const int nSubs = D3DFE.nNum3DSubMenus;

  if (nTitles > 0) {
    D3DFE.pn3DMenuItems = AllocateZeroed<int>(nTitles + 1);
    if (D3DFE.pn3DMenuItems == nullptr) return OutOfMemory();
  }
  if (nSubs > 0) {
    D3DFE.pn3DSubMenuItems = AllocateZeroed<int>(nSubs + 1);
    if (D3DFE.pn3DSubMenuItems == nullptr) return OutOfMemory();
  }
  if (nTitles > 0) {
    D3DFE.p3DMenu = AllocateZeroed<Menu3D>(nTitles + 1);
    if (D3DFE.p3DMenu == nullptr) return OutOfMemory();
  }
  if (nSubs > 0) {
    D3DFE.p3DSubMenu = AllocateZeroed<Menu3D>(nSubs + 1);
    if (D3DFE.p3DSubMenu == nullptr) return OutOfMemory();
  }
  D3DFECount3DMenuItems();
  D3DFECount3DSubMenuItems();

  int j = 0;  // the next sub-popup
  for (int t = 0; t < nTitles; ++t) {
    Menu3D& title = D3DFE.p3DMenu[t];
    char szTitle[kMenuTextSize];
    ReadText(D3DFE.hMenuBar, t, szTitle);

    const int nCount = D3DFE.pn3DMenuItems[t];
    MenuItem3D* pItems = AllocateZeroed<MenuItem3D>(nCount + 1);
    if (pItems == nullptr) return OutOfMemory();
    title.pItems = pItems;

    HMENU hPopup = GetSubMenu(D3DFE.hMenuBar, t);
    const int nItems = ItemCount(hPopup);
    int i = 0;
    for (int p = 0; p < nItems; ++p) {
      HMENU hSub = GetSubMenu(hPopup, p);
      if (hSub != nullptr && i < nCount && j < nSubs) {
        pItems[i].bHasSubMenu = 1;
        pItems[i].nSubMenu = j;
        const int nSubCount = D3DFE.pn3DSubMenuItems[j];
        if (nSubCount > 0) {
          D3DFE.p3DSubMenu[j].pItems = AllocateZeroed<MenuItem3D>(nSubCount);
          if (D3DFE.p3DSubMenu[j].pItems == nullptr) return OutOfMemory();
        }
        ConvertSubMenu(j, hSub);
        ++j;
      }
      if (IsSeparator(hPopup, p)) {
        if (i > 0) pItems[i - 1].bSeparatorAfter = 1;
        continue;
      }
      if (i >= nCount) break;
      FillEntry(pItems[i], title, hPopup, p);
      ++i;
    }

    CopyLabel(title.szText, D3DFEMake3DMenuLabel(szTitle));
    if (title.fPopupWidth < kMinPopupWidth) title.fPopupWidth = kMinPopupWidth;
  }
  return 1;
}

BOOL D3DFERebuild3DMenus() {
  D3DFEClose3DMenus();

  // What the application set through D3DFECheck3DMenuItem and
  // D3DFEGray3DMenuItem lives only in the model; the bar has the states its
  // menu resource gave. The shell's own entries are set again every frame.
  int nStates = 0;
  ForEachCommandEntry([&nStates](const MenuItem3D&) { ++nStates; });
  EntryState* pStates = AllocateZeroed<EntryState>(nStates + 1);
  if (pStates == nullptr) return OutOfMemory();
  int n = 0;
  ForEachCommandEntry([pStates, &n](const MenuItem3D& item) {
    pStates[n++] = EntryState{item.dwCommandId, item.bChecked, item.bGrayed};
  });

  D3DFEDelete3DMenuWindows();
  D3DFEFree3DMenus();
  const BOOL bConverted = D3DFEConvertTo3DMenus();
  if (bConverted) {
    D3DFECreate3DMenus();
    for (int i = 0; i < n; ++i) {
      D3DFECheck3DMenuItem(pStates[i].dwCommandId, pStates[i].bChecked);
      D3DFEGray3DMenuItem(pStates[i].dwCommandId, pStates[i].bGrayed);
    }
  }
  std::free(pStates);
  return bConverted;
}

void D3DFEFree3DMenus() {
  std::free(D3DFE.pn3DSubMenuItems);
  D3DFE.pn3DSubMenuItems = nullptr;
  std::free(D3DFE.pn3DMenuItems);
  D3DFE.pn3DMenuItems = nullptr;
  if (D3DFE.p3DSubMenu != nullptr) {
    for (int j = 0; j < D3DFE.nNum3DSubMenus; ++j) std::free(D3DFE.p3DSubMenu[j].pItems);
  }
  if (D3DFE.p3DMenu != nullptr) {
    for (int t = 0; t < D3DFE.nNum3DMenus; ++t) std::free(D3DFE.p3DMenu[t].pItems);
  }
  std::free(D3DFE.p3DSubMenu);
  D3DFE.p3DSubMenu = nullptr;
  std::free(D3DFE.p3DMenu);
  D3DFE.p3DMenu = nullptr;
  D3DFE.nNum3DMenus = 0;
  D3DFE.nNum3DSubMenus = 0;
}
