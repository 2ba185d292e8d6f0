// libFuzzer target: Scrivel's printing, window layout, word wrap and
// scrolling with arbitrary bytes, window sizes, fonts, titles and screen
// sizes, on the reference device with its creations and draws recorded.
// Beyond the absence of faults: glyph layout writes only whole quads within
// the room it is given and lays the same text out the same way twice;
// wrapped rows stay inside their columns; the device accepts every draw, and
// each reads vertices that its buffer holds; a window rebuilt without a
// change holds and draws the same vertices; and releasing the library leaves
// no device object behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/text/text_device.h"
#include "text/scrivel_internal.h"

namespace {

// A size of text: the small fixed font or a proportional size.
float FontSize(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? -1.0f : static_cast<float>(in.ConsumeIntegralInRange(1, 400)) / 100.0f;
}

float Coordinate(FuzzedDataProvider& in) { return static_cast<float>(in.ConsumeIntegralInRange(-200, 200)); }

void CheckLayout(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRandomLengthString(6000);
  const float size = FontSize(in);
  const float scaleX = static_cast<float>(in.ConsumeIntegralInRange(1, 400)) / 100.0f;
  const float scaleY = static_cast<float>(in.ConsumeIntegralInRange(1, 400)) / 100.0f;
  const int room = in.ConsumeIntegralInRange(0, 4 * kScrivelMaxChars + 8);
  // Exactly `room` vertices on the heap: a write past them is caught.
  std::vector<ScrivelVertex> a(static_cast<std::size_t>(room)), b(static_cast<std::size_t>(room));
  const float x = Coordinate(in), y = Coordinate(in);
  const int n =
      ScrivelLayoutQuads(scaleX, scaleY, 0.0f, x, y, size, 0xFFFFFFFF, text.c_str(), a.data(), room);
  Require(n >= 0 && n <= room && n % 4 == 0);
  int glyphs = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0' && i < kScrivelMaxChars; ++i)
    glyphs += text[i] != ' ' && text[i] != '#' && text[i] != '\n' ? 1 : 0;
  Require(n <= 4 * glyphs);
  const int again =
      ScrivelLayoutQuads(scaleX, scaleY, 0.0f, x, y, size, 0xFFFFFFFF, text.c_str(), b.data(), room);
  Require(again == n);
  Require(n == 0 ||
          std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n) * sizeof(ScrivelVertex)) == 0);
  Require(ScrivelGetTextWidth(size, text.c_str()) >= 0.0f);
}

// Wrapped and scrolled text stays inside its rows: the cursor within the
// table and every row ending before its last column. (A window of no
// columns has no room for the end of a row and is left out.)
void CheckRows(const ScrivelWindow& w) {
  const DWORD X = w.dwBufferSizeX, Y = w.dwBufferSizeY;
  if (X < 2) return;
  Require(w.dwCursorPos <= X * Y);
  for (DWORD r = 0; r < Y; ++r) Require(strnlen(w.pTextBuffer + static_cast<std::size_t>(r) * X, X) < X);
}

// The vertices a displayed window holds, in a comparable form.
std::vector<BYTE> Vertices(const ScrivelWindow& w) {
  std::vector<BYTE> out;
  auto add = [&](IDirect3DVertexBuffer8* vb, int count) {
    if (vb == nullptr) return;
    D3DVERTEXBUFFER_DESC desc{};
    BYTE* bytes = nullptr;
    Require(vb->GetDesc(&desc) == D3D_OK && vb->Lock(0, 0, &bytes, D3DLOCK_READONLY) == D3D_OK);
    const std::size_t n = static_cast<std::size_t>(count) * sizeof(ScrivelVertex);
    Require(count >= 0 && n <= desc.Size);
    out.insert(out.end(), bytes, bytes + n);
    vb->Unlock();
  };
  add(w.pTitleVBLeft, w.nTitleVertsLeft);
  add(w.pTitleVBRight, w.nTitleVertsRight);
  add(w.pTitleFrameVB, kScrivelFrameVertexCount);
  add(w.pWindowFrameVB, kScrivelFrameVertexCount);
  for (DWORD r = 0; r < w.dwBufferSizeY; ++r) {
    Require(w.nLineVerts[r] >= 0 && w.nLineVerts[r] % 4 == 0 &&
            w.nLineVerts[r] <= 4 * static_cast<int>(w.dwBufferSizeX));
    add(w.pLineVB[r], w.nLineVerts[r]);
  }
  return out;
}

