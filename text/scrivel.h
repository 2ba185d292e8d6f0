// Scrivel: text and framed text windows drawn as textured screen-space quads
// through the Direct3D device, in a virtual 640 x 480 screen scaled to the
// real one. Positions and sizes of the public calls are in per cent of the
// screen (x % x 6.4 and y % x 4.8 give virtual units).
#pragma once

#include "platform/win32/wintypes.h"

struct IDirect3DDevice8;

// Window table: slots 1 to MAX_WINDOWS - 1 are handed out; 0 means failure.
inline constexpr int MAX_WINDOWS = 500;

// Flag commands of ScrivelSetWindowFlags, applied in this order.
inline constexpr DWORD WIN_ACTIVATE = 0x01;    // show the body
inline constexpr DWORD WIN_DEACTIVATE = 0x02;  // hide the body
inline constexpr DWORD WIN_SHOW_TITLE = 0x04;
inline constexpr DWORD WIN_HIDE_TITLE = 0x08;
inline constexpr DWORD WIN_OPAQUE = 0x10;    // opaque frame, drawn without blending
inline constexpr DWORD WIN_NO_FRAME = 0x20;  // text only
inline constexpr DWORD WIN_FIT_TEXT = 0x40;  // size follows the text
inline constexpr DWORD WIN_FLAT_FRAME = 0x80;

// --- Core ---------------------------------------------------------------------

// Sets the screen scale and, when they do not exist, creates the textures and
// shared index buffers on the device. 1 on success, 0 on failure.
BOOL ScrivelSetTextures(IDirect3DDevice8* pDevice, DWORD dwWidth, DWORD dwHeight);
// Releases every device resource of the library; window texts remain.
void ScrivelReleaseTextures();
// The screen size the library currently scales to, in pixels.
void ScrivelGetScreenSize(int* pnWidth, int* pnHeight);
// Draws printf-formatted text at once at (x %, y %); size < 0 picks the small
// fixed-height font.
void ScrivelPrintText(float fX, float fY, float fSize, DWORD dwColour, const char* szFormat, ...)
    __attribute__((format(printf, 5, 6)));
// Width of a text in virtual units.
float ScrivelGetTextWidth(float fSize, const char* szText);
// For sizes > 0, about the width of a text in per cent of the screen width;
// for sizes <= 0, the fixed font's width in virtual units.
float ScrivelMeasureText(float fSize, const char* szText);
// 0 saves the device state and sets the library's, 1 restores the saved state.
void ScrivelSetRenderStates(int nMode);

// --- Windows ------------------------------------------------------------------

int ScrivelCreateWindow(DWORD dwColumns, DWORD dwRows);
void ScrivelDeleteWindow(int nWindow);
void ScrivelDeleteAllWindows();
void ScrivelClearWindow(int nWindow);
void ScrivelSetWindowFlags(int nWindow, DWORD dwCommands);
void ScrivelSetWindow(int nWindow, DWORD dwWindowColour, DWORD dwTextColour, float fSize, float fX, float fY,
                      float fWidth, float fHeight);
// A null text keeps the title's previous text.
void ScrivelSetWindowTitle(int nWindow, DWORD dwBarColour, float fSize, DWORD dwLeftColour,
                           const char* szLeft, DWORD dwRightColour, const char* szRight);
// Appends printf-formatted text, word-wrapping and scrolling.
void ScrivelPrintToWindow(int nWindow, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// Fits the window to its text: 0 width and height, 1 width only, 2 height only.
void ScrivelAdjustWindowSize(int nWindow, int nMode);
// Draws the window now, inside the caller's scene. Always 1.
int ScrivelDisplayWindow(int nWindow);
// A fitted help-style window: -1 when both texts are null, 0 on failure, else
// the window number.
int ScrivelCreateDefaultWindow(float fX, float fY, DWORD dwColumns, const char* szTitle, const char* szBody);
