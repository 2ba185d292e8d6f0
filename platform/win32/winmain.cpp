// The platform's main for programs without one of their own: hands the
// command line to WinMain (RunWinMain).
#include "platform/win32/startup.h"

int main(int argc, char** argv) { return winsys::RunWinMain(argc, argv); }
