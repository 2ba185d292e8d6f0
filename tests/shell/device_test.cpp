// Validation of a configuration with its questions and fall-backs, device
// creation and release, and the depth-format choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/shell/shell_rig.h"

namespace {

using shelltest::CountLines;
using shelltest::Mode;

// The nine rendering variables, held apart from the shell's state as a menu
// command holds them.
struct Request {
  // The initialisers read D3DFE when a Request is constructed, not when it is validated. A test
  // that wants a value carried over must therefore set it in D3DFE before it declares the Request;
  // later changes to D3DFE do not reach it.
  int A = D3DFE.nAdapter;
  BOOL F = D3DFE.bFullScreen;
  int M = D3DFE.nMode;
  DWORD S = D3DFE.dwMultiSampleType;
  BOOL Z = D3DFE.bZBuffer;
  DWORD ZF = D3DFE.dwZBufferFormat;
  DWORD BB = D3DFE.dwBackBufferCount;
  int T = D3DFE.nDeviceType;
  BOOL L = D3DFE.bHardwareTnL;
};

// Each variable goes in by address, so an accepted validation can replace what was asked for, such
// as the mode or the device type. A refused one returns 0 and leaves the caller's values as they
// were. bModeChange is 1 when the user has just picked a mode, which brings in the desktop depth
// and window size questions.
BOOL Validate(Request* r, BOOL bModeChange = 0) {
  return D3DFECheckRenderingVariables(&r->A, &r->F, &r->M, &r->S, &r->Z, &r->ZF, &r->BB, &r->T, &r->L,
                                      bModeChange);
}

// The one box shown since the last reset.
winsys::headless::BoxRecord OnlyBox() {
  // EXPECT_EQ does not stop the test, so the empty case needs its own return: calling back() on an
  // empty vector is undefined. With more than one box the last one is returned and the test is
  // already marked as failed.
  const auto boxes = winsys::test::MessageBoxes();
  EXPECT_EQ(boxes.size(), 1u);
  return boxes.empty() ? winsys::headless::BoxRecord{} : boxes.back();
}

// Describes a device type by the three abilities these tests vary; the other fields keep the
// defaults of DeviceTypeSpec.
d3d8test::DeviceTypeSpec Hal(bool bWindowed, bool bTnL = false, bool bPure = false) {
  d3d8test::DeviceTypeSpec s;
  s.canRenderWindowed = bWindowed;
  s.hardwareTnL = bTnL;
  s.pureDevice = bPure;
  return s;
}

// Modes on the standard 1024 x 768 x 32 desktop, after sorting.
constexpr int k1024x768x32 = 0, k800x600x32 = 1, k1024x768x16 = 3, k800x600x16 = 4, k640x480x16 = 5;

using ValidationTest = shelltest::ShellTest;

// --- Validation -------------------------------------------------------------------

TEST_F(ValidationTest, ModePickedWhileWindowed) {
  // The depth is compared with the desktop first, then the height. On the 768-line desktop 80 % is
  // 614.4, so a 600-line window fits and a 768-line one does not. OK turns the request into full
  // screen with the same mode, and Cancel refuses it.
  struct Case {
    const char* name;
    int nMode;
    int nAnswer;
    const char* szBox;  // null: no box
    BOOL bResult;
    BOOL bFullScreen;
  } cases[] = {
      {"16 bits on a 32-bit desktop, OK", k800x600x16, IDOK,
       "Your current GDI colour depth is 32 bpp\nand does not correspond to the selected "
       "resolution.\nTherefore you "
       "can not set this resolution in Window Mode.\nSelect OK to set this resolution in FullScreen mode.",
       1, 1},
      {"16 bits on a 32-bit desktop, Cancel", k800x600x16, IDCANCEL,
       "Your current GDI colour depth is 32 bpp", 0, 0},
      {"taller than 80 % of the desktop, OK", k1024x768x32, IDOK,
       "This new window size is too large for your desktop.\nSelect OK to go to FullScreen mode.", 1, 1},
      {"taller than 80 % of the desktop, Cancel", k1024x768x32, IDCANCEL,
       "This new window size is too large for your desktop.\nSelect OK to go to FullScreen mode.", 0, 0},
      {"fits", k800x600x32, IDOK, nullptr, 1, 0},
  };
  for (const Case& c : cases) {
    ResetAll();
    Open();
    // The box is answered inside Validate, so the answer has to be waiting before the call.
    winsys::test::QueueMessageBoxAnswer(c.nAnswer);
    Request r;
    r.M = c.nMode;
    EXPECT_EQ(Validate(&r, 1), c.bResult) << c.name;
    const auto boxes = winsys::test::MessageBoxes();
    if (c.szBox == nullptr) {
      EXPECT_TRUE(boxes.empty()) << c.name;
      // An accepted windowed pick changes the window size in D3DFE itself, not just the Request.
      EXPECT_EQ(D3DFE.dwWindowWidth, 800u) << c.name;
      EXPECT_EQ(D3DFE.dwWindowHeight, 600u) << c.name;
      // nWindowX is the outer left edge, so half of the total border width is added to reach the
      // client area: (1024 - 800) / 2 = 112.
      EXPECT_EQ(D3DFE.nWindowX + static_cast<int>(D3DFE.dwBorderWidth / 2), 112) << c.name;  // centred
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      // rfind with position 0 tests for a prefix, which lets the Cancel row give only the first
      // line of the long text.
      EXPECT_EQ(boxes[0].text.rfind(c.szBox, 0), 0u) << c.name;
      EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING)) << c.name;
      EXPECT_EQ(boxes[0].owner, D3DFE.hWnd) << c.name;
      EXPECT_EQ(boxes[0].caption, "Shell test") << c.name;
      // Once a question was needed the window size stays at 640, even when OK leads to full
      // screen.
      EXPECT_EQ(D3DFE.dwWindowWidth, 640u) << c.name;
    }
    if (c.bResult) {
      EXPECT_EQ(r.F, c.bFullScreen) << c.name;
      EXPECT_EQ(r.M, c.nMode) << c.name;  // the picked mode is kept in full screen
    } else {
      EXPECT_EQ(r.F, 0) << c.name;  // nothing written back
      EXPECT_EQ(r.M, c.nMode) << c.name;
    }
  }
}

