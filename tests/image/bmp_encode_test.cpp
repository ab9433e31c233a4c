// The encoder: what it writes decodes back to the picture for every kind, width,
// row order, pixel format and stride sign; the headers say what the kind is; Auto
// picks the smallest exact file; run-length rows are the shortest there are; and
// every bad request is a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include "decode_helpers.h"
#include "encode_helpers.h"

namespace orl::test {
namespace {

using bmp::EncodeMemory;
using bmp::EncodeOptions;
using bmp::Status;
using Bytes = std::vector<std::uint8_t>;

// Pal2 is here although Auto must not choose it: asked for by name, it still has to round-trip.
constexpr Kind kKinds[] = {Kind::Auto,   Kind::Pal1,   Kind::Pal4,  Kind::Pal8,  Kind::Rle4,  Kind::Rle8,
                           Kind::Rgb555, Kind::Rgb565, Kind::Rgb24, Kind::Rgb32, Kind::Rgba32, Kind::Pal2};

// These two kinds refuse a top-down request.
bool IsRle(Kind kind) { return kind == Kind::Rle4 || kind == Kind::Rle8; }

// The parameter is the kind, so each kind is reported as a test of its own.
class RoundTrip : public ::testing::TestWithParam<Kind> {};

TEST_P(RoundTrip, EveryWidthOrderFormatAndStrideDecodesBack) {
  const Kind kind = GetParam();
  // The widths lie around byte and row-padding edges. At 1 bit a pixel, 8 fills a byte and 9
  // starts another; 31 fits a 4-byte row and 33 needs 8 bytes.
  for (const int width : {1, 2, 3, 7, 8, 9, 31, 33}) {
    for (const bool topDown : {false, true}) {
      for (const PixelFormat format : kFormats) {
        for (const bool negative : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "width " << width << (topDown ? " top-down " : " bottom-up ")
                                            << FormatName(format) << (negative ? " negative stride" : ""));
          // Auto sees both cases: odd widths are translucent and need the alpha kind, while widths
          // 2 and 8 are opaque and leave it the other kinds.
          const bool translucent = kind == Kind::Rgba32 || (kind == Kind::Auto && width % 2 == 1);
          // MakeInput lays the picture out in the given format and row direction. The decoded file
          // is compared with in.expected, not with the pattern itself.
          const Input in = MakeInput(Pattern(width, 5, ColoursFor(kind, 1000), translucent, width), format, negative);
          EncodeOptions options;
          options.kind = kind;
          options.topDown = topDown;
          Bytes file;
          const Status s = EncodeMemory(file, in.pixels, in.stride, width, 5, format, options);
          // Run-length bitmaps can only be stored bottom-up, so the request is refused and there
          // is no file to look at.
          if (IsRle(kind) && topDown) {
            EXPECT_EQ(s, Status::InvalidArgument);
            continue;
          }
          ASSERT_EQ(s, Status::Ok);
          const Fields h = FieldsOf(file);
          EXPECT_EQ(h.fileSize, file.size());
          // A negative height marks top-down rows. The compression is read from the file because
          // under Auto the kind alone does not tell whether runs were used.
          EXPECT_EQ(h.height, topDown && !(h.compression == 1 || h.compression == 2) ? -5 : 5);
          if (kind == Kind::Auto) {
            // The height check above would accept a bottom-up run-length file even when top-down
            // was asked for; this one rejects it.
            EXPECT_TRUE(!topDown || (h.compression != 1 && h.compression != 2));
          }
          int w = 0, ht = 0;
          const std::vector<std::uint8_t> rgba = DecodedRgba(file, &w, &ht);
          ASSERT_EQ(w, width);
          // The decoder reports a positive height even where the header holds -5.
          ASSERT_EQ(ht, 5);
          EXPECT_EQ(FirstDifference(in.expected, rgba, kind), -1);
        }
      }
    }
  }
}

// The kind's name becomes part of the test's name, so names must be unique and hold only
// characters that GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip, ::testing::ValuesIn(kKinds),
                         [](const auto& p) { return std::string(KindName(p.param)); });

