// The uncompressed row loops: one per pixel format, chosen once per picture.
#include <cstring>

#include "bmp_format.h"

namespace orl::bmp {
namespace {

inline void Put(std::uint8_t* d, std::uint32_t rgba) { std::memcpy(d, &rgba, 4); }

// 1, 2 or 4 bits per pixel: the leftmost pixel is in the most significant bits.
template <int Bits>
void IndexedRow(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width,
                const std::uint32_t* __restrict palette) {
  constexpr int kPerByte = 8 / Bits;
  constexpr unsigned kMask = (1u << Bits) - 1;
  int x = 0;
  for (; x + kPerByte <= width; x += kPerByte, ++s, d += 4 * kPerByte) {
    const unsigned byte = *s;
    for (int k = 0; k < kPerByte; ++k) Put(d + 4 * k, palette[(byte >> (8 - Bits * (k + 1))) & kMask]);
  }
  // The last byte's bits past the row's last pixel are ignored.
  if (x < width) {
    const unsigned byte = *s;
    for (int k = 0; x < width; ++x, ++k, d += 4) Put(d, palette[(byte >> (8 - Bits * (k + 1))) & kMask]);
  }
}

void Indexed8Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width,
                 const std::uint32_t* __restrict palette) {
  for (std::size_t x = 0, n = static_cast<std::size_t>(width); x < n; ++x) Put(d + 4 * x, palette[s[x]]);
}

// Pixels are stored blue, green, red.
void Bgr24Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width) {
  for (std::size_t x = 0, n = static_cast<std::size_t>(width); x < n; ++x) {
    d[4 * x + 0] = s[3 * x + 2];
    d[4 * x + 1] = s[3 * x + 1];
    d[4 * x + 2] = s[3 * x + 0];
    d[4 * x + 3] = 255;
  }
}

// Pixels are stored blue, green, red and an unused byte, which gives no alpha.
void Bgrx32Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width) {
  for (std::size_t x = 0, n = static_cast<std::size_t>(width); x < n; ++x) {
    d[4 * x + 0] = s[4 * x + 2];
    d[4 * x + 1] = s[4 * x + 1];
    d[4 * x + 2] = s[4 * x + 0];
    d[4 * x + 3] = 255;
  }
}

template <typename RowFn>
void ForEachRow(const std::uint8_t* pixels, std::size_t stride, const RowTarget& target, RowFn row) {
  for (int r = 0; r < target.height; ++r) row(pixels + static_cast<std::size_t>(r) * stride, target.Row(r));
}

}  // namespace

void DecodeUncompressed(const Header& header, const std::uint8_t* pixels, std::size_t stride,
                        const Palette& palette, const RowTarget& target) {
  const int w = target.width;
  const std::uint32_t* pal = palette.rgba;
  switch (header.format) {
    case PixelFormat::Indexed1:
      ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) { IndexedRow<1>(s, d, w, pal); });
      break;
    case PixelFormat::Indexed4:
      ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) { IndexedRow<4>(s, d, w, pal); });
      break;
    case PixelFormat::Indexed8:
      ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) { Indexed8Row(s, d, w, pal); });
      break;
    case PixelFormat::Bgr24:
      ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) { Bgr24Row(s, d, w); });
      break;
    case PixelFormat::Bgrx32:
      ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) { Bgrx32Row(s, d, w); });
      break;
    case PixelFormat::Rle8:
    case PixelFormat::Rle4:
      break;  // not uncompressed: DecodeRle
  }
}

}  // namespace orl::bmp
