#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include <orlevane/bmp.h>
#include "bmp_builder.h"

namespace orl::bmp {
inline void PrintTo(Status status, std::ostream* os) { *os << StatusName(status); }
}  // namespace orl::bmp

namespace orl::test {

// A palette whose entries differ in every channel, so swapped channels show, and
// none of which is black.
inline std::vector<std::uint32_t> TestPalette(int entries) {
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < entries; ++i) {
    const auto u = static_cast<std::uint32_t>(i);
    palette.push_back(((u * 37 + 11) & 255) << 16 | ((u * 91 + 5) & 255) << 8 | ((u * 53 + 200) & 255));
  }
  return palette;
}

// What LoadBMP gave for one file.
struct Decoded {
  int result = -99;
  int width = -7;
  int height = -7;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB per pixel, in the block's order
  bool opaque = true;              // every alpha byte was 255
};

// Writes `file` to a temporary file and loads it with LoadBMP.
inline Decoded Load(const Bytes& file, bool flip = false) {
  TempFile temp(file);
  Decoded d;
  unsigned char* pixels = nullptr;
  d.result = LoadBMP(temp.path(), &pixels, &d.width, &d.height, flip);
  if (d.result == 1 && pixels != nullptr) {
    const std::size_t count = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height);
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* p = pixels + 4 * i;
      d.rgb.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
      d.opaque = d.opaque && p[3] == 255;
    }
  }
  delete[] pixels;
  return d;
}

// The decoder's reason for the result it gives on `file`.
inline bmp::Status StatusOf(const Bytes& file) {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  const bmp::Status status = bmp::Decode(file.data(), file.size(), &pixels, &width, &height, false);
  delete[] pixels;
  return status;
}

}  // namespace orl::test
