// The demonstration's frame drawn with plain OpenGL, as a baseline for the
// devices: the draws of one frame of d3d8_demo::DemoFrame, recorded on the
// reference device (the same vertices, indices, texture and states), put in
// one vertex buffer and one index buffer and drawn by one program, with
// OpenGL's own texture filtering, depth test and blending, into a
// framebuffer object of the frame's size; each frame cleared, drawn and
// finished (glFinish), nothing read back.
//
// On Mesa's llvmpipe its rasteriser threads are LP_NUM_THREADS, read once
// per process: run one process per setting, each pairing the baseline with
// the device it is compared with, e.g.
//   LP_NUM_THREADS=0 bench_d3d8 --benchmark_filter='RawGl/|RenderOnly/.*sw_workers:1/'
//   LP_NUM_THREADS=2 bench_d3d8 --benchmark_filter='RawGl/|RenderOnly/.*sw_workers:(2|-1)/'
// with --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/d3d8/bench_gl.h"
#include "platform/d3d8/d3d8_test.h"
#include "tests/platform/d3d8/demo_frame.h"

#if TORVANE_HAVE_HAL
#include <epoxy/gl.h>
#endif

namespace {

#if TORVANE_HAVE_HAL

// One vertex layout for every draw: screen position and rhw, colour, one
// texture coordinate pair.
struct Vertex {
  // The first five members are laid out as in the recorded Direct3D vertices, 4 * 4 + 4 = 20 bytes
  // without gaps, so RecordFrame can copy them in one piece. Reordering them breaks that copy.
  float x, y, z, rhw;
  DWORD colour;  // 0xAARRGGBB: bytes blue, green, red, alpha
  // Remain zero for vertices that come without texture coordinates.
  float u, v;
};

// Consecutive draws with the same states, drawn by one call.
struct Batch {
  GLenum mode = 0;
  // Runs parallel to `offsets`, one entry per recorded draw, so that each strip starts afresh
  // within the one call.
  std::vector<GLsizei> counts;
  std::vector<const void*> offsets;  // into the index buffer, in bytes
  bool textured = false, fog = false, blend = false, depthAlways = false, cull = false;
  // Zero when fog is off, which is what the fragment shader tests.
  float fogDensity = 0.0f;
  DWORD fogColour = 0;
};

// The recorded frame as buffers and batches.
struct Scene {
  std::vector<Vertex> vertices;
  // 32 bits wide, since the vertices of all streams share one buffer and their numbers may outgrow
  // 16 bits.
  std::vector<std::uint32_t> indices;
  std::vector<Batch> batches;
  // Rows follow each other without padding, whatever the pitch of the locked texture was.
  std::vector<WORD> texels;  // A4R4G4B4
  UINT textureWidth = 0, textureHeight = 0;
};

// Direct3D 8 passes float render states as the bits of a DWORD: 0x3F800000 is 1.0. A numeric cast
// would give about 1.07e9 instead.
float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Records one frame of the demonstration on the reference device. Empty
// `why` on success.
bool RecordFrame(UINT w, UINT h, Scene* scene, std::string* why) {
  d3d8test::Reset();
  d3d8_demo::DemoFrame frame(w, h);
  if (!frame.ok()) {
    *why = "no reference device to record the frame on";
    return false;
  }
  d3d8test::DeviceCalls calls;
  // Recording covers just the one Draw, made without a present; `calls` is then detached and read
  // at leisure.
  d3d8test::RecordCalls(frame.device(), &calls);
  frame.Draw(false);
  d3d8test::RecordCalls(frame.device(), nullptr);
  // Each stream's vertices once, at a place of their own in the buffer.
  struct Stream {
    std::size_t base = 0;
    std::vector<Vertex> vertices;
  };
  std::map<const void*, Stream> streams;
  // Borrowed from the recorded draws, so it has to be read while `frame` still lives.
  IDirect3DBaseTexture8* texture = nullptr;
  for (const d3d8test::DrawRecord& d : calls.draws) {
    // Anything the baseline cannot draw ends the recording with a reason, so that a different
    // picture is never timed in its place. The two vertex formats let through differ in the 8
    // bytes of texture coordinates copied below.
    if (d.indexList.empty() || (d.fvf != 0x44 && d.fvf != 0x144) ||
        (d.type != D3DPT_TRIANGLESTRIP && d.type != D3DPT_TRIANGLELIST)) {
      *why = "the frame has a draw the baseline does not draw";
      return false;
    }
    if (d.texture != nullptr) {
      if (texture != nullptr && texture != d.texture) {
        *why = "the frame uses more than one texture";
        return false;
      }
      texture = d.texture;
    }
    Stream& s = streams[d.stream];
    // Draws may share a stream and use different parts of it, so it grows to the furthest end
    // seen: first vertex 100 with 50 vertices needs 150 places.
    if (s.vertices.size() < d.firstVertex + d.vertexCount) s.vertices.resize(d.firstVertex + d.vertexCount);
    for (UINT i = 0; i < d.vertexCount; ++i) {
      // The recorded bytes begin at the draw's own first vertex, hence `i` on this side and
      // firstVertex + i on the other.
      const BYTE* src = d.vertices.data() + static_cast<std::size_t>(i) * d.stride;
      Vertex& v = s.vertices[d.firstVertex + i];
      std::memcpy(&v, src, 20);  // x, y, z, rhw, colour
      if (d.fvf == 0x144) std::memcpy(&v.u, src + 20, 8);
    }
  }
  for (auto& [key, s] : streams) {
    // Places can be given out only now that every stream has its final size; the indices below
    // depend on them.
    s.base = scene->vertices.size();
    scene->vertices.insert(scene->vertices.end(), s.vertices.begin(), s.vertices.end());
  }
  for (const d3d8test::DrawRecord& d : calls.draws) {
    const auto& rs = d.renderStates;
    DWORD src = 0, dst = 0;
    // The check below looks at the factors this call gives back, not at the raw render states.
    d3d8::BlendFactors(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &src, &dst);
    Batch b;
    b.mode = d.type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    b.textured = d.texture != nullptr;
    b.fog = rs[D3DRS_FOGENABLE] != 0;
    b.fogDensity = b.fog ? AsFloat(rs[D3DRS_FOGDENSITY]) : 0.0f;
    b.fogColour = rs[D3DRS_FOGCOLOR];
    b.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    b.depthAlways = rs[D3DRS_ZFUNC] == D3DCMP_ALWAYS;
    b.cull = rs[D3DRS_CULLMODE] != D3DCULL_NONE;
    // Draw sets one blend function, one culled side and one fog formula for the whole frame, so
    // other values are turned away here.
    if ((b.blend && (src != D3DBLEND_SRCALPHA || dst != D3DBLEND_INVSRCALPHA)) ||
        (!b.depthAlways && rs[D3DRS_ZFUNC] != D3DCMP_LESSEQUAL) ||
        (b.fog && rs[D3DRS_FOGTABLEMODE] != D3DFOG_EXP2) || (b.cull && rs[D3DRS_CULLMODE] != D3DCULL_CCW)) {
      *why = "the frame has states the baseline does not draw";
      return false;
    }
    // Indices count from the draw's first vertex. With the stream at 1000 and first vertex 40,
    // index 3 becomes 1043.
    const std::size_t base = streams[d.stream].base + d.firstVertex;
    // Taken before this draw's indices are added, so it marks where they start: after 300 indices
    // the offset is 1200 bytes.
    const void* offset = reinterpret_cast<const void*>(scene->indices.size() * sizeof(std::uint32_t));
    for (UINT i : d.indexList) scene->indices.push_back(static_cast<std::uint32_t>(base + i));
    Batch* last = scene->batches.empty() ? nullptr : &scene->batches.back();
    // Only the batch just before is considered. Joining with an earlier one would change the
    // drawing order, on which blending depends.
    if (last == nullptr || last->mode != b.mode || last->textured != b.textured || last->fog != b.fog ||
        last->fogDensity != b.fogDensity || last->fogColour != b.fogColour || last->blend != b.blend ||
        last->depthAlways != b.depthAlways || last->cull != b.cull) {
      scene->batches.push_back(b);
      last = &scene->batches.back();
    }
    last->counts.push_back(static_cast<GLsizei>(d.indexList.size()));
    last->offsets.push_back(offset);
  }
  if (texture != nullptr) {
    auto* t = static_cast<IDirect3DTexture8*>(texture);
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT lr{};
    // The lock comes last in the chain, so a texture of another format is turned down without
    // having been locked.
    if (t->GetLevelDesc(0, &desc) != D3D_OK || desc.Format != D3DFMT_A4R4G4B4 ||
        t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY) != D3D_OK) {
      *why = "the frame's texture cannot be read";
      return false;
    }
    scene->textureWidth = desc.Width;
    scene->textureHeight = desc.Height;
    for (UINT y = 0; y < desc.Height; ++y) {
      // Pitch is in bytes and may be more than Width * 2, so the row is found through a byte
      // pointer before it is read as texels.
      const auto* row = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch);
      scene->texels.insert(scene->texels.end(), row, row + desc.Width);
    }
    t->UnlockRect(0);
  }
  d3d8test::Reset();
  return true;
}

