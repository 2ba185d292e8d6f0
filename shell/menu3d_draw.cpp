// The 3D menus' windows: creation, the per-frame fade, check marks and
// layout, drawing with the key hint, and deletion.
#include "shell/menu3d.h"
#include "shell/shell_entries.h"
#include "text/scrivel.h"

namespace {

constexpr float kTextSize = 0.5f;
constexpr float kBarHeight = 5.0f;    // the bar and every entry row
constexpr float kFirstEntryY = 5.3f;  // top of a popup's first entry
constexpr float kSubPopupGap = 0.2f;  // between a popup and its sub-popup
constexpr float kPixelsPerUnit = 6.4f;
constexpr float kUnitsPerPixel = 0.15625f;

constexpr DWORD kFlagsAtCreation = WIN_FLAT_FRAME | WIN_HIDE_TITLE | WIN_DEACTIVATE;  // 0x8A

constexpr DWORD kBlue = 0x202080;
constexpr DWORD kPale = 0xE0E0FF;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kGrey = 0x606080;
constexpr DWORD kOpaque = 0xFF000000u;
constexpr DWORD kBarText = 0xFFD0D0FF;

constexpr int kColumnsTitle = 20;
constexpr int kColumnsEntry = 150;
constexpr int kColumnsBar = 500;

// Every window call skips window 0: a window that could not be made.
void Print(int nWindow, const char* szFormat, const char* szLabel) {
  if (nWindow != 0) ScrivelPrintToWindow(nWindow, szFormat, szLabel);
}

void SetFlags(int nWindow, DWORD dwCommands) {
  if (nWindow != 0) ScrivelSetWindowFlags(nWindow, dwCommands);
}

void Place(int nWindow, DWORD dwWindowColour, DWORD dwTextColour, float x, float y, float w) {
  if (nWindow != 0) ScrivelSetWindow(nWindow, dwWindowColour, dwTextColour, kTextSize, x, y, w, kBarHeight);
}

void Display(int nWindow) {
  if (nWindow != 0) ScrivelDisplayWindow(nWindow);
}

void Delete(int& nWindow) {
  if (nWindow != 0) ScrivelDeleteWindow(nWindow);
  nWindow = 0;
}

// Rewrites an entry's text: the check mark and the label, or three blanks
// and the label; an entry that opens a sub-popup ends with the triangle.
void WriteEntry(const MenuItem3D& item) {
  if (item.nWindow == 0) return;
  ScrivelClearWindow(item.nWindow);
  if (item.bHasSubMenu) {
    ScrivelPrintToWindow(item.nWindow, "   %s $", item.szText);
  } else if (item.bChecked) {
    ScrivelPrintToWindow(item.nWindow, "%%%s", item.szText);
  } else {
    ScrivelPrintToWindow(item.nWindow, "   %s", item.szText);
  }
}

// The windows of one popup's entries and separator lines.
void CreateEntries(MenuItem3D* pItems, int nCount, float fPopupWidth) {
  for (int k = 0; k < nCount; ++k) {
    MenuItem3D& item = pItems[k];
    item.nWindow = ScrivelCreateWindow(kColumnsEntry, 1);
    WriteEntry(item);
    SetFlags(item.nWindow, kFlagsAtCreation);
    if (item.bSeparatorAfter) {
      item.nSeparatorWindow = ScrivelCreateWindow(kColumnsEntry, 1);
      int n = D3DFE3DSeparatorDashes(fPopupWidth);
      for (int i = 0; i < n; ++i) Print(item.nSeparatorWindow, "-", "");
      SetFlags(item.nSeparatorWindow, kFlagsAtCreation);
    }
  }
}

void DeleteEntries(MenuItem3D* pItems, int nCount) {
  if (pItems == nullptr) return;
  for (int k = 0; k < nCount; ++k) {
    Delete(pItems[k].nWindow);
    Delete(pItems[k].nSeparatorWindow);
  }
}

DWORD Level(DWORD dwAlpha) { return dwAlpha & 0xFF000000u; }

// The window and text colours of an entry at fade level dwAlpha.
void EntryColours(const MenuItem3D& item, DWORD dwAlpha, DWORD* pdwWindow, DWORD* pdwText) {
  const DWORD a = Level(dwAlpha);
  if (item.bHighlighted) {
    *pdwWindow = a | kPale;
    *pdwText = item.bGrayed ? (a | kGrey) : 0xFF202080u;
  } else {
    *pdwWindow = a | kBlue;
    *pdwText = a | (item.bGrayed ? kGrey : kWhite);
  }
}

// Adds the fade step to a level kept in the alpha byte.
DWORD Fade(DWORD dwAlpha, DWORD dwStep) {
  DWORD a = dwAlpha >> 24;
  if (a == 255) return dwAlpha;
  a += dwStep;
  if (a > 255) a = 255;
  return a << 24;
}

// Applies `apply` to the first of `nCount` entries that has the id.
template <typename F>
void ApplyToFirst(MenuItem3D* pItems, int nCount, DWORD dwCommandId, F& apply) {
  for (int k = 0; k < nCount; ++k) {
    if (pItems[k].dwCommandId == dwCommandId) {
      apply(pItems[k]);
      return;
    }
  }
}

// Applies check or grey to the first entry with the id in every popup.
template <typename F>
void ForFirstWithId(DWORD dwCommandId, F&& apply) {
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    ApplyToFirst(D3DFE.p3DMenu[t].pItems, D3DFE3DItemCount(t), dwCommandId, apply);
  }
  for (int j = 0; j < D3DFE3DSubMenuCount(); ++j) {
    ApplyToFirst(D3DFE.p3DSubMenu[j].pItems, D3DFE3DSubItemCount(j), dwCommandId, apply);
  }
}

