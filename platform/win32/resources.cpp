// The application's resources, registered by name, and the Load* calls
// that find them; the system's standard cursors and icons.
#include "platform/win32/resources.h"

#include <cstdio>
#include <functional>

#include "platform/win32/layer.h"

using namespace winsys::detail;

namespace {

// Keeps menus, accelerator tables and icons in one process-wide store keyed by name, and turns
// them into handles on request. The Register calls check the data and store it, so they must run
// before the Load calls that look for it. Menus are built anew at each load, while icon and
// accelerator handles are remembered in the layer's state and handed out again. An icon handle
// leads back to its name, and GetIconImage fetches the pixels by that name, so registering the
// name again changes the image of an existing handle. System icons and cursors need no
// registration: their handle carries the id itself.
constexpr std::uint32_t kSystemBase = 0x800000;
constexpr int kMaxMenuDepth = 8;

struct Store {
  std::map<std::string, std::vector<winsys::MenuResourceItem>, CaseLess> menus;
  std::map<std::string, std::vector<ACCEL>, CaseLess> accels;
  std::map<std::string, winsys::IconResource, CaseLess> icons;
};

Store& Resources() {
  static Store store;
  return store;
}

// A null name gives an empty key, which matches nothing because registration refuses empty names.
// An integer resource becomes its decimal number: MAKEINTRESOURCEA(101) gives "#101".
std::string KeyOf(LPCSTR name) {
  if (!name) return {};
  if (IS_INTRESOURCE(name)) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "#%u", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name)));
    return buf;
  }
  return name;
}

// Recurses into an entry's popup list even when it is empty, so an entry at depth 8 fails on the
// call for depth 9. Entries at depths 0 to 7 pass, which makes eight levels.
bool ValidMenu(const std::vector<winsys::MenuResourceItem>& items, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (const auto& it : items) {
    if (!ValidMenu(it.popup, depth + 1)) return false;
  }
  return true;
}

bool Fill(HMENU menu, const std::vector<winsys::MenuResourceItem>& items) {
  for (const auto& it : items) {
    // MF_POPUP alone is enough, so a popup without entries becomes an empty submenu instead of
    // turning into a command.
    const bool popup = !it.popup.empty() || (it.flags & MF_POPUP);
    if (it.flags & MF_SEPARATOR) {
      if (!AppendMenuA(menu, MF_SEPARATOR, 0, nullptr)) return false;
    } else if (popup) {
      const HMENU sub = CreatePopupMenu();
      if (!sub || !Fill(sub, it.popup)) return false;
      const UINT state = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
      if (!AppendMenuA(menu, MF_POPUP | state, reinterpret_cast<UINT_PTR>(sub), it.text.c_str()))
        return false;
    } else {
      const UINT state = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
      if (!AppendMenuA(menu, MF_STRING | state, it.id, it.text.c_str())) return false;
    }
  }
  return true;
}

// A small generated image for the system icons: a coloured square with a
// darker frame, one colour per icon.
winsys::IconResource SystemIconImage(std::uint32_t id) {
  DWORD fill = 0xFF3A6EA5u;
  switch (id) {
    case 32513:
      fill = 0xFFC0392Bu;
      break;  // error
    case 32514:
      fill = 0xFF2E86C1u;
      break;  // question
    case 32515:
      fill = 0xFFF1C40Fu;
      break;  // warning
    case 32516:
      fill = 0xFF3498DBu;
      break;  // information
    default:
      break;
  }
  winsys::IconResource icon;
  icon.width = icon.height = 32;
  icon.pixels.assign(32 * 32, fill);
  // One pass paints the four edges: index i is the top row, 31 * 32 + i the bottom row, i * 32 the
  // left column and i * 32 + 31 the right one.
  for (int i = 0; i < 32; ++i) {
    icon.pixels[i] = icon.pixels[31 * 32 + i] = icon.pixels[i * 32] = icon.pixels[i * 32 + 31] = 0xFF000000u;
  }
  return icon;
}

bool IsSystemIconId(std::uintptr_t id) { return id >= 32512 && id <= 32517; }
bool IsSystemCursorId(std::uintptr_t id) {
  return (id >= 32512 && id <= 32515) || id == 32646 || id == 32648 || id == 32649;
}

}  // namespace

