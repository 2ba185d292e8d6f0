// libFuzzer target: the 3D-menu conversion of an arbitrary menu tree (titles
// with or without popups, entries, separators, sub-popups, deeper popups,
// greyed and checked states, any label text) and the label rule on any text.
// Beyond the absence of faults: the model's counts, numbering, flags and
// labels match the tree; converting twice gives the same model; freeing
// leaves nothing behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/d3dfe.h"
#include "shell/menu3d.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The label rule's own promises for any text.
void CheckLabel(const std::string& text) {
  const char* label = D3DFEMake3DMenuLabel(text.c_str());
  const std::size_t n = std::strlen(label);
  Require(n < MENU3D_LABEL_SIZE);
  Require(std::strchr(label, '&') == nullptr);
  // A tab reached before the label is full brings the key name in brackets.
  const std::string c(text.c_str());
  const std::size_t tab = c.find('\t');
  if (tab != std::string::npos) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tab; ++i) kept += c[i] != '&' ? 1 : 0;
    if (kept < MENU3D_LABEL_SIZE - 1) Require(n >= 1 && label[n - 1] == ')');
  } else {
    Require(std::strchr(label, '\t') == nullptr);
  }
  // The same text gives the same label.
  const std::string first(label);
  Require(first == D3DFEMake3DMenuLabel(text.c_str()));
}

std::string Text(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(140); }

HMENU Popup(FuzzedDataProvider& in, int depth) {
  HMENU popup = CreatePopupMenu();
  const int n = in.ConsumeIntegralInRange(0, depth == 0 ? 12 : 6);
  for (int i = 0; i < n; ++i) {
    const int kind = in.ConsumeIntegralInRange(0, 5);
    const std::string text = Text(in);
    if (kind == 0) {
      AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    } else if (kind == 1 && depth < 2) {
      AppendMenuA(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup(in, depth + 1)), text.c_str());
    } else {
      UINT flags = MF_STRING;
      if (in.ConsumeBool()) flags |= MF_GRAYED;
      if (in.ConsumeBool()) flags |= MF_CHECKED;
      AppendMenuA(popup, flags, in.ConsumeIntegralInRange<UINT>(1, 65535), text.c_str());
    }
  }
  return popup;
}

struct Snapshot {
  std::vector<std::string> labels;
  std::vector<DWORD> values;
  std::vector<float> widths;
  bool operator==(const Snapshot& o) const {
    return labels == o.labels && values == o.values && widths == o.widths;
  }
};

void Record(Snapshot& s, const Menu3D& m, int count) {
  s.labels.emplace_back(m.szText);
  s.widths.push_back(m.fPopupWidth);
  for (int i = 0; i < count; ++i) {
    const MenuItem3D& e = m.pItems[i];
    s.labels.emplace_back(e.szText);
    for (DWORD v : {static_cast<DWORD>(e.bGrayed), static_cast<DWORD>(e.bChecked),
                    static_cast<DWORD>(e.bSeparatorAfter), static_cast<DWORD>(e.bHasSubMenu),
                    static_cast<DWORD>(e.nSubMenu), e.dwCommandId})
      s.values.push_back(v);
  }
}

// Checks the model against the tree and returns its snapshot.
Snapshot Check(HMENU bar) {
  Snapshot s;
  const int titles = GetMenuItemCount(bar);
  Require(D3DFE.nNum3DMenus == titles);
  int nextSub = 0;
  for (int t = 0; t < titles; ++t) {
    const Menu3D& title = D3DFE.p3DMenu[t];
    HMENU popup = GetSubMenu(bar, t);
    const int items = popup != nullptr ? GetMenuItemCount(popup) : 0;
    int entries = 0;
    for (int p = 0; p < items; ++p) {
      const bool separator = GetSubMenu(popup, p) == nullptr &&
                             (GetMenuState(popup, static_cast<UINT>(p), MF_BYPOSITION) & MF_SEPARATOR);
      if (separator) continue;
      const MenuItem3D& e = title.pItems[entries];
      Require(std::strlen(e.szText) <= 102);
      Require(e.dwCommandId == GetMenuItemID(popup, p));
      if (HMENU sub = GetSubMenu(popup, p)) {
        // Sub-popups are numbered in order over the whole bar.
        Require(e.bHasSubMenu && e.nSubMenu == nextSub);
        const Menu3D& s3 = D3DFE.p3DSubMenu[nextSub];
        Require(D3DFE.pn3DSubMenuItems[nextSub] <= GetMenuItemCount(sub));
        Require(s3.fPopupWidth >= 8.0f);
        for (int k = 0; k < D3DFE.pn3DSubMenuItems[nextSub]; ++k)
          Require(std::strlen(s3.pItems[k].szText) <= 102);
        Record(s, s3, D3DFE.pn3DSubMenuItems[nextSub]);
        ++nextSub;
      } else {
        Require(!e.bHasSubMenu);
      }
      ++entries;
    }
    Require(D3DFE.pn3DMenuItems[t] == entries);
    Require(title.fPopupWidth >= 8.0f);
    Require(std::strlen(title.szText) <= 102);
    Record(s, title, entries);
  }
  Require(D3DFE.nNum3DSubMenus == nextSub);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  ForgetLog();
  CheckLabel(in.ConsumeRandomLengthString(400));

  D3DFEInitialiseVariables();
  HMENU bar = CreateMenu();
  const int titles = in.ConsumeIntegralInRange(0, 8);
  for (int t = 0; t < titles; ++t) {
    const std::string text = Text(in);
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      AppendMenuA(bar, MF_STRING, in.ConsumeIntegralInRange<UINT>(1, 65535), text.c_str());
    } else {
      AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup(in, 0)), text.c_str());
    }
  }
  D3DFE.hMenuBar = bar;

  Require(D3DFEConvertTo3DMenus());
  const Snapshot first = Check(bar);
  D3DFEFree3DMenus();
  Require(D3DFE.p3DMenu == nullptr && D3DFE.p3DSubMenu == nullptr && D3DFE.pn3DMenuItems == nullptr &&
          D3DFE.pn3DSubMenuItems == nullptr && D3DFE.nNum3DMenus == 0 && D3DFE.nNum3DSubMenus == 0);
  Require(D3DFEConvertTo3DMenus());
  Require(Check(bar) == first);
  D3DFEFree3DMenus();

  DestroyMenu(bar);
  D3DFE.hMenuBar = nullptr;
  return 0;
}
