// The encoder (encode/encoder.h): the kind decided, then the headers and the
// palette, then the pixel data.
//
// The file: a 14-byte file header (none in a DIB); a 40-byte info header, or a
// 124-byte one where alpha masks or a profile need it; the three 5-6-5 masks behind
// a 40-byte header; the palette (blue, green, red, 0 per entry); the pixel data,
// rows bottom row first unless the height is negative; an embedded profile after it.
#include "encode/encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "common/bmp_constants.h"
#include "common/reason.h"
#include "encode/into_block.h"
#include "encode/message.h"
#include "encode/rle_coder.h"
#include "encode/row_packing.h"
#include "output/convert.h"

namespace orl::bmp {
namespace {

// Turns a picture in memory into the bytes of a BMP file or a bare DIB. Prepare checks the
// arguments, settles the kind and calls Layout, which fills in the sizes and offsets; Write then
// reads those members to put out headers, palette, pixel data and profile, so it must come after a
// Prepare that returned Ok. For an automatic kind, Layout runs once per candidate and once more
// for the winner. Palette pixels pass through IndicesOf, which shares one scratch buffer between
// the run-length and the uncompressed paths. The byte count foretold by Layout is checked against
// the sink's at the end.
constexpr std::uint64_t kMaxFileBytes = std::numeric_limits<std::uint32_t>::max();

// Auto, or a value outside the enum, gets 0 bits and no palette. Callers therefore deal with Auto
// themselves before they trust the palette flag, as Prepare and PrepareGiven do.
KindInfo InfoOf(Kind kind) {
  switch (kind) {
    case Kind::Pal1: return {1, kCompressionRgb, true, false};
    case Kind::Pal2: return {2, kCompressionRgb, true, false};
    case Kind::Pal4: return {4, kCompressionRgb, true, false};
    case Kind::Pal8: return {8, kCompressionRgb, true, false};
    case Kind::Rle4: return {4, kCompressionRle4, true, true};
    case Kind::Rle8: return {8, kCompressionRle8, true, true};
    case Kind::Rgb555: return {16, kCompressionRgb, false, false};
    case Kind::Rgb565: return {16, kCompressionBitFields, false, false};
    case Kind::Rgb24: return {24, kCompressionRgb, false, false};
    case Kind::Rgb32: return {32, kCompressionRgb, false, false};
    case Kind::Rgba32: return {32, kCompressionBitFields, false, false};
    case Kind::Auto: break;
  }
  return {0, kCompressionRgb, false, false};
}

// Little-endian stores into the header block.
class Put {
 public:
  // The cursor has no bound of its own: the block handed in must have room for whatever is stored.
  explicit Put(std::uint8_t* at) : at_(at), start_(at) {}
  void U8(std::uint32_t v) { *at_++ = static_cast<std::uint8_t>(v); }
  // Low byte first, whatever the machine's own byte order: 0x1234 is stored as 34 12.
  void U16(std::uint32_t v) { U8(v & 0xFF), U8(v >> 8 & 0xFF); }
  void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  // The conversion keeps the two's complement bits, so a height of -5 is stored as 0xFFFFFFFB.
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Zeros(std::size_t n) {
    std::memset(at_, 0, n);
    at_ += n;
  }
  std::size_t Size() const { return static_cast<std::size_t>(at_ - start_); }

