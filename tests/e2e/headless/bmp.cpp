/*
 * Loads a whole BMP file into memory, compares its header fields with the values its width and
 * height imply, and unpacks the pixels into a top-down array. The first mismatch ends the read
 * with a reason naming the field, so a failing test shows what differs.
 */
#include "tests/e2e/headless/bmp.h"

#include <fstream>
#include <iterator>

namespace e2e {

namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& b, size_t o) {
  // The top byte is widened before the shift, since 0x80 or more moved up 24 bits would reach the
  // sign bit of an int. The caller must ensure that o + 3 is inside the buffer.
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<std::uint32_t>(b[o + 3]) << 24);
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, size_t o) {
  return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8));
}

}  // namespace

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which ReadCapture then rejects as too
  // short.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ReadCapture(const std::string& path, Capture* out, std::string* why) {
  std::vector<std::uint8_t> b = ReadFile(path);
  if (b.size() < 54) return *why = "shorter than its headers", false;
  const std::uint32_t w = U32(b, 18);
  const std::uint32_t h = U32(b, 22);
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, while 640
  // needs 1920 and has no padding.
  const std::uint32_t stride = (3 * w + 3) & ~3u;
  struct Field {
    const char* name;
    std::uint32_t got, want;
  } fields[] = {
      {"bfType", U16(b, 0), 0x4D42},
      {"bfSize", U32(b, 2), 54 + stride * h},
      {"bfReserved", U32(b, 6), 0},
      {"bfOffBits", U32(b, 10), 54},
      {"biSize", U32(b, 14), 40},
      {"biPlanes", U16(b, 26), 1},
      {"biBitCount", U16(b, 28), 24},
      {"biCompression", U32(b, 30), 0},
      {"biSizeImage", U32(b, 34), stride * h},
      {"biXPelsPerMeter", U32(b, 38), 0},
      {"biYPelsPerMeter", U32(b, 42), 0},
      {"biClrUsed", U32(b, 46), 0},
      {"biClrImportant", U32(b, 50), 0},
      {"file length", static_cast<std::uint32_t>(b.size()), 54 + stride * h},
  };
  for (const Field& f : fields) {
    if (f.got != f.want) {
      *why = std::string(f.name) + " is " + std::to_string(f.got) + ", expected " + std::to_string(f.want);
      return false;
    }
  }
  // From here on *out changes, so a padding failure below leaves its size and pixels altered but
  // its bytes untouched.
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  out->pixels.resize(static_cast<size_t>(w) * h);
  for (std::uint32_t row = 0; row < h; ++row) {
    const size_t offset = 54 + static_cast<size_t>(row) * stride;
    const std::uint32_t y = h - 1 - row;  // rows are stored bottom-up
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &b[offset + 3 * x];
      // The file stores blue, green, red.
      out->pixels[static_cast<size_t>(y) * w + x] = {p[2], p[1], p[0]};
    }
    for (std::uint32_t k = 3 * w; k < stride; ++k) {
      if (b[offset + k] != 0) return *why = "row padding is not zero", false;
    }
  }
  // The move comes last because the loops above still read b.
  out->bytes = std::move(b);
  return true;
}

}  // namespace e2e
