// Memory that cannot be had: every global operator new of this program fails
// from a chosen size on, as a large allocation does when the address space
// or the machine runs out (and as it does the same way under AddressSanitizer,
// where `ulimit -v` cannot be used). Device and resource creation report
// E_OUTOFMEMORY on every device type, and the shell takes its creation-failure
// paths instead of ending with std::bad_alloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/d3d8/d3d8_test.h"
#include "platform/win32/headless/test_api.h"
#include "shell/d3dfe.h"
#include "tests/shell/test_app.h"

namespace {

// Allocations of at least this many bytes fail; 0: none does.
std::size_t g_nFailFrom = 0;

void* Allocate(std::size_t n, std::size_t align) {
  if (g_nFailFrom != 0 && n >= g_nFailFrom) throw std::bad_alloc();
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(n == 0 ? 1 : n)
                : std::aligned_alloc(align, ((n == 0 ? 1 : n) + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateNoThrow(std::size_t n, std::size_t align) noexcept {
  try {
    return Allocate(n, align);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n, 0); }
void* operator new[](std::size_t n) { return Allocate(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Allocations fail from `bytes` on while it lives.
class MemoryLimit {
 public:
  explicit MemoryLimit(std::size_t bytes) { g_nFailFrom = bytes; }
  ~MemoryLimit() { g_nFailFrom = 0; }
};

struct DeviceType {
  D3DDEVTYPE type;
  const char* name;
};

// REF and SW always; the HAL where an OpenGL 3.3 context can be made.
std::vector<DeviceType> DeviceTypes() {
  std::vector<DeviceType> types = {{D3DDEVTYPE_REF, "REF"}, {D3DDEVTYPE_SW, "SW"}};
  d3d8test::Reset();
  if (d3d8test::UseOpenGlHal(0)) types.push_back({D3DDEVTYPE_HAL, "HAL"});
  return types;
}

HRESULT CreateDevice(IDirect3D8* d3d, D3DDEVTYPE type, UINT width, UINT height, D3DMULTISAMPLE_TYPE samples,
                     IDirect3DDevice8** out) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = samples;
  pp.SwapEffect = samples != D3DMULTISAMPLE_NONE ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
  pp.Windowed = TRUE;
  // A handle the window system does not know: presents to it go nowhere.
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5EED));
  pp.hDeviceWindow = window;
  const DWORD behaviour =
      type == D3DDEVTYPE_HAL ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  return d3d->CreateDevice(0, type, window, behaviour, &pp, out);
}

// The largest sample count the device type renders.
D3DMULTISAMPLE_TYPE MostSamples(IDirect3D8* d3d, D3DDEVTYPE type) {
  for (int n = 16; n >= 2; --n) {
    const auto t = static_cast<D3DMULTISAMPLE_TYPE>(n);
    if (d3d->CheckDeviceMultiSampleType(0, type, D3DFMT_A8R8G8B8, TRUE, t) == D3D_OK) return t;
  }
  return D3DMULTISAMPLE_NONE;
}

// A Direct3D object that offers device type `t` (the HAL through OpenGL),
// with the test API's settings fresh; null when it cannot be had.
IDirect3D8* OpenDirect3D(const DeviceType& t) {
  d3d8test::Reset();
  if (t.type == D3DDEVTYPE_HAL && !d3d8test::UseOpenGlHal(0)) return nullptr;
  return Direct3DCreate8(D3D_SDK_VERSION);
}

TEST(OutOfMemory, DeviceCreationReportsItOnEveryDeviceType) {
  winsys::test::Reset();
  for (const DeviceType& t : DeviceTypes()) {
    IDirect3D8* d3d = OpenDirect3D(t);
    ASSERT_NE(d3d, nullptr) << t.name;
    struct Case {
      UINT size;
      D3DMULTISAMPLE_TYPE samples;
    } cases[] = {{16384, D3DMULTISAMPLE_NONE}, {8192, MostSamples(d3d, t.type)}};
    for (const Case& c : cases) {
      IDirect3DDevice8* dev = reinterpret_cast<IDirect3DDevice8*>(1);
      {
        MemoryLimit limit(64 * kMiB);
        EXPECT_EQ(CreateDevice(d3d, t.type, c.size, c.size, c.samples, &dev), E_OUTOFMEMORY)
            << t.name << " " << c.size << " x " << c.samples;
      }
      EXPECT_EQ(dev, nullptr) << t.name;
    }
    // Nothing was kept: a small device still comes, and the object goes
    // with its last reference.
    IDirect3DDevice8* dev = nullptr;
    {
      MemoryLimit limit(64 * kMiB);
      ASSERT_EQ(CreateDevice(d3d, t.type, 64, 64, D3DMULTISAMPLE_NONE, &dev), D3D_OK) << t.name;
    }
    EXPECT_EQ(dev->Release(), 0u) << t.name;
    EXPECT_EQ(d3d->Release(), 0u) << t.name;
  }
  d3d8test::Reset();
}

TEST(OutOfMemory, ResourceCreationReportsIt) {
  winsys::test::Reset();
  for (const DeviceType& t : DeviceTypes()) {
    IDirect3D8* d3d = OpenDirect3D(t);
    ASSERT_NE(d3d, nullptr) << t.name;
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(CreateDevice(d3d, t.type, 64, 64, D3DMULTISAMPLE_NONE, &dev), D3D_OK) << t.name;
    {
      MemoryLimit limit(64 * kMiB);
      IDirect3DSurface8* surface = reinterpret_cast<IDirect3DSurface8*>(1);
      EXPECT_EQ(dev->CreateImageSurface(16384, 16384, D3DFMT_A8R8G8B8, &surface), E_OUTOFMEMORY) << t.name;
      EXPECT_EQ(surface, nullptr);
      EXPECT_EQ(dev->CreateDepthStencilSurface(16384, 16384, D3DFMT_D16, D3DMULTISAMPLE_NONE, &surface),
                E_OUTOFMEMORY)
          << t.name;
      EXPECT_EQ(surface, nullptr);
      EXPECT_EQ(dev->CreateRenderTarget(8192, 8192, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &surface),
                E_OUTOFMEMORY)
          << t.name;
      EXPECT_EQ(surface, nullptr);
      // The level fits; the texel copy beside it does not.
      IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
      EXPECT_EQ(dev->CreateTexture(4096, 4096, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture),
                E_OUTOFMEMORY)
          << t.name;
      EXPECT_EQ(texture, nullptr);
      IDirect3DVertexBuffer8* vertices = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
      EXPECT_EQ(dev->CreateVertexBuffer(256 * kMiB, 0, 0, D3DPOOL_MANAGED, &vertices), E_OUTOFMEMORY)
          << t.name;
      EXPECT_EQ(vertices, nullptr);
      IDirect3DIndexBuffer8* indices = reinterpret_cast<IDirect3DIndexBuffer8*>(1);
      EXPECT_EQ(dev->CreateIndexBuffer(256 * kMiB, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices),
                E_OUTOFMEMORY)
          << t.name;
      EXPECT_EQ(indices, nullptr);
      // The bytes of a 16-bit surface fit; on the HAL, the 32-bit staging
      // that its uploads and read-backs go through does not, and is found
      // missing now rather than at the first upload.
      surface = nullptr;
      EXPECT_EQ(dev->CreateImageSurface(4096, 4096, D3DFMT_A4R4G4B4, &surface),
                t.type == D3DDEVTYPE_HAL ? E_OUTOFMEMORY : D3D_OK)
          << t.name;
      if (surface) surface->Release();
    }
    // The failed creations hold no reference to the device.
    EXPECT_EQ(dev->Release(), 0u) << t.name;
    EXPECT_EQ(d3d->Release(), 0u) << t.name;
  }
  d3d8test::Reset();
}

int Count(const std::string& text) {
  const auto lines = winsys::test::DebugLines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

bool BoxShown(const std::string& text) {
  for (const auto& box : winsys::test::MessageBoxes())
    if (box.text == text) return true;
  return false;
}

// The program on a 16384 x 16384 desktop: a client that large at start-up,
// or a window made that large later (resized, maximised), gets no device;
// the run ends through the Part's failure path with its box, and in order.
TEST(OutOfMemory, TheShellTakesItsCreationFailurePaths) {
  struct Case {
    const char* szCmdLine;
    const char* szScript;
    const char* szLine;  // the shell's line for the failed creation
    const char* szBox;
  } cases[] = {
      {"-REFDEVICE -AUTOKILL -WIDTH=16384 -HEIGHT=16384", "",
       "Torvane *ERROR* : D3DFEInitialiseDirect3D() failed in Winmain().\n",
       "Failed to initialise Direct3D\n"},
      {"-AUTOKILL -WIDTH=16384 -HEIGHT=16384", "",
       "Torvane *ERROR* : D3DFEInitialiseDirect3D() failed in Winmain().\n",
       "Failed to initialise Direct3D\n"},
      {"-REFDEVICE -AUTOKILL", "3 resize 16000 13000\n",
       "Torvane *ERROR* : D3DFEInitialiseDirect3D() failed in D3DFEHandleWM_SIZE().\n",
       "Failed to recreate Direct3D variables\n"},
      {"-REFDEVICE -AUTOKILL", "3 maximise\n",
       "Torvane *ERROR* : D3DFEInitialiseDirect3D() failed in D3DFEHandleWM_SIZE().\n",
       "Failed to recreate Direct3D variables\n"},
  };
  const bool bHal = [] {
    d3d8test::Reset();
    return d3d8test::UseOpenGlHal(0);
  }();
  for (const Case& c : cases) {
    winsys::test::Options o;
    o.desktopWidth = o.desktopHeight = 16384;
    winsys::test::Reset(o);
    d3d8test::Reset();
    // Without -REFDEVICE the program starts on the HAL.
    const bool bOnHal = std::string(c.szCmdLine).find("-REFDEVICE") == std::string::npos;
    if (bOnHal && !bHal) continue;
    if (bOnHal) {
      ASSERT_TRUE(d3d8test::UseOpenGlHal(0));
    }
    testapp::Reset();
    std::string error;
    if (*c.szScript) {
      ASSERT_TRUE(winsys::test::LoadScript(c.szScript, &error)) << error;
    }
    std::string line = c.szCmdLine;
    int nResult;
    {
      MemoryLimit limit(256 * kMiB);
      nResult = WinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
    }
    EXPECT_EQ(nResult, 0) << c.szCmdLine << c.szScript;
    EXPECT_EQ(Count("Torvane *ERROR* : CreateDevice() failed.\n"), 1) << c.szCmdLine << c.szScript;
    EXPECT_EQ(Count(c.szLine), 1) << c.szCmdLine << c.szScript;
    EXPECT_TRUE(BoxShown(c.szBox)) << c.szCmdLine << c.szScript;
    EXPECT_EQ(Count("D3DFE.lpD3D8 released. Ref count=0\n"), 1) << c.szCmdLine << c.szScript;
    EXPECT_EQ(Count("Torvane : End of program\n"), 1) << c.szCmdLine << c.szScript;
    EXPECT_EQ(testapp::record().nEnd, 1) << c.szCmdLine << c.szScript;
  }
  d3d8test::Reset();
}

}  // namespace
