// The vertex stage of the pipeline front: fetching the fields of a
// fixed-function vertex, the world-view-projection transform, the
// fixed-function lighting without lights, clipping against the near and far
// planes and the guard band, and the viewport mapping.
#include <cmath>
#include <cstring>

#include "platform/d3d8/front/front.h"

namespace d3d8::front {

namespace {

// Takes fixed-function vertices from their bytes to the screen. Begin must come first: it works
// out the layout, the matrix product and the viewport terms, and makes the per-index caches stale.
// Untransformed vertices are then fetched by Clip, cut by ClipPolygon and mapped by Project;
// transformed ones are fetched by FetchScreen, and Homogeneous gives them the form ClipPolygon
// takes. ProcessInto transforms and projects straight into the caller's memory, with neither cache
// nor clipping.
constexpr float kGuard = 1048576.0f;  // 2^20 pixels

// Copied bytewise because a field may lie at any address in the vertex data, aligned for a float
// or not.
inline float LoadF(const BYTE* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

inline std::uint32_t LoadU(const BYTE* p) {
  std::uint32_t u;
  std::memcpy(&u, p, 4);
  return u;
}

inline void StoreF(BYTE* p, float f) { std::memcpy(p, &f, 4); }

// Row-vector product a * b, each entry summed in a fixed order.
std::array<float, 16> Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  std::array<float, 16> r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i * 4 + j] =
          ((a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j]) + a.m[i][3] * b.m[3][j];
    }
  }
  return r;
}

D3DMATRIX ToMatrix(const std::array<float, 16>& a) {
  D3DMATRIX m;
  std::memcpy(m.m, a.data(), sizeof(m.m));
  return m;
}

// Distance of a clip vertex from a plane; inside is >= 0.
inline float PlaneDistance(const ClipVertex& v, unsigned plane, float guard) {
  // Each distance is linear in x, y, z and w, which lets ClipPolygon find where an edge crosses
  // the plane from the distances of its two ends.
  switch (plane) {
    case kClipNear:
      return v.z;
    case kClipFar:
      return v.w - v.z;
    case kGuardLeft:
      return v.x + guard * v.w;
    case kGuardRight:
      return guard * v.w - v.x;
    case kGuardTop:
      return guard * v.w - v.y;
    default:  // kGuardBottom
      return v.y + guard * v.w;
  }
}

inline void Lerp(const ClipVertex& from, const ClipVertex& to, float t, ClipVertex* out) {
  out->x = from.x + t * (to.x - from.x);
  out->y = from.y + t * (to.y - from.y);
  out->z = from.z + t * (to.z - from.z);
  out->w = from.w + t * (to.w - from.w);
  for (int i = 0; i < kMaxAttr; ++i) out->a[i] = from.a[i] + t * (to.a[i] - from.a[i]);
}

// Channels go in the order blue, green, red, alpha and stay in 0..255: 0x80FF4020 becomes 32, 64,
// 255, 128.
inline void ColourToAttr(std::uint32_t c, float* a) {
  a[0] = static_cast<float>(c & 255);
  a[1] = static_cast<float>((c >> 8) & 255);
  a[2] = static_cast<float>((c >> 16) & 255);
  a[3] = static_cast<float>(c >> 24);
}

}  // namespace

// Adds up the field sizes in the order in which the format stores them. Position, normal, diffuse
// and one texture set give normal 12, diffuse 24 and tex 28. Readers take a negative offset as a
// missing field.
VertexLayout MakeLayout(DWORD fvf) {
  VertexLayout l;
  l.transformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  int off = l.transformed ? 16 : 12;
  if (fvf & D3DFVF_NORMAL) {
    l.normal = off;
    off += 12;
  }
  // The point size is not kept, but its four bytes still shift the fields after it.
  if (fvf & D3DFVF_PSIZE) off += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuse = off;
    off += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specular = off;
    off += 4;
  }
  l.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  if (l.texCount > 0) l.tex = off;
  return l;
}

