// The device's state tracking and validation, written once above the back
// ends: creation, render and stage states, transforms, viewport, bindings,
// the resource factory and the checks that make every draw safe to hand to
// a back end.
#include "platform/d3d8/d3d8_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/front/front_primitives.h"
#include "platform/win32/windows.h"

namespace d3d8 {

namespace {

// The starting value that SetDefaultStates gives the view, projection, world and texture matrices.
// The aggregate initialiser zeroes the whole matrix first, so just the diagonal is left to set.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Float-valued render states travel through the DWORD state array as their raw bits, so 1.0f is
// stored as 0x3F800000. Copying the bytes keeps the pattern exact, where a cast would convert the
// value to the integer 1.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

}  // namespace

// Adds up the fields that the format's bits select, and returns 0 for a format that is refused.
// Callers use the result both as a validity test and as the least stride. A position with diffuse
// colour and one texture coordinate set gives 12 + 4 + 8 = 24 bytes.
UINT FvfSize(DWORD fvf) {
  constexpr DWORD kKnown = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
                           D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  if ((fvf & ~kKnown) != 0) return 0;  // reserved bits, or texture coordinates other than 2D
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  UINT size;
  if (position == D3DFVF_XYZ) {
    size = 12;
  } else if (position == D3DFVF_XYZRHW) {
    // XYZRHW vertices are already in screen space and bypass lighting, so a normal beside them
    // makes the format invalid.
    if (fvf & D3DFVF_NORMAL) return 0;
    size = 16;
  } else {
    // Any other position type, including none at all, ends here. A format of 0 therefore has size
    // 0, which CreateVertexBuffer has to allow for separately.
    return 0;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  UINT tex = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field is four bits wide and could say up to 15, while a vertex has at most eight
  // coordinate sets. Each set counts as two floats, hence the 8 bytes below.
  if (tex > 8) return 0;
  return size + tex * 8;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------
DeviceImpl::DeviceImpl(Direct3D8Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                       const D3DPRESENT_PARAMETERS& pp)
    : d3d_(d3d), adapter_(adapter), type_(type), focus_(focus), behavior_(behavior), pp_(pp) {
  // The device keeps its parent object alive for its whole life. The matching Release is the last
  // statement of the destructor, because the display restore before it still reads the adapter
  // record.
  d3d_->AddRef();
}

// Gives back each binding the device holds and then the display mode. It also runs after an Init
// that stopped halfway, so pointers are tested before use and backBuffers_ may hold fewer surfaces
// than were asked for.
DeviceImpl::~DeviceImpl() {
  // Queued draws may still read the textures and buffers unbound below, so they have to finish
  // first.
  SyncBackend();
  // Unbinding can free resources whose own release comes back through Release. With this flag set,
  // a count that reaches zero there does not delete the device a second time.
  destroying_ = true;
  for (TextureImpl*& t : textures_) {
    if (t) t->Unbind();
    t = nullptr;
  }
  if (stream_) stream_->Unbind();
  if (indices_) indices_->Unbind();
  if (renderTarget_) renderTarget_->Unbind();
  if (depthStencil_) depthStencil_->Unbind();
  // The automatic depth surface carries a binding of its own besides the one for being current, as
  // Init bound it twice. Both have to be given back.
  if (autoDepth_) autoDepth_->Unbind();
  for (SurfaceImpl* s : backBuffers_) s->Unbind();
  // The flag is set in Init once the mode switch has succeeded, so a creation that failed before
  // that point leaves the display alone. The null mode stands where Init passed the chosen one.
  if (fullScreenSet_) {
    const AdapterRecord& rec = d3d_->adapter(adapter_);
    if (rec.winsysIndex >= 0) winsys::SetFullScreenMode(rec.winsysIndex, PresentWindow(nullptr), nullptr);
  }
  d3d_->Release();
}

// Checks the arguments against a private copy of the parameters, builds the device, then runs Init
// for whatever can fail for lack of resources. The caller's structure receives the completed
// values on success; on failure it is left as it was, except for the back buffer count when that
// was too large.
HRESULT DeviceImpl::Create(Direct3D8Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                           D3DPRESENT_PARAMETERS* pp, DeviceImpl** out) {
  *out = nullptr;
  // Exactly one kind of vertex processing; hardware kinds need hardware T&L.
  DWORD vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
  // Comparing the masked bits as a whole refuses both no kind at all and two kinds combined, which
  // testing the bits one by one would let through.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING) {
    return D3DERR_INVALIDCALL;
  }
  D3DCAPS8 caps{};
  if (HRESULT hr = d3d->GetDeviceCaps(adapter, type, &caps); hr != D3D_OK) return hr;
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) {
    return D3DERR_INVALIDCALL;
  }
  // A pure device goes with hardware or mixed vertex processing, and the device type must report
  // the capability.
  if ((behavior & D3DCREATE_PUREDEVICE) &&
      (vp == D3DCREATE_SOFTWARE_VERTEXPROCESSING || !(caps.DevCaps & D3DDEVCAPS_PUREDEVICE))) {
    return D3DERR_INVALIDCALL;
  }
  if (focus == nullptr && pp->hDeviceWindow == nullptr) return D3DERR_INVALIDCALL;

  // Defaults are filled into this copy: a count of 0 becomes 1 and, in a window, an unknown format
  // and zero sizes are replaced. The later checks read the copy, so they judge the values that
  // will really be used.
  D3DPRESENT_PARAMETERS p = *pp;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  // The one value written back on failure: the caller learns the largest count it may ask for and
  // can try again.
  if (p.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) {
    pp->BackBufferCount = D3DPRESENT_BACK_BUFFERS_MAX;
    return D3DERR_INVALIDCALL;
  }
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
    return D3DERR_INVALIDCALL;
  // A copying swap has a single back buffer to copy from. A count given as 0 has already become 1
  // here and passes.
  if ((p.SwapEffect == D3DSWAPEFFECT_COPY || p.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) &&
      p.BackBufferCount != 1) {
    return D3DERR_INVALIDCALL;
  }
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE && p.SwapEffect != D3DSWAPEFFECT_DISCARD)
    return D3DERR_INVALIDCALL;
  // A multisampled back buffer cannot be locked.
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE && (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
    return D3DERR_INVALIDCALL;
  if (p.Windowed) {
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = d3d->DesktopFormat(adapter);
    // A size of zero means the window's client area, each dimension separately and at least 1, so
    // a window with an empty client area still yields a surface. If the rectangle cannot be had,
    // the zero stays and the size check further down refuses it.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
      RECT client{};
      HWND w = p.hDeviceWindow ? p.hDeviceWindow : focus;
      if (winsys::GetClientScreenRect(w, &client)) {
        if (p.BackBufferWidth == 0)
          p.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right - client.left));
        if (p.BackBufferHeight == 0)
          p.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom - client.top));
      }
    }
    // In a window the back buffer format may suit either the desktop's present format or its own
    // display format. The second test admits, for example, a 16-bit chain over a 32-bit desktop if
    // the device type supports that pairing.
    if (d3d->TypeSupport(adapter, type, d3d->DesktopFormat(adapter), p.BackBufferFormat, TRUE) != D3D_OK &&
        d3d->TypeSupport(adapter, type, DisplayFormatOf(p.BackBufferFormat), p.BackBufferFormat, TRUE) !=
            D3D_OK) {
      return D3DERR_NOTAVAILABLE;
    }
  } else {
    // Full screen fills in no defaults: the size and the display format must match a mode that the
    // adapter lists. The refresh rate is not compared here; Init deals with it when it picks the
    // mode.
    D3DFORMAT display = DisplayFormatOf(p.BackBufferFormat);
    if (d3d->TypeSupport(adapter, type, display, p.BackBufferFormat, FALSE) != D3D_OK) {
      return D3DERR_NOTAVAILABLE;
    }
    bool found = false;
    for (const winsys::DisplayMode& m : d3d->adapter(adapter).display.modes) {
      if (m.width == p.BackBufferWidth && m.height == p.BackBufferHeight && ModeFormat(m) == display)
        found = true;
    }
    if (!found) return D3DERR_INVALIDCALL;
  }
  // This follows both branches because a windowed size may have been derived just above. The bound
  // of 16384 is the one CreateRenderTarget and the other surface factories use.
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > 16384 ||
      p.BackBufferHeight > 16384) {
    return D3DERR_INVALIDCALL;
  }
  // Asked after the defaults are in place, since the answer depends on the final format and on
  // whether the device is windowed.
  if (d3d->CheckDeviceMultiSampleType(adapter, type, p.BackBufferFormat, p.Windowed, p.MultiSampleType) !=
      D3D_OK) {
    return D3DERR_INVALIDCALL;
  }
  if (p.EnableAutoDepthStencil &&
      d3d->FormatSupport(adapter, type, DisplayFormatOf(p.BackBufferFormat), D3DUSAGE_DEPTHSTENCIL,
                         D3DRTYPE_SURFACE, p.AutoDepthStencilFormat) != D3D_OK) {
    return D3DERR_INVALIDCALL;
  }

  DeviceImpl* device = new DeviceImpl(d3d, adapter, type, focus, behavior, p);
  // A failed Init leaves the device partly built. Releasing it lets the destructor undo the steps
  // that were done, and the caller's out pointer stays null.
  if (HRESULT hr = device->Init(); hr != D3D_OK) {
    device->Release();
    return hr;
  }
  *pp = p;
  *out = device;
  // Which device the program got, for whoever reads the log.
  const char* vertexProcessing = (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? "software"
                                 : (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)  ? "mixed"
                                                                                  : "hardware";
  // Device types are numbered from 1 (HAL), while the adapter's table starts at 0. Init and
  // GetDeviceCaps index it in the same way.
  const std::string& renderer = d3d->adapter(adapter).types[type - 1].renderer;
  char samples[32] = "no multisampling";
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE)
    std::snprintf(samples, sizeof(samples), "%u samples", static_cast<unsigned>(p.MultiSampleType));
  char line[384];
  // The buffer bounds the line, so a very long renderer name is cut off instead of overrunning it.
  // Adapters are logged from 1, so adapter 0 appears as 1.
  std::snprintf(
      line, sizeof(line),
      "d3d8: %s device created on adapter %u, %s vertex processing%s%s%s: %ux%u %s, %u back buffer%s, %s\n",
      FindDeviceType(type)->name, adapter + 1, vertexProcessing,
      (behavior & D3DCREATE_PUREDEVICE) ? ", pure" : "", renderer.empty() ? "" : ", OpenGL renderer ",
      renderer.c_str(), p.BackBufferWidth, p.BackBufferHeight, p.Windowed ? "in a window" : "full screen",
      p.BackBufferCount, p.BackBufferCount == 1 ? "" : "s", samples);
  OutputDebugStringA(line);
  return D3D_OK;
}

