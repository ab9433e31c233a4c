#pragma once

// What the uncompressed row loops share: how rows are fed to them, the store of
// one RGBA pixel, and the loops of the other files (bit fields, 64-bit pixels, the
// forms for 512-bit vectors).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "decode/row_decoders.h"
#include "io/source.h"

namespace orl::bmp {

inline void Put(std::uint8_t* d, std::uint32_t rgba) { std::memcpy(d, &rgba, 4); }

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Where the rows come from and go to. Rows are read a piece at a time, as many whole
// rows as a piece holds; a row longer than a piece is read in segments of whole
// bytes and whole pixels. Each row function decodes `n` pixels from s to d.
struct RowFeed {
  Source& source;
  std::uint64_t offset;    // the start of the pixel data
  std::size_t stride;      // bytes per stored row, padding included
  std::size_t rowBytes;    // the bytes that hold a row's pixels
  unsigned bitCount;
  const RowTarget& target;
  std::size_t pieceBytes;

  template <typename RowFn>
  Status operator()(RowFn row) const {
    const int width = target.width, height = target.height;
    if (stride <= pieceBytes) {
      const std::size_t perPiece = pieceBytes / stride;
      for (int r = 0; r < height;) {
        const int k = static_cast<int>(std::min<std::size_t>(perPiece, static_cast<std::size_t>(height - r)));
        // The last row's padding may be missing from the file: it is not read.
        const std::size_t bytes = static_cast<std::size_t>(k - 1) * stride + (r + k == height ? rowBytes : stride);
        const std::uint8_t* p = source.Bytes(offset + std::uint64_t{stride} * static_cast<std::uint64_t>(r), bytes);
        if (p == nullptr) return source.Failure();
        for (int i = 0; i < k; ++i) {
          row(p + static_cast<std::size_t>(i) * stride, target.Row(r + i), width);
          target.Done(r + i);
          if (target.Stopped()) return Status::Stopped;
        }
        r += k;
      }
      return Status::Ok;
    }
    const std::size_t groupBytes = bitCount < 8 ? 1 : bitCount / 8;
    const std::size_t groupPixels = bitCount < 8 ? 8 / bitCount : 1;
    const std::size_t segment = std::max<std::size_t>(1, pieceBytes / groupBytes) * groupPixels;
    for (int r = 0; r < height; ++r) {
      const std::uint64_t rowStart = offset + std::uint64_t{stride} * static_cast<std::uint64_t>(r);
      for (std::size_t x = 0; x < static_cast<std::size_t>(width);) {
        const std::size_t n = std::min(segment, static_cast<std::size_t>(width) - x);
        const std::size_t bytes = (n * bitCount + 7) / 8;
        const std::uint8_t* p = source.Bytes(rowStart + x * bitCount / 8, bytes);
        if (p == nullptr) return source.Failure();
        row(p, target.Row(r) + target.PixelBytes() * x, static_cast<int>(n));
        x += n;
      }
      target.Done(r);
      if (target.Stopped()) return Status::Stopped;
    }
    return Status::Ok;
  }
};

// Rows of pixels whose alpha counts only where it is not 0 in every pixel: an alpha
// channel that no pixel sets is no alpha, and the picture is opaque. The rows are
// decoded by `opaque` until `any` finds a pixel whose alpha is not 0; from there on
// by `withAlpha`, and the pixels before it, whose alpha was 0, are made transparent.
template <typename Opaque, typename WithAlpha, typename AnyAlpha>
class AlphaOnceSeen {
 public:
  AlphaOnceSeen(const RowTarget& target, Opaque opaque, WithAlpha withAlpha, AnyAlpha any)
      : target_(target), opaque_(opaque), withAlpha_(withAlpha), any_(any) {}

  void operator()(const std::uint8_t* s, std::uint8_t* d, int width) {
    if (!seen_ && any_(s, width)) {
      seen_ = true;
      if (target_.alphaSeen != nullptr) *target_.alphaSeen = true;
      MakeTransparent(target_, row_, x_);
    }
    if (seen_) {
      withAlpha_(s, d, width);
    } else {
      opaque_(s, d, width);
    }
    x_ += width;
    if (x_ == target_.width) x_ = 0, ++row_;
  }

 private:
  const RowTarget& target_;
  Opaque opaque_;
  WithAlpha withAlpha_;
  AnyAlpha any_;
  bool seen_ = false;
  int row_ = 0, x_ = 0;  // where the next pixels go, in stored order
};

template <typename Opaque, typename WithAlpha, typename AnyAlpha>
Status FeedAlphaOnceSeen(const RowFeed& feed, Opaque opaque, WithAlpha withAlpha, AnyAlpha any) {
  AlphaOnceSeen<Opaque, WithAlpha, AnyAlpha> rows(feed.target, opaque, withAlpha, any);
  return feed([&rows](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
}

// The row loops for processors with 512-bit vectors (decode/rows_avx512.cpp), for
// use when WideVectors(). With `nonTemporal`, d is a row of a picture larger than
// the caches and its whole 64-byte lines are written with non-temporal stores.
// 8-bit indices to pixels, each byte of an entry looked up in its plane: byte c of
// palette entry i is planes[c][i].
void Indexed8Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n, const std::uint8_t (*planes)[256],
                    bool nonTemporal);
void Bgr24Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgra, bool nonTemporal);
// The fourth byte becomes 255, or with `keep` stays as alpha; *any (when given)
// gathers the bits of every pixel read.
void Bgrx32Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgra, bool keep, std::uint32_t* any,
                  bool nonTemporal);
// DecodeRle and DecodeRleBand for a target whose rows have room past their end
// (decode/rle_avx512.cpp).
Status DecodeRleAvx512(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                       const RowTarget& target);
Status DecodeRleBandAvx512(const Header& header, const std::uint8_t* stream, std::size_t size,
                           const Palette& palette, const RowTarget& target, int first, int height,
                           const RleStart& start);

// 16- and 32-bit pixels under bit-field masks, with the alpha mask's alpha when the
// target keeps the file's alpha, and 16 bits a channel when it is wide.
Status DecodeBitFields16(const Header& header, const RowFeed& feed);
Status DecodeBitFields32(const Header& header, const RowFeed& feed);

// 64 bits per pixel: `width` pixels from `s` to RGBA8 at `d`, or to RGBA16 (the
// colours in sRGB at 16 bits); alpha from the pixels when `alpha`, else opaque.
void Rgba64Row(const std::uint8_t* s, std::uint8_t* d, int width, bool alpha);
void Rgba64RowWide(const std::uint8_t* s, std::uint8_t* d, int width, bool alpha);

}  // namespace orl::bmp
