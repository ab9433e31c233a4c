// What a file is, from its first bytes: a BMP file, a DIB without its file header,
// an icon, a cursor or an animated cursor.
#include "common/byte_cursor.h"
#include "container/container.h"

namespace orl::bmp {

const char* ContainerName(Container container) {
  switch (container) {
    case Container::Bmp: return "bmp";
    case Container::Dib: return "dib";
    case Container::Ico: return "ico";
    case Container::Cur: return "cur";
    case Container::Ani: return "ani";
  }
  return "";
}

Container Recognise(const std::uint8_t* head, std::size_t size) {
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') return Container::Bmp;
  if (size >= IconFile::kHeaderBytes && LoadU16(head) == 0) {
    const std::uint16_t type = LoadU16(head + 2), count = LoadU16(head + 4);
    if ((type == 1 || type == 2) && count >= 1 && count <= IconFile::kMaxEntries)
      return type == 1 ? Container::Ico : Container::Cur;
  }
  if (IsAniSignature(head, size)) return Container::Ani;
  if (PlausibleDib(head, size)) return Container::Dib;
  return Container::Bmp;
}

}  // namespace orl::bmp
