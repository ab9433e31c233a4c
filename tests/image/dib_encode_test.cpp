// Headerless DIBs: the file's bytes without the 14-byte file header, for every kind
// and with an embedded profile (whose offset counts from the info header either
// way), and the decoder reads each back as a DIB with the same pixels.
#include <gtest/gtest.h>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include "icon_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

TEST(DibEncode, IsTheFileWithoutItsFileHeader) {
  const std::vector<std::uint8_t> profile(300, 0x5A);  // never read: only the bytes matter
  for (const Kind kind : {Kind::Auto, Kind::Pal1, Kind::Pal2, Kind::Pal4, Kind::Pal8, Kind::Rle4, Kind::Rle8,
                          Kind::Rgb555, Kind::Rgb565, Kind::Rgb24, Kind::Rgb32, Kind::Rgba32}) {
    for (const bool withProfile : {false, true}) {
      SCOPED_TRACE(::testing::Message() << KindName(kind) << (withProfile ? " with a profile" : ""));
      const Rgba picture = Pattern(19, 6, ColoursFor(kind, 500), kind == Kind::Rgba32, 4);
      bmp::EncodeOptions options;
      options.kind = kind;
      if (withProfile) options.iccProfile = profile.data(), options.iccProfileSize = 300;
      Bytes file, dib;
      ASSERT_EQ(bmp::EncodeMemory(file, picture.px.data(), 19 * 4, 19, 6, PixelFormat::Rgba8, options), Status::Ok);
      options.dib = true;
      ASSERT_EQ(bmp::EncodeMemory(dib, picture.px.data(), 19 * 4, 19, 6, PixelFormat::Rgba8, options), Status::Ok);
      EXPECT_EQ(dib, Bytes(file.begin() + 14, file.end()));
      if (withProfile) continue;  // the profile's bytes are no profile
      bmp::Info info;
      const Bytes rgba = DecodeEntry(dib, -1, &info);
      EXPECT_STREQ(info.container, "dib");
      EXPECT_EQ(FirstDifference(picture, rgba, kind), -1);
    }
  }
  // The C option.
  orl_bmp_encode_options c;
  orl_bmp_default_encode_options(&c);
  EXPECT_EQ(c.dib, 0);
  c.dib = 1;
  const Rgba picture = Pattern(5, 5, 2);
  void* block = nullptr;
  size_t size = 0;
  ASSERT_EQ(orl_bmp_encode_memory(&block, &size, picture.px.data(), 20, 5, 5, ORL_BMP_RGBA8, &c), ORL_BMP_OK);
  EXPECT_EQ(U32At(Bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size), 0), 40u);
  orl_bmp_free(block);
}

}  // namespace
}  // namespace orl::test
