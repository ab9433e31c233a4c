#pragma once

// The BMP decoder: LoadBMP, the call the texture manager uses, and the decoder
// behind it, which also decodes files held in memory and says why a file failed.
// Nothing here throws; every failure is a status.

#include <cstddef>
#include <cstdint>

// Reads the BMP file `filename` (UTF-8) into a new block of 32-bit RGBA pixels
// (width * height * 4 bytes, alpha always 255), which the caller releases with
// delete[]. With `flip` false the block's first row is the picture's bottom row,
// the order in which OpenGL takes texture rows; with `flip` true it is the top row.
//
// Returns 1 when the file was decoded, -1 when `pixels` is null (only *width and
// *height are written, each whose pointer is given), and 0 on any failure: the
// file cannot be opened, is not a BMP file, is damaged or truncated, or uses a
// format this decoder does not read. On 0 nothing is allocated and no output is
// written.
int LoadBMP(const char* filename, unsigned char** pixels, int* width, int* height, bool flip);

namespace orl::bmp {

enum class Status {
  Ok,
  CannotOpen,    // the file cannot be opened or read, or is not a regular file
  Truncated,     // headers, palette or pixel data reach past the end of the bytes
  NotBmp,        // the first two bytes are not "BM"
  BadHeader,     // the headers contradict themselves or the format
  BadData,       // compressed pixel data that breaks its format's rules (an invalid code)
  Unsupported,   // a valid file in a format this decoder (or this build of it) does not read
  TooLarge,      // more pixels than the caller accepts
  OutOfMemory,   // an allocation failed
};

// A short lower-case name of the status ("truncated", "bad header", ...).
const char* StatusName(Status status);

// Pictures of more pixels than this are refused before anything is allocated
// (2^28 pixels are 1 GiB of RGBA).
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

struct DecodeOptions {
  // The largest picture the caller accepts, in pixels; a larger one is TooLarge,
  // found from the headers before anything is allocated.
  std::uint64_t maxPixels = kMaxPixels;
  // Where the platform can, ask for huge pages for the picture's block (fewer
  // page faults on large pictures). The decoded bytes are the same either way.
  bool hugePages = true;
};

// Decodes the BMP file held in `data`. With `pixels` null only the headers are read:
// on Ok, *width and *height are written, each whose pointer is given. Otherwise, on
// Ok, *pixels receives a new[] block of width * height RGBA pixels (bottom row first
// unless `flip`) and *width, *height the picture's size. On any other status nothing
// is allocated and no output is written.
Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
              int* height, bool flip) noexcept;
Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
              int* height, bool flip, const DecodeOptions& options) noexcept;

// Reads the file `filename` (UTF-8) and decodes it as Decode does.
Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip) noexcept;
Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip, const DecodeOptions& options) noexcept;

}  // namespace orl::bmp
