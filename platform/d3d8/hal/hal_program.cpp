// Generated fixed-function programs. The fragment program repeats REF's
// pixel pipeline in integers (texel addressing, bilinear weights with 8
// fractional bits, the stage operations, alpha test, table fog), so that
// the HAL's pictures differ from REF's only where floating-point
// interpolation rounds the other way; blending is left to OpenGL.
#include "platform/d3d8/hal/hal_program.h"

#include "platform/d3d8/hal/hal_context.h"

#include <cstdio>
#include <vector>

#include "platform/win32/windows.h"

namespace d3d8::hal {

namespace {

// Byte positions in ProgramKey::bytes.
enum : int {
  // The first eight bytes describe the whole draw; kStage0 is therefore 8.
  kSource,
  kHasDiffuse,
  kHasSpecular,
  kLighting,
  kGouraud,
  kStageCount,
  kAlphaFunc,  // 0: no alpha test
  kFogMode,
  kStage0,  // kStageBytes per stage
};
enum : int {
  // One stage's block is 13 bytes, with offsets relative to its start: stage 0 begins at byte 8,
  // stage 1 at 8 + 13 = 21. A new entry goes before kStageBytes, which has to stay last because it
  // is the size.
  kColorOp,
  kAlphaOp,
  kColorArg1,
  kColorArg2,
  kAlphaArg1,
  kAlphaArg2,
  kTexture,
  kPassColour,
  kPassAlpha,
  kMagLinear,
  kMinLinear,
  kAddressU,
  kAddressV,
  kStageBytes
};
static_assert(kStage0 + kStages * kStageBytes <= 40, "the key holds every stage");

// Saturates instead of truncating: 256 becomes 255, not 0. A wrapped 0 would change the meaning of
// bytes such as kAlphaFunc, where 0 means no test.
std::uint8_t Byte(DWORD v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); }

}  // namespace

// Collects just what changes the text of the two shaders. Values that vary without changing the
// text, such as the alpha reference, the texture factor, fog distances and texture sizes, are
// uniforms, so changing them needs no new program. Anything the shader text comes to depend on
// must be added here, or two different draws would share one program.
ProgramKey MakeProgramKey(const front::DrawContext& dc, VertexSource source, DWORD fvf) {
  ProgramKey k;
  auto& b = k.bytes;
  const front::PixelConfig& pc = dc.pixel;
  b[kSource] = static_cast<std::uint8_t>(source);
  // Vertices in clip space bring a finished colour, so the vertex format is not consulted for
  // them.
  if (source != VertexSource::kClip) {
    b[kHasDiffuse] = (fvf & D3DFVF_DIFFUSE) ? 1 : 0;
    b[kHasSpecular] = (fvf & D3DFVF_SPECULAR) ? 1 : 0;
    b[kLighting] = source == VertexSource::kWorld && dc.state->rs[D3DRS_LIGHTING] != 0 ? 1 : 0;
  }
  b[kGouraud] = dc.gouraud ? 1 : 0;
  b[kStageCount] = static_cast<std::uint8_t>(pc.stages);
  b[kAlphaFunc] = pc.alphaTest ? Byte(pc.alphaFunc) : 0;
  b[kFogMode] = Byte(pc.fogMode);
  for (int s = 0; s < pc.stages; ++s) {
    const front::StageConfig& st = pc.stage[s];
    std::uint8_t* p = &b[kStage0 + s * kStageBytes];
    p[kColorOp] = Byte(st.colorOp);
    p[kAlphaOp] = Byte(st.alphaOp);
    p[kColorArg1] = Byte(st.colorArg1);
    p[kColorArg2] = Byte(st.colorArg2);
    p[kAlphaArg1] = Byte(st.alphaArg1);
    p[kAlphaArg2] = Byte(st.alphaArg2);
    p[kTexture] = st.texture.texels != nullptr ? 1 : 0;
    p[kPassColour] = st.passColour ? 1 : 0;
    p[kPassAlpha] = st.passAlpha ? 1 : 0;
    // Filters and address modes count only with a texture. Leaving them out otherwise lets draws
    // that differ just in unused sampler state share a program.
    if (p[kTexture]) {
      p[kMagLinear] = st.magFilter == D3DTEXF_LINEAR ? 1 : 0;
      p[kMinLinear] = st.minFilter == D3DTEXF_LINEAR ? 1 : 0;
      p[kAddressU] = Byte(st.addressU);
      p[kAddressV] = Byte(st.addressV);
    }
  }
  return k;
}