// What the headers say for each kind.
struct HeaderCase {
  Kind kind;
  std::uint32_t headerSize, bits, compression;
  // Red, green, blue and alpha, in that order; zeros where the kind uses no masks.
  std::uint32_t masks[4];
};

TEST(EncodeHeaders, EachKindDescribesItself) {
  const HeaderCase cases[] = {
      {Kind::Pal1, 40, 1, 0, {0, 0, 0, 0}},
      {Kind::Pal2, 40, 2, 0, {0, 0, 0, 0}},
      {Kind::Pal4, 40, 4, 0, {0, 0, 0, 0}},
      {Kind::Pal8, 40, 8, 0, {0, 0, 0, 0}},
      {Kind::Rle4, 40, 4, 2, {0, 0, 0, 0}},
      {Kind::Rle8, 40, 8, 1, {0, 0, 0, 0}},
      {Kind::Rgb555, 40, 16, 0, {0, 0, 0, 0}},
      {Kind::Rgb565, 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}},
      {Kind::Rgb24, 40, 24, 0, {0, 0, 0, 0}},
      {Kind::Rgb32, 40, 32, 0, {0, 0, 0, 0}},
      {Kind::Rgba32, 124, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
  };
  // Two colours fit every palette kind down to Pal1, so one picture serves all cases and each
  // palette has two entries, 8 bytes.
  const Rgba picture = Pattern(13, 4, 2);
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    EncodeOptions options;
    options.kind = c.kind;
    // The two resolutions differ so that swapped fields would show.
    options.xPixelsPerMetre = 3780;
    options.yPixelsPerMetre = 1000;
    Bytes file;
    ASSERT_EQ(EncodeMemory(file, picture.px.data(), 13 * 4, 13, 4, PixelFormat::Rgba8, options), Status::Ok);
    const Fields h = FieldsOf(file);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(h.fileSize, file.size());
    EXPECT_EQ(h.headerSize, c.headerSize);
    EXPECT_EQ(h.width, 13);
    EXPECT_EQ(h.height, 4);
    EXPECT_EQ(h.bits, c.bits);
    EXPECT_EQ(h.compression, c.compression);
    EXPECT_EQ(h.xPpm, 3780);
    EXPECT_EQ(h.yPpm, 1000);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(h.masks[m], c.masks[m]) << m;
    const bool palette = c.bits <= 8;
    EXPECT_EQ(h.clrUsed, palette ? 2u : 0u);
    // With the 40-byte header, Rgb565's three masks follow it as 12 extra bytes. The 124-byte
    // header has its masks inside, so Rgba32 adds nothing.
    const std::uint32_t maskBytes = c.kind == Kind::Rgb565 ? 12 : 0;
    // The file header takes 14 bytes. Pal1 starts its pixels at 14 + 40 + 8 = 62, Rgb565 at 14 +
    // 40 + 12 = 66 and Rgba32 at 14 + 124 = 138.
    EXPECT_EQ(h.offBits, 14 + c.headerSize + maskBytes + (palette ? 8 : 0));
    EXPECT_EQ(h.imageSize, file.size() - h.offBits);
    if (c.compression == 0 || c.compression == 3) {
      // Rows are padded to 4 bytes: at 24 bits, (312 + 31) / 32 * 4 = 40 bytes, so 160 for the
      // four rows. Run-length sizes depend on the pixels and are not computed here.
      const std::uint32_t stride = (13 * c.bits + 31) / 32 * 4;
      EXPECT_EQ(h.imageSize, stride * 4);
    }
    if (c.headerSize == 124) {
      EXPECT_EQ(h.csType, 0x73524742u);  // sRGB
    }
  }
}

