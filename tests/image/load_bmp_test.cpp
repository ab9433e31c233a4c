// LoadBMP on uncompressed files: header kinds, bit counts, palettes, row order,
// the dimensions-only query and the files it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

// ---------------------------------------------------------------------------
// Every header kind with every uncompressed bit count at widths 1 to 5, so that each
// row has a different amount of padding, and 37, wide enough for the row loops'
// many-pixels-at-once steps and their remainders. The picture is 2 rows high; its pixels all differ.

using FormatCase = std::tuple<int /*header size*/, int /*bits*/, int /*width*/>;

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, DecodesEveryPixel) {
  const auto [headerSize, bits, width] = GetParam();
  const int height = 2;
  BmpBuilder b;
  b.headerSize = static_cast<std::uint32_t>(headerSize);
  b.width = width;
  b.height = height;
  b.bitCount = static_cast<std::uint16_t>(bits);
  if (bits <= 8) b.palette = TestPalette(1 << bits);

  std::vector<std::uint32_t> expected;  // block order: the file's bottom row first
  for (int y = 0; y < height; ++y) {
    Bytes row;
    unsigned acc = 0;
    int used = 0;
    for (int x = 0; x < width; ++x) {
      if (bits <= 8) {
        const int index = (x * 3 + y * 5 + 1) % (1 << bits);
        expected.push_back(b.palette[static_cast<std::size_t>(index)]);
        acc = acc << bits | static_cast<unsigned>(index);  // leftmost pixel in the high bits
        used += bits;
        if (used == 8) row.push_back(static_cast<std::uint8_t>(acc)), acc = 0, used = 0;
      } else if (bits == 16) {
        // 5-5-5, the top bit set to show that it is unused; 5-bit values scale to 8 bits.
        const unsigned r = static_cast<unsigned>(31 - x % 32), g = static_cast<unsigned>(3 * y + 1), bl = static_cast<unsigned>((x + y) % 32);
        const auto scale = [](unsigned v) { return (v * 255 + 15) / 31; };
        expected.push_back(scale(r) << 16 | scale(g) << 8 | scale(bl));
        const unsigned pixel = 0x8000 | r << 10 | g << 5 | bl;
        row.insert(row.end(), {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8)});
      } else {
        const std::uint8_t red = static_cast<std::uint8_t>(0x10 * (x + 1));
        const std::uint8_t green = static_cast<std::uint8_t>(0x80 + y);
        const std::uint8_t blue = static_cast<std::uint8_t>(0xC0 + 7 * x + y);
        expected.push_back(std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue);
        row.insert(row.end(), {blue, green, red});
        if (bits == 32) row.push_back(0x77);  // unused byte
      }
    }
    if (used > 0) row.push_back(static_cast<std::uint8_t>(acc << (8 - used)));
    const Bytes padded = PadRows({row});
    b.pixels.insert(b.pixels.end(), padded.begin(), padded.end());
  }

  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.width, width);
  EXPECT_EQ(d.height, height);
  EXPECT_EQ(d.rgb, expected);
  EXPECT_TRUE(d.opaque);
}

INSTANTIATE_TEST_SUITE_P(HeaderKindsBitCountsWidths, FormatTable,
                         ::testing::Combine(::testing::Values(12, 16, 40, 52, 56, 64, 108, 124),
                                            ::testing::Values(1, 2, 4, 8, 16, 24, 32), ::testing::Values(1, 2, 3, 4, 5, 37)),
                         [](const auto& p) {
                           return "header" + std::to_string(std::get<0>(p.param)) + "_bits" +
                                  std::to_string(std::get<1>(p.param)) + "_width" +
                                  std::to_string(std::get<2>(p.param));
                         });

// ---------------------------------------------------------------------------
// Byte-level cases: each shows how the stored bytes become pixels.

TEST(Uncompressed, Rgb24RowsSkipTheirPadding) {
  BmpBuilder b;
  b.width = 3;
  b.height = 2;
  b.pixels = {
      1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE,  // bottom row, 3 pad bytes
      10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE,
  };
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D, 0x121110}));
  EXPECT_TRUE(d.opaque);
}

