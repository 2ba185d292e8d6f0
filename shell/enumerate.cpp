// Enumeration of adapters, display modes and HAL capabilities.
#include "shell/enumerate.h"

#include <array>
#include <cstring>

namespace {

// One display mode as GDI reports it: a depth in bits and no pixel format, so it can be compared
// with a Direct3D mode only through D3DFEFormatBitDepth.
struct DesktopMode {
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwBPP;
};

// The first character lands in the lowest byte, so 'D','X','T','1' gives 0x31545844. Casting to
// BYTE first keeps a negative char from spreading sign bits over the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// The desktop modes of the primary display: distinct (width, height, depth)
// triples of at least 16 bits per pixel, at most MAX_MODES of them.
int CollectDesktopModes(std::array<DesktopMode, MAX_MODES>* pList) {
  int nCount = 0;
  DEVMODEA dm;
  for (DWORD i = 0; nCount < MAX_MODES; ++i) {
    std::memset(&dm, 0, sizeof(dm));
    // Has to follow the memset, which would clear it: EnumDisplaySettingsA reads dmSize to learn
    // how large the structure is.
    dm.dmSize = 148;
    if (!EnumDisplaySettingsA(nullptr, i, &dm)) break;
    if (dm.dmBitsPerPel < 16) continue;
    // GDI lists the same size and depth once per refresh rate, and such repeats would use up the
    // limited slots.
    bool bSeen = false;
    for (int k = 0; k < nCount; ++k) {
      const DesktopMode& m = (*pList)[k];
      if (m.dwWidth == dm.dmPelsWidth && m.dwHeight == dm.dmPelsHeight && m.dwBPP == dm.dmBitsPerPel) {
        bSeen = true;
        break;
      }
    }
    if (!bSeen) (*pList)[nCount++] = {dm.dmPelsWidth, dm.dmPelsHeight, dm.dmBitsPerPel};
  }
  return nCount;
}

// Depth outweighs size at ordinary resolutions: 640 x 480 at 32 bits gives 1120 + 32000 = 33120,
// ahead of 1280 x 1024 at 16 bits with 2304 + 16000 = 18304.
DWORD SortKey(const ModeInfo& m) {
  return m.Width + m.Height + 1000u * static_cast<DWORD>(D3DFEFormatBitDepth(m.Format));
}

// Bubble sort by descending key; equal keys keep their order.
void SortModes(AdapterInfo* pAdapter) {
  // Pass p leaves the p smallest keys settled at the end, so the next pass stops one earlier. The
  // bound also keeps i + 1 inside the list; with no mode or one, the first pass swaps nothing and
  // ends the loop.
  for (int p = 1;; ++p) {
    bool bSwapped = false;
    for (int i = 0; i < pAdapter->nNumModes - p; ++i) {
      if (SortKey(pAdapter->Mode[i]) < SortKey(pAdapter->Mode[i + 1])) {
        ModeInfo t = pAdapter->Mode[i];
        pAdapter->Mode[i] = pAdapter->Mode[i + 1];
        pAdapter->Mode[i + 1] = t;
        bSwapped = true;
      }
    }
    if (!bSwapped) break;
  }
}

}  // namespace

int D3DFEFormatBitDepth(DWORD dwFormat) {
  switch (dwFormat) {
    case 21:
    case 22:
    case 62:
    case 63:
    case 64:
    case 65:
    case 71:
    case 75:
    case 77:
    case 79:
    case 102:
      return 32;
    case 20:
      return 24;
    case 23:
    case 24:
    case 25:
    case 26:
    case 29:
    case 30:
    case 40:
    case 51:
    case 60:
    case 61:
    case 70:
    case 73:
    case 80:
    case 101:
      return 16;
    case 27:
    case 28:
    case 41:
    case 50:
    case 52:
      return 8;
    default:
      break;
  }
  if (dwFormat == FourCC('U', 'Y', 'V', 'Y') || dwFormat == FourCC('Y', 'U', 'Y', '2')) return 16;
  // These formats store a block of 4 x 4 pixels in 16 bytes, hence 8 bits per pixel; DXT1 below
  // takes 8 bytes per block, hence 4.
  if (dwFormat == FourCC('D', 'X', 'T', '2') || dwFormat == FourCC('D', 'X', 'T', '3') ||
      dwFormat == FourCC('D', 'X', 'T', '4') || dwFormat == FourCC('D', 'X', 'T', '5')) {
    return 8;
  }
  if (dwFormat == FourCC('D', 'X', 'T', '1')) return 4;
  return 0;
}

