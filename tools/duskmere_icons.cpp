// duskmere_icons: writes the program's icon "ICO_QOR" as PNG files for the
// freedesktop icon theme.
//
//   duskmere_icons <output dir> <size>...
//
// For each size N it writes <output dir>/NxN/apps/duskmere-terrain.png: the
// icon resource resampled to N x N pixels (each output pixel the
// area-weighted mean of the source pixels it covers, colours weighted by
// alpha), as 8-bit RGBA in an uncompressed PNG. Run with
// TORVANE_PLATFORM=headless: the icon is found through the window system.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/resources.h"
#include "platform/win32/windows.h"
#include "res/app_resources.h"

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<double> rgba;  // premultiplied, 0..255, 4 values per pixel
};

// Weights of source columns [0, from) for each of `to` output columns:
// output column i covers source [i * from / to, (i + 1) * from / to).
std::vector<std::vector<std::pair<int, double>>> Coverage(int from, int to) {
  std::vector<std::vector<std::pair<int, double>>> out(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double a = i * step, b = (i + 1) * step;
    for (int s = static_cast<int>(a); s < from && s < b; ++s) {
      const double lo = s > a ? s : a, hi = s + 1 < b ? s + 1 : b;
      if (hi > lo) out[static_cast<std::size_t>(i)].push_back({s, (hi - lo) / step});
    }
  }
  return out;
}

Image Resample(const winsys::IconResource& icon, int size) {
  Image src;
  src.width = icon.width;
  src.height = icon.height;
  for (DWORD p : icon.pixels) {
    const double a = (p >> 24) & 0xFF;
    src.rgba.push_back(((p >> 16) & 0xFF) * a / 255.0);
    src.rgba.push_back(((p >> 8) & 0xFF) * a / 255.0);
    src.rgba.push_back((p & 0xFF) * a / 255.0);
    src.rgba.push_back(a);
  }
  const auto cols = Coverage(icon.width, size), rows = Coverage(icon.height, size);
  Image out;
  out.width = out.height = size;
  out.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0.0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double* o = &out.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      for (const auto& [sy, wy] : rows[static_cast<std::size_t>(y)]) {
        for (const auto& [sx, wx] : cols[static_cast<std::size_t>(x)]) {
          const double* s = &src.rgba[(static_cast<std::size_t>(sy) * src.width + sx) * 4];
          for (int c = 0; c < 4; ++c) o[c] += s[c] * wx * wy;
        }
      }
    }
  }
  return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>* png, const char* type, const std::vector<std::uint8_t>& data) {
  Put32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png->insert(png->end(), body.begin(), body.end());
  Put32(png, Crc32(body.data(), body.size()));
}

// An RGBA PNG whose image data is a zlib stream of stored (uncompressed)
// blocks: rows each led by filter byte 0.
std::vector<std::uint8_t> EncodePng(const Image& image) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      const double* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      const double a = p[3];
      for (int c = 0; c < 3; ++c) {
        const double v = a > 0 ? p[c] * 255.0 / a : 0.0;
        raw.push_back(static_cast<std::uint8_t>(v > 255 ? 255 : v + 0.5));
      }
      raw.push_back(static_cast<std::uint8_t>(a > 255 ? 255 : a + 0.5));
    }
  }
  std::vector<std::uint8_t> z{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n & 0xFF));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
    z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (at == raw.size()) break;
  }
  std::uint32_t s1 = 1, s2 = 0;
  for (std::uint8_t b : raw) {
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  Put32(&z, (s2 << 16) | s1);

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(&header, static_cast<std::uint32_t>(image.width));
  Put32(&header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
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
  DuskmereRegisterResources();
  winsys::IconResource icon;
  if (!winsys::GetIconImage(LoadIconA(GetModuleHandleA(nullptr), "ICO_QOR"), &icon)) {
    std::fprintf(stderr, "%s: the icon resource ICO_QOR is not there\n", argv[0]);
    return 1;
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
    const std::vector<std::uint8_t> png = EncodePng(Resample(icon, size));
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
