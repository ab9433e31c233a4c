// What a PNG stream's chunks before its image data would cost libpng. It inflates
// every compressed text chunk it meets there (zTXt, and iTXt with its compression
// flag set), up to 8 MB each, and drops the text again; a thousand of them take
// tens of seconds whatever the picture. A real stream has a few. And it allocates
// and clears a buffer of a chunk's declared length (up to 2 GiB) before it finds
// that the stream ends sooner.
#include "common/byte_cursor.h"
#include "common/reason.h"
#include "decode/embedded.h"

namespace orl::bmp {
namespace {

bool Is(const std::uint8_t* type, const char (&name)[5]) {
  return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

}  // namespace

Status CheckPngChunks(const std::uint8_t* stream, std::size_t size) {
  std::uint32_t compressed = 0;
  // The signature, then chunks of a length, a type, the data and a CRC.
  for (std::size_t at = 8; at <= size && size - at >= 8;) {
    const std::uint32_t length = LoadBigU32(stream + at);
    const std::uint8_t* type = stream + at + 4;
    if (Is(type, "IDAT")) break;
    if (size - at < 12 || length > size - at - 12)
      return Fail(Status::Truncated, "a PNG chunk of %u bytes runs past the end of the stream", length);
    // iTXt: a keyword ending in 0, then the compression flag.
    bool inflates = Is(type, "zTXt");
    if (Is(type, "iTXt")) {
      const std::uint8_t* data = type + 4;
      std::uint32_t keyword = 0;
      while (keyword < length && data[keyword] != 0) ++keyword;
      inflates = keyword + 1 < length && data[keyword + 1] != 0;
    }
    if (inflates && ++compressed > kMaxPngCompressedChunks)
      return Fail(Status::TooLarge, "the PNG stream has more than %u compressed text chunks before its image data",
                  kMaxPngCompressedChunks);
    at += 12 + std::size_t{length};
  }
  return Status::Ok;
}

}  // namespace orl::bmp
