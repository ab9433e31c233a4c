// What the encoder chooses where more than one answer would decode the same: the
// C functions take RGBA16 as the C++ ones do and write the same bytes; Auto breaks
// ties between kinds of the same size as documented (a plain palette, then 24-bit,
// run-length only when strictly smaller); RLE4 absolute runs are of even lengths
// only, where an odd one would be shorter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

TEST(EncodeChoices, CFunctionsTakeRgba16AndWriteWhatCppWrites) {
  const Rgba translucent = Pattern(13, 5, 7, true);
  const Rgba opaque = Pattern(13, 5, 7);
  struct Case {
    Kind kind;
    const Rgba* picture;
  };
  const Case cases[] = {{Kind::Auto, &opaque}, {Kind::Auto, &translucent}, {Kind::Rle8, &opaque},
                        {Kind::Rgb565, &opaque}, {Kind::Rgba32, &translucent}};
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("orlevane-rgba16-" + std::to_string(std::random_device{}()) + ".bmp");
  for (const Case& c : cases) {
    for (const bool negative : {false, true}) {
      SCOPED_TRACE(std::string(KindName(c.kind)) + (negative ? ", negative stride" : ""));
      const Rgba& p = *c.picture;
      const Input in = MakeInput(p, PixelFormat::Rgba16, negative);
      EncodeOptions options;
      options.kind = c.kind;
      Bytes cpp;
      ASSERT_EQ(EncodeMemory(cpp, in.pixels, in.stride, p.width, p.height, PixelFormat::Rgba16, options), Status::Ok);
      EXPECT_EQ(FirstDifference(in.expected, DecodedRgba(cpp), c.kind), -1);

      orl_bmp_encode_options o;
      orl_bmp_default_encode_options(&o);
      o.kind = static_cast<orl_bmp_kind>(c.kind);
      void* block = nullptr;
      size_t size = 0;
      ASSERT_EQ(orl_bmp_encode_memory(&block, &size, in.pixels, in.stride, p.width, p.height, ORL_BMP_RGBA16, &o),
                ORL_BMP_OK);
      EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size), cpp);
      orl_bmp_free(block);

      const std::string name = file.string();
      ASSERT_EQ(orl_bmp_encode_file(name.c_str(), in.pixels, in.stride, p.width, p.height, ORL_BMP_RGBA16, &o),
                ORL_BMP_OK);
      EXPECT_EQ(ReadFile(file), cpp);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

// A picture of `width` x `height` from rows of colour numbers, top row first; a
// number n is a colour that differs from the others in every channel.
Rgba FromIndices(int width, const std::vector<std::vector<int>>& rows) {
  Rgba p{width, static_cast<int>(rows.size()), std::vector<std::uint8_t>(std::size_t(width) * rows.size() * 4)};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < width; ++x) {
      const int n = rows[std::size_t(y)][std::size_t(x)];
      std::uint8_t* d = p.At(x, y);
      d[0] = static_cast<std::uint8_t>(20 + n * 40), d[1] = static_cast<std::uint8_t>(200 - n * 30);
      d[2] = static_cast<std::uint8_t>(n * 70 % 256), d[3] = 255;
    }
  return p;
}

Bytes Encoded(const Rgba& p, Kind kind) {
  EncodeOptions options;
  options.kind = kind;
  Bytes file;
  return EncodeMemory(file, p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8, options) == Status::Ok
             ? file
             : Bytes{};
}

TEST(EncodeChoices, AutoBreaksTiesAsDocumented) {
  struct Case {
    const char* name;
    Rgba picture;
    Kind winner;           // the documented choice among the smallest
    std::vector<Kind> tie;  // the kinds of the smallest size, which the picture must have
  };
  const Case cases[] = {
      // 2 x 2 of two colours: 70 bytes as a palette of any size and as 24-bit.
      {"palettes and 24-bit", FromIndices(2, {{0, 1}, {1, 0}}), Kind::Pal1,
       {Kind::Pal1, Kind::Pal4, Kind::Pal8, Kind::Rgb24}},
      // Nine pixels of three colours: a 4-bit row of 8 bytes, or a run of seven, a
      // run of two alternating indices, an end of line and an end of bitmap.
      {"4-bit palette and RLE4", FromIndices(9, {{0, 0, 0, 0, 0, 0, 0, 1, 2}}), Kind::Pal4, {Kind::Pal4, Kind::Rle4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t smallest = SIZE_MAX;
    std::vector<Kind> tie;
    for (const Kind kind : {Kind::Pal1, Kind::Pal4, Kind::Pal8, Kind::Rgb24, Kind::Rle4, Kind::Rle8}) {
      const Bytes file = Encoded(c.picture, kind);
      if (file.empty()) continue;
      if (file.size() < smallest) tie.clear(), smallest = file.size();
      if (file.size() == smallest) tie.push_back(kind);
    }
    ASSERT_EQ(tie, c.tie) << "the picture no longer makes that tie";
    EXPECT_EQ(Encoded(c.picture, Kind::Auto), Encoded(c.picture, c.winner));
  }
}

// The runs of an RLE4 stream: the lengths of its absolute runs, and whether it is
// well formed (every escape and run inside the stream, ending with an end of bitmap).
struct Rle4Runs {
  std::vector<int> absolute;
  bool complete = false;
};

Rle4Runs ReadRle4(const Bytes& file) {
  Rle4Runs runs;
  std::size_t at = U32At(file, 10);
  while (at + 2 <= file.size()) {
    const int count = file[at], value = file[at + 1];
    at += 2;
    if (count != 0) continue;  // an encoded run
    if (value == 1) {
      runs.complete = true;
      break;
    }
    if (value == 0) continue;  // end of line
    if (value == 2) return runs;  // a jump: this encoder writes none
    runs.absolute.push_back(value);
    at += (static_cast<std::size_t>(value) + 3) / 4 * 2;  // (value + 1) / 2 bytes, padded to a word
  }
  return runs;
}

TEST(EncodeChoices, Rle4AbsoluteRunsAreEvenWhereAnOddOneWouldBeShorter) {
  for (const int distinct : {7, 11, 15}) {
    SCOPED_TRACE(std::to_string(distinct) + " distinct indices in each row");
    std::vector<int> row;
    for (int i = 0; i < distinct; ++i) row.push_back(i);
    std::vector<int> turned(row.rbegin(), row.rend());
    const Rgba p = FromIndices(distinct, {row, turned, row});
    const Bytes file = Encoded(p, Kind::Rle4);
    ASSERT_FALSE(file.empty());
    const Rle4Runs runs = ReadRle4(file);
    ASSERT_TRUE(runs.complete);
    for (const int length : runs.absolute) EXPECT_EQ(length % 2, 0) << "an absolute run of " << length;
    EXPECT_EQ(FirstDifference(p, DecodedRgba(file), Kind::Rle4), -1);
  }
}

}  // namespace
}  // namespace orl::test