TEST(EncodeHeaders, PaletteHoldsThePicturesColoursSortedAndRgb32LeavesTheFourthByteZero) {
  // Colours out of order, translucent: an explicit opaque kind drops alpha.
  const std::uint8_t px[] = {200, 1, 2, 17, 0, 0, 0, 255, 9, 250, 3, 0, 200, 1, 2, 99};
  EncodeOptions options;
  options.kind = Kind::Pal4;
  Bytes file;
  // The first and last pixels differ only in alpha (17 and 99), so they must share a palette
  // entry: three colours, not four.
  ASSERT_EQ(EncodeMemory(file, px, 16, 4, 1, PixelFormat::Rgba8, options), Status::Ok);
  EXPECT_EQ(FieldsOf(file).clrUsed, 3u);
  // The palette follows the 14 + 40 header bytes and has three entries of four bytes, so it ends
  // at 66.
  const Bytes palette(file.begin() + 54, file.begin() + 66);
  // Entries are stored blue, green, red, 0 and sorted with red as the highest byte: 0x000000,
  // 0x09FA03, 0xC80102.
  EXPECT_EQ(palette, (Bytes{0, 0, 0, 0, 3, 250, 9, 0, 2, 1, 200, 0}));
  // The pixels have indices 2, 0, 1, 2, packed with the left pixel in the high half of each byte
  // and padded to a 4-byte row.
  EXPECT_EQ(Bytes(file.begin() + 66, file.end()), (Bytes{0x20, 0x12, 0, 0}));

  options.kind = Kind::Rgb32;
  ASSERT_EQ(EncodeMemory(file, px, 16, 4, 1, PixelFormat::Rgba8, options), Status::Ok);
  // Without a palette the pixels start at 54. The fourth byte is 0 in each, not the source's
  // alpha.
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
            (Bytes{2, 1, 200, 0, 0, 0, 0, 0, 3, 250, 9, 0, 2, 1, 200, 0}));
}

TEST(EncodeHeaders, SixteenBitChannelsRoundToNearest) {
  // 8-bit levels at the edges of 5- and 6-bit steps.
  const std::uint8_t px[] = {4, 3, 5, 255, 12, 2, 251, 255, 132, 129, 123, 255};
  EncodeOptions options;
  options.kind = Kind::Rgb565;
  Bytes file;
  ASSERT_EQ(EncodeMemory(file, px, 12, 3, 1, PixelFormat::Rgba8, options), Status::Ok);
  // Reads pixel i from whatever `file` holds at the time of the call; the offset comes from the
  // header because the masks move the pixels.
  const auto v565 = [&](int i) { return U16At(file, FieldsOf(file).offBits + 2 * i); };
  // Dropping low bits would give 0 for both the 3 and the 5. Rounding gives 3 * 63 / 255 = 0.74 ->
  // 1 and 5 * 31 / 255 = 0.61 -> 1.
  EXPECT_EQ(v565(0), (0u << 11) | (1u << 5) | 1u);    // 4 -> 0, 3 -> 1 (of 63), 5 -> 1
  EXPECT_EQ(v565(1), (1u << 11) | (0u << 5) | 31u);   // 12 -> 1, 2 -> 0, 251 -> 31
  EXPECT_EQ(v565(2), (16u << 11) | (32u << 5) | 15u);  // 132 -> 16, 129 -> 32, 123 -> 15
  options.kind = Kind::Rgb555;
  ASSERT_EQ(EncodeMemory(file, px, 12, 3, 1, PixelFormat::Rgba8, options), Status::Ok);
  // Rgb555 writes no masks, so pixels start at 54. Green now has 5 bits, and 3 * 31 / 255 = 0.36
  // rounds to 0.
  EXPECT_EQ(U16At(file, 54), (0u << 10) | (0u << 5) | 1u);
  // The third pixel, 2 * 2 bytes further on. Green 129 * 31 / 255 = 15.68 rounds up to 16.
  EXPECT_EQ(U16At(file, 58), (16u << 10) | (16u << 5) | 15u);
}

