// Torvane Lantern: a second application on the Torvane shell and the
// Scrivel text library. A lantern box turns under a fixed light, lit per
// vertex here and textured with a pattern drawn here; a framed Scrivel
// window explains the keys. Its own menu and keys pause the turning, change
// its speed and show or hide the window; the shell's menus change the
// device, the buffers and the mode, and F12 captures the picture.
#include <torvane/d3d8_ref.h>
#include <torvane/d3dx8math.h>
#include <torvane/resources.h>
#include <torvane/scrivel.h>
#include <torvane/torvane.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// --- Commands, menu, keys and icon ----------------------------------------------

// The application's command ids, outside the shell's ranges.
constexpr UINT IDM_PAUSE = 41001;
// The ids must fit in 16 bits, because kAccelerators casts them to WORD and FilterWindowMessage
// compares them with LOWORD(wParam); 41001 to 41004 do.
constexpr UINT IDM_FASTER = 41002;
constexpr UINT IDM_SLOWER = 41003;
constexpr UINT IDM_TOGGLETEXT = 41004;

// Builds a menu bar with one popup. The key names after the tabs are only text; the keys
// themselves work through kAccelerators, so a change to one has to be made in both.
std::vector<winsys::MenuResourceItem> LanternMenu() {
  using Item = winsys::MenuResourceItem;
  Item lantern{"&Lantern", 0, MF_POPUP, {}};
  lantern.popup = {
      Item{"&Pause\tSPACE", IDM_PAUSE, MF_STRING, {}},
      Item{"", 0, MF_SEPARATOR, {}},
      Item{"&Faster\tCtrl+F", IDM_FASTER, MF_STRING, {}},
      Item{"&Slower\tCtrl+S", IDM_SLOWER, MF_STRING, {}},
      Item{"", 0, MF_SEPARATOR, {}},
      Item{"Show &Text\tF2", IDM_TOGGLETEXT, MF_STRING | MF_CHECKED, {}},
  };
  return {lantern};
}

// FVIRTKEY makes the table entries virtual-key codes rather than characters, which is why the
// letters are written as capitals: the code of a letter key is its capital letter.
constexpr BYTE kVirt = FVIRTKEY | FNOINVERT;
constexpr ACCEL kAccelerators[] = {
    {kVirt, VK_SPACE, static_cast<WORD>(IDM_PAUSE)},
    {static_cast<BYTE>(kVirt | FCONTROL), 'F', static_cast<WORD>(IDM_FASTER)},
    {static_cast<BYTE>(kVirt | FCONTROL), 'S', static_cast<WORD>(IDM_SLOWER)},
    {kVirt, VK_F2, static_cast<WORD>(IDM_TOGGLETEXT)},
};

// A 32 x 32 icon: an amber lantern on deep blue.
winsys::IconResource LanternIcon() {
  winsys::IconResource icon;
  icon.width = icon.height = 32;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool body = x >= 10 && x < 22 && y >= 8 && y < 26;
      // The frame is the body's outer two pixels on each side: columns 10, 11, 20 and 21, and rows
      // 8, 9, 24 and 25.
      const bool frame = body && (x < 12 || x >= 20 || y < 10 || y >= 24);
      // Two posts at x 13 and 18 over rows 4 to 7, joined by a bar in row 4. The body starts at
      // row 8, so the two shapes never claim the same pixel.
      const bool handle = y >= 4 && y < 8 && (x == 13 || x == 18 || (y == 4 && x > 13 && x < 18));
      DWORD colour = 0xFF101838;
      if (body) colour = frame ? 0xFF603010 : 0xFFFFC040;
      if (handle) colour = 0xFF808080;
      // Pixels go in row by row with x running fastest, 32 * 32 = 1024 in all; swapping the loops
      // would turn the picture on its side.
      icon.pixels.push_back(colour);
    }
  }
  return icon;
}

// --- The lantern ------------------------------------------------------------------

