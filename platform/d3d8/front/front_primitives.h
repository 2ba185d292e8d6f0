// The primitive types: how many vertices each primitive takes and where it
// takes them from. The object level's draw checks, the pipeline front's
// assembly and the devices all read this one table.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

namespace d3d8::front {

struct PrimitiveRule {
  D3DPRIMITIVETYPE type;
  int vertices;  // per primitive
  // Primitive p takes the vertices from p * step on (a list steps by
  // `vertices`, a strip by one); a fan's first vertex is always vertex 0.
  int step;
  bool fan;
  // Of a strip's triangles every second one is taken with its first two
  // vertices swapped, so that all share one winding.
  bool alternate;
  // Which of the primitive's places (before any swap) gives the colour of
  // flat shading.
  int provoking;
};

inline constexpr PrimitiveRule kPrimitiveRules[] = {
    {D3DPT_POINTLIST, 1, 1, false, false, 0},    {D3DPT_LINELIST, 2, 2, false, false, 0},
    {D3DPT_LINESTRIP, 2, 1, false, false, 0},    {D3DPT_TRIANGLELIST, 3, 3, false, false, 0},
    {D3DPT_TRIANGLESTRIP, 3, 1, false, true, 0}, {D3DPT_TRIANGLEFAN, 3, 1, true, false, 1},
};

// The rule of `type`; null for a type that is none of them.
inline const PrimitiveRule* FindPrimitiveRule(D3DPRIMITIVETYPE type) {
  for (const PrimitiveRule& r : kPrimitiveRules) {
    if (r.type == type) return &r;
  }
  return nullptr;
}

// Vertices that `count` primitives of `type` read (count >= 1); 0 when the
// type is unknown.
inline std::uint64_t VerticesFor(D3DPRIMITIVETYPE type, UINT count) {
  const PrimitiveRule* r = FindPrimitiveRule(type);
  if (!r) return 0;
  return static_cast<std::uint64_t>(r->step) * count + static_cast<std::uint64_t>(r->vertices - r->step);
}

// Where primitive p of `rule` takes its vertices from: their places among
// the draw's vertices (or among its indices when indexed), before any swap,
// in at[0..2] (the first `vertices` of them are the primitive's). Returns
// how many it takes.
inline int PrimitivePlaces(const PrimitiveRule& rule, UINT p, UINT* at) {
  const UINT first = p * static_cast<UINT>(rule.step);
  at[0] = rule.fan ? 0 : first;
  at[1] = first + 1;
  at[2] = first + 2;
  return rule.vertices;
}

}  // namespace d3d8::front
