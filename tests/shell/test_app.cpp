/*
 * Implements the shell's application callbacks for tests: each updates one process-wide record
 * before any hook runs, so a hook already sees its own call counted.
 */
#include "tests/shell/test_app.h"

namespace testapp {

namespace {
Hooks s_hooks;
Record s_record;
}  // namespace

void Reset() {
  // Hooks may capture a test fixture's `this`, so one left set past that fixture would call into a
  // dead object.
  s_hooks = Hooks{};
  s_record = Record{};
}

Hooks& hooks() { return s_hooks; }
Record& record() { return s_record; }

}  // namespace testapp

using testapp::record;

BOOL BeginApplication(HINSTANCE hInstance, HWND hWnd, LPSTR lpCmdLine) {
  ++record().nBegin;
  // Assigning a null pointer to std::string is undefined, so null is recorded as empty; the hook
  // still gets the raw pointer.
  record().appCmdLine = lpCmdLine != nullptr ? lpCmdLine : "";
  if (testapp::hooks().begin) testapp::hooks().begin(hInstance, hWnd, lpCmdLine);
  return 1;
}

void EndApplication() { ++record().nEnd; }

LRESULT FilterWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  record().messages.push_back(uMsg);
  if (testapp::hooks().filter) testapp::hooks().filter(uMsg, wParam, lParam);
  return 0;
}

BOOL InitView(IDirect3D8* lpD3D8, IDirect3DDevice8* lpDev8, DWORD dwWidth, DWORD dwHeight) {
  ++record().nInitView;
  record().dwViewWidth = dwWidth;
  record().dwViewHeight = dwHeight;
  if (testapp::hooks().initView) return testapp::hooks().initView(lpD3D8, lpDev8, dwWidth, dwHeight);
  return 1;
}

BOOL RenderScene(IDirect3DDevice8* lpDev8) {
  ++record().nRenderScene;
  if (testapp::hooks().renderScene) return testapp::hooks().renderScene(lpDev8);
  // Without a hook, an empty scene is rendered; EndScene is called only after BeginScene succeeds.
  if (FAILED(lpDev8->BeginScene())) return 0;
  lpDev8->EndScene();
  return 1;
}

void DestroyView() { ++record().nDestroyView; }