 private:
  std::uint8_t* at_;
  std::uint8_t* start_;
};

// The palette entries a file of `bits` a pixel stores for `count` colours sorted by
// value. As many as there are, unless some readers would take the palette for a
// grey picture's and read the indices as greys: two entries black and white (a
// 1-bit picture to them), or entries i = (i, i, i) of more than 2 at 4 bits, read
// as 8-bit greys. Those get the whole 2^bits palette, the colours followed by
// black, which no longer looks so.
unsigned PaletteEntries(const std::uint32_t* colours, unsigned count, unsigned bits, bool rle) {
  const unsigned most = 1u << bits;
  // One bit has no larger palette to fall back on than its two entries, and a full palette cannot
  // be filled out further.
  if (bits == 1 || count == most) return count;
  const bool blackAndWhite = count == 2 && colours[0] == 0 && colours[1] == 0xFFFFFF;
  bool ramp = count > 2 && bits == 4 && !rle;
  // Multiplying by 0x010101 repeats i in the three channels: i = 3 gives 0x030303. Colours 0,
  // 0x010101, 0x020202 at 4 bits pass for all three entries, and the file then stores 16. The loop
  // ends at the first colour that breaks the pattern.
  for (unsigned i = 0; ramp && i < count; ++i) ramp = colours[i] == i * 0x010101u;
  return blackAndWhite || ramp ? most : count;
}

}  // namespace

// Allocated at the first need and kept for later calls. It must have returned true before
// IndicesOf looks colours up, since that writes to the buffer without a test. The nothrow form
// matters because an exception would end the program in a noexcept method.
bool Encoder::Scratch() noexcept {
  if (!indices_) indices_.reset(new (std::nothrow) std::uint8_t[kChunkPixels]);
  return indices_ != nullptr;
}

// The result points either into the caller's picture or into the scratch, where the next call
// overwrites it, so use it up before asking for another chunk. At most kChunkPixels pixels fit.
const std::uint8_t* Encoder::IndicesOf(const std::uint8_t* s, std::size_t n) noexcept {
  if (given_ || colours_.GreysAreIndices()) return s;
  colours_.Indices(picture_.format, s, n, indices_.get());
  return indices_.get();
}

bool Encoder::RleStream(Sink* sink, std::uint64_t& size) noexcept {
  // The coder is told the bits, 4 or 8, and prepared for the longest chunk it will get, which is
  // the width for a narrow picture.
  RleCoder coder(info_.bits);
  const std::size_t w = static_cast<std::size_t>(picture_.width);
  if (!Scratch() || !coder.Prepare(std::min(w, kChunkPixels))) return false;
  const std::size_t step = FormatBytes(picture_.format);
  // These are the format's escape codes: a zero count followed by 0 ends a row, followed by 1 ends
  // the bitmap.
  static constexpr std::uint8_t kEndOfLine[2] = {0, 0};
  static constexpr std::uint8_t kEndOfBitmap[2] = {0, 1};
  size = 0;
  for (std::int32_t i = 0; i < picture_.height; ++i) {
    const std::uint8_t* row = picture_.Row(StoredRow(i));
    for (std::size_t x = 0; x < w; x += kChunkPixels) {
      const std::size_t n = std::min(kChunkPixels, w - x);
      const std::uint8_t* indices = IndicesOf(row + x * step, n);
      // Once the sink has refused bytes the rest is measured instead of coded, so the size comes
      // out complete even when the cache in Layout is too small. Both calls must agree on the
      // length of a chunk, or the offsets and the final check in Write go wrong.
      size += sink != nullptr && sink->Ok() ? coder.Code(indices, n, *sink) : coder.Size(indices, n);
    }
    if (sink != nullptr) sink->Put(kEndOfLine, 2);
    // The last row gets its end-of-line too, before the end-of-bitmap. The markers of a picture of
    // 3 rows thus take 3 * 2 + 2 = 8 bytes.
    size += 2;
  }
  if (sink != nullptr) sink->Put(kEndOfBitmap, 2);
  size += 2;
  return true;
}

// Overwrites the layout members for the kind given, so whatever was laid out last is what Write
// puts out. The picture, the options and the palette, sorted or given, must be in place before the
// call.
bool Encoder::Layout(Kind kind) noexcept {
  kind_ = kind;
  info_ = InfoOf(kind);
  const bool profile = options_.iccProfile != nullptr && options_.iccProfileSize > 0;
  // The 40-byte header has no fields for an alpha mask or a profile, so either one calls for the
  // longer header. That one has its own mask fields, which is why the 12 separate mask bytes go
  // with the 40-byte header alone.
  headerSize_ = profile || kind == Kind::Rgba32 ? 124 : 40;
  maskBytes_ = kind == Kind::Rgb565 && headerSize_ == 40 ? 12 : 0;
  paletteEntries_ = info_.palette ? PaletteEntries(PaletteColours(), PaletteCount(), info_.bits, info_.rle) : 0;
  const std::uint64_t paletteBytes = std::uint64_t{paletteEntries_} * 4;
  // A Pal4 file of 3 colours that are no grey ramp starts its pixels at 14 + 40 + 0 + 12 = 66.
  offBits_ = FileHeaderBytes() + headerSize_ + maskBytes_ + paletteBytes;
  if (info_.rle) {
    // A measuring pass reads the whole picture, so its result is kept for the kind measured last.
    // The key is the kind alone, which holds because an Encoder serves one picture.
    if (rleKind_ != kind) {
      // Measured, and kept when it fits: a stream that fits is not coded again.
      if (!rleCache_) rleCache_.reset(new (std::nothrow) std::uint8_t[kRleCacheBytes]);
      // A failed cache allocation is no error: the sink then has no room, the stream is still
      // measured, and PutRle codes it again.
      Sink cache(rleCache_.get(), rleCache_ ? kRleCacheBytes : 0);
      if (!RleStream(&cache, rleSize_)) return false;
      rleKind_ = kind;
      // A stream cut short by a full cache must not be written from it. Comparing the lengths also
      // rules out the missing cache, as a stream has at least 4 bytes of markers.
      rleCached_ = cache.Ok() && cache.Written() == rleSize_;
    }
    imageSize_ = rleSize_;
  } else {
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, 16 bytes.
    stride_ = (static_cast<std::uint64_t>(picture_.width) * info_.bits + 31) / 32 * 4;
    // The product fits 64 bits even at the largest sides: a stride of at most 2^33 - 4 times at
    // most 2^31 - 1 rows.
    imageSize_ = stride_ * static_cast<std::uint64_t>(picture_.height);
  }
  fileSize_ = offBits_ + imageSize_ + (profile ? options_.iccProfileSize : 0);
  return true;
}

// The checks come first and leave the members alone; the picture and options are stored once they
// pass. Then the kind is settled by one of three ways (a given palette, a search for Auto, a
// colour count for a palette kind asked for), and a last Layout fixes the sizes Write relies on.
Status Encoder::Prepare(const void* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                        PixelFormat format, const EncodeOptions& options, const GivenPalette* given) noexcept {
  // Compared as unsigned numbers, since an enum argument can hold a value that names no
  // enumerator.
  const auto formatValue = static_cast<unsigned>(format);
  const auto kindValue = static_cast<unsigned>(options.kind);
  // A given palette counts just with Index8 pixels; with another format it is ignored and the
  // pixels are read as colours.
  const bool indexed = given != nullptr && format == PixelFormat::Index8;
  if (pixels == nullptr) return Fail(Status::InvalidArgument, "no picture: a null pointer");
  if (width <= 0 || height <= 0) return Fail(Status::InvalidArgument, "a picture of %d x %d pixels", width, height);
  if (formatValue > static_cast<unsigned>(PixelFormat::Rgba16) && !indexed)
    return Fail(Status::InvalidArgument, "an unknown pixel format (%u)", formatValue);
  if (kindValue > static_cast<unsigned>(Kind::Pal2))
    return Fail(Status::InvalidArgument, "an unknown kind of file (%u)", kindValue);
  if (options.iccProfile == nullptr && options.iccProfileSize > 0)
    return Fail(Status::InvalidArgument, "no profile (a null pointer) of %u bytes", options.iccProfileSize);
  const bool rle = options.kind == Kind::Rle4 || options.kind == Kind::Rle8;
  if (rle && options.topDown)
    return Fail(Status::InvalidArgument, "a %s file is written bottom-up only", KindName(options.kind));
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * FormatBytes(format);
  // Negating in unsigned arithmetic is defined even for the most negative stride, where negating
  // the signed value would overflow. A stride of -12 gives 12.
  const std::uint64_t magnitude =
      stride < 0 ? 0 - static_cast<std::uint64_t>(stride) : static_cast<std::uint64_t>(stride);
  if (magnitude < rowBytes)
    return Fail(Status::BufferTooSmall, "a stride of %lld bytes for rows of %llu", static_cast<long long>(stride),
                static_cast<unsigned long long>(rowBytes));
  // Keeps the distance from the first row to the last within a ptrdiff_t. The division avoids
  // overflowing the very product it tests; the height is known to be above 0 here.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
                      static_cast<std::uint64_t>(height))
    return Fail(Status::InvalidArgument, "%d rows of a stride of %lld bytes pass the address space", height,
                static_cast<long long>(stride));

