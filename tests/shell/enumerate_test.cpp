// Enumeration of adapters and modes: the desktop filter, duplicates, the cap
// of 60 modes, the order, the safe mode and the HAL capabilities; the three
// look-ups over the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/shell/shell_rig.h"

namespace {

using shelltest::CountLines;
using shelltest::Mode;

// Checks how the shell fills D3DFE.Adapter from the device layer, and the look-ups that work on
// the result. A test first describes displays, device types or a failing call to the emulated
// platform, then runs Enumerate(), then reads the global D3DFE table, often through Modes(), which
// turns one adapter's entries into comparable values. D3DFE and the emulated layers are shared by
// all the tests, so SetUp() resets them and TearDown() releases the Direct3D object. Tests that
// loop over cases call both by hand for each case.
struct Listed {
  DWORD w, h, format, refresh;
  // Compares all four fields, so a mode kept with the wrong refresh rate fails a test even when
  // its size and format are right.
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> Modes(int nAdapter) {
  std::vector<Listed> out;
  const AdapterInfo& a = D3DFE.Adapter[nAdapter];
  // Only the first nNumModes entries count; an adapter without modes gives an empty vector.
  for (int i = 0; i < a.nNumModes; ++i)
    out.push_back({a.Mode[i].Width, a.Mode[i].Height, a.Mode[i].Format, a.Mode[i].RefreshRate});
  return out;
}

class EnumerateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsys::test::Reset();
    d3d8test::Reset();
    D3DFEInitialiseVariables();
  }
  void TearDown() override { D3DFEReleaseD3D8Object(); }

  // The primary display offers `modes`, desktop included.
  static void PrimaryModes(std::vector<winsys::DisplayMode> modes) {
    // ASSERT_TRUE leaves only this helper, not the calling test, which goes on after a refused
    // mode list.
    ASSERT_TRUE(winsys::test::SetDisplayModes(0, std::move(modes)));
  }
  // A second adapter that only the device layer knows, with its own modes.
  static void SecondAdapter(std::vector<winsys::DisplayMode> modes) {
    winsys::Display d;
    d.name = "second";
    d.description = "Second adapter";
    d.desktop = Mode(1024, 768, 32);
    d.modes = std::move(modes);
    d3d8test::AddAdapter(d);
  }
  // Displays, device types and faults must be in place before this call. A false result means
  // either that no Direct3D object was created or that the enumeration itself failed.
  static BOOL Enumerate() {
    D3DFE.lpD3D8 = Direct3DCreate8(D3D_SDK_VERSION);
    return D3DFE.lpD3D8 != nullptr && D3DFEGetDirect3DConfig();
  }
};

TEST_F(EnumerateTest, FiltersDuplicatesPalettesAndModesTheDesktopLacks) {
  // Of the seven modes three drop out: the 75 Hz and the second 800 x 600 variants as duplicates,
  // and the 8-bit one. The 85 Hz entry stays because it comes before the 60 Hz one, not because it
  // is faster.
  PrimaryModes({Mode(640, 480, 16, 60), Mode(640, 480, 16, 75), Mode(640, 480, 8), Mode(800, 600, 32, 85),
                Mode(800, 600, 32, 60), Mode(1024, 768, 24), Mode(1024, 768, 32)});
  // The second adapter offers a size the primary display's desktop never lists.
  SecondAdapter({Mode(1280, 960, 32), Mode(800, 600, 32, 72), Mode(640, 480, 8)});
  ASSERT_TRUE(Enumerate());
  ASSERT_EQ(D3DFE.nNumAdapters, 2);
  // The first refresh-rate variant wins; 8 bits never; 24 bits is listed.
  EXPECT_EQ(Modes(0), (std::vector<Listed>{{1024, 768, D3DFMT_X8R8G8B8, 60},
                                           {800, 600, D3DFMT_X8R8G8B8, 85},
                                           {1024, 768, D3DFMT_R8G8B8, 60},
                                           {640, 480, D3DFMT_R5G6B5, 60}}));
  // Entry 3 is the 640 x 480 mode at 16 bits, last in the table because depth sorts before size.
  EXPECT_EQ(D3DFE.Adapter[0].nDefaultMode, 3);
  // 800 x 600 at 72 Hz passes although the primary display lists only 85 and 60 Hz: the refresh
  // rate plays no part in the desktop filter.
  EXPECT_EQ(Modes(1), (std::vector<Listed>{{800, 600, D3DFMT_X8R8G8B8, 72}}));
  EXPECT_EQ(D3DFE.Adapter[1].nDefaultMode, 0);
  EXPECT_STREQ(D3DFE.Adapter[1].Identifier.Description, "Second adapter");
}