// The positions are already on the screen, so the shader works backwards to clip space.
// Multiplying by w = 1 / rhw cancels OpenGL's own division and keeps interpolation
// perspective-correct. Direct3D 8 has pixel centres at whole numbers and OpenGL at halves, hence
// the 0.5: at width 640, x = 0 gives 0.5 / 640 * 2 - 1 = -0.9984. y is turned over, and z goes
// from 0..1 to -1..1.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 position;  // x, y in pixels, z, rhw
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv;
uniform vec2 size;
out vec4 vColour;
out vec2 vUv;
out float vEyeDepth;
void main() {
  float w = 1.0 / position.w;
  vec2 ndc = vec2((position.x + 0.5) / size.x * 2.0 - 1.0, 1.0 - (position.y + 0.5) / size.y * 2.0);
  gl_Position = vec4(ndc * w, (position.z * 2.0 - 1.0) * w, w);
  vColour = colour;
  vUv = uv;
  vEyeDepth = w;
}
)";

// Fog follows the EXP2 formula, the one mode RecordFrame lets through, with w as the depth. At
// depth 10 and density 0.05, d is 0.5 and exp(-0.25) keeps about 78% of the colour, the rest being
// fog. It is applied after the texture and leaves alpha alone, so blending is unaffected.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec2 vUv;
in float vEyeDepth;
uniform bool textured;
uniform float fogDensity;  // 0: no fog
uniform vec3 fogColour;
uniform sampler2D picture;
out vec4 colour;
void main() {
  vec4 c = textured ? vColour * texture(picture, vUv) : vColour;
  if (fogDensity > 0.0) {
    float d = vEyeDepth * fogDensity;
    c.rgb = mix(fogColour, c.rgb, exp(-d * d));
  }
  colour = c;
}
)";

