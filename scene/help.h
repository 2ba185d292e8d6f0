// The demonstration's help pages and commands.
#pragma once

#include "platform/win32/wintypes.h"

// The demonstration's command ids (its "MENU" and "ACCEL").
inline constexpr UINT IDM_NEXTSTEP = 40002;
inline constexpr UINT IDM_NEWTERRAIN = 40004;
inline constexpr UINT IDM_TOGGLEHELP = 40005;
inline constexpr UINT IDM_PREVSTEP = 40007;
inline constexpr UINT IDM_CONTINUE = 40010;
inline constexpr UINT IDM_PAUSE = 40012;
