// 64 bits per pixel: blue, green, red and alpha, each a little-endian signed 16-bit
// number in fixed point with 13 fraction bits (8192 is 1.0). The colours are linear
// light; alpha gives no alpha.
#include <array>
#include <cmath>

#include "bmp_format.h"
#include "byte_cursor.h"

namespace orl::bmp {
namespace {

constexpr int kOne = 8192;

// The 8-bit sRGB value of every linear level from 0 to 1.0: the sRGB transfer
// function, rounded to nearest.
const std::array<std::uint8_t, kOne + 1>& SrgbLevels() {
  static const std::array<std::uint8_t, kOne + 1> levels = [] {
    std::array<std::uint8_t, kOne + 1> t{};
    for (int v = 0; v <= kOne; ++v) {
      const double linear = static_cast<double>(v) / kOne;
      const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
      t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::lround(255 * srgb));
    }
    return t;
  }();
  return levels;
}

// Levels below 0 and above 1.0 are clamped.
inline std::size_t Level(const std::uint8_t* p) {
  const auto v = static_cast<std::int16_t>(LoadU16(p));
  return static_cast<std::size_t>(v < 0 ? 0 : v > kOne ? kOne : v);
}

}  // namespace

void Rgba64Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width) {
  const std::uint8_t* srgb = SrgbLevels().data();
  for (int x = 0; x < width; ++x, s += 8, d += 4) {
    d[0] = srgb[Level(s + 4)];
    d[1] = srgb[Level(s + 2)];
    d[2] = srgb[Level(s)];
    d[3] = 255;
  }
}

}  // namespace orl::bmp
