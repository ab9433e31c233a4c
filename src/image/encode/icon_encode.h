#pragma once

// Writing icons and cursors: icon_encode.cpp checks the entries, lays out the
// directory and writes the BMP entries; icon_png.cpp makes the PNG entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <orlevane/bmp.h>

#include "bmp_encode.h"

namespace orl::bmp {

// Whether this build writes PNG entries (it has libpng).
bool CanWritePng() noexcept;

// The picture as one PNG stream of 8-bit RGBA (RGBA16 rounded to 8 bits a
// channel) in `out`. OutOfMemory, or Unsupported without libpng.
Status EncodePngStream(const Picture& picture, std::vector<std::uint8_t>& out) noexcept;

// The whole icon or cursor into a block from `allocate`, which `release` frees
// again on a failure (the C interface: malloc and free).
Status EncodeIconBlock(void** out, std::size_t* outSize, const IconEntry* entries, std::uint32_t count, bool cursor,
                       void* (*allocate)(std::size_t), void (*release)(void*)) noexcept;

}  // namespace orl::bmp
