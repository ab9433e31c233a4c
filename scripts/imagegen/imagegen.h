#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes RGBA pictures as BMP files in the formats the decoder reads, for the test
// files, the images in data/, the benchmark inputs and the fuzz seed corpus. What the
// library's encoder writes (orl::bmp::EncodeMemory: 1/4/8-bit palettes of the
// picture's own colours, run-length rows without jumps, 16, 24 and 32 bits) comes
// from it: the whole file under its 40-byte header, its palette and pixel data
// under any other. This file writes only the rest: the OS/2 and other headers, 2
// and 64 bits, RLE24, Huffman 1D, run-length streams that leave pixels to ends of
// line and jumps, given palettes, and empty pictures.
namespace orl::enc {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, top row first
};

enum class Format {
  Rgb24,   // 24 bits, no compression
  Rgb32,   // 32 bits, no compression (blue, green, red, unused)
  Pal8,    // 8 bits with a palette
  Pal4,    // 4 bits with a palette
  Pal2,    // 2 bits with a palette
  Pal1,    // 1 bit with a palette
  Rle8,    // 8 bits run-length encoded
  Rle4,    // 4 bits run-length encoded
  Rgb565,  // 16 bits with bit-field masks 5-6-5
  Rgb555,  // 16 bits, no compression (5-5-5)
  // OS/2 2.x (64-byte header) only:
  Huffman1D,  // 1 bit, T.4 one-dimensional code: runs of palette entry 0 (white) and 1 (black)
  Rle24,      // 24 bits run-length encoded
  // Windows headers only:
  Rgba64,     // 64 bits: linear light, 13 fraction bits; alpha from the picture
};

struct Options {
  Format format = Format::Rgb24;
  int headerSize = 40;     // 12 (OS/2 1.x), 16 or 64 (OS/2 2.x), 40, 52, 56, 108 or 124
  bool topDown = false;    // negative height, rows stored top row first
  // Palette for the palette and run-length formats, 0xRRGGBB per entry; each pixel
  // takes the nearest entry. Empty: built from the picture's own colours (which
  // must then fit), sorted by 0xRRGGBB value, so black, when present, is entry 0.
  std::vector<std::uint32_t> palette;
  // Run-length formats only. Pixels whose palette index is 0 (RLE24: black pixels)
  // may be left unwritten:
  // a row's trailing ones become an end of line before the row's end, rows of
  // nothing but index 0 ends of line or jumps, and stretches of at least kMinJump
  // of them elsewhere jumps (0, 2, dx, dy), across rows where a jump reaches the
  // next written pixel. A decoder shows unwritten pixels as opaque black, so the
  // picture survives the trip only when entry 0 is black. Off: every pixel is
  // written. Either way every row, the last one included, ends with an end of line
  // and the stream with an end of bitmap after it.
  bool rleSkipIndex0 = false;
  // Huffman 1D only: an end of line before every row and six after the last; with
  // huffmanFill, 0 bits before each end of line so that it ends on a byte boundary.
  // Off: the rows' codes follow each other with nothing between them.
  bool huffmanEndsOfLine = false;
  bool huffmanFill = false;
};

// Shortest stretch of skippable index-0 pixels inside a row that becomes a jump;
// shorter ones are written as pixels.
inline constexpr int kMinJump = 8;

// The whole file: file header, info header (with the 5-6-5 masks behind a 40-byte
// header, inside the bigger ones), palette, pixels. biClrUsed holds the number of
// palette entries written; an OS/2 1.x palette is padded to 2^bits entries.
//
// Empty on a request the format cannot hold: rgba not width * height * 4 bytes, a
// negative size, more colours than the palette takes (automatic palette) or a
// palette longer than 2^bits, a header size not listed above, a 12-byte header with
// bit fields, run-length data, top-down rows or a side over 65535, a 16-byte header
// with compressed data or bit fields, Huffman 1D or RLE24 without the 64-byte
// header, bit fields or 64 bits in an OS/2 header, top-down compressed data, or a
// file over 4 GiB.
std::vector<std::uint8_t> Encode(const Image& image, const Options& options);
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace orl::enc
