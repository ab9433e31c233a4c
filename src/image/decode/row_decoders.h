#pragma once

// The row decoders: what the pipeline and the bands call to turn pixel data into
// rows, uncompressed a piece of the file at a time, compressed from the whole
// stream.
#include <cstddef>
#include <cstdint>

#include "decode/header.h"
#include "decode/palette.h"
#include "decode/row_target.h"

namespace orl::bmp {

class Source;

// Whether the layout's decoder writes its rows blue, green, red, alpha when the
// target asks: the palette layouts (their palette is given in that order) and 24-
// and 32-bit pixels.
bool WritesBgra(Layout layout);

// Whether a bit-field layout has a channel of more than 8 bits.
bool HasWideChannel(const Header& header);

// Decodes the uncompressed rows that start at `offset` in `source`, whose every row
// the caller has checked to lie within it, reading at most `pieceBytes` at a time.
// Fails only when the source cannot give bytes it said it has.
Status DecodeUncompressed(const Header& header, Source& source, std::uint64_t offset, std::size_t stride,
                          const Palette& palette, const RowTarget& target, std::size_t pieceBytes);

// Pixel data that is one compressed stream, decoded from the whole stream at once
// (run-length and the other compressed kinds); the rest is decoded row by row.
bool IsCompressed(Layout layout);

// The length of the compressed stream that starts at the data offset, `available`
// bytes before the end of the file: all of them, or the biSizeImage of a JPEG or PNG
// stream (0 there also means all). False when the stream passes the end of the file.
bool StreamLength(const Header& header, std::uint64_t available, std::size_t& length);

// Decodes the compressed stream of `size` bytes at `stream` (its StreamLength) into
// every pixel of the target.
Status DecodeCompressed(const Header& header, const std::uint8_t* stream, std::size_t size,
                        const Palette& palette, const RowTarget& target);

// Whether this build reads JPEG or PNG pixel data (each needs its codec library);
// true for every other format.
bool CanDecode(Layout layout);

// Decodes a run-length stream that starts at `stream` and may run to the end of the
// file. Every pixel of the target is written, the ones the stream skips opaque black.
// Truncated when the stream ends before its last row is complete.
Status DecodeRle(const Header& header, const std::uint8_t* stream, std::size_t size,
                 const Palette& palette, const RowTarget& target);

// A run-length picture in bands of rows: where band k, which begins at stored row
// firsts[k], takes up the stream: at byte `offset`, in row `row` (firsts[k] or
// later; past the band's rows when the stream writes none of them) at pixel `x`.
struct RleStart {
  std::size_t offset = 0;
  int row = 0;
  int x = 0;
};
// Follows the stream without writing to find the start of each band. False when the
// stream ends before its last row is complete (one thread then decodes it and says
// where).
bool FindRleStarts(const Header& header, const std::uint8_t* stream, std::size_t size, int width, int height,
                   const int* firsts, int count, RleStart* starts);
// Decodes one band: the target's rows are stored rows `first` on of the picture's
// `height`, and the band's rows are all the stream writes from `start` on.
Status DecodeRleBand(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                     const RowTarget& target, int first, int height, const RleStart& start);

// Decodes a one-dimensional Huffman stream (1 bit per pixel) that starts at `stream`
// and may run to the end of the file into every pixel of the target. Truncated when
// the stream ends before its last row; BadData for an invalid code or a row whose
// runs do not add up to the width.
Status DecodeHuffman(const std::uint8_t* stream, std::size_t size, const Palette& palette,
                     const RowTarget& target);

// Decode a JPEG or PNG stream, the pixel data of an embedded picture, into every
// pixel of the target, stored row r (top row first) to target.Row(r).
Status DecodeJpeg(const Header& header, const std::uint8_t* stream, std::size_t size, const RowTarget& target);
Status DecodePng(const Header& header, const std::uint8_t* stream, std::size_t size, const RowTarget& target);

}  // namespace orl::bmp
