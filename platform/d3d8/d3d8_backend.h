// The narrow interface between the device's object level (state tracking,
// argument validation, resources, presentation) and a back end that turns
// validated draws into pixels. A back end sees only plain data: the current
// pipeline state, surfaces as memory, and vertex and index arrays whose every
// referenced element the object level has checked to lie inside its buffer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace d3d8 {

// The memory of one surface: `height` rows of `pitch` bytes. A back end
// that keeps its own copy (a GPU) knows the surface by `id`, unique for the
// process, and sees a changed `version` whenever the object level wrote the
// bytes (an unlock, a copy into it, a flip of the swap chain).
//
// A multisampled surface keeps `samples` values per pixel side by side:
// sample k of pixel (x, y) is at Row(y) + (x * samples + k) * bytes per
// pixel.
struct SurfaceData {
  std::uint64_t id = 0;
  std::uint64_t version = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0;
  UINT height = 0;
  UINT pitch = 0;
  UINT samples = 1;
  std::vector<BYTE> bytes;

  BYTE* Row(UINT y) { return bytes.data() + static_cast<std::size_t>(y) * pitch; }
  const BYTE* Row(UINT y) const { return bytes.data() + static_cast<std::size_t>(y) * pitch; }
};

// The top level of a bound texture as 0xAARRGGBB texels, row by row.
// `id` and `version` are those of the texture's top-level surface.
struct TextureView {
  const std::uint32_t* texels = nullptr;  // null: no texture bound
  int width = 0;
  int height = 0;
  std::uint64_t id = 0;
  std::uint64_t version = 0;
};

// The source and destination blend factors a blend uses: BOTHSRCALPHA and
// BOTHINVSRCALPHA as the source choose both, the destination's own ignored.
inline void BlendFactors(DWORD src, DWORD dst, DWORD* outSrc, DWORD* outDst) {
  if (src == D3DBLEND_BOTHSRCALPHA) {
    src = D3DBLEND_SRCALPHA;
    dst = D3DBLEND_INVSRCALPHA;
  } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
    src = D3DBLEND_INVSRCALPHA;
    dst = D3DBLEND_SRCALPHA;
  }
  *outSrc = src;
  *outDst = dst;
}

// Number of texture stages the back ends blend.
inline constexpr int kStages = 2;

struct PipelineState {
  std::array<DWORD, D3DRS_COUNT> rs{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, kStages> tss{};
  std::array<TextureView, kStages> textures{};
  D3DMATRIX world{};
  D3DMATRIX view{};
  D3DMATRIX projection{};
  D3DVIEWPORT8 viewport{};
  SurfaceData* target = nullptr;  // never null while a device exists
  SurfaceData* depth = nullptr;   // null: no depth surface attached
};

// The memory of one vertex or index buffer. As with a surface, a back end
// that keeps its own copy knows the buffer by `id` (from the series of
// surface ids) and sees a changed `version` whenever the object level wrote
// the bytes (an unlock of a lock for writing, ProcessVertices into it).
// The bytes at `version` differ from those at version `since` only in
// [writtenFrom, writtenTo): a copy taken at `since` needs only that range.
struct BufferData {
  std::uint64_t id = 0;
  std::uint64_t version = 0;
  std::uint64_t since = 0;
  std::size_t writtenFrom = 0, writtenTo = 0;
  std::vector<BYTE> bytes;

  // The object level wrote `size` bytes at `offset`.
  void Written(std::size_t offset, std::size_t size) {
    if (version == since) {
      writtenFrom = offset;
      writtenTo = offset + size;
    } else {
      writtenFrom = std::min(writtenFrom, offset);
      writtenTo = std::max(writtenTo, offset + size);
    }
    ++version;
  }
  // A back end was handed the buffer at its current version: later writes
  // start a new range.
  void Handed() { since = version; }
};

// Vertices in the layout of a fixed-function vertex format.
struct VertexInput {
  const BYTE* data = nullptr;
  UINT stride = 0;
  DWORD fvf = 0;
  UINT count = 0;  // vertices readable from `data`
};

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  VertexInput vertices;
  // Indexed: vertex number = indices[i] + baseVertex. Otherwise vertices are
  // taken in order from `firstVertex`.
  const WORD* indices = nullptr;
  INT baseVertex = 0;
  UINT firstVertex = 0;
  // The arrays are the caller's own memory (DrawPrimitiveUP), not a vertex
  // or index buffer's.
  bool transient = false;
  // The buffers that hold `vertices.data` and `indices` (null: the caller's
  // memory). `indices` points into indexBuffer's bytes.
  const BufferData* vertexBuffer = nullptr;
  const BufferData* indexBuffer = nullptr;
};

