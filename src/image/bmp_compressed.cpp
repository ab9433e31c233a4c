// The compressed kinds of pixel data, each decoded from its whole stream.
#include "bmp_format.h"

namespace orl::bmp {

// DecodeSource skips its check of the row bytes for these kinds and reads the stream whole. The
// list must match the cases of DecodeCompressed, where a kind without a case ends as Unsupported.
bool IsCompressed(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rle8:
    case PixelFormat::Rle4:
    case PixelFormat::Rle24:
    case PixelFormat::Huffman1D:
    case PixelFormat::Jpeg:
    case PixelFormat::Png:
      return true;
    default:
      return false;
  }
}

// Only JPEG and PNG use the header's imageSize, and only when it is not 0. With 1000 bytes
// available and an imageSize of 600, a PNG gets 600 and an RLE8 stream all 1000. On false, length
// is left unwritten and DecodeSource reports Truncated.
bool StreamLength(const Header& header, std::uint64_t available, std::size_t& length) {
  const bool sized = (header.format == PixelFormat::Jpeg || header.format == PixelFormat::Png) && header.imageSize > 0;
  if (sized && header.imageSize > available) return false;
  length = static_cast<std::size_t>(sized ? header.imageSize : available);
  return true;
}

Status DecodeCompressed(const Header& header, const std::uint8_t* stream, std::size_t size,
                        const Palette& palette, const RowTarget& target) {
  switch (header.format) {
    case PixelFormat::Rle8:
    case PixelFormat::Rle4:
    case PixelFormat::Rle24:
      return DecodeRle(header, stream, size, palette, target);
    case PixelFormat::Huffman1D:
      return DecodeHuffman(stream, size, palette, target);
    case PixelFormat::Jpeg:
      return DecodeJpeg(header, stream, size, target);
    case PixelFormat::Png:
      return DecodePng(header, stream, size, target);
    default:
      return Status::Unsupported;
  }
}

}  // namespace orl::bmp
