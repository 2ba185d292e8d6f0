// The Direct3D-8-style device layer: types, constants and interfaces used by
// the shell, the text library and the scene. The numeric values are those of
// the original platform, so that code written against it reads and behaves
// the same. Everything here is declared by us from what the callers need.
#pragma once

#include "platform/win32/wintypes.h"

// ---------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------
#define D3D_SDK_VERSION 220
// Success is zero and the error codes below have the top bit set, which makes them negative as a
// signed HRESULT. That sign is what FAILED and SUCCEEDED test, so a nonzero value alone does not
// mean failure.
#define D3D_OK 0
// The literals are unsigned and too large for a signed 32-bit value. The cast gives them the type
// that the methods return, so that comparisons are between equal types.
#define D3DERR_WRONGTEXTUREFORMAT static_cast<HRESULT>(0x88760818u)
#define D3DERR_UNSUPPORTEDCOLOROPERATION static_cast<HRESULT>(0x88760819u)
#define D3DERR_CONFLICTINGRENDERSTATE static_cast<HRESULT>(0x88760821u)
#define D3DERR_DRIVERINTERNALERROR static_cast<HRESULT>(0x88760827u)
#define D3DERR_NOTFOUND static_cast<HRESULT>(0x88760866u)
#define D3DERR_MOREDATA static_cast<HRESULT>(0x88760867u)
// Lost and not-reset are two separate states: the first means wait, the second that the device can
// be brought back. The device interface below has no Reset, so a fresh device comes from
// CreateDevice.
#define D3DERR_DEVICELOST static_cast<HRESULT>(0x88760868u)
#define D3DERR_DEVICENOTRESET static_cast<HRESULT>(0x88760869u)
#define D3DERR_NOTAVAILABLE static_cast<HRESULT>(0x8876086Au)
#define D3DERR_INVALIDDEVICE static_cast<HRESULT>(0x8876086Bu)
#define D3DERR_INVALIDCALL static_cast<HRESULT>(0x8876086Cu)
#define D3DERR_OUTOFVIDEOMEMORY static_cast<HRESULT>(0x8876017Cu)
// These three are general system codes rather than Direct3D ones. Running out of system memory is
// kept apart from running out of video memory, which has its own code above.
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)

// ---------------------------------------------------------------------------
// Basic records
// ---------------------------------------------------------------------------
using D3DCOLOR = DWORD;
// Each channel is cut to 8 bits, so 256 turns into 0 instead of spilling into its neighbour. The
// unsigned mask also makes the shift by 24 well defined. (0xC0, 0x30, 0x20, 0x10) gives
// 0xC0302010.
#define D3DCOLOR_ARGB(a, r, g, b) \
  (static_cast<D3DCOLOR>((((a)&0xffu) << 24) | (((r)&0xffu) << 16) | (((g)&0xffu) << 8) | ((b)&0xffu)))
// Sets the alpha to fully opaque: (255, 128, 0) gives 0xFFFF8000.
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)

#ifndef TORVANE_GUID_DEFINED
#define TORVANE_GUID_DEFINED
// The guard macro lets another header supply the same struct first. Both must then agree on this
// 16-byte layout, because D3DADAPTER_IDENTIFIER8 embeds it.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
#endif

struct D3DVECTOR {
  float x, y, z;
};

// Float channels in the order r, g, b, a, whereas the packed D3DCOLOR has alpha in its highest
// byte; converting needs a reorder as well as a scale by 255.
struct D3DCOLORVALUE {
  float r, g, b, a;
};

// Used by Clear only; the other calls take the platform's RECT. The second corner is exclusive, so
// the width is x2 - x1.
struct D3DRECT {
  LONG x1, y1, x2, y2;
};

// Two views of the same 16 floats, stored row by row: _43 is m[3][2]. Vectors are rows multiplied
// from the left, so a translation sits in _41, _42 and _43. The unnamed struct inside the union
// relies on a compiler extension.
struct D3DMATRIX {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

// X, Y, Width and Height are in pixels of the render target; MinZ and MaxZ give the part of the 0
// to 1 depth range that the drawing is mapped to.
struct D3DVIEWPORT8 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
};

// Rows lie Pitch bytes apart, which can be more than width times texel size. Texel (x, y) is at
// pBits + y * Pitch + x * texel size, with the sum done on a byte pointer.
struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};

