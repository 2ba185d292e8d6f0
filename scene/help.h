// The demonstration's help pages and commands.
#pragma once

#include "platform/win32/wintypes.h"

inline constexpr int kHelpPageCount = 5;

// The demonstration's command ids (its "MENU" and "ACCEL").
inline constexpr UINT IDM_NEXTSTEP = 40002;
inline constexpr UINT IDM_NEWTERRAIN = 40004;
inline constexpr UINT IDM_TOGGLEHELP = 40005;
inline constexpr UINT IDM_PREVSTEP = 40007;
inline constexpr UINT IDM_CONTINUE = 40010;
inline constexpr UINT IDM_PAUSE = 40012;

extern BOOL g_bShowHelp;                   // the current step's window is drawn
extern int g_nHelpWindow[kHelpPageCount];  // text windows of the title and steps 1 to 4
