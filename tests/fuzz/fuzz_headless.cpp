// Linked into the fuzz targets that reach the window system (menus, the
// debugger output stream): it runs headless, whatever the environment says.
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TORVANE_PLATFORM", "headless", 1);
  return 0;
}