// ---------------------------------------------------------------------------
// Enumerations (plain 32-bit codes)
// ---------------------------------------------------------------------------
using D3DFORMAT = DWORD;
// Formats and the other code families below are plain DWORD values, so the compiler cannot catch a
// mix-up: D3DPOOL_MANAGED and D3DCMP_NEVER, for example, are both 1u.
#define D3DFMT_UNKNOWN 0u
#define D3DFMT_R8G8B8 20u
// Names list the channels from the highest bit down. On a little-endian machine the bytes in
// memory therefore run blue, green, red, alpha.
#define D3DFMT_A8R8G8B8 21u
#define D3DFMT_X8R8G8B8 22u
#define D3DFMT_R5G6B5 23u
#define D3DFMT_X1R5G5B5 24u
#define D3DFMT_A1R5G5B5 25u
// Four bits per channel in one WORD: 0xF532 is alpha 15, red 5, green 3, blue 2.
#define D3DFMT_A4R4G4B4 26u
#define D3DFMT_R3G3B2 27u
#define D3DFMT_A8 28u
#define D3DFMT_A8R3G3B2 29u
#define D3DFMT_X4R4G4B4 30u
#define D3DFMT_A8P8 40u
#define D3DFMT_P8 41u
#define D3DFMT_L8 50u
#define D3DFMT_A8L8 51u
#define D3DFMT_A4L4 52u
#define D3DFMT_V8U8 60u
#define D3DFMT_L6V5U5 61u
#define D3DFMT_X8L8V8U8 62u
#define D3DFMT_Q8W8V8U8 63u
#define D3DFMT_V16U16 64u
#define D3DFMT_W11V11U10 65u
#define D3DFMT_D16_LOCKABLE 70u
#define D3DFMT_D32 71u
#define D3DFMT_D15S1 73u
// The only depth formats here with stencil bits are D15S1, D24S8 and D24X4S4. X bits are padding,
// so D24X8 takes the same 32 bits but cannot serve a stencil test or a stencil clear.
#define D3DFMT_D24S8 75u
#define D3DFMT_D24X8 77u
#define D3DFMT_D24X4S4 79u
#define D3DFMT_D16 80u
#define D3DFMT_VERTEXDATA 100u
// Index formats serve both CreateIndexBuffer and DrawIndexedPrimitiveUP. A 16-bit index reaches
// 65536 vertices, counted from the base vertex.
#define D3DFMT_INDEX16 101u
#define D3DFMT_INDEX32 102u
// The first character goes in the lowest byte, so D, X, T, 1 gives 0x31545844. The inner cast to
// BYTE stops a negative char from sign-extending over the other three.
#define D3DMAKEFOURCC(a, b, c, d)                                                               \
  (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
   (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))
#define D3DFMT_UYVY D3DMAKEFOURCC('U', 'Y', 'V', 'Y')
#define D3DFMT_YUY2 D3DMAKEFOURCC('Y', 'U', 'Y', '2')
// These formats store 4 x 4 blocks, 8 bytes each for DXT1 and 16 for the rest, so the pitch of a
// locked level covers a row of blocks: 64 texels of DXT1 make 16 blocks, 128 bytes.
#define D3DFMT_DXT1 D3DMAKEFOURCC('D', 'X', 'T', '1')
#define D3DFMT_DXT2 D3DMAKEFOURCC('D', 'X', 'T', '2')
#define D3DFMT_DXT3 D3DMAKEFOURCC('D', 'X', 'T', '3')
#define D3DFMT_DXT4 D3DMAKEFOURCC('D', 'X', 'T', '4')
#define D3DFMT_DXT5 D3DMAKEFOURCC('D', 'X', 'T', '5')

using D3DDEVTYPE = DWORD;
#define D3DDEVTYPE_HAL 1u
#define D3DDEVTYPE_REF 2u
#define D3DDEVTYPE_SW 3u

using D3DMULTISAMPLE_TYPE = DWORD;
// The value is the number of samples, with 0 for none. Support differs by format and by windowed
// mode, hence the query CheckDeviceMultiSampleType.
#define D3DMULTISAMPLE_NONE 0u
#define D3DMULTISAMPLE_2_SAMPLES 2u
#define D3DMULTISAMPLE_3_SAMPLES 3u
#define D3DMULTISAMPLE_4_SAMPLES 4u
#define D3DMULTISAMPLE_8_SAMPLES 8u
#define D3DMULTISAMPLE_16_SAMPLES 16u

using D3DSWAPEFFECT = DWORD;
// With DISCARD the back buffer's contents are undefined after Present, so a frame has to redraw
// everything and cannot build on the one before.
#define D3DSWAPEFFECT_DISCARD 1u
#define D3DSWAPEFFECT_FLIP 2u
#define D3DSWAPEFFECT_COPY 3u
#define D3DSWAPEFFECT_COPY_VSYNC 4u

#define D3DPRESENT_BACK_BUFFERS_MAX 3u
#define D3DPRESENT_RATE_DEFAULT 0u
#define D3DPRESENT_INTERVAL_DEFAULT 0u
// The intervals are bits, not counts: three is 4 and four is 8. D3DCAPS8::PresentationIntervals
// uses the same bits, so support is tested with &. DEFAULT is 0 and cannot be tested that way.
#define D3DPRESENT_INTERVAL_ONE 1u
#define D3DPRESENT_INTERVAL_TWO 2u
#define D3DPRESENT_INTERVAL_THREE 4u
#define D3DPRESENT_INTERVAL_FOUR 8u
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000u
#define D3DPRESENTFLAG_LOCKABLE_BACKBUFFER 1u

#define D3DCREATE_FPU_PRESERVE 0x02u
#define D3DCREATE_MULTITHREADED 0x04u
#define D3DCREATE_PUREDEVICE 0x10u
// A device is created with exactly one of the software, hardware and mixed vertex-processing
// flags; PUREDEVICE goes with the hardware one. The other flags may be added freely.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x20u
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x40u
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x80u

#define D3DENUM_NO_WHQL_LEVEL 2u
#define D3DADAPTER_DEFAULT 0u

using D3DBACKBUFFER_TYPE = DWORD;
#define D3DBACKBUFFER_TYPE_MONO 0u

using D3DRESOURCETYPE = DWORD;
#define D3DRTYPE_SURFACE 1u
#define D3DRTYPE_VOLUME 2u
#define D3DRTYPE_TEXTURE 3u
#define D3DRTYPE_VOLUMETEXTURE 4u
#define D3DRTYPE_CUBETEXTURE 5u
#define D3DRTYPE_VERTEXBUFFER 6u
#define D3DRTYPE_INDEXBUFFER 7u

using D3DPOOL = DWORD;
// The pool decides who keeps the contents: managed resources have a system-memory copy and are
// restored by the runtime, while default-pool ones are lost with the device and must be made and
// filled again.
#define D3DPOOL_DEFAULT 0u
#define D3DPOOL_MANAGED 1u
#define D3DPOOL_SYSTEMMEM 2u

