// Alpha from bit-field masks and 64-bit pixels: an alpha mask beside colour masks
// that do not touch one another, and an alpha channel that is 0 in every pixel,
// which means an opaque picture, whichever way the rows are read (one thread,
// bands on several, a stream, rows in pieces).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_hooks.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Alpha;
using bmp::PixelFormat;
using bmp::Status;

// 29 rows, 37 pixels: no band count tried divides them.
constexpr int kWidth = 37, kHeight = 29;

struct MaskLayout {
  const char* name;
  std::uint32_t headerSize;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::uint32_t masks[4];  // red, green, blue, alpha
};

// Pixel value k's colour bits, spread over every colour mask.
std::uint32_t ColourBits(const MaskLayout& m, std::uint32_t k) {
  return (k * 2654435761u ^ k >> 3) & (m.masks[0] | m.masks[1] | m.masks[2]);
}

// A picture whose every pixel has alpha 0 but the one at `alphaAt` (stored order;
// -1: none), whose alpha bits are all set.
Bytes MaskedFile(const MaskLayout& m, int alphaAt, int width = kWidth, int height = kHeight) {
  BmpBuilder b;
  b.headerSize = m.headerSize;
  b.width = width;
  b.height = height;
  b.bitCount = m.bitCount;
  b.compression = m.compression;
  std::memcpy(b.masks, m.masks, sizeof b.masks);
  ByteWriter w(b.pixels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int k = y * width + x;
      std::uint32_t v = ColourBits(m, static_cast<std::uint32_t>(k));
      if (k == alphaAt) v |= m.masks[3];
      if (m.bitCount == 16) {
        w.U16(static_cast<std::uint16_t>(v));
      } else {
        w.U32(v);
      }
    }
    b.pixels.resize((b.pixels.size() + 3) / 4 * 4, 0);
  }
  return b.Build();
}

// 64-bit pixels: blue, green, red, alpha, signed 16-bit with 8192 for 1.0.
Bytes Rgba64File(int alphaAt) {
  BmpBuilder b;
  b.width = kWidth;
  b.height = kHeight;
  b.bitCount = 64;
  ByteWriter w(b.pixels);
  for (int k = 0; k < kWidth * kHeight; ++k) {
    for (int c = 0; c < 3; ++c) w.U16(static_cast<std::uint16_t>((k * 97 + c * 2000) % 8193));
    w.U16(k == alphaAt ? 8192 : 0);
  }
  return b.Build();
}

// How the rows are read.
enum class Way { OneThread, Bands, Stream, Pieces };
const char* WayName(Way way) {
  switch (way) {
    case Way::OneThread: return "one thread";
    case Way::Bands: return "bands";
    case Way::Stream: return "stream";
    case Way::Pieces: return "pieces";
  }
  return "";
}

// The picture, top row first, in `format`.
std::vector<std::uint8_t> Decoded(const Bytes& file, Way way, PixelFormat format, Alpha alpha) {
  bmp::DecodeOptions options;
  options.format = format;
  options.alpha = alpha;
  options.topRowFirst = true;
  options.threads = way == Way::Bands ? 3 : 1;
  const std::size_t stride = bmp::MinStride(kWidth, format);
  std::vector<std::uint8_t> pixels(stride * kHeight);
  if (way == Way::Pieces) {
    // Pieces of 16 bytes: rows are read a few pixels at a time.
    TempFile onDisk(file);
    unsigned char* block = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(bmp::DecodeFileInPieces(onDisk.path(), &block, &w, &h, true, options, 16), Status::Ok);
    if (block != nullptr) std::memcpy(pixels.data(), block, pixels.size());
    delete[] block;
    return pixels;
  }
  Pieces pieces{&file, 100};
  bmp::Decoder d = way == Way::Stream ? bmp::Decoder::OpenStream(Pieces::Read, &pieces)
                                      : bmp::Decoder::OpenMemory(file.data(), file.size());
  EXPECT_EQ(d.Decode(options, pixels.data(), static_cast<std::ptrdiff_t>(stride), pixels.size()), Status::Ok)
      << d.Message();
  return pixels;
}

