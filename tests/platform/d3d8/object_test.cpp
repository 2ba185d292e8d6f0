// Object-level tests: enumeration answers per device type, reference counts,
// device loss, refused calls, ProcessVertices, the front buffer and CopyRects.
#include <string>

#include "platform/win32/display.h"
#include "platform/win32/headless/test_api.h"
#include "platform/win32/windows.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace d3d8_testing {
namespace {

// Direct3DCreate8 hands out an object only for the matching SDK version. That object starts with
// one count, so AddRef answers 2 and the two releases answer 1 and then 0.
TEST(Direct3DObject, WrongSdkVersionGivesNothing) {
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION - 1), nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->AddRef(), 2u);
  EXPECT_EQ(d3d->Release(), 1u);
  EXPECT_EQ(d3d->Release(), 0u);
}

// Added adapters, device-type overrides and injected faults are set through free functions, before
// any Direct3D object exists, so they belong to the process and not to an object. The fixture
// therefore resets the window system and the Direct3D test state before each test, so that
// ordinals and answers start from the same place.
class EnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsys::test::Reset();
    d3d8test::Reset();
  }
  // Resets again afterwards, so that an adapter or a simulated HAL set up here does not reach
  // tests that use another fixture.
  void TearDown() override { d3d8test::Reset(); }
  // An 800 x 600, 32-bit adapter after the window system's; its ordinal.
  static UINT AddSecondAdapter() {
    winsys::Display added;
    added.description = "Added adapter";
    // The desktop mode is also the one entry in the mode list, so the adapter's current mode is
    // among those it enumerates.
    added.desktop = {800, 600, 32, 60, 0};
    added.modes = {{800, 600, 32, 60, 0}};
    return d3d8test::AddAdapter(added);
  }
};