// The text depends on the key alone. The attribute locations 0 to 4 and the uniform names are a
// contract with the code that binds vertex data and with ProgramCache::Get, which looks the
// uniforms up by name.
std::string VertexShaderText(const ProgramKey& key) {
  const auto& b = key.bytes;
  const auto source = static_cast<VertexSource>(b[kSource]);
  std::string s =
      "#version 330 core\n"
      "layout(location = 0) in vec4 aPosition;\n"
      "layout(location = 1) in vec4 aDiffuse;\n"
      "layout(location = 2) in vec4 aSpecular;\n"
      "layout(location = 3) in vec2 aTex0;\n"
      "layout(location = 4) in vec2 aTex1;\n"
      // 2 / width, 2 / height of the target.
      "uniform vec2 uTarget;\n"
      // The viewport: x, y, width / 2, height / 2.
      "uniform vec4 uViewport;\n"
      "uniform mat4 uWVP;\n"
      "uniform ivec4 uAmbient;\n"
      // Material sources of ambient, emissive and diffuse; colour vertex.
      "uniform ivec4 uMaterial;\n"
      "out vec4 vColour;\n"
      "flat out vec4 vFlat;\n"
      "out vec2 vTex0;\n"
      "out vec2 vTex1;\n";
  // Source picks a material colour per vertex: 1 is the diffuse colour, 2 the specular. A colour
  // the vertex format lacks gets no line of its own, so asking for it ends at the final return and
  // yields zero.
  if (b[kLighting]) {
    s += "ivec4 Source(int which, ivec4 diffuse, ivec4 specular) {\n"
         "  if (uMaterial.w == 0) return ivec4(0);\n";
    if (b[kHasDiffuse]) s += "  if (which == 1) return diffuse;\n";
    if (b[kHasSpecular]) s += "  if (which == 2) return specular;\n";
    s += "  return ivec4(0);\n}\n";
  }
  s += "void main() {\n";
  // Screen vertices carry 1 / w in aPosition.w. Position is turned into normalised coordinates and
  // multiplied by w, so that OpenGL's division restores it while colours and texture coordinates
  // still interpolate in perspective. On a target 640 wide, x = 319.5 gives 320 * 2 / 640 - 1 = 0,
  // the middle. y is not flipped: row 0 lands near -1, OpenGL's bottom row.
  if (source == VertexSource::kScreen) {
    // Pixel centres sit on integer coordinates; OpenGL's at +0.5.
    s += "  float w = 1.0 / aPosition.w;\n"
         "  gl_Position = vec4(((aPosition.x + 0.5) * uTarget.x - 1.0) * w,\n"
         "                     ((aPosition.y + 0.5) * uTarget.y - 1.0) * w,\n"
         "                     (2.0 * aPosition.z - 1.0) * w, w);\n";
  } else {
    // Both kinds end in clip space and share the viewport mapping below. Example: target 640 x
    // 480, full viewport (0, 0, 320, 240), clip y = 1 and w = 1. Then -240 + 240.5 = 0.5, times 2
    // / 480, minus 1, is the centre of row 0. The minus sign on uViewport.w turns clip space's
    // upward y into rows counted downward, the same orientation as for screen vertices.
    if (source == VertexSource::kWorld) {
      s += "  vec4 clip = uWVP * vec4(aPosition.xyz, 1.0);\n";
    } else {
      s += "  vec4 clip = aPosition;\n";
    }
    // The viewport mapping of x and y, linear in (x, w): depth goes
    // through glDepthRange(MinZ, MaxZ) and is clipped to 0 <= z <= w.
    s += "  gl_Position = vec4(uTarget.x * (uViewport.z * clip.x + (uViewport.x + uViewport.z + 0.5) * clip.w) "
         "- clip.w,\n"
         "                     uTarget.y * (-uViewport.w * clip.y + (uViewport.y + uViewport.w + 0.5) * clip.w) "
         "- clip.w,\n"
         "                     2.0 * clip.z - clip.w, clip.w);\n";
  }
  // Colours travel as 0..255 in red, green, blue, alpha order.
  if (source == VertexSource::kClip) {
    // This colour is in 0..255 already; scaling it again as in the other branch would saturate it.
    s += "  vec4 c = aDiffuse;\n";
  } else {
    // Adding 0.5 before floor recovers the exact byte from its normalised value, e.g. 128 / 255
    // back to 128. Without a vertex colour the vertex is opaque white.
    s += b[kHasDiffuse] ? "  vec4 c = floor(aDiffuse * 255.0 + 0.5);\n" : "  vec4 c = vec4(255.0);\n";
  }
  // The lit colour is ambient light times the ambient source plus the emissive source; the diffuse
  // source gives only alpha. Adding 127 rounds the integer division: light 128 on a source of 255
  // gives (32640 + 127) / 255 = 128. With 200 emissive the sum, 328, is cut to 255.
  if (b[kLighting]) {
    s += "  ivec4 d = ivec4(c);\n"
         "  ivec4 sp = ivec4(floor(aSpecular * 255.0 + 0.5));\n"
         "  ivec4 amb = Source(uMaterial.x, d, sp), emi = Source(uMaterial.y, d, sp), "
         "dif = Source(uMaterial.z, d, sp);\n"
         "  ivec3 rgb = min((uAmbient.rgb * amb.rgb + 127) / 255 + emi.rgb, ivec3(255));\n"
         "  c = vec4(vec3(rgb), float(dif.a));\n";
  }
  // The same colour leaves twice, interpolated and flat; the fragment shader reads one of them,
  // chosen by kGouraud.
  s += "  vColour = c;\n"
       "  vFlat = c;\n"
       "  vTex0 = aTex0;\n"
       "  vTex1 = aTex1;\n"
       "}\n";
  return s;
}

