// The shell's log: every line goes to the debugger output stream.
#include <cstdarg>
#include <cstdio>

#include "shell/d3dfe.h"

void D3DFELog(const char* szFormat, ...) {
  char szText[1024];
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(szText, sizeof(szText), szFormat, args);
  va_end(args);
  OutputDebugStringA(szText);
}

void D3DFELogRelease(const char* szField, ULONG nCount) {
  D3DFELog("%s released. Ref count=%d\n", szField, static_cast<int>(nCount));
}