// The shared key fits width plus height: 700 + 700 and 800 + 600 both give 1400, while the areas
// differ. 700 x 700 comes first only because the device offers it first, so the sort has to be
// stable.
TEST_F(EnumerateTest, SortsByDepthThenSizeKeepingEqualKeysInOrder) {
  // 700 x 700 and 800 x 600 share a key, as do the two 16-bit 640 x 480 formats.
  PrimaryModes({Mode(640, 480, 16, 60, 565), Mode(700, 700, 32), Mode(640, 480, 32), Mode(1024, 768, 16),
                Mode(640, 480, 16, 60, 555), Mode(800, 600, 32), Mode(1024, 768, 32)});
  ASSERT_TRUE(Enumerate());
  EXPECT_EQ(Modes(0), (std::vector<Listed>{{1024, 768, D3DFMT_X8R8G8B8, 60},
                                           {700, 700, D3DFMT_X8R8G8B8, 60},
                                           {800, 600, D3DFMT_X8R8G8B8, 60},
                                           {640, 480, D3DFMT_X8R8G8B8, 60},
                                           {1024, 768, D3DFMT_R5G6B5, 60},
                                           {640, 480, D3DFMT_R5G6B5, 60},
                                           {640, 480, D3DFMT_X1R5G5B5, 60}}));
  // Both 16-bit 640 x 480 formats are kept; the safe mode is the later one.
  EXPECT_EQ(D3DFE.Adapter[0].nDefaultMode, 6);
  // A 16-bit search finds the first 16-bit entry of the size, whatever its format.
  EXPECT_EQ(D3DFEFindMode(0, 640, 480, 16), 5);
  EXPECT_EQ(D3DFEFindMode(0, 640, 480, 32), 3);
  // A size listed at other depths is no match: the depth must agree as well, and -1 means not
  // found.
  EXPECT_EQ(D3DFEFindMode(0, 640, 480, 24), -1);
  EXPECT_EQ(D3DFEFindMode(0, 512, 384, 16), -1);
}

// Shows that the cap applies before the sort. Sorting first would keep the 30 largest sizes in
// both formats, down to 640 + 8 * 10 = 720 wide, with 30 X1R5G5B5 entries instead of 20.
TEST_F(EnumerateTest, KeepsTheFirstSixtyQualifyingModesThenSorts) {
  // 40 sizes in two 16-bit formats: the desktop lists 40 triples, the device
  // 80 modes. The first 60 in the device's order are the 40 R5G6B5 ones and
  // the first 20 X1R5G5B5 ones.
  std::vector<winsys::DisplayMode> modes;
  for (DWORD f : {565u, 555u}) {
    for (DWORD i = 0; i < 40; ++i) modes.push_back(Mode(640 + 8 * i, 480, 16, 60, f));
  }
  PrimaryModes(modes);
  ASSERT_TRUE(Enumerate());
  const AdapterInfo& a = D3DFE.Adapter[0];
  ASSERT_EQ(a.nNumModes, MAX_MODES);
  // Largest first; within a size R5G6B5 (enumerated first) before X1R5G5B5.
  EXPECT_EQ(a.Mode[0].Width, 640u + 8 * 39);
  EXPECT_EQ(a.Mode[0].Format, static_cast<DWORD>(D3DFMT_R5G6B5));
  int n555 = 0;
  for (int i = 0; i < a.nNumModes; ++i) {
    if (a.Mode[i].Format == D3DFMT_X1R5G5B5) {
      ++n555;
      EXPECT_LT(a.Mode[i].Width, 640u + 8 * 20) << i;  // only the first 20 sizes
      // The neighbour before an X1R5G5B5 entry is the R5G6B5 mode of the same width, as equal keys
      // keep the device's order.
      EXPECT_EQ(a.Mode[i - 1].Width, a.Mode[i].Width) << i;
    }
    if (i > 0) {
      EXPECT_GE(a.Mode[i - 1].Width, a.Mode[i].Width) << i;
    }
  }
  EXPECT_EQ(n555, 20);
  EXPECT_EQ(a.Mode[MAX_MODES - 1].Width, 640u);
  EXPECT_EQ(a.Mode[MAX_MODES - 1].Format, static_cast<DWORD>(D3DFMT_X1R5G5B5));
  // The smallest size sorts last and its X1R5G5B5 variant after the R5G6B5 one, so the safe mode
  // is entry 59.
  EXPECT_EQ(a.nDefaultMode, MAX_MODES - 1);
}

