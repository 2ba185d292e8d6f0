// The HAL back end: the fixed-function pipeline on OpenGL 3.3 core. Render
// targets and depth surfaces live in framebuffer objects, textures in GL
// textures, each known by its surface id and taken anew when the object
// level changed the bytes; vertex and index buffers live in GL buffers,
// known by their buffer ids, which take only the bytes written since they
// were last brought up to date (user memory and the vertices of software
// vertex processing stream through buffers of their own per draw). Sync
// writes what was drawn back into the surfaces' bytes, for locks, copies
// and presentation. OpenGL's error flags are read at the device's
// sync points and every framebuffer is checked when its attachments change:
// a failure loses the device rather than showing a wrong picture.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/front/front_primitives.h"
#include "platform/d3d8/hal/hal_context.h"
#include "platform/d3d8/hal/hal_program.h"
#include "platform/win32/windows.h"

namespace d3d8 {

namespace hal {

namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// Makes or deletes one object with `gen` or `del`, counted for LiveObjects.
template <typename F>
void Gen(F gen, GLuint* id) {
  gen(1, id);
  CountObjects(1);
}
template <typename F>
void Delete(F del, GLuint* id) {
  del(1, id);
  *id = 0;
  CountObjects(-1);
}

GLenum DepthInternalFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D16:
      return GL_DEPTH_COMPONENT16;
    case D3DFMT_D24X8:
      return GL_DEPTH_COMPONENT24;
    default:
      return GL_DEPTH24_STENCIL8;
  }
}

GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER:
      return GL_NEVER;
    case D3DCMP_LESS:
      return GL_LESS;
    case D3DCMP_EQUAL:
      return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
      return GL_LEQUAL;
    case D3DCMP_GREATER:
      return GL_GREATER;
    case D3DCMP_NOTEQUAL:
      return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
      return GL_SRC_ALPHA_SATURATE;
    default:
      return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT:
      return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return GL_MIN;
    case D3DBLENDOP_MAX:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

GLenum Mode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

bool Wide(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// Row-vector product a * b, summed in REF's order.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      out->m[i][j] =
          ((a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j]) + a.m[i][3] * b.m[3][j];
    }
  }
}

// The back end's calls, named in the log of a failure.
enum StepBit : unsigned { kClear = 1, kDraw = 2, kPresent = 4, kReadBack = 8, kReadFront = 16, kBreak = 32 };
constexpr const char* kStepNames[] = {"Clear", "Draw", "Present", "ReadBack", "ReadFront", "BreakOpenGl"};

class HalBackend final : public Backend {
 public:
  explicit HalBackend(std::unique_ptr<Context> context) : context_(std::move(context)) {
    ref_ = CreateRefBackend();
    Gen(glGenVertexArrays, &vao_);
    Gen(glGenBuffers, &vertexBuffer_);
    Gen(glGenBuffers, &indexBuffer_);
    glBindVertexArray(vao_);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glFrontFace(GL_CCW);
  }

  ~HalBackend() override {
    context_->MakeCurrent();
    programs_.reset();
    for (auto& [id, f] : framebuffers_) Delete(glDeleteFramebuffers, &f.fbo);
    for (auto& [id, s] : surfaces_) DeleteSurface(s);
    for (auto& [id, t] : textures_) Delete(glDeleteTextures, &t.texture);
    for (auto& [id, b] : buffers_) Delete(glDeleteBuffers, &b.name);
    if (front_ != 0) Delete(glDeleteTextures, &front_);
    if (readFramebuffer_ != 0) Delete(glDeleteFramebuffers, &readFramebuffer_);
    if (drawFramebuffer_ != 0) Delete(glDeleteFramebuffers, &drawFramebuffer_);
    Delete(glDeleteBuffers, &vertexBuffer_);
    Delete(glDeleteBuffers, &indexBuffer_);
    Delete(glDeleteVertexArrays, &vao_);
  }

  // Drawing needs no completing before the bytes are asked for (ReadBack).
  void Sync() override {}

  // OpenGL's error flags, and any framebuffer found incomplete since the
  // last sync point.
  bool Healthy(const char* where) override {
    if (failed_) return false;
    context_->MakeCurrent();
    std::string problem;
    // Each error flag once; a lost context may report one for ever.
    for (int i = 0; i < 8; ++i) {
      const GLenum e = glGetError();
      if (e == GL_NO_ERROR) break;
      char code[64];
      std::snprintf(code, sizeof code, "%s (0x%04X)", ErrorName(e), e);
      problem += (problem.empty() ? "OpenGL error " : ", ") + std::string(code);
    }
    if (!incomplete_.empty()) problem += (problem.empty() ? "" : "; ") + incomplete_;
    if (problem.empty()) {
      steps_ = 0;
      return true;
    }
    failed_ = true;
    std::string calls;
    for (std::size_t i = 0; i < std::size(kStepNames); ++i) {
      if (steps_ & (1u << i)) calls += (calls.empty() ? "" : ", ") + std::string(kStepNames[i]);
    }
    if (calls.empty()) calls = "none";
    OutputDebugStringA(("d3d8: " + problem + " found at " + where + " (HAL calls since the last check: " + calls +
                        "): the HAL device is lost\n")
                           .c_str());
    return false;
  }

