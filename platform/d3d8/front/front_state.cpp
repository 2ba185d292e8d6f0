// State decoding: the pipeline state turned into the per-draw constants
// every device reads (DrawContext), and the exponential fog modes' table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/front/front.h"

namespace d3d8::front {

namespace {

// Boils the pipeline state down to the constants of one draw. PrepareDraw fills the caller's
// DrawContext and, for the two exponential fog modes, points it at a table in the caller's
// FogCache, which PrepareFog refills when the mode or density has changed. The context keeps
// pointers to the state, its surfaces and that table, so they must outlive its use; s.target must
// not be null.
float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// The mask drops modifier bits such as the complement, so a modified texture argument still counts
// as a read.
bool ReadsTexture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

}  // namespace

void PrepareDraw(const PipelineState& s, FogCache* fog, DrawContext* ctx) {
  const auto& rs = s.rs;
  ctx->state = &s;
  ctx->target = s.target;
  ctx->depth = s.depth;
  ctx->gouraud = rs[D3DRS_SHADEMODE] != D3DSHADE_FLAT;
  ctx->cull = rs[D3DRS_CULLMODE];
  ctx->fill = rs[D3DRS_FILLMODE];
  ctx->lastPixel = rs[D3DRS_LASTPIXEL] != 0;
  ctx->samples = static_cast<int>(s.target->samples);
  ctx->samplePositions = ctx->samples > 1 ? SamplePositions(s.target->samples) : nullptr;
  const D3DVIEWPORT8& vp = s.viewport;
  ctx->clipX0 = static_cast<int>(vp.X);
  ctx->clipY0 = static_cast<int>(vp.Y);
  // Summed in 64 bits so that a huge width cannot wrap, then cut at the target's edge: X = 600 and
  // Width = 100 on a target 640 wide give 640. X = 700 there leaves clipX1 below clipX0, an empty
  // range.
  ctx->clipX1 =
      static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(vp.X) + vp.Width, s.target->width));
  ctx->clipY1 = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(vp.Y) + vp.Height, s.target->height));

  PixelConfig& pc = ctx->pixel;
  // Callers may reuse ctx, so everything is reset first: the stages after the first disabled one
  // are not written below and would keep the last draw's values.
  pc = PixelConfig{};
  bool zOn = rs[D3DRS_ZENABLE] != D3DZB_FALSE && s.depth != nullptr;
  pc.depthTest = zOn;
  pc.depthWrite = zOn && rs[D3DRS_ZWRITEENABLE] != 0;
  pc.depthFunc = rs[D3DRS_ZFUNC];
  pc.depthFormat = s.depth ? s.depth->format : 0;
  // Stages run in order until the first disabled one; stages that change
  // nothing at the end are dropped.
  pc.stages = 0;
  int texAttrs = 0;
  int used = 0;
  for (int i = 0; i < kStages; ++i) {
    const auto& t = s.tss[i];
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    StageConfig& st = pc.stage[i];
    st.colorOp = t[D3DTSS_COLOROP];
    st.colorArg1 = t[D3DTSS_COLORARG1];
    st.colorArg2 = t[D3DTSS_COLORARG2];
    st.alphaOp = t[D3DTSS_ALPHAOP];
    st.alphaArg1 = t[D3DTSS_ALPHAARG1];
    st.alphaArg2 = t[D3DTSS_ALPHAARG2];
    bool colourReads = (st.colorOp != D3DTOP_SELECTARG2 && ReadsTexture(st.colorArg1)) ||
                       (st.colorOp != D3DTOP_SELECTARG1 && ReadsTexture(st.colorArg2));
    bool alphaReads =
        st.alphaOp != D3DTOP_DISABLE && ((st.alphaOp != D3DTOP_SELECTARG2 && ReadsTexture(st.alphaArg1)) ||
                                         (st.alphaOp != D3DTOP_SELECTARG1 && ReadsTexture(st.alphaArg2)));
    bool bound = s.textures[i].texels != nullptr;
    st.texture = (colourReads || alphaReads) ? s.textures[i] : TextureView{};
    st.passColour = colourReads && !bound;
    st.passAlpha = alphaReads && !bound;
    st.magFilter = t[D3DTSS_MAGFILTER];
    st.minFilter = t[D3DTSS_MINFILTER];
    st.addressU = t[D3DTSS_ADDRESSU];
    st.addressV = t[D3DTSS_ADDRESSV];
    pc.stages = i + 1;
    // A stage is idle when its colour passes through and its alpha passes too or is disabled. Only
    // working stages move `used`, so an idle one between two working ones stays.
    bool noop = st.passColour && (st.passAlpha || st.alphaOp == D3DTOP_DISABLE);
    if (!noop) used = i + 1;
    // Coordinates have a fixed place per stage, so the count runs up to the last textured stage: a
    // texture in stage 1 alone gives 4, and an attrCount of 8.
    if (st.texture.texels) texAttrs = 2 * (i + 1);
  }
  pc.stages = used;
  if (used == 0) texAttrs = 0;
  ctx->attrCount = 4 + texAttrs;
  pc.textureFactor = rs[D3DRS_TEXTUREFACTOR];
  pc.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  pc.alphaFunc = rs[D3DRS_ALPHAFUNC];
  pc.alphaRef = static_cast<int>(rs[D3DRS_ALPHAREF] & 255);
  pc.fogMode = rs[D3DRS_FOGENABLE] ? rs[D3DRS_FOGTABLEMODE] : D3DFOG_NONE;
  if (pc.fogMode > D3DFOG_LINEAR) pc.fogMode = D3DFOG_NONE;
  pc.fogDensity = AsFloat(rs[D3DRS_FOGDENSITY]);
  pc.fogStart = AsFloat(rs[D3DRS_FOGSTART]);
  pc.fogEnd = AsFloat(rs[D3DRS_FOGEND]);
  pc.fogB = static_cast<int>(rs[D3DRS_FOGCOLOR] & 255);
  pc.fogG = static_cast<int>((rs[D3DRS_FOGCOLOR] >> 8) & 255);
  pc.fogR = static_cast<int>((rs[D3DRS_FOGCOLOR] >> 16) & 255);
  pc.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  pc.srcBlend = rs[D3DRS_SRCBLEND];
  pc.destBlend = rs[D3DRS_DESTBLEND];
  pc.blendOp = rs[D3DRS_BLENDOP];
  pc.writeMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
  pc.dither = rs[D3DRS_DITHERENABLE] != 0;
  pc.targetFormat = s.target->format;
  pc.targetBytes = FormatBytes(s.target->format);
  pc.depthBytes = s.depth ? FormatBytes(s.depth->format) : 0;
  if (pc.fogMode == D3DFOG_EXP || pc.fogMode == D3DFOG_EXP2) {
    DWORD density = rs[D3DRS_FOGDENSITY];
    // Density is compared by its bits, so even a NaN matches itself and the table is kept.
    if (!fog->valid || fog->mode != pc.fogMode || fog->density != density) {
      PrepareFog(pc.fogMode, pc.fogDensity, &fog->table);
      fog->valid = true;
      fog->mode = pc.fogMode;
      fog->density = density;
    }
    pc.fogTable = &fog->table;
  }
}