// Bands of a single byte: three threads get three bands of these small pictures.
class AlphaChannel : public ::testing::Test {
 protected:
  void SetUp() override { bmp::SetMinBandBytes(1); }
  void TearDown() override { bmp::SetMinBandBytes(0); }
};

// The public suite's q/rgba32-2.bmp (124-byte header), q/rgba32h56.bmp (56) and
// q/rgba32abf.bmp (40, compression 6), made again: red in the top byte, green and
// blue in the low two, alpha between them. Each decodes with its alpha.
TEST_F(AlphaChannel, AlphaMaskBesideColourMasksThatDoNotTouch) {
  const MaskLayout layouts[] = {
      {"rgba32-2", 124, 32, 3, {0xFF000000u, 0x0000FF00u, 0x000000FFu, 0x00FF0000u}},
      {"rgba32h56", 56, 32, 3, {0xFF000000u, 0x0000FF00u, 0x000000FFu, 0x00FF0000u}},
      {"rgba32abf", 40, 32, 6, {0xFF000000u, 0x0000FF00u, 0x000000FFu, 0x00FF0000u}},
  };
  for (const MaskLayout& m : layouts) {
    SCOPED_TRACE(m.name);
    BmpBuilder b;
    b.headerSize = m.headerSize;
    b.width = 5;
    b.height = -3;  // top row first, as the expected bytes
    b.bitCount = 32;
    b.compression = m.compression;
    std::memcpy(b.masks, m.masks, sizeof b.masks);
    std::vector<std::uint8_t> expected;
    ByteWriter w(b.pixels);
    for (int i = 0; i < 15; ++i) {
      const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(255 - i * 9),
                                    static_cast<std::uint8_t>(i * 5 + 3), static_cast<std::uint8_t>(i * 18 + 1)};
      w.U32(std::uint32_t{rgba[0]} << 24 | std::uint32_t{rgba[3]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2]);
      expected.insert(expected.end(), rgba, rgba + 4);
    }
    const Bytes file = b.Build();
    bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
    bmp::Info info;
    ASSERT_EQ(d.ReadInfo(info), Status::Ok);
    EXPECT_EQ(info.masks[3], 0x00FF0000u);
    EXPECT_TRUE(info.hasAlpha);
    bmp::DecodeOptions options;
    options.alpha = Alpha::Straight;
    options.topRowFirst = true;
    std::vector<std::uint8_t> pixels(expected.size());
    ASSERT_EQ(d.Decode(options, pixels.data(), 20, pixels.size()), Status::Ok);
    EXPECT_EQ(pixels, expected);
  }
}

// An alpha mask counts when it is one run of bits within the pixel that no colour
// mask shares; otherwise the picture has no alpha.
TEST_F(AlphaChannel, AlphaMaskMustBeOneRunApartFromTheColours) {
  const struct {
    std::uint16_t bitCount;
    std::uint32_t colours[3];
    std::uint32_t alpha;
    bool counts;
  } cases[] = {
      {32, {0xFF000000u, 0x0000FF00u, 0x000000FFu}, 0x000F0000u, true},   // a part of the free byte
      {32, {0xFF000000u, 0x0000FF00u, 0x000000FFu}, 0x00F30000u, false},  // a gap
      {32, {0xFF000000u, 0x0000FF00u, 0x000000FFu}, 0x00FFF000u, false},  // shares green's bits
      {16, {0x7C00, 0x03E0, 0x001F}, 0x8000, true},
      {16, {0x3E00, 0x01F0, 0x000F}, 0xC000, true},                       // colours apart from the top
      {16, {0x7C00, 0x03E0, 0x001F}, 0x18000, false},                      // past the pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.alpha);
    const MaskLayout m{"", 56, c.bitCount, 3, {c.colours[0], c.colours[1], c.colours[2], c.alpha}};
    const Bytes file = MaskedFile(m, 40);
    bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
    bmp::Info info;
    ASSERT_EQ(d.ReadInfo(info), Status::Ok);
    EXPECT_EQ(info.masks[3], c.counts ? c.alpha : 0u);
    // Stored pixel 40 is the picture's top row first pixel `shown`.
    const std::vector<std::uint8_t> pixels = Decoded(file, Way::OneThread, PixelFormat::Rgba8, Alpha::Straight);
    const int shown = (kHeight - 1 - 40 / kWidth) * kWidth + 40 % kWidth;
    EXPECT_EQ(pixels[4 * shown + 3], 255);
    EXPECT_EQ(pixels[4 * (shown + 1) + 3], c.counts ? 0 : 255);
  }
}

