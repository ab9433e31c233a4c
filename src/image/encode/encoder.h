#pragma once

// The encoder: the arguments checked, the kind decided (for Auto, the smallest file
// that keeps the picture exactly), then the headers, the palette and the pixel data
// through a sink, a chunk of a row at a time. Its stages: the palette search
// (encode/palette_search.h), the row packers (encode/row_packing.h), the
// run-length coder (encode/rle_coder.h), the sink (encode/sink.h), and the file
// renamed into place (encode/temporary_file.h).
#include <cstddef>
#include <cstdint>
#include <memory>

#include <orlevane/bmp.h>

#include "encode/palette_search.h"
#include "encode/picture.h"
#include "encode/sink.h"

namespace orl::bmp {

// Rows are handed over to the sink a chunk of at most this many pixels at a time.
inline constexpr std::size_t kChunkPixels = 8192;
// A run-length stream up to this size is kept from its measuring pass and written
// from there; a longer one is coded again as it is written. With the sink's buffer
// and the coder's tables it stays within 1 MiB.
inline constexpr std::size_t kRleCacheBytes = std::size_t{640} << 10;

// What a kind writes: bits a pixel, the compression, a palette, run-length rows.
struct KindInfo {
  unsigned bits;
  std::uint32_t compression;
  bool palette;
  bool rle;
};

// A palette the caller gives with pixels that are its indices (format Index8): the
// entries red, green, blue, alpha (alpha ignored), written in the order given.
struct GivenPalette {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t count = 0;
};

// One picture's encode: Prepare checks the arguments and lays the file out, Write
// then writes it to a sink. With `given`, the pixels are indices into that palette.
class Encoder {
 public:
  Status Prepare(const void* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                 PixelFormat format, const EncodeOptions& options, const GivenPalette* given = nullptr) noexcept;
  std::uint64_t FileSize() const { return fileSize_; }
  Status Write(Sink& sink) noexcept;

 private:
  // The layout of the file in `kind`: the sizes and offsets, the RLE stream's
  // length from a pass over the picture. False when the indices' scratch or the
  // coder cannot be allocated.
  bool Layout(Kind kind) noexcept;
  // Codes the run-length stream into `sink` while it takes the bytes (none without
  // one) and measures it to the end either way. False when the coder's tables
  // cannot be allocated.
  bool RleStream(Sink* sink, std::uint64_t& size) noexcept;
  void PutHeaders(Sink& sink) const noexcept;
  void PutUncompressed(Sink& sink) noexcept;
  // Whether the file stores each row's bytes as the caller's picture holds them (the
  // indices given, or greys that are their own indices; blue, green, red[, alpha]).
  bool RowsAsGiven() const noexcept;
  bool PutRle(Sink& sink) noexcept;  // false when the coder's tables cannot be had
  // Rows in the order the file stores them: stored row i is picture row StoredRow(i).
  std::int32_t StoredRow(std::int32_t i) const { return topDown_ ? i : picture_.height - 1 - i; }
  bool Scratch() noexcept;
  std::uint64_t FileHeaderBytes() const { return options_.dib ? 0 : 14; }
  // The palette indices of `n` pixels at `s`: the pixels themselves when they are
  // indices, else looked up into the scratch.
  const std::uint8_t* IndicesOf(const std::uint8_t* s, std::size_t n) noexcept;
  // The palette written: the caller's, or the picture's colours (0xRRGGBB each).
  unsigned PaletteCount() const { return given_ ? givenCount_ : colours_.Count(); }
  const std::uint32_t* PaletteColours() const { return given_ ? givenColours_ : colours_.Colours(); }
  // Checks the caller's palette and every index against it, and picks the kind.
  Status PrepareGiven(const GivenPalette& given, Kind& kind) noexcept;

  Picture picture_;
  bool given_ = false;
  unsigned givenCount_ = 0;
  std::uint32_t givenColours_[256] = {};
  EncodeOptions options_;
  bool topDown_ = false;
  ColourTable colours_;
  std::unique_ptr<std::uint8_t[]> indices_;  // kChunkPixels palette indices
  // The run-length stream measured last: its kind and size, and the stream itself
  // when it fit in the cache, so that it is coded once.
  std::unique_ptr<std::uint8_t[]> rleCache_;
  Kind rleKind_ = Kind::Auto;
  std::uint64_t rleSize_ = 0;
  bool rleCached_ = false;

  Kind kind_ = Kind::Auto;
  KindInfo info_{};
  std::uint32_t headerSize_ = 40;
  std::uint32_t maskBytes_ = 0;
  std::uint32_t paletteEntries_ = 0;  // written; the colours, then black (PaletteEntries)
  std::uint64_t stride_ = 0;     // uncompressed rows
  std::uint64_t imageSize_ = 0;  // biSizeImage
  std::uint64_t offBits_ = 0;
  std::uint64_t fileSize_ = 0;
};

// Where a file goes once its arguments are checked and its size is known: the
// writer to stream it to, or null when the output cannot be made.
class WriterOpener {
 public:
  virtual Writer* Open(std::uint64_t fileSize) noexcept = 0;
  // The writer Open gave, where it also takes gathered writes; else null.
  virtual GatherWriter* Gathering() noexcept { return nullptr; }

 protected:
  ~WriterOpener() = default;
};

// Checks the arguments, decides the kind and the layout, then writes the file to the
// writer `open` gives (WriteFailed when it gives none). With `given`, the pixels are
// indices into that palette.
Status EncodeWith(WriterOpener& open, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
                  std::int32_t height, PixelFormat format, const EncodeOptions& options,
                  const GivenPalette* given = nullptr) noexcept;

// The whole file into a block from `allocate` (for the C interface: malloc), which
// `release` frees again on a failure.
Status EncodeBlock(void** out, std::size_t* outSize, const void* pixels, std::ptrdiff_t stride,
                   std::int32_t width, std::int32_t height, PixelFormat format, const EncodeOptions& options,
                   void* (*allocate)(std::size_t), void (*release)(void*), const GivenPalette* given = nullptr) noexcept;

}  // namespace orl::bmp
