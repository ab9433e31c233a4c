// Where a container leaves the decoder a choice: the entry an icon decodes by
// default when two entries tie (the same size and bit count: the first), and
// where a headerless DIB's pixels start when its header names a colour table
// above 8 bits a pixel (after that table, as they would in a file the table is
// ignored in).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

struct Result {
  Status status = Status::InvalidArgument;
  bmp::Info info;
  Bytes rgba;  // straight alpha, top row first
};

Result DecodeMemory(const Bytes& file) {
  Result r;
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  if ((r.status = d.ReadInfo(r.info)) != Status::Ok) return r;
  r.rgba.assign(std::size_t(r.info.width) * std::size_t(r.info.height) * 4, 0);
  bmp::DecodeOptions options;
  options.alpha = bmp::Alpha::Straight;
  options.topRowFirst = true;
  r.status = d.Decode(options, r.rgba.data(), r.info.width * 4, r.rgba.size());
  return r;
}

// A 4 x 3 24-bit picture whose pixels all have `seed` in them.
BmpBuilder Picture24(int seed) {
  BmpBuilder b;
  b.width = 4;
  b.height = 3;
  b.bitCount = 24;
  for (int i = 0; i < 4 * 3 * 3; ++i) b.pixels.push_back(static_cast<std::uint8_t>(seed * 40 + i * 7));
  return b;
}

TEST(IconTie, TheFirstOfTwoEntriesOfTheSameSizeAndBitsIsTheDefault) {
  const Bytes mask = MaskRows(4, {"0000", "0000", "0000"});
  const Bytes first = IconDib(Picture24(1), mask), second = IconDib(Picture24(2), mask);
  const Result alone1 = DecodeMemory(IconFileOf({{first, 4, 3, 1, 24}}));
  const Result alone2 = DecodeMemory(IconFileOf({{second, 4, 3, 1, 24}}));
  ASSERT_EQ(alone1.status, Status::Ok);
  ASSERT_EQ(alone2.status, Status::Ok);
  ASSERT_NE(alone1.rgba, alone2.rgba);
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "second entry first" : "first entry first");
    const Bytes& a = swapped ? second : first;
    const Bytes& b = swapped ? first : second;
    const Bytes icon = IconFileOf({{a, 4, 3, 1, 24}, {b, 4, 3, 1, 24}});
    const Result r = DecodeMemory(icon);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.info.images, 2u);
    EXPECT_EQ(r.info.dataOffset, DecodeMemory(IconFileOf({{a, 4, 3, 1, 24}})).info.dataOffset + 16);
    EXPECT_EQ(r.rgba, swapped ? alone2.rgba : alone1.rgba);

    orl_bmp_decoder* c = orl_bmp_open_memory(icon.data(), icon.size());
    orl_bmp_info info;
    ASSERT_EQ(orl_bmp_read_image_info(c, -1, &info), ORL_BMP_OK);
    EXPECT_EQ(info.data_offset, r.info.dataOffset);
    orl_bmp_close(c);
  }
}

// The DIB of a built file: the file without its 14-byte file header.
Bytes DibOf(const BmpBuilder& b) {
  const Bytes file = b.Build();
  return Bytes(file.begin() + 14, file.end());
}

TEST(HeaderlessDib, AColourTableAbove8BitsIsSkippedBeforeThePixels) {
  struct Case {
    const char* name;
    std::uint16_t bits;
    std::uint32_t compression;
    std::uint32_t entries;
    int bytesPerPixel;
  };
  const Case cases[] = {
      {"24-bit, 256 entries", 24, 0, 256, 3},
      {"32-bit, 256 entries", 32, 0, 256, 4},
      {"32-bit bit fields, 16 entries after the masks", 32, 3, 16, 4},
      {"16-bit 5-6-5, 3 entries after the masks", 16, 3, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpBuilder b;
    b.width = 5;
    b.height = 2;
    b.bitCount = c.bits;
    b.compression = c.compression;
    if (c.bits == 16) b.masks[0] = 0xF800, b.masks[1] = 0x07E0, b.masks[2] = 0x001F;
    if (c.bits == 32) b.masks[0] = 0xFF0000, b.masks[1] = 0xFF00, b.masks[2] = 0xFF;
    for (int y = 0; y < 2; ++y) {
      Bytes row;
      for (int i = 0; i < 5 * c.bytesPerPixel; ++i) row.push_back(static_cast<std::uint8_t>(y * 101 + i * 23 + 9));
      b.pixels.insert(b.pixels.end(), row.begin(), row.end());
      b.pixels.resize((b.pixels.size() + 3) / 4 * 4, 0);
    }
    const Result without = DecodeMemory(DibOf(b));
    ASSERT_EQ(without.status, Status::Ok);
    EXPECT_EQ(without.info.container, std::string("dib"));
    b.clrUsed = c.entries;
    b.palette = TestPalette(static_cast<int>(c.entries));
    const Result with = DecodeMemory(DibOf(b));
    ASSERT_EQ(with.status, Status::Ok);
    EXPECT_EQ(with.info.dataOffset, without.info.dataOffset + 4 * c.entries);
    EXPECT_EQ(with.rgba, without.rgba);
    EXPECT_EQ(DecodeMemory(b.Build()).rgba, without.rgba);  // the file, by bfOffBits
  }
}

}  // namespace
}  // namespace orl::test
