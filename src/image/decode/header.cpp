// The file header and the info header: the picture's description, checked, before
// any pixel is looked at.
#include <orlevane/bmp.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/bmp_constants.h"
#include "common/byte_cursor.h"
#include "common/reason.h"
#include "decode/header.h"
#include "decode/palette.h"
#include "decode/row_decoders.h"

namespace orl::bmp {
namespace {

constexpr std::size_t kFileHeaderSize = 14, kMaxInfoHeaderSize = 124;

// Offsets inside the info header (Windows layout; OS/2 2.x shares its first 40 bytes).
constexpr std::size_t kWidth = 4, kHeight = 8, kBitCount = 14, kCompressionAt = 16, kSizeImage = 20;
constexpr std::size_t kXPelsPerMeter = 24, kYPelsPerMeter = 28, kClrUsed = 32;
// The 124-byte header: the colour space, the intent, and the embedded profile
// (its offset counted from the start of the info header).
constexpr std::size_t kCsType = 56, kIntent = 108, kProfileData = 112, kProfileSize = 116;
// OS/2 1.x.
constexpr std::size_t kCoreWidth = 4, kCoreHeight = 6, kCoreBitCount = 10;
// The red, green and blue masks in a 52-byte header on, and an alpha mask from 56
// bytes on.
constexpr std::size_t kMasks = 40, kAlphaMask = 52;

bool KindFromSize(std::uint32_t size, HeaderKind& kind) {
  switch (size) {
    case 12: kind = HeaderKind::Os2v1; return true;
    case 16:
    case 64: kind = HeaderKind::Os2v2; return true;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: kind = HeaderKind::Windows; return true;
    default: return false;
  }
}

// OS/2 2.x compression 3 and 4: a compressed stream. Like a run-length stream it is
// read from its first stored row on: the bottom row, or the top one under a negative
// height (jumps then move down the picture).
Status ChooseOs2Format(Header& h) {
  if (h.compression == kCompressionOs2Huffman1D && h.bitCount == 1) h.layout = Layout::Huffman1D;
  else if (h.compression == kCompressionOs2Rle24 && h.bitCount == 24) h.layout = Layout::Rle24;
  else return Fail(Status::Unsupported, "OS/2 compression %u with %u bits per pixel", h.compression, h.bitCount);
  return Status::Ok;
}

Status ChooseFormat(Header& h) {
  if (h.kind == HeaderKind::Os2v2 && (h.compression == kCompressionOs2Huffman1D || h.compression == kCompressionOs2Rle24))
    return ChooseOs2Format(h);
  switch (h.compression) {
    case kCompressionRgb:
      switch (h.bitCount) {
        case 1: h.layout = Layout::Indexed1; return Status::Ok;
        case 2: h.layout = Layout::Indexed2; return Status::Ok;
        case 4: h.layout = Layout::Indexed4; return Status::Ok;
        case 8: h.layout = Layout::Indexed8; return Status::Ok;
        case 16:
          // Uncompressed 16-bit pixels are 5-5-5, the top bit unused.
          h.layout = Layout::BitFields16;
          h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
          return Status::Ok;
        case 24: h.layout = Layout::Bgr24; return Status::Ok;
        case 32: h.layout = Layout::Bgrx32; return Status::Ok;
        case 64:
          if (h.kind != HeaderKind::Windows) return Fail(Status::Unsupported, "64 bits per pixel under an OS/2 header");
          h.layout = Layout::Rgba64;
          return Status::Ok;
        default: return Fail(Status::Unsupported, "%u bits per pixel", h.bitCount);
      }
    case kCompressionRle8:
    case kCompressionRle4:
      // The stream indexes the palette whatever the bit count, but there must be one.
      if (h.bitCount == 0 || h.bitCount > 8)
        return Fail(Status::Unsupported, "run-length compression with %u bits per pixel", h.bitCount);
      h.layout = h.compression == kCompressionRle8 ? Layout::Rle8 : Layout::Rle4;
      return Status::Ok;
    case kCompressionBitFields:
    case kCompressionAlphaBitFields:
      // Bit fields are Windows only.
      if (h.kind != HeaderKind::Windows) return Fail(Status::Unsupported, "bit fields under an OS/2 header");
      if (h.bitCount == 16) h.layout = Layout::BitFields16;
      else if (h.bitCount == 32) h.layout = Layout::BitFields32;
      else return Fail(Status::Unsupported, "bit fields with %u bits per pixel", h.bitCount);
      return Status::Ok;
    case kCompressionJpeg:
    case kCompressionPng:
      // A whole JPEG or PNG picture of the header's size; the bit count is the stream's.
      if (h.kind != HeaderKind::Windows) return Fail(Status::Unsupported, "JPEG or PNG data under an OS/2 header");
      h.layout = h.compression == kCompressionJpeg ? Layout::Jpeg : Layout::Png;
      if (!CanDecode(h.layout))
        return Fail(Status::Unsupported, "this build reads no %s pixel data", h.compression == kCompressionJpeg ? "JPEG" : "PNG");
      // No JPEG or PNG picture is empty.
      if (h.width == 0 || h.height == 0) return Fail(Status::BadHeader, "an empty JPEG or PNG picture");
      // The stream's rows run top row first whatever the sign of the height.
      h.topDown = true;
      return Status::Ok;
    default:
      // Any other compression.
      return Fail(Status::Unsupported, "compression %u", h.compression);
  }
}

// A mask is 0 or one run of set bits within the pixel.
bool MaskValid(std::uint32_t m, std::uint16_t bitCount) {
  const std::uint64_t pixelBits = (std::uint64_t{1} << bitCount) - 1;
  const std::uint32_t run = m == 0 ? 0 : m >> std::countr_zero(m);
  return m <= pixelBits && (run & (run + 1)) == 0;
}

// Each colour mask is valid and no two share a bit; they need not touch.
bool MasksValid(const std::uint32_t (&masks)[3], std::uint16_t bitCount) {
  for (std::uint32_t m : masks)
    if (!MaskValid(m, bitCount)) return false;
  return (masks[0] & masks[1]) == 0 && (masks[0] & masks[2]) == 0 && (masks[1] & masks[2]) == 0;
}


// The info header at data[base] and what follows it. `packed`: a DIB without a file
// header, whose palette and masks follow the header and whose pixels follow them;
// otherwise h.dataOffset already holds bfOffBits. `icon`: an icon's DIB, whose
// height covers the picture and its AND mask.
Status ParseInfo(const std::uint8_t* data, std::size_t size, std::size_t base, std::uint32_t headerSize,
                 std::uint64_t maxPixels, DibKind dib, Header& h) {
  ByteCursor in(data, size);
  if (!KindFromSize(headerSize, h.kind)) return Fail(Status::BadHeader, "an info header of %u bytes", headerSize);
  if (size - base < headerSize)
    return Fail(Status::Truncated, "the file ends inside its %u-byte info header", headerSize);
  h.headerSize = headerSize;

  // Fields past the declared size read as 0.
  std::uint8_t info[kMaxInfoHeaderSize] = {};
  std::memcpy(info, data + base, std::min<std::size_t>(headerSize, sizeof info));

  std::uint32_t clrUsed = 0;
  if (h.kind == HeaderKind::Os2v1) {
    h.width = LoadU16(info + kCoreWidth);
    h.height = LoadU16(info + kCoreHeight);
    h.bitCount = LoadU16(info + kCoreBitCount);
    h.paletteEntrySize = 3;
  } else {
    h.width = LoadI32(info + kWidth);
    std::int32_t height = LoadI32(info + kHeight);
    h.bitCount = LoadU16(info + kBitCount);
    h.compression = LoadU32(info + kCompressionAt);
    clrUsed = LoadU32(info + kClrUsed);
    h.imageSize = LoadU32(info + kSizeImage);
    h.xPixelsPerMetre = LoadI32(info + kXPelsPerMeter);
    h.yPixelsPerMetre = LoadI32(info + kYPelsPerMeter);
    if (h.width < 0) return Fail(Status::BadHeader, "a negative width (%d)", h.width);
    if (height == INT32_MIN) return Fail(Status::BadHeader, "a height of -2^31");
    // A negative height stores the rows top row first.
    h.topDown = height < 0;
    h.negativeHeight = height < 0;
    h.height = h.topDown ? -height : height;
  }
  // An icon's rows are the picture's, then as many of its AND mask.
  if (dib == DibKind::Icon) h.height /= 2;

  if (headerSize >= 108) h.colourSpace = LoadU32(info + kCsType);
  if (headerSize >= 124) h.intent = LoadU32(info + kIntent);
  if (headerSize >= 124 && h.colourSpace == kColourSpaceEmbedded) {
    h.profileOffset = base + std::uint64_t{LoadU32(info + kProfileData)};
    h.profileSize = LoadU32(info + kProfileSize);
  }

  h.maxPixels = maxPixels;
  if (Status s = ChooseFormat(h); s != Status::Ok) return s;
  if (dib == DibKind::Icon && IsCompressed(h.layout))
    return Fail(Status::Unsupported, "compression %u in an icon's picture", h.compression);
  if (Status s = CheckPixelLimit(h, maxPixels); s != Status::Ok) return s;

  // Bit-field masks are in the header from 52 bytes on (and an alpha mask from 56);
  // a 40-byte header is followed by them (with an alpha mask for compression 6).
  std::uint32_t headersEnd = static_cast<std::uint32_t>(base) + headerSize;
  if (h.kind == HeaderKind::Windows && (h.compression == kCompressionBitFields || h.compression == kCompressionAlphaBitFields)) {
    std::uint32_t alpha = 0;
    if (headerSize == 40) {
      const bool withAlpha = h.compression == kCompressionAlphaBitFields;
      if (!in.Seek(headersEnd) || !in.U32(h.masks[0]) || !in.U32(h.masks[1]) || !in.U32(h.masks[2]) ||
          (withAlpha && !in.U32(alpha)))
        return Fail(Status::Truncated, "the file ends inside the bit-field masks after the header");
      headersEnd += withAlpha ? 16 : 12;
    } else {
      for (std::size_t i = 0; i < 3; ++i) h.masks[i] = LoadU32(info + kMasks + 4 * i);
      if (headerSize >= 56) alpha = LoadU32(info + kAlphaMask);
    }
    const std::uint32_t colours[3] = {h.masks[0], h.masks[1], h.masks[2]};
    if (!MasksValid(colours, h.bitCount))
      return Fail(Status::BadHeader, "bit-field masks %08X %08X %08X that overlap, have gaps or pass %u bits",
                  h.masks[0], h.masks[1], h.masks[2], h.bitCount);
    // An alpha mask that is not one run of bits within the pixel, or that shares a
    // bit with a colour mask, gives no alpha.
    if (alpha != 0 && MaskValid(alpha, h.bitCount) && (alpha & (h.masks[0] | h.masks[1] | h.masks[2])) == 0)
      h.masks[3] = alpha;
    // The usual layout takes the fast path of uncompressed 32-bit pixels.
    if (h.layout == Layout::BitFields32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF &&
        (h.masks[3] == 0 || h.masks[3] == 0xFF000000u))
      h.layout = Layout::Bgrx32;
  }

  const std::uint32_t most = HasPalette(h.layout) ? std::uint32_t{1} << h.bitCount : 0;
  if (dib != DibKind::File) {
    // A packed DIB's pixels follow its colour table: all biClrUsed entries, also
    // past the 2^bits a palette picture uses, or above 8 bits those some writers
    // store for displays of 256 colours.
    std::uint64_t entries = most;
    if (h.kind != HeaderKind::Os2v1 && clrUsed != 0) entries = clrUsed;
    const std::uint64_t end = headersEnd + entries * h.paletteEntrySize;
    if (end > UINT32_MAX) return Fail(Status::BadHeader, "a colour table of %u entries", clrUsed);
    h.dataOffset = static_cast<std::uint32_t>(end);
  }

  // The palette follows the headers; the pixel data starts at bfOffBits, which may
  // leave a gap after the palette. One that reaches back into them is taken to mean
  // the byte right after them, when the file holds the whole pixel data from there
  // (SettleDataOffset); the OS/2 1.x palette is what lies before bfOffBits, so
  // there it must not.
  h.headersEnd = headersEnd;
  if (HasPalette(h.layout)) {
    h.paletteOffset = headersEnd;
    if (h.kind == HeaderKind::Os2v1) {
      if (h.dataOffset < headersEnd) return OffsetInsideHeaders(h);
      // The OS/2 1.x header has no entry count: the palette is what fits before the pixels.
      h.paletteCount = std::min((h.dataOffset - headersEnd) / 3, most);
    } else {
      h.paletteCount = clrUsed == 0 ? most : std::min(clrUsed, most);
    }
  }
  const std::uint64_t pixelsFrom = headersEnd + std::uint64_t{h.paletteCount} * h.paletteEntrySize;
  if (h.dataOffset < pixelsFrom) {
    h.storedOffset = h.dataOffset;
    h.offsetInside = true;
    h.dataOffset = static_cast<std::uint32_t>(pixelsFrom);
  }
  return Status::Ok;
}

}  // namespace

Status OffsetInsideHeaders(const Header& h) {
  const std::uint32_t offset = h.offsetInside ? h.storedOffset : h.dataOffset;
  if (offset < h.headersEnd)
    return Fail(Status::BadHeader, "bfOffBits %u lies inside the %u bytes of headers", offset, h.headersEnd);
  return Fail(Status::BadHeader, "bfOffBits %u lies inside the palette of %u entries", offset, h.paletteCount);
}

Status SettleDataOffset(const Header& h, std::uint64_t fileSize) {
  if (!h.offsetInside) return Status::Ok;
  const std::uint64_t available = fileSize > h.dataOffset ? fileSize - h.dataOffset : 0;
  if (IsCompressed(h.layout)) {
    // A compressed stream's end is known only from biSizeImage.
    if (h.imageSize != 0 && available >= h.imageSize) return Status::Ok;
  } else if (available >= StoredBytes(h)) {
    return Status::Ok;
  }
  return OffsetInsideHeaders(h);
}

Status ParseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, Header& h) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return Fail(Status::NotBmp, "the file does not begin with \"BM\"");
  ByteCursor in(data, size);
  std::uint32_t headerSize = 0;
  if (size < kFileHeaderSize)
    return Fail(Status::Truncated, "the file ends inside its %zu-byte file header (%zu bytes)", kFileHeaderSize, size);
  if (!in.Seek(10) || !in.U32(h.dataOffset) || !in.U32(headerSize))
    return Fail(Status::Truncated, "the %zu-byte file ends inside the size of its info header", size);
  return ParseInfo(data, size, kFileHeaderSize, headerSize, maxPixels, DibKind::File, h);
}