// Usage values are bits to combine. Their names resemble pools and lock flags, but the numbers
// overlap with those families, so one cannot stand in for another.
#define D3DUSAGE_RENDERTARGET 0x001u
#define D3DUSAGE_DEPTHSTENCIL 0x002u
// Promises that the memory is never read through a lock; code that needs the old contents must
// keep its own copy.
#define D3DUSAGE_WRITEONLY 0x008u
#define D3DUSAGE_SOFTWAREPROCESSING 0x010u
#define D3DUSAGE_DONOTCLIP 0x020u
#define D3DUSAGE_POINTS 0x040u
#define D3DUSAGE_RTPATCHES 0x080u
#define D3DUSAGE_NPATCHES 0x100u
#define D3DUSAGE_DYNAMIC 0x200u

#define D3DLOCK_READONLY 0x0010u
#define D3DLOCK_NOSYSLOCK 0x0800u
// NOOVERWRITE promises not to touch data that queued draws still use; DISCARD gives up the whole
// old contents in return for fresh memory. Both belong to buffers created with D3DUSAGE_DYNAMIC.
#define D3DLOCK_NOOVERWRITE 0x1000u
#define D3DLOCK_DISCARD 0x2000u
#define D3DLOCK_NO_DIRTY_UPDATE 0x8000u

// Bits that select which surfaces Clear touches; the Z and Stencil arguments matter only when
// their bit is given.
#define D3DCLEAR_TARGET 0x1u
#define D3DCLEAR_ZBUFFER 0x2u
#define D3DCLEAR_STENCIL 0x4u

#define D3DPV_DONOTCOPYDATA 0x1u

using D3DPRIMITIVETYPE = DWORD;
// Draw calls count primitives, not vertices. N triangles take 3 * N vertices as a list but N + 2
// as a strip or fan: 12 triangles need 36 or 14.
#define D3DPT_POINTLIST 1u
#define D3DPT_LINELIST 2u
#define D3DPT_LINESTRIP 3u
#define D3DPT_TRIANGLELIST 4u
#define D3DPT_TRIANGLESTRIP 5u
#define D3DPT_TRIANGLEFAN 6u

using D3DTRANSFORMSTATETYPE = DWORD;
#define D3DTS_VIEW 2u
#define D3DTS_PROJECTION 3u
// One matrix per texture stage: stage n is 16 + n, up to 23 for stage 7.
#define D3DTS_TEXTURE0 16u
#define D3DTS_TEXTURE7 23u
// World matrices start at 256, clear of the view, projection and texture codes: index 0 is 256,
// index 1 is 257. Code that stores transforms in an array has to allow for that gap.
#define D3DTS_WORLDMATRIX(index) (static_cast<DWORD>((index) + 256u))
#define D3DTS_WORLD D3DTS_WORLDMATRIX(0)

// Flexible vertex formats: the fixed-function vertex shaders are format codes.
#define D3DFVF_RESERVED0 0x001u
// The position type is a code inside these bits, not a set of flags, so mask first and compare for
// equality. XYZRHW marks vertices already in screen space, which skip the transforms.
#define D3DFVF_POSITION_MASK 0x00Eu
#define D3DFVF_XYZ 0x002u
#define D3DFVF_XYZRHW 0x004u
#define D3DFVF_NORMAL 0x010u
#define D3DFVF_PSIZE 0x020u
#define D3DFVF_DIFFUSE 0x040u
#define D3DFVF_SPECULAR 0x080u
// The number of texture-coordinate sets is a count stored in bits 8 to 11. XYZ | DIFFUSE | TEX1 is
// 0x142, and (0x142 & 0xF00) >> 8 is 1. TEX1 | TEX2 would read as three sets, so only one TEX code
// may be combined in.
#define D3DFVF_TEXCOUNT_MASK 0xF00u
#define D3DFVF_TEXCOUNT_SHIFT 8
#define D3DFVF_TEX0 0x000u
#define D3DFVF_TEX1 0x100u
#define D3DFVF_TEX2 0x200u
#define D3DFVF_TEX3 0x300u
#define D3DFVF_TEX4 0x400u
#define D3DFVF_TEX5 0x500u
#define D3DFVF_TEX6 0x600u
#define D3DFVF_TEX7 0x700u
#define D3DFVF_TEX8 0x800u

