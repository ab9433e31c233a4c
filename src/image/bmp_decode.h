#pragma once

#include <cstddef>
#include <cstdint>

// The decoder behind LoadBMP, with the reason for each failure. LoadBMP maps Ok to
// 1 (or -1 for the dimensions-only query) and every other status to 0.
namespace orl::bmp {

enum class Status {
  Ok,
  CannotOpen,    // the file cannot be opened or read
  Truncated,     // headers, palette or pixel data reach past the end of the bytes
  NotBmp,        // the first two bytes are not "BM"
  BadHeader,     // the headers contradict themselves or the format
  Unsupported,   // a valid file in a format this decoder does not read
  TooLarge,      // more pixels than the decoder accepts
  OutOfMemory,   // an allocation failed
};

// Pictures of more pixels than this are refused before anything is allocated
// (2^28 pixels are 1 GiB of RGBA).
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

const char* StatusName(Status status);

// Decodes the BMP file held in `data`. With `pixels` null only the headers are read:
// on Ok, *width and *height are written, each whose pointer is given. Otherwise, on
// Ok, *pixels receives a new[] block of width * height RGBA pixels (bottom row first
// unless `flip`) and *width, *height the picture's size. On any other status nothing
// is allocated and no output is written.
Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
              int* height, bool flip) noexcept;

// Reads the file `filename` with one read into one block and decodes it as Decode does.
Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip) noexcept;

}  // namespace orl::bmp