// Builds the back end first, so that the surfaces made after it can reserve room in it, then the
// surfaces, the states and finally the display mode. Each failure returns at once and relies on
// the destructor to clean up. Switching the mode last means a creation that runs out of memory
// does not disturb the screen.
HRESULT DeviceImpl::Init() {
  // A device type without a factory on this adapter cannot be created.
  BackendFactory create = d3d_->adapter(adapter_).types[type_ - 1].create;
  if (create == nullptr) return D3DERR_NOTAVAILABLE;
  BackendOptions options = d3d_->backendOptions();
  options.window = PresentWindow(nullptr);
  if (HRESULT hr = create(options, &backend_); hr != D3D_OK) return hr;
  // Everything a frame needs is allocated here, where its lack fails the
  // creation: the swap chain, the front buffer (which a multisampled chain
  // is resolved into), the resolved picture CopyRects takes from a
  // multisampled back buffer, and the window's picture of a 16-bit chain.
  bool lockable = (pp_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  for (UINT i = 0; i < pp_.BackBufferCount; ++i) {
    SurfaceImpl* s = nullptr;
    if (HRESULT hr = NewSurface(0, SurfaceImpl::Kind::kBackBuffer, pp_.BackBufferFormat, pp_.BackBufferWidth,
                                pp_.BackBufferHeight, lockable, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                static_cast<UINT>(pp_.MultiSampleType), &s);
        hr != D3D_OK) {
      return hr;
    }
    // Back buffers are made with no program reference; this binding is what keeps them. Each goes
    // into the list as soon as it is bound, so if a later one fails the destructor finds the
    // earlier ones.
    s->Bind();
    backBuffers_.push_back(s);
  }
  // The front buffer: the back buffers' size and format, one sample, all zero.
  front_ = SurfaceData{};
  front_.format = pp_.BackBufferFormat;
  front_.width = pp_.BackBufferWidth;
  front_.height = pp_.BackBufferHeight;
  if (HRESULT hr = AllocateSurfaceBytes(&front_); hr != D3D_OK) return hr;
  if (HRESULT hr = backend_->Reserve(front_); hr != D3D_OK) return hr;
  if (pp_.MultiSampleType != D3DMULTISAMPLE_NONE) {
    resolved_.format = front_.format;
    resolved_.width = front_.width;
    resolved_.height = front_.height;
    if (HRESULT hr = AllocateSurfaceBytes(&resolved_); hr != D3D_OK) return hr;
    if (HRESULT hr = backend_->Reserve(resolved_); hr != D3D_OK) return hr;
  }
  // The window takes 32-bit pictures from the front buffer itself; others
  // are converted for it.
  const std::size_t converted =
      IsArgbLayout(front_.format) ? 0 : static_cast<std::size_t>(front_.width) * front_.height;
  // A layout the window takes directly asks for zero entries here. A 640 x 480 chain that needs
  // converting asks for 640 * 480 = 307200, one for each pixel.
  if (HRESULT hr = AllocateZeroed(&presentPixels_, converted); hr != D3D_OK) return hr;
  if (!winsys::PreparePresent(PresentWindow(nullptr), static_cast<int>(front_.width),
                              static_cast<int>(front_.height))) {
    return E_OUTOFMEMORY;
  }
  // The first back buffer is bound a second time, now as the render target. SetRenderTarget can
  // then drop that binding without freeing a surface the swap chain still holds.
  renderTarget_ = backBuffers_[0];
  renderTarget_->Bind();
  if (pp_.EnableAutoDepthStencil) {
    if (HRESULT hr = NewSurface(0, SurfaceImpl::Kind::kDepthStencil, pp_.AutoDepthStencilFormat,
                                pp_.BackBufferWidth, pp_.BackBufferHeight,
                                pp_.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE, D3DPOOL_DEFAULT,
                                D3DUSAGE_DEPTHSTENCIL, static_cast<UINT>(pp_.MultiSampleType), &autoDepth_);
        hr != D3D_OK) {
      return hr;
    }
    // One binding stands for the device owning this surface and the next for its being current.
    // SetRenderTarget may detach it as current, and the first binding still keeps it.
    autoDepth_->Bind();
    depthStencil_ = autoDepth_;
    depthStencil_->Bind();
  }
  SetDefaultStates();
  // The pipeline state points into the surface objects, so these two pointers must follow any
  // change of renderTarget_ or depthStencil_. The viewport reset reads the target through this
  // pointer and therefore comes after it.
  state_.target = &renderTarget_->data;
  state_.depth = depthStencil_ ? &depthStencil_->data : nullptr;
  ResetViewportToTarget();

  if (!pp_.Windowed) {
    const AdapterRecord& rec = d3d_->adapter(adapter_);
    if (rec.winsysIndex >= 0) {
      winsys::DisplayMode mode{};
      // Each mode of the right size and format overwrites the choice, and the loop stops when the
      // refresh rate fits too. A requested rate of 0 takes the first match. If 75 is wanted and
      // just 60 and 85 are listed, in that order, 85 remains chosen.
      for (const winsys::DisplayMode& m : rec.display.modes) {
        D3DFORMAT f = DisplayFormatOf(pp_.BackBufferFormat);
        if (m.width == pp_.BackBufferWidth && m.height == pp_.BackBufferHeight && ModeFormat(m) == f) {
          mode = m;
          if (pp_.FullScreen_RefreshRateInHz == 0 || m.refreshRate == pp_.FullScreen_RefreshRateInHz) break;
        }
      }
      if (!winsys::SetFullScreenMode(rec.winsysIndex, PresentWindow(nullptr), &mode))
        return D3DERR_NOTAVAILABLE;
      fullScreenSet_ = true;
    }
  }
  return D3D_OK;
}

// Shared by the swap chain and the surface factories. `refs` is the number of program references
// at birth: 0 for surfaces the device keeps by binding, 1 for those handed to the caller. `out` is
// null on failure, so callers can pass it on unchecked.
HRESULT DeviceImpl::NewSurface(ULONG refs, SurfaceImpl::Kind kind, D3DFORMAT format, UINT width, UINT height,
                               bool lockable, D3DPOOL pool, DWORD usage, UINT samples, SurfaceImpl** out) {
  *out = nullptr;
  auto* s = new SurfaceImpl(this, refs, kind, format, width, height, lockable, pool, usage, nullptr, samples);
  HRESULT hr = AllocateSurfaceBytes(&s->data);
  // Reserving here lets the back end refuse the surface now, with an error the creating call can
  // return, instead of in the middle of a later lock or upload.
  if (hr == D3D_OK && backend_) hr = backend_->Reserve(s->data);
  if (hr != D3D_OK) {
    // With a count of zero there is no reference to release, so the object is deleted directly.
    // Otherwise giving up the single creation reference disposes of it.
    if (refs == 0) {
      delete s;
    } else {
      s->Release();
    }
    return hr;
  }
  *out = s;
  return D3D_OK;
}

// Puts render states, stage states and matrices at their initial values. Bindings, the target
// pointers and the viewport are not touched. It reads pp_ and behavior_, which the constructor has
// set.
void DeviceImpl::SetDefaultStates() {
  auto& rs = state_.rs;
  // States not named below stay 0, which for a switch such as alpha blending means off.
  rs.fill(0);
  // Depth testing starts enabled just when the device brings its own depth surface. A program that
  // attaches one later has to turn it on itself.
  rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_SOFTWAREVERTEXPROCESSING] = (behavior_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  // One bit each for red, green, blue and alpha: all four channels are written.
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONORDER] = 3;  // cubic
  rs[D3DRS_NORMALORDER] = 1;    // linear

  for (DWORD s = 0; s < D3DMAXTEXTURESTAGES; ++s) {
    auto& t = stageStates_[s];
    t.fill(0);
    // Stage 0 multiplies the texture by the current colour, which at the first stage is the
    // diffuse colour. The later stages start disabled, so texturing ends after stage 0 until a
    // program sets up more.
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the coordinate set of its own number.
    t[D3DTSS_TEXCOORDINDEX] = s;
    t[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    t[D3DTSS_MAXANISOTROPY] = 1;
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    // stageStates_ holds every stage a program may set, while the back ends see the first kStages.
    // Both copies must agree, and SetTextureStageState keeps them so.
    if (s < static_cast<DWORD>(kStages)) state_.tss[s] = t;
  }
  // state_.world repeats worldMatrices_[0], so both are set here, and SetTransform writes both.
  state_.world = state_.view = state_.projection = Identity();
  for (D3DMATRIX& m : worldMatrices_) m = Identity();
  for (D3DMATRIX& m : textureMatrices_) m = Identity();
}

// Covers the whole target with the full depth range: a 640 x 480 target gives 0, 0, 640, 480 and 0
// to 1. state_.target must already point at the new target.
void DeviceImpl::ResetViewportToTarget() {
  state_.viewport = D3DVIEWPORT8{0, 0, state_.target->width, state_.target->height, 0.0f, 1.0f};
}

ULONG DeviceImpl::AddRef() { return ++refs_; }

// An extra release on a count of zero returns 0 and does not wrap around. The result is kept in a
// local because the members are gone once the object has deleted itself.
ULONG DeviceImpl::Release() {
  if (refs_ == 0) return 0;
  ULONG left = --refs_;
  if (left == 0 && !destroying_) delete this;
  return left;
}

// Takes the ordinary path, so a resource's release can be the last one and destroy the device.
ULONG DeviceImpl::ReleaseFromResource() { return Release(); }

// Each call moves the cooperative state one step, so asking has an effect. Once the back end has
// failed, a device that was fine answers DEVICELOST first and DEVICENOTRESET from then on; no
// further call here brings it back to D3D_OK.
HRESULT DeviceImpl::TestCooperativeLevel() {
  // A failed back end: lost at the first question, then ready to be reset.
  coop_ = backendFailed_ ? (coop_ == Coop::kOk ? Coop::kLost : Coop::kNotReset) : losses().Next(coop_);
  switch (coop_) {
    case Coop::kLost:
      return D3DERR_DEVICELOST;
    case Coop::kNotReset:
      return D3DERR_DEVICENOTRESET;
    default:
      return D3D_OK;
  }
}

// A fixed 256 MB, whatever has been created so far.
UINT DeviceImpl::GetAvailableTextureMem() { return 256u * 1024u * 1024u; }

HRESULT DeviceImpl::GetDirect3D(IDirect3D8** ppD3D8) {
  if (ppD3D8 == nullptr) return D3DERR_INVALIDCALL;
  d3d_->AddRef();
  *ppD3D8 = d3d_;
  return D3D_OK;
}

HRESULT DeviceImpl::GetDeviceCaps(D3DCAPS8* pCaps) {
  if (pCaps == nullptr) return D3DERR_INVALIDCALL;
  *pCaps = MakeCaps(adapter_, type_, d3d_->adapter(adapter_).types[type_ - 1]);
  return D3D_OK;
}

// A windowed device reports the adapter's current mode. A full-screen one answers from its
// presentation parameters, so the refresh rate is the one asked for and may be 0.
HRESULT DeviceImpl::GetDisplayMode(D3DDISPLAYMODE* pMode) {
  if (pMode == nullptr) return D3DERR_INVALIDCALL;
  if (pp_.Windowed) return d3d_->GetAdapterDisplayMode(adapter_, pMode);
  pMode->Width = pp_.BackBufferWidth;
  pMode->Height = pp_.BackBufferHeight;
  pMode->RefreshRate = pp_.FullScreen_RefreshRateInHz;
  pMode->Format = DisplayFormatOf(pp_.BackBufferFormat);
  return D3D_OK;
}

HRESULT DeviceImpl::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
  if (pParameters == nullptr) return D3DERR_INVALIDCALL;
  *pParameters = D3DDEVICE_CREATION_PARAMETERS{adapter_, type_, focus_, behavior_};
  return D3D_OK;
}