void Check(UINT uId, bool bChecked) { D3DFECheck3DMenuItem(uId, bChecked ? 1 : 0); }
void Gray(UINT uId, bool bGrayed) { D3DFEGray3DMenuItem(uId, bGrayed ? 1 : 0); }

// The shell's own entries follow the configuration in use.
void UpdateShellEntries() {
  D3DFEForEachShellEntryState([](UINT uId, bool bChecked, D3DFEGreyState grey) {
    Check(uId, bChecked);
    if (grey != D3DFE_GREY_LEAVE) Gray(uId, grey == D3DFE_GREY_GRAYED);
  });
}

// Places the windows of a sub-popup below top y at column x.
float LayoutSubPopup(const Menu3D& sub, int nCount, float x, float y) {
  float e = 0.0f;
  for (int m = 0; m < nCount; ++m) {
    const MenuItem3D& s = sub.pItems[m];
    const float y2 = y + kBarHeight * static_cast<float>(m) + e;
    DWORD dwWindow = 0;
    DWORD dwText = 0;
    EntryColours(s, D3DFE.dw3DSubPopupAlpha, &dwWindow, &dwText);
    Place(s.nWindow, dwWindow, dwText, x, y2, sub.fPopupWidth);
    if (s.bSeparatorAfter) {
      const DWORD b = Level(D3DFE.dw3DSubPopupAlpha);
      Place(s.nSeparatorWindow, b | kBlue, b | kWhite, x, y2 + kBarHeight, sub.fPopupWidth);
      e += kBarHeight;
    }
  }
  return e;
}

// The sub-popup an entry opens and its entry count; null when none.
const Menu3D* SubPopupOf(const MenuItem3D& item, int* pnCount) {
  *pnCount = 0;
  if (!item.bHasSubMenu || item.nSubMenu < 0 || item.nSubMenu >= D3DFE3DSubMenuCount()) return nullptr;
  *pnCount = D3DFE3DSubItemCount(item.nSubMenu);
  return &D3DFE.p3DSubMenu[item.nSubMenu];
}

float TitleWidth(const Menu3D& title) { return ScrivelMeasureText(kTextSize, title.szText) + 2.0f; }

