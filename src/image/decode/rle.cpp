// Run-length encoded pixel data (compression 1, RLE8, and 2, RLE4; OS/2 2.x
// compression 4, RLE24).
//
// The stream is a sequence of byte pairs. A first byte n > 0 is an encoded run of n
// pixels made from the second byte (RLE8: its index; RLE4: its high and low nibble
// in turn; RLE24: the pixel's blue, followed by its green and red bytes). A first
// byte 0 is an escape: (0, 0) ends the line, (0, 1) ends the bitmap, (0, 2, dx, dy)
// moves dx pixels right and dy rows up, and (0, n) for n >= 3 is an absolute run of
// n pixels (RLE8: n index bytes; RLE4: n nibbles, high first; RLE24: n times blue,
// green, red), padded to an even number of bytes. Rows are stored bottom row first.
#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/byte_cursor.h"
#include "common/cpu_level.h"
#include "common/reason.h"
#include "decode/row_loops.h"
#include "output/convert.h"

namespace orl::bmp {
namespace {

template <int Bytes>
struct PixelSize;
void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<4>);
void SendLines(const std::uint8_t* from, std::uint8_t* to, std::size_t n);

}  // namespace
}  // namespace orl::bmp

#include "decode/rle_loop.h"

namespace orl::bmp {
namespace {

// The forms of decode/rle_loop.h's hooks for every processor: blocks of 16 pixels of 4
// bytes, and lines through the row copy (rows are sent out only where 512-bit
// vectors make them, in decode/rle_avx512.cpp).
void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<4>) {
#ifdef __SSE2__
  const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
  for (int k = 0; k < n; k += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(d + 4 * k);
    _mm_storeu_si128(q, four);
    _mm_storeu_si128(q + 1, four);
    _mm_storeu_si128(q + 2, four);
    _mm_storeu_si128(q + 3, four);
  }
#else
  for (int k = 0; k < n; ++k) std::memcpy(d + 4 * k, &colour, 4);
#endif
}

void SendLines(const std::uint8_t* from, std::uint8_t* to, std::size_t n) { CopyRow(from, to, 64 * n, true); }

// Follows a stream's write position without writing, to find where each band of
// rows starts in it: the first position at which the stream is in the band's rows,
// with the row and pixel it has reached there.
class RleScanner {
 public:
  RleScanner(int width, int height, const int* firsts, int count, RleStart* starts)
      : width_(width), height_(height), firsts_(firsts), count_(count), starts_(starts) {}

  void Watch(const ByteCursor& in) {
    in_ = &in;
    Enter();
  }
  bool Done() const { return row_ >= height_; }
  int RowNumber() const { return row_; }
  int Height() const { return height_; }
  bool LastRowComplete() const { return Done() || (row_ == height_ - 1 && x_ == width_); }
  int RoomInRow() const { return width_ - x_; }
  void Put(std::uint32_t) { ++x_; }
  void Indices(const std::uint8_t*, int n, const std::uint32_t*) { x_ += n; }
  void Nibbles(const std::uint8_t*, int n, const std::uint32_t*) { x_ += n; }
  void Run(int count, std::uint32_t) { x_ += std::min(count, RoomInRow()); }
  void Run(int count, std::uint32_t, std::uint32_t) { x_ += std::min(count, RoomInRow()); }

  bool EndOfLine() {
    if (!NextRow()) return false;
    Enter();
    return true;
  }

  bool Jump(int dx, int dy) {
    const int target_x = std::min(width_, x_ + dx);
    for (int i = 0; i < dy; ++i)
      if (!NextRow()) return false;
    x_ = target_x;
    Enter();
    return true;
  }

  // The rest is black: the bands not reached yet take none of the stream.
  void Finish() {
    for (; next_ < count_; ++next_) starts_[next_] = RleStart{0, height_, 0};
  }

 private:
  bool NextRow() {
    ++row_;
    x_ = 0;
    return !Done();
  }

  // The stream has reached row_: the bands up to it start here.
  void Enter() {
    for (; next_ < count_ && firsts_[next_] <= row_; ++next_)
      starts_[next_] = RleStart{static_cast<std::size_t>(in_->Here() - base_), row_, x_};
  }

 public:
  const std::uint8_t* base_ = nullptr;

 private:
  const int width_, height_;
  const int* firsts_;
  const int count_;
  RleStart* starts_;
  const ByteCursor* in_ = nullptr;
  int row_ = 0, x_ = 0;
  int next_ = 0;
};

}  // namespace

bool FindRleStarts(const Header& header, const std::uint8_t* stream, std::size_t size, int width, int height,
                   const int* firsts, int count, RleStart* starts) {
  RleScanner scan(width, height, firsts, count, starts);
  scan.base_ = stream;
  const ByteCursor in(stream, size);
  static const std::uint32_t kNoPalette[256] = {};
  Status s;
  switch (header.layout) {
    case Layout::Rle4: s = DecodeStream<4>(in, kNoPalette, scan); break;
    case Layout::Rle24: s = DecodeStream<24>(in, kNoPalette, scan); break;
    default: s = DecodeStream<8>(in, kNoPalette, scan); break;
  }
  // A stream that falls short is left to one thread, which says where.
  if (s != Status::Ok) {
    ClearReason();
    return false;
  }
  scan.Finish();
  return true;
}

Status DecodeRleBand(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                     const RowTarget& target, int first, int height, const RleStart& start) {
  if (WideVectors() && target.slack >= kBlockSlack)
    return DecodeRleBandAvx512(header, stream, size, palette, target, first, height, start);
  return DecodeBand(header, stream, size, palette, target, first, height, start);
}

Status DecodeRle(const Header& header, const std::uint8_t* stream, std::size_t size,
                 const Palette& palette, const RowTarget& target) {
  if (WideVectors() && target.slack >= kBlockSlack) return DecodeRleAvx512(header, stream, size, palette, target);
  return DecodeWhole(header, stream, size, palette, target);
}

}  // namespace orl::bmp