HRESULT DeviceImpl::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                                  IDirect3DSurface8** ppBackBuffer) {
  if (ppBackBuffer == nullptr) return D3DERR_INVALIDCALL;
  *ppBackBuffer = nullptr;
  if (Type != D3DBACKBUFFER_TYPE_MONO || BackBuffer >= backBuffers_.size()) return D3DERR_INVALIDCALL;
  // The caller gets a reference of its own, separate from the binding by which the device keeps
  // the buffer.
  backBuffers_[BackBuffer]->AddRef();
  *ppBackBuffer = backBuffers_[BackBuffer];
  return D3D_OK;
}

HRESULT DeviceImpl::BeginScene() {
  // Scenes do not nest: a second BeginScene is refused until EndScene clears the flag.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT DeviceImpl::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  SyncBackend();  // a scene's pixels are complete when it ends
  // Checked after the sync, when errors from the scene's queued work can have shown up. The
  // outcome does not change what EndScene returns.
  BackendHealthy("EndScene");
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Resource factory
// ---------------------------------------------------------------------------
HRESULT DeviceImpl::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                  D3DPOOL Pool, IDirect3DTexture8** ppTexture) {
  if (ppTexture == nullptr) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  // Textures are for sampling and copying here: the render target and depth usages are refused, as
  // are pools beyond system memory.
  if (Width == 0 || Height == 0 || Width > 4096 || Height > 4096 || !IsTextureFormat(Format) ||
      Pool > D3DPOOL_SYSTEMMEM || (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) {
    return D3DERR_INVALIDCALL;
  }
  // Placed after the argument checks, here and in the other methods that consult it, so a call
  // with bad arguments reports INVALIDCALL whatever this check would return.
  if (HRESULT hr = faults().Check(Fault::kCreateTexture); hr != D3D_OK) return hr;
  UINT full = 1;
  // Counts the levels down to 1 x 1, halving each side but not below 1. A 256 x 64 texture needs
  // eight halvings, which makes nine levels. A request for 0 levels gets the full chain, and a
  // request for 20 is cut to nine.
  for (UINT w = Width, h = Height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  UINT levels = Levels == 0 ? full : std::min(Levels, full);
  auto* texture = new TextureImpl(this, Width, Height, levels, Usage, Format, Pool);
  // The memory is taken in a separate step after construction, so that its lack comes back as a
  // result code. The release then disposes of the unfinished object.
  if (HRESULT hr = texture->Allocate(); hr != D3D_OK) {
    texture->Release();
    return hr;
  }
  *ppTexture = texture;
  if (observer_) observer_->Created(*ppTexture);
  return D3D_OK;
}

HRESULT DeviceImpl::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       IDirect3DVertexBuffer8** ppVertexBuffer) {
  if (ppVertexBuffer == nullptr) return D3DERR_INVALIDCALL;
  *ppVertexBuffer = nullptr;
  // A buffer may be made without a format (FVF 0), and then its length just has to be non-zero.
  // With a format it must hold at least one whole vertex: 20 bytes are too few for a 24-byte
  // vertex.
  if (Length == 0 || Pool > D3DPOOL_SYSTEMMEM || (FVF != 0 && FvfSize(FVF) == 0) ||
      (FVF != 0 && Length < FvfSize(FVF))) {
    return D3DERR_INVALIDCALL;
  }
  if (HRESULT hr = faults().Check(Fault::kCreateVertexBuffer); hr != D3D_OK) return hr;
  auto* buffer = new VertexBufferImpl(this, Usage, FVF, Pool);
  if (HRESULT hr = buffer->Allocate(Length); hr != D3D_OK) {
    buffer->Release();
    return hr;
  }
  *ppVertexBuffer = buffer;
  if (observer_) observer_->Created(*ppVertexBuffer);
  return D3D_OK;
}

HRESULT DeviceImpl::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DIndexBuffer8** ppIndexBuffer) {
  if (ppIndexBuffer == nullptr) return D3DERR_INVALIDCALL;
  *ppIndexBuffer = nullptr;
  // 16-bit indices only (the devices report a largest vertex index of 0xFFFF).
  if (Length < 2 || Format != D3DFMT_INDEX16 || Pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (HRESULT hr = faults().Check(Fault::kCreateIndexBuffer); hr != D3D_OK) return hr;
  auto* buffer = new IndexBufferImpl(this, Usage, Format, Pool);
  if (HRESULT hr = buffer->Allocate(Length); hr != D3D_OK) {
    buffer->Release();
    return hr;
  }
  *ppIndexBuffer = buffer;
  if (observer_) observer_->Created(*ppIndexBuffer);
  return D3D_OK;
}

HRESULT DeviceImpl::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                       D3DMULTISAMPLE_TYPE MultiSample, BOOL Lockable,
                                       IDirect3DSurface8** ppSurface) {
  if (ppSurface == nullptr) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  // A multisampled target cannot be lockable, the same rule Create applies to the back buffers.
  if (Width == 0 || Height == 0 || Width > 16384 || Height > 16384 || !IsRenderTargetFormat(Format) ||
      d3d_->CheckDeviceMultiSampleType(adapter_, type_, Format, pp_.Windowed, MultiSample) != D3D_OK ||
      (Lockable && MultiSample != D3DMULTISAMPLE_NONE)) {
    return D3DERR_INVALIDCALL;
  }
  SurfaceImpl* surface = nullptr;
  HRESULT hr = NewSurface(1, SurfaceImpl::Kind::kRenderTarget, Format, Width, Height, Lockable != 0,
                          D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, static_cast<UINT>(MultiSample), &surface);
  *ppSurface = surface;
  return hr;
}

