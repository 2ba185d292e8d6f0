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

// The icon's picture in a square of side 32, in continuous coordinates
// (pixel centres at half units): a pale moon in a dusk sky over a green
// ridge. Colour of the point (x, y), as 0xRRGGBB.
DWORD IconColourAt(double x, double y) {
  // Sky from deep blue at the top to violet near the horizon.
  DWORD r = static_cast<DWORD>(20 + y * 3);
  DWORD g = static_cast<DWORD>(20 + y);
  DWORD b = static_cast<DWORD>(90 + y * 2);
  const double dx = x - 22.5, dy = y - 9.5;
  if (dx * dx + dy * dy <= 27.0) {
    r = 240;
    g = 236;
    b = 200;
  }
  const double ridge = 21.5 + 4.0 * std::sin((x - 0.5) * 0.45) + 2.0 * std::sin((x - 0.5) * 1.3);
  if (y >= ridge) {
    const DWORD shade = static_cast<DWORD>(y * 2);
    r = 12 + shade / 4;
    g = 110 + shade;
    b = 8;
  }
  return (r << 16) | (g << 8) | b;
}

}  // namespace

winsys::IconResource DuskmereDrawIcon(int size) {
  winsys::IconResource icon;
  if (size < 1) return icon;
  icon.width = size;
  icon.height = size;
  icon.pixels.resize(static_cast<size_t>(size) * static_cast<size_t>(size));
  // Each pixel is the mean of 8 x 8 samples of the picture, so that every
  // size has smooth edges of its own instead of an enlarged or shrunk grid.
  constexpr int kSamples = 8;
  const double scale = 32.0 / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      DWORD sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const DWORD c = IconColourAt((px + (sx + 0.5) / kSamples) * scale, (py + (sy + 0.5) / kSamples) * scale);
          sum[0] += (c >> 16) & 0xFF;
          sum[1] += (c >> 8) & 0xFF;
          sum[2] += c & 0xFF;
        }
      }
      constexpr DWORD n = kSamples * kSamples;
      icon.pixels[static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)] =
          0xFF000000u | (((sum[0] + n / 2) / n) << 16) | (((sum[1] + n / 2) / n) << 8) | ((sum[2] + n / 2) / n);
    }
  }
  return icon;
}

void DuskmereRegisterResources() {
  winsys::RegisterMenuResource("MENU", Menu());
  winsys::RegisterAcceleratorResource("ACCEL", kAccelerators);
  winsys::RegisterIconResource("ICO_QOR", DuskmereDrawIcon(32));
}
