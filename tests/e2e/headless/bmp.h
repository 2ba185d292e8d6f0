// Reading the program's 24-bit BMP captures in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
  int r, g, b;
};

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;  // the whole file
  std::vector<Rgb> pixels;          // top row first
  const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Reads a capture and checks its two headers against the file format the
// program writes; FALSE with a reason otherwise.
bool ReadCapture(const std::string& path, Capture* out, std::string* why);

std::vector<std::uint8_t> ReadFile(const std::string& path);

}  // namespace e2e