HRESULT DeviceImpl::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                              D3DMULTISAMPLE_TYPE MultiSample,
                                              IDirect3DSurface8** ppSurface) {
  if (ppSurface == nullptr) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  if (Width == 0 || Height == 0 || Width > 16384 || Height > 16384) return D3DERR_INVALIDCALL;
  // The depth format is judged against the display format that belongs to the back buffers, as for
  // the automatic depth surface in Create.
  D3DFORMAT adapterFormat = DisplayFormatOf(pp_.BackBufferFormat);
  if (d3d_->FormatSupport(adapter_, type_, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, Format) !=
          D3D_OK ||
      d3d_->CheckDeviceMultiSampleType(adapter_, type_, Format, pp_.Windowed, MultiSample) != D3D_OK) {
    return D3DERR_INVALIDCALL;
  }
  if (HRESULT hr = faults().Check(Fault::kCreateDepthStencilSurface); hr != D3D_OK) return hr;
  SurfaceImpl* surface = nullptr;
  HRESULT hr = NewSurface(1, SurfaceImpl::Kind::kDepthStencil, Format, Width, Height,
                          Format == D3DFMT_D16_LOCKABLE && MultiSample == D3DMULTISAMPLE_NONE,
                          D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, static_cast<UINT>(MultiSample), &surface);
  *ppSurface = surface;
  return hr;
}

