// LoadBMP on 16-bit and 32-bit files with bit-field masks (compression 3 and 6), on
// 16-bit 5-5-5 files, and the masks it refuses.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

struct MaskCase {
  std::string name;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::uint32_t masks[3];                // red, green, blue
  std::vector<std::uint32_t> values;     // stored pixel values, one row
  std::vector<std::uint32_t> expected;   // 0xRRGGBB
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

BmpBuilder MaskFile(const MaskCase& c, std::uint32_t headerSize) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.width = static_cast<std::int32_t>(c.values.size());
  b.bitCount = c.bitCount;
  b.compression = c.compression;
  b.masks[0] = c.masks[0], b.masks[1] = c.masks[1], b.masks[2] = c.masks[2];
  Bytes row;
  for (std::uint32_t v : c.values)
    for (int i = 0; i < c.bitCount / 8; ++i) row.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  b.pixels = PadRows({row});
  return b;
}

// Round(v * 255 / (2^n - 1)) for each value used below:
// 5 bits: 1 -> 8, 16 -> 132; 6 bits: 1 -> 4; 3 bits: 1 -> 36; 2 bits: 1 -> 85;
// 10 bits: 3 -> 1, 2 -> 0, 512 -> 128; 32 bits: 2^31 -> 128.
const MaskCase kMaskCases[] = {
    {"Rgb555Uncompressed", 16, 0, {0, 0, 0},
     {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x8000, 0x4210, 0x0001},
     {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x848484, 0x000008}},
    {"Rgb555BitFields", 16, 3, {0x7C00, 0x03E0, 0x001F}, {0x7FFF, 0x4210}, {0xFFFFFF, 0x848484}},
    {"Rgb565", 16, 3, {0xF800, 0x07E0, 0x001F},
     {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0020, 0x0801},
     {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000400, 0x080008}},
    {"Split231WithAOneBitChannel", 16, 3, {0x30, 0x0E, 0x01},
     {0x3F, 0x10, 0x02, 0x01, 0xFFC0},
     {0xFFFFFF, 0x550000, 0x002400, 0x0000FF, 0x000000}},
    {"Split101010", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF},
     {0x3FFFFFFF, 512 << 10 | 2, 0x00300000, 0xC0000000},
     {0xFFFFFF, 0x008000, 0x010000, 0x000000}},
    {"Rgbx32", 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, {0x281E140A}, {0x0A141E}},
    {"Xrgb32HighBytes", 32, 3, {0xFF000000, 0x00FF0000, 0x0000FF00}, {0x11223344}, {0x112233}},
    {"Bgrx32StandardMasks", 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x281E140A, 0xFFFFFFFF}, {0x1E140A, 0xFFFFFF}},
    // Red and blue where the common layout has them, green in the top byte: the
    // pixels are not blue, green, red, unused.
    {"Bgrx32RedAndBlueGreenOnTop", 32, 3, {0x00FF0000, 0xFF000000, 0x000000FF}, {0x44332211, 0x00FFFF00},
     {0x334411, 0xFF0000}},
    {"EmptyRedMask", 16, 3, {0, 0x07E0, 0x001F}, {0xFFFF}, {0x00FFFF}},
    {"ThirtyTwoBitChannel", 32, 3, {0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0x80000000, 1}, {0xFF0000, 0x800000, 0x000000}},
    // The only channel wider than 8 bits is blue: 16 bits of it scale down, the
    // 8-bit red and green stay as they are. 65535 -> 255, 0x8000 -> 128, 0x7F7F -> 127.
    {"WideBlueOnly32", 32, 3, {0x000000FF, 0x0000FF00, 0xFFFF0000}, {0xFFFF1020, 0x80003040, 0x7F7F0000},
     {0x2010FF, 0x403080, 0x00007F}},
    // The same in 16 bits: 4-bit red, 2-bit green, 10-bit blue. 1023 -> 255, 512 -> 128, 3 -> 1.
    {"WideBlueOnly16", 16, 3, {0x000F, 0x0030, 0xFFC0}, {0xFFFF, 0x8000 | 0x0F, 3 << 6 | 0x30}, {0xFFFFFF, 0xFF0080, 0x00FF01}},
    {"AlphaBitFields565", 16, 6, {0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0020}, {0xFFFFFF, 0x000400}},
    {"AlphaBitFields32", 32, 6, {0x000000FF, 0x0000FF00, 0x00FF0000}, {0x281E140A}, {0x0A141E}},
};