TEST(Uncompressed, Bgrx32IgnoresTheFourthByte) {
  BmpBuilder b;
  b.bitCount = 32;
  b.pixels = {10, 20, 30, 40};
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, std::vector<std::uint32_t>{0x1E140A});
  EXPECT_TRUE(d.opaque);
}

TEST(Uncompressed, OneBitRowIgnoresBitsPastItsLastPixel) {
  BmpBuilder b;
  b.width = 10;
  b.bitCount = 1;
  b.palette = {0x000000, 0xFFFFFF};
  b.pixels = {0b10110011, 0b01111111, 0xFF, 0xFF};
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  const std::uint32_t W = 0xFFFFFF, K = 0;
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{W, K, W, W, K, K, W, W, K, W}));
}

TEST(Uncompressed, FourBitRowTakesHighNibbleFirst) {
  BmpBuilder b;
  b.width = 3;
  b.bitCount = 4;
  b.palette = TestPalette(16);
  b.pixels = {0x12, 0x3F, 0xFF, 0xFF};
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{b.palette[1], b.palette[2], b.palette[3]}));
}

TEST(Uncompressed, LastRowMayLackItsPadding) {
  BmpBuilder b;
  b.width = 1;
  b.height = 2;
  b.pixels = {1, 2, 3, 0, 4, 5, 6};  // the last row's pad byte is missing
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{0x030201, 0x060504}));
}

TEST(Uncompressed, ZeroWidthOrHeightGivesAnEmptyImage) {
  for (auto [width, height] : {std::pair{0, 3}, std::pair{5, 0}}) {
    BmpBuilder b;
    b.width = width;
    b.height = height;
    TempFile file(b.Build());
    unsigned char* pixels = nullptr;
    int w = -1, h = -1;
    ASSERT_EQ(LoadBMP(file.path(), &pixels, &w, &h, false), 1);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    delete[] pixels;
  }
}

// A picture with no pixels needs no pixel data: an 8-bit one whose file ends
// right after its palette decodes.
TEST(Uncompressed, EmptyPalettePictureEndingAfterItsPalette) {
  BmpBuilder b;
  b.width = 0;
  b.height = 2;
  b.bitCount = 8;
  b.palette = TestPalette(256);
  const Bytes file = b.Build();
  ASSERT_EQ(file.size(), 14u + 40u + 256u * 4u);
  EXPECT_EQ(StatusOf(file), Status::Ok);
  const Decoded d = Load(file);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 2);
}

// ---------------------------------------------------------------------------
// Palettes.

TEST(Palette, IndexPastTheStoredEntriesIsOpaqueBlack) {
  BmpBuilder b;
  b.width = 4;
  b.bitCount = 8;
  b.clrUsed = 2;
  b.palette = {0x112233, 0x445566};
  b.pixels = {0, 1, 2, 255};
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{0x112233, 0x445566, 0, 0}));
  EXPECT_TRUE(d.opaque);
}

TEST(Palette, EntryCountAboveTheBitCountIsClamped) {
  // Five entries declared and stored for a 1-bit picture: two are used, and the
  // pixel data starts where bfOffBits says, after all five.
  BmpBuilder b;
  b.width = 2;
  b.bitCount = 1;
  b.clrUsed = 5;
  b.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF};
  b.pixels = {0b01000000, 0, 0, 0};
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{0x112233, 0x445566}));
}

TEST(Palette, Os2PaletteHoldsTheEntriesBeforeThePixelData) {
  BmpBuilder b;
  b.headerSize = 12;
  b.width = 3;
  b.bitCount = 8;
  b.palette = {0x112233, 0x445566};  // 3-byte entries, only two stored
  b.pixels = {1, 0, 2, 0};
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{0x445566, 0x112233, 0}));
}

TEST(Palette, GapBeforeThePixelDataIsSkipped) {
  BmpBuilder b;
  b.headerSize = 124;
  b.width = 2;
  b.bitCount = 4;
  b.palette = TestPalette(16);
  b.gap = 9;
  b.pixels = {0x5A, 0, 0, 0};
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{b.palette[5], b.palette[10]}));
}

// ---------------------------------------------------------------------------
// Row order: stored bottom up or top down, decoded with and without flip.

