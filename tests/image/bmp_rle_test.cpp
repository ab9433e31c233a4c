// LoadBMP on run-length encoded files (RLE8, RLE4): runs, escapes, streams that end
// early or fall short, and the row order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

// Negative so that it can't collide with a palette index. Colours has to test for it before
// indexing, because -1 cast to std::size_t would be a huge subscript.
constexpr int K = -1;  // a pixel the stream never writes: opaque black
// Not zero, so a decoder that forgot to skip the pad would take 0xEE as a run of 238 pixels and
// the expected rows would no longer match.
constexpr std::uint8_t PAD = 0xEE;

struct RleCase {
  std::string name;
  std::uint32_t compression;  // 1: RLE8, 2: RLE4
  int width;
  int height;
  Bytes stream;
  std::vector<int> expected;  // palette indices in block order (bottom row first), or K
  // Last and defaulted, so that cases which decode can leave it out. Cases that fail give an empty
  // `expected`.
  Status status = Status::Ok;
};

BmpBuilder RleFile(std::uint32_t compression, int width, int height, const Bytes& stream) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.compression = compression;
  b.bitCount = compression == 1 ? 8 : 4;
  // Needs bitCount set first: RLE8 gets 1 << 8 = 256 entries, RLE4 gets 1 << 4 = 16.
  b.palette = TestPalette(1 << b.bitCount);
  b.pixels = stream;
  return b;
}

// Turns the indices of a case into the 0xRRGGBB values a decode returns, with K as 0. Indices
// other than K must lie below the palette's size, as the lookup has no bounds check.
std::vector<std::uint32_t> Colours(const std::vector<std::uint32_t>& palette, const std::vector<int>& indices) {
  std::vector<std::uint32_t> rgb;
  for (int i : indices) rgb.push_back(i == K ? 0 : palette[static_cast<std::size_t>(i)]);
  return rgb;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

class RleStreams : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleStreams, Decode) {
  const RleCase& c = GetParam();
  const BmpBuilder b = RleFile(c.compression, c.width, c.height, c.stream);
  ExpectDecodes(b.Build(), c.status, c.width, c.height, Colours(b.palette, c.expected));
}

// Streams are pairs of count and index. A count of 0 is an escape: 0 ends the line, 1 ends the
// bitmap, 2 jumps by the next two bytes (right, up), and 3 or more copies that many indices,
// padded to an even number of bytes. In JumpAcrossRows the first run leaves x at 1, the jump leads
// to x 2 in row 1, and so the 4 lands at 1 * 3 + 2 = 5. LastRowCompleteThenCutInPad and
// CutBeforePadOfAnEarlierRow hold the same five bytes; only the height decides whether a row is
// still missing.
const RleCase kRle8Cases[] = {
    {"EncodedRun", 1, 4, 1, {4, 7, 0, 0, 0, 1}, {7, 7, 7, 7}},
    {"EncodedRunOdd", 1, 3, 1, {3, 9, 0, 1}, {9, 9, 9}},
    {"AbsoluteRunOddIsPadded", 1, 3, 2, {0, 3, 1, 2, 3, PAD, 0, 0, 3, 5, 0, 1}, {1, 2, 3, 5, 5, 5}},
    {"AbsoluteRunEvenIsNotPadded", 1, 4, 2, {0, 4, 1, 2, 3, 4, 0, 0, 4, 9, 0, 1}, {1, 2, 3, 4, 9, 9, 9, 9}},
    {"FullRowsEachEndedThenEndOfBitmap", 1, 2, 2, {2, 1, 0, 0, 2, 2, 0, 0, 0, 1}, {1, 1, 2, 2}},
    {"EndOfLineEarly", 1, 4, 2, {2, 5, 0, 0, 4, 6, 0, 1}, {5, 5, K, K, 6, 6, 6, 6}},
    {"EndOfBitmapEarly", 1, 4, 2, {2, 5, 0, 1, 4, 6}, {5, 5, K, K, K, K, K, K}},
    {"JumpInsideRow", 1, 5, 1, {1, 3, 0, 2, 2, 0, 1, 4, 0, 1}, {3, K, K, 4, K}},
    {"JumpAcrossRows", 1, 3, 3, {1, 3, 0, 2, 1, 1, 1, 4, 0, 1}, {3, K, K, K, K, 4, K, K, K}},
    {"JumpOverWholeRows", 1, 2, 3, {0, 2, 0, 2, 2, 8, 0, 1}, {K, K, K, K, 8, 8}},
    {"RunPastRightEdgeIsDropped", 1, 3, 2, {5, 7, 0, 0, 3, 8, 0, 1}, {7, 7, 7, 8, 8, 8}},
    {"AbsoluteRunPastRightEdgeIsDropped", 1, 3, 2, {0, 4, 1, 2, 3, 4, 0, 0, 1, 9, 0, 1}, {1, 2, 3, 9, K, K}},
    {"JumpPastRightEdgeDropsTheRowsRest", 1, 3, 2, {1, 1, 0, 2, 5, 0, 1, 2, 0, 0, 3, 3, 0, 1}, {1, K, K, 3, 3, 3}},
    {"JumpPastTopEndsTheDecoding", 1, 2, 2, {2, 1, 0, 2, 0, 5, 7}, {1, 1, K, K}},
    {"EndOfLinePastTopEndsTheDecoding", 1, 2, 1, {2, 1, 0, 0, 9}, {1, 1}},
    {"EveryRowCompleteWithoutEndOfBitmap", 1, 2, 2, {2, 1, 0, 0, 2, 2}, {1, 1, 2, 2}},
    {"LastRowCompleteThenCutInPad", 1, 3, 1, {0, 3, 1, 2, 3}, {1, 2, 3}},
    {"RowsAreNotEndedByTheirWidth", 1, 2, 2, {2, 1, 2, 2}, {}, Status::Truncated},
    {"CutInsidePair", 1, 2, 2, {2, 1, 0, 0, 2}, {}, Status::Truncated},
    {"CutInsideEscape", 1, 2, 2, {2, 1, 0}, {}, Status::Truncated},
    {"CutInsideAbsoluteRun", 1, 4, 1, {0, 4, 1, 2}, {}, Status::Truncated},
    {"CutBeforePadOfAnEarlierRow", 1, 3, 2, {0, 3, 1, 2, 3}, {}, Status::Truncated},
    {"CutInsideJump", 1, 2, 2, {2, 1, 0, 2, 1}, {}, Status::Truncated},
    {"EmptyStream", 1, 2, 2, {}, {}, Status::Truncated},
};

