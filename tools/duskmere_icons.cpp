// duskmere_icons: writes the program's icon as PNG files for the
// freedesktop icon theme.
//
//   duskmere_icons <output dir> <size>...
//
// For each size N it writes <output dir>/NxN/apps/duskmere-terrain.png: the
// icon drawn at N x N pixels from its one description (DuskmereDrawIcon,
// the same drawing as the window's icon "ICO_QOR"), as 8-bit RGBA, each row
// filtered as PNG allows and the whole compressed with zlib.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "res/app_resources.h"

namespace {

void Put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>* png, const char* type, const std::vector<std::uint8_t>& data) {
  Put32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png->insert(png->end(), body.begin(), body.end());
  Put32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One row under each of PNG's five filters; the one whose bytes, read as
// signed, sum smallest in size is kept (the usual choice, and it suits the
// icon's gradients).
std::vector<std::uint8_t> FilteredRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t n) {
  std::vector<std::uint8_t> best;
  long bestCost = -1;
  for (int filter = 0; filter < 5; ++filter) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(filter)};
    long cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int a = i >= 4 ? row[i - 4] : 0, b = above ? above[i] : 0, c = above && i >= 4 ? above[i - 4] : 0;
      const int predictor = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : Paeth(a, b, c);
      const auto v = static_cast<std::uint8_t>(row[i] - predictor);
      out.push_back(v);
      cost += v < 128 ? v : 256 - v;
    }
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      best = std::move(out);
    }
  }
  return best;
}

// The PNG file of `icon`; empty when zlib fails.
std::vector<std::uint8_t> EncodePng(const winsys::IconResource& icon) {
  const std::size_t stride = static_cast<std::size_t>(icon.width) * 4;
  std::vector<std::uint8_t> rgba;
  rgba.reserve(stride * static_cast<std::size_t>(icon.height));
  for (DWORD p : icon.pixels) {
    for (int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<std::uint8_t>(p >> shift));
  }
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < icon.height; ++y) {
    const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * stride;
    const std::vector<std::uint8_t> f = FilteredRow(row, y > 0 ? row - stride : nullptr, stride);
    raw.insert(raw.end(), f.begin(), f.end());
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> z(size);
  if (compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) return {};
  z.resize(size);

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(&header, static_cast<std::uint32_t>(icon.width));
  Put32(&header, static_cast<std::uint32_t>(icon.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filtering, no interlace
  Chunk(&png, "IHDR", header);
  Chunk(&png, "IDAT", z);
  Chunk(&png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
      return 2;
    }
    const std::string n = std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / (n + "x" + n) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::vector<std::uint8_t> png = EncodePng(DuskmereDrawIcon(size));
    if (png.empty()) {
      std::fprintf(stderr, "%s: zlib could not compress the %dx%d icon\n", argv[0], size, size);
      return 1;
    }
    const std::string path = (dir / "duskmere-terrain.png").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f && std::fclose(f) != 0) f = nullptr;
    if (!f || !written) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
