// The decode itself: headers and palette from one small read, then the pixel data
// from whichever source, into a new block.
#include <orlevane/bmp.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "bmp_format.h"
#include "bmp_source.h"

namespace orl::bmp {

Status DecodeSource(Source& src, unsigned char** pixels, int* width, int* height, bool flip,
                    const DecodeOptions& options, std::size_t pieceBytes) noexcept {
  // The headers, the masks and the palette lie within the first kHeadBytes of the
  // file: one small read takes them all.
  const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(src.Size(), kHeadBytes));
  const std::uint8_t* head = src.Bytes(0, headSize);
  if (head == nullptr && headSize > 0) return src.Failure();
  Header h;
  if (Status s = ParseHeader(head, headSize, options.maxPixels, h); s != Status::Ok) return s;
  if (pixels == nullptr) {
    if (width) *width = h.width;
    if (height) *height = h.height;
    return Status::Ok;
  }

  if (h.paletteOffset + std::uint64_t{h.paletteCount} * h.paletteEntrySize > headSize)
    return Status::Truncated;
  Palette palette;
  ExpandPalette(h, head, palette);  // before the next read reuses the head's bytes

  // Rows are padded to a multiple of 4 bytes. Only the last row's padding may be
  // missing from the file.
  const std::uint64_t size = src.Size();
  const std::uint64_t rowBits = std::uint64_t{h.bitCount} * static_cast<std::uint64_t>(h.width);
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const bool compressed = IsCompressed(h.layout);
  if (h.width > 0 && h.height > 0 && !compressed) {
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(h.height - 1) + (rowBits + 7) / 8;
    if (h.dataOffset > size || size - h.dataOffset < needed) return Status::Truncated;
  }
  const bool hasProfile = h.profileSize > 0 && h.profileSize <= kMaxProfileBytes && h.profileOffset <= size &&
                          size - h.profileOffset >= h.profileSize;

  // A palette picture's colours are converted once, in the palette.
  if (hasProfile && HasPalette(h.layout)) {
    const std::uint8_t* profile = src.Bytes(h.profileOffset, h.profileSize);
    if (profile == nullptr) return src.Failure();
    ConvertToSrgb(h, profile, h.profileSize, reinterpret_cast<std::uint8_t*>(palette.rgba), 256);
  }

  const std::size_t rowSize = static_cast<std::size_t>(h.width) * 4;
  const std::size_t pictureBytes = rowSize * static_cast<std::size_t>(h.height);
  std::unique_ptr<std::uint8_t[]> out(NewBlock(pictureBytes, options.hugePages));
  if (!out) return Status::OutOfMemory;

  // The file's first row is the picture's bottom row unless the rows are stored top
  // down; the decoded image holds the bottom row first unless `flip`.
  RowTarget target;
  target.width = h.width;
  target.height = h.height;
  const bool sameOrder = h.topDown == flip;
  target.first = sameOrder || h.height == 0 ? out.get() : out.get() + rowSize * static_cast<std::size_t>(h.height - 1);
  target.step = sameOrder ? static_cast<std::ptrdiff_t>(rowSize) : -static_cast<std::ptrdiff_t>(rowSize);

  if (h.width > 0 && h.height > 0) {
    Status s = Status::Ok;
    if (compressed) {
      // A compressed stream runs from the data offset to the end of the file and is
      // read whole: it is small next to the picture it makes.
      const std::uint64_t start = std::min<std::uint64_t>(h.dataOffset, size);
      std::size_t length = 0;
      const std::uint8_t* stream = nullptr;
      if (!StreamLength(h, size - start, length)) {
        s = Status::Truncated;
      } else if ((stream = src.Bytes(start, length)) == nullptr) {
        s = src.Failure();
      } else {
        s = DecodeCompressed(h, stream, length, palette, target);
      }
    } else {
      s = DecodeUncompressed(h, src, h.dataOffset, static_cast<std::size_t>(stride), palette, target, pieceBytes);
    }
    if (s != Status::Ok) return s;
  }

  if (hasProfile && !HasPalette(h.layout)) {
    const std::uint8_t* profile = src.Bytes(h.profileOffset, h.profileSize);
    if (profile == nullptr) return src.Failure();
    ConvertToSrgb(h, profile, h.profileSize, out.get(), pictureBytes / 4);
  }

  *pixels = out.release();
  if (width) *width = h.width;
  if (height) *height = h.height;
  return Status::Ok;
}

Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
              int* height, bool flip) noexcept {
  return Decode(data, size, pixels, width, height, flip, DecodeOptions{});
}

Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
              int* height, bool flip, const DecodeOptions& options) noexcept {
  // The bytes are all there already: the rows are taken in one piece.
  MemorySource source(data, size);
  return DecodeSource(source, pixels, width, height, flip, options, SIZE_MAX);
}

}  // namespace orl::bmp
