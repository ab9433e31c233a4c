// LoadBMP on OS/2 2.x RLE24 files (compression 4, 24 bits): RLE8's escapes with
// 3-byte pixels, streams that end early or fall short, and the encoder's streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagegen.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

constexpr std::uint32_t K = 0;  // a pixel the stream never writes: opaque black
constexpr std::uint8_t PAD = 0xEE;

// Pixels stored blue, green, red: A is 0x030201, B 0x060504 and so on.
#define A 1, 2, 3
#define B 4, 5, 6
#define C 7, 8, 9
#define D 10, 11, 12
constexpr std::uint32_t kA = 0x030201, kB = 0x060504, kC = 0x090807, kD = 0x0C0B0A;

struct Rle24Case {
  std::string name;
  int width;
  int height;
  Bytes stream;
  std::vector<std::uint32_t> expected;  // 0xRRGGBB in block order (bottom row first)
  Status status = Status::Ok;
};

void PrintTo(const Rle24Case& c, std::ostream* os) { *os << c.name; }

BmpBuilder Rle24File(int width, int height, const Bytes& stream) {
  BmpBuilder b;
  b.headerSize = 64;
  b.width = width;
  b.height = height;
  b.bitCount = 24;
  b.compression = 4;
  b.pixels = stream;
  return b;
}

class Rle24Streams : public ::testing::TestWithParam<Rle24Case> {};

TEST_P(Rle24Streams, Decode) {
  const Rle24Case& c = GetParam();
  ExpectDecodes(Rle24File(c.width, c.height, c.stream).Build(), c.status, c.width, c.height, c.expected);
}

const Rle24Case kCases[] = {
    {"EncodedRun", 4, 1, {4, A, 0, 0, 0, 1}, {kA, kA, kA, kA}},
    {"AbsoluteRunOddIsPadded", 3, 2, {0, 3, A, B, C, PAD, 0, 0, 3, D, 0, 1}, {kA, kB, kC, kD, kD, kD}},
    {"AbsoluteRunEvenIsNotPadded", 4, 2, {0, 4, A, B, C, D, 0, 0, 4, B, 0, 1},
     {kA, kB, kC, kD, kB, kB, kB, kB}},
    {"EndOfLineEarly", 4, 2, {2, A, 0, 0, 4, B, 0, 1}, {kA, kA, K, K, kB, kB, kB, kB}},
    {"EndOfBitmapEarly", 4, 2, {2, A, 0, 1, 4, B}, {kA, kA, K, K, K, K, K, K}},
    {"JumpInsideRow", 5, 1, {1, A, 0, 2, 2, 0, 1, B, 0, 1}, {kA, K, K, kB, K}},
    {"JumpAcrossRows", 3, 3, {1, A, 0, 2, 1, 1, 1, B, 0, 1}, {kA, K, K, K, K, kB, K, K, K}},
    {"RunPastRightEdgeIsDropped", 3, 2, {5, A, 0, 0, 3, B, 0, 1}, {kA, kA, kA, kB, kB, kB}},
    {"AbsoluteRunPastRightEdgeIsDropped", 3, 2, {0, 4, A, B, C, D, 0, 0, 1, B, 0, 1}, {kA, kB, kC, kB, K, K}},
    {"JumpPastTopEndsTheDecoding", 2, 2, {2, A, 0, 2, 0, 5, 7, 7}, {kA, kA, K, K}},
    {"EveryRowCompleteWithoutEndOfBitmap", 2, 2, {2, A, 0, 0, 2, B}, {kA, kA, kB, kB}},
    {"LastRowCompleteThenCutInPad", 3, 1, {0, 3, A, B, C}, {kA, kB, kC}},
    {"CutInsideEncodedRun", 2, 1, {2, 1, 2}, {}, Status::Truncated},
    {"CutInsideAbsoluteRun", 4, 1, {0, 4, A, B, 7}, {}, Status::Truncated},
    {"CutBeforePadOfAnEarlierRow", 3, 2, {0, 3, A, B, C}, {}, Status::Truncated},
    {"CutInsideJump", 2, 2, {2, A, 0, 2, 1}, {}, Status::Truncated},
    {"EmptyStream", 2, 2, {}, {}, Status::Truncated},
};

#undef A
#undef B
#undef C
#undef D

INSTANTIATE_TEST_SUITE_P(Cases, Rle24Streams, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return p.param.name; });

TEST(Rle24, HeaderChecks) {
  EXPECT_EQ(StatusOf(Rle24File(2, -1, {2, 1, 2, 3, 0, 1}).Build()), Status::Ok);  // top-down: read top row first
  EXPECT_EQ(StatusOf(Rle24File(1 << 15, 1 << 14, {0, 1}).Build()), Status::TooLarge);
  BmpBuilder windows = Rle24File(2, 1, {2, 1, 2, 3, 0, 1});
  windows.headerSize = 40;  // compression 4 in a Windows header is JPEG
  EXPECT_NE(StatusOf(windows.Build()), Status::Ok);
}

// A picture of flat stretches, black gaps and lone pixels of many colours.
enc::Image Picture(int width, int height) {
  enc::Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t r = 0, g = 0, b = 0;
      if ((x + y) % 11 == 0) r = static_cast<std::uint8_t>(x * 7), g = static_cast<std::uint8_t>(y * 13), b = 200;
      else if (y < height / 3 && x < width / 2) r = 120, g = 30, b = 9;
      else if (x > width - 5) r = g = b = static_cast<std::uint8_t>(40 + 10 * (x % 3));
      image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    }
  }
  return image;
}

TEST(Rle24, EncoderStreamsRoundTrip) {
  // 300 wide: encoded and absolute runs of up to 255 pixels, and jumps over black.
  const enc::Image image = Picture(300, 20);
  for (bool skipBlack : {false, true}) {
    SCOPED_TRACE(skipBlack);
    enc::Options options;
    options.format = enc::Format::Rle24;
    options.headerSize = 64;
    options.rleSkipIndex0 = skipBlack;
    const Decoded d = Load(enc::Encode(image, options), true);
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.rgb.size(), 300u * 20u);
    for (std::size_t i = 0; i < d.rgb.size(); ++i) {
      const std::uint8_t* p = &image.rgba[4 * i];
      ASSERT_EQ(d.rgb[i], std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) << i;
    }
  }
}

}  // namespace
}  // namespace orl::test