// The device accepted every draw since the last check, and each read only
// vertices its buffer holds. Returns the vertices drawn, in order.
std::vector<BYTE> CheckDraws(d3d8test::DeviceCalls& calls) {
  Require(calls.refusedDraws == 0);
  std::vector<BYTE> drawn;
  for (const d3d8test::DrawRecord& d : calls.draws) {
    Require(d.stream != nullptr && d.stride == sizeof(ScrivelVertex));
    D3DVERTEXBUFFER_DESC desc{};
    Require(d.stream->GetDesc(&desc) == D3D_OK);
    Require((static_cast<std::size_t>(d.firstVertex) + d.vertexCount) * d.stride <= desc.Size);
    drawn.insert(drawn.end(), d.vertices.begin(), d.vertices.end());
  }
  calls.draws.clear();
  return drawn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  ForgetLog();
  // One device for the whole run: the textures are made once, and every
  // 64th input releases everything and makes them again.
  static d3d8test::DeviceCalls& calls = *new d3d8test::DeviceCalls;
  static IDirect3DDevice8* dev = scriveltest::CreateRecordedDevice(Direct3DCreate8(D3D_SDK_VERSION), &calls);
  static int inputs = 0;
  Require(dev != nullptr);
  Require(ScrivelSetTextures(dev, in.ConsumeIntegralInRange(1, 4096), in.ConsumeIntegralInRange(1, 4096)));
  // Mostly small windows, where wrapping and scrolling happen often; now and
  // then one at the row limit and beyond.
  const bool large = in.ConsumeIntegralInRange(0, 7) == 0;
  const DWORD columns = in.ConsumeIntegralInRange<DWORD>(0, large ? 400 : 40);
  const DWORD rows = in.ConsumeIntegralInRange<DWORD>(0, large ? 300 : 12);
  const int n = ScrivelCreateWindow(columns, rows);
  const ScrivelWindow* w = ScrivelGetWindow(n);
  for (int op = 0; op < 48 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
        ScrivelPrintToWindow(n, "%s", in.ConsumeRandomLengthString(3000).c_str());
        break;
      case 2: {
        const DWORD colour = in.ConsumeIntegral<DWORD>();
        const float fontSize = FontSize(in);
        const float x = Coordinate(in), y = Coordinate(in), sx = Coordinate(in), sy = Coordinate(in);
        ScrivelSetWindow(n, colour, ~colour, fontSize, x, y, sx, sy);
        break;
      }
      case 3: {
        const float titleSize = FontSize(in);
        const std::string left = in.ConsumeRandomLengthString(1200);
        const std::string right = in.ConsumeRandomLengthString(1200);
        ScrivelSetWindowTitle(n, 0xFF0000FF, titleSize, 0xFFFFFFFF, in.ConsumeBool() ? left.c_str() : nullptr,
                              0xFFFFFF00, right.c_str());
        break;
      }
      case 4:
        ScrivelSetWindowFlags(n, in.ConsumeIntegral<BYTE>());
        break;
      case 5:
        ScrivelAdjustWindowSize(n, in.ConsumeIntegralInRange(0, 3));
        break;
      case 6:
        ScrivelClearWindow(n);
        break;
      case 7:
        ScrivelPrintText(Coordinate(in), Coordinate(in), FontSize(in), 0xFFFFFFFF, "%s",
                         in.ConsumeRandomLengthString(6000).c_str());
        CheckDraws(calls);
        break;
      case 8:
        CheckLayout(in);
        break;
      default:
        if (w != nullptr && (w->dwWinFlags & kWinInUse)) {
          // Shown, then rebuilt without a change: the same vertices.
          ScrivelDisplayWindow(n);
          const std::vector<BYTE> drawn = CheckDraws(calls);
          const std::vector<BYTE> first = Vertices(*w);
          ScrivelMarkAllWindows();
          ScrivelDisplayWindow(n);
          Require(CheckDraws(calls) == drawn);
          Require(Vertices(*w) == first);
        }
        break;
    }
    if (w != nullptr && (w->dwWinFlags & kWinInUse)) CheckRows(*w);
  }
  // Deleting the windows releases their buffers: what stays is the five
  // textures, the two index buffers and the free-text buffer. Releasing the
  // library releases those too.
  ScrivelDeleteAllWindows();
  Require(scriveltest::HeldResources(dev) <= 8);
  if (++inputs % 64 == 0) {
    ScrivelReleaseTextures();
    Require(scriveltest::HeldResources(dev) == 0);
  }
  calls.draws.clear();
  calls.created.clear();
  return 0;
}
