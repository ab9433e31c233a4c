// What a PNG stream's chunks before its image data would cost libpng. It inflates
// every compressed text chunk it meets there (zTXt, and iTXt with its compression
// flag set), up to 8 MB each, and drops the text again; a thousand of them take
// tens of seconds whatever the picture. A real stream has a few.
#include "bmp_format.h"

namespace orl::bmp {
namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool Is(const std::uint8_t* type, const char (&name)[5]) {
  return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

}  // namespace

bool PngCostBounded(const std::uint8_t* stream, std::size_t size) {
  std::uint32_t compressed = 0;
  // The signature, then chunks of a length, a type, the data and a CRC. Where the
  // chain breaks libpng stops as well.
  for (std::size_t at = 8; at <= size && size - at >= 12;) {
    const std::uint32_t length = Be32(stream + at);
    const std::uint8_t* type = stream + at + 4;
    if (Is(type, "IDAT")) break;
    if (length > size - at - 12) break;
    // iTXt: a keyword ending in 0, then the compression flag.
    bool inflates = Is(type, "zTXt");
    if (Is(type, "iTXt")) {
      const std::uint8_t* data = type + 4;
      std::uint32_t keyword = 0;
      while (keyword < length && data[keyword] != 0) ++keyword;
      inflates = keyword + 1 < length && data[keyword + 1] != 0;
    }
    if (inflates && ++compressed > kMaxPngCompressedChunks) return false;
    at += 12 + std::size_t{length};
  }
  return true;
}

}  // namespace orl::bmp