struct LanternVertex {
  float x, y, z;
  DWORD diffuse;
  float u, v;
};
// Has to describe LanternVertex field for field: position 12 bytes, colour 4, one u, v pair 8,
// together the 24-byte stride that RenderScene passes to SetStreamSource.
constexpr DWORD kLanternFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int kFaces = 6;
// Faces do not share corners, since each face needs its own colour and its own texture coordinates
// at the same point: 24 vertices rather than the 8 of a bare cube.
constexpr UINT kVertices = 4 * kFaces;
constexpr UINT kTriangles = 2 * kFaces;

// Each face: its outward normal and its "up" edge. The face's corners go
// clockwise seen from outside, so that the default culling keeps them.
struct Face {
  // Both vectors have length 1 and are perpendicular, so their cross product in WriteLantern is a
  // unit "right" edge and the faces meet as a cube from -1 to 1.
  D3DXVECTOR3 normal, up;
};
const Face kFaceTable[kFaces] = {
    {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}},
};
// The light's direction (toward the light), normalised in BeginApplication.
D3DXVECTOR3 g_vLight(-0.4f, 0.7f, -0.6f);

// The device objects live from InitView to DestroyView, or to FailInitView when a step fails on
// the way.
d3d8::ComRef<IDirect3DVertexBuffer8> g_pVertices;
d3d8::ComRef<IDirect3DIndexBuffer8> g_pIndices;
d3d8::ComRef<IDirect3DTexture8> g_pTexture;

int g_nTextWindow = 0;
// The starting values agree with the menu, where Show Text begins checked and Pause does not;
// change them together.
BOOL g_bPaused = 0, g_bShowText = 1;
float g_fAngle = 0.7f, g_fSpeed = 0.6f;  // radians, radians per second
DWORD g_dwLastTick = 0;

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The lantern's world matrix: turned by the angle about y, tilted toward
// the viewer about x.
D3DXMATRIX LanternWorld() {
  // The tilt is a rotation of about 20 degrees (cosine 0.94, sine 0.34) written for row vectors:
  // the up direction (0, 1, 0) becomes (0, 0.94, -0.34), leaning to negative z, where InitView
  // puts the eye.
  D3DXMATRIX turn, tilt(1, 0, 0, 0, 0, 0.94f, -0.34f, 0, 0, 0.34f, 0.94f, 0, 0, 0, 0, 1), world;
  D3DXMatrixRotationY(&turn, g_fAngle);
  // With row vectors the left matrix acts first, so the lantern turns about its own upright axis
  // and is then tilted. The other order would make the tilt direction swing round with the angle.
  return *D3DXMatrixMultiply(&world, &turn, &tilt);
}

// Writes the 24 corners with their lighting under the current world matrix:
// an ambient part and a diffuse part from the turned normal and the light.
BOOL WriteLantern(const D3DXMATRIX& world) {
  BYTE* pData = nullptr;
  // Offset 0 and size 0 lock the whole buffer. All 24 vertices are written again below, so nothing
  // has to be read back from this write-only memory.
  if (FAILED(g_pVertices->Lock(0, 0, &pData, 0))) return 0;
  auto* v = reinterpret_cast<LanternVertex*>(pData);
  for (const Face& f : kFaceTable) {
    // For the front face, normal (0, 0, -1) and up (0, 1, 0) give right (1, 0, 0), which is the
    // viewer's right. Swapping the arguments would mirror the corners and reverse their winding.
    const D3DXVECTOR3 right = Cross(f.normal, f.up);
    // Only the upper 3 x 3 part applies to a normal. The world matrix is a plain rotation, so the
    // result keeps its length, nearly 1, and needs no inverse transpose or rescaling.
    const float nx = f.normal.x * world(0, 0) + f.normal.y * world(1, 0) + f.normal.z * world(2, 0);
    const float ny = f.normal.x * world(0, 1) + f.normal.y * world(1, 1) + f.normal.z * world(2, 1);
    const float nz = f.normal.x * world(0, 2) + f.normal.y * world(1, 2) + f.normal.z * world(2, 2);
    const float lit = std::fmax(0.0f, nx * g_vLight.x + ny * g_vLight.y + nz * g_vLight.z);
    // An unlit face gets 0.25, so level 64; lit = 0.5 gives 0.65, so 166. The two parts can add up
    // to 1.05, and without the clamp the level would pass 255 and spill into the next colour
    // channel.
    const DWORD level = static_cast<DWORD>(std::lround(255.0f * std::fmin(1.0f, 0.25f + 0.8f * lit)));
    const DWORD colour = 0xFF000000u | level << 16 | level << 8 | level;
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // clockwise from top left
    // Positions stay in model space; the device applies the world matrix later. The front face's
    // first corner (-1, 1) becomes (-1, 1, -1) with u, v = (0, 0), the texture's top left.
    for (const auto& c : corner) {
      *v++ = {f.normal.x + c[0] * right.x + c[1] * f.up.x,
              f.normal.y + c[0] * right.y + c[1] * f.up.y,
              f.normal.z + c[0] * right.z + c[1] * f.up.z,
              colour,
              (c[0] + 1) * 0.5f,
              (1 - c[1]) * 0.5f};
    }
  }
  return SUCCEEDED(g_pVertices->Unlock());
}

