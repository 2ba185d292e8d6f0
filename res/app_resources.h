// The demonstration's resources: the menu "MENU", the accelerator table
// "ACCEL" and the icon "ICO_QOR".
#pragma once

#include "platform/win32/resources.h"

// Registers the three resources with the window system so that LoadMenuA,
// LoadAcceleratorsA and LoadIconA find them by name. Safe to call again.
void DuskmereRegisterResources();

// The icon drawn at `size` x `size` pixels from its one description, each
// pixel the mean of many samples of it: "ICO_QOR" is the 32 x 32 drawing,
// and the installed icon files are drawn at their own sizes
// (tools/duskmere_icons).
winsys::IconResource DuskmereDrawIcon(int size);
