// libFuzzer target: both command-line passes on arbitrary bytes. Any read or
// write outside a buffer is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "shell/d3dfe.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();  // the command line ends at its first NUL

  ForgetLog();
  D3DFEInitialiseVariables();
  D3DFE.nAdapter = 0;
  D3DFE.nNumAdapters = 1;
  D3DFE.Adapter[0].nNumModes = 2;
  D3DFE.Adapter[0].Mode[0] = {800, 600, 60, D3DFMT_R5G6B5};
  D3DFE.Adapter[0].Mode[1] = {640, 480, 60, D3DFMT_R5G6B5};

  char app[D3DFE_APP_CMDLINE_SIZE];
  std::memset(app, 0x55, sizeof(app));
  D3DFEFilterCommandLine(line.c_str(), app);
  if (std::memchr(app, '\0', sizeof(app)) == nullptr) __builtin_trap();
  D3DFEProcessCommandLine(line.c_str());
  if (std::memchr(D3DFE.szCaptureDir, '\0', sizeof(D3DFE.szCaptureDir)) == nullptr) __builtin_trap();
  return 0;
}
