// Every seed file (one of each kind the decoder reads, fuzz/seed_files.h; DIBs, icons
// and cursors through the decoder class, the rest as LoadBMP reads them) cut at
// every length, and with every byte outside its palette changed to a few values:
// each gives 0 or 1 and never a fault. Each version is decoded from a heap block of
// exactly its size, so that under the sanitizer build a read past the end fails.
// The decoder makes one pass over the stream and writes each pixel once, so every
// decode here ends; a loop that would not, or would keep going back, makes the
// sweep hang or time out.
//
// A changed size byte can make a run-length file claim up to 2^28 pixels, which
// the decoder then allocates and fills: linear in the picture, and slow. The sweep
// only queries those; HugePictureFromAFewBytes decodes one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include "common/byte_cursor.h"
#include "seed_files.h"
#include "sound_decode.h"

namespace orl::seeds {
void PrintTo(const SeedFile& file, std::ostream* os) { *os << file.name; }
}  // namespace orl::seeds

namespace orl::test {
namespace {

constexpr std::uint64_t kMaxSweepPixels = 1 << 16;

// The decoder class answering as LoadBMP does, for the files LoadBMP does not read:
// DIBs, icons and cursors.
bmp::Status DecodeWithDecoder(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
                              int* height, bool flip) {
  bmp::Decoder d = bmp::Decoder::OpenMemory(data, size);
  bmp::Info info;
  if (bmp::Status s = d.ReadInfo(info); s != bmp::Status::Ok) return s;
  if (pixels != nullptr) {
    const std::size_t bytes = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height) * 4;
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes + 1]);
    bmp::DecodeOptions options;
    options.topRowFirst = flip;
    if (bmp::Status s = d.Decode(options, block.get(), static_cast<std::ptrdiff_t>(info.width) * 4, bytes + 1);
        s != bmp::Status::Ok)
      return s;
    *pixels = block.release();
  }
  *width = info.width;
  *height = info.height;
  return bmp::Status::Ok;
}

int DecodeExact(const std::uint8_t* data, std::size_t size, bool bmpFile = true) {
  const auto block = std::make_unique<std::uint8_t[]>(size);
  std::copy(data, data + size, block.get());
  return ExpectSoundDecode([&](unsigned char** pixels, int* width, int* height, bool flip) {
    const bmp::Status status = bmpFile ? bmp::Decode(block.get(), size, pixels, width, height, flip)
                                       : DecodeWithDecoder(block.get(), size, pixels, width, height, flip);
    if (status != bmp::Status::Ok) return 0;
    return pixels == nullptr ? -1 : 1;
  }, kMaxSweepPixels);
}

// The bytes between the headers and the pixel data: the palette, and any gap.
// Their values change colours, never the course of the decoding.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

Range PaletteOf(const seeds::SeedFile& seed) {
  if (seed.extension != ".bmp") return {};
  const Bytes& file = seed.bytes;
  const std::uint32_t headerSize = bmp::LoadU32(file.data() + 14);
  const std::uint32_t compression = headerSize >= 20 ? bmp::LoadU32(file.data() + 30) : 0;
  std::size_t begin = 14 + headerSize;
  if (headerSize == 40 && (compression == 3 || compression == 6)) begin += compression == 6 ? 16 : 12;
  return {begin, bmp::LoadU32(file.data() + 10)};
}

class Sweep : public ::testing::TestWithParam<seeds::SeedFile> {};

TEST_P(Sweep, EveryCutDecodesOrFails) {
  const Bytes& file = GetParam().bytes;
  const bool bmpFile = GetParam().extension == ".bmp";
  for (std::size_t size = 0; size <= file.size() && !HasFailure(); ++size) {
    SCOPED_TRACE("cut at " + std::to_string(size) + " of " + std::to_string(file.size()));
    const int result = DecodeExact(file.data(), size, bmpFile);
    if (size == file.size()) {
      EXPECT_EQ(result, 1);
    }
  }
}

TEST_P(Sweep, EveryChangedByteDecodesOrFails) {
  const Range palette = PaletteOf(GetParam());
  const bool bmpFile = GetParam().extension == ".bmp";
  Bytes file = GetParam().bytes;
  for (std::size_t at = 0; at < file.size() && !HasFailure(); ++at) {
    if (at >= palette.begin && at < palette.end) continue;
    const std::uint8_t original = file[at];
    for (const int value : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
      if (value == original) continue;
      SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
      file[at] = static_cast<std::uint8_t>(value);
      DecodeExact(file.data(), file.size(), bmpFile);
    }
    file[at] = original;
  }
}

// 8192 x 8192 pixels from a stream that ends the bitmap at once: every pixel black.
// Cut before that, the stream falls short.
TEST(HugePictureFromAFewBytes, DecodesInFullOrFallsShort) {
  for (const std::uint32_t compression : {1u, 2u}) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    BmpBuilder b;
    b.width = 8192;
    b.height = 8192;
    b.compression = compression;
    b.bitCount = compression == 1 ? 8 : 4;
    b.palette = {0xFFFFFF};
    b.clrUsed = 1;
    b.pixels = {1, 0, 0, 1};  // one white pixel, then the end of the bitmap
    const Bytes file = b.Build();

    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ASSERT_EQ(bmp::Decode(file.data(), file.size(), &pixels, &width, &height, false), bmp::Status::Ok);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    EXPECT_EQ(count, std::size_t{1} << 26);
    std::size_t black = 0;
    for (std::size_t i = 0; i < count; ++i) black += pixels[4 * i] == 0 && pixels[4 * i + 3] == 255;
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(black, count - 1);
    delete[] pixels;

    pixels = nullptr;
    EXPECT_EQ(bmp::Decode(file.data(), file.size() - 1, &pixels, &width, &height, false), bmp::Status::Truncated);
    EXPECT_EQ(pixels, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Sweep, ::testing::ValuesIn(seeds::SeedFiles()), [](const auto& p) {
  std::string name = p.param.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
});

}  // namespace
}  // namespace orl::test