// The device-type table offers REF and SW on every adapter, the window
// system's and added ones alike, with the same capabilities and formats;
// HAL only where the test API simulates it.
TEST_F(EnumerationTest, RefAndSwOnEveryAdapterHalOnlySimulated) {
  // The adapter is added before the Direct3D object is made. Its ordinal is the highest one, which
  // is why the count must be second + 1.
  UINT second = AddSecondAdapter();
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_EQ(d3d->GetAdapterCount(), second + 1);
  D3DADAPTER_IDENTIFIER8 id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_GT(std::strlen(id.Description), 0u);
  // Ordinals run from 0 to the count less one, so the count itself is the first ordinal to be
  // refused.
  EXPECT_EQ(d3d->GetAdapterIdentifier(d3d->GetAdapterCount(), 0, &id), D3DERR_INVALIDCALL);

  D3DCAPS8 caps{};
  for (UINT adapter : {0u, second}) {
    // No HAL is simulated in this test. HAL is still a known device type, so the answer is
    // D3DERR_NOTAVAILABLE and not D3DERR_INVALIDCALL.
    EXPECT_EQ(d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
              D3DERR_NOTAVAILABLE);
    for (D3DDEVTYPE t : {D3DDEVTYPE_REF, D3DDEVTYPE_SW}) {
      ASSERT_EQ(d3d->GetDeviceCaps(adapter, t, &caps), D3D_OK) << t;
      // The same caps structure is reused for each pair, so these two fields show that it was
      // filled for the adapter and type just asked about.
      EXPECT_EQ(caps.DeviceType, t);
      EXPECT_EQ(caps.AdapterOrdinal, adapter);
      EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_WFOG);
      EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
      EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
      EXPECT_EQ(d3d->CheckDeviceType(adapter, t, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
      // The back buffer may carry alpha although the display format has none; the two formats need
      // not be equal.
      EXPECT_EQ(d3d->CheckDeviceType(adapter, t, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
      // A palettised pair is refused even with the windowed argument FALSE, so the refusal does
      // not come from the desktop's format.
      EXPECT_EQ(d3d->CheckDeviceType(adapter, t, D3DFMT_P8, D3DFMT_P8, FALSE), D3DERR_NOTAVAILABLE);
      // Every depth format is stored; 2, 4, 8 and 16 samples are rendered.
      for (D3DFORMAT f : {D3DFMT_D16_LOCKABLE, D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D24S8, D3DFMT_D24X8,
                          D3DFMT_D24X4S4, D3DFMT_D16}) {
        EXPECT_EQ(
            d3d->CheckDeviceFormat(adapter, t, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f),
            D3D_OK)
            << f;
      }
      // A colour format is refused for depth-stencil use, which shows that the acceptances above
      // depend on the format asked about.
      EXPECT_EQ(d3d->CheckDeviceFormat(adapter, t, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                       D3DFMT_A8R8G8B8),
                D3DERR_NOTAVAILABLE);
      // Sample type 0 is D3DMULTISAMPLE_NONE and must be accepted as well as the real sample
      // counts.
      EXPECT_EQ(d3d->CheckDeviceMultiSampleType(adapter, t, D3DFMT_X8R8G8B8, TRUE, 0), D3D_OK);
      for (D3DMULTISAMPLE_TYPE n : {2u, 4u, 8u, 16u})
        EXPECT_EQ(d3d->CheckDeviceMultiSampleType(adapter, t, D3DFMT_X8R8G8B8, TRUE, n), D3D_OK) << n;
      // Three samples lies between two accepted counts, so a plain check against an upper limit
      // would let it through.
      EXPECT_EQ(d3d->CheckDeviceMultiSampleType(adapter, t, D3DFMT_X8R8G8B8, TRUE, 3), D3DERR_NOTAVAILABLE);
    }
  }
  // A value that names no device type.
  EXPECT_EQ(d3d->GetDeviceCaps(0, static_cast<D3DDEVTYPE>(4), &caps), D3DERR_NOTAVAILABLE);
  // The enumeration calls leave no count behind, so the one taken at creation is the last.
  EXPECT_EQ(d3d->Release(), 0u);
}

// An override of the table hides SW on one adapter only.
TEST_F(EnumerationTest, OverrideHidesSwOnOneAdapter) {
  UINT second = AddSecondAdapter();
  d3d8test::DeviceTypeSpec off;
  // Only availability is changed; the rest of the specification keeps its defaults. The override
  // is keyed by adapter and device type together, so SW on adapter 0 and REF on the second adapter
  // must answer as before.
  off.available = false;
  d3d8test::SetDeviceType(second, D3DDEVTYPE_SW, off);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(second, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceType(second, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
  EXPECT_EQ(d3d->Release(), 0u);
}

// Two simulated HALs with opposite settings are set up before the Direct3D object is made: adapter
// 0 has T&L but works only full screen, and the added adapter has a default HAL on an 8-bit
// desktop. The checks then follow each setting into the caps and the CheckDevice answers.
TEST_F(EnumerationTest, SimulatedHalsAndAnEightBitDesktop) {
  d3d8test::DeviceTypeSpec fullScreenOnly;
  fullScreenOnly.canRenderWindowed = false;
  fullScreenOnly.hardwareTnL = true;
  fullScreenOnly.pureDevice = true;
  // This list replaces the default depth formats. D3DFMT_D16 is not in it and is refused below,
  // while D3DFMT_D24X8 is accepted.
  fullScreenOnly.depthFormats = {D3DFMT_D24X8, D3DFMT_D32};
  d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, fullScreenOnly);
  winsys::Display second;
  second.name = "Second";
  second.description = "Second test adapter";
  second.desktop = {800, 600, 8, 60, 0};
  // The second mode is 16-bit with the channel layout 565, which EnumAdapterModes must report as
  // D3DFMT_R5G6B5.
  second.modes = {{800, 600, 8, 60, 0}, {640, 480, 16, 60, 565}};
  // The bounds are 1824 - 1024 = 800 wide and 600 high, matching the desktop mode, and start at x
  // = 1024.
  second.bounds = {1024, 0, 1824, 600};
  UINT adapter = d3d8test::AddAdapter(second);
  // A default specification is enough to make HAL available here, and it brings no hardware T&L.
  d3d8test::SetDeviceType(adapter, D3DDEVTYPE_HAL, d3d8test::DeviceTypeSpec{});
  d3d8test::SetDesktopFormat(adapter, D3DFMT_P8);

  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_EQ(d3d->GetAdapterCount(), adapter + 1);
  D3DCAPS8 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_FALSE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
  // The same formats are asked for twice, and only the windowed argument differs, so the refusal
  // can come only from canRenderWindowed.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                   D3DRTYPE_SURFACE, D3DFMT_D16),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                   D3DRTYPE_SURFACE, D3DFMT_D24X8),
            D3D_OK);
  // The second adapter: a HAL without T&L, on a palettised desktop where
  // nothing renders in a window.
  ASSERT_EQ(d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(adapter, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_P8);
  EXPECT_EQ(d3d->CheckDeviceType(adapter, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE),
            D3DERR_NOTAVAILABLE);
  // Full screen sets its own display mode, so the palettised desktop that rules out a window does
  // not matter here.
  EXPECT_EQ(d3d->CheckDeviceType(adapter, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
  ASSERT_EQ(d3d->GetAdapterModeCount(adapter), 2u);
  ASSERT_EQ(d3d->EnumAdapterModes(adapter, 1, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
  // With two modes the valid indices are 0 and 1; index 2 is the first one past the end.
  EXPECT_EQ(d3d->EnumAdapterModes(adapter, 2, &mode), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->Release(), 0u);
}

// The first CreateDevice call gets the injected code. The last one passes the same arguments and
// succeeds, which shows that the parameters were sound and that the fault does not stay in force.
TEST_F(EnumerationTest, InjectedCreateDeviceFailure) {
  d3d8test::FailCall(d3d8test::Fault::kCreateDevice, 0, 1, D3DERR_OUTOFVIDEOMEMORY);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 8;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = TRUE;
  IDirect3DDevice8* dev = nullptr;
  EXPECT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
      D3DERR_OUTOFVIDEOMEMORY);
  // A failed creation must leave the caller without a device pointer.
  EXPECT_EQ(dev, nullptr);
  // Hardware vertex processing needs T&L, which REF does not report.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
      D3D_OK);
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

using ObjectTest = RefDeviceTest;

// AddRef and Release both return the count after the call, and the test follows that number
// through each kind of object. Bindings take no count, the Get calls do, and the order of the last
// releases decides whether the device reaches 0.
TEST_F(ObjectTest, ReleaseReturnsTheRemainingCount) {
  // The fixture holds: the device (1 + 1 for the depth surface), and the
  // device holds the Direct3D object.
  EXPECT_EQ(d3d->AddRef(), 3u);
  // The two remaining counts are the fixture's own and the one held by the device.
  EXPECT_EQ(d3d->Release(), 2u);
  EXPECT_EQ(dev->AddRef(), 3u);
  EXPECT_EQ(dev->Release(), 2u);
  IDirect3DVertexBuffer8* vb = nullptr;
  // Three vertices of 20 bytes each: four floats for the position and one 32-bit colour.
  ASSERT_EQ(dev->CreateVertexBuffer(20 * 3, 0, kTLFormat, D3DPOOL_DEFAULT, &vb), D3D_OK);
  EXPECT_EQ(vb->AddRef(), 2u);
  EXPECT_EQ(vb->Release(), 1u);
  ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(TLVertex)), D3D_OK);
  EXPECT_EQ(vb->Release(), 0u);  // the stream binding keeps the memory, not a count
  IDirect3DVertexBuffer8* got = nullptr;
  UINT stride = 0;
  // The buffer's count is already 0, but the binding keeps it reachable. GetStreamSource returns
  // the same object with a new count of 1, which is why the release below answers 0 a second time.
  ASSERT_EQ(dev->GetStreamSource(0, &got, &stride), D3D_OK);
  EXPECT_EQ(got, vb);
  EXPECT_EQ(got->Release(), 0u);
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex), D3D_OK);
  dev->SetTexture(0, tex);
  IDirect3DBaseTexture8* saved = nullptr;
  ASSERT_EQ(dev->GetTexture(0, &saved), D3D_OK);
  // GetTexture raised the texture's count from 1 to 2, so this release leaves the creator's count.
  // The binding made by SetTexture adds nothing to it.
  EXPECT_EQ(saved->Release(), 1u);
  EXPECT_EQ(tex->Release(), 0u);
  // Both objects have a count of 0 and live on only through their bindings, so the pointers must
  // not be used once these two calls have cleared them.
  dev->SetTexture(0, nullptr);
  dev->SetStreamSource(0, nullptr, 0);
  // Depth surface then device: the shell's release order gives 0 and 0.
  EXPECT_EQ(depth->Release(), 0u);
  // The pointer is the fixture's, and the surface it named is gone, so it is cleared to prevent a
  // second release. The same holds for dev below.
  depth = nullptr;
  // The depth surface held one of the device's two counts. Releasing the device first would have
  // answered 1 here.
  EXPECT_EQ(dev->Release(), 0u);
  dev = nullptr;
}

// Walks the device through usable, lost, ready to be reset and usable again. The red quad is drawn
// before the loss and the green one during it, so the colour read at the end tells which of them
// reached the target.
TEST_F(ObjectTest, DeviceLossAndRecoveryCodes) {
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  ASSERT_EQ(Quad(0, 0, 16, 16, 0xFFFF0000u), D3D_OK);
  d3d8test::LoseDevice(dev);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(Quad(0, 0, 16, 16, 0xFF00FF00u), D3D_OK);  // accepted, not drawn
  d3d8test::MakeDeviceResettable(dev);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Ties the two constants to their numeric HRESULT values, which the symbolic comparisons above
  // would not notice changing.
  EXPECT_EQ(static_cast<HRESULT>(0x88760868u), D3DERR_DEVICELOST);
  EXPECT_EQ(static_cast<HRESULT>(0x88760869u), D3DERR_DEVICENOTRESET);
  d3d8test::RestoreDevice(dev);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  // Red shows both that the green quad was dropped and that this way of restoring the device keeps
  // the target's contents.
  EXPECT_EQ(At(3, 3), 0xFFFF0000u);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The present refused during the loss is not counted; only the one after recovery is.
  EXPECT_EQ(d3d8test::PresentCount(dev), 1u);
}

// TestCooperativeLevel's answer as a letter: o (D3D_OK), L (lost) or R
// (ready to be reset). A device ready to be reset is restored at once, as
// the program's new device would be.
char CooperationAnswer(IDirect3DDevice8* dev) {
  switch (dev->TestCooperativeLevel()) {
    case D3D_OK:
      return 'o';
    case D3DERR_DEVICELOST:
      return 'L';
    case D3DERR_DEVICENOTRESET:
      // The restore changes the device's state, so R appears once for each loss and the next
      // answer is o again.
      d3d8test::RestoreDevice(dev);
      return 'R';
    default:
      return '?';
  }
}

// Three devices of one Direct3D object are asked in turn. Nothing is presented in the loop, so it
// is the calls to TestCooperativeLevel that move each schedule forward.
TEST_F(ObjectTest, EachDeviceKeepsItsOwnLossSchedule) {
  IDirect3DDevice8* other = nullptr;
  ASSERT_EQ(CreateDevice(FakeWindow(), kSize, kSize, &other), D3D_OK);
  IDirect3DDevice8* plain = nullptr;
  ASSERT_EQ(CreateDevice(FakeWindow(), kSize, kSize, &plain), D3D_OK);
  // A schedule that cannot be read and a null device are both refused with false. The refusal does
  // not stop dev from taking a valid schedule next.
  EXPECT_FALSE(d3d8test::ScheduleLoss(dev, "5-2/1"));
  EXPECT_FALSE(d3d8test::ScheduleLoss(nullptr, "2"));
  ASSERT_TRUE(d3d8test::ScheduleLoss(dev, "2"));
  ASSERT_TRUE(d3d8test::ScheduleLoss(other, "1:2"));
  // Asked in turn, each device counts only its own frames; the third keeps
  // its Direct3D object's schedule, which has no losses.
  std::string answers[3];
  for (int i = 0; i < 7; ++i) {
    answers[0] += CooperationAnswer(dev);
    answers[1] += CooperationAnswer(other);
    answers[2] += CooperationAnswer(plain);
  }
  // The schedule "2" gives two good answers, one lost answer and then the ready one, after which
  // the restored device stays usable.
  EXPECT_EQ(answers[0], "ooLRooo");
  // The schedule "1:2" gives one good answer and then two lost ones, so this device becomes ready
  // at the same fourth question as the first, by a different path.
  EXPECT_EQ(answers[1], "oLLRooo");
  EXPECT_EQ(answers[2], "ooooooo");
  EXPECT_EQ(plain->Release(), 0u);
  EXPECT_EQ(other->Release(), 0u);
}

// Collects refusals from buffer locks, draws and state calls, then checks that the target is
// untouched and that a correct draw still works. The buffers are small, four vertices (80 bytes)
// and six 16-bit indices (12 bytes), so that going one past the end is easy to arrange.
TEST_F(ObjectTest, BadCallsFailAndDrawNothing) {
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(TLVertex), 0, kTLFormat, D3DPOOL_DEFAULT, &vb), D3D_OK);
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
  BYTE* p = nullptr;
  // An offset and size of 0 lock the whole buffer.
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  TLVertex quad[4] = {
      {0, 0, 0.5f, 1, ~0u}, {16, 0, 0.5f, 1, ~0u}, {0, 16, 0.5f, 1, ~0u}, {16, 16, 0.5f, 1, ~0u}};
  std::memcpy(p, quad, sizeof(quad));
  BYTE* again = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &again, 0), D3DERR_INVALIDCALL);  // already locked
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
  // The lock would run from byte 60 to byte 100 of an 80-byte buffer. The offset alone is valid,
  // so it is the sum that must be checked.
  EXPECT_EQ(vb->Lock(60, 40, &p, 0), D3DERR_INVALIDCALL);  // past the end
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  // The first triangle, 0 1 2, is valid and the second, 1 3 4, is not. The draw must be refused as
  // a whole, without drawing the first triangle.
  WORD idx[6] = {0, 1, 2, 1, 3, 4};  // 4 is out of range
  std::memcpy(p, idx, sizeof(idx));
  ASSERT_EQ(ib->Unlock(), D3D_OK);

  // With culling off, a missing triangle cannot be put down to its winding.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // No stream yet.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(TLVertex)), D3D_OK);
  // The stream is set by now, so the missing index buffer is the only reason left for refusal.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // no indices
  ASSERT_EQ(dev->SetIndices(ib, 0), D3D_OK);
  // The calls are made while the array is being initialised, in the order written, and their
  // results are compared afterwards. The limits are passed narrowly: a range of 5 vertices against
  // 4 stored, indices 4 to 6 against 6 stored, and a two-triangle strip from vertex 1 that needs
  // vertices 1 to 4 when the last is 3. A stride of 8 is shorter than the 20-byte vertex.
  struct Case {
    const char* what;
    HRESULT hr;
  } cases[] = {
      {"index 4 outside the range", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2)},
      {"range past the buffer", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 5, 0, 1)},
      {"indices past the buffer", dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 1)},
      {"vertices past the buffer", dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2)},
      {"zero primitives", dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 0)},
      {"unknown primitive type", dev->DrawPrimitive(9, 0, 1)},
      {"null user vertices", dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 20)},
      {"short stride", dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, 8)},
      {"bad vertex format", dev->SetVertexShader(0x1)},
      {"clear z without a surface rectangle list", dev->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0)},
      {"null out pointer", dev->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, nullptr)},
      {"null matrix", dev->SetTransform(D3DTS_WORLD, nullptr)},
      {"viewport outside the target",
       [&] {
         // The rectangle's corner lies inside the 16 x 16 target, but it ends at 8 + 16 = 24, so
         // position and size have to be checked together.
         D3DVIEWPORT8 vp{8, 8, 16, 16, 0, 1};
         return dev->SetViewport(&vp);
       }()},
  };
  for (const Case& k : cases) EXPECT_EQ(k.hr, D3DERR_INVALIDCALL) << k.what;
  // Every pixel must still be the opaque black from before the calls, so a refused draw may not
  // leave even part of its shape.
  for (std::uint32_t px : Pixels()) ASSERT_EQ(px, 0xFF000000u);
  // The valid draws work.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  // The pixel lies in the strip's second triangle, so both were drawn. It also shows that the
  // refused SetVertexShader and SetViewport calls left the earlier state in force.
  EXPECT_EQ(At(15, 15), 0xFFFFFFFFu);
  dev->SetStreamSource(0, nullptr, 0);
  dev->SetIndices(nullptr, 0);
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(ib->Release(), 0u);
}

