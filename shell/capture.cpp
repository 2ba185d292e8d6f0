// Screen captures: the front buffer saved as a numbered 24-bit BMP file.
#include "shell/capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "shell/d3dfe.h"

namespace {

constexpr int kNameCount = 10000;  // Screen0000 to Screen9999
constexpr size_t kNameSize = 256 + 14 + 1;
// A capture is written under its name with this suffix and renamed when
// complete, so that an interrupted write never leaves a short file under a
// capture's name.
constexpr char kPartSuffix[] = ".part";
constexpr size_t kPartNameSize = kNameSize + sizeof(kPartSuffix) - 1;

void PutU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v & 0xFF);
  p[1] = static_cast<BYTE>(v >> 8);
}

void PutU32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>((v >> (8 * i)) & 0xFF);
}

// A surface of the capture under the name its release is logged with. It is
// released, and the line logged, when it goes out of scope or earlier by
// Release.
class CaptureSurface {
 public:
  explicit CaptureSurface(const char* szName) : szName_(szName) {}
  ~CaptureSurface() { Release(); }
  CaptureSurface(const CaptureSurface&) = delete;
  CaptureSurface& operator=(const CaptureSurface&) = delete;

  IDirect3DSurface8* Get() const { return ref_.Get(); }
  IDirect3DSurface8* operator->() const { return ref_.Get(); }
  // For a creation call; a failed one leaves nothing to release.
  IDirect3DSurface8** Put() { return ref_.Put(); }
  void Forget() { ref_.Detach(); }
  void Release() {
    if (ref_) D3DFELogRelease(szName_, ref_.Reset());
  }
  // Releases its own surface, then holds the other's, which is left empty.
  void TakeFrom(CaptureSurface& other) {
    Release();
    ref_ = std::move(other.ref_);
  }

 private:
  d3d8::ComRef<IDirect3DSurface8> ref_;
  const char* szName_;
};

// Closes and deletes a capture file that could not be written whole.
void Discard(std::FILE* pFile, const char* szName) {
  std::fclose(pFile);
  DeleteFileA(szName);
}

void PartName(char (&szPart)[kPartNameSize], const char* szName) {
  std::snprintf(szPart, sizeof(szPart), "%s%s", szName, kPartSuffix);
}

// A capture number is free when neither its name nor its unfinished file
// (left by a capture that was cut short) exists.
bool NumberTaken(const char* szName) {
  char szPart[kPartNameSize];
  PartName(szPart, szName);
  return D3DFEFileExists(szName) || D3DFEFileExists(szPart);
}

}  // namespace