HRESULT DeviceImpl::CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                       IDirect3DSurface8** ppSurface) {
  if (ppSurface == nullptr) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  if (Width == 0 || Height == 0 || Width > 16384 || Height > 16384 ||
      (!IsTextureFormat(Format) && !IsRenderTargetFormat(Format))) {
    return D3DERR_INVALIDCALL;
  }
  if (HRESULT hr = faults().Check(Fault::kCreateImageSurface); hr != D3D_OK) return hr;
  SurfaceImpl* surface = nullptr;
  // Image surfaces live in system memory, are lockable and have one sample. Their kind keeps
  // SetRenderTarget from accepting them, even when the format would do for a target.
  HRESULT hr = NewSurface(1, SurfaceImpl::Kind::kImage, Format, Width, Height, true, D3DPOOL_SYSTEMMEM, 0, 1,
                          &surface);
  *ppSurface = surface;
  return hr;
}

// The two arguments treat null differently: a null target keeps the current one, while a null
// depth surface detaches the current one. Checks come before changes, so a refused call leaves
// both bindings as they were.
HRESULT DeviceImpl::SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) {
  auto* rt = static_cast<SurfaceImpl*>(pRenderTarget);
  auto* ds = static_cast<SurfaceImpl*>(pNewZStencil);
  // The depth surface is measured against the target that will be in force after the call, which
  // is the current one if none is given.
  SurfaceImpl* newTarget = rt ? rt : renderTarget_;
  if (rt && rt->kind != SurfaceImpl::Kind::kBackBuffer && rt->kind != SurfaceImpl::Kind::kRenderTarget) {
    return D3DERR_INVALIDCALL;
  }
  // The depth surface covers the target and has its multisample type.
  if (ds && (ds->kind != SurfaceImpl::Kind::kDepthStencil || ds->data.width < newTarget->data.width ||
             ds->data.height < newTarget->data.height || ds->data.samples != newTarget->data.samples)) {
    return D3DERR_INVALIDCALL;
  }
  if (HRESULT hr = faults().Check(Fault::kSetRenderTarget); hr != D3D_OK) return hr;
  if (rt && rt != renderTarget_) {
    // The new surface is bound before the old one is let go, so the device holds a target
    // throughout.
    rt->Bind();
    renderTarget_->Unbind();
    renderTarget_ = rt;
  }
  // Binding first matters when the same depth surface is passed again: its count goes up before it
  // comes down, so it cannot drop to zero in between.
  if (ds) ds->Bind();
  if (depthStencil_) depthStencil_->Unbind();
  depthStencil_ = ds;
  state_.target = &renderTarget_->data;
  state_.depth = depthStencil_ ? &depthStencil_->data : nullptr;
  // A viewport from the old target might reach outside the new one, so naming a target resets it,
  // even if it is the same target. A call that changes just the depth surface keeps the viewport.
  if (rt) ResetViewportToTarget();
  return D3D_OK;
}

