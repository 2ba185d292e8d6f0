// Surfaces, textures, vertex and index buffers: memory, locks and reference
// counts. Every byte is zero from creation, so that nothing uninitialised
// can reach a picture.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_format.h"
#include "platform/d3d8/d3d8_objects.h"

namespace d3d8 {

// Gives device resources their storage, locks and lifetime. An object lives while callers hold
// references or the device has it bound; whichever of ReleaseExternal and Unbind ends the last
// hold deletes it. Surfaces inside a texture forward their counting to it, so a texture and its
// levels live and die together. A finished surface lock raises the surface's version and, for a
// texture's top level, rebuilds the 32-bit texels that View hands out. Buffers instead remember
// the locked range and report it as written at Unlock.
std::uint64_t NextSurfaceId() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

// ---------------------------------------------------------------------------
RefCounted::RefCounted(DeviceImpl* device, ULONG initialRefs) : device_(device), refs_(initialRefs) {
  // However many callers hold the object, it keeps one device reference, taken when the count
  // leaves zero. Texture levels start at zero and so take none.
  if (refs_ > 0) device_->AddRef();
}

// A count of zero does not mean the object is gone, since a binding may keep it. Handing it out
// again must take the device reference that the last release gave back.
ULONG RefCounted::AddRefExternal() {
  if (refs_++ == 0) device_->AddRef();
  return refs_;
}

ULONG RefCounted::ReleaseExternal() {
  if (refs_ == 0) return 0;
  ULONG left = --refs_;
  if (left == 0) {
    // The device pointer is copied first because `delete this` ends the member's life, and the
    // device reference is dropped last because the destructors still call into the device.
    DeviceImpl* device = device_;
    if (binds_ == 0) {
      device->SyncBackend();  // queued work may still read this resource
      delete this;
    }
    // May destroy the device, which drops its bindings (and so this object).
    device->ReleaseFromResource();
  }
  return left;
}

void RefCounted::Unbind() {
  if (binds_ == 0) return;
  // No device reference is released here: ReleaseExternal already gave it back when the count
  // reached zero.
  if (--binds_ == 0 && refs_ == 0) {
    device_->SyncBackend();
    delete this;
  }
}

// ---------------------------------------------------------------------------
SurfaceImpl::SurfaceImpl(DeviceImpl* device, ULONG initialRefs, Kind kind, D3DFORMAT format, UINT width,
                         UINT height, bool lockable, D3DPOOL pool, DWORD usage, TextureImpl* container,
                         UINT samples)
    : RefCounted(device, initialRefs),
      kind(kind),
      lockable(lockable),
      pool(pool),
      usage(usage),
      container(container) {
  data.id = NextSurfaceId();
  data.format = format;
  data.width = width;
  data.height = height;
  // A sample count of zero is stored as one, so that the row size computed from it never collapses
  // to nothing.
  data.samples = samples < 1 ? 1 : samples;
}

// A row holds every sample of its pixels side by side, then the padding: 640 pixels of 4 bytes
// with 4 samples and no padding give a pitch of 10240. The pitch is stored only once the memory
// exists.
HRESULT AllocateSurfaceBytes(SurfaceData* surface, UINT rowPadding) {
  const std::uint64_t pitch =
      std::uint64_t{surface->width} * surface->samples * FormatBytes(surface->format) + rowPadding;
  // The pitch must fit a UINT. Testing that first also keeps the product with the height within 64
  // bits, so the second test cannot be fooled by wrapping.
  if (pitch > 0xFFFFFFFFu || pitch * surface->height > static_cast<std::uint64_t>(PTRDIFF_MAX))
    return E_OUTOFMEMORY;
  if (HRESULT hr = AllocateZeroed(&surface->bytes, static_cast<std::size_t>(pitch * surface->height));
      hr != D3D_OK) {
    return hr;
  }
  surface->pitch = static_cast<UINT>(pitch);
  return D3D_OK;
}

// Ids come from a rising counter, so the one forgotten here is not handed to a later resource.
SurfaceImpl::~SurfaceImpl() { device_->ForgetResource(data.id); }

// A level's own count stays at zero; holding any level holds the whole texture.
ULONG SurfaceImpl::AddRef() { return container ? container->AddRef() : AddRefExternal(); }
ULONG SurfaceImpl::Release() { return container ? container->Release() : ReleaseExternal(); }

HRESULT SurfaceImpl::GetDevice(IDirect3DDevice8** ppDevice) {
  if (ppDevice == nullptr) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *ppDevice = device_;
  return D3D_OK;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (pDesc == nullptr) return D3DERR_INVALIDCALL;
  pDesc->Format = data.format;
  pDesc->Type = D3DRTYPE_SURFACE;
  pDesc->Usage = usage;
  pDesc->Pool = pool;
  // The size is that of the whole allocation, including extra samples and row padding.
  pDesc->Size = static_cast<UINT>(data.bytes.size());
  pDesc->MultiSampleType = data.samples > 1 ? static_cast<D3DMULTISAMPLE_TYPE>(data.samples) : D3DMULTISAMPLE_NONE;
  pDesc->Width = data.width;
  pDesc->Height = data.height;
  return D3D_OK;
}

HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  if (pLockedRect == nullptr || !lockable || locked) return D3DERR_INVALIDCALL;
  RECT r{0, 0, static_cast<LONG>(data.width), static_cast<LONG>(data.height)};
  if (pRect != nullptr) {
    if (pRect->left < 0 || pRect->top < 0 || pRect->left >= pRect->right || pRect->top >= pRect->bottom ||
        pRect->right > r.right || pRect->bottom > r.bottom) {
      return D3DERR_INVALIDCALL;
    }
    r = *pRect;
  }
  // The check comes before `locked` is set, so a failure here leaves the surface unlocked and the
  // caller owes no UnlockRect.
  if (HRESULT hr = device_->faults().Check(Fault::kSurfaceLockRect); hr != D3D_OK) return hr;
  device_->ReadBackSurface(&data);  // the memory is complete before the caller sees it
  (void)Flags;
  locked = true;
  pLockedRect->Pitch = static_cast<INT>(data.pitch);
  pLockedRect->pBits =
      data.Row(static_cast<UINT>(r.top)) + static_cast<std::size_t>(r.left) * FormatBytes(data.format);
  return D3D_OK;
}

