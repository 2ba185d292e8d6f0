// The SW device's triangle set-up (sw_setup.cpp): the reference set-up's
// coverage found fast, rows handed to span functions in batches.
//
// SW keeps the reference's arithmetic for everything a pixel's bytes are
// made of: the fixed-point snapping and the attribute planes
// (ref::SnapTriangle, ref::MakePlanes), the pixel pipeline (ref_pixel.h,
// which its general spans run and its specialised spans reproduce lane by
// lane), lines and points (ref::DrawLine, ref::DrawPoint, one pixel at a
// time in both devices) and clears (ref::ClearRect). Sharing that code is
// how SW's pixels stay REF's bytes; what SW does its own way is which
// pixels a triangle covers (quotient stepping, batches of rows) and how
// they are shaded (specialised spans), which the tests compare with REF's
// plain per-pixel set-up.
#pragma once

#include "platform/d3d8/front/front.h"
#include "platform/d3d8/ref/ref_triangle.h"

namespace d3d8::sw {

using front::ScreenVertex;
using ref::FragmentSetup;

// One row's run of a triangle: row y covers xa..xb (inclusive).
struct SpanRun {
  int y, xa, xb;
};

// A triangle's attribute planes and up to kRunBatch of its rows.
inline constexpr int kRunBatch = 64;
struct TriangleRows : ref::TrianglePlanes {
  int count = 0;
  SpanRun run[kRunBatch];
};

// One row of a triangle on a multisampled target: sample k of pixel x is
// covered when lo[k] <= x <= hi[k] (an empty interval when lo[k] > hi[k]);
// every covered sample lies in from..to, and pixel `from` has one.
struct SampleRow {
  int y, from, to;
  int lo[front::kMaxSamples], hi[front::kMaxSamples];
};

// Rows of one triangle handed to a sample span at once.
inline constexpr int kSampleBatch = 16;

struct DrawContext;

// Shades the rows of a triangle (the pixel pipeline over each run).
using SpanFn = void (*)(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& rows);
// Shades the covered samples of `count` rows of a triangle (`tri` holds the
// triangle's planes; its runs are not used).
using SampleSpanFn = void (*)(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri,
                              const SampleRow* rows, int count);

// The per-draw constants with the span functions chosen for the draw's
// states (SelectSpans).
struct DrawContext : front::DrawContext {
  SpanFn span = nullptr;
  SampleSpanFn sampleSpan = nullptr;
};

// Sets the span functions of a prepared draw: the specialised ones (four
// or eight pixels at a time) where the states have them (SelectFastSpans,
// sw_span.cpp), else the general ones below.
void SelectSpans(DrawContext* ctx);
void SelectFastSpans(DrawContext* ctx);

// The pixel pipeline over a triangle's rows, one fragment at a time.
void GeneralRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri);
// The covered samples of rows, one pixel at a time.
void GeneralSampleRows(const DrawContext& ctx, const FragmentSetup& fs, const TriangleRows& tri,
                       const SampleRow* rows, int count);

// Fills a triangle through the draw's span functions; points and wireframe
// go to the reference's DrawPoint and DrawLine.
void DrawTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1,
                  const ScreenVertex& v2, const float* flat);

// Draws each primitive as it comes: triangles through SW's set-up, lines
// and points as REF draws them.
class DirectSink final : public ref::DirectSink {
 public:
  explicit DirectSink(const DrawContext& ctx) : ref::DirectSink(ctx), ctx_(ctx) {}
  void Triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                const float* flat) override {
    DrawTriangle(ctx_, a, b, c, flat);
  }

 private:
  const DrawContext& ctx_;
};

}  // namespace d3d8::sw
