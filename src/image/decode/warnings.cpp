// The warnings of a picture: header fields that disagree with the file, and pixel
// data that the decoder clips, leaves unwritten or reads past the palette in.
#include "decode/warnings.h"

#include <orlevane/bmp_c.h>

#include <algorithm>

#include "common/byte_cursor.h"
#include "decode/palette.h"
#include "decode/row_decoders.h"
#include "io/source.h"

namespace orl::bmp {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
// Fields of the info header: planes and, from 40 bytes on, biSizeImage and biClrUsed.
constexpr std::size_t kPlanes = 12, kCorePlanes = 8, kSizeImage = 20, kClrUsed = 32;

std::uint32_t Field32(const Parsed& p, std::size_t at) { return at + 4 <= p.headSize ? LoadU32(p.head + at) : 0; }
std::uint32_t Field16(const Parsed& p, std::size_t at) { return at + 2 <= p.headSize ? LoadU16(p.head + at) : 0; }

// Where a run-length stream ends and what it did on the way.
struct Followed {
  std::uint32_t warnings = 0;
  std::uint64_t length = 0;  // the bytes up to its end of bitmap, or its last row's end
  bool complete = false;     // it reached the end of bitmap or its last row
};

// Follows a run-length stream as the decoder does, without writing: runs past a row's
// end or the picture's, pixels passed over, and indices past the palette's entries.
// One pass over the pairs, as tight as the decoder's own loop.
Followed FollowRle(const Header& h, const std::uint8_t* stream, std::size_t size) {
  const int bits = h.layout == Layout::Rle8 ? 8 : h.layout == Layout::Rle4 ? 4 : 24;
  const unsigned entries = h.paletteCount;
  const bool shortPalette = bits != 24 && entries < (1u << bits);
  Followed f;
  const std::uint8_t* p = stream;
  const std::uint8_t* const end = stream + size;
  std::int64_t x = 0, y = 0;
  const std::int64_t width = h.width, height = h.height;
  const auto advance = [&](std::int64_t n) {
    x += n;
    if (x > width) {
      f.warnings |= ORL_BMP_WARN_RLE_OVERRUN;
      x = width;
    }
  };
  while (y < height) {
    if (end - p < 2) return f;
    const unsigned count = p[0], value = p[1];
    p += 2;
    if (count > 0) {
      if (bits == 24) {
        if (end - p < 2) return f;
        p += 2;
      } else if (shortPalette && ((bits == 8 ? value : value >> 4) >= entries ||
                                  (bits == 4 && count > 1 && (value & 15) >= entries))) {
        f.warnings |= ORL_BMP_WARN_PALETTE_INDEX;
      }
      advance(count);
    } else if (value == 0) {  // end of line
      if (x < width) f.warnings |= ORL_BMP_WARN_UNWRITTEN;
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      if (y < height - 1 || x < width) f.warnings |= ORL_BMP_WARN_UNWRITTEN;
      f.length = static_cast<std::uint64_t>(p - stream);
      f.complete = true;
      return f;
    } else if (value == 2) {  // jump right and up: the pixels passed over are never written
      if (end - p < 2) return f;
      const unsigned dx = p[0], dy = p[1];
      p += 2;
      if (dx > 0 || dy > 0) f.warnings |= ORL_BMP_WARN_UNWRITTEN;
      advance(dx);
      y += dy;
      if (y >= height && (dx > 0 || dy > 0)) f.warnings |= ORL_BMP_WARN_RLE_OVERRUN;
    } else {  // an absolute run of `value` pixels, padded to an even number of bytes
      const std::size_t bytes = bits == 24 ? 3u * value : bits == 4 ? (value + 1u) / 2 : value;
      if (static_cast<std::size_t>(end - p) < bytes + (bytes & 1)) return f;
      for (unsigned k = 0; shortPalette && k < value; ++k) {
        if ((bits == 8 ? p[k] : (k & 1) ? p[k / 2] & 15u : p[k / 2] >> 4u) >= entries) {
          f.warnings |= ORL_BMP_WARN_PALETTE_INDEX;
          break;
        }
      }
      p += bytes + (bytes & 1);
      advance(value);
    }
  }
  // The last row ended: an end of bitmap may follow it.
  f.complete = true;
  if (end - p >= 2 && p[0] == 0 && p[1] == 1) p += 2;
  f.length = static_cast<std::uint64_t>(p - stream);
  return f;
}

// An index past the palette in uncompressed rows of a palette shorter than 2^bits.
bool IndexPastPalette(const Header& h, Source& source) {
  const std::uint64_t stride = StoredStride(h);
  const int bits = h.bitCount;
  const unsigned mask = (1u << bits) - 1;
  for (std::int64_t row = 0; row < h.height; ++row) {
    const std::uint8_t* p = source.Bytes(h.dataOffset + stride * static_cast<std::uint64_t>(row), static_cast<std::size_t>(stride));
    if (p == nullptr) return false;
    for (std::int64_t x = 0; x < h.width; ++x) {
      const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
      const unsigned index = (p[bit / 8] >> (8 - bits - bit % 8)) & mask;
      if (index >= h.paletteCount) return true;
    }
  }
  return false;
}

}  // namespace

