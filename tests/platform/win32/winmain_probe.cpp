// A program whose WinMain reports what the platform's main handed it.
#include <cstdio>

#include "platform/win32/windows.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  std::printf("WinMain [%s] show=%d instance=%d prev=%d screen=%dx%d\n", lpCmdLine, nCmdShow,
              hInstance != nullptr, hPrevInstance != nullptr, GetSystemMetrics(SM_CXSCREEN),
              GetSystemMetrics(SM_CYSCREEN));
  return 7;
}
