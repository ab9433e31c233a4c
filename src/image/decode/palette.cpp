// Palettes: stored as blue, green, red entries, expanded once per picture to RGBA.
#include <algorithm>
#include <cstring>

#include "bmp_format.h"

namespace orl::bmp {

bool HasPalette(Layout format) {
  return format == Layout::Indexed1 || format == Layout::Indexed2 || format == Layout::Indexed4 ||
         format == Layout::Indexed8 || format == Layout::Rle8 || format == Layout::Rle4 ||
         format == Layout::Huffman1D;
}

void ExpandPalette(const Header& h, const std::uint8_t* data, Palette& palette) {
  const std::uint8_t* entry = data + h.paletteOffset;
  std::uint32_t i = 0;
  for (; i < h.paletteCount; ++i, entry += h.paletteEntrySize) {
    // Entries are stored blue, green, red (and an unused byte in the 4-byte form).
    palette.rgba[i] = OpaqueRgba(entry[2], entry[1], entry[0]);
  }
  std::fill(palette.rgba + i, palette.rgba + 256, OpaqueRgba(0, 0, 0));
}

}  // namespace orl::bmp
