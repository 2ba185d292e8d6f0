// The library's device side: screen scale, textures, shared index buffers,
// free text with its one-entry cache, and the save and restore of the device
// state around the library's drawing.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "text/scrivel_internal.h"

namespace {

// Free-text buffer: 5000 glyph quads.
constexpr int kFreeTextVertices = kScrivelMaxQuads * 4;                     // 20,000
// 5000 quads x 4 vertices x 28 bytes. The buffer is made once at this full size, so a longer text
// in a later call never needs a new one.
constexpr UINT kFreeTextBytes = kFreeTextVertices * sizeof(ScrivelVertex);  // 560,000

// Filled by ScrivelSetRenderStates(0) and written back by ScrivelSetRenderStates(1). There is a
// single record, so the two calls must come in pairs: a second save before the restore would
// replace the caller's states with the library's own.
struct SavedState {
  IDirect3DBaseTexture8* pTexture = nullptr;
  DWORD stageStates[11] = {};
  DWORD renderStates[10] = {};
  DWORD dwVertexShader = 0;
};

// Texture-stage states saved and restored, in order: (stage, state).
constexpr DWORD kSavedStageStates[11][2] = {
    {0, D3DTSS_TEXCOORDINDEX}, {0, D3DTSS_COLOROP},   {1, D3DTSS_COLOROP},   {0, D3DTSS_ALPHAOP},
    {1, D3DTSS_ALPHAOP},       {0, D3DTSS_COLORARG1}, {0, D3DTSS_COLORARG2}, {0, D3DTSS_ALPHAARG1},
    {0, D3DTSS_ALPHAARG2},     {0, D3DTSS_MAGFILTER}, {0, D3DTSS_MINFILTER},
};
// The position in this list is also the index into SavedState::renderStates, for the save as for
// the restore. A new entry needs the array sizes and the loop limits in ScrivelSetRenderStates
// raised with it.
constexpr D3DRENDERSTATETYPE kSavedRenderStates[10] = {
    D3DRS_CULLMODE,       D3DRS_FILLMODE,         D3DRS_FOGENABLE, D3DRS_ZENABLE,   D3DRS_ZFUNC,
    D3DRS_SPECULARENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,  D3DRS_DESTBLEND, D3DRS_SHADEMODE,
};

struct Core {
  IDirect3DDevice8* pDevice = nullptr;
  float fScaleX = 1;
  float fScaleY = 1;
  // Slot 0 holds the font atlas and the frame textures start at slot 1, the numbering that
  // DrawFrame picks from.
  IDirect3DTexture8* pTextures[kScrivelTextureCount] = {};
  IDirect3DIndexBuffer8* pQuadIB = nullptr;
  IDirect3DIndexBuffer8* pFrameIB = nullptr;
  IDirect3DVertexBuffer8* pFreeTextVB = nullptr;
  // One-entry cache of the last free text.
  char szCacheText[kScrivelMaxChars] = {};
  // The position is kept in virtual 640 x 480 units, after the conversion from the caller's
  // percentages.
  float fCacheX = 0, fCacheY = 0, fCacheSize = 0;
  DWORD dwCacheColour = 0;
  int nCacheVerts = 0;
  int nCacheBuilds = 0;
  // Stays TRUE after ScrivelReleaseTextures, unlike bResourcesExist. ScrivelDisplayWindow relies
  // on the difference: it warns until a set-up has succeeded, but stays silent when the textures
  // have merely been released.
  BOOL bDisplayAllowed = FALSE;
  BOOL bResourcesExist = FALSE;
  BOOL bFirstCall = TRUE;
  SavedState saved;
};

Core s_core;

// Releases everything the device side holds (the windows' buffers included).
void ReleaseAll() {
  // The index and vertex buffers live in the default pool, which Direct3D 8 wants emptied before a
  // device reset. Managed textures would survive one, but they go here too.
  d3d8::ReleaseRef(s_core.pQuadIB);
  d3d8::ReleaseRef(s_core.pFrameIB);
  d3d8::ReleaseRef(s_core.pFreeTextVB);
  ScrivelReleaseWindowBuffers();
  for (IDirect3DTexture8*& t : s_core.pTextures) d3d8::ReleaseRef(t);
}

// Makes a square, single-level texture and fills it through ScrivelConvertTexels. After a FALSE
// the clean-up is left to ScrivelSetTextures.
BOOL ScrivelCreateTexture(int index, const BYTE* data, int size, int kind) {
  IDirect3DTexture8* pTexture = nullptr;
  if (s_core.pDevice->CreateTexture(static_cast<UINT>(size), static_cast<UINT>(size), 1, 0, D3DFMT_A4R4G4B4,
                                    D3DPOOL_MANAGED, &pTexture) != D3D_OK ||
      !pTexture)
    return FALSE;
  // Stored before the lock, so that a failure further down still leaves the texture where
  // ReleaseAll finds it.
  s_core.pTextures[index] = pTexture;
  D3DLOCKED_RECT locked{};
  // A row of A4R4G4B4 takes two bytes per texel. The pitch may be larger than that, but with a
  // smaller one the converted rows would overlap.
  if (pTexture->LockRect(0, &locked, nullptr, 0) != D3D_OK || !locked.pBits || locked.Pitch < size * 2) {
    return FALSE;
  }
  ScrivelConvertTexels(data, size, kind, static_cast<BYTE*>(locked.pBits), locked.Pitch);
  pTexture->UnlockRect(0);
  return TRUE;
}

// `fill` must write no more than `count` indices. If the lock fails, the buffer stays in *ppIB for
// the caller's ReleaseAll to free.
BOOL CreateIndexBuffer(IDirect3DIndexBuffer8** ppIB, int count, void (*fill)(WORD*)) {
  const UINT bytes = static_cast<UINT>(count) * sizeof(WORD);
  if (s_core.pDevice->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, ppIB) != D3D_OK || !*ppIB)
    return FALSE;
  BYTE* p = nullptr;
  if ((*ppIB)->Lock(0, bytes, &p, 0) != D3D_OK || !p) return FALSE;
  fill(reinterpret_cast<WORD*>(p));
  (*ppIB)->Unlock();
  return TRUE;
}

