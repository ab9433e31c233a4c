#pragma once

// The palette: stored blue, green, red entries, expanded once a picture.
#include <cstdint>
#include <cstring>

#include "decode/header.h"

namespace orl::bmp {

// An opaque pixel as the decoded image holds it: red, green, blue, 255 in memory.
inline std::uint32_t OpaqueRgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::uint8_t rgba[4] = {red, green, blue, 255};
  std::uint32_t v;
  std::memcpy(&v, rgba, 4);
  return v;
}

// A palette expanded to RGBA, 4 bytes per entry in output order. Indices past the
// entries the file stores are opaque black.
struct Palette {
  std::uint32_t rgba[256];
};

// Whether pixels of the layout index a palette.
bool HasPalette(Layout layout);
// Expands the header's palette, which lies within `data` (the file from its start).
void ExpandPalette(const Header& header, const std::uint8_t* data, Palette& palette);

}  // namespace orl::bmp