struct RowOrderCase {
  const char* name;
  bool topDown;
  bool flip;
  std::vector<std::uint32_t> expected;  // first pixel of each block row
};

class RowOrder : public ::testing::TestWithParam<RowOrderCase> {};

TEST_P(RowOrder, PutsEachStoredRowInItsPlace) {
  const RowOrderCase& c = GetParam();
  // Three stored rows of two pixels: A A, B B, C C, in the file's order.
  BmpBuilder b;
  b.width = 2;
  b.height = c.topDown ? -3 : 3;
  b.pixels = PadRows({{0xA0, 0xA1, 0xA2, 0xA0, 0xA1, 0xA2},
                      {0xB0, 0xB1, 0xB2, 0xB0, 0xB1, 0xB2},
                      {0xC0, 0xC1, 0xC2, 0xC0, 0xC1, 0xC2}});
  const Decoded d = Load(b.Build(), c.flip);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.height, 3);
  std::vector<std::uint32_t> rows;
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(d.rgb[2 * r], d.rgb[2 * r + 1]);
    rows.push_back(d.rgb[2 * r]);
  }
  EXPECT_EQ(rows, c.expected);
}

constexpr std::uint32_t kA = 0xA2A1A0, kB = 0xB2B1B0, kC = 0xC2C1C0;