std::uint32_t FindWarnings(Source& source, const Parsed& parsed, bool fileHeader, bool followData) noexcept {
  const Header& h = parsed.header;
  const std::size_t base = fileHeader ? kFileHeaderSize : 0;
  const bool core = h.kind == HeaderKind::Os2v1;
  const bool embedded = h.layout == Layout::Jpeg || h.layout == Layout::Png;
  std::uint32_t w = 0;
  if (Field16(parsed, base + (core ? kCorePlanes : kPlanes)) != 1) w |= ORL_BMP_WARN_PLANES;
  const bool known = source.SizeKnown();
  const std::uint64_t size = source.Size();
  if (fileHeader && known && Field32(parsed, 2) != size) w |= ORL_BMP_WARN_FILE_SIZE;
  // bfOffBits inside the headers or the palette: the pixels were taken from after them.
  if (fileHeader && Field32(parsed, 10) != h.dataOffset) w |= ORL_BMP_WARN_OFFSET;
  const bool palette = HasPalette(h.layout);
  const std::uint32_t clrUsed = core ? 0 : Field32(parsed, base + kClrUsed);
  if (palette && h.bitCount < 32 && clrUsed > (std::uint32_t{1} << h.bitCount)) w |= ORL_BMP_WARN_PALETTE_SIZE;

  // Where the pixel data ends: its rows, or the end of a run-length stream.
  const bool compressed = IsCompressed(h.layout);
  const std::uint64_t rowsBytes = StoredStride(h) * static_cast<std::uint64_t>(h.height);
  std::uint64_t dataEnd = compressed ? 0 : h.dataOffset + rowsBytes;
  const bool runLength = h.layout == Layout::Rle8 || h.layout == Layout::Rle4 || h.layout == Layout::Rle24;
  std::uint64_t streamLength = 0;
  if (followData && known && h.width > 0 && h.height > 0 && h.dataOffset < size) {
    if (runLength) {
      const auto available = static_cast<std::size_t>(size - h.dataOffset);
      const std::uint8_t* stream = source.Bytes(h.dataOffset, available);
      if (stream != nullptr) {
        const Followed f = FollowRle(h, stream, available);
        w |= f.warnings;
        if (f.complete) streamLength = f.length;
      }
    } else if (palette && !compressed && h.bitCount <= 8 && h.paletteCount < (1u << h.bitCount) &&
               IndexPastPalette(h, source)) {
      w |= ORL_BMP_WARN_PALETTE_INDEX;
    }
  }
  if (streamLength > 0) dataEnd = h.dataOffset + streamLength;

  // biSizeImage: the rows' bytes or 0 for uncompressed rows, the stream's length for
  // a run-length one. An icon's counts its mask too, and is not looked at.
  const std::uint32_t sizeImage = core ? 0 : Field32(parsed, base + kSizeImage);
  if (!parsed.iconMask && !embedded) {
    if (!compressed && sizeImage != 0 && sizeImage != rowsBytes) w |= ORL_BMP_WARN_IMAGE_SIZE;
    if (streamLength > 0 && sizeImage != streamLength) w |= ORL_BMP_WARN_IMAGE_SIZE;
  }
  // Bytes after the pixel data and the profile, in a file whose data's end is known.
  if (fileHeader && known && dataEnd > 0) {
    const std::uint64_t end = std::max(dataEnd, h.profileSize > 0 ? h.profileOffset + h.profileSize : 0);
    if (size > end) w |= ORL_BMP_WARN_TRAILING;
  }
  return w;
}

const char* WarningName(std::uint32_t bit) noexcept {
  switch (bit) {
    case ORL_BMP_WARN_PLANES: return "planes";
    case ORL_BMP_WARN_FILE_SIZE: return "file-size";
    case ORL_BMP_WARN_PALETTE_INDEX: return "palette-index";
    case ORL_BMP_WARN_RLE_OVERRUN: return "rle-overrun";
    case ORL_BMP_WARN_UNWRITTEN: return "unwritten";
    case ORL_BMP_WARN_TRAILING: return "trailing";
    case ORL_BMP_WARN_PALETTE_SIZE: return "palette-size";
    case ORL_BMP_WARN_IMAGE_SIZE: return "image-size";
    case ORL_BMP_WARN_OFFSET: return "offset";
    default: return nullptr;
  }
}

}  // namespace orl::bmp
