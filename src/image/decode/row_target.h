#pragma once

// Where the row decoders put the rows they make, and how they tell the output stage
// that a row, or a piece of one, is complete.
#include <cstddef>
#include <cstdint>

#include <orlevane/bmp.h>

namespace orl::bmp {

class Output;
// Converts a completed row to the caller's format (output/output.cpp).
void RowDone(Output& output, int r);
// Converts the first x pixels of stored row r, which are complete, ahead of the rest.
void RowPiece(Output& output, int r, int x);

// The room past the end of a row that the output stage's own rows have, for row
// loops that write whole blocks of pixels.
inline constexpr std::size_t kRowSlack = 1024;

// Where the decoded rows go: the rows are handed over in the order the file stores
// them, and stored row r lands at Row(r): RGBA8 pixels (RGBA16 when `wide`), with
// alpha from the file when `fileAlpha` (else 255). With an output stage, Row(r) may
// be a scratch row, and every decoder calls Done(r) once row r is complete, in order.
// With `bgra`, the decoders that can write blue, green, red, alpha do (see
// WritesBgra); the others write RGBA8 as always.
struct RowTarget {
  std::uint8_t* first = nullptr;
  std::ptrdiff_t step = 0;
  int width = 0;
  int height = 0;
  bool fileAlpha = false;
  bool wide = false;
  bool bgra = false;  // rows blue, green, red, alpha: the palette's and the 24- and 32-bit loops' own order
  std::uint8_t* scratch = nullptr;  // when set, every row is decoded here
  Output* output = nullptr;
  // Set when pixels whose alpha is taken only where it is not 0 in every pixel (the
  // fourth byte of 32-bit pixels, an alpha mask, 64-bit pixels) turn out to carry it.
  bool* alphaSeen = nullptr;
  // Their fourth byte is known to be alpha before the first row (an icon's entry,
  // looked at whole first).
  bool fourthByteKnown = false;
  // The rows are the caller's, in a picture larger than the caches: the row loops
  // that can write them with non-temporal stores do.
  bool nonTemporal = false;
  // Bytes past the end of Row(r) that may be written (and are written over later):
  // kRowSlack for the output stage's own rows, else 0.
  std::size_t slack = 0;
  // Whether a decoder that makes long rows a piece at a time may call Piece as it goes:
  // the pieces then leave while the row is made.
  bool pieces = false;
  // With `sends`, a decoder that can sends each finished row to the caller's rows
  // itself, row r to sendFirst + r * sendStep, with non-temporal stores
  // spread over the making of the next row, which it makes in `spare` (a second row
  // with the same slack). Done(r) is called for each row all the same.
  bool sends = false;
  // The format of the rows sent: RGBA8 (as the palette is given), or, for rows of
  // palette entries, any other (the entries converted to it).
  PixelFormat sendFormat = PixelFormat::Rgba8;
  std::uint8_t* spare = nullptr;
  std::uint8_t* sendFirst = nullptr;
  std::ptrdiff_t sendStep = 0;
  // When set: how many stored rows are complete, in order (Done keeps it).
  int* rowsDone = nullptr;
  // When set and true: the rows' receiver wants no more; decoders stop at the next row.
  const bool* stop = nullptr;

  std::uint8_t* Row(int r) const {
    return scratch != nullptr ? scratch : first + static_cast<std::ptrdiff_t>(r) * step;
  }
  // Every pixel of stored row r has been written to Row(r).
  void Done(int r) const {
    if (output != nullptr) RowDone(*output, r);
    if (rowsDone != nullptr) *rowsDone = r + 1;
  }
  bool Stopped() const { return stop != nullptr && *stop; }
  // The first x pixels of stored row r have been written (only when `pieces`).
  void Piece(int r, int x) const { RowPiece(*output, r, x); }
  // Whether the rows are where first and step say (not a scratch row), so a codec
  // can write them all at once before Done is called for each.
  bool InPlace() const { return scratch == nullptr; }
  std::size_t PixelBytes() const { return wide ? 8 : 4; }
};

// The rows before stored row r, and the first x pixels of row r, turn out to be
// transparent: alpha 0 (and colour 0 once premultiplied) (output/output.cpp).
void MakeTransparent(const RowTarget& target, int r, int x);

}  // namespace orl::bmp