TEST_F(ValidationTest, DesktopModeMissingFromTheAdapter) {
  // The desktop is 1024 x 768 x 32. The list has that size at 16 bits and that depth at 800 x 600,
  // but never both in one mode, so a match on size or depth alone would wrongly find the desktop
  // mode.
  const std::vector<winsys::DisplayMode> modes = {Mode(640, 480, 16), Mode(800, 600, 32),
                                                  Mode(1024, 768, 16)};
  // From a window: the switch to the safe mode is announced, whatever the answer.
  for (int nAnswer : {IDOK, IDCANCEL}) {
    ResetAll();
    // The list is replaced before Open so that the adapter table is built from it.
    ASSERT_TRUE(winsys::test::SetDisplayModes(0, modes));
    Open();
    // The box has only an OK button; queuing IDCANCEL as well shows that the result is not used to
    // refuse the start.
    winsys::test::QueueMessageBoxAnswer(nAnswer);
    ASSERT_TRUE(Start());
    const auto box = OnlyBox();
    EXPECT_EQ(box.text,
              "This desktop mode is not supported by any 3D device.\nSwitching to safe mode (Fullscreen "
              "640x480x16).");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(D3DFE.bFullScreen, 1);
    // The safe mode is the adapter's nDefaultMode, and the view is created at its size of 640 x
    // 480.
    EXPECT_EQ(D3DFE.nMode, D3DFE.Adapter[0].nDefaultMode);
    EXPECT_EQ(testapp::record().dwViewWidth, 640u);
    EXPECT_EQ(testapp::record().dwViewHeight, 480u);
  }
  // Leaving full screen on such a desktop keeps the running device.
  IDirect3DDevice8* pDevice = D3DFE.lpDev8;
  winsys::test::ClearDebugLines();
  // This continues with the full-screen device from the last pass of the loop, whose start-up box
  // is still on record, so the refusal is the second box. The command returns true because the id
  // is the shell's, although the switch is turned down.
  EXPECT_TRUE(D3DFEHandleCommand(D3DFE_IDM_FULLSCREEN));
  const auto boxes = winsys::test::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "This desktop mode is not supported by any 3D device. Keeping current mode.");
  EXPECT_EQ(boxes[1].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(D3DFE.lpDev8, pDevice);
  EXPECT_EQ(D3DFE.bFullScreen, 1);
  // No DestroyView means that the refusal comes before anything is released.
  EXPECT_EQ(testapp::record().nDestroyView, 0);
  // Windows shows the cursor while its display count is 0 or more. A box needs it visible, so
  // after the box the count must fall below 0 again for full screen.
  EXPECT_LT(winsys::test::CursorShowCount(), 0);  // hidden again
}

TEST_F(ValidationTest, HalThatCannotRenderWindowed) {
  // One adapter: the question to enter full screen.
  for (int nAnswer : {IDOK, IDCANCEL}) {
    ResetAll();
    // The HAL has hardware T&L but cannot draw in a window, so the only thing wrong with the
    // request below is that it is windowed.
    d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, Hal(false, true));
    Open();
    Request r;
    // T holds the Direct3D device type number: 1 is HAL, 2 is the reference device and 3 is a
    // software device.
    r.T = 1;
    r.F = 0;
    winsys::test::QueueMessageBoxAnswer(nAnswer);
    EXPECT_EQ(Validate(&r), nAnswer == IDOK ? 1 : 0);
    const auto box = OnlyBox();
    EXPECT_EQ(box.text,
              "This display driver requires a FullScreen mode.\nPress OK to enter FullScreen mode\n");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
    EXPECT_EQ(r.F, nAnswer == IDOK ? 1 : 0);
    EXPECT_EQ(r.T, 1);
  }
  // A second adapter whose HAL cannot: the primary adapter is taken, in its
  // safe mode, with its device type and T&L.
  ResetAll();
  winsys::Display d;
  d.description = "Second";
  d.desktop = Mode(1024, 768, 32);
  d.modes = {Mode(1024, 768, 32), Mode(640, 480, 16)};
  // The adapter is added after the reset and before Open, so that it is in the shell's table when
  // index 1 is used.
  const UINT second = d3d8test::AddAdapter(d);
  d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, Hal(true, true));
  d3d8test::SetDeviceType(second, D3DDEVTYPE_HAL, Hal(false));
  Open();
  // D3DFE is set to full screen on the second adapter before the Request copies it. Clearing r.F
  // then asks to leave full screen on an adapter whose HAL cannot render in a window.
  D3DFE.nAdapter = 1;
  D3DFE.bFullScreen = 1;
  Request r;
  r.F = 0;
  r.M = 0;
  r.T = 1;
  r.L = 0;
  EXPECT_TRUE(Validate(&r));
  // With another adapter to fall back on, the switch is made without a question.
  EXPECT_TRUE(winsys::test::MessageBoxes().empty());
  EXPECT_EQ(r.A, 0);
  EXPECT_EQ(r.F, 0);
  // Mode indices belong to one adapter, so index 0 from the second adapter is replaced by the
  // primary adapter's safe mode. T&L goes from the requested 0 to 1 because the primary HAL offers
  // it.
  EXPECT_EQ(r.M, D3DFE.Adapter[0].nDefaultMode);
  EXPECT_EQ(r.T, 1);
  EXPECT_EQ(r.L, 1);
}

