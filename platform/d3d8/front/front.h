// The pipeline front every device runs: the per-draw constants decoded from
// the pipeline state (front_state.cpp), the vertex stage (front_vertex.cpp:
// fetch, transform, lighting, fog depth, clipping, viewport) and primitive
// assembly (front_assembly.cpp), with the records they hand on. What comes
// after (set-up, scan conversion and the pixel pipeline) belongs to each
// device: ref/ (the reference), sw/ (the multi-core software device) and
// the HAL's shaders.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/d3d8/d3d8_backend.h"

namespace d3d8::front {

// Attributes carried per vertex: diffuse blue, green, red, alpha (0..255),
// then u, v for stage 0 and u, v for stage 1.
inline constexpr int kMaxAttr = 8;
inline constexpr int kAttrColour = 0;
inline constexpr int kAttrTex0 = 4;

struct ScreenVertex {
  float x, y, z, rhw;
  float a[kMaxAttr];
};

struct ClipVertex {
  float x, y, z, w;
  float a[kMaxAttr];
};

// One texture stage as the pixel pipeline runs it.
struct StageConfig {
  DWORD colorOp, colorArg1, colorArg2;
  DWORD alphaOp, alphaArg1, alphaArg2;
  TextureView texture;
  // A stage that reads a texture while none is bound passes the current
  // colour (or alpha) on unchanged, so untextured drawing keeps its vertex
  // colour and alpha under the default stage states.
  bool passColour, passAlpha;
  DWORD magFilter, minFilter;
  DWORD addressU, addressV;
};

// For the exponential fog modes: the factor at eye depth w is the number of
// entries with w <= limit[k] (the depths where the rounded factor steps
// down), found from a bucket's start instead of an exponential per pixel.
struct FogTable {
  static constexpr int kBuckets = 2048;
  std::array<float, 256> limit{};
  // Depth w falls in bucket min(int(w * scale), kBuckets). A bucket's count
  // is the number of limits in earlier buckets, so never more than the
  // count of any depth in it, and limit is limit[count], so that the first
  // comparison needs no second look-up. One entry is one 8-byte read; the
  // table (16 KB) stays in the first-level cache.
  struct Bucket {
    float limit = 0.0f;
    std::int32_t count = 0;
  };
  alignas(16) std::array<Bucket, kBuckets + 1> bucket{};
  float scale = 0.0f;
  // No bucket holds more than one limit: one comparison with the bucket's
  // limit gives the count of every depth in it.
  bool single = false;
};

struct PixelConfig {
  // Depth.
  bool depthTest = false;
  bool depthWrite = false;
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  D3DFORMAT depthFormat = 0;
  // Texture stages in use (0..kStages) and their set-up.
  int stages = 0;
  std::array<StageConfig, kStages> stage{};
  std::uint32_t textureFactor = 0xFFFFFFFFu;
  // Alpha test.
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS;
  int alphaRef = 0;
  // Fog.
  DWORD fogMode = D3DFOG_NONE;  // NONE when fog is off
  float fogDensity = 1.0f, fogStart = 0.0f, fogEnd = 1.0f;
  // The exponential modes' table (see FogTable); set when fogMode is EXP or EXP2.
  const FogTable* fogTable = nullptr;
  int fogB = 0, fogG = 0, fogR = 0;
  // Blending and the target.
  bool blend = false;
  DWORD srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
  DWORD writeMask = 0xF;
  bool dither = false;
  D3DFORMAT targetFormat = 0;
  UINT targetBytes = 4;
  UINT depthBytes = 2;
};

// Most samples a pixel has.
inline constexpr int kMaxSamples = 16;

// Everything that stays the same during one draw.
struct DrawContext {
  const PipelineState* state = nullptr;
  SurfaceData* target = nullptr;
  SurfaceData* depth = nullptr;
  PixelConfig pixel;
  int attrCount = 4;    // attributes interpolated (4, 6 or 8)
  bool gouraud = true;  // else flat: the provoking vertex's colour
  DWORD cull = D3DCULL_CCW;
  DWORD fill = D3DFILL_SOLID;
  bool lastPixel = true;
  // Pixels that may be written: the viewport within the target, [x0, x1) x [y0, y1).
  int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  // Samples per pixel of the target (and depth surface), and their
  // positions in sixteenths of a pixel (null for one sample).
  int samples = 1;
  const std::int8_t (*samplePositions)[2] = nullptr;
};

// The fog table of the last exponential mode and density drawn with; it
// depends on nothing else, so draws with the same fog share it.
struct FogCache {
  FogTable table;
  bool valid = false;
  DWORD mode = 0, density = 0;
};

// Builds the per-draw constants from the pipeline state; an exponential fog
// mode's table is kept in `fog`, which must outlive the draw.
void PrepareDraw(const PipelineState& state, FogCache* fog, DrawContext* ctx);

// Fills `table` for the exponential fog mode `mode` (D3DFOG_EXP or _EXP2).
void PrepareFog(DWORD mode, float density, FogTable* table);

// --- Vertex stage (front_vertex.cpp) -----------------------------------------
// Byte offsets of the parts of one vertex format; -1 when absent.
struct VertexLayout {
  bool transformed = false;
  int normal = -1, diffuse = -1, specular = -1;
  int texCount = 0;
  int tex = -1;  // first texture coordinate set
};
VertexLayout MakeLayout(DWORD fvf);

class VertexStage {
 public:
  void Begin(const DrawContext& ctx, const VertexInput& input);
  // Vertex `index` of the input in clip space (untransformed formats) with
  // its outcode, or already in screen space (transformed formats).
  bool transformed() const { return layout_.transformed; }
  const ClipVertex& Clip(UINT index, unsigned* outcode);
  void Screen(UINT index, ScreenVertex* out) const;
  // The same, fetched once per draw: vertex `index` of a transformed format
  // with its ScreenOutcode.
  const ScreenVertex& ScreenCached(UINT index, unsigned* outcode) {
    if (cacheTag_[index] != epoch_) FetchScreen(index);
    *outcode = cacheCode_[index];
    return screenCache_[index];
  }
  // Clip space to screen space through the viewport.
  void Project(const ClipVertex& in, ScreenVertex* out) const;
  // Clips the polygon `in` (n vertices) against the planes in `outcodes`;
  // returns the number of vertices written to `out` (at most kMaxClipVerts),
  // 0 when fewer than `minVerts` remain (2 for a segment).
  int ClipPolygon(const ClipVertex* in, int n, unsigned outcodes, ClipVertex* out, int minVerts = 3) const;
  // A transformed vertex in homogeneous form, for the screen-space guard band.
  void Homogeneous(const ScreenVertex& in, ClipVertex* out) const;
  static unsigned ScreenOutcode(const ScreenVertex& v);
  static constexpr int kMaxClipVerts = 16;