HRESULT DeviceImpl::GetRenderTarget(IDirect3DSurface8** ppRenderTarget) {
  if (ppRenderTarget == nullptr) return D3DERR_INVALIDCALL;
  renderTarget_->AddRef();
  *ppRenderTarget = renderTarget_;
  return D3D_OK;
}

HRESULT DeviceImpl::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) {
  if (ppZStencilSurface == nullptr) return D3DERR_INVALIDCALL;
  *ppZStencilSurface = depthStencil_;
  // With no depth surface attached the caller gets both a null pointer and an error code.
  if (depthStencil_ == nullptr) return D3DERR_NOTFOUND;
  depthStencil_->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------
HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
  if (pMatrix == nullptr) return D3DERR_INVALIDCALL;
  if (State == D3DTS_VIEW) {
    state_.view = *pMatrix;
  } else if (State == D3DTS_PROJECTION) {
    state_.projection = *pMatrix;
  } else if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7) {
    textureMatrices_[State - D3DTS_TEXTURE0] = *pMatrix;
  } else if (State >= D3DTS_WORLD && State < D3DTS_WORLDMATRIX(256)) {
    // The world range holds 256 matrices, but the pipeline state carries just the first. It is
    // copied there too, so that the next draw uses it.
    worldMatrices_[State - D3DTS_WORLD] = *pMatrix;
    if (State == D3DTS_WORLD) state_.world = *pMatrix;
  } else {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT DeviceImpl::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
  if (pMatrix == nullptr) return D3DERR_INVALIDCALL;
  if (State == D3DTS_VIEW) {
    *pMatrix = state_.view;
  } else if (State == D3DTS_PROJECTION) {
    *pMatrix = state_.projection;
  } else if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7) {
    *pMatrix = textureMatrices_[State - D3DTS_TEXTURE0];
  } else if (State >= D3DTS_WORLD && State < D3DTS_WORLDMATRIX(256)) {
    *pMatrix = worldMatrices_[State - D3DTS_WORLD];
  } else {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT DeviceImpl::SetViewport(const D3DVIEWPORT8* pViewport) {
  if (pViewport == nullptr) return D3DERR_INVALIDCALL;
  const D3DVIEWPORT8& v = *pViewport;
  // The sums are taken in 64 bits because 32 would wrap: X = 0xFFFFFFFF with Width = 2 would come
  // out as 1 and seem to fit.
  std::uint64_t right = static_cast<std::uint64_t>(v.X) + v.Width;
  std::uint64_t bottom = static_cast<std::uint64_t>(v.Y) + v.Height;
  // The depth test is written as the negation of a valid range so that a NaN, for which each
  // comparison is false, is refused too. MinZ may be larger than MaxZ, as the two are not
  // compared.
  if (v.Width == 0 || v.Height == 0 || right > state_.target->width || bottom > state_.target->height ||
      !(v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f)) {
    return D3DERR_INVALIDCALL;
  }
  state_.viewport = v;
  return D3D_OK;
}

HRESULT DeviceImpl::GetViewport(D3DVIEWPORT8* pViewport) {
  if (pViewport == nullptr) return D3DERR_INVALIDCALL;
  *pViewport = state_.viewport;
  return D3D_OK;
}

HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
  // The index is checked because it addresses the array; the value is stored as given, without a
  // check of its meaning.
  if (State >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  state_.rs[State] = Value;
  return D3D_OK;
}

HRESULT DeviceImpl::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
  if (pValue == nullptr || State >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  *pValue = state_.rs[State];
  return D3D_OK;
}

HRESULT DeviceImpl::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) {
  if (ppTexture == nullptr || Stage >= D3DMAXTEXTURESTAGES) return D3DERR_INVALIDCALL;
  *ppTexture = textures_[Stage];
  // An empty stage is not an error: the caller gets null and D3D_OK. Otherwise the pointer comes
  // with a reference the caller must release.
  if (textures_[Stage]) textures_[Stage]->AddRef();
  return D3D_OK;
}

HRESULT DeviceImpl::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) {
  if (Stage >= D3DMAXTEXTURESTAGES) return D3DERR_INVALIDCALL;
  auto* t = static_cast<TextureImpl*>(pTexture);
  // Setting the texture already bound changes nothing, so binding counts and the view stay as they
  // are.
  if (t == textures_[Stage]) return D3D_OK;
  if (t) t->Bind();
  if (textures_[Stage]) textures_[Stage]->Unbind();
  textures_[Stage] = t;
  // The back ends see the first kStages stages. A texture on a later stage is bound and can be
  // read back with GetTexture, but does not reach the pipeline state.
  if (Stage < static_cast<DWORD>(kStages)) state_.textures[Stage] = t ? t->View() : TextureView{};
  return D3D_OK;
}

// state_.textures holds copies of the views, including their version, so a change to a bound
// texture must be carried into them. The loop does not stop at the first match because one texture
// may be bound to both stages.
void DeviceImpl::TextureChanged(TextureImpl* texture) {
  for (int s = 0; s < kStages; ++s) {
    if (textures_[s] == texture) state_.textures[s] = texture->View();
  }
}

HRESULT DeviceImpl::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
  if (pValue == nullptr || Stage >= D3DMAXTEXTURESTAGES || Type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  *pValue = stageStates_[Stage][Type];
  return D3D_OK;
}

HRESULT DeviceImpl::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
  if (Stage >= D3DMAXTEXTURESTAGES || Type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  stageStates_[Stage][Type] = Value;
  // The mirrored copy is what draws use; leaving it out would make GetTextureStageState report a
  // value that has no effect.
  if (Stage < static_cast<DWORD>(kStages)) state_.tss[Stage][Type] = Value;
  return D3D_OK;
}

HRESULT DeviceImpl::SetVertexShader(DWORD Handle) {
  // Only the fixed-function pipeline exists: a handle is a vertex format.
  if (FvfSize(Handle) == 0) return D3DERR_INVALIDCALL;
  // A stored handle has passed the format test above. The draws still test shader_ themselves,
  // since they may come before any successful call to this method.
  shader_ = Handle;
  return D3D_OK;
}

HRESULT DeviceImpl::GetVertexShader(DWORD* pHandle) {
  if (pHandle == nullptr) return D3DERR_INVALIDCALL;
  *pHandle = shader_;
  return D3D_OK;
}