TEST_F(EnumerateTest, SafeModeFallsBackToTheFirstEntry) {
  // The primary display keeps the modes it has after a reset, and these serve as the desktop
  // filter: they must include the three modes of the first case and lack 1280 x 960 at 32 bits.
  struct Case {
    const char* name;
    std::vector<winsys::DisplayMode> second;
    int nNumModes;
  } cases[] = {
      {"no 640 x 480 at 16 bits", {Mode(640, 480, 32), Mode(800, 600, 16), Mode(1024, 768, 32)}, 3},
      {"no usable mode", {Mode(1280, 960, 32), Mode(640, 480, 8)}, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    SecondAdapter(c.second);
    ASSERT_TRUE(Enumerate()) << c.name;
    EXPECT_EQ(D3DFE.Adapter[1].nNumModes, c.nNumModes) << c.name;
    // The index is 0 for an empty table too, so nNumModes has to be checked before the default
    // entry is used.
    EXPECT_EQ(D3DFE.Adapter[1].nDefaultMode, 0) << c.name;
    if (c.nNumModes > 0) {
      EXPECT_EQ(D3DFE.Adapter[1].Mode[0].Width, 1024u) << c.name;
    }
    TearDown();
  }
}

TEST_F(EnumerateTest, HalCapabilitiesAreReadOrZero) {
  d3d8test::DeviceTypeSpec hal;
  hal.canRenderWindowed = true;
  hal.hardwareTnL = true;
  hal.pureDevice = true;
  struct Case {
    const char* name;
    bool bHal;
    bool bFailCaps;
  } cases[] = {{"HAL read", true, false}, {"no HAL", false, false}, {"caps refused", true, true}};
  // A refused capability query does not end the enumeration; Enumerate() succeeds in all three
  // cases and only HALCaps differs.
  for (const Case& c : cases) {
    SetUp();
    if (c.bHal) d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, hal);
    if (c.bFailCaps) d3d8test::FailCall(d3d8test::Fault::kGetDeviceCaps);
    ASSERT_TRUE(Enumerate()) << c.name;
    const D3DCAPS8& caps = D3DFE.Adapter[0].HALCaps;
    const bool bRead = c.bHal && !c.bFailCaps;
    EXPECT_EQ((caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) != 0, bRead) << c.name;
    EXPECT_EQ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0, bRead) << c.name;
    EXPECT_EQ((caps.DevCaps & D3DDEVCAPS_PUREDEVICE) != 0, bRead) << c.name;
    if (!bRead) {
      // The whole structure is compared, so no field may keep a value when the capabilities were
      // not read.
      const D3DCAPS8 zero{};
      EXPECT_EQ(std::memcmp(&caps, &zero, sizeof(zero)), 0) << c.name;
    }
    TearDown();
  }
}

TEST_F(EnumerateTest, FailuresEndTheEnumerationWithTheirLine) {
  // The device's mode number is reported, not the count of accepted modes
  // (mode 1 is a refresh-rate duplicate).
  PrimaryModes({Mode(640, 480, 16, 60), Mode(640, 480, 16, 75), Mode(800, 600, 32), Mode(1024, 768, 32)});
  // Modes 0 to 2 are read and the query for mode 3 fails. By then two modes are accepted, 640 x
  // 480 and 800 x 600, so a message built from that count would say 2.
  d3d8test::FailCall(d3d8test::Fault::kEnumAdapterModes, 3);
  EXPECT_FALSE(Enumerate());
  EXPECT_EQ(CountLines("Torvane *ERROR* : EnumAdapterModes() failed for adapter #0 at mode 3.\n"), 1);

  // The first run's Direct3D object is released before SetUp() resets the state for the second
  // failure.
  TearDown();
  SetUp();
  SecondAdapter({Mode(640, 480, 16)});
  d3d8test::FailCall(d3d8test::Fault::kGetAdapterIdentifier, 1);
  EXPECT_FALSE(Enumerate());
  EXPECT_EQ(CountLines("Torvane *ERROR* : GetAdapterIdentifier() failed for adapter #1.\n"), 1);
}