// Render states.
using D3DRENDERSTATETYPE = DWORD;
// State values travel as DWORD whatever their meaning. This one takes the D3DZB codes, where USEW
// is a third choice besides off and on. The state numbers have gaps, so a table indexed by state
// has unused entries.
#define D3DRS_ZENABLE 7u
#define D3DRS_FILLMODE 8u
#define D3DRS_SHADEMODE 9u
#define D3DRS_LINEPATTERN 10u
#define D3DRS_ZWRITEENABLE 14u
#define D3DRS_ALPHATESTENABLE 15u
#define D3DRS_LASTPIXEL 16u
#define D3DRS_SRCBLEND 19u
#define D3DRS_DESTBLEND 20u
// Takes a D3DCULL code. The name gives the winding that is thrown away, so the usual CCW setting
// keeps triangles that appear clockwise.
#define D3DRS_CULLMODE 22u
#define D3DRS_ZFUNC 23u
#define D3DRS_ALPHAREF 24u
#define D3DRS_ALPHAFUNC 25u
#define D3DRS_DITHERENABLE 26u
#define D3DRS_ALPHABLENDENABLE 27u
#define D3DRS_FOGENABLE 28u
#define D3DRS_SPECULARENABLE 29u
#define D3DRS_ZVISIBLE 30u
#define D3DRS_FOGCOLOR 34u
#define D3DRS_FOGTABLEMODE 35u
// Fog start, end and density are floats passed as their bit pattern: 1.0f goes in as 0x3F800000. A
// plain cast to DWORD would pass 1, a number next to zero when read as a float.
#define D3DRS_FOGSTART 36u
#define D3DRS_FOGEND 37u
#define D3DRS_FOGDENSITY 38u
#define D3DRS_EDGEANTIALIAS 40u
#define D3DRS_ZBIAS 47u
#define D3DRS_RANGEFOGENABLE 48u
#define D3DRS_STENCILENABLE 52u
#define D3DRS_STENCILFAIL 53u
#define D3DRS_STENCILZFAIL 54u
#define D3DRS_STENCILPASS 55u
#define D3DRS_STENCILFUNC 56u
#define D3DRS_STENCILREF 57u
#define D3DRS_STENCILMASK 58u
#define D3DRS_STENCILWRITEMASK 59u
#define D3DRS_TEXTUREFACTOR 60u
// WRAP0 to WRAP7 are consecutive, so texture-coordinate set n uses 128 + n.
#define D3DRS_WRAP0 128u
#define D3DRS_WRAP7 135u
#define D3DRS_CLIPPING 136u
// With lighting off, the vertex's own diffuse colour is used as it is, and a vertex needs no
// normal.
#define D3DRS_LIGHTING 137u
#define D3DRS_AMBIENT 139u
#define D3DRS_FOGVERTEXMODE 140u
#define D3DRS_COLORVERTEX 141u
#define D3DRS_LOCALVIEWER 142u
#define D3DRS_NORMALIZENORMALS 143u
#define D3DRS_DIFFUSEMATERIALSOURCE 145u
#define D3DRS_SPECULARMATERIALSOURCE 146u
#define D3DRS_AMBIENTMATERIALSOURCE 147u
#define D3DRS_EMISSIVEMATERIALSOURCE 148u
#define D3DRS_VERTEXBLEND 151u
#define D3DRS_CLIPPLANEENABLE 152u
#define D3DRS_SOFTWAREVERTEXPROCESSING 153u
#define D3DRS_POINTSIZE 154u
#define D3DRS_POINTSIZE_MIN 155u
#define D3DRS_POINTSPRITEENABLE 156u
#define D3DRS_POINTSCALEENABLE 157u
#define D3DRS_POINTSCALE_A 158u
#define D3DRS_POINTSCALE_B 159u
#define D3DRS_POINTSCALE_C 160u
#define D3DRS_MULTISAMPLEANTIALIAS 161u
#define D3DRS_MULTISAMPLEMASK 162u
#define D3DRS_PATCHEDGESTYLE 163u
#define D3DRS_PATCHSEGMENTS 164u
#define D3DRS_DEBUGMONITORTOKEN 165u
#define D3DRS_POINTSIZE_MAX 166u
#define D3DRS_INDEXEDVERTEXBLENDENABLE 167u
#define D3DRS_COLORWRITEENABLE 168u
#define D3DRS_TWEENFACTOR 170u
#define D3DRS_BLENDOP 171u
#define D3DRS_POSITIONORDER 172u
#define D3DRS_NORMALORDER 173u
// One past the highest render-state code.
#define D3DRS_COUNT 174u

#define D3DZB_FALSE 0u
#define D3DZB_TRUE 1u
#define D3DZB_USEW 2u

#define D3DFILL_POINT 1u
#define D3DFILL_WIREFRAME 2u
#define D3DFILL_SOLID 3u

#define D3DSHADE_FLAT 1u
#define D3DSHADE_GOURAUD 2u
#define D3DSHADE_PHONG 3u

#define D3DCULL_NONE 1u
#define D3DCULL_CW 2u
#define D3DCULL_CCW 3u

// The new value is on the left: LESS passes when the incoming depth is smaller than the stored
// one. The codes serve depth, stencil and alpha tests alike.
#define D3DCMP_NEVER 1u
#define D3DCMP_LESS 2u
#define D3DCMP_EQUAL 3u
#define D3DCMP_LESSEQUAL 4u
#define D3DCMP_GREATER 5u
#define D3DCMP_NOTEQUAL 6u
#define D3DCMP_GREATEREQUAL 7u
#define D3DCMP_ALWAYS 8u

// The result is source * SRCBLEND + destination * DESTBLEND under the ADD operation. Ordinary
// transparency is SRCALPHA with INVSRCALPHA: an alpha of 0.75 keeps a quarter of what was there.
#define D3DBLEND_ZERO 1u
#define D3DBLEND_ONE 2u
#define D3DBLEND_SRCCOLOR 3u
#define D3DBLEND_INVSRCCOLOR 4u
#define D3DBLEND_SRCALPHA 5u
#define D3DBLEND_INVSRCALPHA 6u
#define D3DBLEND_DESTALPHA 7u
#define D3DBLEND_INVDESTALPHA 8u
#define D3DBLEND_DESTCOLOR 9u
#define D3DBLEND_INVDESTCOLOR 10u
#define D3DBLEND_SRCALPHASAT 11u
#define D3DBLEND_BOTHSRCALPHA 12u
#define D3DBLEND_BOTHINVSRCALPHA 13u

// SUBTRACT takes the destination from the source and REVSUBTRACT the reverse. MIN and MAX compare
// the raw colours and ignore the blend factors.
#define D3DBLENDOP_ADD 1u
#define D3DBLENDOP_SUBTRACT 2u
#define D3DBLENDOP_REVSUBTRACT 3u
#define D3DBLENDOP_MIN 4u
#define D3DBLENDOP_MAX 5u