namespace {

// Turns a D3DTA argument into an expression over the locals of the generated main(): diffuse, tex
// and cur. Selectors without a case of their own, D3DTA_CURRENT among them, read cur.
std::string ArgumentText(std::uint8_t arg) {
  std::string v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      v = "diffuse";
      break;
    case D3DTA_TEXTURE:
      v = "tex";
      break;
    case D3DTA_TFACTOR:
      v = "uFactor";
      break;
    case D3DTA_SPECULAR:
      v = "ivec4(0)";
      break;
    default:
      v = "cur";
      break;
  }
  // Modifiers wrap the expression from the inside out. Diffuse with both becomes
  // ivec4(((ivec4(255) - diffuse)).a), that is 255 - alpha in all four channels.
  if (arg & D3DTA_COMPLEMENT) v = "(ivec4(255) - " + v + ")";
  if (arg & D3DTA_ALPHAREPLICATE) v = "ivec4((" + v + ").a)";
  return v;
}

std::string Number(int v) { return std::to_string(v); }

}  // namespace

// Writes fixed helper functions, then a main() unrolled for this key: one block per stage, then
// alpha test, then fog. Operation, compare and address codes are written in as literal numbers, so
// the helpers' if chains run on constants. The numbers tested in Operate, Compare and Address must
// therefore match the Direct3D values stored in the key.
std::string FragmentShaderText(const ProgramKey& key) {
  const auto& b = key.bytes;
  // Mul255 is a rounded division by 255 made of shifts: 128 * 255 + 128 = 32768, plus 128, shifted
  // by 8, gives 128. PosMod keeps negative indices in range: -1 with size 4 gives 3. Address mode
  // 2 mirrors: with size 4, index 4 maps to 3 and index 5 to 2. TexelCoord limits coordinates to
  // 2^30 either way so that the conversion to int stays defined. In SampleLinear the four weights
  // add up to 65536, hence adding 32768 and shifting by 16 to round.
  std::string s =
      "#version 330 core\n"
      "in vec4 vColour;\n"
      "flat in vec4 vFlat;\n"
      "in vec2 vTex0;\n"
      "in vec2 vTex1;\n"
      "uniform sampler2D uTexture0;\n"
      "uniform sampler2D uTexture1;\n"
      "uniform ivec2 uTexSize0;\n"
      "uniform ivec2 uTexSize1;\n"
      "uniform ivec4 uFactor;\n"
      "uniform int uAlphaRef;\n"
      // Fog: density, start, end.
      "uniform vec3 uFog;\n"
      "uniform ivec4 uFogColour;\n"
      "out vec4 oColour;\n"
      "ivec4 Mul255(ivec4 a, ivec4 b) { ivec4 t = a * b + 128; return (t + (t >> 8)) >> 8; }\n"
      "ivec3 Mul255(ivec3 a, ivec3 b) { ivec3 t = a * b + 128; return (t + (t >> 8)) >> 8; }\n"
      "int Mul255(int a, int b) { int t = a * b + 128; return (t + (t >> 8)) >> 8; }\n"
      "ivec4 Clamp255(ivec4 v) { return clamp(v, 0, 255); }\n"
      "int Clamp255(int v) { return clamp(v, 0, 255); }\n"
      "ivec4 Channels(vec4 v) { return ivec4(clamp(v, 0.0, 255.0) + 0.5); }\n"
      // i mod size for any sign of i, without a negative operand of %.
      "int PosMod(int i, int size) { return i >= 0 ? i % size : (size - 1) - ((-i - 1) % size); }\n"
      "int Address(int i, int size, int mode) {\n"
      "  if (mode == 3 || mode == 4) return clamp(i, 0, size - 1);\n"
      "  if (mode == 2) { int m = PosMod(i, 2 * size); return m < size ? m : 2 * size - 1 - m; }\n"
      "  return PosMod(i, size);\n"
      "}\n"
      "float TexelCoord(float t, int size) { return clamp(t * float(size), -1073741824.0, 1073741824.0); }\n"
      "ivec4 Texel(sampler2D t, int x, int y) { return ivec4(texelFetch(t, ivec2(x, y), 0) * 255.0 + 0.5); }\n"
      "ivec4 SamplePoint(sampler2D t, ivec2 size, vec2 uv, int au, int av) {\n"
      "  int x = int(floor(TexelCoord(uv.x, size.x))), y = int(floor(TexelCoord(uv.y, size.y)));\n"
      "  return Texel(t, Address(x, size.x, au), Address(y, size.y, av));\n"
      "}\n"
      "ivec4 SampleLinear(sampler2D t, ivec2 size, vec2 uv, int au, int av) {\n"
      "  float fx = TexelCoord(uv.x, size.x) - 0.5, fy = TexelCoord(uv.y, size.y) - 0.5;\n"
      "  float ix = floor(fx), iy = floor(fy);\n"
      "  int wx = int((fx - ix) * 256.0), wy = int((fy - iy) * 256.0);\n"
      "  int xa = Address(int(ix), size.x, au), xb = Address(int(ix) + 1, size.x, au);\n"
      "  int ya = Address(int(iy), size.y, av), yb = Address(int(iy) + 1, size.y, av);\n"
      "  ivec4 v = Texel(t, xa, ya) * ((256 - wx) * (256 - wy)) + Texel(t, xb, ya) * (wx * (256 - wy)) +\n"
      "            Texel(t, xa, yb) * ((256 - wx) * wy) + Texel(t, xb, yb) * (wx * wy);\n"
      "  return (v + 32768) >> 16;\n"
      "}\n"
      // The stage operations on one channel set, as REF computes them.
      "ivec4 Operate(int op, ivec4 a1, ivec4 a2, int da, int ta) {\n"
      "  if (op == 2) return a1;\n"
      "  if (op == 3) return a2;\n"
      "  if (op == 4) return Mul255(a1, a2);\n"
      "  if (op == 5) return Clamp255(2 * Mul255(a1, a2));\n"
      "  if (op == 6) return Clamp255(4 * Mul255(a1, a2));\n"
      "  if (op == 7) return Clamp255(a1 + a2);\n"
      "  if (op == 8) return Clamp255(a1 + a2 - 128);\n"
      "  if (op == 10) return Clamp255(a1 - a2);\n"
      "  if (op == 12) return Mul255(a1, ivec4(da)) + Mul255(a2, ivec4(255 - da));\n"
      "  if (op == 13) return Mul255(a1, ivec4(ta)) + Mul255(a2, ivec4(255 - ta));\n"
      "  return a1;\n"
      "}\n"
      "bool Compare(int func, int value, int stored) {\n"
      "  if (func == 1) return false;\n"
      "  if (func == 2) return value < stored;\n"
      "  if (func == 3) return value == stored;\n"
      "  if (func == 4) return value <= stored;\n"
      "  if (func == 5) return value > stored;\n"
      "  if (func == 6) return value != stored;\n"
      "  if (func == 7) return value >= stored;\n"
      "  return true;\n"
      "}\n";
  const int fogMode = b[kFogMode];
  if (fogMode != D3DFOG_NONE) {
    // The factor 0 (all fog) .. 255 (none) at eye depth w.
    s += "int FogFactor(float w) {\n";
    // With start 10 and end 50, depth 20 gives 30 / 40 = 0.75 and a factor of 191. If start equals
    // end, the division is avoided and fog becomes a step at that depth. The test is written !(f >
    // 0.0) so that a NaN also ends as 0.
    if (fogMode == D3DFOG_LINEAR) {
      s += "  float range = uFog.z - uFog.y;\n"
           "  float f = range != 0.0 ? (uFog.z - w) / range : (w < uFog.z ? 1.0 : 0.0);\n"
           "  if (!(f > 0.0)) return 0;\n"
           "  if (f >= 1.0) return 255;\n"
           "  return int(f * 255.0 + 0.5);\n";
    } else {
      s += "  if (isnan(w)) return 0;\n"
           "  if (!(w > 0.0)) return 255;\n"
           "  float d = uFog.x * w;\n";
      // With density 0.25 and depth 2, d is 0.5: the plain exponential gives 155, the squared one
      // 199.
      s += fogMode == D3DFOG_EXP ? "  float f = exp(-d);\n" : "  float f = exp(-d * d);\n";
      s += "  return int(floor(255.0 * f + 0.5));\n";
    }
    s += "}\n";
  }
  s += "void main() {\n";
  // Interpolation can leave a channel slightly outside 0..255 or between integers; Channels clamps
  // and rounds it before the integer stages.
  s += b[kGouraud] ? "  ivec4 diffuse = Channels(vColour);\n" : "  ivec4 diffuse = Channels(vFlat);\n";
  s += "  ivec4 cur = diffuse;\n";
  for (int st = 0; st < b[kStageCount]; ++st) {
    const std::uint8_t* p = &b[kStage0 + st * kStageBytes];
    const std::string n = Number(st);
    // Without a texture tex is opaque white, so multiplying by it changes nothing. The braces give
    // each stage its own tex, o, dx and dy, which lets the names repeat.
    s += "  {\n    ivec4 tex = ivec4(255);\n";
    if (p[kTexture]) {
      const std::string args = "(uTexture" + n + ", uTexSize" + n + ", vTex" + n + ", " +
                               Number(p[kAddressU]) + ", " + Number(p[kAddressV]) + ")";
      // With equal filters the choice between magnifying and minifying makes no difference, so the
      // derivatives are left out.
      if (p[kMagLinear] == p[kMinLinear]) {
        s += std::string("    tex = ") + (p[kMagLinear] ? "SampleLinear" : "SamplePoint") + args + ";\n";
      } else {
        // Magnified where one pixel steps at most one texel.
        s += "    vec2 dx = dFdx(vTex" + n + " * vec2(uTexSize" + n + ")), dy = dFdy(vTex" + n +
             " * vec2(uTexSize" + n + "));\n"
             "    bool magnify = !(max(dot(dx, dx), dot(dy, dy)) > 1.0);\n";
        s += std::string("    tex = magnify ? ") + (p[kMagLinear] ? "SampleLinear" : "SamplePoint") + args +
             " : " + (p[kMinLinear] ? "SampleLinear" : "SamplePoint") + args + ";\n";
      }
    }
    // Results collect in o while the arguments still read cur. Otherwise the alpha operation could
    // see the colour this very stage has just computed. Channels with no operation pass through
    // unchanged.
    s += "    ivec4 o = cur;\n";
    if (!p[kPassColour]) {
      s += "    o.rgb = Operate(" + Number(p[kColorOp]) + ", " + ArgumentText(p[kColorArg1]) + ", " +
           ArgumentText(p[kColorArg2]) + ", diffuse.a, tex.a).rgb;\n";
    }
    if (p[kAlphaOp] != D3DTOP_DISABLE && !p[kPassAlpha]) {
      s += "    o.a = Operate(" + Number(p[kAlphaOp]) + ", " + ArgumentText(p[kAlphaArg1]) + ", " +
           ArgumentText(p[kAlphaArg2]) + ", diffuse.a, tex.a).a;\n";
    }
    s += "    cur = o;\n  }\n";
  }
  // The alpha test uses the alpha left by the last stage. A compare code without a line in Compare
  // lets the pixel pass.
  if (b[kAlphaFunc] != 0) s += "  if (!Compare(" + Number(b[kAlphaFunc]) + ", cur.a, uAlphaRef)) discard;\n";
  if (fogMode != D3DFOG_NONE) {
    // gl_FragCoord.w holds 1 / w, so its inverse is the eye depth. Fog blends only the colour;
    // alpha stays. At f = 255 the second product is 0 and the colour is unchanged.
    s += "  int f = FogFactor(1.0 / gl_FragCoord.w);\n"
         "  cur.rgb = Mul255(cur.rgb, ivec3(f)) + Mul255(uFogColour.rgb, ivec3(255 - f));\n";
  }
  s += "  oColour = vec4(cur) / 255.0;\n}\n";
  return s;
}