// Clear and Draw may queue their work and return before the pixels are
// written; Sync completes all queued work. The object level calls Sync before
// any access to surface or texture memory of its own (locks, Present,
// GetFrontBuffer, CopyRects), at EndScene, and before a resource that queued
// work may read goes away. A vertex or index buffer's arrays in a DrawCall
// stay as they are until FinishVertexReads, which the object level calls
// before it writes into a buffer; a transient call's arrays (user memory for
// DrawPrimitiveUP) live only for the call: a back end that queues work reads
// or copies what it needs from them before Draw returns.
//
// A back end that keeps surfaces or textures of its own (a GPU) writes what
// it drew back into SurfaceData::bytes at Sync, takes the bytes anew when a
// surface's version changed, and frees its copy at Forget. Clear and Draw
// leave the bytes of depth surfaces to the back end: only a lockable depth
// format needs them in memory, and no GPU back end offers one.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void Sync() {}
  // A sync point of the device (`where`: the device call, after its Sync and
  // read-backs): FALSE when the back end has failed since it was created
  // (its GPU reported an error), which loses the device. The back end logs
  // the failure once, with where it was found.
  virtual bool Healthy(const char* where) { return true; }
  // Queued work has read every vertex and index it needs from the buffer
  // with this id, which the object level is about to write into.
  virtual void FinishVertexReads(std::uint64_t buffer) {}
  // The surface (or texture level) `surface` was made: the back end makes
  // room now for what moving its bytes will need later, so that no read-back
  // or upload allocates; E_OUTOFMEMORY fails the creation.
  virtual HRESULT Reserve(const SurfaceData& surface) { return D3D_OK; }
  // The surface (or texture top level, or vertex or index buffer) with
  // this id is going away.
  virtual void Forget(std::uint64_t id) {}
  // Brings `surface`'s bytes up to date with what the back end drew (after
  // Sync): before a lock, a copy from or into it, or a present from memory.
  virtual void ReadBack(SurfaceData* surface) {}
  // Shows the swap chain's first back buffer in `window` by the back end's
  // own means and moves the chain on (copy: the front buffer becomes a copy
  // of the first back buffer; flip: the back buffers move one place toward
  // the front, the old front becoming the last). FALSE: the object level
  // presents from memory instead, and nothing changed.
  struct PresentRequest {
    HWND window = nullptr;
    SurfaceData* const* backBuffers = nullptr;
    UINT count = 0;
    bool copy = true;
    bool vsync = false;  // wait for the display's retrace
  };
  virtual bool Present(const PresentRequest& request) { return false; }
  // After a Present that returned TRUE: the front buffer's picture into
  // `front` (same size and format as the back buffers).
  virtual void ReadFront(SurfaceData* front) {}
  // For a present from memory that keeps the back buffer (a copy, or a
  // multisampled chain): the picture of `surface` (its samples resolved as
  // Resolve does) straight into `out`, single-sampled, of its size and
  // format, from the back end's own copy when that is newer than the
  // surface's bytes, which stay as they are. FALSE, and nothing changed,
  // when the bytes are current or the back end cannot: the object level
  // then reads the surface back and takes the picture from memory.
  virtual bool ReadPicture(SurfaceData* surface, SurfaceData* out) { return false; }
  // The resolved picture of the multisampled `ms` (after ReadBack) into
  // `out`, as Resolve below; a back end may share the rows among threads.
  virtual void ResolveSamples(const SurfaceData& ms, SurfaceData* out);
  // Calls fn(arg, y0, y1) on bands of the rows [0, rows) that cover each row
  // once, for work on memory the back end is not drawing (after Sync); a
  // back end with threads may run several bands at once.
  using RowsFn = void (*)(void* arg, UINT y0, UINT y1);
  virtual void ForRows(UINT rows, RowsFn fn, void* arg) {
    if (rows != 0) fn(arg, 0, rows);
  }
  // Fills the given rectangles (already clipped to the viewport and target).
  virtual void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color,
                     float z, DWORD stencil) = 0;
  virtual void Draw(const PipelineState& state, const DrawCall& call) = 0;
  // Transforms `count` vertices of `src` into screen space, writing x, y, z,
  // rhw (and, without D3DPV_DONOTCOPYDATA, the other fields the destination
  // format shares with the source) at `dst`.
  virtual void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                               UINT dstStride, DWORD dstFvf, DWORD flags) = 0;
};