  picture_ = {static_cast<const std::uint8_t*>(pixels), stride, width, height, format};
  options_ = options;
  topDown_ = options.topDown;

  Kind kind = options.kind;
  if (indexed) {
    if (Status s = PrepareGiven(*given, kind); s != Status::Ok) return s;
  } else if (kind == Kind::Auto) {
    bool opaque = true;
    colours_.Collect(picture_, ColourTable::kMaxColours, &opaque);
    // One pixel that is not opaque decides the kind: the palette kinds and 24-bit store no alpha,
    // so they could not keep the picture exactly.
    if (!opaque) {
      kind = Kind::Rgba32;
    } else {
      // The candidates in the order that wins a tie: plain palettes, 24-bit, then
      // run-length only where it is strictly smaller.
      Kind candidates[6];
      std::size_t n = 0;
      const unsigned count = colours_.Count();
      if (!colours_.Overflowed()) {
        // Sorting comes before the first Layout, because PaletteEntries looks for black and white
        // or a grey ramp in ascending order.
        colours_.Sort();
        if (count <= 2) candidates[n++] = Kind::Pal1;
        if (count <= 16) candidates[n++] = Kind::Pal4;
        candidates[n++] = Kind::Pal8;
      }
      candidates[n++] = Kind::Rgb24;
      // Run-length files have no top-down form, so they do not compete when that order is asked
      // for.
      if (!colours_.Overflowed() && !topDown_) {
        if (count <= 16) candidates[n++] = Kind::Rle4;
        candidates[n++] = Kind::Rle8;
      }
      // Each candidate's size: an uncompressed one from its layout alone, a
      // run-length one from a pass over the picture.
      std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
      for (std::size_t i = 0; i < n; ++i) {
        const Kind k = candidates[i];
        if (!Layout(k)) return Fail(Status::OutOfMemory, "no memory for the run-length coder's tables");
        // The strict comparison lets the earlier candidate keep a tie.
        if (fileSize_ < best) {
          best = fileSize_;
          kind = k;
        }
      }
    }
  } else if (InfoOf(kind).palette) {
    const unsigned limit = 1u << InfoOf(kind).bits;
    // The search needs to go no further than the kind can hold. Opacity is not asked for, as the
    // caller has already chosen a kind without alpha.
    colours_.Collect(picture_, limit, nullptr);
    if (colours_.Overflowed()) {
      // Counted again, up to the most any palette holds, for the reason.
      if (limit < ColourTable::kMaxColours) colours_.Collect(picture_, ColourTable::kMaxColours, nullptr);
      if (colours_.Overflowed())
        return Fail(Status::TooManyColours, "a %s file holds %u colours; the picture has more than %u", KindName(kind),
                    limit, ColourTable::kMaxColours);
      return Fail(Status::TooManyColours, "a %s file holds %u colours; the picture has %u", KindName(kind), limit,
                  colours_.Count());
    }
    colours_.Sort();
  }
  // Needed after the search as well, which leaves the layout of the last candidate behind and not
  // the winner's. When Rle4 wins, its stream is measured again here, since Rle8 was the last one
  // cached.
  if (!Layout(kind)) return Fail(Status::OutOfMemory, "no memory for the encoder's tables");
  // PutHeaders narrows the file size, the offset and the image size to 32 bits; this limit is what
  // keeps those casts exact.
  if (fileSize_ > kMaxFileBytes)
    return Fail(Status::TooLarge, "a file of %llu bytes; a BMP file holds at most %llu",
                static_cast<unsigned long long>(fileSize_), static_cast<unsigned long long>(kMaxFileBytes));
  return Status::Ok;
}