  bool Finish() {
    context_->MakeCurrent();
    glFinish();
    return true;
  }

  bool Break() {
    Step(kBreak);
    context_->MakeCurrent();
    glEnable(0);  // GL_INVALID_ENUM
    return true;
  }

  void ReadBack(SurfaceData* data) override {
    auto it = std::find(dirty_.begin(), dirty_.end(), data);
    if (it == dirty_.end()) return;
    dirty_.erase(it);
    Step(kReadBack);
    context_->MakeCurrent();
    auto s = surfaces_.find(data->id);
    if (s != surfaces_.end() && s->second.texture != 0) ReadTexture(Picture(s->second), data);
    // The bytes now hold what the GL copy holds.
    if (s != surfaces_.end()) s->second.version = data->version;
  }

  bool Present(const PresentRequest& request) override {
    if (!context_->HasWindow() || request.count == 0) return false;
    Step(kPresent);
    context_->MakeCurrent();
    SurfaceData* first = request.backBuffers[0];
    Surface& back = Colour(first, true);
    const GLuint picture = Picture(back);
    // The picture fills the window, top row at the top, scaled as the CPU
    // devices' pictures are (nearest pixel).
    int width = 0, height = 0;
    context_->WindowSize(&width, &height);
    if (!AttachRead(picture)) return true;  // nothing shown; the next sync point loses the device
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, static_cast<GLint>(first->width), static_cast<GLint>(first->height), 0, height, width,
                      0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    context_->Swap(request.vsync ? 1 : 0);
    // The chain moves on.
    if (front_ == 0 || frontWidth_ != first->width || frontHeight_ != first->height) {
      if (front_ != 0) Delete(glDeleteTextures, &front_);
      front_ = NewTexture(first->width, first->height);
      frontWidth_ = first->width;
      frontHeight_ = first->height;
    }
    // A multisampled chain is discarded: its front buffer is a copy.
    if (request.copy || first->samples > 1) {
      if (!AttachRead(picture) || !AttachDraw(front_)) return true;
      glBlitFramebuffer(0, 0, static_cast<GLint>(first->width), static_cast<GLint>(first->height), 0, 0,
                        static_cast<GLint>(first->width), static_cast<GLint>(first->height), GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
      return true;
    }
    // Flip: the textures move one place toward the front. The back buffers'
    // bytes are now older than their GL copies, and their framebuffers name
    // other textures.
    GLuint oldFront = front_;
    for (UINT i = 0; i < request.count; ++i) {
      SurfaceData* data = request.backBuffers[i];
      Surface& s = Colour(data, true);
      if (i == 0) front_ = s.texture;
      s.texture = i + 1 < request.count ? Colour(request.backBuffers[i + 1], true).texture : oldFront;
      s.version = data->version;
      MarkDrawn(data);
      DropFramebuffers(data->id);
    }
    return true;
  }

  // The picture OpenGL drew (resolved there when multisampled) read into
  // `out` in one transfer; the surface's own bytes are read back only when
  // asked for.
  bool ReadPicture(SurfaceData* data, SurfaceData* out) override {
    if (std::find(dirty_.begin(), dirty_.end(), data) == dirty_.end()) return false;
    if (out->samples != 1 || !Wide(out->format) || out->format != data->format || out->width != data->width ||
        out->height != data->height || out->pitch != out->width * 4) {
      return false;
    }
    auto s = surfaces_.find(data->id);
    if (s == surfaces_.end() || s->second.texture == 0) return false;
    Step(kReadBack);
    context_->MakeCurrent();
    ReadTexture(Picture(s->second), out);
    return true;
  }

  void ReadFront(SurfaceData* front) override {
    if (front_ == 0 || frontWidth_ != front->width || frontHeight_ != front->height) return;
    Step(kReadFront);
    context_->MakeCurrent();
    ReadTexture(front_, front);
  }

  // Uploads and read-backs of surfaces that OpenGL cannot take or give
  // straight (other formats, samples) go through staging_ of one 32-bit
  // pixel each: it is grown here, to the largest such surface.
  HRESULT Reserve(const SurfaceData& surface) override {
    const bool straight = Wide(surface.format) && surface.samples <= 1 && surface.pitch == surface.width * 4;
    if (straight || IsDepthFormat(surface.format)) return D3D_OK;
    const std::size_t pixels = static_cast<std::size_t>(surface.width) * surface.height;
    if (pixels <= staging_.capacity()) return D3D_OK;
    try {
      staging_.reserve(pixels);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
      return E_OUTOFMEMORY;
    }
    return D3D_OK;
  }

  void Forget(std::uint64_t id) override {
    context_->MakeCurrent();
    dirty_.erase(std::remove_if(dirty_.begin(), dirty_.end(), [id](SurfaceData* d) { return d->id == id; }),
                 dirty_.end());
    DropFramebuffers(id);
    if (auto s = surfaces_.find(id); s != surfaces_.end()) {
      DeleteSurface(s->second);
      surfaces_.erase(s);
    }
    if (auto t = textures_.find(id); t != textures_.end()) {
      Delete(glDeleteTextures, &t->second.texture);
      textures_.erase(t);
    }
    if (auto b = buffers_.find(id); b != buffers_.end()) {
      Delete(glDeleteBuffers, &b->second.name);
      buffers_.erase(b);
    }
  }

  void Clear(const PipelineState& state, const RECT* rects, UINT count, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override {
    Step(kClear);
    context_->MakeCurrent();
    SurfaceData* target = state.target;
    // A clear of the whole target makes its old bytes irrelevant.
    bool whole = false;
    if (flags & D3DCLEAR_TARGET) {
      for (UINT i = 0; i < count; ++i) {
        if (rects[i].left <= 0 && rects[i].top <= 0 && rects[i].right >= static_cast<LONG>(target->width) &&
            rects[i].bottom >= static_cast<LONG>(target->height))
          whole = true;
      }
    }
    if (!BindTarget(state, !whole)) return;
    if (target->format == D3DFMT_X8R8G8B8) color |= 0xFF000000u;
    glClearColor(static_cast<float>((color >> 16) & 255) / 255.0f, static_cast<float>((color >> 8) & 255) / 255.0f,
                 static_cast<float>(color & 255) / 255.0f, static_cast<float>(color >> 24) / 255.0f);
    glClearDepth(z);
    glClearStencil(static_cast<GLint>(stencil & 255));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if ((flags & D3DCLEAR_ZBUFFER) && state.depth) mask |= GL_DEPTH_BUFFER_BIT;
    if ((flags & D3DCLEAR_STENCIL) && state.depth) mask |= GL_STENCIL_BUFFER_BIT;
    glEnable(GL_SCISSOR_TEST);
    for (UINT i = 0; i < count; ++i) {
      glScissor(rects[i].left, rects[i].top, rects[i].right - rects[i].left, rects[i].bottom - rects[i].top);
      glClear(mask);
    }
    MarkDrawn(target);
  }

  void Draw(const PipelineState& state, const DrawCall& call) override {
    if (call.primitiveCount == 0) return;
    Step(kDraw);
    context_->MakeCurrent();
    front::PrepareDraw(state, &fog_, &dc_);
    const VertexInput& in = call.vertices;
    const bool screen = (in.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    const VertexSource source = screen                                      ? VertexSource::kScreen
                                : state.rs[D3DRS_SOFTWAREVERTEXPROCESSING] ? VertexSource::kClip
                                                                            : VertexSource::kWorld;
    const Program* program = programs_->Get(MakeProgramKey(dc_, source, in.fvf));
    if (program == nullptr || !BindTarget(state, true)) return;

    glBindVertexArray(vao_);
    for (GLuint a = 0; a <= kAttrTex1; ++a) glDisableVertexAttribArray(a);
    glVertexAttrib4f(kAttrDiffuse, 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(kAttrSpecular, 0.0f, 0.0f, 0.0f, 0.0f);
    glVertexAttrib2f(kAttrTex0, 0.0f, 0.0f);
    glVertexAttrib2f(kAttrTex1, 0.0f, 0.0f);
    // Vertex v of the draw is vertex v + shift of the bound array buffer.
    const UINT n = static_cast<UINT>(front::VerticesFor(call.type, call.primitiveCount));
    std::int64_t shift = 0;
    if (call.vertexBuffer != nullptr && source != VertexSource::kClip) {
      BindCopy(GL_ARRAY_BUFFER, *call.vertexBuffer, &uploads_.vertices);
      PointAttributes(state, in, screen);
    } else {
      // Only the vertices the draw reads, [first, last], go.
      std::int64_t first = 0, last = 0;
      if (call.indices) {
        WORD lo = 0xFFFF, hi = 0;
        for (UINT i = 0; i < n; ++i) {
          lo = std::min(lo, call.indices[i]);
          hi = std::max(hi, call.indices[i]);
        }
        first = static_cast<std::int64_t>(lo) + call.baseVertex;
        last = static_cast<std::int64_t>(hi) + call.baseVertex;
      } else {
        first = call.firstVertex;
        last = static_cast<std::int64_t>(call.firstVertex) + n - 1;
      }
      if (first < 0 || last >= static_cast<std::int64_t>(in.count) || first > last) return;
      const UINT used = static_cast<UINT>(last - first + 1);
      glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
      if (source == VertexSource::kClip) {
        StreamClipVertices(state, in, static_cast<UINT>(first), used);
      } else {
        StreamVertices(state, in, static_cast<UINT>(first), used, screen);
      }
      shift = -first;
    }

    glUseProgram(program->id);
    SetUniforms(*program, state, source);
    SetRasterState(state, source);
    const GLenum mode = Mode(call.type);
    if (call.indices) {
      std::uintptr_t at = 0;  // the first index's offset in the bound element buffer
      if (call.indexBuffer != nullptr) {
        BindCopy(GL_ELEMENT_ARRAY_BUFFER, *call.indexBuffer, &uploads_.indices);
        at = static_cast<std::uintptr_t>(reinterpret_cast<const BYTE*>(call.indices) -
                                         call.indexBuffer->bytes.data());
      } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * 2, call.indices, GL_STREAM_DRAW);
        uploads_.indices += std::uint64_t{n} * 2;
      }
      glDrawElementsBaseVertex(mode, static_cast<GLsizei>(n), GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(at),
                               static_cast<GLint>(call.baseVertex + shift));
    } else {
      glDrawArrays(mode, static_cast<GLint>(call.firstVertex + shift), static_cast<GLsizei>(n));
    }
    MarkDrawn(state.target);
  }

  void ProcessVertices(const PipelineState& state, const VertexInput& src, UINT count, BYTE* dst,
                       UINT dstStride, DWORD dstFvf, DWORD flags) override {
    // Software vertex processing: REF's vertex stage, in memory the object
    // level owns.
    ref_->ProcessVertices(state, src, count, dst, dstStride, dstFvf, flags);
  }

  std::size_t ProgramCount() const { return programs_->size(); }
  const HalUploads& uploads() const { return uploads_; }

 private:
  // A render target (colour texture) or depth surface (renderbuffer).
  // A multisampled target draws into its renderbuffer and is resolved into
  // its texture.
  struct Surface {
    GLuint texture = 0;
    GLuint renderbuffer = 0;
    UINT samples = 1;
    UINT width = 0, height = 0;
    D3DFORMAT format = 0;
    std::uint64_t version = kNever;  // the bytes' version the GL copy holds
  };
  struct Framebuffer {
    GLuint fbo = 0;
    std::uint64_t colour = 0, depth = 0;
  };
  struct Texture {
    GLuint texture = 0;
    int width = 0, height = 0;
    std::uint64_t version = kNever;
  };
  // The GL copy of a vertex or index buffer.
  struct Buffer {
    GLuint name = 0;
    std::size_t size = 0;
    std::uint64_t version = kNever;  // the bytes' version it holds
  };

  // Binds the GL copy of `data` to `target`, made on first use, and brings
  // it up to date: nothing when it holds the bytes' version, the range
  // written since when it holds BufferData::since, else all of them.
  // `counter` adds the bytes handed over.
  void BindCopy(GLenum target, const BufferData& data, std::uint64_t* counter) {
    Buffer& b = buffers_[data.id];
    if (b.name == 0) Gen(glGenBuffers, &b.name);
    glBindBuffer(target, b.name);
    const std::size_t size = data.bytes.size();
    if (b.version == data.version && b.size == size) return;
    if (b.version == data.since && b.size == size && data.writtenFrom < data.writtenTo &&
        data.writtenTo <= size) {
      const std::size_t bytes = data.writtenTo - data.writtenFrom;
      glBufferSubData(target, static_cast<GLintptr>(data.writtenFrom), static_cast<GLsizeiptr>(bytes),
                      data.bytes.data() + data.writtenFrom);
      *counter += bytes;
    } else {
      glBufferData(target, static_cast<GLsizeiptr>(size), data.bytes.data(), GL_STATIC_DRAW);
      b.size = size;
      *counter += size;
    }
    b.version = data.version;
  }

  static void DeleteSurface(Surface& s) {
    if (s.texture) Delete(glDeleteTextures, &s.texture);
    if (s.renderbuffer) Delete(glDeleteRenderbuffers, &s.renderbuffer);
    s.texture = s.renderbuffer = 0;
  }

  // The GL copy of a colour surface, its bytes taken when they changed (and
  // `load` asks for them).
  Surface& Colour(SurfaceData* data, bool load) {
    Surface& s = surfaces_[data->id];
    if (data->samples > 1) {
      if (s.renderbuffer == 0 || s.width != data->width || s.height != data->height) {
        DropFramebuffers(data->id);
        DeleteSurface(s);
        Gen(glGenRenderbuffers, &s.renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(data->samples), GL_RGBA8,
                                         static_cast<GLsizei>(data->width), static_cast<GLsizei>(data->height));
        s.texture = NewTexture(data->width, data->height);
        s.width = data->width;
        s.height = data->height;
        s.format = data->format;
        s.samples = data->samples;
        // Its bytes are zero, and nothing but drawing writes it.
        if (AttachDrawRenderbuffer(s.renderbuffer)) {
          glDisable(GL_SCISSOR_TEST);
          glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
          glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
          glClear(GL_COLOR_BUFFER_BIT);
        }
      }
      s.version = data->version;
      return s;
    }
    if (s.texture == 0 || s.width != data->width || s.height != data->height) {
      DropFramebuffers(data->id);
      DeleteSurface(s);
      Gen(glGenTextures, &s.texture);
      glBindTexture(GL_TEXTURE_2D, s.texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(data->width),
                   static_cast<GLsizei>(data->height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      s.width = data->width;
      s.height = data->height;
      s.format = data->format;
      s.version = kNever;
    }
    if (s.version != data->version) {
      if (load) {
        glBindTexture(GL_TEXTURE_2D, s.texture);
        uploads_.texels += std::uint64_t{data->width} * data->height * 4;
        if (Wide(data->format) && data->pitch == data->width * 4) {
          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(data->width),
                          static_cast<GLsizei>(data->height), GL_BGRA, GL_UNSIGNED_BYTE, data->bytes.data());
        } else {
          staging_.resize(static_cast<std::size_t>(data->width) * data->height);
          const UINT bytes = FormatBytes(data->format);
          for (UINT y = 0; y < data->height; ++y) {
            for (UINT x = 0; x < data->width; ++x) {
              staging_[static_cast<std::size_t>(y) * data->width + x] =
                  ReadPixel(data->format, data->Row(y) + static_cast<std::size_t>(x) * bytes);
            }
          }
          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(data->width),
                          static_cast<GLsizei>(data->height), GL_BGRA, GL_UNSIGNED_BYTE, staging_.data());
        }
      }
      s.version = data->version;
    }
    return s;
  }

  Surface& Depth(SurfaceData* data) {
    Surface& s = surfaces_[data->id];
    if (s.renderbuffer == 0 || s.width != data->width || s.height != data->height || s.format != data->format) {
      DropFramebuffers(data->id);
      DeleteSurface(s);
      Gen(glGenRenderbuffers, &s.renderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, data->samples > 1 ? static_cast<GLsizei>(data->samples) : 0,
                                       DepthInternalFormat(data->format), static_cast<GLsizei>(data->width),
                            static_cast<GLsizei>(data->height));
      s.width = data->width;
      s.height = data->height;
      s.format = data->format;
      s.version = kNever;  // not cleared yet
    }
    return s;
  }

  // Binds the framebuffer of the state's target and depth surface; FALSE
  // when OpenGL cannot render to them.
  bool BindTarget(const PipelineState& state, bool load) {
    SurfaceData* target = state.target;
    Surface& colour = Colour(target, load);
    const std::uint64_t depthId = state.depth ? state.depth->id : 0;
    Surface* depth = state.depth ? &Depth(state.depth) : nullptr;
    auto key = std::make_pair(target->id, depthId);
    auto it = framebuffers_.find(key);
    bool fresh = false;
    if (it == framebuffers_.end()) {
      Framebuffer f;
      f.colour = target->id;
      f.depth = depthId;
      Gen(glGenFramebuffers, &f.fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
      if (colour.samples > 1) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour.renderbuffer);
      } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour.texture, 0);
      }
      if (depth) {
        const GLenum point =
            state.depth->format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, depth->renderbuffer);
      }
      it = framebuffers_.emplace(key, f).first;
      fresh = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, it->second.fbo);
    if (fresh && !Complete(GL_FRAMEBUFFER, "the render target")) return false;
    if (depth && depth->version == kNever) {
      // A new depth surface holds zeros, as the CPU devices' do.
      depth->version = 0;
      glDisable(GL_SCISSOR_TEST);
      glDepthMask(GL_TRUE);
      glStencilMask(0xFF);
      glClearDepth(0.0);
      glClearStencil(0);
      glClear(GL_DEPTH_BUFFER_BIT | (state.depth->format == D3DFMT_D24S8 ? GL_STENCIL_BUFFER_BIT : 0));
    }
    glViewport(0, 0, static_cast<GLsizei>(target->width), static_cast<GLsizei>(target->height));
    return true;
  }

  void MarkDrawn(SurfaceData* target) {
    if (std::find(dirty_.begin(), dirty_.end(), target) == dirty_.end()) dirty_.push_back(target);
  }

  // Deletes the framebuffers that have the surface `id` attached.
  void DropFramebuffers(std::uint64_t id) {
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
      if (it->second.colour == id || it->second.depth == id) {
        Delete(glDeleteFramebuffers, &it->second.fbo);
        it = framebuffers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Step(StepBit step) { steps_ |= step; }

  // TRUE when the framebuffer bound to `target`, whose attachments just
  // changed, can be drawn to or read; the first one that cannot is kept
  // for the next sync point, which loses the device.
  bool Complete(GLenum target, const char* what) {
    const GLenum status = glCheckFramebufferStatus(target);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    if (incomplete_.empty()) {
      char text[96];
      std::snprintf(text, sizeof text, "framebuffer of %s incomplete (0x%04X)", what, status);
      incomplete_ = text;
    }
    return false;
  }

  // The framebuffers that blits and reads attach single textures or
  // renderbuffers to; FALSE when the result is incomplete.
  bool AttachRead(GLuint texture) {
    if (readFramebuffer_ == 0) Gen(glGenFramebuffers, &readFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return Complete(GL_READ_FRAMEBUFFER, "a read");
  }
  bool AttachDraw(GLuint texture) {
    if (drawFramebuffer_ == 0) Gen(glGenFramebuffers, &drawFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return Complete(GL_DRAW_FRAMEBUFFER, "a copy");
  }

  bool AttachReadRenderbuffer(GLuint renderbuffer) {
    if (readFramebuffer_ == 0) Gen(glGenFramebuffers, &readFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return Complete(GL_READ_FRAMEBUFFER, "a multisampled read");
  }
  bool AttachDrawRenderbuffer(GLuint renderbuffer) {
    if (drawFramebuffer_ == 0) Gen(glGenFramebuffers, &drawFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    return Complete(GL_DRAW_FRAMEBUFFER, "a multisampled target");
  }

  // A new RGBA texture of zeros, sampled by nearest texel.
  GLuint NewTexture(UINT width, UINT height) {
    GLuint t = 0;
    Gen(glGenTextures, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    std::vector<std::uint32_t> zero(static_cast<std::size_t>(width) * height, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, zero.data());
    uploads_.texels += zero.size() * 4;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
  }

  // The picture of a colour surface as a single-sampled texture: its own,
  // or a multisampled one's resolved into its texture.
  GLuint Picture(Surface& s) {
    if (s.samples <= 1) return s.texture;
    if (!AttachReadRenderbuffer(s.renderbuffer) || !AttachDraw(s.texture)) return s.texture;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, static_cast<GLint>(s.width), static_cast<GLint>(s.height), 0, 0,
                      static_cast<GLint>(s.width), static_cast<GLint>(s.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return s.texture;
  }

  // Copies the colour texture `texture` into `data`'s bytes.
  void ReadTexture(GLuint texture, SurfaceData* data) {
    if (!AttachRead(texture)) return;
    if (data->samples == 1 && Wide(data->format) && data->pitch == data->width * 4) {
      glReadPixels(0, 0, static_cast<GLsizei>(data->width), static_cast<GLsizei>(data->height), GL_BGRA,
                   GL_UNSIGNED_BYTE, data->bytes.data());
      return;
    }
    // Through 32-bit staging. A multisampled surface has each sample of a
    // pixel take the resolved value, so that resolving the bytes again gives
    // it back unchanged.
    staging_.resize(static_cast<std::size_t>(data->width) * data->height);
    glReadPixels(0, 0, static_cast<GLsizei>(data->width), static_cast<GLsizei>(data->height), GL_BGRA,
                 GL_UNSIGNED_BYTE, staging_.data());
    const UINT bytes = FormatBytes(data->format);
    for (UINT y = 0; y < data->height; ++y) {
      for (UINT x = 0; x < data->width; ++x) {
        for (UINT k = 0; k < data->samples; ++k) {
          WritePixel(data->format, data->Row(y) + (static_cast<std::size_t>(x) * data->samples + k) * bytes,
                     staging_[static_cast<std::size_t>(y) * data->width + x]);
        }
      }
    }
  }

  // Uploads vertices [first, first + count) of a hardware-read format into
  // the bound array buffer and points the attributes at them.
  void StreamVertices(const PipelineState& state, const VertexInput& in, UINT first, UINT count, bool screen) {
    const std::size_t bytes = static_cast<std::size_t>(count) * in.stride;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes),
                 in.data + static_cast<std::size_t>(first) * in.stride, GL_STREAM_DRAW);
    uploads_.vertices += bytes;
    PointAttributes(state, in, screen);
  }

  // Points the attributes at vertices of `in`'s format in the bound array
  // buffer, from its start.
  void PointAttributes(const PipelineState& state, const VertexInput& in, bool screen) {
    const front::VertexLayout layout = front::MakeLayout(in.fvf);
    const auto stride = static_cast<GLsizei>(in.stride);
    auto at = [](int offset) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)); };
    glEnableVertexAttribArray(kAttrPosition);
    glVertexAttribPointer(kAttrPosition, screen ? 4 : 3, GL_FLOAT, GL_FALSE, stride, at(0));
    if (layout.diffuse >= 0) {
      glEnableVertexAttribArray(kAttrDiffuse);
      glVertexAttribPointer(kAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.diffuse));
    }
    if (layout.specular >= 0) {
      glEnableVertexAttribArray(kAttrSpecular);
      glVertexAttribPointer(kAttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.specular));
    }
    for (int s = 0; s < kStages; ++s) {
      const int set = static_cast<int>(state.tss[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
      if (set < layout.texCount) {
        glEnableVertexAttribArray(kAttrTex0 + s);
        glVertexAttribPointer(kAttrTex0 + s, 2, GL_FLOAT, GL_FALSE, stride, at(layout.tex + 8 * set));
      }
    }
  }

  // Software vertex processing: REF's vertex stage gives clip-space
  // vertices with their colours and texture coordinates.
  void StreamClipVertices(const PipelineState& state, const VertexInput& in, UINT first, UINT count) {
    constexpr int kFloats = 12;  // x y z w, r g b a (0..255), u0 v0, u1 v1
    clip_.resize(static_cast<std::size_t>(count) * kFloats);
    front::VertexStage stage;
    stage.Begin(dc_, in);
    for (UINT i = 0; i < count; ++i) {
      unsigned code = 0;
      const front::ClipVertex& v = stage.Clip(first + i, &code);
      float* out = clip_.data() + static_cast<std::size_t>(i) * kFloats;
      out[0] = v.x;
      out[1] = v.y;
      out[2] = v.z;
      out[3] = v.w;
      out[4] = v.a[front::kAttrColour + 2];
      out[5] = v.a[front::kAttrColour + 1];
      out[6] = v.a[front::kAttrColour];
      out[7] = v.a[front::kAttrColour + 3];
      for (int t = 0; t < 4; ++t) out[8 + t] = v.a[front::kAttrTex0 + t];
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(clip_.size() * sizeof(float)), clip_.data(),
                 GL_STREAM_DRAW);
    uploads_.vertices += clip_.size() * sizeof(float);
    constexpr GLsizei stride = kFloats * sizeof(float);
    auto at = [](int floats) {
      return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(floats * sizeof(float)));
    };
    glEnableVertexAttribArray(kAttrPosition);
    glVertexAttribPointer(kAttrPosition, 4, GL_FLOAT, GL_FALSE, stride, at(0));
    glEnableVertexAttribArray(kAttrDiffuse);
    glVertexAttribPointer(kAttrDiffuse, 4, GL_FLOAT, GL_FALSE, stride, at(4));
    glEnableVertexAttribArray(kAttrTex0);
    glVertexAttribPointer(kAttrTex0, 2, GL_FLOAT, GL_FALSE, stride, at(8));
    glEnableVertexAttribArray(kAttrTex1);
    glVertexAttribPointer(kAttrTex1, 2, GL_FLOAT, GL_FALSE, stride, at(10));
  }

  // Binds the texture of stage `s` (a GL copy, uploaded when it changed).
  void BindTexture(int s, const TextureView& view) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
    if (view.texels == nullptr) {
      glBindTexture(GL_TEXTURE_2D, 0);
      return;
    }
    Texture& t = textures_[view.id];
    if (t.texture == 0 || t.width != view.width || t.height != view.height) {
      if (t.texture == 0) Gen(glGenTextures, &t.texture);
      glBindTexture(GL_TEXTURE_2D, t.texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, view.width, view.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      t.width = view.width;
      t.height = view.height;
      t.version = kNever;
    }
    glBindTexture(GL_TEXTURE_2D, t.texture);
    if (t.version != view.version) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, view.width, view.height, GL_BGRA, GL_UNSIGNED_BYTE, view.texels);
      uploads_.texels += static_cast<std::uint64_t>(view.width) * view.height * 4;
      t.version = view.version;
    }
  }

  void SetUniforms(const Program& p, const PipelineState& state, VertexSource source) {
    const SurfaceData* target = state.target;
    glUniform2f(p.target, 2.0f / static_cast<float>(target->width), 2.0f / static_cast<float>(target->height));
    const D3DVIEWPORT8& vp = state.viewport;
    glUniform4f(p.viewport, static_cast<float>(vp.X), static_cast<float>(vp.Y),
                static_cast<float>(vp.Width) * 0.5f, static_cast<float>(vp.Height) * 0.5f);
    if (source == VertexSource::kWorld) {
      D3DMATRIX wv, wvp;
      Multiply(state.world, state.view, &wv);
      Multiply(wv, state.projection, &wvp);
      // D3D's row vectors times the matrix equal OpenGL's column-major
      // matrix (the same numbers) times column vectors.
      glUniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp.m[0][0]);
      const DWORD a = state.rs[D3DRS_AMBIENT];
      glUniform4i(p.ambient, static_cast<GLint>((a >> 16) & 255), static_cast<GLint>((a >> 8) & 255),
                  static_cast<GLint>(a & 255), static_cast<GLint>(a >> 24));
      glUniform4i(p.material, static_cast<GLint>(state.rs[D3DRS_AMBIENTMATERIALSOURCE]),
                  static_cast<GLint>(state.rs[D3DRS_EMISSIVEMATERIALSOURCE]),
                  static_cast<GLint>(state.rs[D3DRS_DIFFUSEMATERIALSOURCE]), state.rs[D3DRS_COLORVERTEX] ? 1 : 0);
    }
    const front::PixelConfig& pc = dc_.pixel;
    for (int s = 0; s < kStages; ++s) {
      const TextureView view = s < pc.stages ? pc.stage[s].texture : TextureView{};
      BindTexture(s, view);
      glUniform2i(p.texSize[s], view.width, view.height);
    }
    glActiveTexture(GL_TEXTURE0);
    const DWORD f = pc.textureFactor;
    glUniform4i(p.factor, static_cast<GLint>((f >> 16) & 255), static_cast<GLint>((f >> 8) & 255),
                static_cast<GLint>(f & 255), static_cast<GLint>(f >> 24));
    glUniform1i(p.alphaRef, pc.alphaRef);
    glUniform3f(p.fog, pc.fogDensity, pc.fogStart, pc.fogEnd);
    glUniform4i(p.fogColour, pc.fogR, pc.fogG, pc.fogB, 255);
  }

  void SetRasterState(const PipelineState& state, VertexSource source) {
    const front::PixelConfig& pc = dc_.pixel;
    // Depth: REF clamps pre-transformed depths instead of clipping them.
    if (source == VertexSource::kScreen) {
      glEnable(GL_DEPTH_CLAMP);
      glDepthRange(0.0, 1.0);
    } else {
      glDisable(GL_DEPTH_CLAMP);
      glDepthRange(state.viewport.MinZ, state.viewport.MaxZ);
    }
    if (pc.depthTest || pc.depthWrite) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(pc.depthTest ? CompareFunc(pc.depthFunc) : GL_ALWAYS);
      glDepthMask(pc.depthWrite ? GL_TRUE : GL_FALSE);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    glDisable(GL_STENCIL_TEST);
    // Culling: screen y runs down here and up in OpenGL's window space, so
    // a clockwise triangle on the screen is counter-clockwise to OpenGL.
    if (dc_.cull == D3DCULL_CW || dc_.cull == D3DCULL_CCW) {
      glEnable(GL_CULL_FACE);
      glCullFace(dc_.cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    } else {
      glDisable(GL_CULL_FACE);
    }
    glPolygonMode(GL_FRONT_AND_BACK,
                  dc_.fill == D3DFILL_POINT ? GL_POINT : (dc_.fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL));
    if (pc.blend) {
      DWORD src, dst;
      d3d8::BlendFactors(pc.srcBlend, pc.destBlend, &src, &dst);
      glEnable(GL_BLEND);
      glBlendFunc(BlendFactor(src), BlendFactor(dst));
      glBlendEquation(BlendEquation(pc.blendOp));
    } else {
      glDisable(GL_BLEND);
    }
    glColorMask((pc.writeMask & D3DCOLORWRITEENABLE_RED) ? GL_TRUE : GL_FALSE,
                (pc.writeMask & D3DCOLORWRITEENABLE_GREEN) ? GL_TRUE : GL_FALSE,
                (pc.writeMask & D3DCOLORWRITEENABLE_BLUE) ? GL_TRUE : GL_FALSE,
                (pc.writeMask & D3DCOLORWRITEENABLE_ALPHA) ? GL_TRUE : GL_FALSE);
    // Pixels outside the viewport are never written.
    glEnable(GL_SCISSOR_TEST);
    glScissor(dc_.clipX0, dc_.clipY0, std::max(0, dc_.clipX1 - dc_.clipX0), std::max(0, dc_.clipY1 - dc_.clipY0));
  }

  std::unique_ptr<Context> context_;
  std::unique_ptr<ProgramCache> programs_ = std::make_unique<ProgramCache>();
  std::unique_ptr<Backend> ref_;
  GLuint vao_ = 0, vertexBuffer_ = 0, indexBuffer_ = 0;
  GLuint readFramebuffer_ = 0, drawFramebuffer_ = 0;
  GLuint front_ = 0;  // the front buffer, after a present into the window
  UINT frontWidth_ = 0, frontHeight_ = 0;
  std::unordered_map<std::uint64_t, Surface> surfaces_;
  std::unordered_map<std::uint64_t, Texture> textures_;
  std::unordered_map<std::uint64_t, Buffer> buffers_;  // by buffer id
  HalUploads uploads_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, Framebuffer> framebuffers_;
  std::vector<SurfaceData*> dirty_;
  unsigned steps_ = 0;  // the calls made since the last sync point, for the log
  std::string incomplete_;         // the first framebuffer found incomplete
  bool failed_ = false;            // a failure was found (and logged)
  std::vector<std::uint32_t> staging_;
  std::vector<float> clip_;
  front::DrawContext dc_;
  front::FogCache fog_;
};

}  // namespace

}  // namespace hal

