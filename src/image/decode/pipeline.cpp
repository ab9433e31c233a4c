// The decode itself: headers and palette from one small read, then the pixel data
// from whichever source, through the output stage into the caller's rows.
#include <orlevane/bmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "common/memory_block.h"
#include "common/reason.h"
#include "container/container.h"
#include "decode/palette.h"
#include "decode/pipeline.h"
#include "decode/row_decoders.h"
#include "output/convert.h"
#include "output/output.h"
#include "output/profile.h"
#include "parallel/bands.h"
#include "parallel/pages_ahead.h"
#include "parallel/threads.h"

namespace orl::bmp {
namespace {

// A compressed stream read from a stream source ends where the stream does, or
// after this many bytes a pixel (no run-length or Huffman stream needs so many).
constexpr std::uint64_t kStreamBytesPerPixel = 16;
constexpr std::uint64_t kStreamSlack = std::uint64_t{64} << 20;

}  // namespace

bool ValidOptions(const DecodeOptions& o) {
  const auto format = static_cast<int>(o.format), alpha = static_cast<int>(o.alpha);
  const auto colour = static_cast<int>(o.colour);
  return format >= 0 && format <= static_cast<int>(PixelFormat::Index8) && alpha >= 0 &&
         alpha <= static_cast<int>(Alpha::Premultiplied) && colour >= 0 && colour <= static_cast<int>(Colour::AsStored);
}

Status CheckBeforeDecode(const Source& src, const Parsed& parsed, std::uint64_t maxPixels) noexcept {
  const Header& h = parsed.header;
  if (Status s = CheckPixelLimit(h, maxPixels); s != Status::Ok) return s;
  if (h.paletteOffset + std::uint64_t{h.paletteCount} * h.paletteEntrySize > parsed.headSize)
    return Fail(Status::Truncated, "the file ends inside the palette of %u entries", h.paletteCount);
  // Only the last row's padding may be missing from the file.
  if (src.SizeKnown() && h.width > 0 && h.height > 0 && !IsCompressed(h.layout)) {
    std::uint64_t needed = StoredBytes(h);
    // An icon's rows are followed by its AND mask, which a 32-bit picture may lack
    // and which is absent where the entry's profile lies.
    if (parsed.iconMask) {
      needed = StoredStride(h) * static_cast<std::uint64_t>(h.height);
      if (h.bitCount != 32 && !IconMaskOverlapsProfile(h)) needed += IconMaskBytes(h);
    }
    const std::uint64_t size = src.Size();
    if (h.dataOffset > size || size - h.dataOffset < needed)
      return Fail(Status::Truncated, "the pixel data needs %llu bytes from byte %u; the file has %llu",
                  static_cast<unsigned long long>(needed), h.dataOffset, static_cast<unsigned long long>(size));
  }
  return Status::Ok;
}

namespace {

// The whole uncompressed rows a file of known size holds when it ends inside them
// (only the last row's padding may be missing); -1 when it holds them all or the
// picture is of another kind.
int RowsInFile(const Source& src, const Parsed& parsed) {
  const Header& h = parsed.header;
  if (!src.SizeKnown() || IsCompressed(h.layout) || parsed.iconMask || h.width <= 0 || h.height <= 0) return -1;
  if (h.paletteOffset + std::uint64_t{h.paletteCount} * h.paletteEntrySize > parsed.headSize) return -1;
  const std::uint64_t stride = StoredStride(h), size = src.Size();
  const std::uint64_t rowBytes = (std::uint64_t{h.bitCount} * static_cast<std::uint64_t>(h.width) + 7) / 8;
  const std::uint64_t available = h.dataOffset < size ? size - h.dataOffset : 0;
  if (available >= stride * static_cast<std::uint64_t>(h.height - 1) + rowBytes) return -1;
  return static_cast<int>(available / stride);
}

// Stored rows [from, height) of the plan become zero bytes.
void ClearRows(const OutputPlan& plan, int from) {
  const std::size_t bytes = static_cast<std::size_t>(plan.width) * FormatBytes(plan.format);
  for (int r = std::max(from, 0); r < plan.height; ++r)
    std::memset(plan.first + static_cast<std::ptrdiff_t>(r) * plan.step, 0, bytes);
}

// Palette indices come out of the palette decoders through entries that each hold
// their own index.
void IndexPalette(Palette& palette) {
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    palette.rgba[i] = OpaqueRgba(v, v, v);
  }
}

Status DecodeParsed(Source& src, const Parsed& parsed, const DecodeOptions& options, const Destination& out,
                    std::size_t pieceBytes) noexcept {
  int done = 0;
  int* rowsOut = out.rows != nullptr ? out.rows : &done;
  *rowsOut = 0;
  // A file that ends inside its rows: the rows it holds are decoded, then the
  // failure is the truncation's.
  int present = -1;
  char cut[256] = "";
  if (Status s = CheckBeforeDecode(src, parsed, options.maxPixels); s != Status::Ok) {
    present = s == Status::Truncated ? RowsInFile(src, parsed) : -1;
    if (present < 0) return s;
    std::snprintf(cut, sizeof cut, "%s", Reason());
    ClearReason();
  }
  const bool indices = options.format == PixelFormat::Index8;
  if (indices && !HasPalette(parsed.header.layout))
    return Fail(Status::Unsupported, "a picture of %u bits a pixel with compression %u has no palette indices",
                unsigned{parsed.header.bitCount}, parsed.header.compression);
  const Alpha alpha = indices ? Alpha::Opaque : options.alpha;
  const bool rowMode = out.sink != nullptr;
  Header h = parsed.header;
  h.maxPixels = options.maxPixels;
  Palette palette;
  ExpandPalette(h, parsed.head, palette);
  const bool hasPalette = HasPalette(h.layout);
  const bool compressed = IsCompressed(h.layout);
  const bool known = src.SizeKnown();
  const std::uint64_t size = src.Size();
  const std::uint64_t stride = StoredStride(h);
  const bool empty = h.width == 0 || h.height == 0;

  // An embedded profile: read where it lies, unless a stream reaches it only after
  // the pixels; then the rows wait for it.
  const bool hasProfile = !empty && !indices && options.colour == Colour::Srgb && h.profileSize > 0 &&
                          h.profileSize <= kMaxProfileBytes &&
                          (!known || (h.profileOffset <= size && size - h.profileOffset >= h.profileSize));
  const std::uint64_t transformPixels = hasPalette ? 256 : Pixels(h);
  ProfileTransform transform;
  bool profileRead = false;
  const std::uint64_t profileEnd = h.profileOffset + h.profileSize;
  const std::uint64_t pixelsEnd = h.dataOffset + stride * static_cast<std::uint64_t>(h.height);
  // A stream keeps what it read past the profile for the pixel data that follows; a
  // profile that the stream ends inside is, as one outside a file, not there.
  if (hasProfile && (known || h.profileOffset <= h.dataOffset)) {
    const std::uint8_t* profile = src.Bytes(h.profileOffset, h.profileSize);
    if (profile == nullptr && known) return src.Failure();
    if (profile != nullptr) transform.Make(h, profile, h.profileSize, transformPixels);
    profileRead = true;
  } else if (hasProfile && !compressed &&
             (h.profileOffset < pixelsEnd || (rowMode && h.profileOffset - pixelsEnd <= kStreamSlack))) {
    // A profile inside a stream's pixel data (or, in row mode, which cannot wait for
    // it, soon after them): everything from the pixels' start to the profile's end
    // is read at once, and the rows are taken from there. Row mode applies no
    // profile that lies further on.
    const auto span = static_cast<std::size_t>(profileEnd - h.dataOffset);
    const std::uint8_t* bytes = src.Bytes(h.dataOffset, span);
    if (bytes != nullptr) transform.Make(h, bytes + (h.profileOffset - h.dataOffset), h.profileSize, transformPixels);
    profileRead = true;
  }
  if (profileRead && !known) ClearReason();

  // A compressed stream is read whole: it is small next to the picture it makes.
  const std::uint8_t* stream = nullptr;
  std::size_t streamLength = 0;
  if (compressed && !empty) {
    const std::uint64_t start = known ? std::min<std::uint64_t>(h.dataOffset, size) : h.dataOffset;
    std::size_t available = 0;
    const std::uint8_t* rest = nullptr;
    if (known) {
      available = static_cast<std::size_t>(size - start);
    } else {
      std::uint64_t most = Pixels(h) * kStreamBytesPerPixel + kStreamSlack;
      if (hasProfile) most = std::max(most, h.profileOffset + h.profileSize - std::min(h.profileOffset, start));
      rest = src.Rest(start, most, available);
      if (rest == nullptr) return src.Failure();
      // Read from after the headers, the stream must hold the bytes biSizeImage says.
      if (h.offsetInside && available < h.imageSize) return OffsetInsideHeaders(h);
    }
    if (!StreamLength(h, available, streamLength))
      return Fail(Status::Truncated, "the %u-byte compressed stream passes the end of the file", h.imageSize);
    if (known) {
      stream = src.Bytes(start, streamLength);
      if (stream == nullptr) return src.Failure();
    } else {
      stream = rest;
      // A profile after the stream came with it.
      if (hasProfile && !profileRead && h.profileOffset >= start &&
          h.profileOffset - start + h.profileSize <= available) {
        transform.Make(h, rest + (h.profileOffset - start), h.profileSize, transformPixels);
        profileRead = true;
      }
    }
  }
  const bool deferred = hasProfile && !profileRead && !rowMode;

  // A palette picture's colours are converted once, in the palette.
  Palette decoded = palette;
  if (hasPalette && transform.Usable()) transform.Apply(reinterpret_cast<std::uint8_t*>(palette.rgba), 256);
  const ProfileTransform* rowProfile = !hasPalette && transform.Usable() ? &transform : nullptr;

  // The file's first row is the picture's bottom row unless the rows are stored top
  // down; the caller's first row is the bottom row unless it asks for the top.
  OutputPlan plan;
  plan.format = options.format;
  plan.alpha = alpha;
  plan.width = h.width;
  plan.height = h.height;
  plan.hugePages = options.hugePages;
  plan.nonTemporal = !rowMode && StoresNonTemporal(MinStride(h.width, options.format) * static_cast<std::uint64_t>(h.height));
  // Run-length rows are made in the output stage's own rows, whole blocks at a time.
  const bool runLength = h.layout == Layout::Rle8 || h.layout == Layout::Rle4 || h.layout == Layout::Rle24;
  plan.stageRows = runLength;
  plan.paletteRuns = h.layout == Layout::Rle8 || h.layout == Layout::Rle4;
  const std::ptrdiff_t span = out.stride < 0 ? -out.stride : out.stride;
  std::uint8_t* base = out.stride >= 0 || h.height == 0 ? out.pixels : out.pixels + span * (h.height - 1);
  const bool sameOrder = h.topDown == options.topRowFirst;
  plan.first = sameOrder || h.height == 0 ? base : base + out.stride * (h.height - 1);
  plan.step = sameOrder ? out.stride : -out.stride;
  // Row mode: every row is converted into one row of the caller's format.
  std::unique_ptr<std::uint8_t[]> oneRow;
  if (rowMode && !empty) {
    oneRow.reset(new (std::nothrow) std::uint8_t[MinStride(h.width, options.format)]);
    if (!oneRow) return Fail(Status::OutOfMemory, "no memory for a row of %d pixels", h.width);
    plan.first = oneRow.get();
    plan.step = 0;
    plan.sink = out.sink;
    plan.user = out.user;
    plan.topDown = h.topDown;
  }
  if (empty) return Status::Ok;
  if (indices) IndexPalette(palette);

  // 16 bits a channel keep the precision of channels wider than 8 bits.
  const bool wide = options.format == PixelFormat::Rgba16 && rowProfile == nullptr && !deferred &&
                    (h.layout == Layout::Rgba64 || HasWideChannel(h));
  Output output;
  if (Status s = output.Prepare(plan, rowProfile, wide, deferred, WritesBgra(h.layout)); s != Status::Ok) return s;
  RowTarget target;
  target.width = h.width;
  target.height = present >= 0 ? present : h.height;
  target.fileAlpha = alpha != Alpha::Opaque;
  target.rowsDone = rowsOut;
  target.stop = output.StopFlag();
  // An icon's alpha comes from its AND mask unless the caller wants none.
  IconMask mask;
  if (parsed.iconMask && alpha != Alpha::Opaque) {
    if (Status s = mask.Prepare(src, h); s != Status::Ok) return s;
    if (mask.Active()) output.SetMask(&mask);
    target.fourthByteKnown = mask.OwnAlpha();
  }
  output.Bind(target);
  if (target.bgra)
    for (std::uint32_t& entry : palette.rgba) {
      std::uint8_t* e = reinterpret_cast<std::uint8_t*>(&entry);
      std::swap(e[0], e[2]);
    }

  // Large pictures on several threads: uncompressed and run-length rows in bands (no
  // profile: its transform stays on one thread), or a compressed stream decoded
  // beside threads that make the picture's pages present ahead of it.
  const unsigned threads = known && !rowMode && present < 0 ? ThreadsFor(options.threads, Pixels(h) * 4, h.height) : 1;
  // A failure keeps the rows completed before it; the others become zero bytes.
  const auto kept = [&](Status s) {
    if (s != Status::Truncated && s != Status::BadData) return s;
    if (!rowMode) ClearRows(plan, *rowsOut);
    return s;
  };
  // An icon's AND mask is applied by this output stage alone: such an entry (a small
  // picture, as a rule) is decoded on one thread. A banded decode that fails (a file
  // that shrinks while it is read) is done again on one thread, whose rows are kept.
  const bool banded = rowProfile == nullptr && !deferred && threads > 1 && !mask.Active();
  Status bands = Status::Ok;
  bool ran = false;
  if (banded && !compressed) {
    bands = DecodeBands(h, src, static_cast<std::size_t>(stride), palette, plan, wide, WritesBgra(h.layout),
                        target.fileAlpha, threads, pieceBytes);
    ran = true;
  } else if (banded && runLength) {
    ran = DecodeRleBands(h, stream, streamLength, palette, plan, wide, WritesBgra(h.layout), target.fileAlpha,
                         threads, bands);
  }
  if (ran && bands == Status::Ok) {
    *rowsOut = h.height;
    return Status::Ok;
  }
  if (ran) ClearReason();
  const PagesAhead ahead(plan, ran ? 1 : threads);

  Status s = compressed ? DecodeCompressed(h, stream, streamLength, palette, target)
                        : DecodeUncompressed(h, src, h.dataOffset, static_cast<std::size_t>(stride), palette,
                                             target, pieceBytes);
  NonTemporalFence();
  if (output.Stopped()) {
    ClearReason();
    return Fail(Status::Stopped, "the row function asked to stop after %d rows", *rowsOut);
  }
  if (s == Status::Ok && present >= 0) {
    ClearReason();
    s = Fail(Status::Truncated, "%s", cut);
  }
  if (s != Status::Ok) {
    // Rows waiting for a profile the stream did not reach leave as they are.
    if (deferred) output.Finish(nullptr, nullptr, nullptr, *rowsOut);
    return kept(s);
  }

  if (deferred) {
    // The stream reaches the profile only now. One that is not there leaves the
    // pixels as they are, as a profile outside a file does.
    const std::uint8_t* profile = src.Bytes(h.profileOffset, h.profileSize);
    // A stream that ends first has no profile; one whose read function failed fails.
    if (profile == nullptr && (src.Failure() == Status::CannotOpen || src.Failure() == Status::InvalidArgument))
      return src.Failure();
    ProfileTransform late;
    const bool usable = profile != nullptr && late.Make(h, profile, h.profileSize, transformPixels);
    ClearReason();
    Palette converted = decoded;
    if (usable && hasPalette) late.Apply(reinterpret_cast<std::uint8_t*>(converted.rgba), 256);
    output.Finish(usable && !hasPalette ? &late : nullptr, usable && hasPalette ? &decoded : nullptr,
                  usable && hasPalette ? &converted : nullptr, h.height);
  }
  return Status::Ok;
}

}  // namespace