// Formats whose alpha comes from an alpha mask or the pixels themselves.
const MaskLayout kLayouts[] = {
    {"1-5-5-5", 56, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}},
    {"4-4-4-4", 56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    {"alpha in the low byte", 124, 32, 3, {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu}},
    {"blue, green, red, alpha", 124, 32, 3, {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}},
    {"alpha bit fields", 40, 32, 6, {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}},
    {"2-10-10-10", 56, 32, 3, {0x3FF00000u, 0x000FFC00u, 0x000003FFu, 0xC0000000u}},
    {"64-bit", 40, 64, 0, {0, 0, 0, 0}},
};

Bytes FileOf(const MaskLayout& m, int alphaAt) {
  return m.bitCount == 64 ? Rgba64File(alphaAt) : MaskedFile(m, alphaAt);
}

// Alpha 0 in every pixel: the picture is opaque, every way it is read, straight or
// premultiplied, at 8 or 16 bits a channel. The kind still says it can carry alpha.
TEST_F(AlphaChannel, ZeroInEveryPixelIsOpaque) {
  for (const MaskLayout& m : kLayouts) {
    SCOPED_TRACE(m.name);
    const Bytes file = FileOf(m, -1);
    bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
    bmp::Info info;
    ASSERT_EQ(d.ReadInfo(info), Status::Ok);
    EXPECT_TRUE(info.hasAlpha);
    for (const PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Rgba16}) {
      const std::vector<std::uint8_t> opaque = Decoded(file, Way::OneThread, format, Alpha::Opaque);
      for (const Way way : {Way::OneThread, Way::Bands, Way::Stream, Way::Pieces})
        for (const Alpha alpha : {Alpha::Straight, Alpha::Premultiplied}) {
          SCOPED_TRACE(testing::Message() << WayName(way) << ", format " << static_cast<int>(format) << ", alpha "
                                          << static_cast<int>(alpha));
          EXPECT_TRUE(Decoded(file, way, format, alpha) == opaque);
        }
    }
  }
}

// One pixel whose alpha is not 0, in the last band and in the middle of a row: it
// is opaque, every other pixel transparent, with its colours as stored.
TEST_F(AlphaChannel, OnePixelWithAlphaMakesTheOthersTransparent) {
  const int at = (kHeight - 2) * kWidth + kWidth / 2;  // stored order: near the top
  const int shown = (1 * kWidth + kWidth / 2);         // top row first
  for (const MaskLayout& m : kLayouts) {
    SCOPED_TRACE(m.name);
    const Bytes file = FileOf(m, at);
    for (const PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Rgba16}) {
      const std::size_t bytes = format == PixelFormat::Rgba16 ? 8 : 4;
      const std::vector<std::uint8_t> opaque = Decoded(file, Way::OneThread, format, Alpha::Opaque);
      for (const Way way : {Way::OneThread, Way::Bands, Way::Stream, Way::Pieces}) {
        SCOPED_TRACE(testing::Message() << WayName(way) << ", format " << static_cast<int>(format));
        const std::vector<std::uint8_t> straight = Decoded(file, way, format, Alpha::Straight);
        std::vector<std::uint8_t> expected = opaque;
        for (int i = 0; i < kWidth * kHeight; ++i)
          if (i != shown) std::memset(&expected[bytes * i + bytes / 4 * 3], 0, bytes / 4);
        EXPECT_TRUE(straight == expected);
      }
    }
  }
}

}  // namespace
}  // namespace orl::test