namespace {

// Returns a shader the caller must delete, or 0 with the compiler's message in `log`, which is
// left alone on success.
GLuint Compile(GLenum type, const std::string& text, std::string* log) {
  GLuint shader = glCreateShader(type);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char buffer[1024] = {};
    // The buffer starts zeroed and its last byte is withheld from OpenGL, so the text is
    // terminated even when cut short.
    glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
    *log = buffer;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// The context the programs were made in must be current here, because glDeleteProgram acts on the
// current one. Entries with id 0 are failed builds, which were never counted.
ProgramCache::~ProgramCache() {
  for (auto& [key, p] : programs_) {
    if (p.id != 0) {
      glDeleteProgram(p.id);
      CountObjects(-1);
    }
  }
}

const Program* ProgramCache::Get(const ProgramKey& key) {
  auto it = programs_.find(key);
  // A failed build stays in the cache as id 0. The same key then returns null at once instead of
  // compiling and logging again on every draw.
  if (it != programs_.end()) return it->second.id != 0 ? &it->second : nullptr;
  Program p;
  std::string log;
  GLuint vs = Compile(GL_VERTEX_SHADER, VertexShaderText(key), &log);
  // Skipped when the vertex shader failed, so `log` keeps the first error.
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, FragmentShaderText(key), &log) : 0;
  if (vs && fs) {
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    // The binding takes effect at link time, so it has to come before glLinkProgram.
    glBindFragDataLocation(p.id, 0, "oColour");
    glLinkProgram(p.id);
    GLint ok = GL_FALSE;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      char buffer[1024] = {};
      glGetProgramInfoLog(p.id, sizeof(buffer) - 1, nullptr, buffer);
      log = buffer;
      glDeleteProgram(p.id);
      p.id = 0;
    }
  }
  // Attached shaders are only marked for deletion and go away with the program; after a failed
  // build they are freed here.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (p.id != 0) CountObjects(1);
  if (p.id == 0) {
    OutputDebugStringA(("HAL: a fixed-function program failed to build: " + log + "\n").c_str());
  } else {
    // A uniform the linked program does not use has location -1, which the glUniform calls
    // silently ignore.
    p.target = glGetUniformLocation(p.id, "uTarget");
    p.viewport = glGetUniformLocation(p.id, "uViewport");
    p.wvp = glGetUniformLocation(p.id, "uWVP");
    p.ambient = glGetUniformLocation(p.id, "uAmbient");
    p.material = glGetUniformLocation(p.id, "uMaterial");
    p.texSize[0] = glGetUniformLocation(p.id, "uTexSize0");
    p.texSize[1] = glGetUniformLocation(p.id, "uTexSize1");
    p.factor = glGetUniformLocation(p.id, "uFactor");
    p.alphaRef = glGetUniformLocation(p.id, "uAlphaRef");
    p.fog = glGetUniformLocation(p.id, "uFog");
    p.fogColour = glGetUniformLocation(p.id, "uFogColour");
    // glUniform1i writes to the program in use. Sampler units are part of the program's state, so
    // setting them once is enough. The new program stays bound afterwards, so a caller that tracks
    // the bound program must allow for Get changing it.
    glUseProgram(p.id);
    glUniform1i(glGetUniformLocation(p.id, "uTexture0"), 0);
    glUniform1i(glGetUniformLocation(p.id, "uTexture1"), 1);
  }
  auto inserted = programs_.emplace(key, p).first;
  return p.id != 0 ? &inserted->second : nullptr;
}

}  // namespace d3d8::hal