// What the baseline made in OpenGL; deleted with it.
class RawGlFrame {
 public:
  ~RawGlFrame() {
    // Without a context nothing was made. After a Create that failed halfway some names are still
    // 0, which the glDelete calls ignore.
    if (!context_) return;
    // The deletions act on the current context, which may by now be another one.
    context_->MakeCurrent();
    if (program_) glDeleteProgram(program_);
    glDeleteBuffers(2, buffers_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteTextures(1, &texture_);
    glDeleteRenderbuffers(2, renderbuffers_);
    glDeleteFramebuffers(1, &framebuffer_);
  }

  // Empty on success, else what failed.
  std::string Create(const Scene& scene, UINT w, UINT h) {
    std::string why;
    context_ = bench_gl::Context::Create(&why);
    if (!context_) return "no OpenGL 3.3 context: " + why;
    // Kept as a pointer, not copied: Draw reads the batches from it, so the scene must outlive
    // this object.
    scene_ = &scene;
    width_ = static_cast<GLsizei>(w);
    height_ = static_cast<GLsizei>(h);
    // Needs width_ and height_, set just above, for the `size` uniform.
    if (std::string e = Program(); !e.empty()) return e;
    glGenVertexArrays(1, &vao_);
    // Bound before the index buffer and the attributes because it records both; Draw relies on it
    // staying bound.
    glBindVertexArray(vao_);
    glGenBuffers(2, buffers_);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.vertices.size() * sizeof(Vertex)),
                 scene.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(scene.indices.size() * sizeof(std::uint32_t)), scene.indices.data(),
                 GL_STATIC_DRAW);
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    // GL_BGRA in place of a count makes OpenGL read the bytes as blue, green, red, alpha, the
    // order in memory of a little-endian 0xAARRGGBB. OpenGL requires it to be normalised.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          at(offsetof(Vertex, colour)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, u)));
    if (std::string e = bench_gl::Errors("vertex and index buffers"); !e.empty()) return e;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The default filter expects mipmaps; with level 0 alone the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows of 16-bit texels are packed, but the default alignment is 4: a row of 5 texels is 10
    // bytes, and OpenGL would step 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    if (!scene.texels.empty()) {
      // BGRA with the reversed 4-4-4-4 type puts alpha in the top four bits, then red, green and
      // blue, just as A4R4G4B4 has them, so no texel needs converting.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, static_cast<GLsizei>(scene.textureWidth),
                   static_cast<GLsizei>(scene.textureHeight), 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                   scene.texels.data());
    }
    if (std::string e = bench_gl::Errors("texture"); !e.empty()) return e;
    glGenRenderbuffers(2, renderbuffers_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width_, height_);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
    if (const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER); status != GL_FRAMEBUFFER_COMPLETE) {
      return "the framebuffer is incomplete (status 0x" + Hex(status) + ")";
    }
    // The viewport starts out at the size of the context's own surface, not of this framebuffer.
    glViewport(0, 0, width_, height_);
    if (std::string e = bench_gl::Errors("framebuffer"); !e.empty()) return e;
    return {};
  }

  // One frame, finished. Empty on success, else what failed.
  std::string Draw() {
    context_->MakeCurrent();
    const DWORD clear = d3d8_demo::DemoFrame::kClearColour;
    glClearColor(Channel(clear, 16), Channel(clear, 8), Channel(clear, 0), Channel(clear, 24));
    glClearDepth(1.0);
    // glClear obeys the depth mask, so depth writes must be on before it.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The picture as seen is the same in both (rows flipped to OpenGL's
    // window, up): the triangles counter-clockwise on the screen are culled.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    for (const Batch& b : scene_->batches) {
      // Set for every batch, as are blending and culling below, because these states carry over
      // from the batch before and from the last frame.
      glDepthFunc(b.depthAlways ? GL_ALWAYS : GL_LEQUAL);
      if (b.blend) {
        glEnable(GL_BLEND);
      } else {
        glDisable(GL_BLEND);
      }
      if (b.cull) {
        glEnable(GL_CULL_FACE);
      } else {
        glDisable(GL_CULL_FACE);
      }
      // Program left the program in use, and Create left the vertex array, texture and framebuffer
      // bound; nothing in Draw binds them again.
      glUniform1i(textured_, b.textured ? 1 : 0);
      glUniform1f(fogDensity_, b.fogDensity);
      glUniform3f(fogColour_, Channel(b.fogColour, 16), Channel(b.fogColour, 8), Channel(b.fogColour, 0));
      glMultiDrawElements(b.mode, b.counts.data(), GL_UNSIGNED_INT, b.offsets.data(),
                          static_cast<GLsizei>(b.counts.size()));
    }
    // Waits until the frame is really drawn; otherwise the benchmark would time little more than
    // the queuing of commands.
    glFinish();
    return bench_gl::Errors("frame");
  }

  const std::string& renderer() const { return context_->renderer(); }

 private:
  // One byte of a packed colour as 0..1; shifts 24, 16, 8 and 0 pick alpha, red, green and blue.
  // Channel(0xFF8000, 8) is 128 / 255, about 0.502.
  static float Channel(DWORD c, int shift) { return static_cast<float>((c >> shift) & 255u) / 255.0f; }
  static std::string Hex(GLenum v) {
    char s[16];
    std::snprintf(s, sizeof s, "%04X", static_cast<unsigned>(v));
    return s;
  }

  std::string Program() {
    const GLuint vs = Shader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = Shader(GL_FRAGMENT_SHADER, kFragmentShader);
    program_ = glCreateProgram();
    std::string problem;
    if (vs == 0 || fs == 0 || program_ == 0) {
      problem = "a shader did not compile: " + log_;
    } else {
      glAttachShader(program_, vs);
      glAttachShader(program_, fs);
      glLinkProgram(program_);
      GLint linked = GL_FALSE;
      glGetProgramiv(program_, GL_LINK_STATUS, &linked);
      if (!linked) {
        char log[1024] = {};
        glGetProgramInfoLog(program_, sizeof log, nullptr, log);
        problem = std::string("the program did not link: ") + log;
      }
    }
    // An attached shader is only marked here and goes away with the program, so the destructor
    // need not know about it.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!problem.empty()) return problem;
    // Must come before the glUniform calls, which act on the program in use.
    glUseProgram(program_);
    textured_ = glGetUniformLocation(program_, "textured");
    fogDensity_ = glGetUniformLocation(program_, "fogDensity");
    fogColour_ = glGetUniformLocation(program_, "fogColour");
    const GLint size = glGetUniformLocation(program_, "size");
    const GLint picture = glGetUniformLocation(program_, "picture");
    // A location is -1 also when the compiler dropped a uniform as unused, so each of the five has
    // to affect the shaders' output.
    if (textured_ < 0 || fogDensity_ < 0 || fogColour_ < 0 || size < 0 || picture < 0) {
      return "the program lacks a uniform";
    }
    glUniform2f(size, static_cast<float>(width_), static_cast<float>(height_));
    // Texture unit 0, the one active by default and so the one Create binds the texture to.
    glUniform1i(picture, 0);
    return bench_gl::Errors("program");
  }

  GLuint Shader(GLenum kind, const char* source) {
    const GLuint s = glCreateShader(kind);
    if (s == 0) return 0;
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint compiled = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
      char log[1024] = {};
      glGetShaderInfoLog(s, sizeof log, nullptr, log);
      // Appended, so that when both shaders fail the message carries both logs.
      log_ += log;
      glDeleteShader(s);
      return 0;
    }
    return s;
  }

  // Null until Create has made it; Draw and renderer() use it unchecked, so they may be called
  // only after that.
  std::unique_ptr<bench_gl::Context> context_;
  const Scene* scene_ = nullptr;
  GLsizei width_ = 0, height_ = 0;
  GLuint program_ = 0, vao_ = 0, texture_ = 0, framebuffer_ = 0;
  GLuint buffers_[2] = {0, 0};
  GLuint renderbuffers_[2] = {0, 0};
  GLint textured_ = -1, fogDensity_ = -1, fogColour_ = -1;
  std::string log_;
};
#endif

void BM_DemoFrameRawGl(benchmark::State& state) {
  const UINT w = static_cast<UINT>(state.range(0)), h = static_cast<UINT>(state.range(1));
#if TORVANE_HAVE_HAL
  // Declared before `frame`, which points into it, and so destroyed after it.
  Scene scene;
  std::string why;
  if (!RecordFrame(w, h, &scene, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  RawGlFrame frame;
  if (std::string e = frame.Create(scene, w, h); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  // A first frame outside the timing, as the devices' first frames upload
  // what stays.
  if (std::string e = frame.Draw(); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  for (auto _ : state) {
    if (std::string e = frame.Draw(); !e.empty()) {
      state.SkipWithError(e.c_str());
      return;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The thread setting holds for the whole process, so the label has to tell the results of
  // separate runs apart.
  state.SetLabel(frame.renderer() + ", LP_NUM_THREADS " + bench_gl::Context::LlvmpipeThreads());
#else
  (void)w;
  (void)h;
  state.SkipWithError("no OpenGL in this build");
#endif
}
// Real time, because the rasteriser's threads do work that the calling thread's CPU time would not
// show.
BENCHMARK(BM_DemoFrameRawGl)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
