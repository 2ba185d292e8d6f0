// The test API: the pending configuration that later Direct3D objects copy,
// and direct controls of existing objects.
#include "platform/d3d8/d3d8_test.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_devtypes.h"
#include "platform/d3d8/d3d8_env_faults.h"
#include "platform/d3d8/d3d8_objects.h"
#if TORVANE_HAVE_HAL
#include "platform/d3d8/hal/hal_context.h"
#endif

namespace d3d8 {
namespace {

// Steers the device layer for tests through a process-wide pending configuration and through
// direct calls on existing objects. The configuration functions edit what Pending() returns; its
// first use registers PendingCopy as the source for new Direct3D objects, so a change must come
// before the object it is meant for is created. Functions that take an interface pointer check it
// for null, cast it to the implementation class and act on it at once. RecordCalls installs one of
// the two recorder classes as an observer, which appends to a record the caller owns.
ObjectConfig PendingCopy();

// The one pending configuration of the process; only this file touches it.
// Direct3DCreate8 copies it from the first change on.
ObjectConfig& Pending() {
  static ObjectConfig config;
  // A function-local static is initialised once, on the first call, so the source is registered a
  // single time and not before something touches the configuration. The comma expression merely
  // gives the bool a value.
  static const bool installed = (SetObjectConfigSource(&PendingCopy), true);
  (void)installed;
  return config;
}

// Returning by value gives each caller its own ObjectConfig, so later edits to the pending one do
// not reach into the returned object.
ObjectConfig PendingCopy() { return Pending(); }

// Appends what an application asks of a Direct3D object to the test's record.
class ObjectRecorder final : public ObjectObserver {
 public:
  explicit ObjectRecorder(d3d8test::ObjectCalls* calls) : calls_(calls) {}
  HRESULT CheckingType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                       BOOL windowed) override {
    // The check is recorded before any rule sees it, so refused checks are in the list too. The
    // reference stays valid only until typeChecks grows, so a rule must not cause another recorded
    // check while it still reads its argument.
    const d3d8test::TypeCheck& c =
        calls_->typeChecks.emplace_back(d3d8test::TypeCheck{adapter, type, display, back, windowed});
    // An empty std::function throws when called, hence the test first; without a rule every check
    // passes here.
    return calls_->refuseType && calls_->refuseType(c) ? D3DERR_NOTAVAILABLE : D3D_OK;
  }
  HRESULT CheckingFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                         D3DRESOURCETYPE rtype, D3DFORMAT format) override {
    const d3d8test::FormatCheck& c = calls_->formatChecks.emplace_back(
        d3d8test::FormatCheck{adapter, type, adapterFormat, usage, rtype, format});
    return calls_->refuseFormat && calls_->refuseFormat(c) ? D3DERR_NOTAVAILABLE : D3D_OK;
  }
  void CreatingDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                      const D3DPRESENT_PARAMETERS& pp) override {
    // The presentation parameters are copied into the record, so it keeps the values passed in
    // even if the caller's structure changes afterwards.
    calls_->creations.push_back({adapter, type, focus, behaviour, pp});
  }

 private:
  d3d8test::ObjectCalls* calls_;
};

// What a vertex or index buffer's description says of it.
template <typename BufferDesc>
void TakeBuffer(const BufferDesc& desc, d3d8test::CreatedResource* r) {
  r->format = desc.Format;
  r->usage = desc.Usage;
  r->pool = desc.Pool;
  r->length = desc.Size;
}

// Appends what a device creates and draws to the test's record.
class DeviceRecorder final : public DeviceObserver {
 public:
  explicit DeviceRecorder(d3d8test::DeviceCalls* calls) : calls_(calls) {}

  // Asks the resource for its type and casts to the matching interface to read the description.
  // Whatever is neither a texture nor a vertex buffer is taken for an index buffer, so the device
  // must report no other kind here.
  void Created(IDirect3DResource8* resource) override {
    // Value-initialised, so the fields that do not apply to a kind stay zero, such as width for a
    // buffer or fvf for an index buffer.
    d3d8test::CreatedResource r{};
    // A plain pointer without AddRef: recording does not prolong the resource's life, so a test
    // may compare it but must not assume it can still be dereferenced.
    r.object = resource;
    r.type = resource->GetType();
    if (r.type == D3DRTYPE_TEXTURE) {
      auto* texture = static_cast<IDirect3DTexture8*>(resource);
      D3DSURFACE_DESC desc{};
      texture->GetLevelDesc(0, &desc);
      r.format = desc.Format;
      r.usage = desc.Usage;
      r.pool = desc.Pool;
      r.width = desc.Width;
      r.height = desc.Height;
      r.levels = texture->GetLevelCount();
    } else if (r.type == D3DRTYPE_VERTEXBUFFER) {
      D3DVERTEXBUFFER_DESC desc{};
      static_cast<IDirect3DVertexBuffer8*>(resource)->GetDesc(&desc);
      TakeBuffer(desc, &r);
      r.fvf = desc.FVF;
    } else {
      D3DINDEXBUFFER_DESC desc{};
      static_cast<IDirect3DIndexBuffer8*>(resource)->GetDesc(&desc);
      TakeBuffer(desc, &r);
    }
    calls_->created.push_back(r);
  }

