// The fixed-function pipeline as generated GLSL: the state a draw runs
// with, packed into a key; one program per key, compiled on first use and
// kept for the life of the device.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/d3d8/front/front.h"

namespace d3d8::hal {

// Where a draw's positions come from.
enum class VertexSource : std::uint8_t {
  kScreen,  // pre-transformed XYZRHW vertices
  kWorld,   // XYZ vertices transformed in the vertex shader
  kClip,    // clip-space vertices transformed on the CPU (REF's vertex stage)
};

// Vertex attribute locations every program shares.
inline constexpr GLuint kAttrPosition = 0, kAttrDiffuse = 1, kAttrSpecular = 2, kAttrTex0 = 3, kAttrTex1 = 4;

// Everything a program's text depends on, packed into bytes.
struct ProgramKey {
  std::array<std::uint8_t, 40> bytes{};
  bool operator<(const ProgramKey& o) const { return bytes < o.bytes; }
};

// The key of a draw with per-draw constants `dc` (REF's PrepareDraw) from
// vertices of `fvf` read from `source`.
ProgramKey MakeProgramKey(const front::DrawContext& dc, VertexSource source, DWORD fvf);

// A linked program and its uniform locations.
struct Program {
  GLuint id = 0;
  GLint target = -1, viewport = -1, wvp = -1, ambient = -1, material = -1;
  GLint texSize[kStages] = {-1, -1};
  GLint factor = -1, alphaRef = -1, fog = -1, fogColour = -1;
};

class ProgramCache {
 public:
  ProgramCache() = default;
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;
  ~ProgramCache();
  // The program for `key`, built on first use; null when it fails to build
  // (the reason goes to the debugger output once).
  const Program* Get(const ProgramKey& key);
  std::size_t size() const { return programs_.size(); }

 private:
  std::map<ProgramKey, Program> programs_;
};

// The shader texts of `key` (for tests and the log).
std::string VertexShaderText(const ProgramKey& key);
std::string FragmentShaderText(const ProgramKey& key);

}  // namespace d3d8::hal