TEST_F(ValidationTest, ColourDepthAndMultisampleQuestions) {
  d3d8test::DeviceTypeSpec ref;
  // The reference device accepts two samples and no other multisample type.
  ref.multiSampleTypes = {2};
  for (int nAnswer : {IDOK, IDCANCEL}) {
    // The device refuses 16-bit colour in full screen.
    ResetAll();
    d3d8test::SetDeviceType(0, D3DDEVTYPE_REF, ref);
    Open();
    // Only full-screen 16-bit checks are refused. The safe mode is 16-bit too, yet OK returns 1
    // after a single box, so the fall-back is taken without asking again.
    Calls().refuseType = [](const d3d8test::TypeCheck& c) {
      return !c.windowed && c.display == D3DFMT_R5G6B5;
    };
    // This must come before the Request, which copies bFullScreen when it is constructed.
    D3DFE.bFullScreen = 1;
    Request r;
    r.M = k800x600x16;
    winsys::test::QueueMessageBoxAnswer(nAnswer);
    EXPECT_EQ(Validate(&r), nAnswer == IDOK ? 1 : 0);
    auto box = OnlyBox();
    EXPECT_EQ(box.text,
              "This 3D device does not support this color depth.\nPress OK to use safe mode (640*480*16)");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
    // Cancel leaves the refused mode in the Request, and OK replaces index 4 by index 5, the 640 x
    // 480 x 16 mode.
    EXPECT_EQ(r.M, nAnswer == IDOK ? k640x480x16 : k800x600x16);

    // Four samples are refused, two accepted.
    ResetAll();
    d3d8test::SetDeviceType(0, D3DDEVTYPE_REF, ref);
    Open();
    Request two;
    two.S = 2;
    EXPECT_TRUE(Validate(&two));
    EXPECT_EQ(two.S, 2u);
    EXPECT_TRUE(winsys::test::MessageBoxes().empty());
    Request four;
    four.S = 4;
    // The depth and buffer values are set explicitly so that a validation which reset them while
    // dropping the multisampling would be noticed.
    four.Z = 1;
    four.ZF = D3DFMT_D24X8;
    four.BB = 2;
    // The answer is queued only now because the two-sample request above shows no box that would
    // take it.
    winsys::test::QueueMessageBoxAnswer(nAnswer);
    EXPECT_EQ(Validate(&four), nAnswer == IDOK ? 1 : 0);
    box = OnlyBox();
    EXPECT_EQ(box.text,
              "This number of MultiSample is not supported by the current 3D configuration. \nPress OK to "
              "switch to "
              "NO MULTISAMPLE");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
    EXPECT_EQ(four.S, nAnswer == IDOK ? 0u : 4u);
    // The pass-through values come back as they went.
    EXPECT_EQ(four.Z, 1);
    EXPECT_EQ(four.ZF, static_cast<DWORD>(D3DFMT_D24X8));
    EXPECT_EQ(four.BB, 2u);
  }
}

// Changing the adapter: the device type is chosen for the new adapter's safe
// mode, the mode that will be used, not for the old adapter's mode index.
TEST_F(ValidationTest, AdapterChangeChoosesForTheNewSafeMode) {
  winsys::Display d;
  d.description = "Second";
  d.desktop = Mode(1024, 768, 32);
  // Sorted, these are indices 0 to 2, with the safe mode 640 x 480 x 16 at 2. On the first adapter
  // the same mode is index 5.
  d.modes = {Mode(1024, 768, 32), Mode(800, 600, 32), Mode(640, 480, 16)};
  const UINT second = d3d8test::AddAdapter(d);
  d3d8test::SetDeviceType(second, D3DDEVTYPE_HAL, Hal(true, true));
  Open();
  // The second adapter's HAL runs full screen at 16 bits only.
  Calls().refuseType = [](const d3d8test::TypeCheck& c) {
    // Windowed checks, other device types and the first adapter are not affected.
    return c.adapter == 1 && c.type == D3DDEVTYPE_HAL && !c.windowed && c.display != D3DFMT_R5G6B5;
  };
  // Both old indices lead astray on the new adapter: 1 is a 32-bit mode there, which its HAL
  // refuses, and 5 lies beyond its three modes. Choosing the device type with either would miss
  // the HAL, while index 2 finds it.
  for (int nCurrentMode : {k800x600x32, k640x480x16}) {  // on adapter 1: X8R8G8B8, nothing
    D3DFE.bFullScreen = 1;
    D3DFE.nMode = nCurrentMode;
    Request r;
    // Only the adapter, the device type and T&L are overwritten; full screen and the old mode
    // index come from D3DFE, set just above.
    r.A = 1;
    r.T = 1;
    r.L = 0;
    EXPECT_TRUE(Validate(&r)) << nCurrentMode;
    EXPECT_EQ(r.A, 1);
    EXPECT_EQ(r.M, 2) << nCurrentMode;  // the new adapter's safe mode
    EXPECT_EQ(r.T, 1) << nCurrentMode;
    EXPECT_EQ(r.L, 1) << nCurrentMode;
    EXPECT_EQ(D3DFE.nMode, nCurrentMode);  // the shell's own field is left alone
    // The error line would show that some step looked for a device type and found none.
    EXPECT_EQ(CountLines("Torvane *ERROR* : Unknown 3D device!\n"), 0);
  }
}

