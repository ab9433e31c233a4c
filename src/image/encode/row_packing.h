#pragma once

// The row packers of the uncompressed kinds: the caller's pixels to the file's
// bytes.
#include <cstddef>
#include <cstdint>

#include <orlevane/bmp.h>

namespace orl::bmp {

// The row packers: `n` pixels of `format` at `s` to the file's bytes at `d`.
void PackRgb24(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d) noexcept;
// Blue, green, red, then alpha (Rgba32) or 0 (Rgb32).
void PackBgra32(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool alpha) noexcept;
// 5-5-5 or 5-6-5, each channel rounded to nearest, little-endian.
void Pack16(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool green6) noexcept;
// Palette indices of `bits` (1, 4 or 8) bits, the first pixel in a byte's highest
// bits; a last partial byte is padded with 0 bits.
void PackIndices(const std::uint8_t* indices, std::size_t n, unsigned bits, std::uint8_t* d) noexcept;

}  // namespace orl::bmp
