// The uncompressed row loops: one per pixel format, chosen once per picture.
#include <bit>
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

// One colour channel of a bit-field pixel: n bits under a mask, scaled to 8 bits by
// rounding v * 255 / (2^n - 1), so that a full channel of any width gives 255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // 2^n - 1; 0 for an empty mask, which gives 0
  std::uint8_t table[256] = {};  // the scaled values when n <= 8

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = std::uint64_t{m} >> shift;
    if (max <= 255)
      for (std::uint64_t v = 0; v <= max; ++v) table[v] = Scale(v);
  }

  std::uint8_t Scale(std::uint64_t v) const {
    return static_cast<std::uint8_t>((2 * v * 255 + max) / (2 * max));
  }

  template <bool Wide>
  std::uint8_t operator()(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask) >> shift;
    if constexpr (Wide) {
      return max == 0 ? 0 : Scale(v);
    } else {
      return table[v];
    }
  }
};

template <int Bytes, bool Wide>
void BitFieldsRow(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width,
                  const Channel& red, const Channel& green, const Channel& blue) {
  for (std::size_t x = 0, n = static_cast<std::size_t>(width); x < n; ++x, s += Bytes) {
    std::uint32_t pixel;
    if constexpr (Bytes == 2) {
      pixel = static_cast<std::uint32_t>(s[0] | s[1] << 8);
    } else {
      pixel = static_cast<std::uint32_t>(s[0]) | static_cast<std::uint32_t>(s[1]) << 8 |
              static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[3]) << 24;
    }
    d[4 * x + 0] = red.template operator()<Wide>(pixel);
    d[4 * x + 1] = green.template operator()<Wide>(pixel);
    d[4 * x + 2] = blue.template operator()<Wide>(pixel);
    d[4 * x + 3] = 255;
  }
}

template <typename RowFn>
void ForEachRow(const std::uint8_t* pixels, std::size_t stride, const RowTarget& target, RowFn row) {
  for (int r = 0; r < target.height; ++r) row(pixels + static_cast<std::size_t>(r) * stride, target.Row(r));
}

template <int Bytes>
void DecodeBitFields(const Header& header, const std::uint8_t* pixels, std::size_t stride,
                     const RowTarget& target) {
  const Channel red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]);
  const int w = target.width;
  if (red.max > 255 || green.max > 255 || blue.max > 255) {
    ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) {
      BitFieldsRow<Bytes, true>(s, d, w, red, green, blue);
    });
  } else {
    ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) {
      BitFieldsRow<Bytes, false>(s, d, w, red, green, blue);
    });
  }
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
    case PixelFormat::Indexed2:
      ForEachRow(pixels, stride, target, [&](const std::uint8_t* s, std::uint8_t* d) { IndexedRow<2>(s, d, w, pal); });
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
    case PixelFormat::BitFields16:
      DecodeBitFields<2>(header, pixels, stride, target);
      break;
    case PixelFormat::BitFields32:
      DecodeBitFields<4>(header, pixels, stride, target);
      break;
    case PixelFormat::Rle8:
    case PixelFormat::Rle4:
      break;  // not uncompressed: DecodeRle
  }
}

}  // namespace orl::bmp