void Layout() {
  float x = 0.0f;
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    Menu3D& title = D3DFE.p3DMenu[t];
    title.fTitleWidth = TitleWidth(title);
    if (title.bSelected) {
      Place(title.nWindow, kOpaque | kPale, 0xFF202080u, x, 0.0f, title.fTitleWidth);
    } else {
      Place(title.nWindow, kOpaque | kBlue, kOpaque | kWhite, x, 0.0f, title.fTitleWidth);
    }
    if (title.bSelected && D3DFE.b3DMenuOpen) {
      float d = 0.0f;
      const int nCount = D3DFE3DItemCount(t);
      for (int k = 0; k < nCount; ++k) {
        const MenuItem3D& item = title.pItems[k];
        const float y = kFirstEntryY + kBarHeight * static_cast<float>(k) + d;
        DWORD dwWindow = 0;
        DWORD dwText = 0;
        EntryColours(item, D3DFE.dw3DPopupAlpha, &dwWindow, &dwText);
        Place(item.nWindow, dwWindow, dwText, x, y, title.fPopupWidth);
        int nSubCount = 0;
        const Menu3D* pSub = SubPopupOf(item, &nSubCount);
        if (item.bHighlighted && pSub != nullptr) {
          LayoutSubPopup(*pSub, nSubCount, x + title.fPopupWidth + kSubPopupGap, y);
        }
        if (item.bSeparatorAfter) {
          const DWORD a = Level(D3DFE.dw3DPopupAlpha);
          Place(item.nSeparatorWindow, a | kBlue, a | kWhite, x, y + kBarHeight, title.fPopupWidth);
          d += kBarHeight;
        }
      }
    }
    x += title.fTitleWidth;
  }

  D3DFE.f3DMenuBarPixels = x * kPixelsPerUnit;
  const float fBarWidth = static_cast<float>(D3DFE3DMenuDisplayWidth()) * kUnitsPerPixel;
  Place(D3DFE.n3DMenuBarWindow, 0xFF202080u, kBarText, x, 0.0f, fBarWidth);
  SetFlags(D3DFE.n3DMenuBarWindow, WIN_ACTIVATE);

  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    const Menu3D& title = D3DFE.p3DMenu[t];
    SetFlags(title.nWindow, WIN_ACTIVATE);
    const int nCount = D3DFE3DItemCount(t);
    for (int k = 0; k < nCount; ++k) {
      const MenuItem3D& item = title.pItems[k];
      SetFlags(item.nWindow, WIN_ACTIVATE);
      SetFlags(item.nSeparatorWindow, WIN_ACTIVATE);
      int nSubCount = 0;
      const Menu3D* pSub = SubPopupOf(item, &nSubCount);
      if (item.bHighlighted && pSub != nullptr) {
        for (int m = 0; m < nSubCount; ++m) {
          SetFlags(pSub->pItems[m].nWindow, WIN_ACTIVATE);
          SetFlags(pSub->pItems[m].nSeparatorWindow, WIN_ACTIVATE);
        }
      }
    }
  }
}

}  // namespace

int D3DFE3DSeparatorDashes(float fPopupWidth) {
  // 1.29 dashes per unit suits a dash 0.775 units wide; with a wider dash
  // glyph the line is cut to what fits inside the popup, so that it never
  // runs past the popup's right edge. One row holds kColumnsEntry - 1.
  int n = static_cast<int>((fPopupWidth - 2.0f) * 1.29f);
  const float fDash = ScrivelMeasureText(kTextSize, "-");
  if (fDash > 0.0f) {
    const int nFit = static_cast<int>((fPopupWidth - 2.0f) / fDash);
    if (n > nFit) n = nFit;
  }
  if (n > kColumnsEntry - 1) n = kColumnsEntry - 1;
  return n > 0 ? n : 0;
}

DWORD D3DFE3DMenuDisplayWidth() {
  if (D3DFE.bFullScreen && D3DFE.nAdapter >= 0 && D3DFE.nAdapter < D3DFE.nNumAdapters) {
    const AdapterInfo& a = D3DFE.Adapter[D3DFE.nAdapter];
    if (D3DFE.nMode >= 0 && D3DFE.nMode < a.nNumModes) return a.Mode[D3DFE.nMode].Width;
  }
  return D3DFE.dwWindowWidth;
}

BOOL D3DFECreate3DMenus() {
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    Menu3D& title = D3DFE.p3DMenu[t];
    title.nWindow = ScrivelCreateWindow(kColumnsTitle, 1);
    Print(title.nWindow, "%s", title.szText);
    // The titles take their room on the bar at once, so that the pointer
    // finds them before the next frame's layout.
    title.fTitleWidth = TitleWidth(title);
    SetFlags(title.nWindow, kFlagsAtCreation);
    CreateEntries(title.pItems, D3DFE3DItemCount(t), title.fPopupWidth);
  }
  for (int j = 0; j < D3DFE3DSubMenuCount(); ++j) {
    Menu3D& sub = D3DFE.p3DSubMenu[j];
    CreateEntries(sub.pItems, D3DFE3DSubItemCount(j), sub.fPopupWidth);
  }
  D3DFE.n3DMenuBarWindow = ScrivelCreateWindow(kColumnsBar, 1);
  SetFlags(D3DFE.n3DMenuBarWindow, kFlagsAtCreation);
  return 1;
}

