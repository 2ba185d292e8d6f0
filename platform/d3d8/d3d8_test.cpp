// The test API: the pending configuration that later Direct3D objects copy,
// and direct controls of existing objects.
#include "platform/d3d8/d3d8_test.h"

#include <utility>

#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_devtypes.h"
#include "platform/d3d8/d3d8_objects.h"
#if TORVANE_HAVE_HAL
#include "platform/d3d8/hal/hal_context.h"
#endif

namespace d3d8 {
namespace {

// The one pending configuration of the process; only this file touches it.
TestConfig& Pending() {
  static TestConfig config;
  return config;
}

}  // namespace

TestConfig CopyPendingTestConfig() { return Pending(); }

}  // namespace d3d8

namespace d3d8test {

void Reset() { d3d8::Pending() = d3d8::TestConfig{}; }

UINT AddAdapter(const winsys::Display& display) {
  d3d8::Pending().extraAdapters.push_back(display);
  int count = winsys::DisplayCount();
  return static_cast<UINT>((count > 0 ? count : 0) + static_cast<int>(d3d8::Pending().extraAdapters.size()) -
                           1);
}

void SetDeviceType(UINT adapter, D3DDEVTYPE type, const DeviceTypeSpec& behaviour) {
  const d3d8::DeviceTypeEntry* entry = d3d8::FindDeviceType(type);
  if (entry == nullptr) return;
  // A simulated HAL draws with REF's back end, never with OpenGL.
  d3d8::DeviceTypeTraits traits = type == D3DDEVTYPE_HAL ? d3d8::DeviceTypeTraits{} : entry->probe(winsys::Display{});
  if (traits.create == nullptr) traits.create = d3d8::FindDeviceType(D3DDEVTYPE_REF)->probe({}).create;
  traits.available = behaviour.available;
  traits.canRenderWindowed = behaviour.canRenderWindowed;
  traits.hardwareTnL = behaviour.hardwareTnL;
  traits.pureDevice = behaviour.pureDevice;
  traits.depthFormats = behaviour.depthFormats;
  traits.multiSampleTypes = behaviour.multiSampleTypes;
  d3d8::Pending().typeOverrides.push_back({adapter, type, std::move(traits)});
}

bool UseOpenGlHal(UINT adapter) {
  d3d8::DeviceTypeTraits traits = d3d8::OpenGlHalTraits();
  if (!traits.available) return false;
  d3d8::Pending().typeOverrides.push_back({adapter, D3DDEVTYPE_HAL, std::move(traits)});
  return true;
}

long LiveOpenGlObjects() {
#if TORVANE_HAVE_HAL
  return d3d8::hal::LiveObjects();
#else
  return 0;
#endif
}

void SetSwWorkers(unsigned workers) { d3d8::Pending().backendOptions.workers = workers; }

void SetDesktopFormat(UINT adapter, D3DFORMAT format) {
  d3d8::Pending().desktopFormats.emplace_back(adapter, format);
}

void FailCall(Fault fault, int skip, int count, HRESULT result) {
  d3d8::Pending().faults.Arm(fault, skip, count, result);
}

void FailCall(IDirect3D8* d3d, Fault fault, int skip, int count, HRESULT result) {
  if (d3d == nullptr) return;
  static_cast<d3d8::Direct3D8Impl*>(d3d)->faults().Arm(fault, skip, count, result);
}

void LoseDevice(IDirect3DDevice8* device) {
  if (device != nullptr) static_cast<d3d8::DeviceImpl*>(device)->SetCoop(d3d8::DeviceImpl::Coop::kLost);
}

void MakeDeviceResettable(IDirect3DDevice8* device) {
  if (device != nullptr) static_cast<d3d8::DeviceImpl*>(device)->SetCoop(d3d8::DeviceImpl::Coop::kNotReset);
}

void RestoreDevice(IDirect3DDevice8* device) {
  if (device != nullptr) static_cast<d3d8::DeviceImpl*>(device)->SetCoop(d3d8::DeviceImpl::Coop::kOk);
}

UINT PresentCount(IDirect3DDevice8* device) {
  return device != nullptr ? static_cast<d3d8::DeviceImpl*>(device)->presentCount() : 0;
}

}  // namespace d3d8test
