#pragma once

// The header parse: the description of a picture taken from its file header and
// info header, checked before any pixel is looked at.
#include <cstddef>
#include <cstdint>

#include <orlevane/bmp.h>

namespace orl::bmp {

class Source;

enum class HeaderKind : std::uint8_t {
  Os2v1,    // 12 bytes: 16-bit width and height, 3-byte palette entries
  Os2v2,    // 16 or 64 bytes, laid out like the Windows header
  Windows,  // 40, 52, 56, 108 or 124 bytes
};

// How the pixel data gives pixels; decided once per picture from the bit count and
// the compression.
enum class Layout : std::uint8_t {
  Indexed1,
  Indexed2,
  Indexed4,
  Indexed8,
  Bgr24,
  Bgrx32,
  BitFields16,  // 16 bits per pixel; red, green and blue under `masks`
  BitFields32,
  Rle8,
  Rle4,
  Rle24,      // OS/2 2.x: run-length with 3-byte pixels
  Huffman1D,  // OS/2 2.x: 1 bit per pixel, T.4 one-dimensional code
  Rgba64,     // 16-bit blue, green, red, alpha; linear light in fixed point
  Jpeg,  // a whole JPEG stream (compression 4), rows top row first
  Png,   // a whole PNG stream (compression 5), rows top row first
};

struct Header {
  HeaderKind kind = HeaderKind::Windows;
  std::uint32_t headerSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // the number of rows, whatever their order
  bool topDown = false;     // rows stored top row first: a negative height, or JPEG and PNG data
  bool negativeHeight = false;  // the header's height is negative
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  Layout layout = Layout::Bgr24;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha, for the bit-field layouts
  std::size_t paletteOffset = 0;
  std::uint32_t paletteCount = 0;      // entries stored in the file, at most 2^bitCount
  std::uint32_t paletteEntrySize = 4;  // 4 (blue, green, red, unused) or 3 (OS/2 1.x)
  std::uint32_t dataOffset = 0;        // bfOffBits
  std::uint32_t headersEnd = 0;        // where the headers and the masks behind them end
  // bfOffBits pointed inside the headers, masks or palette: dataOffset is then the
  // byte after them, and storedOffset bfOffBits as stored (see SettleDataOffset).
  bool offsetInside = false;
  std::uint32_t storedOffset = 0;
  std::uint32_t imageSize = 0;         // biSizeImage: a JPEG or PNG stream's length, 0 to the end of the file
  std::uint64_t maxPixels = kMaxPixels;  // the caller's limit, for the size a JPEG or PNG stream gives
  std::int32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
  std::uint32_t colourSpace = 0;       // bV4CSType as stored
  // An embedded ICC profile (124-byte header, colour space "MBED"): where it lies in
  // the file and the rendering intent the header names. Size 0: the pixels are sRGB.
  std::uint64_t profileOffset = 0;
  std::uint32_t profileSize = 0;
  std::uint32_t intent = 0;
};

// The picture's pixels, and the bytes of a stored row: rows are padded to a
// multiple of 4 bytes.
inline std::uint64_t Pixels(const Header& h) {
  return static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
}
inline std::uint64_t StoredStride(const Header& h) {
  return (std::uint64_t{h.bitCount} * static_cast<std::uint64_t>(h.width) + 31) / 32 * 4;
}

// The bytes uncompressed pixel data takes: every row, but the last row's padding,
// which may be missing from a file.
inline std::uint64_t StoredBytes(const Header& h) {
  if (h.width == 0 || h.height == 0) return 0;
  const std::uint64_t rowBits = std::uint64_t{h.bitCount} * static_cast<std::uint64_t>(h.width);
  return StoredStride(h) * static_cast<std::uint64_t>(h.height - 1) + (rowBits + 7) / 8;
}

// TooLarge, with its reason, for a picture of more than `maxPixels` pixels.
Status CheckPixelLimit(const Header& header, std::uint64_t maxPixels);

// Whether pixels of the layout can carry alpha: an alpha mask, the fourth byte of
// uncompressed 32-bit pixels, 64-bit pixels, PNG.
bool CarriesAlpha(const Header& header);

// The file header, the largest info header, the masks behind a 40-byte one and a
// palette of 256 entries all end before this offset.
inline constexpr std::size_t kHeadBytes = 2048;

// Reads and checks the file header and the info header (and the masks behind it).
// Does not look at the palette or the pixel data. A picture of more than
// `maxPixels` is TooLarge.
Status ParseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, Header& header);

// A picture whose bfOffBits points inside its headers, masks or palette (some
// writers store 14 plus the header's size whatever follows it) has its pixel data
// right after them when a file of `fileSize` bytes holds all of it there (for a
// compressed stream, the biSizeImage bytes); otherwise BadHeader, saying where
// bfOffBits points. Ok for any other picture.
Status SettleDataOffset(const Header& header, std::uint64_t fileSize);
// BadHeader, saying where bfOffBits points inside the headers or the palette.
Status OffsetInsideHeaders(const Header& header);

// A DIB without the file header: its palette and masks follow the info header and
// its pixels follow them. An icon's DIB (Icon) has a height twice the picture's,
// the picture's rows followed by its AND mask; it is never compressed.
enum class DibKind : std::uint8_t { File, Packed, Icon };
// Reads a DIB that starts at data[0] (Packed or Icon); offsets are from there.
Status ParseDib(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, DibKind kind, Header& header);
// Whether the bytes begin as a DIB's header does: a known size, one plane, a known
// bit count and compression.
bool PlausibleDib(const std::uint8_t* data, std::size_t size);

// A picture's headers as read from its source: the description, and the first
// bytes of the file, which hold the palette.
struct Parsed {
  Header header;
  std::uint8_t head[kHeadBytes];
  std::size_t headSize = 0;
  // An icon's DIB: its pixel rows are followed by an AND mask of as many rows.
  bool iconMask = false;
};

// Reads the first bytes of the source and parses the headers of a BMP file.
Status Parse(Source& source, std::uint64_t maxPixels, Parsed& parsed) noexcept;
// The same for a DIB that begins the source (Packed) or an icon's entry (Icon),
// which may also be a PNG stream.
Status ParsePacked(Source& source, std::uint64_t maxPixels, DibKind kind, Parsed& parsed) noexcept;

}  // namespace orl::bmp