void FillQuadIndices(WORD* p) { ScrivelFillQuadIndices(p); }
void FillFrameIndices(WORD* p) { ScrivelFillFrameIndices(p); }

}  // namespace

// --- Module state accessors ----------------------------------------------------

float ScrivelScaleX() { return s_core.fScaleX; }
float ScrivelScaleY() { return s_core.fScaleY; }
void ScrivelSetScale(DWORD dwWidth, DWORD dwHeight) {
  // The factors are 1/640 and 1/480: a 1280 x 960 screen gives 2 and 2. Layout works in virtual
  // 640 x 480 units and multiplies by these to get pixels.
  s_core.fScaleX = static_cast<float>(dwWidth) * 0.0015625f;
  s_core.fScaleY = static_cast<float>(dwHeight) * 0.0020833334f;
}
IDirect3DDevice8* ScrivelDevice() { return s_core.pDevice; }
BOOL ScrivelDisplayAllowed() { return s_core.bDisplayAllowed; }
BOOL ScrivelResourcesExist() { return s_core.bResourcesExist; }
IDirect3DTexture8* ScrivelTexture(int index) {
  return index >= 0 && index < kScrivelTextureCount ? s_core.pTextures[index] : nullptr;
}
IDirect3DIndexBuffer8* ScrivelFrameIndexBuffer() { return s_core.pFrameIB; }
int ScrivelPrintCacheBuilds() { return s_core.nCacheBuilds; }

// --- Public calls ----------------------------------------------------------------

BOOL ScrivelSetTextures(IDirect3DDevice8* pDevice, DWORD dwWidth, DWORD dwHeight) {
  ScrivelSetScale(dwWidth, dwHeight);
  // The scale is taken over on each call, but the resources are built only while there are none,
  // so repeated calls cost little.
  if (!s_core.bFirstCall && s_core.bResourcesExist) return TRUE;
  s_core.bFirstCall = FALSE;
  if (!pDevice) return FALSE;
  // Whatever a failed attempt left behind goes before the next one.
  ReleaseAll();
  s_core.bDisplayAllowed = FALSE;
  s_core.bResourcesExist = FALSE;
  s_core.pDevice = pDevice;

  bool ok = true;
  // `ok` ends the loop and skips the later steps at the first failure; ReleaseAll then drops
  // whatever was already made.
  for (int i = 1; i <= kScrivelFrameCount && ok; ++i)
    ok = ScrivelCreateTexture(i, g_ScrivelFrameTextures[i - 1], kScrivelFrameSize, 0);
  ok = ok && ScrivelCreateTexture(0, g_ScrivelFontAtlas, kScrivelAtlasSize, 1);
  ok = ok && CreateIndexBuffer(&s_core.pQuadIB, kScrivelQuadIndexCount, FillQuadIndices);
  ok = ok && CreateIndexBuffer(&s_core.pFrameIB, kScrivelFrameIndexCount, FillFrameIndices);
  if (!ok) {
    ReleaseAll();
    return FALSE;
  }
  s_core.bDisplayAllowed = TRUE;
  s_core.bResourcesExist = TRUE;
  // ReleaseAll dropped the windows' vertex buffers as well, so their contents must be laid out
  // again at the next display.
  ScrivelMarkAllWindows();
  return TRUE;
}

void ScrivelReleaseTextures() {
  if (!s_core.bResourcesExist) return;
  ReleaseAll();
  s_core.bResourcesExist = FALSE;
}

void ScrivelGetScreenSize(int* pnWidth, int* pnHeight) {
  if (pnWidth) *pnWidth = static_cast<int>(s_core.fScaleX * 640);
  if (pnHeight) *pnHeight = static_cast<int>(s_core.fScaleY * 480);
}

