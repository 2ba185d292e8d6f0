// BeginApplication, EndApplication and FilterWindowMessage of the
// demonstration: configuration, help windows and the demonstration's commands.
#include "scene/help.h"

#include "res/app_resources.h"
#include "scene/land_buffers.h"
#include "scene/scene_state.h"
#include "scene/terrain.h"
#include "shell/torvane.h"
#include "text/scrivel.h"

namespace {

struct HelpPage {
  const char* szTitle;
  const char* szBody;
};

// Indexed by g_nHelpPage, which ShadowModeForHelpPage also reads: page 1 shows no shadows, 2 and 3
// hard ones, 0 and 4 soft ones. Reordering the texts would part them from the picture they
// describe.
constexpr HelpPage kHelpPages[kHelpPageCount] = {
    {"DUSKMERE Terrain Shadowing", nullptr},
    {"DUSKMERE Terrain Shadowing (1 of 4)", "With no shadows at all, the landscape looks a little unreal."},
    {"DUSKMERE Terrain Shadowing (2 of 4)",
     "The light source, which is at infinity, representing the sun or moon, moves across the Z axis. Each "
     "vertex "
     "has two horizon angles stored. If the light vector is below this angle, the vertex is in shadow."},
    {"DUSKMERE Terrain Shadowing (3 of 4)",
     "A naive implementation is \"if a vertex is in shadow, it receives no contribution from the light "
     "source.\" "
     "This is very ugly. Each vertex \"pops\" into and out of shadow."},
    {"DUSKMERE Terrain Shadowing (4 of 4)", "Soft-edged shadows, as used here, are a simple expansion."},
};

}  // namespace

BOOL BeginApplication(HINSTANCE hInstance, HWND hWnd, LPSTR lpCmdLine) {
  // Must come before the three loads below, which find the resources by name.
  DuskmereRegisterResources();
  HICON hIcon = LoadIconA(hInstance, "ICO_QOR");
  HACCEL hAccel = LoadAcceleratorsA(hInstance, "ACCEL");
  HMENU hMenu = LoadMenuA(hInstance, "MENU");
  D3DFEConfigureShell("DUSKMERE Terrain Shadowing", hMenu, hAccel, hIcon,
                      D3DFE_ZBUFFER | D3DFE_TRIPLEBUFFER | D3DFE_CLEAR | D3DFE_3DMENUS | D3DFE_FKEYHINTS);
  // Here the last argument holds an opaque grey, not flags.
  D3DFEConfigureShell("_DefaultClearColor", nullptr, nullptr, nullptr, 0xFF909090u);
  // TerrainGen draws from this sequence; a terrain generated before the seeding would start from
  // the fixed state 1 and repeat on every run.
  duskmere::srand(GetTickCount());
  for (int i = 0; i < kHelpPageCount; ++i) {
    g_nHelpWindow[i] =
        ScrivelCreateDefaultWindow(1.0f, 6.0f, 60, kHelpPages[i].szTitle, kHelpPages[i].szBody);
  }
  (void)hWnd;
  (void)lpCmdLine;
  return 1;
}

void EndApplication() { ScrivelDeleteAllWindows(); }

// Returns 0 for every message, including the commands it acts on.
LRESULT FilterWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDM_NEXTSTEP:
      if (++g_nHelpPage > kHelpPageCount - 1) g_nHelpPage = 0;
      // The page selects the shadow mode, so the vertex colours must be recomputed even while
      // paused.
      g_bRedraw = 1;
      break;
    case IDM_PREVSTEP:
      if (--g_nHelpPage < 0) g_nHelpPage = kHelpPageCount - 1;
      g_bRedraw = 1;
      break;
    case IDM_NEWTERRAIN:
      // At amplitude 60 the first displacements lie within 30 either way; the next level has
      // amplitude 27, so 13.5.
      TerrainGen(60.0f);
      g_bRedraw = 1;
      break;
    case IDM_TOGGLEHELP:
      // The toggle relies on the flag being exactly 0 or 1.
      g_bShowHelp ^= 1;
      break;
    case IDM_CONTINUE:
      g_bPaused = 0;
      D3DFECheck3DMenuItem(IDM_PAUSE, 0);
      break;
    case IDM_PAUSE:
      // Pause while already paused steps the clock by one thirtieth of a second; the redraw flag
      // makes that step visible. The first press only stops the motion.
      if (g_bPaused) {
        g_fTime += 0.033333335f;
        g_bRedraw = 1;
      }
      g_bPaused = 1;
      D3DFECheck3DMenuItem(IDM_PAUSE, 1);
      break;
    default:
      break;
  }
  (void)hWnd;
  (void)lParam;
  return 0;
}
