#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <utility>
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

// An 8-bit picture of 3 x 2 with a palette of 16 entries: 14 + 40 + 64 bytes of
// headers and palette, then two rows of 4 bytes. Its last pixel names the last
// entry, which a palette cut short by bfOffBits would lose.
inline BmpBuilder Indexed8() {
  BmpBuilder b;
  b.width = 3;
  b.height = 2;
  b.bitCount = 8;
  b.clrUsed = 16;
  b.palette = TestPalette(16);
  b.pixels = PadRows({{1, 2, 3}, {4, 5, 15}});
  return b;
}

// An RLE8 picture of `width` x `height` with the palette `palette` (biClrUsed its
// size) and `stream` as its run-length data.
inline BmpBuilder Rle8Picture(int width, int height, std::vector<std::uint32_t> palette, Bytes stream) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 8;
  b.compression = 1;
  b.clrUsed = static_cast<std::uint32_t>(palette.size());
  b.palette = std::move(palette);
  b.pixels = std::move(stream);
  return b;
}

// A stream over `bytes` that hands out at most `piece` bytes a call: give
// Pieces::Read and the object to Decoder::OpenStream.
struct Pieces {
  const Bytes* bytes;
  std::size_t piece = std::numeric_limits<std::size_t>::max();
  std::size_t at = 0;

  static std::size_t Read(void* user, void* into, std::size_t n) {
    auto& p = *static_cast<Pieces*>(user);
    n = std::min(n, std::min(p.bytes->size() - p.at, p.piece));
    std::memcpy(into, p.bytes->data() + p.at, n);
    p.at += n;
    return n;
  }
};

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

// A refused file: the decoder's reason, and through LoadBMP a 0 with no output
// written.
inline void ExpectRefused(const Bytes& bytes, bmp::Status status) {
  EXPECT_EQ(StatusOf(bytes), status);
  TempFile file(bytes);
  unsigned char sentinel = 0;
  unsigned char* pixels = &sentinel;
  int w = 11, h = 12;
  EXPECT_EQ(LoadBMP(file.path(), &pixels, &w, &h, false), 0);
  EXPECT_EQ(pixels, &sentinel);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 12);
}

// The decoder's reason for `bytes`, and when that is Ok, the picture LoadBMP gives
// (0xRRGGBB per pixel, bottom row first).
inline void ExpectDecodes(const Bytes& bytes, bmp::Status status, int width, int height,
                          const std::vector<std::uint32_t>& rgb) {
  EXPECT_EQ(StatusOf(bytes), status);
  const Decoded d = Load(bytes);
  if (status != bmp::Status::Ok) {
    EXPECT_EQ(d.result, 0);
    return;
  }
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.width, width);
  EXPECT_EQ(d.height, height);
  EXPECT_EQ(d.rgb, rgb);
  EXPECT_TRUE(d.opaque);
}

}  // namespace orl::test