  // Writes the screen position (and optionally the other fields) of `count`
  // vertices (ProcessVertices).
  void ProcessInto(const VertexInput& input, UINT count, BYTE* dst, UINT dstStride, DWORD dstFvf,
                   bool copyData);

 private:
  void Transform(const BYTE* v, ClipVertex* out) const;
  // Fills the cache entry of vertex `index` of a transformed format.
  void FetchScreen(UINT index);
  void Attributes(const BYTE* v, float* a) const;

  const DrawContext* ctx_ = nullptr;
  VertexInput input_{};
  VertexLayout layout_{};
  std::array<float, 16> wvp_{};
  int texSet_[kStages] = {0, 0};
  bool lighting_ = false;
  std::uint32_t ambient_ = 0;
  DWORD ambientSource_ = 0, emissiveSource_ = 0, diffuseSource_ = 0;
  bool colorVertex_ = true;
  float vpX_ = 0, vpY_ = 0, vpHalfW_ = 0, vpHalfH_ = 0, vpMinZ_ = 0, vpScaleZ_ = 1;
  // Per-draw cache of transformed vertices, tagged with the draw number.
  std::vector<ClipVertex> cache_;
  std::vector<ScreenVertex> screenCache_;
  std::vector<unsigned> cacheCode_;
  std::vector<std::uint32_t> cacheTag_;
  std::uint32_t epoch_ = 0;
};

// Outcode bits: which clip planes a vertex is outside of.
// The guard band keeps screen coordinates within +-2^20 pixels, where the
// fixed-point set-up is exact; pixels outside the viewport are never written.
inline constexpr unsigned kClipNear = 1, kClipFar = 2, kGuardLeft = 4, kGuardRight = 8, kGuardTop = 16,
                          kGuardBottom = 32;

// --- Primitive assembly (front_assembly.cpp) --------------------------------
// Receives a draw's primitives in draw order, clipped to the guard band;
// `flat` is the provoking vertex's colour (4 attributes).
class PrimitiveSink {
 public:
  virtual void Triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        const float* flat) = 0;
  virtual void Line(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel, const float* flat) = 0;
  virtual void Point(const ScreenVertex& v, const float* flat) = 0;

 protected:
  ~PrimitiveSink() = default;
};

// Walks the primitives [first, end) of `call` (vertices already begun on
// `vertices`); by default all of them.
void AssemblePrimitives(const DrawContext& ctx, VertexStage& vertices, const DrawCall& call,
                        PrimitiveSink& sink, UINT first = 0, UINT end = 0xFFFFFFFFu);

}  // namespace d3d8::front
