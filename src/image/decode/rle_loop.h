#pragma once

// The run-length decoder's loop over the stream and the canvas it paints the rows
// on, compiled once for every processor (decode/rle.cpp) and once for those with
// 512-bit vectors (decode/rle_avx512.cpp). Each of them declares, in an unnamed namespace of
// orl::bmp, before it includes this header (and defines them after):
//   void FillBlocks(std::uint8_t* d, int n, Entry<Bytes> colour, PixelSize<Bytes>)
//     n pixels of Bytes bytes, all one colour, in whole blocks, which write up to
//     kBlockSlack bytes past them (every processor: Bytes 4; 512-bit vectors: 1, 3,
//     4 and 8);
//   void SendLines(const std::uint8_t* from, std::uint8_t* to, std::size_t n)
//     n 64-byte lines, `to` aligned to 64, with non-temporal stores;
// and includes every header this one needs before it. Everything here has internal
// linkage, so each file keeps its own form. PixelSize is declared with them:
//   template <int Bytes> struct PixelSize;
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/byte_cursor.h"
#include "common/reason.h"
#include "decode/palette.h"
#include "decode/row_decoders.h"
#include "output/convert.h"

namespace orl::bmp {
namespace {

template <typename T>
T Least(T a, T b) {
  return b < a ? b : a;
}

// The most a block of pixels written at once passes the last pixel asked for, in
// bytes.
constexpr std::size_t kBlockSlack = 256;

// Rows of pixels of Bytes bytes: 4 for RGBA8 (or BGRA8), and, where the rows are
// sent out, the caller's format itself for palette pictures (1 GREY8, 3 RGB8 or
// BGR8, 8 RGBA16). A pixel or a palette entry is held in the first Bytes bytes of
// an Entry.
template <int Bytes>
struct PixelSize {};
template <int Bytes>
using Entry = std::conditional_t<(Bytes <= 4), std::uint32_t, std::uint64_t>;
// The pixels of a row's piece that is converted while the rest is decoded.
constexpr int kPiecePixels = 1024;

// A finished row on its way to the caller's row: the lines it shares with the
// rows beside it at once, its whole 64-byte lines with non-temporal stores a few at a
// time, between the runs of the next row, so that they leave at the pace they are
// made (a row sent all at once stalls the decoding behind it).
class RowSender {
 public:
  void Start(const std::uint8_t* row, std::uint8_t* out, std::size_t bytes) {
    const std::size_t head = Least(bytes, (64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63);
    lines_ = (bytes - head) / 64;
    const std::size_t tail = head + 64 * lines_;
    std::memcpy(out, row, head);
    std::memcpy(out + tail, row + tail, bytes - tail);
    from_ = row + head;
    to_ = out + head;
  }
  // The next few lines.
  void Some() {
    const std::size_t n = Least(lines_, kLinesAtOnce);
    SendLines(from_, to_, n);
    from_ += 64 * n;
    to_ += 64 * n;
    lines_ -= n;
  }
  void All() {
    if (lines_ > 0) SendLines(from_, to_, lines_);
    lines_ = 0;
  }

 private:
  static constexpr std::size_t kLinesAtOnce = 4;

  const std::uint8_t* from_ = nullptr;
  std::uint8_t* to_ = nullptr;
  std::size_t lines_ = 0;
};

// The write position in the decoded image. It only moves forward through the
// stored rows, so every pixel is written once: by a run, or black when the stream
// passes it by. Pixels past a row's right edge are dropped.
template <int Bytes>
class RleCanvas {
 public:
  using Pixel = Entry<Bytes>;

  // `black`: the pixels the stream never writes, black, and transparent where the
  // file's alpha is kept.
  RleCanvas(const RowTarget& target, Pixel black)
      : target_(target),
        width_(target.width),
        row_ptr_(target.Row(0)),
        black_(black),
        height_(target.height),
        ahead_(target.slack >= kBlockSlack),
        sends_(target.sends),
        spare_(target.spare) {}

  // A band of the picture: the target's rows are stored rows `first` on of
  // `height`, and the stream takes up at row `row` of the band, pixel `x`; what
  // lies before that is black. A row past the band's last: all of it is black.
  RleCanvas(const RowTarget& target, Pixel black, int first, int height, int row, int x)
      : RleCanvas(target, black) {
    first_ = first;
    height_ = height;
    if (row > 0 || x > 0) {
      const int blackRows = Least(row, target.height);
      for (int r = 0; r < blackRows; ++r) {
        Fill(0, width_);
        NextRow();
      }
      if (!Done()) {
        Fill(0, x);
        x_ = x;
      }
    }
  }