Status ParseDib(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, DibKind kind, Header& h) {
  if (size < 4) return Fail(Status::Truncated, "the file ends inside the size of its info header");
  return ParseInfo(data, size, 0, LoadU32(data), maxPixels, kind, h);
}

bool PlausibleDib(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return false;
  const std::uint32_t headerSize = LoadU32(data);
  HeaderKind kind;
  if (!KindFromSize(headerSize, kind)) return false;
  std::uint16_t planes = 0, bits = 0;
  std::uint32_t compression = 0;
  if (kind == HeaderKind::Os2v1) {
    if (size < 12) return false;
    planes = LoadU16(data + 8);
    bits = LoadU16(data + kCoreBitCount);
  } else {
    if (size < 16 || (headerSize >= 20 && size < 20)) return false;
    planes = LoadU16(data + 12);
    bits = LoadU16(data + kBitCount);
    if (headerSize >= 20) compression = LoadU32(data + kCompressionAt);
  }
  const bool knownBits = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                         bits == 32 || bits == 64 || (bits == 0 && (compression == kCompressionJpeg || compression == kCompressionPng));
  return planes == 1 && knownBits && compression <= kCompressionAlphaBitFields;
}

Status CheckPixelLimit(const Header& h, std::uint64_t maxPixels) {
  if (Pixels(h) <= maxPixels) return Status::Ok;
  return Fail(Status::TooLarge, "%d x %d pixels, more than the %llu accepted", h.width, h.height,
              static_cast<unsigned long long>(maxPixels));
}

bool CarriesAlpha(const Header& h) {
  switch (h.layout) {
    case Layout::Bgrx32: return h.compression == kCompressionRgb || h.masks[3] != 0;
    case Layout::BitFields16:
    case Layout::BitFields32: return h.masks[3] != 0;
    case Layout::Rgba64:
    case Layout::Png: return true;
    default: return false;
  }
}

}  // namespace orl::bmp
