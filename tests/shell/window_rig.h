// The shell on a device with its accelerator table, driven the way the message
// loop drives it: keys and user actions through the headless window system,
// accelerators translated before dispatch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/shell/shell_rig.h"

namespace shelltest {

class WindowRig : public ShellTest {
 protected:
  void TearDown() override {
    ShellTest::TearDown();
    if (D3DFE.hAccel != nullptr) DestroyAcceleratorTable(D3DFE.hAccel);
    D3DFE.hAccel = nullptr;
  }

  // Open with the preference flags, the application's accelerators (may be
  // null), the shell's table, validation and the device.
  void Run(DWORD dwFlags = 0, HACCEL hAppAccel = nullptr) {
    testapp::hooks().filter = [this](UINT uMsg, WPARAM wParam, LPARAM) {
      if (uMsg == WM_COMMAND) commands_.push_back(LOWORD(wParam));
    };
    Open(dwFlags);
    D3DFE.hAccel = hAppAccel;
    D3DFEBuildAccelerators();
    ASSERT_TRUE(Start());
    PumpKeys();
    testapp::record().messages.clear();
    commands_.clear();
    winsys::test::ClearDebugLines();
  }

  // The message loop's inner part: accelerators first, then dispatch.
  void PumpKeys() {
    if (PumpMessages(true)) bQuit_ = true;
  }

  // What the user does, delivered at once.
  void User(winsys::headless::EventType type, int x = 0, int y = 0, UINT vk = 0, UINT modifiers = 0) {
    winsys::headless::ScriptEvent e;
    e.frame = 0;
    e.type = type;
    e.x = x;
    e.y = y;
    e.vk = vk;
    e.modifiers = modifiers;
    winsys::test::InjectEvent(e);
    PumpKeys();
  }

  void Key(UINT vk, UINT modifiers = 0) { User(winsys::headless::EventType::Key, 0, 0, vk, modifiers); }

  void Command(UINT uId) {
    PostMessageA(D3DFE.hWnd, WM_COMMAND, uId, 0);
    PumpKeys();
  }

  // The device and what the application saw of it, to tell a re-creation.
  struct Life {
    IDirect3DDevice8* lpDev8;
    int nInitView;
    int nDestroyView;
    size_t nCreates;
    size_t nBoxes;
  };
  Life Now() {
    return {D3DFE.lpDev8, testapp::record().nInitView, testapp::record().nDestroyView,
            Calls().creations.size(), winsys::test::MessageBoxes().size()};
  }
  // True when nothing was released, created or asked since `before`.
  bool Untouched(const Life& before) {
    const Life now = Now();
    return now.lpDev8 == before.lpDev8 && now.nInitView == before.nInitView &&
           now.nDestroyView == before.nDestroyView && now.nCreates == before.nCreates &&
           now.nBoxes == before.nBoxes;
  }
  // True after exactly one release and creation, without a question.
  bool RecreatedOnce(const Life& before) {
    const Life now = Now();
    return now.lpDev8 != nullptr && now.nInitView == before.nInitView + 1 &&
           now.nDestroyView == before.nDestroyView + 1 && now.nCreates == before.nCreates + 1;
  }

  // The next CheckDeviceType is refused (the validation's colour-depth test
  // comes first in every re-creation), so a validation shows itself with the
  // safe-mode question.
  void RefuseNextTypeCheck() {
    auto n = std::make_shared<int>(0);
    Calls().refuseType = [n](const d3d8test::TypeCheck&) { return (*n)++ == 0; };
  }

  // The WM_COMMAND ids the application's FilterWindowMessage was handed.
  std::vector<UINT> commands_;
};

}  // namespace shelltest