  // A row on its way out when the stream fails leaves all the same: it is complete.
  ~RleCanvas() {
    if (sends_) sender_.All();
  }
  RleCanvas(const RleCanvas&) = delete;
  RleCanvas& operator=(const RleCanvas&) = delete;

  void Watch(const ByteCursor&) {}
  bool Done() const { return row_ >= target_.height; }
  int RowNumber() const { return first_ + row_; }
  int Height() const { return height_; }
  bool LastRowComplete() const { return Done() || (row_ == target_.height - 1 && x_ == width_); }
  int RoomInRow() const { return width_ - x_; }

  void Put(Pixel pixel) {
    std::memcpy(At(x_), &pixel, Bytes);
    ++x_;
  }

  // `n` pixels (no more than the row has room for) from their palette indices.
  void Indices(const std::uint8_t* p, int n, const Pixel* palette) {
    std::uint8_t* d = At(x_);
    for (int k = 0; k < n; ++k) std::memcpy(d + Bytes * k, palette + p[k], Bytes);
    x_ += n;
  }

  // `n` pixels (no more than the row has room for) from palette indices two a byte,
  // the first in the high nibble.
  void Nibbles(const std::uint8_t* p, int n, const Pixel* palette) {
    std::uint8_t* d = At(x_);
    int k = 0;
    for (; k + 1 < n; k += 2) {
      const unsigned byte = p[k / 2];
      const Pixel first = palette[byte >> 4], second = palette[byte & 15];
      std::memcpy(d + Bytes * k, &first, Bytes);
      std::memcpy(d + Bytes * k + Bytes, &second, Bytes);
    }
    if (k < n) std::memcpy(d + Bytes * k, &palette[p[k / 2] >> 4], Bytes);
    x_ += n;
  }

  // Writes `count` pixels of one colour (RLE8) or alternating between two (RLE4).
  void Run(int count, Pixel colour) {
    const int n = Least(count, RoomInRow());
    Repeat(At(x_), n, colour);
    x_ += n;
    if (sends_) sender_.Some();
    if (x_ >= pieceAt_) {
      // A long row leaves in pieces while the rest of it is made.
      target_.Piece(row_, x_);
      pieceAt_ = x_ + kPiecePixels;
    }
  }

  void Run(int count, Pixel first, Pixel second) {
    const int n = Least(count, RoomInRow());
    std::uint8_t* d = At(x_);
    for (int k = 0; k + 1 < n; k += 2) {
      std::memcpy(d + Bytes * k, &first, Bytes);
      std::memcpy(d + Bytes * k + Bytes, &second, Bytes);
    }
    if (n & 1) std::memcpy(d + Bytes * (n - 1), &first, Bytes);
    x_ += n;
    if (sends_) sender_.Some();
  }

  // Ends the current row; false when it was the last.
  bool EndOfLine() {
    Fill(x_, width_);
    return NextRow();
  }

  // Moves dx pixels right and dy rows up; false when that leaves the picture's top.
  bool Jump(int dx, int dy) {
    const int target_x = Least(width_, x_ + dx);
    if (dy > 0) {
      Fill(x_, width_);
      for (int i = 0; i < dy; ++i) {
        if (!NextRow()) return false;
        if (i + 1 < dy) Fill(0, width_);
      }
      Fill(0, target_x);
    } else {
      Fill(x_, target_x);
    }
    x_ = target_x;
    return true;
  }

  // Everything not yet written becomes opaque black.
  void Finish() {
    if (Done()) return;
    Fill(x_, width_);
    while (NextRow()) Fill(0, width_);
  }

 private:
  std::uint8_t* At(int x) const { return row_ptr_ + Bytes * static_cast<std::size_t>(x); }

  void Fill(int from, int to) {
    if (to > from) Repeat(At(from), to - from, black_);
  }

  // `n` pixels of one colour. With room past the row, in whole blocks: what a
  // block writes past the n pixels is written again by what follows them, and the
  // loop's length is all that depends on n. Else four at a time where there are
  // four.
  void Repeat(std::uint8_t* d, int n, Pixel colour) const {
    if (ahead_) return FillBlocks(d, n, colour, PixelSize<Bytes>{});
    int k = 0;
#ifdef __SSE2__
    if constexpr (Bytes == 4) {
      const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
      for (; k + 4 <= n; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * k), four);
    }
#endif
    for (; k < n; ++k) std::memcpy(d + Bytes * k, &colour, Bytes);
  }

