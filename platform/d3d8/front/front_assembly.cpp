// Primitive assembly: lists, strips and fans (each primitive's vertices
// placed by the primitive-type table) taken from the vertex stage, clipped,
// and handed to a sink in draw order as screen-space triangles, lines and
// points.
#include <cstring>
#include <utility>

#include "platform/d3d8/front/front.h"
#include "platform/d3d8/front/front_primitives.h"

namespace d3d8::front {

namespace {

// Turns the primitives of one draw into screen-space triangles, lines and points for a sink. Run
// finds the rule for the primitive type and gets each primitive's places in the vertex sequence;
// Triangle, Line and Point turn places into vertex numbers, fetch the vertices, and drop or clip
// what lies outside. Vertices that arrive already transformed take a separate path from those in
// clip space. The class keeps only references, so the context, vertex stage and sink must outlive
// it.
class Assembler {
 public:
  Assembler(const DrawContext& ctx, VertexStage& vertices, PrimitiveSink& sink)
      : ctx_(ctx), vertices_(vertices), sink_(sink) {}
  // The primitives [first, end) of the call, in order.
  void Run(const DrawCall& call, UINT first, UINT end);

 private:
  UINT VertexNumber(const DrawCall& call, UINT i) const {
    // The index is made signed before the base vertex is added, so a negative base works: index 3
    // with base -1 names vertex 2. Indexed draws ignore firstVertex here, and the others ignore
    // baseVertex.
    return call.indices ? static_cast<UINT>(static_cast<INT>(call.indices[i]) + call.baseVertex)
                        : call.firstVertex + i;
  }
  void Triangle(const DrawCall& call, UINT i0, UINT i1, UINT i2, UINT provoking);
  void Line(const DrawCall& call, UINT i0, UINT i1, bool last);
  void Point(const DrawCall& call, UINT i0);
  void Emit(const ScreenVertex* poly, int n, const float* flat);

