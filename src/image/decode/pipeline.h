#pragma once

// The decode pipeline: a parsed picture's pixels from its source, through the row
// decoders (on threads where the picture is large) and the output stage, into the
// caller's rows.
#include <cstddef>
#include <cstdint>

#include <orlevane/bmp.h>

#include "decode/header.h"
#include "io/source.h"

namespace orl::bmp {

// Where the caller wants the pixels: rows `stride` bytes apart from `pixels`, the
// lowest address (with a negative stride the first row lies at the highest).
// Row mode: no block; each row goes to `sink` as it is complete. `rows`, when set,
// gets how many stored rows were completed (delivered in row mode).
struct Destination {
  std::uint8_t* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  RowFn sink = nullptr;
  void* user = nullptr;
  int* rows = nullptr;
};

// Whether the options name a known format, alpha mode and colour option.
bool ValidOptions(const DecodeOptions& options);

// What can be checked before the caller's block is had: the pixel limit, the
// palette within the first bytes, the pixel data within a file of known size.
Status CheckBeforeDecode(const Source& source, const Parsed& parsed, std::uint64_t maxPixels) noexcept;

// Decodes the pixels of a parsed picture into the destination, which the caller has
// checked holds them. `pieceBytes` bounds each read of uncompressed pixel data.
// After Truncated or BadData, the rows completed before the fault are in the block
// and every other row is zero bytes; a file that ends inside its uncompressed rows
// gives the rows it holds whole.
Status DecodePixels(Source& source, const Parsed& parsed, const DecodeOptions& options, const Destination& out,
                    std::size_t pieceBytes) noexcept;

// Decodes from any source into a new block; Decode and DecodeFile come here.
Status DecodeSource(Source& source, unsigned char** pixels, int* width, int* height, bool flip,
                    const DecodeOptions& options, std::size_t pieceBytes = kPieceBytes) noexcept;

}  // namespace orl::bmp