HRESULT SurfaceImpl::UnlockRect() {
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  // The lock's flags were not kept, so each unlock counts as a change. This happens before the
  // check below, so even a failing unlock leaves the surface unlocked with its new version.
  Modified();
  if (HRESULT hr = device_->faults().Check(Fault::kSurfaceUnlockRect); hr != D3D_OK) return hr;
  device_->SyncBackend();
  return D3D_OK;
}

void SurfaceImpl::Modified() {
  ++data.version;
  // Only the top level feeds texels_, so a change to a smaller level raises that level's version
  // and nothing more.
  if (container != nullptr && container->LevelIndex(this) == 0) {
    container->RefreshTexels();
    device_->TextureChanged(container);
  }
}

// ---------------------------------------------------------------------------
TextureImpl::TextureImpl(DeviceImpl* device, UINT width, UINT height, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool)
    : RefCounted(device, 1) {
  bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
  for (UINT i = 0; i < levels; ++i) {
    levels_.push_back(std::make_unique<SurfaceImpl>(device, 0, SurfaceImpl::Kind::kTextureLevel, format,
                                                    width, height, lockable, pool, usage, this));
    // Each side halves on its own and stops at one: 8x2 is followed by 4x1, 2x1 and 1x1.
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
  }
}

// Needs at least one level. On failure the levels already allocated stay with the texture and go
// when it is destroyed.
HRESULT TextureImpl::Allocate() {
  const UINT pad = device_->textureRowPadding();  // longer rows, asked for by the test API
  for (const std::unique_ptr<SurfaceImpl>& level : levels_) {
    if (HRESULT hr = AllocateSurfaceBytes(&level->data, pad); hr != D3D_OK) return hr;
    if (Backend* backend = device_->backend(); backend != nullptr) {
      if (HRESULT hr = backend->Reserve(level->data); hr != D3D_OK) return hr;
    }
  }
  const SurfaceData& top = levels_[0]->data;
  // The texels get their memory here, where a shortage can be returned; RefreshTexels has no
  // result to report one with.
  if (HRESULT hr = AllocateZeroed(&texels_, static_cast<std::size_t>(top.width) * top.height); hr != D3D_OK)
    return hr;
  RefreshTexels();
  return D3D_OK;
}

TextureImpl::~TextureImpl() = default;

HRESULT TextureImpl::GetDevice(IDirect3DDevice8** ppDevice) {
  if (ppDevice == nullptr) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *ppDevice = device_;
  return D3D_OK;
}

HRESULT TextureImpl::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
  if (Level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[Level]->GetDesc(pDesc);
}

HRESULT TextureImpl::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) {
  if (ppSurfaceLevel == nullptr || Level >= levels_.size()) return D3DERR_INVALIDCALL;
  // The reference goes to the texture, matching the level's Release, which forwards there too.
  AddRef();
  *ppSurfaceLevel = levels_[Level].get();
  return D3D_OK;
}

