// The demonstration's resource tables.
#include "res/app_resources.h"

#include <cmath>
#include <vector>

#include "platform/win32/resources.h"

namespace {

constexpr UINT kNextStep = 40002;
constexpr UINT kNewTerrain = 40004;
constexpr UINT kToggleHelp = 40005;
constexpr UINT kPrevStep = 40007;
constexpr UINT kContinue = 40010;
constexpr UINT kPause = 40012;

std::vector<winsys::MenuResourceItem> Menu() {
  using Item = winsys::MenuResourceItem;
  Item options;
  options.text = "&Options";
  options.flags = MF_POPUP;
  options.popup = {
      Item{"Toggle &Help Window\tF3", kToggleHelp, MF_STRING, {}},
      Item{"&Next Step\tF2", kNextStep, MF_STRING, {}},
      Item{"&Previous Step\tF1", kPrevStep, MF_STRING, {}},
      Item{"", 0, MF_SEPARATOR, {}},
      Item{"Pau&se Rotation\tSPACE", kPause, MF_STRING, {}},
      Item{"&Continue\tENTER", kContinue, MF_STRING, {}},
      Item{"", 0, MF_SEPARATOR, {}},
      Item{"Generate New &Terrain\tCtrl+N", kNewTerrain, MF_STRING, {}},
  };
  return {options};
}

constexpr BYTE kVirt = FVIRTKEY | FNOINVERT;
constexpr ACCEL kAccelerators[] = {
    {static_cast<BYTE>(kVirt | FCONTROL), 'N', static_cast<WORD>(kNewTerrain)},
    {kVirt, VK_F1, static_cast<WORD>(kPrevStep)},
    {kVirt, VK_F2, static_cast<WORD>(kNextStep)},
    {kVirt, VK_F3, static_cast<WORD>(kToggleHelp)},
    {kVirt, VK_RETURN, static_cast<WORD>(kContinue)},
    {kVirt, VK_SPACE, static_cast<WORD>(kPause)},
};

// A 32 x 32 icon: a pale moon in a dusk sky over a green ridge.
winsys::IconResource Icon() {
  winsys::IconResource icon;
  icon.width = 32;
  icon.height = 32;
  icon.pixels.resize(32 * 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Sky from deep blue at the top to violet near the horizon.
      DWORD r = static_cast<DWORD>(20 + y * 3);
      DWORD g = static_cast<DWORD>(20 + y);
      DWORD b = static_cast<DWORD>(90 + y * 2);
      const float dx = static_cast<float>(x) - 22.0f;
      const float dy = static_cast<float>(y) - 9.0f;
      if (dx * dx + dy * dy <= 25.0f) {
        r = 240;
        g = 236;
        b = 200;
      }
      const float ridge = 21.0f + 4.0f * std::sin(static_cast<float>(x) * 0.45f) +
                          2.0f * std::sin(static_cast<float>(x) * 1.3f);
      if (static_cast<float>(y) >= ridge) {
        const DWORD shade = static_cast<DWORD>(y) * 2;
        r = 12 + shade / 4;
        g = 110 + shade;
        b = 8;
      }
      icon.pixels[static_cast<size_t>(y) * 32 + static_cast<size_t>(x)] =
          0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return icon;
}

}  // namespace

void DuskmereRegisterResources() {
  winsys::RegisterMenuResource("MENU", Menu());
  winsys::RegisterAcceleratorResource("ACCEL", kAccelerators);
  winsys::RegisterIconResource("ICO_QOR", Icon());
}