// Reads options_, picture_ and topDown_, which Prepare has stored by then. It writes to the kind
// just for Auto; otherwise that already holds the kind asked for.
Status Encoder::PrepareGiven(const GivenPalette& given, Kind& kind) noexcept {
  const Kind asked = options_.kind;
  if (given.rgba == nullptr || given.count == 0 || given.count > 256 || (!InfoOf(asked).palette && asked != Kind::Auto))
    return Status::InvalidArgument;
  // Every index must name an entry.
  const std::size_t w = static_cast<std::size_t>(picture_.width);
  for (std::int32_t y = 0; y < picture_.height; ++y) {
    const std::uint8_t* row = picture_.Row(y);
    std::uint8_t most = 0;
    for (std::size_t x = 0; x < w; ++x) most = std::max(most, row[x]);
    // Comparing the row's highest index once is enough for all its pixels. With 3 entries, an
    // index of 3 is refused; with 256 entries no byte can be too large.
    if (most >= given.count) return Status::InvalidArgument;
  }
  // Set before any Layout below, because PaletteCount, PaletteColours and IndicesOf choose between
  // the caller's palette and the collected colours by it.
  given_ = true;
  givenCount_ = given.count;
  for (unsigned i = 0; i < given.count; ++i) {
    const std::uint8_t* e = given.rgba + 4 * i;
    // Entry bytes 10, 20, 30 become 0x0A141E, the same form as the collected colours; the fourth
    // byte is left out.
    givenColours_[i] = std::uint32_t{e[0]} << 16 | std::uint32_t{e[1]} << 8 | e[2];
  }
  if (asked != Kind::Auto) {
    if (given.count > (1u << InfoOf(asked).bits)) return Status::TooManyColours;
    return Status::Ok;
  }
  // The smallest of the palette kinds that hold the entries; a tie goes to the plain
  // palette, and run-length only bottom-up.
  Kind candidates[5];
  std::size_t n = 0;
  if (given.count <= 2) candidates[n++] = Kind::Pal1;
  if (given.count <= 16) candidates[n++] = Kind::Pal4;
  candidates[n++] = Kind::Pal8;
  if (!topDown_) {
    if (given.count <= 16) candidates[n++] = Kind::Rle4;
    candidates[n++] = Kind::Rle8;
  }
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < n; ++i) {
    if (!Layout(candidates[i])) return Status::OutOfMemory;
    if (fileSize_ < best) {
      best = fileSize_;
      kind = candidates[i];
    }
  }
  return Status::Ok;
}

