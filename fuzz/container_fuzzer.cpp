// libFuzzer target: DIBs, icons and cursors. The last entry of an icon or cursor
// (the one a file of one entry decodes by default; an animated cursor's last step),
// and a DIB, from memory and from a stream of single bytes, with the file's alpha:
// the same description, status and pixels.
#include <cstdint>
#include <cstring>
#include <memory>

#include <orlevane/bmp.h>
#include "fuzz_common.h"

namespace {

using orl::fuzz::kMaxFuzzPixels;
using orl::fuzz::OneByteStream;

// The last entry, from memory and from a stream of single bytes.
void CheckLastEntry(const std::uint8_t* data, std::size_t size) {
  using namespace orl::bmp;
  Decoder memory = Decoder::OpenMemory(data, size);
  Info info;
  // BMP files are the other targets' inputs.
  if (memory.ReadInfo(info) != Status::Ok || std::strcmp(info.container, "bmp") == 0) return;
  const int last = static_cast<int>(info.images) - 1;
  OneByteStream stream{data, size};
  Decoder streamed = Decoder::OpenStream(OneByteStream::Read, &stream);
  Info entry, streamedEntry;
  const Status described = memory.ReadImageInfo(last, entry);
  CHECK(streamed.ReadImageInfo(last, streamedEntry) == described);
  if (described != Status::Ok) return;
  CHECK(entry.width == streamedEntry.width && entry.height == streamedEntry.height);
  CHECK(entry.dataOffset == streamedEntry.dataOffset && entry.hotspotX == streamedEntry.hotspotX);
  if (static_cast<std::uint64_t>(entry.width) * static_cast<std::uint64_t>(entry.height) > kMaxFuzzPixels) return;
  const std::size_t bytes = static_cast<std::size_t>(entry.width) * static_cast<std::size_t>(entry.height) * 4;
  std::unique_ptr<std::uint8_t[]> a(new std::uint8_t[bytes + 1]), b(new std::uint8_t[bytes + 1]);
  DecodeOptions options;
  options.alpha = Alpha::Straight;
  options.imageIndex = last;
  options.maxPixels = kMaxFuzzPixels;
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(entry.width) * 4;
  const Status got = memory.Decode(options, a.get(), stride, bytes + 1);
  CHECK(streamed.Decode(options, b.get(), stride, bytes + 1) == got);
  if (got == Status::Ok) CHECK(std::memcmp(a.get(), b.get(), bytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckLastEntry(data, size);
  return 0;
}
