// The demonstration's resources: the menu "MENU", the accelerator table
// "ACCEL" and the icon "ICO_QOR".
#pragma once

// Registers the three resources with the window system so that LoadMenuA,
// LoadAcceleratorsA and LoadIconA find them by name. Safe to call again.
void DuskmereRegisterResources();