// The adapter command in full screen: device type and depth format are both
// chosen for the new adapter's safe mode.
TEST_F(ValidationTest, AdapterCommandPicksDepthForTheNewSafeMode) {
  winsys::Display d;
  d.description = "Second";
  d.desktop = Mode(1024, 768, 32);
  d.modes = {Mode(1024, 768, 32), Mode(800, 600, 32), Mode(640, 480, 16)};
  const UINT second = d3d8test::AddAdapter(d);
  // Both adapters offer a HAL with T&L, so the device type cannot decide the outcome and the test
  // turns on the depth format.
  d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, Hal(true, true));
  d3d8test::SetDeviceType(second, D3DDEVTYPE_HAL, Hal(true, true));
  Open(D3DFE_FULLSCREEN | D3DFE_ZBUFFER);
  // On the second adapter depth buffers exist only beside a 16-bit display.
  Calls().refuseFormat = [](const d3d8test::FormatCheck& c) {
    // The first adapter is never refused, so the start below succeeds there in a 32-bit mode.
    return c.adapter == 1 && c.adapterFormat != D3DFMT_R5G6B5;
  };
  // Index 0 is a 32-bit mode on both adapters. If the old index were used after the change, every
  // depth format would be refused on the second adapter.
  D3DFE.nMode = k1024x768x32;
  ASSERT_TRUE(Start());
  ASSERT_EQ(D3DFE.dwZBufferFormat, static_cast<DWORD>(D3DFMT_D16_LOCKABLE));
  // The start made checks of its own; clearing them makes front() the first question asked by the
  // adapter command.
  Calls().formatChecks.clear();
  winsys::test::ClearDebugLines();
  // Adapter ids count up from D3DFE_IDM_ADAPTER, so + 1 selects table index 1.
  EXPECT_TRUE(D3DFEHandleCommand(D3DFE_IDM_ADAPTER + 1));
  ASSERT_NE(D3DFE.lpDev8, nullptr);
  EXPECT_EQ(D3DFE.nAdapter, 1);
  EXPECT_EQ(D3DFE.nMode, 2);
  EXPECT_EQ(D3DFE.nDeviceType, 1);
  EXPECT_EQ(D3DFE.dwZBufferFormat, static_cast<DWORD>(D3DFMT_D16_LOCKABLE));
  EXPECT_EQ(CountLines("Torvane *WARNING* : No depth buffer was found in D3DFEPickDepthBufferFormat()\n"), 0);
  ASSERT_FALSE(Calls().formatChecks.empty());
  // Already the first check must name the new adapter and its 16-bit safe mode, not just the last
  // one that succeeds.
  EXPECT_EQ(Calls().formatChecks.front().adapter, 1u);
  EXPECT_EQ(Calls().formatChecks.front().adapterFormat, D3DFMT_R5G6B5);

  // An adapter id beyond the table changes nothing.
  IDirect3DDevice8* pDevice = D3DFE.lpDev8;
  const DWORD dwFormat = D3DFE.dwZBufferFormat;
  // The id is within the range the shell claims, so the command returns true, but only two
  // adapters are in the table and nothing may be released or re-chosen.
  EXPECT_TRUE(D3DFEHandleCommand(D3DFE_IDM_ADAPTER + 4));
  EXPECT_EQ(D3DFE.lpDev8, pDevice);
  EXPECT_EQ(D3DFE.nAdapter, 1);
  EXPECT_EQ(D3DFE.dwZBufferFormat, dwFormat);
}

// --- Creation and release ---------------------------------------------------------

using CreationTest = shelltest::ShellTest;

