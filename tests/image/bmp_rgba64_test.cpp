// LoadBMP on 64-bit files: linear-light channels in fixed point (8192 is 1.0),
// clamped, turned into sRGB and rounded; alpha unused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagegen.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

// Builds small 64-bit BMP files in memory from signed channel values and checks the pixels or
// status that decoding gives. Rows go through Row64 into the builder that File64 returns, which a
// test either builds at once or alters first to reach another row order or a refusal. The last
// test takes its file from the encoder instead and compares the decoded pixels with the source
// image.
struct Pixel64 {
  std::int16_t blue, green, red, alpha;
};

Bytes Row64(const std::vector<Pixel64>& pixels) {
  Bytes row;
  ByteWriter w(row);
  for (const Pixel64& p : pixels) {
    // The cast keeps the two's complement bits, so -5 is written as 0xFFFB.
    for (std::int16_t v : {p.blue, p.green, p.red, p.alpha}) w.U16(static_cast<std::uint16_t>(v));
  }
  return row;
}

// Rows are given in stored order, so with the positive height set here the first is the bottom
// one. The width comes from the first row alone: the others must be as long, and an empty list
// makes at(0) throw. Rows need no padding, as 8 bytes a pixel is already a multiple of 4.
BmpBuilder File64(const std::vector<std::vector<Pixel64>>& rows, std::uint32_t headerSize = 40) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.width = static_cast<std::int32_t>(rows.at(0).size());
  b.height = static_cast<std::int32_t>(rows.size());
  b.bitCount = 64;
  for (const auto& row : rows) {
    const Bytes r = Row64(row);
    b.pixels.insert(b.pixels.end(), r.begin(), r.end());
  }
  return b;
}

// One level on every channel, the same through all three.
struct LevelCase {
  std::string name;
  std::int16_t level;
  std::uint8_t expected;  // 255 * sRGB(level / 8192), rounded
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in LevelCase's namespace.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

// sRGB's linear segment ends near 0.0031308, or 25.6 in these units, so 25 is the last level on
// it.
const LevelCase kLevels[] = {
    {"Zero", 0, 0},
    {"One", 8192, 255},
    {"SmallestStep", 1, 0},               // 0.40
    {"TwoSteps", 2, 1},                   // 0.80
    {"LinearSegment", 25, 10},            // 12.92 * v: 10.05
    {"JustPastTheLinearSegment", 100, 29},  // 28.88
    {"Eighth", 1000, 98},                 // 97.97
    {"Quarter", 2048, 137},               // 136.96
    {"Half", 4096, 188},                  // 187.52
    {"ThreeQuarters", 6000, 222},         // 222.26
    {"NearlyOne", 8191, 255},             // 254.99
    {"NegativeClampsToZero", -1, 0},
    {"MostNegative", -32768, 0},
    {"PastOneClampsToOne", 8193, 255},
    {"Largest", 32767, 255},
};

class Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Levels, BecomeSrgb) {
  const LevelCase& c = GetParam();
  const std::int16_t v = c.level;
  const Decoded d = Load(File64({{{v, v, v, 8192}}}).Build());
  ASSERT_EQ(d.result, 1);
  const std::uint32_t e = c.expected;
  EXPECT_EQ(d.rgb, std::vector<std::uint32_t>{e << 16 | e << 8 | e});
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Levels, ::testing::ValuesIn(kLevels), [](const auto& p) { return p.param.name; });

TEST(Rgba64, ChannelsAreBlueGreenRedAlphaAndAlphaIsUnused) {
  // Blue 1.0, green 0.25, red 0; alpha 0, negative and past 1.0.
  const Decoded d = Load(File64({{{8192, 2048, 0, 0}, {0, 0, 8192, -5}, {4096, 8192, 1000, 9000}}}).Build());
  ASSERT_EQ(d.result, 1);
  // In the third pixel red 1000 gives 98 (0x62), green 8192 gives 0xFF and blue 4096 gives 188
  // (0xBC).
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{0x0089FF, 0xFF0000, 0x62FFBC}));
  EXPECT_TRUE(d.opaque);
}

TEST(Rgba64, RowOrderAndHeaders) {
  const std::vector<std::vector<Pixel64>> rows = {{{0, 0, 8192, 0}}, {{8192, 0, 0, 0}}};  // red, then blue
  for (std::uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(headerSize);
    BmpBuilder b = File64(rows, headerSize);
    EXPECT_EQ(Load(b.Build()).rgb, (std::vector<std::uint32_t>{0xFF0000, 0x0000FF}));
    EXPECT_EQ(Load(b.Build(), true).rgb, (std::vector<std::uint32_t>{0x0000FF, 0xFF0000}));
    // Only the header changes; the stored bytes stay, so red is now the top row and comes last in
    // the default bottom-up output.
    b.height = -2;  // stored top row first
    EXPECT_EQ(Load(b.Build()).rgb, (std::vector<std::uint32_t>{0x0000FF, 0xFF0000}));
  }
}

TEST(Rgba64, Refused) {
  const BmpBuilder good = File64({{{1, 2, 3, 4}, {5, 6, 7, 8}}, {{9, 10, 11, 12}, {13, 14, 15, 16}}});
  const Bytes file = good.Build();
  EXPECT_EQ(StatusOf(Cut(file, file.size() - 1)), Status::Truncated);  // no padding to spare at 8 bytes a pixel
  EXPECT_EQ(StatusOf(File64({{{0, 0, 0, 0}}}, 64).Build()), Status::Unsupported);  // OS/2 2.x
  BmpBuilder huge = good;
  // 2^29 pixels are declared but four are stored, so the size limit must be applied before the
  // missing data is noticed.
  huge.width = 1 << 15, huge.height = 1 << 14;
  EXPECT_EQ(StatusOf(huge.Build()), Status::TooLarge);
}

// Every 8-bit level survives the trip through linear light and back.
TEST(Rgba64, EncoderRoundTripsEveryLevel) {
  enc::Image image{256, 2, {}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x) {
      const auto v = static_cast<std::uint8_t>(x), w = static_cast<std::uint8_t>(255 - x);
      // Blue equals red in the first row, so only the second, with blue fixed at 77, would show
      // those two swapped.
      image.rgba.insert(image.rgba.end(), {v, w, static_cast<std::uint8_t>(y == 0 ? v : 77), 255});
    }
  enc::Options options;
  options.format = enc::Format::Rgba64;
  const Decoded d = Load(enc::Encode(image, options), true);
  ASSERT_EQ(d.result, 1);
  // Guards the loop below, which indexes the source image by the decoded size.
  ASSERT_EQ(d.rgb.size(), 512u);
  for (std::size_t i = 0; i < d.rgb.size(); ++i) {
    const std::uint8_t* p = &image.rgba[4 * i];
    ASSERT_EQ(d.rgb[i], std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) << i;
  }
}

}  // namespace
}  // namespace orl::test