namespace winsys {

BOOL RegisterMenuResource(std::string_view name, std::vector<MenuResourceItem> items) {
  if (name.empty() || !ValidMenu(items, 0)) return FALSE;
  Resources().menus[std::string(name)] = std::move(items);
  return TRUE;
}

BOOL RegisterAcceleratorResource(std::string_view name, std::span<const ACCEL> entries) {
  if (name.empty() || entries.empty()) return FALSE;
  Resources().accels[std::string(name)] = std::vector<ACCEL>(entries.begin(), entries.end());
  return TRUE;
}

BOOL RegisterIconResource(std::string_view name, const IconResource& icon) {
  if (name.empty() || icon.width <= 0 || icon.height <= 0 || icon.width > 256 || icon.height > 256 ||
      icon.pixels.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height))
    return FALSE;
  Resources().icons[std::string(name)] = icon;
  return TRUE;
}

BOOL GetIconImage(HICON icon, IconResource* out) {
  if (!icon || !out || HandleKind(icon) != Kind::Icon) return FALSE;
  // The low 24 bits hold the serial. Icon 32513 is 0x7F01, so its handle has 0x807F01 here, and
  // subtracting kSystemBase gives the id back. Serials from NewHandle must stay below 0x800000 to
  // be told apart.
  const std::uintptr_t serial = HandleValue(icon) & 0xFFFFFFu;
  if (serial >= kSystemBase) {
    if (!IsSystemIconId(serial - kSystemBase)) return FALSE;
    *out = SystemIconImage(static_cast<std::uint32_t>(serial - kSystemBase));
    return TRUE;
  }
  State& s = Layer();
  auto it = s.iconNames.find(HandleValue(icon));
  if (it == s.iconNames.end()) return FALSE;
  auto img = Resources().icons.find(it->second);
  if (img == Resources().icons.end()) return FALSE;
  *out = img->second;
  return TRUE;
}

// The layer's handle maps are left alone, so an icon handle loaded earlier keeps its name there,
// but GetIconImage finds no pixels for it until that name is registered again.
void ClearResources() { Resources() = Store{}; }

}  // namespace winsys

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (!lpIconName) return nullptr;
  if (!hInstance) {
    const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(lpIconName);
    if (!IS_INTRESOURCE(lpIconName) || !IsSystemIconId(id)) return nullptr;
    return ToHandle<HICON>(MakeHandleValue(Kind::Icon, kSystemBase + static_cast<std::uint32_t>(id)));
  }
  const std::string key = KeyOf(lpIconName);
  // The store is asked before the cache, so a name no longer registered fails even if a handle was
  // made for it earlier.
  if (!Resources().icons.count(key)) {
    Layer().lastError = 1813;  // resource type not found
    return nullptr;
  }
  State& s = Layer();
  auto it = s.loadedIcons.find(key);
  if (it != s.loadedIcons.end()) return it->second;
  const HICON h = ToHandle<HICON>(NewHandle(Kind::Icon));
  s.loadedIcons[key] = h;
  s.iconNames[HandleValue(h)] = key;
  return h;
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
  // Icons loaded from resources are shared and live as long as the layer.
  return hIcon && HandleKind(hIcon) == Kind::Icon ? TRUE : FALSE;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  if (!lpCursorName || hInstance || !IS_INTRESOURCE(lpCursorName)) return nullptr;
  const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(lpCursorName);
  if (!IsSystemCursorId(id)) return nullptr;
  return ToHandle<HCURSOR>(MakeHandleValue(Kind::Cursor, static_cast<std::uint32_t>(id)));
}

HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR lpMenuName) {
  auto it = Resources().menus.find(KeyOf(lpMenuName));
  if (it == Resources().menus.end()) {
    Layer().lastError = 1813;
    return nullptr;
  }
  const HMENU menu = CreateMenu();
  if (!Fill(menu, it->second)) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR lpTableName) {
  const std::string key = KeyOf(lpTableName);
  auto it = Resources().accels.find(key);
  if (it == Resources().accels.end()) {
    Layer().lastError = 1813;
    return nullptr;
  }
  State& s = Layer();
  auto loaded = s.loadedAccels.find(key);
  // A remembered table may have been destroyed since; it is reused only while the layer still
  // lists its handle, otherwise a new one is made and remembered.
  if (loaded != s.loadedAccels.end() && s.accels.count(HandleValue(loaded->second))) return loaded->second;
  const HACCEL h = CreateAcceleratorTableA(it->second.data(), static_cast<int>(it->second.size()));
  s.loadedAccels[key] = h;
  return h;
}