// The texture: amber panes in a dark frame, 64 x 64 in A4R4G4B4.
BOOL DrawTexture() {
  D3DLOCKED_RECT locked;
  if (FAILED(g_pTexture->LockRect(0, &locked, nullptr, 0))) return 0;
  for (int y = 0; y < 64; ++y) {
    // Pitch is in bytes and may be larger than the 128 bytes of texels in a row, so the step is
    // made on a BYTE pointer before the cast.
    auto* row = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
    for (int x = 0; x < 64; ++x) {
      // A six-texel border and a six-texel cross leave four panes of 23 x 23 texels, at 6 to 28
      // and 35 to 57 in each direction.
      const bool bar = x < 6 || x >= 58 || y < 6 || y >= 58 || (x >= 29 && x < 35) || (y >= 29 && y < 35);
      // Brightness falls by one step for every 8 texels of distance from the centre, across plus
      // down: at (40, 40) it is 15 - 16 / 8 = 13, which makes the texel 0xFFD2.
      const int glow = 15 - (std::abs(x - 32) + std::abs(y - 32)) / 8;
      row[x] = bar ? WORD{0xF532} : static_cast<WORD>(0xF000 | 15 << 8 | (glow > 6 ? glow : 6) << 4 | 2);
    }
  }
  return SUCCEEDED(g_pTexture->UnlockRect(0));
}

// Logs the reason, drops whatever was created so far and returns 0, so each failing step of
// InitView can return this call directly.
BOOL FailInitView(const char* szWhy) {
  OutputDebugStringA(szWhy);
  g_pVertices.Reset();
  g_pIndices.Reset();
  g_pTexture.Reset();
  return 0;
}

}  // namespace

// --- The shell's callbacks ----------------------------------------------------------

