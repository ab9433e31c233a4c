// A picture's headers read from its source: the first bytes in one small read,
// then the parse of a BMP file, a DIB or an icon's entry.
#include <cstring>

#include "common/bmp_constants.h"
#include "common/reason.h"
#include "container/container.h"
#include "decode/header.h"
#include "io/source.h"

namespace orl::bmp {

Status Parse(Source& src, std::uint64_t maxPixels, Parsed& parsed) noexcept {
  // The headers, the masks and the palette lie within the first kHeadBytes of the
  // file: one small read takes them all.
  std::size_t got = 0;
  const std::uint8_t* head = src.Head(kHeadBytes, got);
  if (head == nullptr && src.Failure() != Status::Ok) return src.Failure();
  if (got > 0) std::memcpy(parsed.head, head, got);
  parsed.headSize = got;
  if (got == 0) return Fail(Status::NotBmp, "the file is empty");
  if (Status s = ParseHeader(parsed.head, got, maxPixels, parsed.header); s != Status::Ok) return s;
  // A stream's size is known only at its end: a decode from it settles the offset.
  return src.SizeKnown() ? SettleDataOffset(parsed.header, src.Size()) : Status::Ok;
}

Status ParsePacked(Source& src, std::uint64_t maxPixels, DibKind kind, Parsed& parsed) noexcept {
  std::size_t got = 0;
  const std::uint8_t* head = src.Head(kHeadBytes, got);
  if (head == nullptr && src.Failure() != Status::Ok) return src.Failure();
  if (got > 0) std::memcpy(parsed.head, head, got);
  parsed.headSize = got;
  parsed.header = Header{};
  parsed.iconMask = false;
  if (kind == DibKind::Icon && IsPngSignature(parsed.head, got))
    return ParsePngEntry(parsed.head, got, src.Size(), maxPixels, parsed.header);
  parsed.iconMask = kind == DibKind::Icon;
  return ParseDib(parsed.head, got, maxPixels, kind, parsed.header);
}

}  // namespace orl::bmp