TEST(EncodeHeaders, ProfileIsEmbeddedAfterThePixelsWithAV5Header) {
  const Rgba picture = Pattern(5, 3, 4);
  Bytes profile(300);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 7);
  // Three of these kinds use a 40-byte header without a profile; the profile alone moves them to
  // the 124-byte one.
  for (const Kind kind : {Kind::Pal8, Kind::Rle8, Kind::Rgb24, Kind::Rgba32}) {
    SCOPED_TRACE(KindName(kind));
    EncodeOptions options;
    options.kind = kind;
    options.iccProfile = profile.data();
    options.iccProfileSize = static_cast<std::uint32_t>(profile.size());
    options.intent = 2;
    Bytes file;
    ASSERT_EQ(EncodeMemory(file, picture.px.data(), 5 * 4, 5, 3, PixelFormat::Rgba8, options), Status::Ok);
    const Fields h = FieldsOf(file);
    EXPECT_EQ(h.headerSize, 124u);
    EXPECT_EQ(h.csType, 0x4D424544u);  // MBED
    EXPECT_EQ(h.intent, 2u);
    EXPECT_EQ(h.profileSize, profile.size());
    // The header counts profileData from its own start, which is 14 bytes into the file. The
    // profile must begin where the pixels end.
    EXPECT_EQ(14 + h.profileData, h.offBits + h.imageSize);
    // The profile is also the last thing in the file, with nothing after its 300 bytes.
    EXPECT_EQ(Bytes(file.end() - 300, file.end()), profile);
    EXPECT_EQ(h.fileSize, file.size());
    // Not a profile a colour manager can use: the decoder keeps the colours.
    EXPECT_EQ(FirstDifference(picture, DecodedRgba(file), kind), -1);
  }
}

