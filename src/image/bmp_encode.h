#pragma once

// What the encoder's parts share: the caller's picture, the output buffer the rows
// are streamed through, the exact palette, the row packers and the run-length
// coder. The stages: bmp_encode.cpp decides the kind and writes the headers,
// bmp_encode_palette.cpp finds a picture's colours, bmp_encode_rows.cpp packs
// uncompressed rows, bmp_encode_rle.cpp codes RLE8 and RLE4 rows, and
// bmp_encode_file.cpp puts a file in place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <orlevane/bmp.h>

namespace orl::bmp {

// Rows are streamed through one buffer of this size (256 KiB: it stays in the
// second-level cache while rows are packed into it and the system copies it out),
// and handed over to the buffer a chunk of at most kChunkPixels pixels at a time.
inline constexpr std::size_t kEncodeBufferBytes = std::size_t{1} << 18;
inline constexpr std::size_t kChunkPixels = 8192;
// A run-length stream up to this size is kept from its measuring pass and written
// from there; a longer one is coded again as it is written. With the buffer and
// the coder's tables it stays within 1 MiB.
inline constexpr std::size_t kRleCacheBytes = std::size_t{640} << 10;

// The caller's picture as given: `pixels` is the lowest address of its block.
struct Picture {
  const std::uint8_t* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  PixelFormat format = PixelFormat::Rgba8;

  // Row y counted from the picture's top: a positive stride starts the block with
  // the top row, a negative one with the bottom row.
  const std::uint8_t* Row(std::int32_t y) const {
    const std::ptrdiff_t r = stride > 0 ? y : static_cast<std::ptrdiff_t>(height) - 1 - y;
    return pixels + r * (stride > 0 ? stride : -stride);
  }
};

// An 8-bit channel from a 16-bit one, rounded to nearest.
inline std::uint32_t Narrow16(std::uint32_t v) { return (v * 255u + 32767u) / 65535u; }

// An 8-bit channel rounded to `bits` bits.
inline std::uint32_t Narrow8(std::uint32_t v, std::uint32_t bits) {
  const std::uint32_t top = (1u << bits) - 1;
  return (v * top + 127u) / 255u;
}

// Converts `n` pixels of `format` at `s` to RGBA8 (red, green, blue, alpha).
void ToRgba8(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d);

// Where the encoded bytes go: a block the caller's memory (the whole file, no
// flushes) or a buffer emptied into a Writer whenever it fills. A failed write
// is remembered; later bytes go nowhere.
class Sink {
 public:
  // The whole file goes straight into `block` of `size` bytes.
  Sink(std::uint8_t* block, std::size_t size) noexcept : buffer_(block), capacity_(size) {}
  // Through a buffer of kEncodeBufferBytes (false from Ok() when it cannot be had).
  explicit Sink(Writer& writer) noexcept;

  bool Ok() const { return ok_; }
  // Room for `n` bytes (at most the buffer's size) at the returned address, to be
  // filled and then passed to Commit. Null after a failure.
  std::uint8_t* Reserve(std::size_t n) noexcept;
  void Commit(std::size_t n) noexcept { used_ += n; }
  void Put(const void* data, std::size_t n) noexcept;
  // Hands everything buffered to the writer.
  bool Flush() noexcept;
  std::uint64_t Written() const { return flushed_ + used_; }

 private:
  Writer* writer_ = nullptr;
  std::unique_ptr<std::uint8_t[]> own_;
  std::uint8_t* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  bool ok_ = true;
};

// A picture's exact palette: its distinct colours (0xRRGGBB), at most 256, and a
// table that maps each to its index. Small pictures look colours up in an
// open-addressed table of 1024 slots; pictures of kDirectPixels pixels or more in
// one indexed by the colour itself, which needs no probe: a bit per colour (2 MiB)
// says which are present, a byte per colour (16 MiB) gives its index. Of the
// latter only the pages that hold the present colours are ever touched: at most
// 256 pages of each, however large the picture.
class ColourTable {
 public:
  static constexpr unsigned kMaxColours = 256;
  static constexpr std::uint64_t kDirectPixels = std::uint64_t{1} << 16;