// Counts are in pixels, two to a byte with the high nibble first, but padding goes by bytes: 3
// pixels take 2 bytes and need no pad, 5 take 3 bytes and need one.
const RleCase kRle4Cases[] = {
    {"EncodedRunAlternatesNibbles", 2, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
    {"EncodedRunEven", 2, 4, 1, {4, 0x34, 0, 1}, {3, 4, 3, 4}},
    {"AbsoluteRunOfTwoBytesIsNotPadded", 2, 3, 2, {0, 3, 0x12, 0x30, 0, 0, 3, 0x05, 0, 1}, {1, 2, 3, 0, 5, 0}},
    {"AbsoluteRunOfThreeBytesIsPadded", 2, 5, 2, {0, 5, 0x12, 0x34, 0x50, PAD, 0, 0, 5, 0x66, 0, 1},
     {1, 2, 3, 4, 5, 6, 6, 6, 6, 6}},
    {"AbsoluteRunOfFour", 2, 4, 1, {0, 4, 0x12, 0x34, 0, 1}, {1, 2, 3, 4}},
    {"EndOfLineEarly", 2, 3, 2, {1, 0x70, 0, 0, 3, 0x88, 0, 1}, {7, K, K, 8, 8, 8}},
    {"JumpInsideRow", 2, 5, 1, {1, 0x30, 0, 2, 2, 0, 1, 0x40, 0, 1}, {3, K, K, 4, K}},
    {"JumpAcrossRows", 2, 2, 2, {0, 2, 1, 1, 1, 0x90, 0, 1}, {K, K, K, 9}},
    {"RunPastRightEdgeIsDropped", 2, 3, 2, {5, 0x12, 0, 0, 3, 0x34, 0, 1}, {1, 2, 1, 3, 4, 3}},
    {"CutInsideAbsoluteRun", 2, 4, 1, {0, 4, 0x12}, {}, Status::Truncated},
    {"CutInsideJump", 2, 2, 2, {0, 2}, {}, Status::Truncated},
};

// Separate prefixes let both tables use the same case names, such as EncodedRun; within one table
// each name must be unique.
INSTANTIATE_TEST_SUITE_P(Rle8, RleStreams, ::testing::ValuesIn(kRle8Cases),
                         [](const auto& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Rle4, RleStreams, ::testing::ValuesIn(kRle4Cases),
                         [](const auto& p) { return p.param.name; });

TEST(Rle, LongSingleRow) {
  // 64000 x 1: encoded runs of every length from 1 to 255 and absolute runs between them.
  for (std::uint32_t compression : {1u, 2u}) {
    const bool four = compression == 2;
    Bytes stream;
    std::vector<int> expected;
    const int width = 64000;
    // n runs from 1 to 255 and starts again at 1, since 255 % 255 + 1 is 1.
    for (int n = 1; static_cast<int>(expected.size()) < width; n = n % 255 + 1) {
      const int index = n % 16;
      // Cuts the last run to fit the row: in the second round n reaches 250 with 199 pixels left,
      // so 199 are written.
      const int count = std::min(n, width - static_cast<int>(expected.size()));
      stream.push_back(static_cast<std::uint8_t>(count));
      // RLE4 alternates between the two nibbles, so the index goes into both to give a run of one
      // colour: 5 becomes 0x55.
      stream.push_back(static_cast<std::uint8_t>(four ? index << 4 | index : index));
      expected.insert(expected.end(), static_cast<std::size_t>(count), index);
      // The room check keeps the row at exactly 64000 pixels; it stops the absolute run after that
      // last, shortened run.
      if (n % 50 == 0 && static_cast<int>(expected.size()) + 4 <= width) {
        // Four pixels take 4 bytes in RLE8 and 2 in RLE4, both even, so no pad follows.
        stream.insert(stream.end(), {0, 4});
        if (four) {
          stream.insert(stream.end(), {0x12, 0x34});
        } else {
          stream.insert(stream.end(), {1, 2, 3, 4});
        }
        expected.insert(expected.end(), {1, 2, 3, 4});
      }
    }
    stream.insert(stream.end(), {0, 1});
    const BmpBuilder b = RleFile(compression, width, 1, stream);
    const Decoded d = Load(b.Build());
    ASSERT_EQ(d.result, 1) << compression;
    EXPECT_EQ(d.rgb, Colours(b.palette, expected)) << compression;
  }
}

// biSizeImage is no bound on a run-length stream: one that says 4 bytes still
// gives the whole stream's picture.
TEST(Rle, SizeImageThatUnderstatesTheStreamIsNotABound) {
  const Bytes stream = {2, 1, 0, 0, 3, 2, 0, 0, 1, 3, 0, 1};
  Bytes file = RleFile(1, 3, 3, stream).Build();
  const Decoded whole = Load(file);
  // Offset 34 is the 14-byte file header plus 20, stored low byte first. Four bytes would cover
  // only the first row's run and its end of line.
  for (int i = 0; i < 4; ++i) file[34 + i] = static_cast<std::uint8_t>(4 >> (8 * i));  // biSizeImage
  const Decoded understated = Load(file);
  ASSERT_EQ(whole.result, 1);
  ASSERT_EQ(understated.result, 1);
  EXPECT_EQ(understated.rgb, whole.rgb);
  const std::vector<std::uint32_t> palette = TestPalette(256);
  // Checked against the known picture too, as two equally wrong decodes would still agree with
  // each other.
  EXPECT_EQ(understated.rgb, Colours(palette, {1, 1, K, 2, 2, 2, 3, K, K}));
}

TEST(Rle, FlipPutsTheFirstStoredRowLast) {
  const Bytes stream = {2, 1, 0, 0, 1, 2, 0, 1};  // bottom row 1 1, then 2 and one skipped pixel
  const BmpBuilder b = RleFile(1, 2, 2, stream);
  const Decoded plain = Load(b.Build(), false);
  const Decoded flipped = Load(b.Build(), true);
  ASSERT_EQ(plain.result, 1);
  ASSERT_EQ(flipped.result, 1);
  EXPECT_EQ(plain.rgb, Colours(b.palette, {1, 1, 2, K}));
  // Only the order of rows changes: the unwritten pixel stays at the right of its row.
  EXPECT_EQ(flipped.rgb, Colours(b.palette, {2, K, 1, 1}));
}

TEST(Rle, Rle8WithFewerBitsLooksUpOnlyItsEntries) {
  // A 4-bit palette has 16 entries; the stream's index 200 lies past them.
  BmpBuilder b = RleFile(1, 2, 1, {1, 3, 1, 200, 0, 1});
  // Overrides the 8 bits and 256 entries set by RleFile. Compression stays 1, so the stream still
  // holds whole-byte indices.
  b.bitCount = 4;
  b.palette = TestPalette(16);
  const Decoded d = Load(b.Build());
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, Colours(b.palette, {3, K}));
}

}  // namespace
}  // namespace orl::test
