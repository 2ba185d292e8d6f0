// The 3D menus: the window menu bar turned into titles, popups and
// sub-popups that are drawn inside the rendered image with Scrivel windows
// and driven by the keyboard and the mouse.
//
// Units: every position and size is a menu unit, one per cent of Scrivel's
// screen; while the menus are laid out and drawn that screen is 640 x 480,
// so one unit is 6.4 pixels across and 4.8 pixels down on every display.
#pragma once

#include "shell/d3dfe.h"

inline constexpr int MENU3D_LABEL_SIZE = 128;

// One entry of a popup or sub-popup.
struct MenuItem3D {
  char szText[MENU3D_LABEL_SIZE];  // the label (D3DFEMake3DMenuLabel)
  int nWindow;                     // its Scrivel window, 0 when none
  BOOL bGrayed;
  BOOL bHighlighted;
  BOOL bChecked;
  BOOL bSeparatorAfter;
  int nSeparatorWindow;  // window of the separator line after it, 0 when none
  BOOL bHasSubMenu;
  int nSubMenu;  // index into D3DFE.p3DSubMenu
  DWORD dwCommandId;
};

// One title with its popup, or one sub-popup.
struct Menu3D {
  char szText[MENU3D_LABEL_SIZE];  // the title's label; empty for a sub-popup
  int nWindow;                     // the title's window on the bar
  float fTitleWidth;               // set at creation and every frame
  float fPopupWidth;
  BOOL bSelected;
  MenuItem3D* pItems;
};

// The command id the menu system reports for an entry that opens a popup.
inline constexpr DWORD MENU3D_POPUP_ID = 0xFFFFFFFFu;

// Safe counts of the model, 0 for parts that do not exist (before the first
// device, or after a conversion that ran out of memory).
inline int D3DFE3DTitleCount() {
  return D3DFE.p3DMenu != nullptr && D3DFE.pn3DMenuItems != nullptr ? D3DFE.nNum3DMenus : 0;
}
inline int D3DFE3DItemCount(int t) {
  if (t < 0 || t >= D3DFE3DTitleCount() || D3DFE.p3DMenu[t].pItems == nullptr) return 0;
  return D3DFE.pn3DMenuItems[t];
}
inline int D3DFE3DSubMenuCount() {
  return D3DFE.p3DSubMenu != nullptr && D3DFE.pn3DSubMenuItems != nullptr ? D3DFE.nNum3DSubMenus : 0;
}
inline int D3DFE3DSubItemCount(int j) {
  if (j < 0 || j >= D3DFE3DSubMenuCount() || D3DFE.p3DSubMenu[j].pItems == nullptr) return 0;
  return D3DFE.pn3DSubMenuItems[j];
}

// --- Model (menu3d_model.cpp) -------------------------------------------------

// Converts D3DFE.hMenuBar into the model. 1 on success, 0 when memory ran out
// (logged and shown in a box); a partial model is left for D3DFEFree3DMenus.
BOOL D3DFEConvertTo3DMenus();
// Entries over all popups of the bar that open a popup.
int D3DFECount3DSubMenus();
// Fill D3DFE.pn3DMenuItems and D3DFE.pn3DSubMenuItems.
void D3DFECount3DMenuItems();
void D3DFECount3DSubMenuItems();
// The label of a menu text: '&' dropped, a tab and the key name after it
// become two blanks and the key name in brackets (cut at its first blank).
// Points into a static buffer valid until the next call.
const char* D3DFEMake3DMenuLabel(const char* szText);
// Frees the whole model; pointers null and counts 0 afterwards.
void D3DFEFree3DMenus();
// The model and its windows made anew from D3DFE.hMenuBar after a later
// device creation built the bar again: the open popup closes; the check and
// grey states of entries whose command is still offered carry over. 1 on
// success, 0 when memory ran out (as D3DFEConvertTo3DMenus).
BOOL D3DFERebuild3DMenus();

// --- Layout and drawing (menu3d_draw.cpp) ---------------------------------------

// Creates the Scrivel windows of every title, entry and separator. Always 1.
BOOL D3DFECreate3DMenus();
// Once per frame: fade, the shell's check marks and greyed entries, layout.
void D3DFEUpdate3DMenus();
// Draws the bar, the open popups and the key hint; call last in the scene.
// 1 when it drew, 0 when the 3D menus are off or hidden.
BOOL D3DFEDisplay3DMenus();
// Sets the check mark of the first entry with this id in every popup and
// sub-popup. Always 1.
BOOL D3DFECheck3DMenuItem(DWORD dwCommandId, BOOL bChecked);
// Greys or enables the first entry with this id in every popup and
// sub-popup. Always 1.
BOOL D3DFEGray3DMenuItem(DWORD dwCommandId, BOOL bGrayed);
// Deletes every window D3DFECreate3DMenus made.
void D3DFEDelete3DMenuWindows();
// Dashes in a separator line of a popup this wide: (width - 2) x 1.29, cut
// to what fits inside the popup with the font's dash.
int D3DFE3DSeparatorDashes(float fPopupWidth);
// The display width in pixels: the mode's in full screen, the client's in a
// window.
DWORD D3DFE3DMenuDisplayWidth();

// --- Navigation (menu3d_input.cpp) ----------------------------------------------

// WM_MOUSEMOVE, WM_LBUTTONDOWN or WM_LBUTTONUP at D3DFE.f3DMouseX/Y.
void D3DFEHandle3DMenuMouse(UINT uMsg);
// Closes the popups and clears the selection. Always 1.
BOOL D3DFEClose3DMenus();
// WM_KEYDOWN while the 3D menus are on: the arrows, Enter and Escape.
void D3DFEHandle3DMenuKey(WPARAM wKey);
// Whether a message from the queue is a key the open 3D menus take before
// the accelerators: Enter, Escape and the arrows pressed while a popup is
// open, and the automatic repeats of such a press after the menus closed.
BOOL D3DFE3DMenuTakesKey(const MSG& msg);
// SC_KEYMENU of Alt or F10 alone while the 3D menus are on: shows the menus
// when hidden, opens the first popup or closes the open one. Returns 1.
LRESULT D3DFEHandle3DMenuSysKey();
// Chooses the command as a click on its entry does (WM_COMMAND posted, menus
// closed) when an enabled entry of a popup, or of a sub-popup opened by an
// enabled entry, has this id, shown or hidden. 1 when chosen, else 0.
BOOL D3DFEChoose3DMenuCommand(DWORD dwCommandId);
