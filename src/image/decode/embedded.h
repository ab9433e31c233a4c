#pragma once

// What an embedded JPEG or PNG stream may be and cost: its size against the
// header's, and the checks that keep the codecs' work bounded by the picture.
#include <cstddef>
#include <cstdint>

#include "decode/header.h"

namespace orl::bmp {

// The picture a JPEG or PNG stream gives must be the header's, and within the
// caller's limit.
Status CheckEmbeddedSize(const Header& header, std::uint64_t width, std::uint64_t height);

// A PNG stream with more compressed text chunks than this before its image data
// is TooLarge: libpng inflates each, up to 8 MB.
inline constexpr std::uint32_t kMaxPngCompressedChunks = 16;
// The chunks before the image data of the stream of `size` bytes at `stream`:
// TooLarge over that limit, Truncated when one runs past the end of the stream
// (libpng would first allocate and clear all it says it holds), else Ok.
Status CheckPngChunks(const std::uint8_t* stream, std::size_t size);

// What a JPEG stream may cost beyond its picture. The codec's own memory: a
// progressive or multi-scan stream keeps every coefficient of the picture, 128
// bytes per block of 8 x 8 samples of each component; one that needs more is
// TooLarge. And its scans, each a pass over the coefficients: a stream of more
// than JpegScanLimit(width * height) is TooLarge.
inline constexpr std::size_t kJpegMemoryBytes = std::size_t{48} << 20;
inline constexpr std::uint64_t kJpegScanBudget = std::uint64_t{1} << 29;
inline constexpr std::uint32_t kMinJpegScans = 32;
inline constexpr std::uint32_t kMaxJpegScans = 500;
// kJpegScanBudget / pixels, within kMinJpegScans and kMaxJpegScans.
std::uint32_t JpegScanLimit(std::uint64_t pixels);

}  // namespace orl::bmp