HRESULT DeviceImpl::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) {
  // The stride is checked against its absolute limits alone. Whether it is large enough depends on
  // the vertex format, which may be set afterwards, so StreamVertices compares them at draw time.
  if (StreamNumber != 0 || (pStreamData != nullptr && (Stride == 0 || Stride > 256)))
    return D3DERR_INVALIDCALL;
  auto* vb = static_cast<VertexBufferImpl*>(pStreamData);
  // Binding before unbinding lets the same buffer be set again, perhaps with another stride,
  // without its count reaching zero on the way.
  if (vb) vb->Bind();
  if (stream_) stream_->Unbind();
  stream_ = vb;
  streamStride_ = vb ? Stride : 0;
  return D3D_OK;
}

HRESULT DeviceImpl::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) {
  if (StreamNumber != 0 || ppStreamData == nullptr || pStride == nullptr) return D3DERR_INVALIDCALL;
  *ppStreamData = stream_;
  *pStride = streamStride_;
  if (stream_) stream_->AddRef();
  return D3D_OK;
}

HRESULT DeviceImpl::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) {
  auto* ib = static_cast<IndexBufferImpl*>(pIndexData);
  if (ib) ib->Bind();
  if (indices_) indices_->Unbind();
  indices_ = ib;
  // Stored without a check, because the vertex buffer it applies to may still change.
  // DrawIndexedPrimitive tests it against the stream bound at that time.
  baseVertex_ = BaseVertexIndex;
  return D3D_OK;
}

HRESULT DeviceImpl::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) {
  if (ppIndexData == nullptr || pBaseVertexIndex == nullptr) return D3DERR_INVALIDCALL;
  *ppIndexData = indices_;
  *pBaseVertexIndex = baseVertex_;
  if (indices_) indices_->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Drawing: every vertex and index a back end will read is checked here.
// ---------------------------------------------------------------------------
HRESULT DeviceImpl::ValidateDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT* vertexCount) const {
  // Reported before the checks, so the observer also hears of draws that are then refused.
  if (observer_) observer_->DrawAsked();
  std::uint64_t n = front::VerticesFor(type, primitiveCount);
  // The limit of 0xFFFFF primitives keeps the vertex count small enough for the narrowing below: a
  // triangle list of that size needs 3 * 1048575 = 3145725 vertices.
  if (n == 0 || primitiveCount == 0 || primitiveCount > 0xFFFFF || FvfSize(shader_) == 0)
    return D3DERR_INVALIDCALL;
  *vertexCount = static_cast<UINT>(n);
  return D3D_OK;
}

// Describes the bound stream as vertices of the current format. False means there is no stream, or
// its stride is too short for one vertex; a buffer too small for a single vertex succeeds with a
// count of 0, which the callers' range checks then refuse.
bool DeviceImpl::StreamVertices(VertexInput* input) const {
  UINT size = FvfSize(shader_);
  if (stream_ == nullptr || streamStride_ < size) return false;
  std::size_t bytes = stream_->data.bytes.size();
  input->data = stream_->data.bytes.data();
  input->stride = streamStride_;
  input->fvf = shader_;
  // The last vertex needs its own size, not a full stride. With 100 bytes, a size of 20 and a
  // stride of 32 the count is 80 / 32 + 1 = 3: the third vertex ends at byte 84, and a fourth
  // would run to 116.
  input->count = bytes < size ? 0 : static_cast<UINT>((bytes - size) / streamStride_ + 1);
  return true;
}

// The common end of the four draw methods, which have validated the call by now. The observer is
// told even if the device is lost and nothing will be drawn.
HRESULT DeviceImpl::SubmitDraw(const DrawCall& call, UINT vertexCount) {
  if (observer_) {
    // Vertices from the stream: DrawPrimitive, or DrawIndexedPrimitive with the bound indices.
    observer_->Drew(state_, call, vertexCount, textures_[0], call.vertexBuffer ? stream_ : nullptr,
                    call.indexBuffer ? indices_ : nullptr);
  }
  // A lost device accepts drawing and draws nothing.
  if (!Drawing()) return D3D_OK;
  backend_->Draw(state_, call);
  // The back end has seen the buffers' bytes as they are now.
  if (call.vertexBuffer) stream_->data.Handed();
  if (call.indexBuffer) indices_->data.Handed();
  return D3D_OK;
}

HRESULT DeviceImpl::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
  UINT n = 0;
  if (HRESULT hr = ValidateDraw(PrimitiveType, PrimitiveCount, &n); hr != D3D_OK) return hr;
  DrawCall call;
  if (!StreamVertices(&call.vertices)) return D3DERR_INVALIDCALL;
  // Added in 64 bits so that a huge start cannot wrap into range. With 100 vertices in the stream,
  // one triangle from vertex 98 needs 101 and is refused.
  if (static_cast<std::uint64_t>(StartVertex) + n > call.vertices.count) return D3DERR_INVALIDCALL;
  call.type = PrimitiveType;
  call.primitiveCount = PrimitiveCount;
  call.firstVertex = StartVertex;
  call.vertexBuffer = &stream_->data;
  return SubmitDraw(call, n);
}

HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                         UINT StartIndex, UINT PrimitiveCount) {
  UINT n = 0;
  if (HRESULT hr = ValidateDraw(PrimitiveType, PrimitiveCount, &n); hr != D3D_OK) return hr;
  DrawCall call;
  if (!StreamVertices(&call.vertices) || indices_ == nullptr || NumVertices == 0) return D3DERR_INVALIDCALL;
  std::size_t indexCount = indices_->data.bytes.size() / 2;
  if (static_cast<std::uint64_t>(StartIndex) + n > indexCount) return D3DERR_INVALIDCALL;
  std::uint64_t rangeEnd = static_cast<std::uint64_t>(MinIndex) + NumVertices;
  // Proves the whole declared range lies in the stream once the base is added: base 100 with
  // indices 0 to 3 needs 104 vertices. The loop below then has to show just that each index keeps
  // to the declared range.
  if (static_cast<std::uint64_t>(baseVertex_) + rangeEnd > call.vertices.count) return D3DERR_INVALIDCALL;
  const WORD* idx = reinterpret_cast<const WORD*>(indices_->data.bytes.data()) + StartIndex;
  // The declared range is the program's claim, and back ends read the vertices without checking
  // again, so each index is compared with it before anything is drawn.
  for (UINT i = 0; i < n; ++i) {
    if (idx[i] < MinIndex || idx[i] >= rangeEnd) return D3DERR_INVALIDCALL;
  }
  if (HRESULT hr = faults().Check(Fault::kDrawIndexedPrimitive); hr != D3D_OK) return hr;
  call.type = PrimitiveType;
  call.primitiveCount = PrimitiveCount;
  call.indices = idx;
  // The cast cannot turn negative: the base is below the stream's vertex count, and a buffer whose
  // length is a UINT, with at least 12 bytes per vertex, holds far fewer than 2^31.
  call.baseVertex = static_cast<INT>(baseVertex_);
  call.vertexBuffer = &stream_->data;
  call.indexBuffer = &indices_->data;
  return SubmitDraw(call, n);
}