  // Counted as refused until the device hands the draw on.
  void DrawAsked() override { ++calls_->refusedDraws; }

  // Turns an accepted draw into a self-contained record: finds the range of vertices it reads,
  // copies their bytes and rebases the indices onto that copy. vertexCount must be at least 1, and
  // for an indexed draw it is the number of indices.
  void Drew(const PipelineState& state, const DrawCall& call, UINT vertexCount,
            IDirect3DBaseTexture8* texture, IDirect3DVertexBuffer8* stream,
            IDirect3DIndexBuffer8* indices) override {
    // Takes back the count DrawAsked added for this same draw, so what remains is the draws that
    // never got here. Each call must therefore follow one DrawAsked.
    --calls_->refusedDraws;
    d3d8test::DrawRecord& d = calls_->draws.emplace_back();
    d.type = call.type;
    d.primitiveCount = call.primitiveCount;
    d.texture = texture;
    d.stream = stream;
    d.indices = indices;
    d.fvf = call.vertices.fvf;
    d.stride = call.vertices.stride;
    // The lowest and highest vertex the draw reads.
    std::int64_t low = call.firstVertex, high = static_cast<std::int64_t>(call.firstVertex) + vertexCount - 1;
    // With indices 4, 2, 5 and base vertex 10, low is 12 and high is 15, so four vertices are
    // recorded, including 13, which no index names. The sums are 64-bit because the base vertex is
    // signed and may be negative.
    if (call.indices != nullptr) {
      const auto [lo, hi] = std::minmax_element(call.indices, call.indices + vertexCount);
      low = *lo + static_cast<std::int64_t>(call.baseVertex);
      high = *hi + static_cast<std::int64_t>(call.baseVertex);
    }
    d.firstVertex = static_cast<UINT>(low);
    d.vertexCount = static_cast<UINT>(high - low + 1);
    const BYTE* first = call.vertices.data + static_cast<std::size_t>(low) * call.vertices.stride;
    // The bytes are copied because the application may overwrite or release the vertex memory once
    // the draw returns.
    d.vertices.assign(first, first + static_cast<std::size_t>(d.vertexCount) * call.vertices.stride);
    if (call.indices != nullptr) {
      d.indexList.resize(vertexCount);
      // Continuing the example with low at 12, the indices 4, 2, 5 become 2, 0, 3, which are
      // positions in d.vertices.
      for (UINT i = 0; i < vertexCount; ++i) {
        d.indexList[i] =
            static_cast<UINT>(call.indices[i] + static_cast<std::int64_t>(call.baseVertex) - low);
      }
    }
    d.renderStates = state.rs;
    d.stageStates = state.tss;
  }

 private:
  d3d8test::DeviceCalls* calls_;
};

}  // namespace

}  // namespace d3d8

