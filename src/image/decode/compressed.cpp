// The compressed kinds of pixel data, each decoded from its whole stream.
#include "decode/row_decoders.h"

namespace orl::bmp {

// Tells compressed layouts from uncompressed ones, sizes a compressed stream and hands it to the
// decoder for its layout. The header parse uses the same test to refuse compressed icon pictures.
bool IsCompressed(Layout layout) {
  switch (layout) {
    case Layout::Rle8:
    case Layout::Rle4:
    case Layout::Rle24:
    case Layout::Huffman1D:
    case Layout::Jpeg:
    case Layout::Png:
      return true;
    default:
      return false;
  }
}

bool StreamLength(const Header& header, std::uint64_t available, std::size_t& length) {
  // Only JPEG and PNG go by a nonzero imageSize: with 500 bytes available and an imageSize of 300,
  // Jpeg gets 300 and Rle8 all 500.
  const bool sized = (header.layout == Layout::Jpeg || header.layout == Layout::Png) && header.imageSize > 0;
  // On failure `length` is left as it was.
  if (sized && header.imageSize > available) return false;
  length = static_cast<std::size_t>(sized ? header.imageSize : available);
  return true;
}

Status DecodeCompressed(const Header& header, const std::uint8_t* stream, std::size_t size,
                        const Palette& palette, const RowTarget& target) {
  switch (header.layout) {
    case Layout::Rle8:
    case Layout::Rle4:
    case Layout::Rle24:
      return DecodeRle(header, stream, size, palette, target);
    case Layout::Huffman1D:
      return DecodeHuffman(stream, size, palette, target);
    case Layout::Jpeg:
      return DecodeJpeg(header, stream, size, target);
    case Layout::Png:
      return DecodePng(header, stream, size, target);
    // The layouts for which IsCompressed is false end here.
    default:
      return Status::Unsupported;
  }
}

}  // namespace orl::bmp