// Mixed vertex processing needs both the HAL and T&L. Pure device is added to it only when the
// setting is on, the caps report it and D3DFE_NOPUREDEVICE is absent. The REF and SW rows ask for
// T&L and a pure device and still get plain software processing.
TEST_F(CreationTest, BehaviourFlags) {
  struct Case {
    const char* name;
    int T;
    BOOL L;
    BOOL bPure;
    bool bCapsPure;
    DWORD dwFlags;
    DWORD dwBehaviour;
  } cases[] = {
      {"HAL TnL pure", 1, 1, 1, true, 0, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
      {"pure refused by the flag", 1, 1, 1, true, D3DFE_NOPUREDEVICE, D3DCREATE_MIXED_VERTEXPROCESSING},
      {"pure not in the caps", 1, 1, 1, false, 0, D3DCREATE_MIXED_VERTEXPROCESSING},
      {"HAL TnL", 1, 1, 0, true, 0, D3DCREATE_MIXED_VERTEXPROCESSING},
      {"HAL", 1, 0, 1, true, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {"REF", 2, 1, 1, true, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {"SW", 3, 1, 1, true, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
  };
  for (const Case& c : cases) {
    ResetAll();
    d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, Hal(true, true, c.bCapsPure));
    // A software device is registered as well, so that type 3 can be created.
    d3d8test::SetDeviceType(0, D3DDEVTYPE_SW, d3d8test::DeviceTypeSpec{});
    Open(c.dwFlags);
    // The values are written straight into D3DFE after Open, and Init is called without a
    // validation first, which could replace the combination under test.
    D3DFE.bPureDevice = c.bPure;
    D3DFE.nDeviceType = c.T;
    D3DFE.bHardwareTnL = c.L;
    ASSERT_TRUE(Init()) << c.name;
    ASSERT_EQ(Calls().creations.size(), 1u) << c.name;
    EXPECT_EQ(Calls().creations[0].behaviour, c.dwBehaviour) << c.name;
    EXPECT_EQ(Calls().creations[0].type, static_cast<D3DDEVTYPE>(c.T)) << c.name;
    EXPECT_EQ(Calls().creations[0].focus, D3DFE.hWnd) << c.name;
    D3DDEVICE_CREATION_PARAMETERS cp{};
    // The created device is asked too, so the flags are compared both as passed to the call and as
    // the device reports them.
    ASSERT_EQ(D3DFE.lpDev8->GetCreationParameters(&cp), D3D_OK);
    EXPECT_EQ(cp.BehaviorFlags, c.dwBehaviour) << c.name;
  }
}

// Multisampling decides first, because Direct3D 8 allows it only with the discard swap effect.
// Otherwise full screen flips and a window copies, with or without waiting for the retrace. A
// window gets one back buffer whatever was asked, as in the third row where 2 becomes 1, and its
// presentation interval is 0 because the interval applies to full screen only.
TEST_F(CreationTest, PresentationParameters) {
  struct Case {
    const char* name;
    BOOL F;
    DWORD S;
    BOOL bVSync;
    DWORD BB;
    D3DSWAPEFFECT swap;
    UINT uBackBuffers;
    UINT uInterval;
  } cases[] = {
      {"full screen flips", 1, 0, 1, 2, D3DSWAPEFFECT_FLIP, 2, D3DPRESENT_INTERVAL_ONE},
      {"full screen multisampled discards", 1, 2, 0, 1, D3DSWAPEFFECT_DISCARD, 1,
       D3DPRESENT_INTERVAL_IMMEDIATE},
      {"window copies with the retrace", 0, 0, 1, 2, D3DSWAPEFFECT_COPY_VSYNC, 1, 0},
      {"window copies", 0, 0, 0, 1, D3DSWAPEFFECT_COPY, 1, 0},
      {"window multisampled discards", 0, 2, 1, 1, D3DSWAPEFFECT_DISCARD, 1, 0},
  };
  d3d8test::DeviceTypeSpec ref;
  ref.multiSampleTypes = {2};
  for (const Case& c : cases) {
    ResetAll();
    // Two samples have to be offered by the device again after each reset for the multisampled
    // rows to be created.
    d3d8test::SetDeviceType(0, D3DDEVTYPE_REF, ref);
    // A multisampled back buffer cannot be lockable.
    Open(c.S ? 0 : D3DFE_LOCKABLEBACKBUFFER);
    D3DFE.bVSync = c.bVSync;
    // Creation is called directly with explicit values, without validation. The depth format is
    // the last argument here, whereas in D3DFECheckRenderingVariables it follows the depth-buffer
    // flag. Type 2 is the reference device, and T&L and the depth buffer are off.
    ASSERT_TRUE(D3DFEInitialiseDirect3D(0, c.F, k800x600x32, c.S, 0, c.BB, 2, 0, D3DFMT_D16)) << c.name;
    const D3DPRESENT_PARAMETERS& pp = Calls().creations.at(0).pp;
    EXPECT_EQ(pp.SwapEffect, c.swap) << c.name;
    EXPECT_EQ(pp.BackBufferCount, c.uBackBuffers) << c.name;
    EXPECT_EQ(pp.FullScreen_PresentationInterval, c.uInterval) << c.name;
    EXPECT_EQ(pp.Windowed, c.F ? 0 : 1) << c.name;
    // In full screen the size is that of the selected mode; in a window the mode is ignored and
    // the window's 640 x 480 is used.
    EXPECT_EQ(pp.BackBufferWidth, c.F ? 800u : 640u) << c.name;
    EXPECT_EQ(pp.BackBufferHeight, c.F ? 600u : 480u) << c.name;
    EXPECT_EQ(pp.MultiSampleType, static_cast<D3DMULTISAMPLE_TYPE>(c.S)) << c.name;
    EXPECT_EQ(pp.hDeviceWindow, D3DFE.hWnd) << c.name;
    // Direct3D is not asked for an automatic depth buffer even though the format field is filled
    // in. When a depth buffer is wanted the shell creates and attaches a surface itself.
    EXPECT_EQ(pp.EnableAutoDepthStencil, 0) << c.name;
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D16) << c.name;
    EXPECT_EQ(pp.Flags, c.S ? 0u : static_cast<DWORD>(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)) << c.name;
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 0u) << c.name;
    // The application's view gets the size of the back buffer.
    EXPECT_EQ(testapp::record().dwViewWidth, pp.BackBufferWidth) << c.name;
  }
}

// On a 32-bit desktop an alpha back buffer is tried first and X8R8G8B8 is the fall-back. On a
// 16-bit desktop the question must not be asked at all, so the checks are examined as well as the
// format.
TEST_F(CreationTest, AlphaBackBufferWhereTheDeviceTakesIt) {
  struct Case {
    const char* name;
    DWORD dwDesktopBPP;
    bool bRefuseAlpha;
    D3DFORMAT format;
  } cases[] = {{"32-bit desktop", 32, false, D3DFMT_A8R8G8B8},
               {"alpha refused", 32, true, D3DFMT_X8R8G8B8},
               {"16-bit desktop", 16, false, D3DFMT_R5G6B5}};
  for (const Case& c : cases) {
    ResetAll(1024, 768, c.dwDesktopBPP);
    Open();
    if (c.bRefuseAlpha) {
      Calls().refuseType = [](const d3d8test::TypeCheck& t) { return t.back == D3DFMT_A8R8G8B8; };
    }
    // Checks made while opening the shell are dropped, leaving those of the start.
    Calls().typeChecks.clear();
    ASSERT_TRUE(Start()) << c.name;
    EXPECT_EQ(Calls().creations.at(0).pp.BackBufferFormat, c.format) << c.name;
    bool bAsked = false;
    for (const auto& t : Calls().typeChecks) {
      if (t.back == D3DFMT_A8R8G8B8) {
        bAsked = true;
        // The display format stays X8R8G8B8, since alpha exists in the back buffer and not in the
        // desktop mode.
        EXPECT_EQ(t.display, D3DFMT_X8R8G8B8);
        EXPECT_EQ(t.windowed, 1);
      }
    }
    EXPECT_EQ(bAsked, c.dwDesktopBPP == 32) << c.name;
  }
}

TEST_F(CreationTest, DepthSurfaceViewportAndWindow) {
  // The second pass without a depth buffer shows that no surface is left attached and that depth
  // testing is not on.
  for (BOOL bZBuffer : {1, 0}) {
    ResetAll();
    Open(bZBuffer ? D3DFE_ZBUFFER : 0);
    ASSERT_TRUE(Start());
    IDirect3DDevice8* dev = D3DFE.lpDev8;
    DWORD dwZ = 0;
    dev->GetRenderState(D3DRS_ZENABLE, &dwZ);
    IDirect3DSurface8* pDepth = nullptr;
    // A surface returned by this call carries an added reference, which the Release below gives
    // back. Without it the surface would outlive the shell's own release.
    dev->GetDepthStencilSurface(&pDepth);
    if (bZBuffer) {
      ASSERT_NE(D3DFE.lpDDSZBuffer, nullptr);
      EXPECT_EQ(pDepth, D3DFE.lpDDSZBuffer);
      EXPECT_EQ(dwZ, static_cast<DWORD>(D3DZB_TRUE));
      D3DSURFACE_DESC desc{};
      D3DFE.lpDDSZBuffer->GetDesc(&desc);
      // The surface must have the format stored in D3DFE and the size of the back buffer.
      EXPECT_EQ(desc.Format, static_cast<D3DFORMAT>(D3DFE.dwZBufferFormat));
      EXPECT_EQ(desc.Width, 640u);
      EXPECT_EQ(desc.Height, 480u);
    } else {
      EXPECT_EQ(D3DFE.lpDDSZBuffer, nullptr);
      EXPECT_EQ(pDepth, nullptr);
      EXPECT_NE(dwZ, static_cast<DWORD>(D3DZB_TRUE));
    }
    if (pDepth != nullptr) pDepth->Release();
    D3DVIEWPORT8 vp{};
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, 640u);
    EXPECT_EQ(vp.Height, 480u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    RECT rc{};
    GetClientRect(D3DFE.hWnd, &rc);
    // The client area, not the outer window, matches the back buffer, so a windowed present copies
    // pixels one to one.
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    EXPECT_TRUE(IsWindowVisible(D3DFE.hWnd));
    EXPECT_EQ(D3DFE.bIgnoreSizeMessages, 0);
    EXPECT_EQ(D3DFE.bViewInitialised, 1);
    EXPECT_EQ(D3DFE.dwPresentCount, 0u);
    // The window's menu is attached only in its final form, the bar held in hMenuBar.
    EXPECT_EQ(GetMenu(D3DFE.hWnd), D3DFE.hMenuBar);
    EXPECT_EQ(testapp::record().nInitView, 1);
  }
}

// Each row breaks one later step of creation, so the list of things to release grows from nothing
// to the depth surface and the device. The surface goes before the device that made it. The log
// line is written in all rows, while D3DFE_NOERRORBOX removes only the box.
TEST_F(CreationTest, FailuresReleaseWhatWasMadeAndSayWhy) {
  struct Case {
    const char* name;
    d3d8test::Fault fault;  // kCount: InitView refuses
    DWORD dwFlags;
    const char* szLog;
    const char* szBox;  // null: no box
    std::vector<std::string> released;
  } cases[] = {
      {"CreateDevice",
       d3d8test::Fault::kCreateDevice,
       0,
       "Torvane *ERROR* : CreateDevice() failed.\n",
       "Failed to create Direct3D device\nExiting program",
       {}},
      {"CreateDepthStencilSurface",
       d3d8test::Fault::kCreateDepthStencilSurface,
       0,
       "Torvane *ERROR* : CreateDepthStencilSurface() failed.\n",
       "Failed to create Z-Buffer surface\nExiting program",
       {"D3DFE.lpDev8"}},
      {"SetRenderTarget",
       d3d8test::Fault::kSetRenderTarget,
       0,
       "Torvane *ERROR* : SetRenderTarget() failed.\n",
       "Unable to attach depth buffer to back buffer\nExiting program",
       {"D3DFE.lpDDSZBuffer", "D3DFE.lpDev8"}},
      {"InitView",
       d3d8test::Fault::kCount,
       0,
       "Torvane *ERROR* : InitView() failed.\n",
       "The InitView() function has failed\nExiting program",
       {"D3DFE.lpDDSZBuffer", "D3DFE.lpDev8"}},
      {"InitView without boxes",
       d3d8test::Fault::kCount,
       D3DFE_NOERRORBOX,
       "Torvane *ERROR* : InitView() failed.\n",
       nullptr,
       {"D3DFE.lpDDSZBuffer", "D3DFE.lpDev8"}},
  };
  for (const Case& c : cases) {
    ResetAll();
    // The depth buffer is requested in every row, otherwise the two depth steps would not be
    // reached.
    Open(D3DFE_ZBUFFER | c.dwFlags, false);
    // The validation runs before the fault is installed, so that the failure falls in Init.
    ASSERT_TRUE(Check()) << c.name;
    if (c.fault == d3d8test::Fault::kCount) {
      testapp::hooks().initView = [](IDirect3D8*, IDirect3DDevice8*, DWORD, DWORD) -> BOOL { return 0; };
    } else {
      // The fault is planted in the shell's own Direct3D object, which therefore has to exist by
      // now.
      d3d8test::FailCall(D3DFE.lpD3D8, c.fault);
    }
    // The cursor is hidden first, as it would be in full screen, so the count check below proves
    // that the failure path brings it back.
    D3DFEShowCursor(0);
    winsys::test::ClearDebugLines();
    EXPECT_FALSE(Init()) << c.name;
    EXPECT_GE(winsys::test::CursorShowCount(), 0) << c.name;
    EXPECT_EQ(CountLines(c.szLog), 1) << c.name;
    const auto boxes = winsys::test::MessageBoxes();
    if (c.szBox != nullptr) {
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_EQ(boxes[0].text, c.szBox) << c.name;
      EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR)) << c.name;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.name;
    }
    std::vector<std::string> released;
    for (const std::string& s : winsys::test::DebugLines()) {
      // The part before this marker is the released object's name: "D3DFE.lpDev8 released. Ref
      // count=0" gives "D3DFE.lpDev8". Comparing whole vectors checks the order and rules out
      // extra releases.
      const auto at = s.find(" released. Ref count=");
      if (at != std::string::npos) released.push_back(s.substr(0, at));
    }
    EXPECT_EQ(released, c.released) << c.name;
    // Cleared pointers are what keep a later release from touching the same objects again.
    EXPECT_EQ(D3DFE.lpDev8, nullptr) << c.name;
    EXPECT_EQ(D3DFE.lpDDSZBuffer, nullptr) << c.name;
    EXPECT_EQ(D3DFE.bViewInitialised, 0) << c.name;
  }
}