TEST_F(EnumerateTest, MoreAdaptersThanTheTableHoldsAreLeftOut) {
  // With the primary display this makes seven adapters. The surplus is no error, and the last slot
  // of the table is still filled with its mode.
  for (int i = 0; i < 6; ++i) SecondAdapter({Mode(640, 480, 16)});
  ASSERT_TRUE(Enumerate());
  EXPECT_EQ(D3DFE.nNumAdapters, MAX_ADAPTERS);
  EXPECT_EQ(D3DFE.Adapter[MAX_ADAPTERS - 1].nNumModes, 1);
}

TEST_F(EnumerateTest, FormatBitDepth) {
  // Packs four characters with the first in the lowest byte, as Direct3D does for its FOURCC
  // formats: "UYVY" becomes 0x59565955.
  auto fourcc = [](const char* s) {
    return static_cast<DWORD>(s[0]) | (static_cast<DWORD>(s[1]) << 8) | (static_cast<DWORD>(s[2]) << 16) |
           (static_cast<DWORD>(s[3]) << 24);
  };
  // Bits are per pixel, also for block formats: a DXT1 block holds 64 bits for 16 pixels, hence 4,
  // and the DXT2 and DXT5 blocks hold 128, hence 8. Unknown codes such as DXT6 give 0.
  const struct {
    DWORD format;
    int bits;
  } cases[] = {{21, 32},
               {22, 32},
               {62, 32},
               {71, 32},
               {75, 32},
               {77, 32},
               {79, 32},
               {102, 32},
               {20, 24},
               {23, 16},
               {24, 16},
               {25, 16},
               {26, 16},
               {29, 16},
               {30, 16},
               {40, 16},
               {51, 16},
               {70, 16},
               {73, 16},
               {80, 16},
               {101, 16},
               {fourcc("UYVY"), 16},
               {fourcc("YUY2"), 16},
               {27, 8},
               {28, 8},
               {41, 8},
               {50, 8},
               {52, 8},
               {fourcc("DXT2"), 8},
               {fourcc("DXT5"), 8},
               {fourcc("DXT1"), 4},
               {0, 0},
               {31, 0},
               {72, 0},
               {fourcc("DXT6"), 0}};
  for (const auto& c : cases) EXPECT_EQ(D3DFEFormatBitDepth(c.format), c.bits) << c.format;
}

TEST_F(EnumerateTest, DeviceTypeChoiceFallsBackInItsOrder) {
  d3d8test::DeviceTypeSpec on;
  d3d8test::DeviceTypeSpec off;
  off.available = false;
  // The result is 2 whenever the choice fails, even with REF hidden as in "nothing", so the number
  // alone does not tell a usable REF device from a failure; the logged line does.
  struct Case {
    const char* name;
    bool hal, ref, sw;
    int requested;
    int result;
    bool logged;
  } cases[] = {
      {"HAL there", true, true, false, 1, 1, false},
      {"HAL missing", false, true, true, 1, 2, false},
      {"REF there", true, true, true, 2, 2, false},
      {"REF missing, SW there", true, false, true, 2, 3, false},
      {"SW missing", true, true, false, 3, 2, true},
      {"nothing", false, false, false, 1, 2, true},
      {"unknown type", true, true, true, 7, 2, true},
  };
  for (const Case& c : cases) {
    SetUp();
    // All three types are set in every case, so no outcome depends on what the reset leaves
    // available.
    d3d8test::SetDeviceType(0, D3DDEVTYPE_HAL, c.hal ? on : off);
    d3d8test::SetDeviceType(0, D3DDEVTYPE_REF, c.ref ? on : off);
    d3d8test::SetDeviceType(0, D3DDEVTYPE_SW, c.sw ? on : off);
    ASSERT_TRUE(Enumerate()) << c.name;
    // The choice is made for a window and for full screen, so the screen size, the desktop depth
    // and a valid mode index are set beforehand.
    D3DFE.dwScreenWidth = 1024;
    D3DFE.dwScreenHeight = 768;
    D3DFE.dwDesktopBPP = 32;
    D3DFE.nMode = D3DFE.Adapter[0].nDefaultMode;
    for (BOOL bFullScreen : {0, 1}) {
      // Cleared before each call, so the count below belongs to one choice and not to both passes.
      winsys::test::ClearDebugLines();
      EXPECT_EQ(D3DFEChooseDeviceType(0, c.requested, bFullScreen), c.result) << c.name << " " << bFullScreen;
      EXPECT_EQ(CountLines("Torvane *ERROR* : Unknown 3D device!\n"), c.logged ? 1 : 0) << c.name;
    }
    TearDown();
  }
}

}  // namespace
