// The frame step makes no allocation once running: every global operator new
// of this test program is counted while many frames are drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "shell/menu3d.h"
#include "tests/shell/shell_rig.h"

namespace {

bool g_bCounting = false;
long g_nAllocations = 0;

void* Allocate(std::size_t n) {
  if (g_bCounting) ++g_nAllocations;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t n, std::align_val_t a) {
  if (g_bCounting) ++g_nAllocations;
  const std::size_t align = static_cast<std::size_t>(a);
  void* p = std::aligned_alloc(align, ((n == 0 ? 1 : n) + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

class FrameAllocationTest : public shelltest::ShellTest {
 protected:
  // Frame steps after a warm-up, counting allocations in the steps alone.
  long CountOver(int nFrames) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(D3DFERender());
      Pump();
    }
    g_nAllocations = 0;
    g_bCounting = true;
    for (int i = 0; i < nFrames; ++i) {
      if (!D3DFERender()) break;
    }
    g_bCounting = false;
    return g_nAllocations;
  }
};

struct Case {
  const char* name;
  DWORD dwFlags;
};

// Every path of the step except the clear: the cooperative-level test, the
// per-frame rate, the 3D menus' update, the scene, the present, the counters.
TEST_F(FrameAllocationTest, StepsWithoutClearAllocateNothing) {
  const Case cases[] = {
      {"window", 0},
      {"performance-counter rate", D3DFE_PERFCOUNTERFPS},
      {"full screen, triple buffering", D3DFE_FULLSCREEN | D3DFE_TRIPLEBUFFER},
      {"depth buffer kept", D3DFE_ZBUFFER | D3DFE_NOZCLEAR},
      {"3D menus", D3DFE_3DMENUS | D3DFE_FKEYHINTS},
  };
  for (const Case& c : cases) {
    ResetAll();
    Open(c.dwFlags, false);
    ASSERT_TRUE(Start()) << c.name;
    const int nStart = D3DFE.nFrame;
    EXPECT_EQ(CountOver(200), 0) << c.name;
    EXPECT_EQ(D3DFE.nFrame, nStart + 210) << c.name;
  }
}

// The same with the clear the demonstration asks for.
TEST_F(FrameAllocationTest, ClearedStepsAllocateNothing) {
  const Case cases[] = {
      {"target and depth", D3DFE_ZBUFFER | D3DFE_CLEAR},
      {"demonstration", D3DFE_ZBUFFER | D3DFE_TRIPLEBUFFER | D3DFE_CLEAR | D3DFE_3DMENUS | D3DFE_FKEYHINTS},
  };
  for (const Case& c : cases) {
    ResetAll();
    Open(c.dwFlags, false);
    ASSERT_TRUE(Start()) << c.name;
    EXPECT_EQ(CountOver(200), 0) << c.name;
  }
}

// The demonstration's step on the SW device, drawing on two workers: REF is
// hidden, so the device-type choice falls back from HAL past REF to SW.
TEST_F(FrameAllocationTest, StepsOnTheSwDeviceAllocateNothing) {
  ResetAll();
  d3d8test::DeviceTypeSpec hidden;
  hidden.available = false;
  d3d8test::SetDeviceType(0, D3DDEVTYPE_REF, hidden);
  d3d8test::SetSwWorkers(2);
  Open(D3DFE_ZBUFFER | D3DFE_TRIPLEBUFFER | D3DFE_CLEAR | D3DFE_3DMENUS | D3DFE_FKEYHINTS, false);
  ASSERT_TRUE(Start());
  ASSERT_EQ(D3DFE.nDeviceType, static_cast<int>(D3DDEVTYPE_SW));
  EXPECT_EQ(CountOver(200), 0);
}

}  // namespace