// The first call releases the depth surface, then the device, and clears the state; the second
// finds nothing to do. Neither another log line nor another DestroyView may follow.
TEST_F(CreationTest, ReleaseTwiceReleasesOnce) {
  Open(D3DFE_ZBUFFER);
  ASSERT_TRUE(Start());
  winsys::test::ClearDebugLines();
  D3DFEReleaseDirect3D();
  const auto first = winsys::test::DebugLines();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].rfind("D3DFE.lpDDSZBuffer released. Ref count=", 0), 0u);
  // A count of 0 shows that no reference to the device is left over. For the depth surface only
  // the start of the line is compared, so its count is left open.
  EXPECT_EQ(first[1], "D3DFE.lpDev8 released. Ref count=0\n");
  EXPECT_EQ(testapp::record().nDestroyView, 1);
  EXPECT_EQ(D3DFE.hMenuBar, nullptr);
  EXPECT_EQ(D3DFE.bViewInitialised, 0);
  D3DFEReleaseDirect3D();
  EXPECT_EQ(winsys::test::DebugLines().size(), 2u);
  EXPECT_EQ(testapp::record().nDestroyView, 1);
}

// The bar built for the window borrows submenus from the application's menu. DestroyMenu in
// Windows destroys submenus along with their parent, so the shell has to detach the borrowed ones
// before it destroys its own bar, or the application would be left with dead handles.
TEST_F(CreationTest, TheApplicationsMenuSurvivesEveryRelease) {
  HMENU hSubA = CreatePopupMenu();
  AppendMenuA(hSubA, MF_STRING, 601, "a");
  HMENU hSubB = CreatePopupMenu();
  AppendMenuA(hSubB, MF_STRING, 602, "b");
  HMENU hFile = CreatePopupMenu();
  AppendMenuA(hFile, MF_STRING, 500, "&Open");
  AppendMenuA(hFile, MF_POPUP, reinterpret_cast<UINT_PTR>(hSubA), "Sub &A");
  AppendMenuA(hFile, MF_POPUP, reinterpret_cast<UINT_PTR>(hSubB), "Sub &B");
  HMENU hOptions = CreatePopupMenu();
  AppendMenuA(hOptions, MF_STRING, 40002, "&Next");
  HMENU hApp = CreateMenu();
  AppendMenuA(hApp, MF_POPUP, reinterpret_cast<UINT_PTR>(hFile), "&File");
  AppendMenuA(hApp, MF_POPUP, reinterpret_cast<UINT_PTR>(hOptions), "&Options");
  Open();
  D3DFE.hAppMenu = hApp;
  // Several rounds are needed because each start must be able to build the same bar from a menu
  // that has already been through a release.
  for (int nRound = 0; nRound < 3; ++nRound) {
    ASSERT_TRUE(Start()) << nRound;
    ASSERT_EQ(GetMenuItemCount(D3DFE.hMenuBar), 5) << nRound;
    // The same handles are expected, which shows that nested submenus are attached as they are and
    // not copied.
    EXPECT_EQ(GetSubMenu(D3DFE.hFileMenu, 1), hSubA);
    EXPECT_EQ(GetSubMenu(D3DFE.hFileMenu, 2), hSubB);
    EXPECT_EQ(GetSubMenu(D3DFE.hMenuBar, 4), hOptions);
    D3DFEReleaseDirect3D();
    for (HMENU h : {hApp, hFile, hSubA, hSubB, hOptions}) EXPECT_TRUE(IsMenu(h)) << nRound;
    // The counts show that detaching took entries from the shell's menus and not from the
    // application's.
    EXPECT_EQ(GetMenuItemCount(hFile), 3);
    EXPECT_EQ(GetMenuItemCount(hSubA), 1);
    EXPECT_EQ(GetSubMenu(hApp, 1), hOptions);
  }
  // The application's bar owns the four popups below it, so this one call destroys them all.
  DestroyMenu(hApp);
}