// Linear fog keeps (end - d) / (end - start) of the object's colour: with start 10 and end 50, a
// distance of 20 keeps 0.75. The two exponential modes use the density instead.
#define D3DFOG_NONE 0u
#define D3DFOG_EXP 1u
#define D3DFOG_EXP2 2u
#define D3DFOG_LINEAR 3u

#define D3DMCS_MATERIAL 0u
#define D3DMCS_COLOR1 1u
#define D3DMCS_COLOR2 2u

#define D3DSTENCILOP_KEEP 1u

// One bit per channel to be written: 15 writes all four, 7 leaves the destination alpha as it was.
#define D3DCOLORWRITEENABLE_RED 1u
#define D3DCOLORWRITEENABLE_GREEN 2u
#define D3DCOLORWRITEENABLE_BLUE 4u
#define D3DCOLORWRITEENABLE_ALPHA 8u

// Texture-stage states.
using D3DTEXTURESTAGESTATETYPE = DWORD;
#define D3DTSS_COLOROP 1u
#define D3DTSS_COLORARG1 2u
#define D3DTSS_COLORARG2 3u
#define D3DTSS_ALPHAOP 4u
#define D3DTSS_ALPHAARG1 5u
#define D3DTSS_ALPHAARG2 6u
// The bump matrix entries, the bump luminance pair and MIPMAPLODBIAS are floats passed as their
// bit pattern, like the float render states.
#define D3DTSS_BUMPENVMAT00 7u
#define D3DTSS_BUMPENVMAT01 8u
#define D3DTSS_BUMPENVMAT10 9u
#define D3DTSS_BUMPENVMAT11 10u
#define D3DTSS_TEXCOORDINDEX 11u
#define D3DTSS_ADDRESSU 13u
#define D3DTSS_ADDRESSV 14u
#define D3DTSS_BORDERCOLOR 15u
#define D3DTSS_MAGFILTER 16u
#define D3DTSS_MINFILTER 17u
#define D3DTSS_MIPFILTER 18u
#define D3DTSS_MIPMAPLODBIAS 19u
#define D3DTSS_MAXMIPLEVEL 20u
#define D3DTSS_MAXANISOTROPY 21u
#define D3DTSS_BUMPENVLSCALE 22u
#define D3DTSS_BUMPENVLOFFSET 23u
#define D3DTSS_TEXTURETRANSFORMFLAGS 24u
#define D3DTSS_ADDRESSW 25u
#define D3DTSS_COLORARG0 26u
#define D3DTSS_ALPHAARG0 27u
#define D3DTSS_RESULTARG 28u
// One past the highest texture-stage-state code.
#define D3DTSS_COUNT 29u
// The same limit of eight shows in WRAP0 to WRAP7, TEXTURE0 to TEXTURE7 and the highest
// vertex-format code, TEX8.
#define D3DMAXTEXTURESTAGES 8u

// As a colour operation, DISABLE ends the chain: this stage and all later ones are skipped,
// whatever their own settings say.
#define D3DTOP_DISABLE 1u
#define D3DTOP_SELECTARG1 2u
#define D3DTOP_SELECTARG2 3u
// Channels count as 0 to 1, so MODULATE of 0.5 and 0.8 gives 0.4. The 2X and 4X forms double and
// quadruple that, then clamp to 1.
#define D3DTOP_MODULATE 4u
#define D3DTOP_MODULATE2X 5u
#define D3DTOP_MODULATE4X 6u
#define D3DTOP_ADD 7u
#define D3DTOP_ADDSIGNED 8u
#define D3DTOP_SUBTRACT 10u
#define D3DTOP_BLENDDIFFUSEALPHA 12u
#define D3DTOP_BLENDTEXTUREALPHA 13u

// The low four bits pick the source and the bits above modify it: TEXTURE | COMPLEMENT is 0x12,
// one minus the texture. DIFFUSE is 0, so it can only be recognised after masking.
#define D3DTA_SELECTMASK 0x0000000Fu
#define D3DTA_DIFFUSE 0x00000000u
// CURRENT is the result of the stage before; in stage 0 there is none, and it means the diffuse
// colour.
#define D3DTA_CURRENT 0x00000001u
#define D3DTA_TEXTURE 0x00000002u
#define D3DTA_TFACTOR 0x00000003u
#define D3DTA_SPECULAR 0x00000004u
#define D3DTA_COMPLEMENT 0x00000010u
#define D3DTA_ALPHAREPLICATE 0x00000020u

// For the mip filter, NONE turns mipmapping off and only the largest allowed level is sampled.
#define D3DTEXF_NONE 0u
#define D3DTEXF_POINT 1u
#define D3DTEXF_LINEAR 2u
#define D3DTEXF_ANISOTROPIC 3u

#define D3DTADDRESS_WRAP 1u
#define D3DTADDRESS_MIRROR 2u
#define D3DTADDRESS_CLAMP 3u
#define D3DTADDRESS_BORDER 4u

// ---------------------------------------------------------------------------
// Capabilities
// ---------------------------------------------------------------------------
#define D3DCAPS_READ_SCANLINE 0x00020000u
// Has the same value as D3DCAPS_READ_SCANLINE but belongs to Caps2 instead of Caps. The prefix of
// each capability bit names the field it is tested against, and a bit tested in the wrong field
// gives a meaningless answer.
#define D3DCAPS2_FULLSCREENGAMMA 0x00020000u
#define D3DCAPS2_CANRENDERWINDOWED 0x00080000u
#define D3DCAPS2_DYNAMICTEXTURES 0x20000000u
#define D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD 0x00000020u