void Encoder::PutHeaders(Sink& sink) const noexcept {
  // Room for the largest parts together: file header, long info header, masks and 256 palette
  // entries.
  std::uint8_t block[14 + 124 + 12 + 256 * 4];
  Put put(block);
  const bool profile = options_.iccProfile != nullptr && options_.iccProfileSize > 0;
  if (!options_.dib) {  // BITMAPFILEHEADER
    put.U8('B');
    put.U8('M');
    // With the two letters this makes 2 + 4 + 4 + 4 = 14 bytes, which FileHeaderBytes must match.
    put.U32(static_cast<std::uint32_t>(fileSize_));
    put.U32(0);  // reserved
    put.U32(static_cast<std::uint32_t>(offBits_));
  }
  // BITMAPINFOHEADER, and the 124-byte header's fields behind it
  put.U32(headerSize_);
  put.I32(picture_.width);
  // A negative height marks a file whose top row comes first. Prepare has made sure the height is
  // positive, so negating it cannot overflow.
  put.I32(topDown_ ? -picture_.height : picture_.height);
  put.U16(1);  // planes
  put.U16(info_.bits);
  put.U32(info_.compression);
  put.U32(static_cast<std::uint32_t>(imageSize_));
  put.I32(options_.xPixelsPerMetre);
  put.I32(options_.yPixelsPerMetre);
  // biClrUsed: the colours, or 0 (2^bits) for a palette filled out with black
  put.U32(paletteEntries_ == PaletteCount() ? paletteEntries_ : 0);
  put.U32(0);                                     // biClrImportant: all
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (kind_ == Kind::Rgb565) masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
  if (kind_ == Kind::Rgba32) masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF, masks[3] = 0xFF000000;
  if (headerSize_ == 40) {
    if (maskBytes_ > 0)
      for (int c = 0; c < 3; ++c) put.U32(masks[c]);
  } else {
    for (std::uint32_t m : masks) put.U32(m);
    put.U32(profile ? kColourSpaceEmbedded : kColourSpaceSrgb);
    // The long header must come to exactly 124 bytes: 40, then 16 of masks, 4 of colour space,
    // these 48, 4 of intent and 12 for the profile's offset, size and the reserved field.
    put.Zeros(36 + 12);  // end points and gamma, unused with either
    put.U32(options_.intent);
    // The profile follows the pixel data; its offset counts from the info header.
    put.U32(profile ? static_cast<std::uint32_t>(offBits_ - FileHeaderBytes() + imageSize_) : 0);
    put.U32(profile ? options_.iccProfileSize : 0);
    put.U32(0);  // reserved
  }
  if (info_.palette) {
    const std::uint32_t* colours = PaletteColours();
    for (unsigned i = 0; i < PaletteCount(); ++i) {
      put.U8(colours[i] & 0xFF);
      put.U8(colours[i] >> 8 & 0xFF);
      put.U8(colours[i] >> 16 & 0xFF);
      put.U8(0);
    }
    // Fills the palette out with black when PaletteEntries asked for the whole of it; otherwise
    // the count is 0 bytes.
    put.Zeros(4 * std::size_t{paletteEntries_ - PaletteCount()});
  }
  sink.Put(block, put.Size());
}