class MaskTable : public ::testing::TestWithParam<std::tuple<MaskCase, std::uint32_t>> {};

TEST_P(MaskTable, ScalesEveryChannel) {
  const auto& [c, headerSize] = GetParam();
  const Decoded d = Load(MaskFile(c, headerSize).Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, c.expected);
  EXPECT_TRUE(d.opaque);
}

// Masks after a 40-byte header, or inside each larger Windows header.
INSTANTIATE_TEST_SUITE_P(Cases, MaskTable,
                         ::testing::Combine(::testing::ValuesIn(kMaskCases), ::testing::Values(40u, 52u, 56u, 108u, 124u)),
                         [](const auto& p) {
                           return std::get<0>(p.param).name + "_header" + std::to_string(std::get<1>(p.param));
                         });

// Every 16-bit value under channels of each width from 0 to 8 bits, and one of 10, in
// rows of 263 pixels: the row loop takes eight pixels at a time and the last seven of
// each row one by one, and both must give round(v * 255 / (2^n - 1)).
TEST(BitFields, EverySixteenBitValueScalesExactly) {
  const std::uint32_t layouts[][3] = {
      {0xF800, 0x07E0, 0x001F},  // 5-6-5
      {0x7C00, 0x03E0, 0x001F},  // 5-5-5
      {0xFF00, 0x00F0, 0x000F},  // 8-4-4
      {0x0007, 0x01F8, 0xFE00},  // 3-6-7, blue in the top bits
      {0x0030, 0x000E, 0x0001},  // 2-3-1, the top bits unused
      {0, 0x07E0, 0x001F},       // no red
      {0xFFC0, 0x003F, 0},       // 10 bits of red
  };
  const int width = 263, height = 250;  // every value once, then the first few again
  for (const auto& masks : layouts) {
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bitCount = 16;
    b.compression = 3;
    b.masks[0] = masks[0], b.masks[1] = masks[1], b.masks[2] = masks[2];
    std::vector<std::uint32_t> expected;
    for (int i = 0; i < width * height; ++i) {
      const auto v = static_cast<std::uint32_t>(i & 0xFFFF);
      b.pixels.insert(b.pixels.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
      if (i % width == width - 1) b.pixels.resize((b.pixels.size() + 3) / 4 * 4, 0);  // row padding
      std::uint32_t rgb = 0;
      for (const std::uint32_t m : masks) {
        const int shift = m == 0 ? 0 : std::countr_zero(m);
        const double max = static_cast<double>(m >> shift);
        rgb = rgb << 8 | (m == 0 ? 0 : static_cast<std::uint32_t>(std::lround(((v & m) >> shift) * 255.0 / max)));
      }
      expected.push_back(rgb);
    }
    const Decoded d = Load(b.Build());
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.rgb, expected) << std::hex << masks[0] << " " << masks[1] << " " << masks[2];
    EXPECT_TRUE(d.opaque);
  }
}

TEST(BitFields, OpaqueWhateverTheAlphaMaskAndTheUnusedBits) {
  MaskCase c{"", 32, 6, {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x00102030, 0x80102030}, {0x102030, 0x102030}};
  for (std::uint32_t headerSize : {40u, 56u, 124u}) {
    BmpBuilder b = MaskFile(c, headerSize);
    b.masks[3] = 0xFF000000;
    const Decoded d = Load(b.Build());
    ASSERT_EQ(d.result, 1) << headerSize;
    EXPECT_EQ(d.rgb, c.expected) << headerSize;
    EXPECT_TRUE(d.opaque) << headerSize;
  }
}

TEST(BitFields, MasksInTheHeaderAreIgnoredWithoutCompression3) {
  MaskCase c{"", 16, 0, {0xF800, 0x07E0, 0x001F}, {0x7C00}, {0xFF0000}};  // read as 5-5-5
  const Decoded d = Load(MaskFile(c, 124).Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, c.expected);
}

TEST(BitFields, PaletteOfADirectColourFileIsSkipped) {
  for (int bits : {16, 24}) {
    BmpBuilder b;
    b.width = 1;
    b.bitCount = static_cast<std::uint16_t>(bits);
    b.clrUsed = 2;
    b.palette = {0x123456, 0x654321};
    b.pixels = bits == 16 ? Bytes{0x1F, 0x00, 0, 0} : Bytes{0x01, 0x02, 0x03, 0};
    const Decoded d = Load(b.Build());
    ASSERT_EQ(d.result, 1) << bits;
    EXPECT_EQ(d.rgb, std::vector<std::uint32_t>{bits == 16 ? 0x0000FFu : 0x030201u}) << bits;
  }
}