HRESULT TextureImpl::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  if (Level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT TextureImpl::UnlockRect(UINT Level) {
  if (Level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[Level]->UnlockRect();
}

UINT TextureImpl::LevelIndex(const SurfaceImpl* level) const {
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (levels_[i].get() == level) return static_cast<UINT>(i);
  }
  // An unknown surface yields the level count, which is no valid index.
  return static_cast<UINT>(levels_.size());
}

// Converts the top level into tightly packed 32-bit pixels. Rows are read through Row because the
// source may be padded, while the output steps by the width alone.
void TextureImpl::RefreshTexels() {
  const SurfaceData& top = levels_[0]->data;
  texels_.resize(static_cast<std::size_t>(top.width) * top.height);
  UINT bytes = FormatBytes(top.format);
  for (UINT y = 0; y < top.height; ++y) {
    const BYTE* row = top.Row(y);
    std::uint32_t* out = texels_.data() + static_cast<std::size_t>(y) * top.width;
    for (UINT x = 0; x < top.width; ++x)
      out[x] = ReadPixel(top.format, row + static_cast<std::size_t>(x) * bytes);
  }
}

// The view borrows texels_ and is good only while the texture lives; the id and version let its
// user tell when the contents have changed.
TextureView TextureImpl::View() const {
  const SurfaceData& top = levels_[0]->data;
  return TextureView{texels_.data(), static_cast<int>(top.width), static_cast<int>(top.height), top.id,
                     top.version};
}

// ---------------------------------------------------------------------------
template <class Interface, D3DRESOURCETYPE kType>
BufferImpl<Interface, kType>::BufferImpl(DeviceImpl* device, DWORD usage, D3DPOOL pool)
    : RefCounted(device, 1), usage(usage), pool(pool) {
  // Buffers draw from the same counter as surfaces, so ForgetResource can tell them apart by id
  // alone.
  data.id = NextSurfaceId();
}

template <class Interface, D3DRESOURCETYPE kType>
BufferImpl<Interface, kType>::~BufferImpl() {
  device_->ForgetResource(data.id);
}

template <class Interface, D3DRESOURCETYPE kType>
HRESULT BufferImpl<Interface, kType>::GetDevice(IDirect3DDevice8** ppDevice) {
  if (ppDevice == nullptr) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *ppDevice = device_;
  return D3D_OK;
}

template <class Interface, D3DRESOURCETYPE kType>
HRESULT BufferImpl<Interface, kType>::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) {
  if (ppbData == nullptr) return D3DERR_INVALIDCALL;
  *ppbData = nullptr;
  if (locked) return D3DERR_INVALIDCALL;
  const std::size_t length = data.bytes.size();
  // Subtracting after the offset is known to fit avoids an overflowing sum. With 100 bytes, offset
  // 60 and size 50 are refused, as 50 exceeds the remaining 40.
  if (OffsetToLock > length || (SizeToLock != 0 && std::size_t{SizeToLock} > length - OffsetToLock))
    return D3DERR_INVALIDCALL;
  if (HRESULT hr = device_->faults().Check(Fault::kBufferLock); hr != D3D_OK) return hr;
  locked = true;
  // A read-only lock neither waits for queued draws nor reports a write at Unlock.
  writing_ = (Flags & D3DLOCK_READONLY) == 0;
  // Size zero or a discard marks the whole buffer as the range, though the returned pointer still
  // starts at the offset. In a 100-byte buffer, offset 60 and size 20 record 60 and 20; with
  // discard they record 0 and 100.
  const bool whole = SizeToLock == 0 || (Flags & D3DLOCK_DISCARD) != 0;
  lockFrom_ = whole ? 0 : OffsetToLock;
  lockSize_ = whole ? length : SizeToLock;
  // Queued draws may still read the old contents.
  if (writing_) device_->FinishVertexReads(data.id);
  *ppbData = data.bytes.data() + OffsetToLock;
  return D3D_OK;
}

template <class Interface, D3DRESOURCETYPE kType>
HRESULT BufferImpl<Interface, kType>::Unlock() {
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  if (writing_) data.Written(lockFrom_, lockSize_);
  return D3D_OK;
}

// The member definitions live in this source file, so both kinds are instantiated here for other
// units to link against.
template class BufferImpl<IDirect3DVertexBuffer8, D3DRTYPE_VERTEXBUFFER>;
template class BufferImpl<IDirect3DIndexBuffer8, D3DRTYPE_INDEXBUFFER>;

HRESULT VertexBufferImpl::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
  if (pDesc == nullptr) return D3DERR_INVALIDCALL;
  *pDesc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length(), fvf};
  return D3D_OK;
}

HRESULT IndexBufferImpl::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
  if (pDesc == nullptr) return D3DERR_INVALIDCALL;
  *pDesc = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, length()};
  return D3D_OK;
}

}  // namespace d3d8
