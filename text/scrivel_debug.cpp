// The library's one way out for diagnostics: the debugger output stream.
#include "platform/win32/windows.h"
#include "text/scrivel_internal.h"

void ScrivelDebugOutput(const char* text) { OutputDebugStringA(text); }
