// The library's one way out for diagnostics: the debugger output stream.
#include "platform/win32/windows.h"
#include "text/scrivel_internal.h"

namespace {
ScrivelDebugHook s_hook = nullptr;
}

void ScrivelSetDebugHook(ScrivelDebugHook hook) { s_hook = hook; }

void ScrivelDebugOutput(const char* text) {
  OutputDebugStringA(text);
  if (s_hook) s_hook(text);
}