void D3DFEUpdate3DMenus() {
  if (!D3DFE.b3DMenusShown) return;

  // Fade: about a third of a second at any frame rate. Above 750 frames per
  // second the step would be 0; it is kept at 1 so that popups still appear.
  DWORD dwStep = 12;
  if (D3DFE.dwFPS > 0) {
    const double fStep = 750.0 / (static_cast<double>(D3DFE.dwFPS) + 0.001);
    dwStep = fStep >= 255.0 ? 255 : static_cast<DWORD>(fStep);
    if (dwStep == 0) dwStep = 1;
  }
  D3DFE.dw3DPopupAlpha = Fade(D3DFE.dw3DPopupAlpha, dwStep);
  D3DFE.dw3DSubPopupAlpha = Fade(D3DFE.dw3DSubPopupAlpha, dwStep);

  UpdateShellEntries();
  Layout();
}

BOOL D3DFEDisplay3DMenus() {
  if (!D3DFE.b3DMenus || !D3DFE.b3DMenusShown) return 0;
  const DWORD W = D3DFE3DMenuDisplayWidth();

  int nSavedWidth = 0;
  int nSavedHeight = 0;
  ScrivelGetScreenSize(&nSavedWidth, &nSavedHeight);
  ScrivelSetTextures(D3DFE.lpDev8, 640, 480);

  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    const Menu3D& title = D3DFE.p3DMenu[t];
    Display(title.nWindow);
    if (!title.bSelected || !D3DFE.b3DMenuOpen) continue;
    const int nCount = D3DFE3DItemCount(t);
    for (int k = 0; k < nCount; ++k) {
      const MenuItem3D& item = title.pItems[k];
      Display(item.nWindow);
      if (item.bSeparatorAfter) Display(item.nSeparatorWindow);
      int nSubCount = 0;
      const Menu3D* pSub = SubPopupOf(item, &nSubCount);
      if (item.bHighlighted && pSub != nullptr) {
        for (int m = 0; m < nSubCount; ++m) {
          Display(pSub->pItems[m].nWindow);
          if (pSub->pItems[m].bSeparatorAfter) Display(pSub->pItems[m].nSeparatorWindow);
        }
      }
    }
  }
  Display(D3DFE.n3DMenuBarWindow);

  const float fWidth = static_cast<float>(W);
  if (fWidth > D3DFE.f3DMenuBarPixels + 160.0f && D3DFE.bFKeyHints) {
    ScrivelPrintText((fWidth - 155.0f) * kUnitsPerPixel, 1.0f, kTextSize, kBarText,
                     "F1\x01 F2\x02 F3\x03  ESC@");
  } else if (fWidth > D3DFE.f3DMenuBarPixels + 54.0f) {
    ScrivelPrintText((fWidth - 48.0f) * kUnitsPerPixel, 1.0f, kTextSize, kBarText, "ESC@");
  }

  ScrivelSetTextures(D3DFE.lpDev8, static_cast<DWORD>(nSavedWidth), static_cast<DWORD>(nSavedHeight));
  return 1;
}

BOOL D3DFECheck3DMenuItem(DWORD dwCommandId, BOOL bChecked) {
  ForFirstWithId(dwCommandId, [bChecked](MenuItem3D& item) {
    item.bChecked = bChecked ? 1 : 0;
    WriteEntry(item);
  });
  return 1;
}

BOOL D3DFEGray3DMenuItem(DWORD dwCommandId, BOOL bGrayed) {
  ForFirstWithId(dwCommandId, [bGrayed](MenuItem3D& item) { item.bGrayed = bGrayed ? 1 : 0; });
  return 1;
}

void D3DFEDelete3DMenuWindows() {
  for (int t = 0; t < D3DFE3DTitleCount(); ++t) {
    Delete(D3DFE.p3DMenu[t].nWindow);
    DeleteEntries(D3DFE.p3DMenu[t].pItems, D3DFE3DItemCount(t));
  }
  for (int j = 0; j < D3DFE3DSubMenuCount(); ++j) {
    DeleteEntries(D3DFE.p3DSubMenu[j].pItems, D3DFE3DSubItemCount(j));
  }
  Delete(D3DFE.n3DMenuBarWindow);
}