BOOL BeginApplication(HINSTANCE hInstance, HWND hWnd, LPSTR lpCmdLine) {
  // The three resources are registered first because the Load calls below look them up by the same
  // names.
  winsys::RegisterMenuResource("LANTERN_MENU", LanternMenu());
  winsys::RegisterAcceleratorResource("LANTERN_ACCEL", kAccelerators);
  winsys::RegisterIconResource("LANTERN_ICON", LanternIcon());
  D3DFEConfigureShell("Torvane Lantern", LoadMenuA(hInstance, "LANTERN_MENU"),
                      LoadAcceleratorsA(hInstance, "LANTERN_ACCEL"), LoadIconA(hInstance, "LANTERN_ICON"),
                      D3DFE_ZBUFFER | D3DFE_CLEAR | D3DFE_3DMENUS | D3DFE_NOTRIPLEBUFFER);
  // In these calls the name selects a setting and the last argument carries its value. The paused
  // message travels as a pointer turned into an integer, so it needs storage that stays alive, as
  // a string literal does.
  D3DFEConfigureShell("_DefaultClearColor", nullptr, nullptr, nullptr, 0xFF182040u);
  D3DFEConfigureShell("_DefaultWindowWidth", nullptr, nullptr, nullptr, 480);
  D3DFEConfigureShell("_DefaultWindowHeight", nullptr, nullptr, nullptr, 360);
  D3DFEConfigureShell("_DefaultPausedMessage", nullptr, nullptr, nullptr,
                      reinterpret_cast<std::uintptr_t>("Lighting the lantern"));

  const float len = std::sqrt(g_vLight.x * g_vLight.x + g_vLight.y * g_vLight.y + g_vLight.z * g_vLight.z);
  g_vLight = D3DXVECTOR3(g_vLight.x / len, g_vLight.y / len, g_vLight.z / len);
  g_dwLastTick = GetTickCount();

  g_nTextWindow = ScrivelCreateWindow(40, 4);
  if (g_nTextWindow == 0) return 0;
  ScrivelSetWindow(g_nTextWindow, 0xC0302010, 0xFFFFE0A0, 0.45f, 2.0f, 66.0f, 60.0f, 30.0f);
  ScrivelSetWindowTitle(g_nTextWindow, 0xFF804010, 0.5f, 0xFFFFFFFF, "Torvane Lantern", 0xFFFFC040, "F2");
  ScrivelPrintToWindow(g_nTextWindow,
                       "A lantern turns under a light that stays still. Space pauses it, Ctrl+F and "
                       "Ctrl+S change its speed, F12 keeps a picture and the menus change the device.");
  ScrivelSetWindowFlags(g_nTextWindow, WIN_ACTIVATE | WIN_SHOW_TITLE);
  ScrivelAdjustWindowSize(g_nTextWindow, 2);
  (void)hWnd;
  (void)lpCmdLine;
  return 1;
}

void EndApplication() { ScrivelDeleteAllWindows(); }

// Returns 0 for every message, including the commands it has acted on. Menu items and accelerators
// both arrive as WM_COMMAND with the id in the low word, so one switch serves both.
LRESULT FilterWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDM_PAUSE:
      g_bPaused = !g_bPaused;
      D3DFECheck3DMenuItem(IDM_PAUSE, g_bPaused);
      break;
    case IDM_FASTER:
      // Speeds move by a factor: 0.6 becomes 0.9, then 1.35, up to 6. The floor of 0.05 in the
      // next case must stay above zero, since multiplying could never bring a zero speed back.
      g_fSpeed = std::fmin(g_fSpeed * 1.5f, 6.0f);
      break;
    case IDM_SLOWER:
      g_fSpeed = std::fmax(g_fSpeed / 1.5f, 0.05f);
      break;
    case IDM_TOGGLETEXT:
      g_bShowText = !g_bShowText;
      D3DFECheck3DMenuItem(IDM_TOGGLETEXT, g_bShowText);
      break;
    default:
      break;
  }
  (void)hWnd;
  (void)lParam;
  return 0;
}

