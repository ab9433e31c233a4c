// Palettes: stored as blue, green, red entries, expanded once per picture to RGBA.
#include <algorithm>
#include <cstring>

#include "decode/palette.h"

namespace orl::bmp {

bool HasPalette(Layout layout) {
  return layout == Layout::Indexed1 || layout == Layout::Indexed2 || layout == Layout::Indexed4 ||
         layout == Layout::Indexed8 || layout == Layout::Rle8 || layout == Layout::Rle4 ||
         layout == Layout::Huffman1D;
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
