// An icon's entry that is a PNG stream: its size and bit depth from the stream's
// header chunk, for the entry's description; its pixels are decoded as embedded
// PNG data (decode/png.cpp).
#include <algorithm>
#include <cstring>

#include "common/byte_cursor.h"
#include "common/bmp_constants.h"
#include "common/reason.h"
#include "container/container.h"
#include "decode/row_decoders.h"

namespace orl::bmp {

Status ParsePngEntry(const std::uint8_t* data, std::size_t size, std::uint64_t entrySize, std::uint64_t maxPixels,
                     Header& h) {
  // The signature, then the IHDR chunk: length 13, its type, width, height, bit
  // depth, colour type.
  if (size < 26) return Fail(Status::Truncated, "the PNG stream of an icon ends in its header");
  if (LoadBigU32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return Fail(Status::BadHeader, "the PNG stream of an icon does not begin with its header chunk");
  const std::uint32_t width = LoadBigU32(data + 16), height = LoadBigU32(data + 20);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    return Fail(Status::BadHeader, "a PNG stream of %u x %u pixels", width, height);
  h = Header{};
  h.layout = Layout::Png;
  h.compression = kCompressionPng;
  h.width = static_cast<std::int32_t>(width);
  h.height = static_cast<std::int32_t>(height);
  h.topDown = true;
  // Bits a pixel: the depth times the channels of the colour type.
  const unsigned depth = data[24], type = data[25];
  const unsigned channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  h.bitCount = static_cast<std::uint16_t>(depth * channels);
  h.imageSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(entrySize, UINT32_MAX));
  h.maxPixels = maxPixels;
  if (!CanDecode(Layout::Png)) return Fail(Status::Unsupported, "this build reads no PNG pictures");
  if (Pixels(h) > maxPixels)
    return Fail(Status::TooLarge, "%u x %u pixels, more than the %llu accepted", width, height,
                static_cast<unsigned long long>(maxPixels));
  return Status::Ok;
}

}  // namespace orl::bmp