  // Collects the colours of the whole picture until there are more than `limit`
  // (at most 256); also tells whether every alpha is 255 when `opaque` is given,
  // in which case a translucent pixel ends the scan at once. False when the table
  // cannot be allocated.
  bool Collect(const Picture& picture, unsigned limit, bool* opaque) noexcept;
  // More colours than the limit given to Collect.
  bool Overflowed() const { return overflow_; }
  unsigned Count() const { return count_; }
  const std::uint32_t* Colours() const { return colours_; }
  // Sorts the colours by value (so black, when present, is entry 0) and numbers them.
  void Sort() noexcept;
  // The palette indices of `n` pixels of the picture's format at `s`; every colour
  // must be in the table.
  void Indices(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* out) const noexcept;

 private:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static std::size_t SlotOf(std::uint32_t rgb) { return (rgb * 2654435761u) >> 22; }
  bool Add(std::uint32_t rgb, unsigned limit) noexcept;
  bool AddDirect(std::uint32_t rgb, unsigned limit) noexcept;
  std::uint8_t IndexOf(std::uint32_t rgb) const noexcept;

  struct Free {
    void operator()(void* p) const noexcept;
  };
  std::unique_ptr<std::uint64_t[], Free> present_;  // the direct table, when in use
  std::unique_ptr<std::uint8_t[], Free> index_;
  std::uint32_t keys_[kSlots];
  std::uint8_t values_[kSlots];
  std::uint32_t colours_[kMaxColours];
  unsigned count_ = 0;
  bool overflow_ = false;
};

// The row packers: `n` pixels of `format` at `s` to the file's bytes at `d`.
void PackRgb24(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d) noexcept;
// Blue, green, red, then alpha (Rgba32) or 0 (Rgb32).
void PackBgra32(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool alpha) noexcept;
// 5-5-5 or 5-6-5, each channel rounded to nearest, little-endian.
void Pack16(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool green6) noexcept;
// Palette indices of `bits` (1, 4 or 8) bits, the first pixel in a byte's highest
// bits; a last partial byte is padded with 0 bits.
void PackIndices(const std::uint8_t* indices, std::size_t n, unsigned bits, std::uint8_t* d) noexcept;

// Run-length coding of rows of palette indices, RLE8 (bits 8) or RLE4 (bits 4):
// the shortest stream of encoded and absolute runs for each chunk of a row, found
// by dynamic programming, followed by nothing (the caller ends the line).
class RleCoder {
 public:
  explicit RleCoder(unsigned bits) noexcept : bits_(bits) {}
  bool Ok() const { return ok_; }
  // Allocates the coder's tables for chunks of up to `n` pixels.
  bool Prepare(std::size_t n) noexcept;
  // The bytes that `n` indices code to.
  std::uint64_t Size(const std::uint8_t* indices, std::size_t n) noexcept;
  // Codes `n` indices into `sink`; returns the bytes they code to (also when the
  // sink has no room for them).
  std::uint64_t Code(const std::uint8_t* indices, std::size_t n, Sink& sink) noexcept;

 private:
  // Fills cost_ (and choice_) for the n indices; returns cost_[n].
  std::uint64_t Plan(const std::uint8_t* indices, std::size_t n) noexcept;

  unsigned bits_;
  bool ok_ = true;
  std::size_t capacity_ = 0;
  std::unique_ptr<std::uint32_t[]> cost_;    // cost_[x]: fewest bytes for the first x pixels
  std::unique_ptr<std::uint32_t[]> choice_;  // the run that ends at x: its length, absolute ones flagged
  std::unique_ptr<std::uint32_t[]> window_;  // the sliding-window minima's queues
};

// Where a file goes once its arguments are checked and its size is known: the
// writer to stream it to, or null when the output cannot be made.
class WriterOpener {
 public:
  virtual Writer* Open(std::uint64_t fileSize) noexcept = 0;

 protected:
  ~WriterOpener() = default;
};

// A palette the caller gives with pixels that are its indices (format Index8): the
// entries red, green, blue, alpha (alpha ignored), written in the order given.
struct GivenPalette {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t count = 0;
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
