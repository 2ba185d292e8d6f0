// Internals of the Scrivel library shared by its source files and its tests:
// the vertex and window records, the layout functions that work on plain
// memory, and the accessors of the module state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_ref.h"
#include "platform/win32/wintypes.h"
#include "res/scrivel_data.h"
#include "text/scrivel.h"

// Screen-space vertex of every quad and panel (format 0x144).
struct ScrivelVertex {
  float x, y;  // screen position in pixels
  float z;
  float rhw;  // 1 - z
  DWORD colour;
  float u, v;
};
static_assert(sizeof(ScrivelVertex) == 28, "ScrivelVertex must be 28 bytes");

inline constexpr DWORD kScrivelFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kScrivelFVF == 0x144);

inline constexpr int kScrivelMaxChars = 5000;  // formatting buffer and layout limit
inline constexpr int kScrivelMaxQuads = 5000;
inline constexpr int kScrivelQuadIndexCount = kScrivelMaxQuads * 6;  // 30,000
inline constexpr int kScrivelFrameIndexCount = 54;                   // 18 triangles
inline constexpr int kScrivelFrameVertexCount = 16;
inline constexpr UINT kScrivelBytesPerChar = 4 * sizeof(ScrivelVertex);  // 112
inline constexpr int kScrivelMaxRows = 255;
inline constexpr DWORD kScrivelMaxColumns = kScrivelMaxChars;
inline constexpr int kScrivelTitleBytes = 1000;
inline constexpr int kScrivelTextureCount = 5;

// State bits of ScrivelWindow::dwWinFlags.
inline constexpr DWORD kWinInUse = 0x01;
inline constexpr DWORD kWinBodyShown = 0x02;
inline constexpr DWORD kWinTitleShown = 0x04;
inline constexpr DWORD kWinOpaque = 0x10;
inline constexpr DWORD kWinNoFrame = 0x20;
inline constexpr DWORD kWinFitText = 0x40;
inline constexpr DWORD kWinFlatFrame = 0x80;

struct ScrivelWindow {
  DWORD dwWinFlags;
  BOOL bNeedsUpdate;
  char* pTextBuffer;  // dwBufferSizeY rows of dwBufferSizeX bytes
  DWORD dwBufferSizeX;
  DWORD dwBufferSizeY;
  DWORD dwCursorPos;
  float fTitleFontSize;
  float fTitleMinWidth;
  DWORD dwTitleColourLeft;
  DWORD dwTitleColourRight;
  DWORD dwTitleBarColour;
  char* pTitleLeft;   // kScrivelTitleBytes
  char* pTitleRight;  // kScrivelTitleBytes
  int nTitleVertsLeft, nTitleVertsRight;
  IDirect3DVertexBuffer8* pTitleVBLeft;
  IDirect3DVertexBuffer8* pTitleVBRight;
  float fFontSize;
  DWORD dwTextColour;
  DWORD dwWindowColour;
  float fPosX, fPosY;
  float fSizeX, fSizeY;
  int nLineVerts[kScrivelMaxRows];
  IDirect3DVertexBuffer8* pLineVB[kScrivelMaxRows];
  IDirect3DVertexBuffer8* pTitleFrameVB;
  IDirect3DVertexBuffer8* pWindowFrameVB;
  // Room of the title buffers, in characters (the buffers are sized by the
  // titles' lengths when they are made).
  int nTitleCapacityLeft, nTitleCapacityRight;
};

// --- Layout on plain memory (scrivel_layout.cpp) ------------------------------

// Lays out `text` (at most kScrivelMaxChars characters) as glyph quads at
// virtual (x, y) for the given screen scale; writes at most maxVertices
// vertices (whole quads) and returns the number written.
int ScrivelLayoutQuads(float fScaleX, float fScaleY, float z, float x, float y, float size, DWORD colour,
                       const char* text, ScrivelVertex* out, int maxVertices);
// The same with the library's current scale.
int ScrivelBuildTextQuads(float z, float x, float y, float size, DWORD colour, const char* text,
                          ScrivelVertex* out, int maxVertices);
// Width of the first maxChars characters of a text (stopping at a zero byte).
float ScrivelTextWidthN(float size, const char* text, std::size_t maxChars);
// The 16 vertices of a frame panel at virtual (x, y), w x h.
void ScrivelLayoutFrame(float fScaleX, float fScaleY, DWORD colour, float z, float x, float y, float w,
                        float h, ScrivelVertex out[kScrivelFrameVertexCount]);
void ScrivelFillQuadIndices(WORD out[kScrivelQuadIndexCount]);
void ScrivelFillFrameIndices(WORD out[kScrivelFrameIndexCount]);
// Texel conversions: kind 0, a stored 16-bit frame texel (low, high byte);
// kind 1, an 8-bit coverage value.
WORD ScrivelConvertFrameTexel(BYTE low, BYTE high);
WORD ScrivelConvertFontTexel(BYTE value);
// Converts stored texture data of `size` x `size` texels into rows of A4R4G4B4
// texels `pitch` bytes apart. Kind 0 skips the 16-byte header.
void ScrivelConvertTexels(const BYTE* data, int size, int kind, BYTE* dest, int pitch);
// Title height of a window, virtual units.
float ScrivelTitleHeight(const ScrivelWindow& win);

// --- Module state (scrivel_core.cpp) ------------------------------------------

float ScrivelScaleX();
float ScrivelScaleY();
// Sets the scale as ScrivelSetTextures does, without touching the device.
void ScrivelSetScale(DWORD dwWidth, DWORD dwHeight);
IDirect3DDevice8* ScrivelDevice();
BOOL ScrivelDisplayAllowed();
BOOL ScrivelResourcesExist();
IDirect3DTexture8* ScrivelTexture(int index);
// Draws `count` vertices of glyph quads from a buffer with the font atlas.
void ScrivelDrawText(IDirect3DVertexBuffer8* pVB, int count);
IDirect3DIndexBuffer8* ScrivelFrameIndexBuffer();
// Vertex count of the free-text cache and how often it was rebuilt.
int ScrivelPrintCacheBuilds();
// Writes a line to the debugger output stream, and to the hook when one is set
// (tests read the library's diagnostics through it).
void ScrivelDebugOutput(const char* text);
using ScrivelDebugHook = void (*)(const char* text);
void ScrivelSetDebugHook(ScrivelDebugHook hook);

// --- Window table (scrivel_window.cpp) ----------------------------------------

// The slot's record, or null for a number outside the table.
const ScrivelWindow* ScrivelGetWindow(int nWindow);
// Releases every window's vertex buffers (the texts remain).
void ScrivelReleaseWindowBuffers();
// Marks every slot for rebuild.
void ScrivelMarkAllWindows();