HRESULT DeviceImpl::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                    const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
  UINT n = 0;
  if (HRESULT hr = ValidateDraw(PrimitiveType, PrimitiveCount, &n); hr != D3D_OK) return hr;
  // The size of the caller's array is unknown, so the pointer and the stride are what can be
  // tested. The caller must supply the vertices the primitive count calls for.
  if (pVertexStreamZeroData == nullptr || VertexStreamZeroStride < FvfSize(shader_))
    return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = PrimitiveType;
  call.primitiveCount = PrimitiveCount;
  call.vertices =
      VertexInput{static_cast<const BYTE*>(pVertexStreamZeroData), VertexStreamZeroStride, shader_, n};
  call.transient = true;
  // The result is kept because stream 0 is cleared before returning. Calls refused above return
  // earlier and leave the stream bound.
  HRESULT hr = SubmitDraw(call, n);
  // As on the original platform, a user-pointer draw leaves stream 0 unset.
  SetStreamSource(0, nullptr, 0);
  return hr;
}

HRESULT DeviceImpl::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                           UINT NumVertexIndices, UINT PrimitiveCount, const void* pIndexData,
                                           D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                           UINT VertexStreamZeroStride) {
  UINT n = 0;
  if (HRESULT hr = ValidateDraw(PrimitiveType, PrimitiveCount, &n); hr != D3D_OK) return hr;
  if (pIndexData == nullptr || pVertexStreamZeroData == nullptr || IndexDataFormat != D3DFMT_INDEX16 ||
      NumVertexIndices == 0 || VertexStreamZeroStride < FvfSize(shader_)) {
    return D3DERR_INVALIDCALL;
  }
  std::uint64_t rangeEnd = static_cast<std::uint64_t>(MinVertexIndex) + NumVertexIndices;
  // A 16-bit index reaches 0xFFFF at most, so a range that ends beyond 0x10000 vertices cannot be
  // meant.
  if (rangeEnd > 0x10000) return D3DERR_INVALIDCALL;
  const WORD* idx = static_cast<const WORD*>(pIndexData);
  for (UINT i = 0; i < n; ++i) {
    if (idx[i] < MinVertexIndex || idx[i] >= rangeEnd) return D3DERR_INVALIDCALL;
  }
  DrawCall call;
  call.type = PrimitiveType;
  call.primitiveCount = PrimitiveCount;
  // The pointer addresses vertex 0, not vertex MinVertexIndex, so the readable count is the end of
  // the range: a minimum of 10 with 5 vertices gives 15.
  call.vertices = VertexInput{static_cast<const BYTE*>(pVertexStreamZeroData), VertexStreamZeroStride,
                              shader_, static_cast<UINT>(rangeEnd)};
  call.indices = idx;
  call.transient = true;
  HRESULT hr = SubmitDraw(call, n);
  SetStreamSource(0, nullptr, 0);
  // Indices from user memory clear the index binding and the base vertex as well as stream 0. Both
  // must be set again before the next DrawIndexedPrimitive.
  SetIndices(nullptr, 0);
  return hr;
}

// Turns untransformed vertices of the bound stream into screen-space ones in another buffer. It
// works on the processor's copy of the bytes, so the written range is recorded at the end for back
// ends that keep their own.
HRESULT DeviceImpl::ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                    IDirect3DVertexBuffer8* pDestBuffer, DWORD Flags) {
  auto* dst = static_cast<VertexBufferImpl*>(pDestBuffer);
  if (dst == nullptr || VertexCount == 0 || (Flags & ~D3DPV_DONOTCOPYDATA) != 0) return D3DERR_INVALIDCALL;
  // Vertex processing in software is needed; a mixed device must have it on.
  if ((behavior_ & D3DCREATE_HARDWARE_VERTEXPROCESSING) ||
      ((behavior_ & D3DCREATE_MIXED_VERTEXPROCESSING) && !state_.rs[D3DRS_SOFTWAREVERTEXPROCESSING])) {
    return D3DERR_INVALIDCALL;
  }
  VertexInput src;
  // The source must still be untransformed, and it must not be the destination buffer, where
  // results would overwrite vertices yet to be read.
  if (!StreamVertices(&src) || (shader_ & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || dst == stream_) {
    return D3DERR_INVALIDCALL;
  }
  if (static_cast<std::uint64_t>(SrcStartIndex) + VertexCount > src.count) return D3DERR_INVALIDCALL;
  UINT dstSize = FvfSize(dst->fvf);
  if (dstSize == 0 || (dst->fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW) return D3DERR_INVALIDCALL;
  // The destination is packed at the size of its own format, as a vertex buffer has no stride of
  // its own. For 20-byte vertices, DestIndex 10 and a count of 5 cover bytes 200 to 300. The
  // 64-bit product cannot wrap before it is compared.
  std::uint64_t dstEnd = (static_cast<std::uint64_t>(DestIndex) + VertexCount) * dstSize;
  if (dstEnd > dst->data.bytes.size()) return D3DERR_INVALIDCALL;
  // The back end gets a view that begins at the first vertex wanted, so pointer and count must
  // move together: starting at 40 of 100 vertices leaves 60 readable.
  src.data += static_cast<std::size_t>(SrcStartIndex) * src.stride;
  src.count -= SrcStartIndex;
  const std::size_t dstFrom = static_cast<std::size_t>(DestIndex) * dstSize;
  // Queued draws may still read the destination's old contents.
  FinishVertexReads(dst->data.id);
  backend_->ProcessVertices(state_, src, VertexCount, dst->data.bytes.data() + dstFrom, dstSize, dst->fvf,
                            Flags);
  // Raises the buffer's version and widens its written range. Without it, a back end holding a
  // copy would go on drawing the old vertices.
  dst->data.Written(dstFrom, static_cast<std::size_t>(dstEnd) - dstFrom);
  return D3D_OK;
}

}  // namespace d3d8