// Creates and fills the device objects, then sets the states that stay the same from frame to
// frame; RenderScene sets only the bindings and the world matrix.
BOOL InitView(IDirect3D8* lpD3D8, IDirect3DDevice8* lpDev8, DWORD dwWidth, DWORD dwHeight) {
  if (FAILED(lpDev8->CreateVertexBuffer(kVertices * sizeof(LanternVertex), D3DUSAGE_WRITEONLY, kLanternFVF,
                                        D3DPOOL_DEFAULT, g_pVertices.Put()))) {
    return FailInitView("Lantern: CreateVertexBuffer failed\n");
  }
  if (FAILED(lpDev8->CreateIndexBuffer(3 * kTriangles * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                       D3DPOOL_DEFAULT, g_pIndices.Put()))) {
    return FailInitView("Lantern: CreateIndexBuffer failed\n");
  }
  if (FAILED(lpDev8->CreateTexture(64, 64, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, g_pTexture.Put())) ||
      !DrawTexture()) {
    return FailInitView("Lantern: the texture could not be made\n");
  }
  BYTE* pData = nullptr;
  if (FAILED(g_pIndices->Lock(0, 0, &pData, 0))) return FailInitView("Lantern: IndexBuffer Lock failed\n");
  auto* index = reinterpret_cast<WORD*>(pData);
  // Both triangles share the diagonal from corner 0 to corner 2 and keep the clockwise order. Face
  // 1, for example, gets 4, 5, 6 and 4, 6, 7.
  for (WORD f = 0; f < kFaces; ++f) {
    for (WORD i : {0, 1, 2, 0, 2, 3}) *index++ = static_cast<WORD>(4 * f + i);
  }
  if (FAILED(g_pIndices->Unlock())) return FailInitView("Lantern: IndexBuffer Unlock failed\n");
  if (!ScrivelSetTextures(lpDev8, dwWidth, dwHeight))
    return FailInitView("Lantern: ScrivelSetTextures failed\n");

  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0.0f, 0.6f, -6.5f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The casts keep the aspect ratio from being an integer division: 480 / 360 has to be 1.333, not
  // 1. The eye is about 6.5 from the centre, so the whole cube lies between the planes at 1 and
  // 20.
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, static_cast<float>(dwWidth) / static_cast<float>(dwHeight),
                             1.0f, 20.0f);
  lpDev8->SetTransform(D3DTS_VIEW, &view);
  lpDev8->SetTransform(D3DTS_PROJECTION, &projection);
  // The vertices carry finished colours and no normals, so device lighting is off and the stage
  // multiplies the texture by the vertex colour.
  lpDev8->SetRenderState(D3DRS_LIGHTING, FALSE);
  lpDev8->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  lpDev8->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  lpDev8->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  (void)lpD3D8;
  return 1;
}

BOOL RenderScene(IDirect3DDevice8* lpDev8) {
  const DWORD dwNow = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: 5 - 0xFFFFFFFB is 10.
  const DWORD dwElapsed = dwNow - g_dwLastTick;
  g_dwLastTick = dwNow;
  // The last tick is updated while paused too, so the lantern does not jump when it resumes. A
  // long stall counts as one second at most, which is 0.6 radians at the starting speed.
  if (!g_bPaused) g_fAngle += g_fSpeed * 0.001f * static_cast<float>(dwElapsed <= 1000 ? dwElapsed : 1000);

  // One matrix serves both the lighting and the device transform; with two different ones the
  // shading would not match the picture.
  const D3DXMATRIX world = LanternWorld();
  if (!WriteLantern(world)) {
    OutputDebugStringA("Lantern: VertexBuffer Lock failed\n");
    return 0;
  }
  BOOL bResult = 1;
  lpDev8->BeginScene();
  lpDev8->SetTransform(D3DTS_WORLD, &world);
  lpDev8->SetTexture(0, g_pTexture.Get());
  lpDev8->SetStreamSource(0, g_pVertices.Get(), sizeof(LanternVertex));
  lpDev8->SetIndices(g_pIndices.Get(), 0);
  lpDev8->SetVertexShader(kLanternFVF);
  // A failed draw is only recorded, so that the texture is still unbound and EndScene still closes
  // the scene.
  if (FAILED(lpDev8->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kVertices, 0, kTriangles))) {
    OutputDebugStringA("Lantern: DrawIndexedPrimitive failed\n");
    bResult = 0;
  }
  lpDev8->SetTexture(0, nullptr);
  // The text window and then the menus are drawn after the lantern, so the menus come last in the
  // frame.
  if (g_bShowText) ScrivelDisplayWindow(g_nTextWindow);
  D3DFEDisplay3DMenus();
  lpDev8->EndScene();
  return bResult;
}

void DestroyView() {
  g_pVertices.Reset();
  g_pIndices.Reset();
  g_pTexture.Reset();
  ScrivelReleaseTextures();
}