// The reference rasteriser: plain, one fragment at a time.
std::unique_ptr<Backend> CreateRefBackend();
// The SW device's rasteriser: REF's bytes, drawn on `workers` threads
// (0: one per processor).
std::unique_ptr<Backend> CreateSwBackend(unsigned workers);
// The HAL's back end on OpenGL (hal/); D3DERR_NOTAVAILABLE when no
// OpenGL 3.3 context can be made or the build has no OpenGL.
// `window`: the device's window, where it presents (null: none known).
// `debugOutput`: OpenGL's debug output reported (always in debug and
// sanitizer builds).
HRESULT CreateHalBackend(HWND window, bool debugOutput, std::unique_ptr<Backend>* out);
// Makes an invalid OpenGL call on the context of `backend`, as a faulty
// driver would fail one (the test API's way into the error path); FALSE
// when `backend` is not the HAL's.
bool BreakHalBackend(Backend* backend);
// Waits until OpenGL has finished every command the HAL's back end gave it
// (glFinish), for timing the drawing alone; FALSE when `backend` is not the
// HAL's.
bool FinishHalBackend(Backend* backend);
// Bytes the HAL's back end has handed to OpenGL since it was made, by what
// they held: vertices, indices, texels (textures and surfaces).
struct HalUploads {
  std::uint64_t vertices = 0, indices = 0, texels = 0;
};
// FALSE (and `out` untouched) when `backend` is not the HAL's.
bool CountHalUploads(Backend* backend, HalUploads* out);

// The sample positions of a multisampled pixel with `samples` samples (2, 4,
// 8 or 16), in sixteenths of a pixel from its centre (-8..7), each sample
// on its own column and row so that edges of every slope are smoothed.
// Null for other counts.
const std::int8_t (*SamplePositions(UINT samples))[2];
// The single-sampled picture of `ms`: each channel the rounded mean of the
// pixel's samples. `out` takes ms's format and size.
void Resolve(const SurfaceData& ms, SurfaceData* out);
// Resolve in parts: `out` given ms's format and size, then the rows
// [y0, y1) resolved (rows apart may be resolved at the same time).
void PrepareResolved(const SurfaceData& ms, SurfaceData* out);
void ResolveRows(const SurfaceData& ms, SurfaceData* out, UINT y0, UINT y1);

// A new id for SurfaceData::id and BufferData::id.
std::uint64_t NextSurfaceId();

// Memory sized by a caller's arguments is taken where its lack can be
// reported: these give E_OUTOFMEMORY, and leave the vector as it was, when
// the size overflows or the memory cannot be had.
template <class T>
HRESULT AllocateZeroed(std::vector<T>* v, std::size_t count) {
  try {
    v->assign(count, T{});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}
// `surface`'s pitch (its format, width and samples, plus `rowPadding` bytes)
// and its bytes, all zero.
HRESULT AllocateSurfaceBytes(SurfaceData* surface, UINT rowPadding = 0);

// Byte size of one vertex of `fvf`; 0 when the format is not one the
// fixed-function pipeline accepts.
UINT FvfSize(DWORD fvf);

}  // namespace d3d8