namespace d3d8test {

void Reset() {
  // Replaces the whole configuration, so everything set through Pending() goes at once. The span
  // choice is held outside it and needs its own call below.
  d3d8::Pending() = d3d8::ObjectConfig{};
  d3d8::sw::UnforceSpanPath();
}

std::vector<SwSpans> AvailableSwSpans() {
  std::vector<SwSpans> spans;
  // The order of this list is the order of the result, narrowest form first.
  for (SwSpans s : {SwSpans::kPortable, SwSpans::kSse2, SwSpans::kAvx2}) {
    if (d3d8::sw::SpanPathAvailable(s)) spans.push_back(s);
  }
  return spans;
}

bool UseSwSpans(SwSpans spans) { return d3d8::sw::ForceSpanPath(spans); }

const char* SwSpansName(SwSpans spans) {
  switch (spans) {
    case SwSpans::kPortable:
      return "Portable";
    case SwSpans::kSse2:
      return "Sse2";
    case SwSpans::kAvx2:
      return "Avx2";
  }
  // Reached only by a value outside the three enumerators.
  return "?";
}

UINT AddAdapter(const winsys::Display& display) {
  d3d8::Pending().extraAdapters.push_back(display);
  int count = winsys::DisplayCount();
  // Extra adapters are numbered after the displays: with two displays, the first one added gets 2
  // + 1 - 1 = 2. A count of zero or less is taken as none, so the first one then gets 0.
  return static_cast<UINT>((count > 0 ? count : 0) + static_cast<int>(d3d8::Pending().extraAdapters.size()) -
                           1);
}

void SetDeviceType(UINT adapter, D3DDEVTYPE type, const DeviceTypeSpec& behaviour) {
  const d3d8::DeviceTypeEntry* entry = d3d8::FindDeviceType(type);
  // A type without an entry in the table is ignored silently.
  if (entry == nullptr) return;
  // A simulated HAL draws with REF's back end, never with OpenGL.
  d3d8::DeviceTypeTraits traits = type == D3DDEVTYPE_HAL ? d3d8::DeviceTypeTraits{} : entry->probe(winsys::Display{});
  // A HAL starts from default traits with no create function and borrows REF's; a type whose probe
  // supplied one keeps it. The fields below then replace the probed capabilities with the test's.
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
  // Returns before touching the pending configuration, so a failed request leaves earlier
  // overrides as they were.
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
  // Arms the pending faults, which an object receives when it is created; the overload below arms
  // an existing object's own.
  d3d8::Pending().faults.Arm(fault, skip, count, result);
}

void FailCall(IDirect3D8* d3d, Fault fault, int skip, int count, HRESULT result) {
  if (d3d == nullptr) return;
  static_cast<d3d8::Direct3D8Impl*>(d3d)->faults().Arm(fault, skip, count, result);
}

bool BreakOpenGl(IDirect3DDevice8* device) {
  return device != nullptr && d3d8::BreakHalBackend(static_cast<d3d8::DeviceImpl*>(device)->backend());
}

bool FinishDrawing(IDirect3DDevice8* device) {
  if (device == nullptr) return false;
  auto* impl = static_cast<d3d8::DeviceImpl*>(device);
  // The order matters: the device's queued work is synchronised first, then the back end is
  // finished, and health is asked last so that errors raised by either step are seen.
  impl->SyncBackend();
  d3d8::FinishHalBackend(impl->backend());
  return impl->BackendHealthy("FinishDrawing");
}

void OnOpenGlProblem(void (*hook)(const char* message)) {
#if TORVANE_HAVE_HAL
  d3d8::hal::SetProblemHook(hook);
#else
  (void)hook;
#endif
}

bool OpenGlDebugOutput() {
#if TORVANE_HAVE_HAL
  return d3d8::hal::DebugOutputBuiltIn() || d3d8::GlDebugFromEnvironment();
#else
  return false;
#endif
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

bool ScheduleLoss(IDirect3DDevice8* device, const char* schedule) {
  std::vector<d3d8::LossRange> ranges;
  // Parsing goes into a local list, so a malformed schedule returns false with the device's
  // current one still in place.
  if (device == nullptr || schedule == nullptr || !d3d8::ParseDeviceLoss(schedule, &ranges, nullptr))
    return false;
  static_cast<d3d8::DeviceImpl*>(device)->SetLossSchedule(std::move(ranges));
  return true;
}

UINT PresentCount(IDirect3DDevice8* device) {
  return device != nullptr ? static_cast<d3d8::DeviceImpl*>(device)->presentCount() : 0;
}

void RecordCalls(IDirect3D8* d3d, ObjectCalls* calls) {
  if (d3d == nullptr) return;
  // The object takes ownership of the recorder, while the recorder merely points at `calls`.
  // Passing null replaces the current observer with none.
  static_cast<d3d8::Direct3D8Impl*>(d3d)->SetObserver(calls ? std::make_unique<d3d8::ObjectRecorder>(calls)
                                                            : nullptr);
}

void RecordCalls(IDirect3DDevice8* device, DeviceCalls* calls) {
  if (device == nullptr) return;
  static_cast<d3d8::DeviceImpl*>(device)->SetObserver(calls ? std::make_unique<d3d8::DeviceRecorder>(calls)
                                                            : nullptr);
}

void PadTextureRows(IDirect3DDevice8* device, UINT bytes) {
  if (device != nullptr) static_cast<d3d8::DeviceImpl*>(device)->SetTextureRowPadding(bytes);
}

bool CountOpenGlUploads(IDirect3DDevice8* device, d3d8::HalUploads* out) {
  // A null device returns false before `out` is used.
  return device != nullptr && d3d8::CountHalUploads(static_cast<d3d8::DeviceImpl*>(device)->backend(), out);
}

}  // namespace d3d8test
