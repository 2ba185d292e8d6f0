// How far two pictures of the same scene are apart: the HAL's against
// REF's. Pixels on edges (where REF's picture jumps by more than
// kEdgeStep in a channel between neighbours, and their neighbours) are told
// apart from the rest, since OpenGL's rasterisation rules decide coverage
// of edge pixels differently; the interior must agree to rounding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace d3d8_testing {

struct PictureDiff {
  double differing = 0;       // fraction of pixels with any channel apart
  double differingOver8 = 0;  // fraction apart by more than 8 in a channel
  int largest = 0;            // largest channel difference anywhere
  int largestInterior = 0;    // largest channel difference away from edges
  double interiorOver2 = 0;   // fraction of interior pixels apart by more than 2
  double mean = 0;            // mean of the largest channel difference per pixel

  std::string Text() const {
    char text[240];
    std::snprintf(text, sizeof(text),
                  "mean %.3f, differing %.4f, over 8 %.4f, largest %d, largest interior %d, interior over 2 %.4f",
                  mean, differing, differingOver8, largest, largestInterior, interiorOver2);
    return text;
  }
};

inline int ChannelDifference(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  }
  return d;
}

inline constexpr int kEdgeStep = 32;

// `reference` and `other`: width * height 0xAARRGGBB pixels (alpha ignored).
inline PictureDiff ComparePictures(const std::vector<std::uint32_t>& reference,
                                   const std::vector<std::uint32_t>& other, int width, int height) {
  PictureDiff r;
  if (width <= 0 || height <= 0 || reference.size() != other.size() ||
      reference.size() != static_cast<std::size_t>(width) * height) {
    r.differing = 1;
    r.largest = r.largestInterior = 255;
    return r;
  }
  std::vector<char> edge(reference.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = reference[static_cast<std::size_t>(y) * width + x];
      bool jump = false;
      if (x + 1 < width && ChannelDifference(c, reference[static_cast<std::size_t>(y) * width + x + 1]) > kEdgeStep)
        jump = true;
      if (y + 1 < height &&
          ChannelDifference(c, reference[static_cast<std::size_t>(y + 1) * width + x]) > kEdgeStep)
        jump = true;
      if (!jump) continue;
      for (int dy = -1; dy <= 2; ++dy) {
        for (int dx = -1; dx <= 2; ++dx) {
          const int ex = x + dx, ey = y + dy;
          if (ex >= 0 && ey >= 0 && ex < width && ey < height) edge[static_cast<std::size_t>(ey) * width + ex] = 1;
        }
      }
    }
  }
  std::size_t differing = 0, over8 = 0, interior = 0, interiorOver2 = 0;
  double sum = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const int d = ChannelDifference(reference[i], other[i]);
    sum += d;
    if (d > 0) ++differing;
    if (d > 8) ++over8;
    r.largest = std::max(r.largest, d);
    if (!edge[i]) {
      ++interior;
      if (d > 2) ++interiorOver2;
      r.largestInterior = std::max(r.largestInterior, d);
    }
  }
  const double n = static_cast<double>(reference.size());
  r.differing = static_cast<double>(differing) / n;
  r.mean = sum / n;
  r.differingOver8 = static_cast<double>(over8) / n;
  r.interiorOver2 = interior ? static_cast<double>(interiorOver2) / static_cast<double>(interior) : 0;
  return r;
}

}  // namespace d3d8_testing