// --- Depth format -----------------------------------------------------------------

using DepthTest = shelltest::ShellTest;

// The preferred format is asked first, then the stencil formats if a stencil is wanted, then
// D16_LOCKABLE, D16, D24X8 and D32, and the search stops at the first one accepted. With only D32
// and D24X8 offered, the two 16-bit formats are refused and D24X8 wins. With none accepted the
// result is still D16, and D24X8 is asked twice in that row, once as the preferred format and once
// in its usual place.
TEST_F(DepthTest, CandidatesInTheirOrder) {
  const std::vector<D3DFORMAT> all = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1, D3DFMT_D16_LOCKABLE,
                                      D3DFMT_D16,   D3DFMT_D24X8,   D3DFMT_D32};
  struct Case {
    const char* name;
    std::vector<D3DFORMAT> accepted;
    DWORD dwStencil;
    DWORD dwPreferred;
    DWORD dwResult;
    std::vector<D3DFORMAT> asked;
  } cases[] = {
      {"both 16-bit formats", all, 0, 0, D3DFMT_D16_LOCKABLE, {D3DFMT_D16_LOCKABLE}},
      {"stencil wanted", all, D3DFE_STENCIL, 0, D3DFMT_D24S8, {D3DFMT_D24S8}},
      {"stencil wanted, none offered",
       {D3DFMT_D16, D3DFMT_D32},
       D3DFE_STENCIL,
       0,
       D3DFMT_D16,
       {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1, D3DFMT_D16_LOCKABLE, D3DFMT_D16}},
      {"stencil D15S1 only among stencils",
       {D3DFMT_D15S1, D3DFMT_D16},
       D3DFE_STENCIL,
       0,
       D3DFMT_D15S1,
       {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1}},
      {"preferred kept", all, 0, D3DFMT_D32, D3DFMT_D32, {D3DFMT_D32}},
      {"preferred refused",
       {D3DFMT_D16, D3DFMT_D24X8},
       0,
       D3DFMT_D32,
       D3DFMT_D16,
       {D3DFMT_D32, D3DFMT_D16_LOCKABLE, D3DFMT_D16}},
      {"32-bit only",
       {D3DFMT_D32, D3DFMT_D24X8},
       0,
       0,
       D3DFMT_D24X8,
       {D3DFMT_D16_LOCKABLE, D3DFMT_D16, D3DFMT_D24X8}},
      {"none",
       {},
       D3DFE_STENCIL,
       D3DFMT_D24X8,
       D3DFMT_D16,
       {D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1, D3DFMT_D16_LOCKABLE, D3DFMT_D16,
        D3DFMT_D24X8, D3DFMT_D32}},
  };
  Open();
  for (const Case& c : cases) {
    // The hook stays installed after this pass of the loop, so it captures its own copy of the
    // list.
    const std::vector<D3DFORMAT> accepted = c.accepted;
    Calls().refuseFormat = [accepted](const d3d8test::FormatCheck& f) {
      return std::find(accepted.begin(), accepted.end(), f.format) == accepted.end();
    };
    Calls().formatChecks.clear();
    winsys::test::ClearDebugLines();
    for (BOOL bFullScreen : {0, 1}) {
      // The current mode is 16-bit on a 32-bit desktop, so the adapter format passed to each check
      // reveals which of the two was used: the mode's in full screen, the desktop's in a window.
      D3DFE.nMode = k1024x768x16;
      // The record is emptied for each pass so that the order compared belongs to one call.
      Calls().formatChecks.clear();
      // The search is made on adapter 0 with type 2, the reference device.
      EXPECT_EQ(D3DFEPickDepthBufferFormat(0, 2, c.dwStencil, bFullScreen, c.dwPreferred), c.dwResult)
          << c.name;
      std::vector<D3DFORMAT> asked;
      for (const auto& f : Calls().formatChecks) {
        asked.push_back(f.format);
        EXPECT_EQ(f.adapterFormat, bFullScreen ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8) << c.name;
        EXPECT_EQ(f.type, D3DDEVTYPE_REF);
        EXPECT_EQ(f.usage, static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL));
        EXPECT_EQ(f.rtype, D3DRTYPE_SURFACE);
      }
      EXPECT_EQ(asked, c.asked) << c.name << " full screen " << bFullScreen;
    }
    // The log was cleared before both passes, so a list with nothing accepted gives one warning
    // per call, two in all.
    EXPECT_EQ(CountLines("Torvane *WARNING* : No depth buffer was found in D3DFEPickDepthBufferFormat()\n"),
              c.accepted.empty() ? 2 : 0)
        << c.name;
  }
}

}  // namespace