  bool NextRow() {
    if (sends_) {
      sender_.All();
      sender_.Start(row_ptr_, target_.sendFirst + static_cast<std::ptrdiff_t>(row_) * target_.sendStep,
                    Bytes * static_cast<std::size_t>(width_));
    }
    target_.Done(row_);
    // A receiver that wants no more rows ends the picture here.
    row_ = target_.Stopped() ? target_.height : row_ + 1;
    x_ = 0;
    pieceAt_ = FirstPiece();
    if (Done()) {
      if (sends_) sender_.All();
      return false;
    }
    if (sends_) {
      std::uint8_t* made = row_ptr_;
      row_ptr_ = spare_;
      spare_ = made;
    } else {
      row_ptr_ = target_.Row(row_);
    }
    return true;
  }

  const RowTarget& target_;
  const int width_;
  int row_ = 0;
  int x_ = 0;
  std::uint8_t* row_ptr_;
  const Pixel black_;
  int first_ = 0;  // for the reason of a failure: stored row numbers of the whole picture
  int height_;
  int FirstPiece() const { return target_.pieces ? kPiecePixels : INT_MAX; }

  const bool ahead_;  // the rows have room for a block past their end
  const bool sends_;        // rows leave through sender_, made in turn at row_ptr_ and spare_
  std::uint8_t* spare_;
  RowSender sender_;
  int pieceAt_ = FirstPiece();  // the pixel from which the row's next piece may leave
};

// The stream ran out of bytes: a success only if every row was complete.
template <int Bits, typename Canvas>
Status OutOfData(Canvas& out) {
  if (!out.LastRowComplete())
    return Fail(Status::Truncated, "the RLE%d stream ends in row %d of %d", Bits, out.RowNumber() + 1,
                out.Height());
  out.Finish();
  return Status::Ok;
}

// A pixel stored blue, green, red.
std::uint32_t Bgr(const std::uint8_t* p) { return OpaqueRgba(p[2], p[1], p[0]); }

// Bits: 4 (RLE4), 8 (RLE8) or 24 (RLE24).
template <int Bits, typename Canvas, typename Pixel>
Status DecodeStream(ByteCursor in, const Pixel* palette, Canvas& out) {
  constexpr bool Four = Bits == 4;
  out.Watch(in);
  for (;;) {
    if (in.Remaining() < 2) return OutOfData<Bits, Canvas>(out);
    const std::uint8_t count = in.Here()[0];
    const std::uint8_t value = in.Here()[1];

    if (count > 0) {
      if constexpr (Bits == 24) {
        if (in.Remaining() < 4) return OutOfData<Bits, Canvas>(out);
        out.Run(count, Bgr(in.Here() + 1));
        in.Skip(4);
      } else if constexpr (Four) {
        out.Run(count, palette[value >> 4], palette[value & 15]);
        in.Skip(2);
      } else {
        out.Run(count, palette[value]);
        in.Skip(2);
      }
      continue;
    }
    in.Skip(2);

    switch (value) {
      case 0:  // end of line
        if (!out.EndOfLine()) return Status::Ok;
        break;
      case 1:  // end of bitmap
        out.Finish();
        return Status::Ok;
      case 2: {  // jump
        std::uint8_t dx = 0, dy = 0;
        if (!in.U8(dx) || !in.U8(dy)) return OutOfData<Bits, Canvas>(out);
        if (!out.Jump(dx, dy)) return Status::Ok;
        break;
      }
      default: {  // absolute run of `value` pixels
        const std::size_t bytes = Bits == 24 ? 3u * value : Four ? (value + 1u) / 2 : value;
        const std::size_t present = Least(bytes, in.Remaining());
        const std::uint8_t* p = in.Here();
        const std::size_t whole = Bits == 24 ? present / 3 : Four ? 2 * present : present;
        const int pixels = Least<int>(value, static_cast<int>(whole));
        const int shown = Least(pixels, out.RoomInRow());
        if constexpr (Bits == 8) {
          out.Indices(p, shown, palette);
        } else if constexpr (Four) {
          out.Nibbles(p, shown, palette);
        } else {
          for (int k = 0; k < shown; ++k) {
            out.Put(Bgr(p + 3 * k));
          }
        }
        // Each absolute run is padded to an even number of bytes.
        if (!in.Skip(bytes) || !in.Skip(bytes & 1)) {
          in.Skip(present);
          return OutOfData<Bits, Canvas>(out);
        }
        break;
      }
    }
  }
}

// A palette and black in the rows' format: entries as the output stage makes them.
template <int Bytes>
struct Colours {
  Entry<Bytes> entries[256];
  Entry<Bytes> black;

