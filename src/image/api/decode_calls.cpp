// The decode functions of the C++ interface: from memory, from a file, and the
// stride a row of a format takes.
#include <orlevane/bmp.h>

#include <cstdint>

#include "common/test_hooks.h"
#include "decode/pipeline.h"
#include "io/source.h"
#include "output/convert.h"

namespace orl::bmp {

Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
              int* height, bool flip) noexcept {
  return Decode(data, size, pixels, width, height, flip, DecodeOptions{});
}

Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
              int* height, bool flip, const DecodeOptions& options) noexcept {
  // The bytes are all there already: the rows are taken in one piece.
  MemorySource source(data, size);
  return DecodeSource(source, pixels, width, height, flip, options, SIZE_MAX);
}

Status DecodeFileInPieces(const char* filename, unsigned char** pixels, int* width, int* height,
                          bool flip, const DecodeOptions& options, std::size_t pieceBytes) noexcept {
  FileSource source(filename, options.hugePages);
  if (!source.IsOpen()) return source.Failure();
  return DecodeSource(source, pixels, width, height, flip, options, pieceBytes);
}

Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip) noexcept {
  return DecodeFileInPieces(filename, pixels, width, height, flip, DecodeOptions{}, kPieceBytes);
}

Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip, const DecodeOptions& options) noexcept {
  return DecodeFileInPieces(filename, pixels, width, height, flip, options, kPieceBytes);
}

std::size_t MinStride(std::int32_t width, PixelFormat format) noexcept {
  if (width < 0) return 0;
  return static_cast<std::size_t>(width) * FormatBytes(format);
}

}  // namespace orl::bmp
