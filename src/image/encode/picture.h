#pragma once

// The picture the caller gives the encoder.
#include <cstddef>
#include <cstdint>

#include <orlevane/bmp.h>

namespace orl::bmp {

// The caller's picture as given: `pixels` is the lowest address of its block.
struct Picture {
  const std::uint8_t* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  PixelFormat format = PixelFormat::Rgba8;

  // Row y counted from the picture's top: a positive stride starts the block with
  // the top row, a negative one with the bottom row.
  const std::uint8_t* Row(std::int32_t y) const {
    const std::ptrdiff_t r = stride > 0 ? y : static_cast<std::ptrdiff_t>(height) - 1 - y;
    return pixels + r * (stride > 0 ? stride : -stride);
  }
};

}  // namespace orl::bmp