// Fills limit[k] with the greatest depth whose factor is still at least 255 - k, then spreads the
// limits over equally wide buckets, each noting where a search may start. With EXP and density 1,
// limit[127] is -ln(127.5 / 255), about 0.693.
void PrepareFog(DWORD mode, float density, FogTable* table) {
  // The rounded factor round(255 f(w)) is at least 255 - k exactly while
  // f(w) >= (254.5 - k) / 255, i.e. while w is at most the depth solving
  // that; f is exp(-d w) or exp(-(d w)^2), falling with w.
  double d = density;
  for (int k = 0; k < 255; ++k) {
    double level = -std::log((254.5 - k) / 255.0);  // d w (EXP) or (d w)^2 (EXP2)
    double limit;
    if (!(d > 0.0)) {
      limit = HUGE_VAL;  // no density: no fog
    } else if (mode == D3DFOG_EXP) {
      limit = level / d;
    } else {
      limit = std::sqrt(level) / d;
    }
    // Eye depths below zero see no fog.
    table->limit[static_cast<std::size_t>(k)] = static_cast<float>(limit);
  }
  table->limit[255] = HUGE_VALF;
  constexpr int n = FogTable::kBuckets;
  float top = table->limit[254];
  table->scale = top > 0.0f && top < HUGE_VALF ? static_cast<float>(n) / top : 0.0f;
  // Each limit's bucket, found as a depth's is; limits ascend, and so do
  // their buckets.
  std::array<int, 256> at{};
  for (int k = 0; k < 256; ++k) {
    float b = table->limit[static_cast<std::size_t>(k)] * table->scale;
    // Infinity fails this comparison, and so does the NaN of infinity times a zero scale; both go
    // to the last bucket, n, and are not cast to int.
    at[static_cast<std::size_t>(k)] = b < static_cast<float>(n) ? static_cast<int>(b) : n;
  }
  int count = 0;
  table->single = true;
  // `count` carries over between buckets and ends as the number of limits in buckets below i, at
  // most 255.
  for (int i = 0; i <= n; ++i) {
    while (count < 255 && at[static_cast<std::size_t>(count)] < i) ++count;
    FogTable::Bucket& e = table->bucket[static_cast<std::size_t>(i)];
    e.count = count;
    e.limit = table->limit[static_cast<std::size_t>(count)];
    // With two limits in one bucket, one comparison with e.limit cannot settle the factor.
    // limit[255] is left out, since no depth exceeds infinity.
    if (count < 254 && at[static_cast<std::size_t>(count + 1)] == i) table->single = false;
  }
}

}  // namespace d3d8::front
