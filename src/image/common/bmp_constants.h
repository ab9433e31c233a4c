#pragma once

// Numbers the BMP family stores, for the reader and the writer alike.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orl::bmp {

// biCompression. OS/2 2.x gives 3 and 4 meanings of its own.
inline constexpr std::uint32_t kCompressionRgb = 0;
inline constexpr std::uint32_t kCompressionRle8 = 1;
inline constexpr std::uint32_t kCompressionRle4 = 2;
inline constexpr std::uint32_t kCompressionBitFields = 3;
inline constexpr std::uint32_t kCompressionJpeg = 4;
inline constexpr std::uint32_t kCompressionPng = 5;
inline constexpr std::uint32_t kCompressionAlphaBitFields = 6;
inline constexpr std::uint32_t kCompressionOs2Huffman1D = 3;
inline constexpr std::uint32_t kCompressionOs2Rle24 = 4;

// bV4CSType: the pixels are sRGB, or a profile is embedded ("LINK" names a file,
// which is never opened).
inline constexpr std::uint32_t kColourSpaceSrgb = 0x73524742;      // "sRGB"
inline constexpr std::uint32_t kColourSpaceEmbedded = 0x4D424544;  // "MBED"

// The first bytes of every PNG stream.
inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Whether the bytes begin with the PNG signature.
inline bool IsPngSignature(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

}  // namespace orl::bmp