INSTANTIATE_TEST_SUITE_P(
    Cases, RowOrder,
    ::testing::Values(RowOrderCase{"BottomUp", false, false, {kA, kB, kC}},
                      RowOrderCase{"BottomUpFlipped", false, true, {kC, kB, kA}},
                      RowOrderCase{"TopDown", true, false, {kC, kB, kA}},
                      RowOrderCase{"TopDownFlipped", true, true, {kA, kB, kC}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The dimensions-only query.

TEST(DimensionsQuery, WritesWidthAndHeightOnly) {
  BmpBuilder b;
  b.width = 7;
  b.height = -5;  // top down: reported as 5
  b.pixels = PadRows({{1, 2, 3}});  // far too little pixel data: the query stops after the header
  TempFile file(b.Build());
  int w = 0, h = 0;
  EXPECT_EQ(LoadBMP(file.path(), nullptr, &w, &h, false), -1);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  w = 0;
  EXPECT_EQ(LoadBMP(file.path(), nullptr, &w, nullptr, false), -1);
  EXPECT_EQ(w, 7);
  h = 0;
  EXPECT_EQ(LoadBMP(file.path(), nullptr, nullptr, &h, true), -1);
  EXPECT_EQ(h, 5);
}

TEST(DimensionsQuery, ReadsTheOs2Fields) {
  BmpBuilder b;
  b.headerSize = 12;
  b.width = 300;
  b.height = 2;
  TempFile file(b.Build());
  int w = 0, h = 0;
  EXPECT_EQ(LoadBMP(file.path(), nullptr, &w, &h, false), -1);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 2);
}

TEST(DimensionsQuery, RefusesWhatTheHeaderRefuses) {
  BmpBuilder b;
  b.width = -3;
  TempFile file(b.Build());
  int w = 11, h = 12;
  EXPECT_EQ(LoadBMP(file.path(), nullptr, &w, &h, false), 0);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 12);
}

// The pixel limit, 2^28 pixels, at its edge: the query reads only the headers, so a
// picture of the limit's size costs no allocation here.
struct LimitCase {
  std::string name;
  std::int32_t width;
  std::int32_t height;
  Status status;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class PixelLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PixelLimit, DimensionsQuery) {
  const LimitCase& c = GetParam();
  BmpBuilder b;
  b.width = c.width;
  b.height = c.height;
  TempFile file(b.Build());
  int w = -1, h = -1;
  EXPECT_EQ(bmp::DecodeFile(file.path(), nullptr, &w, &h, false), c.status);
  EXPECT_EQ(LoadBMP(file.path(), nullptr, &w, &h, false), c.status == Status::Ok ? -1 : 0);
  if (c.status == Status::Ok) {
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height < 0 ? -c.height : c.height);
  } else {
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edge, PixelLimit,
    ::testing::Values(LimitCase{"AtTheLimit", 16384, 16384, Status::Ok},
                      LimitCase{"AtTheLimitTopDown", 16384, -16384, Status::Ok},
                      LimitCase{"AtTheLimitInOneRow", 1 << 28, 1, Status::Ok},
                      LimitCase{"OnePixelMore", (1 << 28) + 1, 1, Status::TooLarge},
                      LimitCase{"OnePixelMoreTopDown", 1, -((1 << 28) + 1), Status::TooLarge}),
    [](const auto& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// File names are UTF-8: outside ASCII, in the Basic Multilingual Plane and past it.

TEST(FileNames, OpensUtf8NamesThatAreNotAscii) {
  BmpBuilder b;
  b.width = 2;
  b.pixels = PadRows({{1, 2, 3, 4, 5, 6}});
  for (const std::u8string name : {u8"-tëst-ü.bmp", u8"-名前.bmp", u8"-\U0001F5BC.bmp"}) {
    TempFile file(b.Build(), name);
    const std::string label(name.begin(), name.end());
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(LoadBMP(file.path(), &pixels, &w, &h, false), 1) << label;
    EXPECT_EQ(w, 2) << label;
    EXPECT_EQ(h, 1) << label;
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 8), (std::vector<unsigned char>{3, 2, 1, 255, 6, 5, 4, 255}))
        << label;
    delete[] pixels;
  }
}

// ---------------------------------------------------------------------------
// Refused files: the reason, and LoadBMP's 0 with its outputs untouched.

struct FailureCase {
  std::string name;
  Bytes file;
  Status status;
};


template <typename Change>
Bytes With(Change change) {
  BmpBuilder b = Indexed8();
  change(b);
  return b.Build();
}

std::vector<FailureCase> FailureCases() {
  const Bytes good = Indexed8().Build();  // 126 bytes
  std::vector<FailureCase> cases = {
      {"Empty", {}, Status::NotBmp},
      {"OneByte", {'B'}, Status::NotBmp},
      {"PngSignature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D}, Status::NotBmp},
      {"WrongType", With([](BmpBuilder& b) { b.type[1] = 'A'; }), Status::NotBmp},
      {"CutAfterType", Cut(good, 2), Status::Truncated},
      {"CutInFileHeader", Cut(good, 12), Status::Truncated},
      {"CutBeforeInfoHeader", Cut(good, 14), Status::Truncated},
      {"CutInHeaderSize", Cut(good, 16), Status::Truncated},
      {"CutInInfoHeader", Cut(good, 40), Status::Truncated},
      {"CutInPalette", Cut(good, 54 + 30), Status::Truncated},
      {"CutInFirstRow", Cut(good, 118 + 2), Status::Truncated},
      {"CutInLastRowPixels", Cut(good, 122 + 2), Status::Truncated},
      {"PixelDataPastTheEnd", With([](BmpBuilder& b) { b.overrideOffBits = true, b.offBits = 4000; }), Status::Truncated},
      {"HeaderSizeZero", With([](BmpBuilder& b) { b.headerSize = 0; }), Status::BadHeader},
      {"HeaderSize20", With([](BmpBuilder& b) { b.headerSize = 20; }), Status::BadHeader},
      {"HeaderSize41", With([](BmpBuilder& b) { b.headerSize = 41; }), Status::BadHeader},
      {"HeaderSize200", With([](BmpBuilder& b) { b.headerSize = 200; }), Status::BadHeader},
      {"NegativeWidth", With([](BmpBuilder& b) { b.width = -3; }), Status::BadHeader},
      {"HeightMinimum", With([](BmpBuilder& b) { b.height = INT32_MIN; }), Status::BadHeader},
      // bfOffBits inside the headers or the palette, and the file too short for the
      // pixel data to follow them: the last row lacks two of its three bytes.
      {"PixelDataInsideTheHeader", Cut(With([](BmpBuilder& b) { b.overrideOffBits = true, b.offBits = 50; }), 123),
       Status::BadHeader},
      {"PixelDataInsideThePalette",
       Cut(With([](BmpBuilder& b) { b.overrideOffBits = true, b.offBits = 54 + 60; }), 123), Status::BadHeader},
      {"MorePixelsThanTheLimit", With([](BmpBuilder& b) { b.width = 16385, b.height = 16384; }), Status::TooLarge},
      {"TopDownPastTheLimit", With([](BmpBuilder& b) { b.width = 16384, b.height = -16385; }), Status::TooLarge},
      {"LargestDimensions", With([](BmpBuilder& b) { b.width = INT32_MAX, b.height = INT32_MAX; }), Status::TooLarge},
      {"LargestOs2Dimensions", With([](BmpBuilder& b) { b.headerSize = 12, b.width = 65535, b.height = 65535; }), Status::TooLarge},
  };
  // 1-, 2- and 4-bit rows of two bytes, the second holding a single pixel: the last
  // row lacks that byte.
  for (int bits : {1, 2, 4}) {
    cases.push_back({"CutBeforeTheLastPartialByteBits" + std::to_string(bits), With([=](BmpBuilder& b) {
                       b.bitCount = static_cast<std::uint16_t>(bits);
                       b.width = 8 / bits + 1;
                       b.clrUsed = 0;
                       b.palette = TestPalette(1 << bits);
                       b.pixels = {0x12, 0x34, 0, 0, 0x56};
                     }),
                     Status::Truncated});
  }
  // Formats this decoder does not read.
  const std::pair<std::uint16_t, std::uint32_t> unsupported[] = {
      {24, 1}, {32, 2}, {0, 1}, {8, 3}, {24, 3}, {24, 6}, {8, 7}, {0, 0}, {7, 0}, {64, 3},
  };
  // OS/2 2.x: compression 3 is Huffman 1D of 1 bit, 4 is RLE24 of 24 bits; 64 bits are Windows only.
  cases.push_back({"Os2Huffman8Bits", With([](BmpBuilder& b) { b.headerSize = 64, b.bitCount = 8, b.compression = 3; }),
                   Status::Unsupported});
  cases.push_back({"Os2Huffman16Bits", With([](BmpBuilder& b) { b.headerSize = 64, b.bitCount = 16, b.compression = 3; }),
                   Status::Unsupported});
  cases.push_back({"Os2Rle24With8Bits", With([](BmpBuilder& b) { b.headerSize = 64, b.bitCount = 8, b.compression = 4; }),
                   Status::Unsupported});
  cases.push_back({"Os2Bits64", With([](BmpBuilder& b) { b.headerSize = 64, b.bitCount = 64; }), Status::Unsupported});
  // Alpha bit fields are Windows only: in an OS/2 2.x header compression 6 means nothing.
  cases.push_back({"Os2AlphaBitFields", With([](BmpBuilder& b) { b.headerSize = 64, b.bitCount = 32, b.compression = 6; }),
                   Status::Unsupported});
  for (const auto& format : unsupported) {
    const std::uint16_t bits = format.first;
    const std::uint32_t compression = format.second;
    cases.push_back({"Bits" + std::to_string(bits) + "Compression" + std::to_string(compression), With([=](BmpBuilder& b) { b.bitCount = bits, b.compression = compression; }),
                     Status::Unsupported});
  }
  return cases;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Refused, GivesZeroAndWritesNothing) { ExpectRefused(GetParam().file, GetParam().status); }

INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(FailureCases()),
                         [](const auto& p) { return p.param.name; });

TEST(Refused, MissingFileOrDirectory) {
  unsigned char sentinel = 0;
  unsigned char* pixels = &sentinel;
  int w = 11, h = 12;
  EXPECT_EQ(LoadBMP("no-such-file.bmp", &pixels, &w, &h, false), 0);
  EXPECT_EQ(bmp::DecodeFile("no-such-file.bmp", &pixels, &w, &h, false), Status::CannotOpen);
  EXPECT_EQ(bmp::DecodeFile(::testing::TempDir().c_str(), &pixels, &w, &h, false), Status::CannotOpen);
  EXPECT_EQ(LoadBMP("no-such-file.bmp", nullptr, &w, &h, false), 0);
  EXPECT_EQ(pixels, &sentinel);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 12);
}

}  // namespace
}  // namespace orl::test
