// Linked into the fuzz targets that reach the window system (menus, the
// debugger output stream): a fresh headless layer, whatever the environment
// says, whose debugger output is kept in memory instead of written out, and
// emptied at every input, so that the log neither floods the terminal nor
// grows with the run.
#include "platform/win32/headless/test_api.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  winsys::test::Reset();
  return 0;
}

void ForgetLog() { winsys::test::ClearDebugLines(); }
