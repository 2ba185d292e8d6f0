// Screen captures to numbered 24-bit BMP files.
#pragma once

#include "platform/win32/windows.h"

// Saves the front buffer as "<dir>ScreenNNNN.bmp" with the first free number.
// `lpDirectory` is a plain prefix: empty, or ending with '/'.
BOOL D3DFEScreenCapture(LPCSTR lpDirectory);
// 1 when the file can be opened for reading and closed again.
BOOL D3DFEFileExists(LPCSTR lpFileName);
