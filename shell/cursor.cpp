// The mouse pointer, shown or hidden one level deep: the shell never nests
// the platform's show counts.
#include "shell/d3dfe.h"
#include "shell/torvane.h"

namespace {

// Whether the shell currently shows the pointer.
BOOL s_bCursorShown = 1;

}  // namespace

void D3DFEResetCursorState() { s_bCursorShown = 1; }

void D3DFEShowCursor(BOOL bShow) {
  bShow = bShow ? 1 : 0;
  if (bShow == s_bCursorShown) return;
  ShowCursor(bShow ? TRUE : FALSE);
  s_bCursorShown = bShow;
}
