// A build without OpenGL: the HAL cannot create devices.
#include "platform/d3d8/d3d8_backend.h"

namespace d3d8 {

HRESULT CreateHalBackend(HWND, bool, std::unique_ptr<Backend>*) { return D3DERR_NOTAVAILABLE; }
bool BreakHalBackend(Backend*) { return false; }
bool FinishHalBackend(Backend*) { return false; }
bool CountHalUploads(Backend*, HalUploads*) { return false; }

}  // namespace d3d8