// Rows that qualify skip the packers in PutUncompressed. Stride and row order need not match the
// file's, since rows are handed over one at a time and padded there.
bool Encoder::RowsAsGiven() const noexcept {
  switch (kind_) {
    case Kind::Pal8: return given_ || colours_.GreysAreIndices();
    case Kind::Rgb24: return picture_.format == PixelFormat::Bgr8;
    case Kind::Rgba32: return picture_.format == PixelFormat::Bgra8;
    default: return false;
  }
}

void Encoder::PutUncompressed(Sink& sink) noexcept {
  const std::size_t w = static_cast<std::size_t>(picture_.width);
  const std::size_t step = FormatBytes(picture_.format);
  const unsigned bits = info_.bits;
  const std::size_t rowBytes = (w * bits + 7) / 8;
  // For 10000 pixels of 1 bit, a row is 1250 bytes in a stride of 1252, leaving 2 to fill with
  // zeros.
  const std::size_t padding = static_cast<std::size_t>(stride_) - rowBytes;
  const bool asGiven = RowsAsGiven();
  for (std::int32_t i = 0; i < picture_.height && sink.Ok(); ++i) {
    const std::uint8_t* row = picture_.Row(StoredRow(i));
    if (asGiven) sink.PutInPlace(row, rowBytes);
    for (std::size_t x = 0; x < w && !asGiven; x += kChunkPixels) {
      // Chunks before the last hold 8192 pixels, a multiple of 8, so they end on a whole byte at
      // 1, 2 and 4 bits too, and the next chunk can start on a fresh one.
      const std::size_t n = std::min(kChunkPixels, w - x);
      const std::uint8_t* s = row + x * step;
      std::uint8_t* d = sink.Reserve((n * bits + 7) / 8);
      // No status is returned from here; Write notices the failure by Flush or by the count of
      // bytes.
      if (d == nullptr) return;
      switch (kind_) {
        case Kind::Pal1:
        case Kind::Pal2:
        case Kind::Pal4:
        case Kind::Pal8:
          PackIndices(IndicesOf(s, n), n, bits, d);
          break;
        case Kind::Rgb555: Pack16(picture_.format, s, n, d, false); break;
        case Kind::Rgb565: Pack16(picture_.format, s, n, d, true); break;
        case Kind::Rgb24: PackRgb24(picture_.format, s, n, d); break;
        case Kind::Rgb32: PackBgra32(picture_.format, s, n, d, false); break;
        case Kind::Rgba32: PackBgra32(picture_.format, s, n, d, true); break;
        default: break;
      }
      sink.Commit((n * bits + 7) / 8);
    }
    if (padding > 0) {
      std::uint8_t* d = sink.Reserve(padding);
      if (d == nullptr) return;
      std::memset(d, 0, padding);
      sink.Commit(padding);
    }
  }
}