HRESULT CreateHalBackend(HWND window, bool debugOutput, std::unique_ptr<Backend>* out) {
  std::string why;
  winsys::NativeWindow native;
  const bool onWindow = window != nullptr && winsys::GetNativeWindow(window, &native);
  std::unique_ptr<hal::Context> context =
      hal::Context::Create(onWindow ? &native : nullptr, debugOutput, &why);
  if (!context) {
    OutputDebugStringA(("d3d8: no OpenGL context for the HAL: " + why + "\n").c_str());
    return D3DERR_NOTAVAILABLE;
  }
  if (context->HasWindow()) OutputDebugStringA("d3d8: the HAL presents into its window with OpenGL\n");
  *out = std::make_unique<hal::HalBackend>(std::move(context));
  return D3D_OK;
}

bool BreakHalBackend(Backend* backend) {
  auto* hal = dynamic_cast<hal::HalBackend*>(backend);
  return hal != nullptr && hal->Break();
}

bool FinishHalBackend(Backend* backend) {
  auto* hal = dynamic_cast<hal::HalBackend*>(backend);
  return hal != nullptr && hal->Finish();
}

bool CountHalUploads(Backend* backend, HalUploads* out) {
  auto* hal = dynamic_cast<hal::HalBackend*>(backend);
  if (hal == nullptr) return false;
  *out = hal->uploads();
  return true;
}

}  // namespace d3d8