// Keeps a pointer to ctx and to the input's bytes, so both must stay in place until the draw's
// last vertex is fetched.
void VertexStage::Begin(const DrawContext& ctx, const VertexInput& input) {
  ctx_ = &ctx;
  input_ = input;
  layout_ = MakeLayout(input.fvf);
  const PipelineState& s = *ctx.state;
  wvp_ = Multiply(ToMatrix(Multiply(s.world, s.view)), s.projection);
  for (int i = 0; i < kStages; ++i) texSet_[i] = static_cast<int>(s.tss[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
  lighting_ = s.rs[D3DRS_LIGHTING] != 0 && !layout_.transformed;
  ambient_ = s.rs[D3DRS_AMBIENT];
  ambientSource_ = s.rs[D3DRS_AMBIENTMATERIALSOURCE];
  emissiveSource_ = s.rs[D3DRS_EMISSIVEMATERIALSOURCE];
  diffuseSource_ = s.rs[D3DRS_DIFFUSEMATERIALSOURCE];
  colorVertex_ = s.rs[D3DRS_COLORVERTEX] != 0;
  const D3DVIEWPORT8& vp = s.viewport;
  vpX_ = static_cast<float>(vp.X);
  vpY_ = static_cast<float>(vp.Y);
  vpHalfW_ = static_cast<float>(vp.Width) * 0.5f;
  vpHalfH_ = static_cast<float>(vp.Height) * 0.5f;
  vpMinZ_ = vp.MinZ;
  vpScaleZ_ = vp.MaxZ - vp.MinZ;
  // Vertices are fetched (and transformed) once per draw, on first use.
  if (cacheTag_.size() < input.count) {
    // Tags and outcodes grow together. With the tags at 0 and the epoch raised to at least 1
    // below, no entry counts as filled.
    cacheCode_.resize(input.count);
    cacheTag_.assign(input.count, 0);
    epoch_ = 0;
  }
  if (layout_.transformed) {
    if (screenCache_.size() < input.count) screenCache_.resize(input.count);
  } else if (cache_.size() < input.count) {
    cache_.resize(input.count);
  }
  // Raising the epoch makes all entries stale without touching them: a vertex tagged 7 is fetched
  // again in epoch 8. After a wrap an old tag could match by chance, hence the refill.
  if (++epoch_ == 0) {  // the tags wrapped: forget them all
    std::fill(cacheTag_.begin(), cacheTag_.end(), 0u);
    epoch_ = 1;
  }
}

void VertexStage::Attributes(const BYTE* v, float* a) const {
  std::uint32_t diffuse = layout_.diffuse >= 0 ? LoadU(v + layout_.diffuse) : 0xFFFFFFFFu;
  if (lighting_) {
    // No lights can be set on these devices, so lighting leaves the ambient
    // and emissive terms of the material; the material itself is zero
    // except where it is taken from the vertex colours.
    std::uint32_t specular = layout_.specular >= 0 ? LoadU(v + layout_.specular) : 0;
    auto source = [&](DWORD src) -> std::uint32_t {
      if (!colorVertex_) return 0;
      if (src == D3DMCS_COLOR1 && layout_.diffuse >= 0) return diffuse;
      if (src == D3DMCS_COLOR2 && layout_.specular >= 0) return specular;
      return 0;
    };
    std::uint32_t amb = source(ambientSource_), emi = source(emissiveSource_), dif = source(diffuseSource_);
    // Alpha comes from the diffuse source alone; when that source gives nothing, the lit vertex
    // has alpha 0.
    std::uint32_t out = dif & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      // The product is rounded before the emissive part is added, and the sum stops at 255:
      // ambient 128 times 200 gives 100, and emissive 200 on top gives 300, stored as 255.
      std::uint32_t c =
          (((ambient_ >> shift) & 255) * ((amb >> shift) & 255) + 127) / 255 + ((emi >> shift) & 255);
      out |= (c > 255 ? 255 : c) << shift;
    }
    diffuse = out;
  }
  ColourToAttr(diffuse, a + kAttrColour);
  for (int s = 0; s < kStages; ++s) {
    float* uv = a + kAttrTex0 + 2 * s;
    // A stage that names a set the vertex lacks reads (0, 0) rather than bytes past the vertex's
    // fields.
    if (texSet_[s] < layout_.texCount) {
      const BYTE* t = v + layout_.tex + 8 * texSet_[s];
      uv[0] = LoadF(t);
      uv[1] = LoadF(t + 4);
    } else {
      uv[0] = uv[1] = 0.0f;
    }
  }
}

// The position is a row vector with w = 1, so m[12] to m[15] are added unscaled.
void VertexStage::Transform(const BYTE* v, ClipVertex* out) const {
  float x = LoadF(v), y = LoadF(v + 4), z = LoadF(v + 8);
  const auto& m = wvp_;
  out->x = ((x * m[0] + y * m[4]) + z * m[8]) + m[12];
  out->y = ((x * m[1] + y * m[5]) + z * m[9]) + m[13];
  out->z = ((x * m[2] + y * m[6]) + z * m[10]) + m[14];
  out->w = ((x * m[3] + y * m[7]) + z * m[11]) + m[15];
  Attributes(v, out->a);
}

// For untransformed input only, as Begin sizes cache_ for no other; index must be below
// input.count. The reference points into the cache, which a later Begin may move or overwrite.
const ClipVertex& VertexStage::Clip(UINT index, unsigned* outcode) {
  if (cacheTag_[index] != epoch_) {
    ClipVertex& c = cache_[index];
    Transform(input_.data + static_cast<std::size_t>(index) * input_.stride, &c);
    unsigned code = 0;
    if (!(c.z >= 0.0f)) code |= kClipNear;  // NaN counts as outside
    if (!(c.z <= c.w)) code |= kClipFar;
    // The guard band as a multiple of w: a viewport of 800 by 600 has a larger half of 400, so g
    // is 1048576 / 400 = 2621.44. Taking the larger half keeps both axes within the pixel limit.
    float g = kGuard / (vpHalfW_ > vpHalfH_ ? vpHalfW_ : vpHalfH_);
    if (!(c.x >= -g * c.w)) code |= kGuardLeft;
    if (!(c.x <= g * c.w)) code |= kGuardRight;
    if (!(c.y <= g * c.w)) code |= kGuardTop;
    if (!(c.y >= -g * c.w)) code |= kGuardBottom;
    cacheCode_[index] = code;
    cacheTag_[index] = epoch_;
  }
  *outcode = cacheCode_[index];
  return cache_[index];
}

void VertexStage::Screen(UINT index, ScreenVertex* out) const {
  const BYTE* v = input_.data + static_cast<std::size_t>(index) * input_.stride;
  out->x = LoadF(v);
  out->y = LoadF(v + 4);
  out->z = LoadF(v + 8);
  out->rhw = LoadF(v + 12);
  Attributes(v, out->a);
}

// Fills the entry whatever its tag says, then stamps it with the current epoch.
void VertexStage::FetchScreen(UINT index) {
  ScreenVertex& v = screenCache_[index];
  Screen(index, &v);
  cacheCode_[index] = ScreenOutcode(v);
  cacheTag_[index] = epoch_;
}

void VertexStage::Project(const ClipVertex& in, ScreenVertex* out) const {
  float iw = 1.0f / in.w;
  out->x = vpX_ + vpHalfW_ * (1.0f + in.x * iw);
  out->y = vpY_ + vpHalfH_ * (1.0f - in.y * iw);
  out->z = vpMinZ_ + vpScaleZ_ * (in.z * iw);
  out->rhw = iw;
  std::memcpy(out->a, in.a, sizeof(out->a));
}

// The comparisons are negated so that a NaN sets the bit. kClipNear here marks a vertex with an
// unusable rhw or z; ClipPolygon does not cut transformed vertices by it.
unsigned VertexStage::ScreenOutcode(const ScreenVertex& v) {
  unsigned code = 0;
  if (!(v.rhw > 0.0f) || !std::isfinite(v.rhw) || !std::isfinite(v.z)) code |= kClipNear;
  if (!(v.x >= -kGuard)) code |= kGuardLeft;
  if (!(v.x <= kGuard)) code |= kGuardRight;
  if (!(v.y >= -kGuard)) code |= kGuardTop;
  if (!(v.y <= kGuard)) code |= kGuardBottom;
  return code;
}

void VertexStage::Homogeneous(const ScreenVertex& in, ClipVertex* out) const {
  float w = 1.0f / in.rhw;
  out->x = in.x * w;
  out->y = in.y * w;
  out->z = in.z * w;
  out->w = w;
  std::memcpy(out->a, in.a, sizeof(out->a));
}

int VertexStage::ClipPolygon(const ClipVertex* in, int n, unsigned outcodes, ClipVertex* out,
                             int minVerts) const {
  // Transformed vertices are clipped in screen units (x, y up to +-2^20 as
  // pixel coordinates); untransformed ones in clip space.
  float guard = layout_.transformed ? kGuard : kGuard / (vpHalfW_ > vpHalfH_ ? vpHalfW_ : vpHalfH_);
  // The planes take turns between two buffers, so a pass never overwrites the polygon it reads,
  // and `in` stays untouched.
  ClipVertex bufA[kMaxClipVerts], bufB[kMaxClipVerts];
  const ClipVertex* src = in;
  ClipVertex* dst = bufA;
  for (unsigned plane = 1; plane <= kGuardBottom; plane <<= 1) {
    if (!(outcodes & plane)) continue;
    if (layout_.transformed && (plane == kClipNear || plane == kClipFar)) continue;
    int m = 0;
    // One edge can add two vertices, so the loop stops while there is still room for both.
    for (int i = 0; i < n && m < kMaxClipVerts - 1; ++i) {
      const ClipVertex& a = src[i];
      // The last vertex joins up with the first. A line (n = 2) is thus walked both ways, and one
      // cut of a-b with b outside gives a, X, X.
      const ClipVertex& b = src[(i + 1) % n];
      float da = PlaneDistance(a, plane, guard);
      float db = PlaneDistance(b, plane, guard);
      bool ina = da >= 0.0f, inb = db >= 0.0f;
      if (ina) dst[m++] = a;
      if (ina != inb) {
        // Always interpolate from the inside vertex, so that an edge shared
        // by two primitives is cut at the same point for both.
        if (ina) {
          // The ends lie on different sides, so the divisor is not zero: distances 3 and -1 give t
          // = 0.75.
          Lerp(a, b, da / (da - db), &dst[m++]);
        } else {
          Lerp(b, a, db / (db - da), &dst[m++]);
        }
      }
    }
    n = m;
    if (n < minVerts) return 0;
    src = dst;
    dst = dst == bufA ? bufB : bufA;
  }
  for (int i = 0; i < n; ++i) out[i] = src[i];
  return n;
}

// Begin must have run with the same vertex format, since layout_ and the matrix come from there.
// Source fields are still read after the position is written, so dst must not overlap the input.
void VertexStage::ProcessInto(const VertexInput& input, UINT count, BYTE* dst, UINT dstStride, DWORD dstFvf,
                              bool copyData) {
  VertexLayout dl = MakeLayout(dstFvf);
  for (UINT i = 0; i < count; ++i) {
    const BYTE* v = input.data + static_cast<std::size_t>(i) * input.stride;
    BYTE* d = dst + static_cast<std::size_t>(i) * dstStride;
    ClipVertex c;
    Transform(v, &c);
    ScreenVertex s;
    Project(c, &s);
    StoreF(d, s.x);
    StoreF(d + 4, s.y);
    StoreF(d + 8, s.z);
    StoreF(d + 12, s.rhw);
    if (!copyData) continue;
    if (dl.diffuse >= 0) {
      // The channels are whole numbers in 0..255 from ColourToAttr, so the casts lose nothing.
      // This is the lit colour when lighting is on.
      std::uint32_t col = (static_cast<std::uint32_t>(c.a[3]) << 24) |
                          (static_cast<std::uint32_t>(c.a[2]) << 16) |
                          (static_cast<std::uint32_t>(c.a[1]) << 8) | static_cast<std::uint32_t>(c.a[0]);
      std::memcpy(d + dl.diffuse, &col, 4);
    }
    if (dl.specular >= 0) {
      std::uint32_t specularColour = layout_.specular >= 0 ? LoadU(v + layout_.specular) : 0;
      std::memcpy(d + dl.specular, &specularColour, 4);
    }
    for (int t = 0; t < dl.texCount; ++t) {
      float uv[2] = {0.0f, 0.0f};
      // Sets are copied by their own number from the source, not from c.a, whose coordinates
      // follow the stages' choice of set.
      if (t < layout_.texCount) {
        uv[0] = LoadF(v + layout_.tex + 8 * t);
        uv[1] = LoadF(v + layout_.tex + 8 * t + 4);
      }
      StoreF(d + dl.tex + 8 * t, uv[0]);
      StoreF(d + dl.tex + 8 * t + 4, uv[1]);
    }
  }
}

}  // namespace d3d8::front