// Sets no render states itself: it has to run between ScrivelSetRenderStates(0) and
// ScrivelSetRenderStates(1).
void ScrivelDrawText(IDirect3DVertexBuffer8* pVB, int count) {
  IDirect3DDevice8* dev = s_core.pDevice;
  if (!dev || !pVB) return;
  dev->SetStreamSource(0, pVB, sizeof(ScrivelVertex));
  dev->SetIndices(s_core.pQuadIB, 0);
  dev->SetTexture(0, s_core.pTextures[0]);
  // A glyph has four vertices and two triangles, so the triangle count is half the vertex count:
  // 12 vertices are 3 glyphs and 6 triangles.
  if (count > 0)
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count), 0,
                              static_cast<UINT>(count / 2));
}

void ScrivelPrintText(float fX, float fY, float fSize, DWORD dwColour, const char* szFormat, ...) {
  if (!szFormat || !s_core.pDevice || !s_core.bResourcesExist) return;
  char text[kScrivelMaxChars];
  va_list args;
  va_start(args, szFormat);
  // Output beyond 4999 characters is cut. n is then the uncut length, so it serves here only to
  // detect an error or an empty result.
  const int n = std::vsnprintf(text, sizeof text, szFormat, args);
  va_end(args);
  // Because an empty text ends here, an empty szCacheText can stand for "nothing cached".
  if (n <= 0 || text[0] == '\0') return;

  ScrivelSetRenderStates(0);
  // Positions arrive as percentages of the screen: 50, 50 becomes 320, 240 in virtual units.
  const float vx = fX * 6.4f, vy = fY * 4.8f;
  Core& c = s_core;
  // The formatted text is compared, not the format string, so a changed number in the arguments
  // causes a rebuild.
  const bool cached = c.pFreeTextVB && std::strcmp(text, c.szCacheText) == 0 && vx == c.fCacheX &&
                      vy == c.fCacheY && fSize == c.fCacheSize && dwColour == c.dwCacheColour;
  bool draw = true;
  if (!cached) {
    std::memcpy(c.szCacheText, text, sizeof text);
    c.fCacheX = vx;
    c.fCacheY = vy;
    c.fCacheSize = fSize;
    c.dwCacheColour = dwColour;
    c.nCacheVerts = 0;
    if (!c.pFreeTextVB && (c.pDevice->CreateVertexBuffer(kFreeTextBytes, 0, kScrivelFVF, D3DPOOL_DEFAULT,
                                                         &c.pFreeTextVB) != D3D_OK ||
                           !c.pFreeTextVB)) {
      c.pFreeTextVB = nullptr;
      draw = false;
    }
    BYTE* p = nullptr;
    if (draw && c.pFreeTextVB->Lock(0, kFreeTextBytes, &p, 0) == D3D_OK && p) {
      c.nCacheVerts = ScrivelBuildTextQuads(0, vx, vy, fSize, dwColour, text,
                                            reinterpret_cast<ScrivelVertex*>(p), kFreeTextVertices);
      c.pFreeTextVB->Unlock();
      ++c.nCacheBuilds;
    } else {
      draw = false;
    }
    // A failed build must not be taken for a cached one next time.
    if (!draw) c.szCacheText[0] = '\0';
  }
  if (draw) ScrivelDrawText(c.pFreeTextVB, c.nCacheVerts);
  ScrivelSetRenderStates(1);
}

void ScrivelSetRenderStates(int nMode) {
  IDirect3DDevice8* dev = s_core.pDevice;
  if (!dev) return;
  SavedState& s = s_core.saved;
  if (nMode == 0) {
    // Stays null if GetTexture fails; the restore then unbinds stage 0.
    s.pTexture = nullptr;
    dev->GetTexture(0, &s.pTexture);
    // Only the pointer is kept: the reference GetTexture added goes at once.
    if (s.pTexture) s.pTexture->Release();
    for (int i = 0; i < 11; ++i)
      dev->GetTextureStageState(kSavedStageStates[i][0], kSavedStageStates[i][1], &s.stageStates[i]);
    for (int i = 0; i < 10; ++i) dev->GetRenderState(kSavedRenderStates[i], &s.renderStates[i]);
    dev->GetVertexShader(&s.dwVertexShader);

    dev->SetRenderState(D3DRS_ZENABLE, 1);
    // With the depth test passing for every pixel, the drawing order alone decides what is on top,
    // so a panel has to be drawn before its text.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // Disabling stage 1 ends the texture cascade, so a second texture left by the caller has no
    // effect.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Texture times vertex colour, for colour and alpha alike: the font's white texels take on the
    // text colour, and their alpha shapes the glyph.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetRenderState(D3DRS_FOGENABLE, 0);
    dev->SetRenderState(D3DRS_SPECULARENABLE, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // In Direct3D 8 a vertex format code is passed in place of a shader handle. XYZRHW vertices
    // are already in screen space and skip the transformation.
    dev->SetVertexShader(kScrivelFVF);
  } else if (nMode == 1) {
    for (int i = 0; i < 10; ++i) dev->SetRenderState(kSavedRenderStates[i], s.renderStates[i]);
    dev->SetTexture(0, s.pTexture);
    for (int i = 0; i < 11; ++i)
      dev->SetTextureStageState(kSavedStageStates[i][0], kSavedStageStates[i][1], s.stageStates[i]);
    // A zero handle means there is no earlier shader or format to go back to.
    if (s.dwVertexShader != 0) dev->SetVertexShader(s.dwVertexShader);
  }
}
