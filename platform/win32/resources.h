// The application's resources: menu templates, accelerator tables and icons
// registered by name (res/ does this at start-up), found again by
// LoadMenuA, LoadAcceleratorsA and LoadIconA. Names compare without regard
// to case; MAKEINTRESOURCEA(n) finds the resource registered as "#n".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/windows.h"

namespace winsys {

// One entry of a menu template. An entry with `popup` entries (or with
// MF_POPUP in `flags`) opens a popup titled `text`; MF_SEPARATOR makes a
// separator (text and id unused); otherwise a command entry with `id`.
// MF_CHECKED and MF_GRAYED in `flags` give the entry's starting state.
struct MenuResourceItem {
  std::string text;
  UINT id = 0;
  UINT flags = 0;
  std::vector<MenuResourceItem> popup;
};

struct IconResource {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;  // 0xAARRGGBB, row by row, width * height values
};

// Each returns FALSE for an empty name or malformed data (an icon whose
// pixel count is not width * height, a menu nested deeper than 8 levels).
// Registering a name again replaces the earlier resource.
BOOL RegisterMenuResource(std::string_view name, std::vector<MenuResourceItem> items);
BOOL RegisterAcceleratorResource(std::string_view name, std::span<const ACCEL> entries);
BOOL RegisterIconResource(std::string_view name, const IconResource& icon);

// The image of an icon handle (registered or system icon); FALSE otherwise.
BOOL GetIconImage(HICON icon, IconResource* out);

// Forgets every registered resource (tests).
void ClearResources();

}  // namespace winsys