BOOL D3DFEFileExists(LPCSTR lpFileName) {
  if (lpFileName == nullptr) return 0;
  return GetFileAttributesA(lpFileName) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

BOOL D3DFEScreenCapture(LPCSTR lpDirectory) {
  IDirect3DDevice8* dev = D3DFE.lpDev8;
  if (dev == nullptr) return 0;
  if (lpDirectory == nullptr) lpDirectory = "";

  DWORD dwScreenW = D3DFE.dwScreenWidth;
  DWORD dwScreenH = D3DFE.dwScreenHeight;
  DWORD W = D3DFE.dwWindowWidth;
  DWORD H = D3DFE.dwWindowHeight;
  if (D3DFE.bFullScreen) {
    const ModeInfo& m = D3DFE.Adapter[D3DFE.nAdapter].Mode[D3DFE.nMode];
    dwScreenW = W = m.Width;
    dwScreenH = H = m.Height;
  }

  // Declared in this order so that, on the way out, the image surface's
  // release is logged before the temporary one's.
  CaptureSurface lpD3DSTmp("lpD3DSTmp");
  CaptureSurface lpD3DSImageSurface("lpD3DSImageSurface");
  if (FAILED(dev->CreateImageSurface(dwScreenW, dwScreenH, D3DFMT_A8R8G8B8, lpD3DSImageSurface.Put()))) {
    lpD3DSImageSurface.Forget();
    D3DFELog("Torvane *ERROR* : CreateImageSurface() failed in D3DFEScreenCapture\n");
    return 0;
  }
  if (FAILED(dev->GetFrontBuffer(lpD3DSImageSurface.Get()))) {
    D3DFELog("Torvane *ERROR* : GetFrontBuffer() failed in D3DFEScreenCapture\n");
    return 0;
  }

  if (!D3DFE.bFullScreen) {
    // The capture holds what the user sees of the client area: the part of
    // it on the screen. A window reaching beyond the screen gives a smaller
    // picture (logged); one wholly off the screen gives none.
    const RECT rcClient = D3DFEClientRectOnScreen(D3DFE.hWnd);
    const RECT rc = {std::max<LONG>(rcClient.left, 0), std::max<LONG>(rcClient.top, 0),
                     std::min<LONG>(rcClient.right, static_cast<LONG>(dwScreenW)),
                     std::min<LONG>(rcClient.bottom, static_cast<LONG>(dwScreenH))};
    if (rc.left >= rc.right || rc.top >= rc.bottom) {
      D3DFELog(
          "Torvane *ERROR* : The window is not on the screen, nothing to capture in D3DFEScreenCapture\n");
      return 0;
    }
    W = static_cast<DWORD>(rc.right - rc.left);
    H = static_cast<DWORD>(rc.bottom - rc.top);
    if (rc.left != rcClient.left || rc.top != rcClient.top || rc.right != rcClient.right ||
        rc.bottom != rcClient.bottom) {
      D3DFELog(
          "Torvane *WARNING* : Only %lux%lu of the %ldx%ld client area is on the screen, that part is "
          "captured\n",
          static_cast<unsigned long>(W), static_cast<unsigned long>(H),
          static_cast<long>(rcClient.right - rcClient.left),
          static_cast<long>(rcClient.bottom - rcClient.top));
    }
    if (FAILED(dev->CreateImageSurface(W, H, D3DFMT_A8R8G8B8, lpD3DSTmp.Put()))) {
      lpD3DSTmp.Forget();
      D3DFELog("Torvane *ERROR* : CreateImageSurface() failed in D3DFEScreenCapture\n");
      return 0;
    }
    POINT dest = {0, 0};
    if (FAILED(dev->CopyRects(lpD3DSImageSurface.Get(), &rc, 1, lpD3DSTmp.Get(), &dest))) {
      D3DFELog("Torvane *ERROR* : CopyRects() failed in D3DFEScreenCapture\n");
      return 0;
    }
    lpD3DSImageSurface.TakeFrom(lpD3DSTmp);
  }

  const DWORD S = (3 * W + 3) & ~3u;
  const DWORD dwPad = W % 4;
  BYTE fileHeader[14] = {};
  PutU16(fileHeader + 0, 0x4D42);
  PutU32(fileHeader + 2, 54 + S * H);
  PutU32(fileHeader + 10, 54);
  BYTE infoHeader[40] = {};
  PutU32(infoHeader + 0, 40);
  PutU32(infoHeader + 4, W);
  PutU32(infoHeader + 8, H);
  PutU16(infoHeader + 12, 1);
  PutU16(infoHeader + 14, 24);
  PutU32(infoHeader + 20, S * H);

  // The first free name. When every name is taken the capture is refused:
  // an earlier capture is never overwritten.
  char szName[kNameSize];
  int n = 0;
  for (; n < kNameCount; ++n) {
    std::snprintf(szName, sizeof(szName), "%sScreen%04d.bmp", lpDirectory, n);
    if (!NumberTaken(szName)) break;
  }
  if (n == kNameCount) {
    D3DFELog("Torvane *WARNING* : No free capture name in %s, nothing written.\n", lpDirectory);
    return 0;
  }

  D3DFELog("Torvane : Saving %s... ", szName);
  // "x": never replace or follow anything that appeared since the name was tested.
  char szPart[kPartNameSize];
  PartName(szPart, szName);
  std::FILE* pFile = std::fopen(szPart, "wbx");
  if (pFile == nullptr) {
    D3DFELog("\nTorvane *WARNING* : Unable to write %s.\n", szName);
    return 0;
  }
  if (std::fwrite(fileHeader, sizeof(fileHeader), 1, pFile) != 1) {
    D3DFELog("\nTorvane *WARNING* : Error in writing BITMAPFILEHEADER in %s.\n", szName);
    Discard(pFile, szPart);
    return 0;
  }
  if (std::fwrite(infoHeader, sizeof(infoHeader), 1, pFile) != 1) {
    D3DFELog("\nTorvane *WARNING* : Error in writing BITMAPINFOHEADER in %s.\n", szName);
    Discard(pFile, szPart);
    return 0;
  }
  D3DLOCKED_RECT lr;
  if (FAILED(lpD3DSImageSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
    D3DFELog("Torvane *WARNING* : LockRect() failed in D3DFEScreenCapture().\n");
    Discard(pFile, szPart);
    return 0;
  }
  // One stored row at a time: blue, green, red of each pixel, then the zero bytes.
  std::vector<BYTE> row(3 * static_cast<size_t>(W) + 4);
  bool bWritten = true;
  for (DWORD y = H; bWritten && y-- > 0;) {
    const BYTE* src =
        static_cast<const BYTE*>(lr.pBits) + static_cast<size_t>(y) * static_cast<size_t>(lr.Pitch);
    for (DWORD x = 0; x < W; ++x) {
      row[3 * x + 0] = src[4 * x + 0];
      row[3 * x + 1] = src[4 * x + 1];
      row[3 * x + 2] = src[4 * x + 2];
    }
    std::memset(row.data() + 3 * W, 0, dwPad);
    if (std::fwrite(row.data(), 1, 3 * W + dwPad, pFile) != 3 * W + dwPad) bWritten = false;
  }
  if (!bWritten) {
    D3DFELog("\nTorvane *WARNING* : Error in writing %s.\n", szName);
    lpD3DSImageSurface->UnlockRect();
    Discard(pFile, szPart);
    return 0;
  }
  if (FAILED(lpD3DSImageSurface->UnlockRect())) {
    D3DFELog("\nTorvane *WARNING* : UnlockRect() failed in D3DFEScreenCapture\n");
  }
  // Buffered writes can fail only when the file is closed: such a file is
  // incomplete, so it is deleted and the capture reported as failed.
  if (std::fclose(pFile) != 0) {
    D3DFELog("\nTorvane *WARNING* : Error in closing %s.\n", szName);
    DeleteFileA(szPart);
    return 0;
  }
  // Complete: the file takes its name, unless something took the name meanwhile.
  if (!MoveFileA(szPart, szName)) {
    D3DFELog("\nTorvane *WARNING* : Unable to write %s.\n", szName);
    DeleteFileA(szPart);
    return 0;
  }
  D3DFELog("Done!\n");
  lpD3DSImageSurface.Release();
  MessageBeep(MB_OK);
  D3DFELog("Torvane : Screen capture successful\n");
  return 1;
}