bool Encoder::PutRle(Sink& sink) noexcept {
  // Copies the stream kept by Layout if it is whole and of this kind. Otherwise the picture is
  // coded a second time, straight into the sink.
  if (rleCached_ && rleKind_ == kind_) {
    sink.Put(rleCache_.get(), static_cast<std::size_t>(rleSize_));
    return true;
  }
  std::uint64_t size = 0;
  return RleStream(&sink, size);
}

Status Encoder::Write(Sink& sink) noexcept {
  if (!sink.Ok()) return Fail(Status::OutOfMemory, "no memory for the output buffer");
  // Done ahead of the headers, so that this lack of memory shows before a byte is put out.
  if (info_.palette && !Scratch()) return Fail(Status::OutOfMemory, "no memory for a row of palette indices");
  PutHeaders(sink);
  if (info_.rle) {
    if (!PutRle(sink)) return Fail(Status::OutOfMemory, "no memory for the run-length coder's tables");
  } else {
    PutUncompressed(sink);
  }
  // Must follow the pixel data directly, as the offset in the header was worked out for that
  // place.
  if (options_.iccProfile != nullptr && options_.iccProfileSize > 0)
    sink.Put(options_.iccProfile, options_.iccProfileSize);
  if (!sink.Flush())
    return Fail(Status::WriteFailed, "the file's bytes could not all be written (%llu of %llu)",
                static_cast<unsigned long long>(sink.Written()), static_cast<unsigned long long>(fileSize_));
  // The stream's length was measured before; the bytes written must match it.
  if (sink.Written() != fileSize_)
    return Fail(Status::WriteFailed, "the file came out at %llu bytes, not the %llu measured",
                static_cast<unsigned long long>(sink.Written()), static_cast<unsigned long long>(fileSize_));
  return Status::Ok;
}

Status EncodeWith(WriterOpener& open, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
                  std::int32_t height, PixelFormat format, const EncodeOptions& options,
                  const GivenPalette* given) noexcept {
  auto encoder = std::unique_ptr<Encoder>(new (std::nothrow) Encoder);
  if (!encoder) return Fail(Status::OutOfMemory, "no memory for the encoder");
  // Prepare runs before the output is opened: bad arguments fail without Open being called, and
  // Open gets the exact size.
  if (Status s = encoder->Prepare(pixels, stride, width, height, format, options, given); s != Status::Ok) return s;
  Writer* writer = open.Open(encoder->FileSize());
  if (writer == nullptr) return Fail(Status::WriteFailed, "the output cannot be made");
  // Asked after Open, since the answer concerns the writer that Open gave.
  GatherWriter* gather = open.Gathering();
  Sink sink = gather != nullptr ? Sink(*gather) : Sink(*writer);
  return encoder->Write(sink);
}

Status EncodeBlock(void** out, std::size_t* outSize, const void* pixels, std::ptrdiff_t stride,
                   std::int32_t width, std::int32_t height, PixelFormat format, const EncodeOptions& options,
                   void* (*allocate)(std::size_t), void (*release)(void*), const GivenPalette* given) noexcept {
  // The icon encoder's entry point has the same frame: StartEncode, then EncodeIntoBlock, with the
  // lambda supplying the Prepare call that differs.
  StartEncode();
  return FinishEncode(EncodeIntoBlock<Encoder>(
      out, outSize, allocate, release, {"no place for the file: a null pointer", "a file"},
      [&](Encoder& e) { return e.Prepare(pixels, stride, width, height, format, options, given); }));
}

}  // namespace orl::bmp
