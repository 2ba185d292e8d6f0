// Test-only controls of the device layer: extra adapters, simulated HAL and
// SW device types with chosen capabilities, an 8-bit desktop, injected call
// failures and device loss. A library of its own (torvane_d3d8_test), linked
// by the tests and benchmarks only: the program holds none of it.
//
// The configuration functions without an object argument change the pending
// configuration that every later Direct3DCreate8 copies into its new object;
// objects that already exist keep theirs. The functions that take an object
// act on that object at once.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_backend.h"
#include "platform/d3d8/d3d8_faults.h"
#include "platform/d3d8/sw/sw_span_path.h"
#include "platform/win32/display.h"

namespace d3d8test {

// How one device type behaves on one adapter: overrides that type's entry of
// the device-type table. A device type keeps its own back end (SW its
// multi-core rasteriser); a simulated HAL renders with the reference one.
struct DeviceTypeSpec {
  bool available = true;
  bool canRenderWindowed = true;  // D3DCAPS2_CANRENDERWINDOWED
  bool hardwareTnL = false;       // D3DDEVCAPS_HWTRANSFORMANDLIGHT
  bool pureDevice = false;        // D3DDEVCAPS_PUREDEVICE
  // Depth-stencil formats CheckDeviceFormat accepts; empty means every depth
  // format the reference pipeline stores.
  std::vector<D3DFORMAT> depthFormats;
  // Multisample types accepted besides D3DMULTISAMPLE_NONE (rendering stays
  // single-sampled).
  std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes;
};

// Calls that can be made to fail with an injected error.
using Fault = d3d8::Fault;

// Back to the plain configuration: one adapter per window-system display,
// the device types as the device-type table has them (REF and SW on every
// adapter, no HAL), no overrides, no faults, SW's widest spans.
void Reset();

// Appends an adapter after the window system's displays. Its desktop is
// `display.desktop` and its modes `display.modes`. Returns its ordinal.
UINT AddAdapter(const winsys::Display& display);

// Makes `type` (D3DDEVTYPE_HAL, _SW or _REF) behave as `behaviour` on `adapter`.
void SetDeviceType(UINT adapter, D3DDEVTYPE type, const DeviceTypeSpec& behaviour);

// Makes the HAL on `adapter` the real OpenGL device, whatever TORVANE_HAL
// says; false (and nothing changes) when no OpenGL 3.3 context can be made.
bool UseOpenGlHal(UINT adapter);

// OpenGL objects the HAL devices of this process hold (0 without OpenGL).
long LiveOpenGlObjects();

// Makes an invalid OpenGL call on the context of an OpenGL HAL device, as a
// faulty driver would fail one: the device logs the error at its next sync
// point and is lost. False (and nothing happens) for any other device.
bool BreakOpenGl(IDirect3DDevice8* device);

// Each OpenGL error or high-severity message that the debug output of the
// HAL devices reports (debug and sanitizer builds, TORVANE_GL_DEBUG=1) is
// handed to `hook`, inside the call that caused it; null: none.
void OnOpenGlProblem(void (*hook)(const char* message));
// Whether the HAL devices made from now on report OpenGL's debug output.
bool OpenGlDebugOutput();

// Worker threads of the SW devices later created (0: one per processor).
void SetSwWorkers(unsigned workers);

// The SW device's span forms: the reference spans alone (kPortable), four
// pixels at a time (kSse2), single-sampled rows eight at a time (kAvx2).
using SwSpans = d3d8::sw::SpanPath;
// The forms this build runs on this processor, narrowest first.
std::vector<SwSpans> AvailableSwSpans();
// The draws of every SW device from now on take `spans`, until Reset; false
// (and nothing changes) when this processor cannot run them.
bool UseSwSpans(SwSpans spans);
// "Portable", "Sse2" or "Avx2".
const char* SwSpansName(SwSpans spans);

// Overrides the format of the adapter's desktop, e.g. D3DFMT_P8 for an
// 8-bit desktop on which no device can render in a window.
void SetDesktopFormat(UINT adapter, D3DFORMAT format);

// The call `fault` fails with `result` (D3DERR_INVALIDCALL when 0) after
// `skip` further successful calls, `count` times in a row.
void FailCall(Fault fault, int skip = 0, int count = 1, HRESULT result = 0);
// The same for one existing Direct3D object and the devices it creates.
void FailCall(IDirect3D8* d3d, Fault fault, int skip = 0, int count = 1, HRESULT result = 0);

// Device loss: TestCooperativeLevel and Present answer D3DERR_DEVICELOST
// after LoseDevice, D3DERR_DEVICENOTRESET after MakeDeviceResettable, and
// D3D_OK again after RestoreDevice. Drawing on a lost device succeeds and
// draws nothing, as on the original platform.
void LoseDevice(IDirect3DDevice8* device);
void MakeDeviceResettable(IDirect3DDevice8* device);
void RestoreDevice(IDirect3DDevice8* device);

// Gives `device` a loss schedule of its own, written as TORVANE_DEVICE_LOSS
// is ("3-300/3:2"), in place of the one its Direct3D object shares among
// its devices: only this device's TestCooperativeLevel moves it on, its
// frames counted from now. False (and nothing changes) for a malformed one.
bool ScheduleLoss(IDirect3DDevice8* device, const char* schedule);

// Completes the drawing the device was given, without presenting or
// reading anything back: the back end's queued work, and on an OpenGL HAL
// device everything OpenGL was asked to do (glFinish). False when the
// device's back end has failed (its OpenGL reported an error).
bool FinishDrawing(IDirect3DDevice8* device);
// Number of Present calls the device has completed.
UINT PresentCount(IDirect3DDevice8* device);

// What an application asked of a Direct3D object.
struct TypeCheck {  // CheckDeviceType
  UINT adapter;
  D3DDEVTYPE type;
  D3DFORMAT display;
  D3DFORMAT back;
  BOOL windowed;
};
struct FormatCheck {  // CheckDeviceFormat
  UINT adapter;
  D3DDEVTYPE type;
  D3DFORMAT adapterFormat;
  DWORD usage;
  D3DRESOURCETYPE rtype;
  D3DFORMAT format;
};
struct DeviceCreation {  // CreateDevice, with the parameters as passed in
  UINT adapter;
  D3DDEVTYPE type;
  HWND focus;
  DWORD behaviour;
  D3DPRESENT_PARAMETERS pp;
};
struct ObjectCalls {
  std::vector<TypeCheck> typeChecks;
  std::vector<FormatCheck> formatChecks;
  std::vector<DeviceCreation> creations;
  // A check for which these answer true is refused with D3DERR_NOTAVAILABLE
  // (and recorded all the same).
  std::function<bool(const TypeCheck&)> refuseType;
  std::function<bool(const FormatCheck&)> refuseFormat;
};

// From now on the checks and device creations asked of `d3d` are appended
// to `calls`, whose rules may refuse checks; null stops the recording.
// `calls` must outlive the recording. The checks CreateDevice makes itself
// are neither recorded nor refused.
void RecordCalls(IDirect3D8* d3d, ObjectCalls* calls);

// What a device made and drew.
struct CreatedResource {
  IDirect3DResource8* object;  // may have gone since
  D3DRESOURCETYPE type;
  D3DFORMAT format;  // textures, index buffers; D3DFMT_VERTEXDATA for vertex buffers
  DWORD usage;
  D3DPOOL pool;
  UINT width, height, levels;  // textures (the top level)
  UINT length;                 // buffers: bytes
  DWORD fvf;                   // vertex buffers
};
struct DrawRecord {
  D3DPRIMITIVETYPE type;
  UINT primitiveCount;
  IDirect3DBaseTexture8* texture;  // stage 0's, null for none
  IDirect3DVertexBuffer8* stream;  // null: vertices in user memory
  IDirect3DIndexBuffer8* indices;  // null: not indexed, or indices in user memory
  DWORD fvf;
  UINT stride;
  // The vertices read: from the lowest to the highest one the draw uses
  // (numbered from the start of the stream or the user memory), `stride`
  // bytes each, as they were at the draw.
  UINT firstVertex;
  UINT vertexCount;
  std::vector<BYTE> vertices;
  // Indexed draws: the vertices in the order the indices name them, each
  // as its number in `vertices` (index + base vertex - firstVertex); empty
  // for draws without indices.
  std::vector<UINT> indexList;
  // The states at the draw (stages 0 and 1).
  std::array<DWORD, D3DRS_COUNT> renderStates;
  std::array<std::array<DWORD, D3DTSS_COUNT>, d3d8::kStages> stageStates;
};
struct DeviceCalls {
  std::vector<CreatedResource> created;  // textures, vertex and index buffers
  std::vector<DrawRecord> draws;         // the draws the device accepted
  int refusedDraws = 0;                  // draw calls it refused
};

// From now on what `device` creates and draws is appended to `calls`; null
// stops the recording. `calls` must outlive the recording.
void RecordCalls(IDirect3DDevice8* device, DeviceCalls* calls);

// The textures `device` makes from now on have rows `bytes` longer than
// their texels (the pitch a lock reports), to show a writer that ignores
// the pitch.
void PadTextureRows(IDirect3DDevice8* device, UINT bytes);

// The bytes an OpenGL HAL device has handed to OpenGL since it was made
// (vertices, indices, texels); false, and `out` untouched, for any other
// device.
bool CountOpenGlUploads(IDirect3DDevice8* device, d3d8::HalUploads* out);

}  // namespace d3d8test