#define D3DDEVCAPS_EXECUTESYSTEMMEMORY 0x00000010u
#define D3DDEVCAPS_TLVERTEXSYSTEMMEMORY 0x00000040u
#define D3DDEVCAPS_TEXTURESYSTEMMEMORY 0x00000100u
#define D3DDEVCAPS_DRAWPRIMTLVERTEX 0x00000400u
#define D3DDEVCAPS_CANRENDERAFTERFLIP 0x00000800u
#define D3DDEVCAPS_DRAWPRIMITIVES2 0x00002000u
#define D3DDEVCAPS_DRAWPRIMITIVES2EX 0x00008000u
// Needed before asking CreateDevice for hardware vertex processing; without it the software flag
// is the one to use.
#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000u
#define D3DDEVCAPS_HWRASTERIZATION 0x00080000u
#define D3DDEVCAPS_PUREDEVICE 0x00100000u

#define D3DPMISCCAPS_MASKZ 0x00000002u
#define D3DPMISCCAPS_CULLNONE 0x00000010u
#define D3DPMISCCAPS_CULLCW 0x00000020u
#define D3DPMISCCAPS_CULLCCW 0x00000040u
#define D3DPMISCCAPS_COLORWRITEENABLE 0x00000080u
#define D3DPMISCCAPS_CLIPTLVERTS 0x00000200u
#define D3DPMISCCAPS_BLENDOP 0x00000800u

#define D3DPRASTERCAPS_DITHER 0x00000001u
#define D3DPRASTERCAPS_ZTEST 0x00000010u
#define D3DPRASTERCAPS_FOGVERTEX 0x00000080u
#define D3DPRASTERCAPS_FOGTABLE 0x00000100u
#define D3DPRASTERCAPS_WFOG 0x00100000u
#define D3DPRASTERCAPS_ZFOG 0x00200000u
#define D3DPRASTERCAPS_COLORPERSPECTIVE 0x00400000u

// Each bit is 1 shifted left by the matching D3DCMP code less one: LESSEQUAL is 4, so its bit is 1
// << 3 = 0x08. ZCmpCaps and AlphaCmpCaps share these bits.
#define D3DPCMPCAPS_NEVER 0x01u
#define D3DPCMPCAPS_LESS 0x02u
#define D3DPCMPCAPS_EQUAL 0x04u
#define D3DPCMPCAPS_LESSEQUAL 0x08u
#define D3DPCMPCAPS_GREATER 0x10u
#define D3DPCMPCAPS_NOTEQUAL 0x20u
#define D3DPCMPCAPS_GREATEREQUAL 0x40u
#define D3DPCMPCAPS_ALWAYS 0x80u

// Follows the same rule with the D3DBLEND codes: INVSRCALPHA is 6, so its bit is 1 << 5 = 0x20.
// The source and destination factors are reported in separate fields and may differ.
#define D3DPBLENDCAPS_ZERO 0x0001u
#define D3DPBLENDCAPS_ONE 0x0002u
#define D3DPBLENDCAPS_SRCCOLOR 0x0004u
#define D3DPBLENDCAPS_INVSRCCOLOR 0x0008u
#define D3DPBLENDCAPS_SRCALPHA 0x0010u
#define D3DPBLENDCAPS_INVSRCALPHA 0x0020u
#define D3DPBLENDCAPS_DESTALPHA 0x0040u
#define D3DPBLENDCAPS_INVDESTALPHA 0x0080u
#define D3DPBLENDCAPS_DESTCOLOR 0x0100u
#define D3DPBLENDCAPS_INVDESTCOLOR 0x0200u
#define D3DPBLENDCAPS_SRCALPHASAT 0x0400u

#define D3DPSHADECAPS_COLORGOURAUDRGB 0x00000008u
#define D3DPSHADECAPS_ALPHAGOURAUDBLEND 0x00004000u
#define D3DPSHADECAPS_FOGGOURAUD 0x00080000u

#define D3DPTEXTURECAPS_PERSPECTIVE 0x0001u
// A restriction rather than an ability: when it is set, texture widths and heights must be powers
// of two, such as 64 or 256.
#define D3DPTEXTURECAPS_POW2 0x0002u
#define D3DPTEXTURECAPS_ALPHA 0x0004u
#define D3DPTEXTURECAPS_MIPMAP 0x4000u

// Minifying and magnifying filters have separate bits in one field, so linear support has to be
// checked for each direction.
#define D3DPTFILTERCAPS_MINFPOINT 0x00000100u
#define D3DPTFILTERCAPS_MINFLINEAR 0x00000200u
#define D3DPTFILTERCAPS_MAGFPOINT 0x01000000u
#define D3DPTFILTERCAPS_MAGFLINEAR 0x02000000u

#define D3DPTADDRESSCAPS_WRAP 0x01u
#define D3DPTADDRESSCAPS_MIRROR 0x02u
#define D3DPTADDRESSCAPS_CLAMP 0x04u
#define D3DPTADDRESSCAPS_INDEPENDENTUV 0x10u

#define D3DLINECAPS_TEXTURE 0x01u
#define D3DLINECAPS_ZTEST 0x02u
#define D3DLINECAPS_BLEND 0x04u
#define D3DLINECAPS_ALPHACMP 0x08u
#define D3DLINECAPS_FOG 0x10u