// Transforms three vertices from one buffer into another and reads the result back, first with
// D3DPV_DONOTCOPYDATA, which writes positions only, and then without it.
TEST_F(ObjectTest, ProcessVerticesLeavesColoursAlone) {
  // The three points are the centre and two opposite corners of clip space, so their screen
  // positions can be worked out by hand.
  LandVertex src[3] = {{0, 0, 0.5f, 0, 1, 0}, {1, 1, 0.25f, 0, 1, 0}, {-1, -1, 1, 0, 1, 0}};
  IDirect3DVertexBuffer8* in = nullptr;
  IDirect3DVertexBuffer8* out = nullptr;
  ASSERT_EQ(
      dev->CreateVertexBuffer(sizeof(src), D3DUSAGE_SOFTWAREPROCESSING, kLandFormat, D3DPOOL_DEFAULT, &in),
      D3D_OK);
  ASSERT_EQ(
      dev->CreateVertexBuffer(3 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, kTLFormat, D3DPOOL_DEFAULT, &out),
      D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(in->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, src, sizeof(src));
  in->Unlock();
  ASSERT_EQ(out->Lock(0, 0, &p, 0), D3D_OK);
  // The positions start at zero and the colours are all different, so the read-back tells which
  // fields were written and which vertex each colour belongs to.
  TLVertex tl[3] = {{0, 0, 0, 0, 0x11223344u}, {0, 0, 0, 0, 0x55667788u}, {0, 0, 0, 0, 0x99AABBCCu}};
  std::memcpy(p, tl, sizeof(tl));
  out->Unlock();
  // Identity transforms: clip space = object space; 16 x 16 viewport.
  dev->SetStreamSource(0, in, sizeof(LandVertex));
  dev->SetVertexShader(kLandFormat);
  EXPECT_EQ(dev->ProcessVertices(0, 0, 4, out, D3DPV_DONOTCOPYDATA), D3DERR_INVALIDCALL);  // past the source
  ASSERT_EQ(dev->ProcessVertices(0, 0, 3, out, D3DPV_DONOTCOPYDATA), D3D_OK);
  ASSERT_EQ(out->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  // The local array now holds the buffer's contents, not the values put in earlier.
  std::memcpy(tl, p, sizeof(tl));
  out->Unlock();
  EXPECT_EQ(tl[0].color, 0x11223344u);
  EXPECT_EQ(tl[1].color, 0x55667788u);
  EXPECT_EQ(tl[2].color, 0x99AABBCCu);
  // The viewport maps x to (x + 1) * 8 and y to (1 - y) * 8, with y turned downwards. The centre
  // (0, 0) lands on (8, 8), the corner (1, 1) on (16, 0) and (-1, -1) on (0, 16). The rhw is 1
  // because w is 1.
  EXPECT_FLOAT_EQ(tl[0].x, 8.0f);
  EXPECT_FLOAT_EQ(tl[0].y, 8.0f);
  EXPECT_FLOAT_EQ(tl[0].z, 0.5f);
  EXPECT_FLOAT_EQ(tl[0].rhw, 1.0f);
  EXPECT_FLOAT_EQ(tl[1].x, 16.0f);
  EXPECT_FLOAT_EQ(tl[1].y, 0.0f);
  EXPECT_FLOAT_EQ(tl[2].x, 0.0f);
  EXPECT_FLOAT_EQ(tl[2].y, 16.0f);
  // Without the flag the colour is copied (lighting off: no diffuse means white).
  ASSERT_EQ(dev->ProcessVertices(1, 0, 1, out, 0), D3D_OK);
  ASSERT_EQ(out->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  std::memcpy(tl, p, sizeof(tl));
  out->Unlock();
  EXPECT_EQ(tl[0].color, 0xFFFFFFFFu);
  // This call took source vertex 1 and wrote it to destination slot 0, so x there changes from 8
  // to 16.
  EXPECT_FLOAT_EQ(tl[0].x, 16.0f);
  dev->SetStreamSource(0, nullptr, 0);
  EXPECT_EQ(in->Release(), 0u);
  EXPECT_EQ(out->Release(), 0u);
}

// The test API's record of an indexed draw from buffers, with a start index
// and a base vertex: the range of vertices read and, in the indices' order,
// each vertex's place in that range.
TEST_F(ObjectTest, RecordedIndexedDrawNamesItsVerticesInOrder) {
  IDirect3DVertexBuffer8* vertices = nullptr;
  IDirect3DIndexBuffer8* indices = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(10 * sizeof(TLVertex), 0, kTLFormat, D3DPOOL_DEFAULT, &vertices), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(8 * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &p, 0), D3D_OK);
  for (int i = 0; i < 10; ++i) {
    // Each vertex carries its own number in x and in the low byte of its colour, so a copied
    // vertex can be identified later.
    const TLVertex v{static_cast<float>(i), 1, 0.5f, 1, 0xFF000000u + static_cast<DWORD>(i)};
    std::memcpy(p + i * sizeof(TLVertex), &v, sizeof v);
  }
  vertices->Unlock();
  // The two leading 9s come before the start index of 2. If they were read, vertex 9 + 2 = 11
  // would lie outside the ten stored.
  const WORD order[8] = {9, 9, 2, 5, 3, 7, 6, 4};
  ASSERT_EQ(indices->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, order, sizeof order);
  indices->Unlock();
  d3d8test::DeviceCalls calls;
  d3d8test::RecordCalls(dev, &calls);
  dev->SetStreamSource(0, vertices, sizeof(TLVertex));
  dev->SetIndices(indices, 2);
  // Two triangles take six indices starting at position 2. The declared range of 8 vertices from
  // index 0 becomes vertices 2 to 9 once the base vertex is added, which just fits the buffer.
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, 2, 2), D3D_OK);
  // Detaches the recorder while calls is still alive, since the device writes to that local
  // object, and keeps the clean-up below out of the record.
  d3d8test::RecordCalls(dev, nullptr);
  ASSERT_EQ(calls.draws.size(), 1u);
  const d3d8test::DrawRecord& d = calls.draws[0];
  // Indices 2, 5, 3, 7, 6, 4 plus the base vertex 2: vertices 4 to 9.
  EXPECT_EQ(d.firstVertex, 4u);
  // The record covers the vertices actually named, not the 8 declared in the draw call.
  EXPECT_EQ(d.vertexCount, 6u);
  // Each entry is the index plus the base vertex 2, less the first vertex 4. Index 5 gives 5 + 2 -
  // 4 = 3 and index 7 gives 7 + 2 - 4 = 5.
  EXPECT_EQ(d.indexList, (std::vector<UINT>{0, 3, 1, 5, 4, 2}));
  ASSERT_EQ(d.vertices.size(), 6 * sizeof(TLVertex));
  TLVertex named{};
  // Entry 1 of the list is 3, which is buffer vertex 4 + 3 = 7, so the colour must end in 07.
  std::memcpy(&named, d.vertices.data() + d.indexList[1] * sizeof(TLVertex), sizeof named);
  EXPECT_EQ(named.color, 0xFF000007u);
  dev->SetStreamSource(0, nullptr, 0);
  dev->SetIndices(nullptr, 0);
  EXPECT_EQ(vertices->Release(), 0u);
  EXPECT_EQ(indices->Release(), 0u);
}