// Auto: the smallest of the kinds that keep the picture, never a 16-bit or 2-bit one.
TEST(EncodeAuto, PicksTheSmallestExactKind) {
  struct Case {
    const char* name;
    Rgba picture;
  };
  Rgba flat{300, 40, std::vector<std::uint8_t>(300 * 40 * 4, 255)};
  Rgba stripes = Pattern(300, 40, 3);
  const Case cases[] = {
      {"one colour", flat},       {"two noisy", Pattern(64, 9, 2, false, 3)},
      {"three", stripes},         {"sixteen", Pattern(120, 30, 16)},
      {"200 colours", Pattern(90, 30, 200)}, {"1000 colours", Pattern(90, 30, 1000)},
      {"tiny", Pattern(1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rgba& p = c.picture;
    Bytes automatic;
    // No options are passed, so this also checks that Auto is the default.
    ASSERT_EQ(EncodeMemory(automatic, p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8), Status::Ok);
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    // Each kind Auto may choose for an opaque picture is tried by name. Rgb24 holds any number of
    // colours, so `smallest` is set for every case.
    for (const Kind kind : {Kind::Pal1, Kind::Pal4, Kind::Pal8, Kind::Rle4, Kind::Rle8, Kind::Rgb24}) {
      EncodeOptions options;
      options.kind = kind;
      Bytes file;
      const Status s = EncodeMemory(file, p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8, options);
      // A picture with too many colours only rules this kind out; any other failure ends the test.
      if (s == Status::TooManyColours) continue;
      ASSERT_EQ(s, Status::Ok) << KindName(kind);
      smallest = std::min(smallest, file.size());
    }
    // Sizes are compared, not kinds, so either of two equally small kinds passes.
    EXPECT_EQ(automatic.size(), smallest);
    EXPECT_NE(FieldsOf(automatic).bits, 16u);
    EXPECT_NE(FieldsOf(automatic).bits, 2u);  // few readers take 2-bit palettes
    EXPECT_EQ(FirstDifference(p, DecodedRgba(automatic), Kind::Auto), -1);
  }
  // Any alpha below 255 needs the alpha kind.
  Rgba one = Pattern(20, 3, 2);
  // A single pixel just below opaque is the smallest departure that must force the alpha kind.
  one.At(7, 1)[3] = 254;
  Bytes file;
  ASSERT_EQ(EncodeMemory(file, one.px.data(), 20 * 4, 20, 3, PixelFormat::Rgba8), Status::Ok);
  EXPECT_EQ(FieldsOf(file).headerSize, 124u);
  EXPECT_EQ(FieldsOf(file).masks[3], 0xFF000000u);
  // Pixel (7, 1) is number 1 * 20 + 7 = 27 in a row of 20, and its alpha is byte 3 of its four.
  EXPECT_EQ(DecodedRgba(file)[4 * 27 + 3], 254);
}

// The shortest RLE stream of a row, by trying every run at every position.
std::size_t ShortestRle(const std::vector<std::uint8_t>& p, int bits) {
  // cost[x] is the fewest bytes that code the first x pixels. Every run leads to a higher x, so
  // cost[x] is final when the outer loop reaches it. A run of one pixel is always possible, so it
  // is never still the maximum there and adding 2 cannot wrap.
  const std::size_t n = p.size();
  std::vector<std::size_t> cost(n + 1, std::numeric_limits<std::size_t>::max());
  cost[0] = 0;
  for (std::size_t x = 0; x < n; ++x) {
    bool encodable = true;  // p[x, y) can be one encoded run
    // A run's length is stored in one byte, which limits it to 255.
    for (std::size_t len = 1; len <= 255 && x + len <= n; ++len) {
      const std::size_t y = x + len;
      // An RLE8 run repeats one value. An RLE4 run alternates two, so each pixel is compared with
      // p[x] or p[x + 1] in turn: 1 2 1 2 is one run, and two unlike pixels always are. Once a
      // pixel breaks the pattern, no longer run from x can be encoded.
      encodable = encodable && p[y - 1] == p[x + (bits == 8 ? 0 : (len - 1) % 2)];
      // An encoded run is a count byte and a value byte, whatever its length.
      if (encodable) cost[y] = std::min(cost[y], cost[x] + 2);
      // RLE4 absolute runs only of an even length (some readers misread odd ones).
      if (len >= 3 && (bits == 8 || len % 2 == 0)) {
        const std::size_t bytes = bits == 8 ? len : (len + 1) / 2;
        // A zero byte and a count, then the pixels padded to an even number of bytes. Five RLE8
        // pixels cost 2 + 6 = 8, and six RLE4 pixels take 3 bytes, padded to 4, so 6 in all.
        cost[y] = std::min(cost[y], cost[x] + 2 + (bytes + 1) / 2 * 2);
      }
    }
  }
  return cost[n];
}

TEST(EncodeRle, RowsAreAsShortAsAnyStreamOfRuns) {
  std::mt19937 random(7);
  for (const int bits : {8, 4}) {
    for (int trial = 0; trial < 60; ++trial) {
      // Up to 700 pixels, so that one-colour stretches can pass the 255 limit and need splitting.
      const int width = 1 + static_cast<int>(random() % 700);
      // At most 16 values, which RLE4's palette can hold; two trials in three use no more than 3
      // values, so that repeats are common.
      const int alphabet = 1 + static_cast<int>(random() % (trial % 3 == 0 ? 16 : 3));
      std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
      // Runs of random lengths, alternations and noise.
      for (int x = 0; x < width;) {
        // Odd trials mix pieces of 1 to 4 pixels, where encoded and absolute runs compete closely;
        // even trials have pieces of up to 300.
        const int len = 1 + static_cast<int>(random() % (trial % 2 ? 4 : 300));
        const auto a = static_cast<std::uint8_t>(random() % alphabet), b = static_cast<std::uint8_t>(random() % alphabet);
        const bool alternate = random() % 3 == 0;
        for (int k = 0; k < len && x < width; ++k, ++x) indices[static_cast<std::size_t>(x)] = alternate && k % 2 ? b : a;
      }
      // A grey picture whose greys are the indices: sorted by value, the palette
      // numbers them in the same order when all are present.
      std::vector<std::uint8_t> used(indices);
      std::sort(used.begin(), used.end());
      used.erase(std::unique(used.begin(), used.end()), used.end());
      std::vector<std::uint8_t> grey(indices.size());
      // Each index is replaced by its rank among the values present: with 0, 3 and 7 in use, 7
      // becomes 2. The grey levels then equal the palette indices the encoder assigns, and
      // ShortestRle can work on them directly.
      for (std::size_t i = 0; i < indices.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(std::lower_bound(used.begin(), used.end(), indices[i]) - used.begin());
      EncodeOptions options;
      options.kind = bits == 8 ? Kind::Rle8 : Kind::Rle4;
      Bytes file;
      ASSERT_EQ(EncodeMemory(file, grey.data(), width, width, 1, PixelFormat::Grey8, options), Status::Ok);
      // The row, its end of line, the end of the bitmap.
      EXPECT_EQ(FieldsOf(file).imageSize, ShortestRle(grey, bits) + 4) << "bits " << bits << " width " << width;
      std::vector<std::uint8_t> rgba = DecodedRgba(file);
      ASSERT_EQ(rgba.size(), grey.size() * 4);
      for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(rgba[4 * i], grey[i]) << i;
    }
  }
}

TEST(EncodeRle, WideRowsAreCodedInChunksThatDecodeBack) {
  // Wider than one chunk of the coder: runs across the chunk's edge.
  Rgba p = Pattern(20000, 3, 200);
  // 400 equal pixels in the top row, more than one run can hold.
  for (int x = 8000; x < 8400; ++x) std::memcpy(p.At(x, 0), p.At(8000, 0), 4);
  // Pal8 codes no runs, so a failure of Rle8 alone points to the run coder.
  for (const Kind kind : {Kind::Rle8, Kind::Pal8}) {
    EncodeOptions options;
    options.kind = kind;
    Bytes file;
    ASSERT_EQ(EncodeMemory(file, p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8, options),
              Status::Ok);
    EXPECT_EQ(FirstDifference(p, DecodedRgba(file), kind), -1) << KindName(kind);
  }
}

TEST(EncodeRle, AStreamLongerThanTheCacheIsCodedAgainAsItIsWritten) {
  // Grey noise: about a byte a pixel, a stream of 800 KiB.
  std::mt19937 random(3);
  // 1024 * 800 pixels are 819200 bytes of grey, and its 256 possible levels still fit an 8-bit
  // palette.
  std::vector<std::uint8_t> grey(1024 * 800);
  for (auto& v : grey) v = static_cast<std::uint8_t>(random());
  for (const Kind kind : {Kind::Rle8, Kind::Auto}) {
    EncodeOptions options;
    options.kind = kind;
    Bytes memory;
    ASSERT_EQ(EncodeMemory(memory, grey.data(), 1024, 1024, 800, PixelFormat::Grey8, options), Status::Ok);
    // Gathers what the encoder hands over piece by piece, so that the streamed file can be
    // compared with the one built in memory.
    struct Collect final : bmp::Writer {
      Bytes bytes;
      bool Write(const void* data, std::size_t n) noexcept override {
        bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
        return true;
      }
    } streamed;
    ASSERT_EQ(bmp::Encode(streamed, grey.data(), 1024, 1024, 800, PixelFormat::Grey8, options), Status::Ok);
    // Both routes must give the same bytes, including where rows are coded a second time.
    EXPECT_EQ(streamed.bytes, memory);
    if (kind == Kind::Rle8) {
      // Checked for Rle8 only, since Auto may choose another kind. It shows that the noise really
      // makes a long stream; otherwise the test would not reach the case it is named for.
      EXPECT_GT(FieldsOf(memory).imageSize, 700u * 1024);
    }
    const std::vector<std::uint8_t> rgba = DecodedRgba(memory);
    ASSERT_EQ(rgba.size(), grey.size() * 4);
    for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(rgba[4 * i + 1], grey[i]) << i;
  }
}

TEST(EncodeErrors, BadRequestsAreStatuses) {
  // 17 x 18 pixels of 300 colours.
  Rgba p{17, 18, std::vector<std::uint8_t>(17 * 18 * 4, 255)};
  // 306 pixels cycle through 300 values, so the whole picture has 300 colours, more than any
  // palette holds.
  for (std::uint32_t i = 0; i < 17 * 18; ++i) {
    const std::uint32_t c = i % 300;
    // The low byte goes to red and the rest to green, which keeps values from 256 up distinct from
    // the first 256.
    p.px[4 * i] = static_cast<std::uint8_t>(c), p.px[4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
  }
  const std::uint8_t* px = p.px.data();
  Bytes file{1, 2, 3};
  // Every call writes to the same `file`, so its contents carry over from one check to the next.
  const auto encode = [&](const void* pixels, std::ptrdiff_t stride, int w, int h, PixelFormat f, EncodeOptions o) {
    return EncodeMemory(file, pixels, stride, w, h, f, o);
  };
  const EncodeOptions plain;
  // Each call below spoils one thing in an otherwise valid request. 68 is the exact row size, 17 *
  // 4.
  EXPECT_EQ(encode(nullptr, 68, 17, 3, PixelFormat::Rgba8, plain), Status::InvalidArgument);
  EXPECT_EQ(encode(px, 68, 0, 3, PixelFormat::Rgba8, plain), Status::InvalidArgument);
  EXPECT_EQ(encode(px, 68, 17, 0, PixelFormat::Rgba8, plain), Status::InvalidArgument);
  EXPECT_EQ(encode(px, 68, -17, 3, PixelFormat::Rgba8, plain), Status::InvalidArgument);
  EXPECT_EQ(encode(px, 68, 17, 3, static_cast<PixelFormat>(6), plain), Status::InvalidArgument);
  EncodeOptions badKind;
  badKind.kind = static_cast<Kind>(12);
  EXPECT_EQ(encode(px, 68, 17, 3, PixelFormat::Rgba8, badKind), Status::InvalidArgument);
  EncodeOptions rleTopDown;
  rleTopDown.kind = Kind::Rle8;
  rleTopDown.topDown = true;
  EXPECT_EQ(encode(px, 68, 17, 3, PixelFormat::Grey8, rleTopDown), Status::InvalidArgument);
  EncodeOptions noProfile;
  // A profile size with no profile pointer.
  noProfile.iccProfileSize = 10;
  EXPECT_EQ(encode(px, 68, 17, 3, PixelFormat::Rgba8, noProfile), Status::InvalidArgument);
  // One byte less than a row of 17 RGBA pixels needs.
  EXPECT_EQ(encode(px, 67, 17, 3, PixelFormat::Rgba8, plain), Status::BufferTooSmall);
  // The sign only gives the direction; the 16 bytes are still one short of 17 grey pixels.
  EXPECT_EQ(encode(px, -16, 17, 3, PixelFormat::Grey8, plain), Status::BufferTooSmall);
  // The third row would start at max - 1, so its 68 bytes pass the end of ptrdiff_t. That counts
  // as an invalid argument, not as a short buffer.
  EXPECT_EQ(encode(px, std::numeric_limits<std::ptrdiff_t>::max() / 2, 17, 3, PixelFormat::Rgba8, plain),
            Status::InvalidArgument);
  // More colours than the kind holds.
  for (const auto& [kind, limit] : {std::pair{Kind::Pal1, 2}, {Kind::Pal2, 4}, {Kind::Pal4, 16}, {Kind::Rle4, 16},
                                    {Kind::Pal8, 256}, {Kind::Rle8, 256}}) {
    EncodeOptions o;
    o.kind = kind;
    // All 18 rows are passed here, since the 3 rows used above hold only 51 colours.
    EXPECT_EQ(encode(px, 68, 17, 18, PixelFormat::Rgba8, o), Status::TooManyColours) << KindName(kind);
    // Exactly as many colours as the kind holds must still be accepted.
    const Rgba fits = Pattern(limit, 1, limit);
    EXPECT_EQ(encode(fits.px.data(), limit * 4, limit, 1, PixelFormat::Rgba8, o), Status::Ok) << KindName(kind);
  }
  // The successful calls above replaced the contents, so known bytes are put back before the last
  // failure.
  file.assign({1, 2, 3});
  EXPECT_EQ(encode(px, 68, 17, 18, PixelFormat::Rgba8, badKind), Status::InvalidArgument);
  EXPECT_EQ(file, (Bytes{1, 2, 3}));  // untouched on failure
}

TEST(EncodeErrors, FileOverFourGibibytesIsTooLargeBeforeAnyPixelIsRead) {
  // The block is far smaller than the picture claims: the size is refused first.
  const std::uint8_t block[16] = {};
  EncodeOptions options;
  options.kind = Kind::Rgb24;
  Bytes file{9};
  // 40000 * 40000 pixels of 3 bytes are 4.8 billion, more than the 32-bit file size field can
  // hold. The 16-byte block would be overrun if rows were read before this check.
  EXPECT_EQ(EncodeMemory(file, block, 40000, 40000, 40000, PixelFormat::Grey8, options), Status::TooLarge);
  EXPECT_EQ(file, Bytes{9});
}

TEST(EncodeC, MemoryAndOptionsThroughTheCInterface) {
  orl_bmp_encode_options options;
  // Filling the struct with a non-zero pattern first exposes any checked field that the defaults
  // call leaves unset.
  std::memset(&options, 0x5A, sizeof options);
  orl_bmp_default_encode_options(&options);
  EXPECT_EQ(options.kind, ORL_BMP_KIND_AUTO);
  EXPECT_EQ(options.top_down, 0);
  EXPECT_EQ(options.x_pixels_per_metre, 2835);
  EXPECT_EQ(options.y_pixels_per_metre, 2835);
  EXPECT_EQ(options.icc_profile, nullptr);
  EXPECT_EQ(options.icc_profile_size, 0u);
  EXPECT_EQ(options.intent, 4u);

  // Five colours: they fit PAL4 here and are too many for PAL1 at the end of this test.
  const Input in = MakeInput(Pattern(9, 4, 5), PixelFormat::Bgr8, true);
  options.kind = ORL_BMP_KIND_PAL4;
  options.top_down = 1;
  void* block = nullptr;
  size_t size = 0;
  ASSERT_EQ(orl_bmp_encode_memory(&block, &size, in.pixels, in.stride, 9, 4, ORL_BMP_BGR8, &options), ORL_BMP_OK);
  // The bytes are copied so that the block can go back to orl_bmp_free at once.
  const Bytes file(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
  orl_bmp_free(block);
  EXPECT_EQ(FieldsOf(file).bits, 4u);
  EXPECT_EQ(FieldsOf(file).height, -4);
  EXPECT_EQ(FirstDifference(in.expected, DecodedRgba(file), Kind::Pal4), -1);

  // The defaults without options; the same bytes as the C++ call.
  block = nullptr;
  ASSERT_EQ(orl_bmp_encode_memory(&block, &size, in.pixels, in.stride, 9, 4, ORL_BMP_BGR8, nullptr), ORL_BMP_OK);
  Bytes cpp;
  ASSERT_EQ(EncodeMemory(cpp, in.pixels, in.stride, 9, 4, PixelFormat::Bgr8), Status::Ok);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size), cpp);
  orl_bmp_free(block);
  // Freeing null must be harmless, as it is with free().
  orl_bmp_free(nullptr);

  // Marker values that no call may change on failure. The pointer is never read through or freed.
  block = reinterpret_cast<void*>(0x1);
  size = 77;
  // Values a C caller may store that name no kind or format.
  options.kind = static_cast<orl_bmp_kind>(ORL_BMP_KIND_PAL2 + 1);
  EXPECT_EQ(orl_bmp_encode_memory(&block, &size, in.pixels, in.stride, 9, 4, ORL_BMP_BGR8, &options),
            ORL_BMP_INVALID_ARGUMENT);
  // Restores a valid kind; otherwise the calls below would fail because of the kind and prove
  // nothing about their own bad argument.
  orl_bmp_default_encode_options(&options);
  const auto badFormat = static_cast<orl_bmp_format>(ORL_BMP_RGBA16 + 1);
  EXPECT_EQ(orl_bmp_encode_memory(&block, &size, in.pixels, in.stride, 9, 4, badFormat, &options),
            ORL_BMP_INVALID_ARGUMENT);
  // The format is refused for the file call too.
  EXPECT_EQ(orl_bmp_encode_file("never.bmp", in.pixels, in.stride, 9, 4, badFormat, &options),
            ORL_BMP_INVALID_ARGUMENT);
  EXPECT_EQ(orl_bmp_encode_memory(nullptr, &size, in.pixels, in.stride, 9, 4, ORL_BMP_BGR8, &options),
            ORL_BMP_INVALID_ARGUMENT);
  EXPECT_EQ(orl_bmp_encode_memory(&block, nullptr, in.pixels, in.stride, 9, 4, ORL_BMP_BGR8, &options),
            ORL_BMP_INVALID_ARGUMENT);
  options.kind = ORL_BMP_KIND_PAL1;
  EXPECT_EQ(orl_bmp_encode_memory(&block, &size, in.pixels, in.stride, 9, 4, ORL_BMP_BGR8, &options),
            ORL_BMP_TOO_MANY_COLOURS);
  // Checked once, after the failures above, so it covers each of them that was given these
  // outputs.
  EXPECT_EQ(block, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(size, 77u);
}

}  // namespace
}  // namespace orl::test