  Colours(const Palette& palette, const RowTarget& target) {
    const std::uint32_t black4 = target.fileAlpha ? 0 : OpaqueRgba(0, 0, 0);
    if constexpr (Bytes == 4) {
      std::memcpy(entries, palette.rgba, sizeof entries);
      black = black4;
    } else {
      std::uint8_t rgba[257 * 4], converted[257 * 8];
      std::memcpy(rgba, palette.rgba, 256 * 4);
      std::memcpy(rgba + 256 * 4, &black4, 4);
      switch (target.sendFormat) {
        case PixelFormat::Grey8: ToGrey8(rgba, converted, 257); break;
        case PixelFormat::Rgb8: ToRgb8(rgba, converted, 257, false); break;
        case PixelFormat::Bgr8: ToRgb8(rgba, converted, 257, true); break;
        default: ToRgba16(rgba, converted, 257); break;
      }
      for (int i = 0; i <= 256; ++i) {
        Entry<Bytes> e = 0;
        std::memcpy(&e, converted + Bytes * i, Bytes);
        (i < 256 ? entries[i] : black) = e;
      }
    }
  }
};

// The stream from `in` into every pixel of the target (DecodeRle), or of one band
// of it (DecodeRleBand: start is where the band takes up the stream).
template <int Bytes>
Status DecodeRuns(const Header& header, ByteCursor in, const Palette& palette, const RowTarget& target,
                  const RleStart* start, int first, int height) {
  const Colours<Bytes> colours(palette, target);
  RleCanvas<Bytes> out = start != nullptr
                             ? RleCanvas<Bytes>(target, colours.black, first, height, start->row - first, start->x)
                             : RleCanvas<Bytes>(target, colours.black);
  if (out.Done()) return Status::Ok;
  switch (header.layout) {
    case Layout::Rle4: return DecodeStream<4>(in, colours.entries, out);
    case Layout::Rle24:
      if constexpr (Bytes == 4) return DecodeStream<24>(in, colours.entries, out);
      return Status::Unsupported;  // its pixels are not palette entries: never made but in RGBA8
    default: return DecodeStream<8>(in, colours.entries, out);
  }
}

// The rows' pixel size: the caller's format where they are sent out in it.
int RowBytes(const RowTarget& target) {
  if (!target.sends) return 4;
  switch (target.sendFormat) {
    case PixelFormat::Grey8: return 1;
    case PixelFormat::Rgb8:
    case PixelFormat::Bgr8: return 3;
    case PixelFormat::Rgba16: return 8;
    default: return 4;
  }
}

Status DecodeRunsOf(const Header& header, ByteCursor in, const Palette& palette, const RowTarget& target,
                    const RleStart* start, int first, int height) {
#ifndef ORL_RLE_ANY_FORMAT
  if (RowBytes(target) != 4) return Status::Unsupported;  // rows in other formats are made with 512-bit vectors
#endif
  switch (RowBytes(target)) {
#ifdef ORL_RLE_ANY_FORMAT
    case 1: return DecodeRuns<1>(header, in, palette, target, start, first, height);
    case 3: return DecodeRuns<3>(header, in, palette, target, start, first, height);
    case 8: return DecodeRuns<8>(header, in, palette, target, start, first, height);
#endif
    default: return DecodeRuns<4>(header, in, palette, target, start, first, height);
  }
}

Status DecodeWhole(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                   const RowTarget& target) {
  return DecodeRunsOf(header, ByteCursor(stream, size), palette, target, nullptr, 0, target.height);
}

Status DecodeBand(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                  const RowTarget& target, int first, int height, const RleStart& start) {
  return DecodeRunsOf(header, ByteCursor(stream + start.offset, size - start.offset), palette, target, &start,
                      first, height);
}

}  // namespace
}  // namespace orl::bmp