// With compression 6 a 40-byte header is followed by four masks, the last one alpha:
// the headers end 14 + 40 + 16 = 70 bytes into the file.
TEST(BitFields, AlphaMaskAfterA40ByteHeaderBelongsToTheHeaders) {
  const MaskCase c{"", 16, 6, {0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0020}, {0xFFFFFF, 0x000400}};
  const BmpBuilder good = MaskFile(c, 40);
  ASSERT_EQ(StatusOf(good.Build()), Status::Ok);
  // bfOffBits inside the alpha mask: the pixels follow it, as the file holds them all there.
  for (std::uint32_t offBits : {66u, 69u}) {  // the alpha mask's first and last byte
    BmpBuilder b = good;
    b.overrideOffBits = true;
    b.offBits = offBits;
    EXPECT_EQ(Load(b.Build()).rgb, Load(good.Build()).rgb) << offBits;
    EXPECT_EQ(StatusOf(Cut(b.Build(), b.Build().size() - 1)), Status::BadHeader) << offBits;
  }
  // A file that ends inside the alpha mask is truncated, also for the dimensions
  // query, which looks at no pixel data.
  for (std::size_t size : {66u, 69u}) {
    const Bytes cut = Cut(good.Build(), size);
    EXPECT_EQ(StatusOf(cut), Status::Truncated) << size;
    TempFile file(cut);
    int w = -1, h = -1;
    EXPECT_EQ(bmp::DecodeFile(file.path(), nullptr, &w, &h, false), Status::Truncated) << size;
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
  }
}

struct BadMaskCase {
  std::string name;
  std::uint32_t headerSize;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::uint32_t masks[3];
  std::size_t cut;  // keep only this many bytes; 0 keeps the whole file
  Status status;
};

void PrintTo(const BadMaskCase& c, std::ostream* os) { *os << c.name; }

class BadMasks : public ::testing::TestWithParam<BadMaskCase> {};

TEST_P(BadMasks, AreRefused) {
  const BadMaskCase& c = GetParam();
  MaskCase m{"", c.bitCount, c.compression, {c.masks[0], c.masks[1], c.masks[2]}, {0, 0}, {}};
  Bytes file = MaskFile(m, c.headerSize).Build();
  if (c.cut) file = Cut(file, c.cut);
  EXPECT_EQ(StatusOf(file), c.status);
  EXPECT_EQ(Load(file).result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMasks,
    ::testing::Values(
        BadMaskCase{"Overlapping", 40, 16, 3, {0xF800, 0x0FE0, 0x001F}, 0, Status::BadHeader},
        BadMaskCase{"OverlappingInHeader", 108, 32, 3, {0xFF0000, 0xFF00, 0xFF0000}, 0, Status::BadHeader},
        BadMaskCase{"NotContiguous", 40, 16, 3, {0xF00F, 0x07E0, 0x0000}, 0, Status::BadHeader},
        BadMaskCase{"NotContiguousInHeader", 56, 32, 6, {0xFF, 0xFF00, 0x01010000}, 0, Status::BadHeader},
        BadMaskCase{"PastThePixelsBits", 40, 16, 3, {0x1F0000, 0x07E0, 0x001F}, 0, Status::BadHeader},
        BadMaskCase{"OneBitPastTheSixteenBitPixel", 40, 16, 3, {0x10000, 0x07E0, 0x001F}, 0, Status::BadHeader},
        BadMaskCase{"GreenAndBlueShareABit", 40, 16, 3, {0xF800, 0x07E0, 0x003F}, 0, Status::BadHeader},
        BadMaskCase{"MasksCutAfterTheHeader", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, 14 + 40 + 8, Status::Truncated},
        BadMaskCase{"AlphaMaskCutAfterTheHeader", 40, 16, 6, {0xF800, 0x07E0, 0x001F}, 14 + 40 + 14, Status::Truncated},
        BadMaskCase{"TwentyFourBits", 40, 24, 3, {0xFF0000, 0xFF00, 0xFF}, 0, Status::Unsupported}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace orl::test
