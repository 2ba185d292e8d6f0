// Which specialised spans the SW device's draws take: the widest form this
// processor runs, found once per process (sw_span.cpp), unless the test
// library forces another.
#pragma once

namespace d3d8::sw {

enum class SpanPath {
  kPortable,  // the reference spans only
  kSse2,      // specialised spans four pixels at a time
  kAvx2,      // single-sampled rows and rows of four samples eight pixels at a time
};

// Whether this build and processor run `path`.
bool SpanPathAvailable(SpanPath path);
// The path of the draws recorded from now on.
SpanPath CurrentSpanPath();
// Draws recorded from now on take `path`; false (and nothing changes) when
// it is not available.
bool ForceSpanPath(SpanPath path);
// Back to the widest available path.
void UnforceSpanPath();

}  // namespace d3d8::sw