// Again 1 shifted by the code less one: ADD is operation 7, so its bit is 1 << 6 = 0x40.
#define D3DTEXOPCAPS_DISABLE 0x001u
#define D3DTEXOPCAPS_SELECTARG1 0x002u
#define D3DTEXOPCAPS_SELECTARG2 0x004u
#define D3DTEXOPCAPS_MODULATE 0x008u
#define D3DTEXOPCAPS_MODULATE2X 0x010u
#define D3DTEXOPCAPS_MODULATE4X 0x020u
#define D3DTEXOPCAPS_ADD 0x040u

// FVFCaps holds a number in its low 16 bits, the count of texture-coordinate sets, which has to be
// masked out before it is compared.
#define D3DFVFCAPS_TEXCOORDCOUNTMASK 0x0000FFFFu

// Filled either by IDirect3D8::GetDeviceCaps before a device exists or by the device itself
// afterwards. Fields named Caps hold bits to test with &; fields named Max hold limits to compare
// with.
struct D3DCAPS8 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps;
  DWORD Caps2;
  DWORD Caps3;
  DWORD PresentationIntervals;
  DWORD CursorCaps;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps;
  DWORD DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;
  DWORD MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft;
  float GuardBandTop;
  float GuardBandRight;
  float GuardBandBottom;
  float ExtentsAdjust;
  DWORD StencilCaps;
  DWORD FVFCaps;
  DWORD TextureOpCaps;
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  // A limit of 0xFFFF or less rules out 32-bit indices, so large meshes then have to be split or
  // drawn with a moving base vertex.
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  float MaxPixelShaderValue;
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

// The length includes the closing zero, so a driver name or description has at most 511
// characters.
#define MAX_DEVICE_IDENTIFIER_STRING 512
struct D3DADAPTER_IDENTIFIER8 {
  char Driver[MAX_DEVICE_IDENTIFIER_STRING];
  char Description[MAX_DEVICE_IDENTIFIER_STRING];
  LARGE_INTEGER DriverVersion;
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

// CreateDevice takes this through a non-const pointer and may write back what it chose, so use a
// copy if the requested values are needed again.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  // AutoDepthStencilFormat counts only when this is nonzero; the device then makes a depth surface
  // of the back buffer's size and attaches it.
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  // The two full-screen fields apply to full-screen modes; in a window both stay 0, the default
  // rate and interval.
  UINT FullScreen_RefreshRateInHz;
  UINT FullScreen_PresentationInterval;
};

struct D3DDEVICE_CREATION_PARAMETERS {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  HWND hFocusWindow;
  DWORD BehaviorFlags;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  UINT Width;
  UINT Height;
};

// The first five fields match D3DINDEXBUFFER_DESC; only FVF is extra. Size is in bytes, so the
// vertex count is Size divided by the stride.
struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

// ---------------------------------------------------------------------------
// Interfaces. Each object counts references: AddRef and Release return the
// count after the call; the object goes away when it reaches 0.
// ---------------------------------------------------------------------------
struct IDirect3D8;
// Declared ahead because resources hand out their device and the device hands out its IDirect3D8,
// both before the full definitions.
struct IDirect3DDevice8;

// The protected, non-virtual destructor makes delete through an interface pointer a compile error,
// so Release is the only way to give an object up. AddRef is the first virtual function and there
// is no QueryInterface, so the table layout differs from that of a COM object.
struct IDirect3DUnknown8 {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IDirect3DUnknown8() = default;
};

struct IDirect3DResource8 : IDirect3DUnknown8 {
  virtual HRESULT GetDevice(IDirect3DDevice8** ppDevice) = 0;
  virtual D3DRESOURCETYPE GetType() = 0;

 protected:
  ~IDirect3DResource8() = default;
};

// Derives from the base interface directly, not from IDirect3DResource8, so it declares its own
// GetDevice and cannot be passed where a resource is expected.
struct IDirect3DSurface8 : IDirect3DUnknown8 {
  virtual HRESULT GetDevice(IDirect3DDevice8** ppDevice) = 0;
  virtual HRESULT GetDesc(D3DSURFACE_DESC* pDesc) = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
  virtual HRESULT UnlockRect() = 0;

 protected:
  ~IDirect3DSurface8() = default;
};

// The common type that SetTexture and GetTexture use, so that binding does not depend on the kind
// of texture.
struct IDirect3DBaseTexture8 : IDirect3DResource8 {
  virtual DWORD GetLevelCount() = 0;

 protected:
  ~IDirect3DBaseTexture8() = default;
};

struct IDirect3DTexture8 : IDirect3DBaseTexture8 {
  virtual HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) = 0;
  // Hands out a counted reference to one mip level, which the caller must release as well as the
  // texture.
  virtual HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) = 0;
  // Level 0 is the full size and each further level halves it. A null pRect locks the whole level;
  // otherwise pBits points at the rectangle's top left. Each lock is paired with UnlockRect on the
  // same level.
  virtual HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
  virtual HRESULT UnlockRect(UINT Level) = 0;

 protected:
  ~IDirect3DTexture8() = default;
};

struct IDirect3DVertexBuffer8 : IDirect3DResource8 {
  // Offset and size are in bytes, and a size of 0 means the whole buffer. The pointer is valid
  // only until Unlock, which must come before the buffer is drawn from.
  virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) = 0;

 protected:
  ~IDirect3DVertexBuffer8() = default;
};

struct IDirect3DIndexBuffer8 : IDirect3DResource8 {
  virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) = 0;

 protected:
  ~IDirect3DIndexBuffer8() = default;
};