int D3DFEFindMode(int nAdapter, DWORD dwWidth, DWORD dwHeight, DWORD dwBPP) {
  if (nAdapter < 0 || nAdapter >= MAX_ADAPTERS) return -1;
  const AdapterInfo& a = D3DFE.Adapter[nAdapter];
  // Formats can share a depth, as 21 and 22 do at 32 bits, so the earliest in sorted order is
  // returned. The refresh rate plays no part.
  for (int i = 0; i < a.nNumModes && i < MAX_MODES; ++i) {
    const ModeInfo& m = a.Mode[i];
    if (m.Width == dwWidth && m.Height == dwHeight &&
        static_cast<DWORD>(D3DFEFormatBitDepth(m.Format)) == dwBPP) {
      return i;
    }
  }
  return -1;
}

// Returns 0 without an interface or when an identifier or mode query fails; nNumAdapters and the
// entries filled by then keep their values.
BOOL D3DFEGetDirect3DConfig() {
  std::array<DesktopMode, MAX_MODES> desktop{};
  const int nDesktopModes = CollectDesktopModes(&desktop);

  IDirect3D8* d3d = D3DFE.lpD3D8;
  if (d3d == nullptr) return 0;
  const UINT nReported = d3d->GetAdapterCount();
  D3DFE.nNumAdapters = static_cast<int>(nReported);
  // Adapters beyond the table's five are left out.
  if (D3DFE.nNumAdapters > MAX_ADAPTERS) {
    // Logged before the clamp, so that the message carries the reported count.
    D3DFELog("Torvane *WARNING* : %d adapters reported, the first %d are used.\n", D3DFE.nNumAdapters,
             MAX_ADAPTERS);
    D3DFE.nNumAdapters = MAX_ADAPTERS;
  }
  // All entries are cleared before any is filled, so an early return leaves the later adapters
  // with zero modes.
  for (int n = 0; n < D3DFE.nNumAdapters; ++n) std::memset(&D3DFE.Adapter[n], 0, sizeof(AdapterInfo));

  for (int n = 0; n < D3DFE.nNumAdapters; ++n) {
    AdapterInfo& a = D3DFE.Adapter[n];
    if (FAILED(d3d->GetAdapterIdentifier(static_cast<UINT>(n), 0, &a.Identifier))) {
      D3DFELog("Torvane *ERROR* : GetAdapterIdentifier() failed for adapter #%d.\n", n);
      return 0;
    }
    const UINT nModes = d3d->GetAdapterModeCount(static_cast<UINT>(n));
    a.nNumModes = 0;
    for (UINT i = 0; i < nModes && a.nNumModes < MAX_MODES; ++i) {
      D3DDISPLAYMODE dm{};
      if (FAILED(d3d->EnumAdapterModes(static_cast<UINT>(n), i, &dm))) {
        D3DFELog("Torvane *ERROR* : EnumAdapterModes() failed for adapter #%d at mode %d.\n", n,
                 static_cast<int>(i));
        return 0;
      }
      const DWORD dwFormat = static_cast<DWORD>(dm.Format);
      bool bDuplicate = false;
      // The refresh rate is not compared: of modes that differ only in rate, the first one
      // enumerated stays, with its own rate.
      for (int k = 0; k < a.nNumModes; ++k) {
        if (a.Mode[k].Width == dm.Width && a.Mode[k].Height == dm.Height && a.Mode[k].Format == dwFormat) {
          bDuplicate = true;
          break;
        }
      }
      // 20 is the lowest code D3DFEFormatBitDepth lists.
      if (bDuplicate || dwFormat < 20) continue;
      const DWORD dwBPP = static_cast<DWORD>(D3DFEFormatBitDepth(dwFormat));
      // A mode is kept only if the desktop list has the same size and depth. An unlisted format
      // has depth 0 and never matches, as that list starts at 16 bits.
      bool bOnDesktop = false;
      for (int k = 0; k < nDesktopModes; ++k) {
        if (desktop[k].dwWidth == dm.Width && desktop[k].dwHeight == dm.Height && desktop[k].dwBPP == dwBPP) {
          bOnDesktop = true;
          break;
        }
      }
      if (!bOnDesktop) continue;
      a.Mode[a.nNumModes++] = {dm.Width, dm.Height, dm.RefreshRate, dwFormat};
    }
    SortModes(&a);
    // Chosen after sorting, because the index refers to the final order. Without a 640 x 480 mode
    // at 16 bits it stays 0, the mode with the largest key; among several matches the last one
    // wins.
    a.nDefaultMode = 0;
    for (int i = 0; i < a.nNumModes; ++i) {
      if (a.Mode[i].Width == 640 && a.Mode[i].Height == 480 && D3DFEFormatBitDepth(a.Mode[i].Format) == 16) {
        a.nDefaultMode = i;
      }
    }
  }

  for (int n = 0; n < D3DFE.nNumAdapters; ++n) {
    AdapterInfo& a = D3DFE.Adapter[n];
    if (FAILED(d3d->GetDeviceCaps(static_cast<UINT>(n), D3DDEVTYPE_HAL, &a.HALCaps))) {
      // Missing HAL support is not an error here: the adapter stays in the table with all its
      // capabilities zero.
      std::memset(&a.HALCaps, 0, sizeof(a.HALCaps));
    }
  }
  return 1;
}

