// Screen captures to numbered 24-bit BMP files.
#pragma once

#include "platform/win32/windows.h"

// Saves the front buffer as "<dir>ScreenNNNN.bmp" with the first free number.
// `lpDirectory` is a plain prefix: empty, or ending with '/'. The file is
// written as "<name>.part" and renamed when complete; no existing name is
// ever replaced or followed, and a number whose ".part" file is left over
// from an interrupted capture counts as taken.
BOOL D3DFEScreenCapture(LPCSTR lpDirectory);
// 1 when anything has this name: a file (readable or not), a directory, a
// link (also one that leads nowhere). Nothing is opened.
BOOL D3DFEFileExists(LPCSTR lpFileName);