Status DecodePixels(Source& src, const Parsed& parsed, const DecodeOptions& options, const Destination& out,
                    std::size_t pieceBytes) noexcept {
  // A stream whose bfOffBits points inside its headers, and that ends before the
  // pixel data read from after them does, is refused for its bfOffBits, as a file
  // of known size is; so is a compressed stream of no stated size.
  const Header& h = parsed.header;
  if (h.offsetInside && !src.SizeKnown() && IsCompressed(h.layout) && h.imageSize == 0) return OffsetInsideHeaders(h);
  const Status s = DecodeParsed(src, parsed, options, out, pieceBytes);
  if (s != Status::Truncated || !h.offsetInside) return s;
  ClearReason();
  return OffsetInsideHeaders(parsed.header);
}

Status DecodeSource(Source& src, unsigned char** pixels, int* width, int* height, bool flip,
                    const DecodeOptions& options, std::size_t pieceBytes) noexcept {
  ClearReason();
  Parsed parsed;
  if (Status s = Parse(src, options.maxPixels, parsed); s != Status::Ok) return s;
  const Header& h = parsed.header;
  if (pixels == nullptr) {
    if (width) *width = h.width;
    if (height) *height = h.height;
    return Status::Ok;
  }
  if (!ValidOptions(options)) return Fail(Status::InvalidArgument, "an unknown pixel format or alpha mode");

  if (Status s = CheckBeforeDecode(src, parsed, options.maxPixels); s != Status::Ok) return s;
  const std::size_t rowSize = MinStride(h.width, options.format);
  std::unique_ptr<std::uint8_t[]> block(NewBlock(rowSize * static_cast<std::size_t>(h.height), options.hugePages));
  if (!block) return Fail(Status::OutOfMemory, "no memory for %d x %d pixels", h.width, h.height);
  DecodeOptions o = options;
  o.topRowFirst = flip;
  const Destination out{block.get(), static_cast<std::ptrdiff_t>(rowSize)};
  if (Status s = DecodePixels(src, parsed, o, out, pieceBytes); s != Status::Ok) return s;

  *pixels = block.release();
  if (width) *width = h.width;
  if (height) *height = h.height;
  return Status::Ok;
}

}  // namespace orl::bmp