int D3DFEChooseDeviceType(int nAdapter, int nDeviceType, BOOL bFullScreen) {
  // The requested type first, then its fall-backs.
  static constexpr int kTryHAL[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_SW};
  static constexpr int kTryREF[] = {D3DDEVTYPE_REF, D3DDEVTYPE_SW};
  static constexpr int kTrySW[] = {D3DDEVTYPE_SW};
  const int* pTry = nullptr;
  int nTry = 0;
  switch (nDeviceType) {
    case D3DDEVTYPE_HAL:
      pTry = kTryHAL;
      nTry = 3;
      break;
    case D3DDEVTYPE_REF:
      pTry = kTryREF;
      nTry = 2;
      break;
    case D3DDEVTYPE_SW:
      pTry = kTrySW;
      nTry = 1;
      break;
    default:
      break;
  }
  if (nTry > 0 && nAdapter >= 0 && nAdapter < D3DFE.nNumAdapters && D3DFE.lpD3D8 != nullptr) {
    const AdapterInfo& a = D3DFE.Adapter[nAdapter];
    // Full screen tests the format of the selected mode; a window tests that of the listed mode
    // matching the desktop's size and depth, which is -1 if there is none.
    int nModeIndex =
        bFullScreen ? D3DFE.nMode
                    : D3DFEFindMode(nAdapter, D3DFE.dwScreenWidth, D3DFE.dwScreenHeight, D3DFE.dwDesktopBPP);
    // A mode index outside the list examines no format: nothing is tried.
    if (nModeIndex >= 0 && nModeIndex < a.nNumModes) {
      const D3DFORMAT fmt = static_cast<D3DFORMAT>(a.Mode[nModeIndex].Format);
      for (int i = 0; i < nTry; ++i) {
        // The same format serves as display and back buffer format, and the last argument is TRUE
        // for windowed use.
        if (SUCCEEDED(D3DFE.lpD3D8->CheckDeviceType(static_cast<UINT>(nAdapter),
                                                    static_cast<D3DDEVTYPE>(pTry[i]), fmt, fmt,
                                                    bFullScreen ? FALSE : TRUE))) {
          return pTry[i];
        }
      }
    }
  }
  // Also reached for an unknown requested type, an adapter out of range, a null interface or a
  // mode index outside the list.
  D3DFELog("Torvane *ERROR* : Unknown 3D device!\n");
  return 2;
}
