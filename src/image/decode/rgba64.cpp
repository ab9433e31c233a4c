// 64 bits per pixel: blue, green, red and alpha, each a little-endian signed 16-bit
// number in fixed point with 13 fraction bits (8192 is 1.0). The colours are linear
// light; alpha is linear too.
#include <array>
#include <cmath>
#include <cstring>

#include "common/byte_cursor.h"
#include "decode/row_loops.h"

namespace orl::bmp {
namespace {

constexpr int kOne = 8192;

// The sRGB value of every linear level from 0 to 1.0 at `max` (255 or 65535): the
// sRGB transfer function, rounded to nearest.
template <typename T>
std::array<T, kOne + 1> SrgbTable(double max) {
  std::array<T, kOne + 1> t{};
  for (int v = 0; v <= kOne; ++v) {
    const double linear = static_cast<double>(v) / kOne;
    const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    t[static_cast<std::size_t>(v)] = static_cast<T>(std::lround(max * srgb));
  }
  return t;
}

const std::array<std::uint8_t, kOne + 1>& SrgbLevels() {
  static const std::array<std::uint8_t, kOne + 1> levels = SrgbTable<std::uint8_t>(255);
  return levels;
}

const std::array<std::uint16_t, kOne + 1>& SrgbLevels16() {
  static const std::array<std::uint16_t, kOne + 1> levels = SrgbTable<std::uint16_t>(65535);
  return levels;
}

// Levels below 0 and above 1.0 are clamped.
inline std::size_t Level(const std::uint8_t* p) {
  const auto v = static_cast<std::int16_t>(LoadU16(p));
  return static_cast<std::size_t>(v < 0 ? 0 : v > kOne ? kOne : v);
}

// Alpha is not gamma-encoded: a level scaled to `max`, rounded.
inline std::uint32_t AlphaLevel(const std::uint8_t* p, std::uint32_t max) {
  return static_cast<std::uint32_t>((Level(p) * max + kOne / 2) / kOne);
}

}  // namespace

void Rgba64Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width, bool alpha) {
  const std::uint8_t* srgb = SrgbLevels().data();
  for (int x = 0; x < width; ++x, s += 8, d += 4) {
    d[0] = srgb[Level(s + 4)];
    d[1] = srgb[Level(s + 2)];
    d[2] = srgb[Level(s)];
    d[3] = alpha ? static_cast<std::uint8_t>(AlphaLevel(s + 6, 255)) : 255;
  }
}

void Rgba64RowWide(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width, bool alpha) {
  const std::uint16_t* srgb = SrgbLevels16().data();
  for (int x = 0; x < width; ++x, s += 8, d += 8) {
    const std::uint16_t v[4] = {srgb[Level(s + 4)], srgb[Level(s + 2)], srgb[Level(s)],
                                alpha ? static_cast<std::uint16_t>(AlphaLevel(s + 6, 65535)) : std::uint16_t{65535}};
    std::memcpy(d, v, 8);
  }
}

}  // namespace orl::bmp