struct IDirect3DDevice8 : IDirect3DUnknown8 {
  // Frame and device.
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT GetDirect3D(IDirect3D8** ppD3D8) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS8* pCaps) = 0;
  virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) = 0;
  virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) = 0;
  virtual HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                          const void* pDirtyRegion) = 0;
  virtual HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                                IDirect3DSurface8** ppBackBuffer) = 0;
  // Draw calls belong between BeginScene and EndScene, and Present comes after EndScene, so an
  // error in the middle of a frame must still lead to EndScene.
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // A Count of 0 with null pRects clears the whole viewport. Z runs from 0 to 1, where 1 is
  // farthest and suits a LESSEQUAL test.
  virtual HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                        DWORD Stencil) = 0;

  // Resources.
  virtual HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                D3DPOOL Pool, IDirect3DTexture8** ppTexture) = 0;
  virtual HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                     IDirect3DVertexBuffer8** ppVertexBuffer) = 0;
  virtual HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                    IDirect3DIndexBuffer8** ppIndexBuffer) = 0;
  virtual HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                     D3DMULTISAMPLE_TYPE MultiSample, BOOL Lockable,
                                     IDirect3DSurface8** ppSurface) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                            D3DMULTISAMPLE_TYPE MultiSample,
                                            IDirect3DSurface8** ppSurface) = 0;
  virtual HRESULT CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                     IDirect3DSurface8** ppSurface) = 0;
  // Copies texels as they are, with no stretching and no format conversion, so both surfaces need
  // the same format.
  virtual HRESULT CopyRects(IDirect3DSurface8* pSourceSurface, const RECT* pSourceRectsArray, UINT cRects,
                            IDirect3DSurface8* pDestinationSurface, const POINT* pDestPointsArray) = 0;
  virtual HRESULT GetFrontBuffer(IDirect3DSurface8* pDestSurface) = 0;
  // A null pRenderTarget keeps the current colour target, but a null pNewZStencil detaches the
  // depth surface. To change only the colour target, pass the present depth surface again.
  virtual HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) = 0;
  virtual HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) = 0;

  // State.
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT8* pViewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT8* pViewport) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) = 0;
  // The Get calls for bound objects return counted references; a caller that saves and restores
  // state has to release each one afterwards.
  virtual HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) = 0;
  virtual HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) = 0;
  virtual HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) = 0;
  virtual HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) = 0;
  // The handle is a vertex-format code here, for instance 0x142, and selects the fixed-function
  // path. It must describe the same layout as the bound stream.
  virtual HRESULT SetVertexShader(DWORD Handle) = 0;
  virtual HRESULT GetVertexShader(DWORD* pHandle) = 0;
  // The stride is in bytes and has to equal the size of the vertex struct; a wrong value makes
  // each vertex start further off than the one before.
  virtual HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) = 0;
  virtual HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData,
                                  UINT* pStride) = 0;
  // BaseVertexIndex is added to every index: with a base of 100, index 5 fetches vertex 105. It is
  // part of the binding, not of the draw call, so moving it means calling this again.
  virtual HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) = 0;

  // Drawing.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) = 0;
  // MinIndex and NumVertices state which vertices the indices may reach, counted from the base
  // vertex. StartIndex counts indices, not bytes: skipping two triangles of a list means 6.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                       UINT StartIndex, UINT PrimitiveCount) = 0;
  // Draws straight from the caller's memory and leaves stream 0 unset afterwards, so code that
  // draws from buffers next has to call SetStreamSource again. The indexed form below also clears
  // the index binding.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                  const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                         UINT NumVertexIndices, UINT PrimitiveCount, const void* pIndexData,
                                         D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                         UINT VertexStreamZeroStride) = 0;
  virtual HRESULT ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                  IDirect3DVertexBuffer8* pDestBuffer, DWORD Flags) = 0;

 protected:
  ~IDirect3DDevice8() = default;
};

// The factory and query side: adapters, modes and supported formats are looked up here before
// CreateDevice makes the device.
struct IDirect3D8 : IDirect3DUnknown8 {
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) = 0;
  // Gives the upper limit for the Mode argument of EnumAdapterModes, which runs from 0 to this
  // count less one.
  virtual UINT GetAdapterModeCount(UINT Adapter) = 0;
  virtual HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;
  virtual HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                  D3DFORMAT BackBufferFormat, BOOL Windowed) = 0;
  // The Check calls answer through the result code, so the reply is tested with SUCCEEDED or
  // FAILED. One format can be fine as a texture and not as a render target, hence the usage and
  // resource type.
  virtual HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                    D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) = 0;
  virtual HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                             BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType) = 0;
  // Checks that a depth format works together with a given colour target; that each is supported
  // alone does not settle it.
  virtual HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                         D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) = 0;
  virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                               D3DPRESENT_PARAMETERS* pPresentationParameters,
                               IDirect3DDevice8** ppReturnedDeviceInterface) = 0;

 protected:
  ~IDirect3D8() = default;
};

using LPDIRECT3D8 = IDirect3D8*;
using LPDIRECT3DDEVICE8 = IDirect3DDevice8*;
using LPDIRECT3DSURFACE8 = IDirect3DSurface8*;
using LPDIRECT3DTEXTURE8 = IDirect3DTexture8*;
using LPDIRECT3DBASETEXTURE8 = IDirect3DBaseTexture8*;
using LPDIRECT3DVERTEXBUFFER8 = IDirect3DVertexBuffer8*;
using LPDIRECT3DINDEXBUFFER8 = IDirect3DIndexBuffer8*;

// Creates the Direct3D object; null unless sdkVersion is D3D_SDK_VERSION.
IDirect3D8* Direct3DCreate8(UINT sdkVersion);