  const DrawContext& ctx_;
  VertexStage& vertices_;
  PrimitiveSink& sink_;
};

void Assembler::Emit(const ScreenVertex* poly, int n, const float* flat) {
  // Splits a convex polygon into a fan around its first vertex: five vertices give (0,1,2),
  // (0,2,3) and (0,3,4). Fewer than three give nothing.
  for (int i = 1; i + 1 < n; ++i) sink_.Triangle(poly[0], poly[i], poly[i + 1], flat);
}

void Assembler::Triangle(const DrawCall& call, UINT i0, UINT i1, UINT i2, UINT provoking) {
  UINT n[3] = {VertexNumber(call, i0), VertexNumber(call, i1), VertexNumber(call, i2)};
  UINT pv = VertexNumber(call, provoking);
  ScreenVertex s[3];
  ClipVertex c[3];
  unsigned codes[3];
  float flat[4];
  if (vertices_.transformed()) {
    const ScreenVertex* t[3];
    // These pointers refer into the vertex stage's cache, so fetching the later vertices must not
    // move the entries of the earlier ones.
    for (int k = 0; k < 3; ++k) t[k] = &vertices_.ScreenCached(n[k], &codes[k]);
    // The provoking vertex's colour is read only by flat shading.
    unsigned pcode;
    if (!ctx_.gouraud) {
      std::memcpy(flat, vertices_.ScreenCached(pv, &pcode).a, sizeof(flat));
    } else {
      std::memset(flat, 0, sizeof(flat));
    }
    // No outcode bit on any corner means no clipping is needed, so the cached vertices go to the
    // sink uncopied.
    if ((codes[0] | codes[1] | codes[2]) == 0) {
      sink_.Triangle(*t[0], *t[1], *t[2], flat);
      return;
    }
    // A vertex behind the eye or not a number cannot be drawn.
    if ((codes[0] | codes[1] | codes[2]) & kClipNear) return;
    // A bit shared by all three corners puts the triangle wholly outside one plane. Codes 4, 4 and
    // 12 share 4 and are dropped; 4, 8 and 0 share none and go on to clipping.
    if (codes[0] & codes[1] & codes[2]) return;
    for (int k = 0; k < 3; ++k) vertices_.Homogeneous(*t[k], &c[k]);
  } else {
    for (int k = 0; k < 3; ++k) c[k] = vertices_.Clip(n[k], &codes[k]);
    unsigned pcode;
    std::memcpy(flat, vertices_.Clip(pv, &pcode).a, sizeof(flat));
    if (codes[0] & codes[1] & codes[2]) return;
    if ((codes[0] | codes[1] | codes[2]) == 0) {
      for (int k = 0; k < 3; ++k) vertices_.Project(c[k], &s[k]);
      sink_.Triangle(s[0], s[1], s[2], flat);
      return;
    }
  }
  ClipVertex out[VertexStage::kMaxClipVerts];
  int m = vertices_.ClipPolygon(c, 3, codes[0] | codes[1] | codes[2], out);
  ScreenVertex poly[VertexStage::kMaxClipVerts];
  // Runs for both kinds of vertex: the loop below rewrites only the position and rhw of
  // transformed ones, so their attributes come from here.
  for (int k = 0; k < m; ++k) vertices_.Project(out[k], &poly[k]);
  if (vertices_.transformed()) {
    // Screen-space clipping worked on x*w, y*w: the viewport mapping above
    // does not apply; divide back.
    for (int k = 0; k < m; ++k) {
      // A vertex at x 100 with rhw 0.5 has w 2 and was clipped as 200; multiplying by 1/w gives
      // 100 again.
      float iw = 1.0f / out[k].w;
      poly[k].x = out[k].x * iw;
      poly[k].y = out[k].y * iw;
      poly[k].z = out[k].z * iw;
      poly[k].rhw = iw;
    }
  }
  Emit(poly, m, flat);
}

void Assembler::Line(const DrawCall& call, UINT i0, UINT i1, bool last) {
  UINT n[2] = {VertexNumber(call, i0), VertexNumber(call, i1)};
  ScreenVertex s[2];
  float flat[4];
  if (vertices_.transformed()) {
    for (int k = 0; k < 2; ++k) vertices_.Screen(n[k], &s[k]);
    unsigned a = VertexStage::ScreenOutcode(s[0]), b = VertexStage::ScreenOutcode(s[1]);
    // Taken before clipping, which may replace the first end point and its colour; a flat line
    // keeps the colour of its original start.
    std::memcpy(flat, s[0].a, sizeof(flat));
    if (a | b) {
      if ((a | b) & kClipNear || (a & b)) return;
      ClipVertex c[2], out[VertexStage::kMaxClipVerts];
      vertices_.Homogeneous(s[0], &c[0]);
      vertices_.Homogeneous(s[1], &c[1]);
      // A segment clipped as a two-sided polygon keeps its end points.
      int m = vertices_.ClipPolygon(c, 2, a | b, out, 2);
      if (m < 2) return;
      for (int k = 0; k < 2; ++k) {
        float iw = 1.0f / out[k].w;
        s[k].x = out[k].x * iw;
        s[k].y = out[k].y * iw;
        s[k].z = out[k].z * iw;
        s[k].rhw = iw;
        std::memcpy(s[k].a, out[k].a, sizeof(s[k].a));
      }
    }
  } else {
    unsigned a, b;
    ClipVertex c[2] = {vertices_.Clip(n[0], &a), vertices_.Clip(n[1], &b)};
    std::memcpy(flat, c[0].a, sizeof(flat));
    if (a & b) return;
    if (a | b) {
      ClipVertex out[VertexStage::kMaxClipVerts];
      int m = vertices_.ClipPolygon(c, 2, a | b, out, 2);
      if (m < 2) return;
      c[0] = out[0];
      c[1] = out[1];
    }
    vertices_.Project(c[0], &s[0]);
    vertices_.Project(c[1], &s[1]);
  }
  sink_.Line(s[0], s[1], last, flat);
}

void Assembler::Point(const DrawCall& call, UINT i0) {
  UINT n = VertexNumber(call, i0);
  ScreenVertex s;
  if (vertices_.transformed()) {
    vertices_.Screen(n, &s);
    // A point is dropped on any outcode bit, since there is nothing to clip it to.
    if (VertexStage::ScreenOutcode(s)) return;
  } else {
    unsigned code;
    const ClipVertex& c = vertices_.Clip(n, &code);
    if (code) return;
    vertices_.Project(c, &s);
  }
  sink_.Point(s, s.a);
}

void Assembler::Run(const DrawCall& call, UINT first, UINT end) {
  const PrimitiveRule* rule = FindPrimitiveRule(call.type);
  if (!rule) return;
  const UINT count = call.primitiveCount;
  // The default end of 0xFFFFFFFF becomes the draw's own count, and an empty range draws nothing.
  end = end < count ? end : count;
  UINT at[3] = {};
  switch (rule->vertices) {
    case 3:
      for (UINT p = first; p < end; ++p) {
        PrimitivePlaces(*rule, p, at);
        // Read before the swap below, which would otherwise put a different vertex in the
        // provoking place.
        const UINT provoking = at[rule->provoking];
        // Every other triangle of a strip winds the opposite way. Swapping two corners, so that
        // places 1, 2, 3 become 2, 1, 3, gives all of them the same facing for culling.
        if (rule->alternate && (p & 1)) std::swap(at[0], at[1]);
        Triangle(call, at[0], at[1], at[2], provoking);
      }
      break;
    case 2: {
      // A strip's lines join: only the last has a last pixel to draw.
      const bool joined = rule->step < rule->vertices;
      for (UINT p = first; p < end; ++p) {
        PrimitivePlaces(*rule, p, at);
        Line(call, at[0], at[1], ctx_.lastPixel && (!joined || p + 1 == count));
      }
      break;
    }
    default:
      for (UINT p = first; p < end; ++p) {
        PrimitivePlaces(*rule, p, at);
        Point(call, at[0]);
      }
      break;
  }
}

}  // namespace

void AssemblePrimitives(const DrawContext& ctx, VertexStage& vertices, const DrawCall& call,
                        PrimitiveSink& sink, UINT first, UINT end) {
  Assembler(ctx, vertices, sink).Run(call, first, end);
}

}  // namespace d3d8::front