// Presents a two-coloured picture to a window and finds it again in a capture of the whole screen.
// There is no fixture, so the test resets the shared state itself at both ends.
TEST(FrontBuffer, WholeScreenWithTheClientAreaCutOut) {
  winsys::test::Reset();
  d3d8test::Reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "D3D8FrontBufferTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // The size given is that of the whole window with its frame, so the client area is smaller and
  // has to be asked for afterwards.
  HWND hwnd = CreateWindowExA(0, "D3D8FrontBufferTest", "front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 90,
                              200, 150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  RECT client{};
  ASSERT_TRUE(winsys::GetClientScreenRect(hwnd, &client));
  const UINT w = static_cast<UINT>(client.right - client.left),
             h = static_cast<UINT>(client.bottom - client.top);

  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DDISPLAYMODE desktop{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  // The back buffer has exactly the client area's size, so the present copies pixel for pixel
  // without stretching and the edge checks below are exact.
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = hwnd;
  pp.Windowed = TRUE;
  IDirect3DDevice8* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
            D3D_OK);
  // Left half red, right half blue.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  // The right and bottom edges are exclusive, so column w / 2 is the first blue one. The final
  // comparison uses the same division and holds for an odd width too.
  D3DRECT right{static_cast<LONG>(w / 2), 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  dev->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  IDirect3DSurface8* screen = nullptr;
  ASSERT_EQ(dev->CreateImageSurface(desktop.Width, desktop.Height, D3DFMT_A8R8G8B8, &screen), D3D_OK);
  IDirect3DSurface8* small = nullptr;
  // One column too narrow: GetFrontBuffer needs room for the whole screen and refuses the surface
  // instead of clipping.
  ASSERT_EQ(dev->CreateImageSurface(desktop.Width - 1, desktop.Height, D3DFMT_A8R8G8B8, &small), D3D_OK);
  EXPECT_EQ(dev->GetFrontBuffer(small), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->GetFrontBuffer(screen), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(screen->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Rows are stepped by the pitch, which may be larger than the width times 4. The coordinates are
  // screen coordinates, as in the client rectangle.
  auto bytesAt = [&](LONG x, LONG y) { return static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch + x * 4; };
  const BYTE* inLeft = bytesAt(client.left + 1, client.top + 1);
  EXPECT_EQ(inLeft[0], 0x00);  // blue, green, red, alpha in memory
  EXPECT_EQ(inLeft[1], 0x00);
  EXPECT_EQ(inLeft[2], 0xFF);
  EXPECT_EQ(inLeft[3], 0xFF);
  // The rectangle's right and bottom are exclusive, so this is the last client pixel; byte 0 is
  // its blue channel.
  EXPECT_EQ(bytesAt(client.right - 1, client.bottom - 1)[0], 0xFF);
  EXPECT_EQ(bytesAt(client.left - 1, client.top)[2], 0x00);  // outside the client area
  screen->UnlockRect();

  // The cut-out of the client area is the picture.
  IDirect3DSurface8* cut = nullptr;
  ASSERT_EQ(dev->CreateImageSurface(w, h, D3DFMT_A8R8G8B8, &cut), D3D_OK);
  POINT origin{0, 0};
  // The right edge goes one past the screen's width, and the copy must be refused rather than
  // trimmed.
  RECT tooFar{client.left, client.top, static_cast<LONG>(desktop.Width) + 1, client.bottom};
  EXPECT_EQ(dev->CopyRects(screen, &tooFar, 1, cut, &origin), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->CopyRects(screen, &client, 1, cut, &origin), D3D_OK);
  ASSERT_EQ(cut->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Samples every seventh row and fifth column, which covers both halves without comparing every
  // pixel.
  for (UINT y = 0; y < h; y += 7) {
    for (UINT x = 0; x < w; x += 5) {
      std::uint32_t px;
      std::memcpy(&px, static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
      ASSERT_EQ(px, x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
    }
  }
  cut->UnlockRect();
  // The surfaces are released before the device, because a surface can hold a count on it, as the
  // depth surface does in ReleaseReturnsTheRemainingCount. The device's release then answers 0.
  EXPECT_EQ(cut->Release(), 0u);
  EXPECT_EQ(small->Release(), 0u);
  EXPECT_EQ(screen->Release(), 0u);
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(hwnd);
  d3d8test::Reset();
}

// A copying present of a 32-bit back buffer with an odd number of pixels:
// the front buffer is every back-buffer pixel with its alpha set, the last
// one included, and follows the back buffer from one present to the next.
TEST(FrontBuffer, CopyPresentKeepsEveryPixelWithAlphaSet) {
  winsys::test::Reset();
  d3d8test::Reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "D3D8CopyPresentTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // A popup without a frame, so the client area should be the full 61 x 37, which is 2257 pixels
  // and therefore odd.
  HWND hwnd = CreateWindowExA(0, "D3D8CopyPresentTest", "copy", WS_POPUP | WS_VISIBLE, 30, 20, 61, 37,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  RECT client{};
  ASSERT_TRUE(winsys::GetClientScreenRect(hwnd, &client));
  const LONG w = client.right - client.left, h = client.bottom - client.top;
  // Guards the condition the test is built on. With an even number of pixels it would not exercise
  // a leftover last pixel.
  ASSERT_EQ((w * h) % 2, 1);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DDISPLAYMODE desktop{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = static_cast<UINT>(w);
  pp.BackBufferHeight = static_cast<UINT>(h);
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = hwnd;
  pp.Windowed = TRUE;
  IDirect3DDevice8* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
            D3D_OK);
  IDirect3DSurface8* screen = nullptr;
  ASSERT_EQ(dev->CreateImageSurface(desktop.Width, desktop.Height, D3DFMT_A8R8G8B8, &screen), D3D_OK);
  // Rectangles of colours with different alphas, the last pixel its own.
  auto paint = [&](D3DCOLOR base) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, base, 1.0f, 0);
    for (LONG i = 0; i < 9; ++i) {
      // Nine 5 x 3 rectangles step down the diagonal. Steps of 7 and 4 exceed the size, so they do
      // not overlap, and the last one spans x 56 to 60 and y 32 to 34, just inside the window.
      D3DRECT r{i * 7, i * 4, i * 7 + 5, i * 4 + 3};
      // The alpha grows by 0x1C for each rectangle, from 0 to 0xE0, and stays below 0xFF. The
      // colour part is at most 0x00102030 * 9 = 0x009121B0, so it does not carry into the alpha.
      dev->Clear(1, &r, D3DCLEAR_TARGET, (static_cast<D3DCOLOR>(i) * 0x1C000000u) | (0x00102030u * (i + 1)),
                 1.0f, 0);
    }
    // The bottom right pixel lies outside the nine rectangles and gets a colour of its own, so
    // losing it in the copy would show.
    D3DRECT last{w - 1, h - 1, w, h};
    dev->Clear(1, &last, D3DCLEAR_TARGET, 0x00ABCDEFu, 1.0f, 0);
  };
  // The second round changes the base colour, so a front buffer left over from the first present
  // would fail.
  for (D3DCOLOR base : {0x40506070u, 0x00FF8000u}) {
    paint(base);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetFrontBuffer(screen), D3D_OK);
    // The colour painted at x, y: the last rectangle holding it, else the base.
    auto painted = [&](LONG x, LONG y) {
      if (x == w - 1 && y == h - 1) return 0x00ABCDEFu;
      // Searches from the last rectangle painted to the first, so a later clear would win over an
      // earlier one, as it does on the target.
      for (LONG i = 8; i >= 0; --i) {
        if (x >= i * 7 && x < i * 7 + 5 && y >= i * 4 && y < i * 4 + 3) {
          return (static_cast<D3DCOLOR>(i) * 0x1C000000u) | (0x00102030u * (i + 1));
        }
      }
      return base;
    };
    D3DLOCKED_RECT sr{};
    ASSERT_EQ(screen->LockRect(&sr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) {
        std::uint32_t shown;
        // The surface holds the whole screen, so the client area's corner is added to reach window
        // pixel x, y.
        std::memcpy(&shown,
                    static_cast<const BYTE*>(sr.pBits) + (client.top + y) * sr.Pitch + (client.left + x) * 4,
                    4);
        // The back buffer's own alpha does not reach the screen: 0x40506070 must be read back as
        // 0xFF506070.
        ASSERT_EQ(shown, painted(x, y) | 0xFF000000u) << x << "," << y;
      }
    }
    screen->UnlockRect();
  }
  EXPECT_EQ(screen->Release(), 0u);
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(hwnd);
  d3d8test::Reset();
}

// Each swap effect over three frames of colours with alphas below 0xFF: the
// window shows the frame just presented, opaque, and so does the front
// buffer; the back buffers then hold what the effect leaves there (a copy
// keeps the frame, a flip hands the old front buffer back with its own
// bytes); the surfaces the application holds stay the same objects.
TEST(FrontBuffer, EverySwapEffectShowsTheFrameAndLeavesItsBackBuffers) {
  // One row of the table below. Each runs with its own window, Direct3D object and device.
  struct Case {
    D3DSWAPEFFECT swap;
    D3DFORMAT format;
    UINT backBuffers;
    D3DMULTISAMPLE_TYPE samples;
    D3DDEVTYPE type;
  };
  const Case cases[] = {
      {D3DSWAPEFFECT_COPY, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_NONE, D3DDEVTYPE_SW},
      {D3DSWAPEFFECT_COPY_VSYNC, D3DFMT_R5G6B5, 1, D3DMULTISAMPLE_NONE, D3DDEVTYPE_REF},
      {D3DSWAPEFFECT_FLIP, D3DFMT_A8R8G8B8, 2, D3DMULTISAMPLE_NONE, D3DDEVTYPE_SW},
      {D3DSWAPEFFECT_FLIP, D3DFMT_X1R5G5B5, 1, D3DMULTISAMPLE_NONE, D3DDEVTYPE_REF},
      {D3DSWAPEFFECT_DISCARD, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_NONE, D3DDEVTYPE_REF},
      {D3DSWAPEFFECT_DISCARD, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_4_SAMPLES, D3DDEVTYPE_SW},
      // OpenGL's, where it can be had: presented from memory (the headless
      // window has none of its own), the picture read straight from it.
      {D3DSWAPEFFECT_COPY, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_NONE, D3DDEVTYPE_HAL},
      {D3DSWAPEFFECT_FLIP, D3DFMT_X8R8G8B8, 2, D3DMULTISAMPLE_NONE, D3DDEVTYPE_HAL},
      {D3DSWAPEFFECT_DISCARD, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_4_SAMPLES, D3DDEVTYPE_HAL},
  };
  // Channels all or nothing, so that every format holds them exactly.
  const D3DCOLOR base[3] = {0x40FF0000u, 0x8000FF00u, 0x000000FFu};
  // The marks also have alphas below 0xFF, so a pixel copied without making it opaque fails
  // whether it lies in the mark or around it.
  const D3DCOLOR mark[3] = {0x20FFFFFFu, 0x00FF00FFu, 0xC0FFFF00u};
  // The mark is a 4 x 3 rectangle that moves by (3, 2) each frame, so a stale frame differs in
  // place as well as in colour. The numbers must match the rectangle cleared in the frame loop.
  auto painted = [&](int frame, LONG x, LONG y) {
    const LONG x0 = frame * 3, y0 = frame * 2;
    return x >= x0 && x < x0 + 4 && y >= y0 && y < y0 + 3 ? mark[frame] : base[frame];
  };
  winsys::test::Reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "D3D8SwapEffectTest";
  // The class is registered once, outside the loop, because registering the same name again would
  // fail; each case only creates a window of it.
  ASSERT_NE(RegisterClassA(&wc), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "swap effect " << c.swap << ", format " << c.format << ", "
                                    << c.backBuffers << " back buffers, " << c.samples << " samples");
    // Removes whatever the previous case set up, such as the OpenGL HAL. The worker count has to
    // be set after this.
    d3d8test::Reset();
    d3d8test::SetSwWorkers(2);
    // Leaves out the HAL cases where OpenGL cannot be had. Nothing has been created for the case
    // yet, so there is nothing to release.
    if (c.type == D3DDEVTYPE_HAL && !d3d8test::UseOpenGlHal(0)) continue;
    HWND hwnd = CreateWindowExA(0, "D3D8SwapEffectTest", "swap", WS_POPUP | WS_VISIBLE, 40, 30, 23, 17,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    RECT client{};
    ASSERT_TRUE(winsys::GetClientScreenRect(hwnd, &client));
    const LONG w = client.right - client.left, h = client.bottom - client.top;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = static_cast<UINT>(w);
    pp.BackBufferHeight = static_cast<UINT>(h);
    pp.BackBufferFormat = c.format;
    pp.BackBufferCount = c.backBuffers;
    pp.MultiSampleType = c.samples;
    pp.SwapEffect = c.swap;
    // A multisampled back buffer cannot be locked, so the flag is asked for only when there are no
    // samples; the byte comparisons below are left out to match.
    pp.Flags = c.samples == D3DMULTISAMPLE_NONE ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, c.type, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    IDirect3DSurface8* screen = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(desktop.Width, desktop.Height, D3DFMT_A8R8G8B8, &screen), D3D_OK);
    // These pointers are fetched once and used across all three presents, so what changes behind
    // them is the contents and not the objects.
    std::vector<IDirect3DSurface8*> backs(c.backBuffers);
    for (UINT i = 0; i < c.backBuffers; ++i) {
      ASSERT_EQ(dev->GetBackBuffer(i, D3DBACKBUFFER_TYPE_MONO, &backs[i]), D3D_OK);
    }
    // A lockable surface's bytes, row by row.
    auto bytesOf = [](IDirect3DSurface8* s) {
      D3DSURFACE_DESC desc{};
      s->GetDesc(&desc);
      D3DLOCKED_RECT lr{};
      std::vector<BYTE> out;
      // A surface that cannot be locked gives an empty vector.
      if (s->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
      // Takes only the pixels of each row, 4 bytes for the two 32-bit formats and 2 for the 16-bit
      // ones used here. Padding up to the pitch is dropped, so it cannot upset a comparison.
      const std::size_t row =
          desc.Width * (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8 ? 4 : 2);
      for (UINT y = 0; y < desc.Height; ++y) {
        const BYTE* from = static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch;
        out.insert(out.end(), from, from + row);
      }
      s->UnlockRect();
      return out;
    };
    std::vector<std::vector<BYTE>> drawn;  // each frame's back buffer, as presented
    for (int frame = 0; frame < 3; ++frame) {
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, base[frame], 1.0f, 0);
      D3DRECT r{frame * 3, frame * 2, frame * 3 + 4, frame * 2 + 3};
      dev->Clear(1, &r, D3DCLEAR_TARGET, mark[frame], 1.0f, 0);
      // The bytes are saved before Present, because afterwards the back buffer may hold another
      // frame.
      if (c.samples == D3DMULTISAMPLE_NONE) drawn.push_back(bytesOf(backs[0]));
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      winsys::headless::Picture shown;
      // The picture the window received is checked apart from GetFrontBuffer, so the two cannot
      // hide an error by agreeing with each other.
      ASSERT_TRUE(winsys::test::LastPicture(hwnd, &shown));
      ASSERT_EQ(shown.width, w);
      ASSERT_EQ(shown.height, h);
      ASSERT_EQ(dev->GetFrontBuffer(screen), D3D_OK);
      D3DLOCKED_RECT sr{};
      ASSERT_EQ(screen->LockRect(&sr, nullptr, D3DLOCK_READONLY), D3D_OK);
      for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
          const DWORD want = painted(frame, x, y) | 0xFF000000u;
          ASSERT_EQ(shown.pixels[static_cast<std::size_t>(y * w + x)], want)
              << frame << ": " << x << "," << y;
          std::uint32_t front;
          std::memcpy(
              &front,
              static_cast<const BYTE*>(sr.pBits) + (client.top + y) * sr.Pitch + (client.left + x) * 4, 4);
          ASSERT_EQ(front, want) << frame << ": " << x << "," << y;
        }
      }
      screen->UnlockRect();
      // Goes on to the next frame: these back buffers are not lockable, and nothing was added to
      // drawn for them.
      if (c.samples != D3DMULTISAMPLE_NONE) continue;
      if (c.swap == D3DSWAPEFFECT_COPY || c.swap == D3DSWAPEFFECT_COPY_VSYNC) {
        // Compares the bytes as drawn, with their low alphas. The opaque alpha belongs to the
        // shown picture and must not be written back into the back buffer.
        EXPECT_EQ(bytesOf(backs[0]), drawn[frame]) << frame;
      } else {
        // The chain moved one place toward the front, the old front buffer
        // becoming the last back buffer: back buffer i holds the frame
        // presented (back buffers - i) presents ago, its bytes as drawn.
        for (UINT i = 0; i < c.backBuffers; ++i) {
          // With two back buffers, buffer 0 has age 2 and buffer 1 has age 1, so after frame 2
          // they hold frames 0 and 1. The DISCARD case without samples is checked here too, as a
          // chain with one back buffer.
          const int age = static_cast<int>(c.backBuffers - i);
          // In the first frames the chain has not come round far enough for this buffer to hold a
          // presented frame, so its contents are not checked.
          if (frame >= age) {
            EXPECT_EQ(bytesOf(backs[i]), drawn[frame - age]) << frame << ", back buffer " << i;
          }
        }
      }
    }
    // Each pointer holds just the count that GetBackBuffer gave it, and three presents must not
    // have changed that. They go before the device, so that its own release can answer 0.
    for (IDirect3DSurface8* b : backs) EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(screen->Release(), 0u);
    EXPECT_EQ(dev->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    DestroyWindow(hwnd);
  }
  d3d8test::Reset();
}

}  // namespace
}  // namespace d3d8_testing
