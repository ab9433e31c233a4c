#pragma once

// The pixel conversions of one row, for both directions: the decoder's RGBA8 rows
// to the caller's format (the output stage), and the caller's pixels to RGBA8 and
// to the orders a BMP file stores (the encoder's row packers). Each takes the
// best form the vector level has (common/cpu_level.h).
#include <cstddef>
#include <cstdint>

#include <orlevane/bmp.h>

namespace orl::bmp {

// Bytes a pixel of the format takes.
std::size_t FormatBytes(PixelFormat format);
// The first byte of each of `n` RGBA8 pixels: palette indices decoded through a
// palette whose entry i begins with i.
void ToIndex8(const std::uint8_t* rgba, std::uint8_t* d, std::size_t n);

// An 8-bit channel from a 16-bit one, rounded to nearest.
inline std::uint32_t Narrow16(std::uint32_t v) { return (v * 255u + 32767u) / 65535u; }

// RGBA8 rows of `n` pixels to the caller's format; the in-place ones work on the
// row where the RGBA8 pixels lie. With `nonTemporal`, the row at d belongs to a
// picture larger than the caches: its whole 64-byte lines are written with
// non-temporal stores, which pass the caches by (the lines it shares with the rows
// beside it are written as usual).
void SwapRedBlue(std::uint8_t* rgba, std::size_t n);
void SwapRedBlue(const std::uint8_t* rgba, std::uint8_t* d, std::size_t n, bool nonTemporal);
void ToRgb8(const std::uint8_t* rgba, std::uint8_t* d, std::size_t n, bool bgr, bool nonTemporal = false);
void ToGrey8(const std::uint8_t* rgba, std::uint8_t* d, std::size_t n, bool nonTemporal = false);
void ToRgba16(std::uint8_t* rgba, std::size_t n);  // the row must hold 8n bytes
void ToRgba16(const std::uint8_t* rgba, std::uint8_t* d, std::size_t n, bool nonTemporal = false);
void Premultiply8(std::uint8_t* rgba, std::size_t n);
void Premultiply16(std::uint8_t* rgba16, std::size_t n);
// Copies a row of `bytes`, with non-temporal stores as above when `nonTemporal`.
void CopyRow(const std::uint8_t* s, std::uint8_t* d, std::size_t bytes, bool nonTemporal);
// Makes this thread's non-temporal stores visible to the other threads before
// anything it stores next; called once a decode's rows are all written.
void NonTemporalFence();

// The other way: `n` pixels of `format` at `s` to RGBA8 (red, green, blue, alpha).
void ToRgba8(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d);
// 4-byte pixels to blue, green, red and a 0 byte: from RGBA8 (`fromRgba`) or BGRA8.
void ToBgr0(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool fromRgba);
// 3-byte pixels red, green, blue to blue, green, red.
void Rgb8ToBgr8(const std::uint8_t* s, std::uint8_t* d, std::size_t n);

}  // namespace orl::bmp
