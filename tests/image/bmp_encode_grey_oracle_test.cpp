// Palettes that other readers take for a grey picture's: two entries black and
// white (a 1-bit picture, to Pillow), or entries i = (i, i, i) at 4 bits (8-bit
// greys). Pictures whose colours make such a palette, written as 4- and 8-bit
// files, read the same in Pillow and ImageMagick as in the decoder; Auto still
// writes black and white as 1-bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

#include "bmp_builder.h"
#include "encode_helpers.h"
#include "other_programs.h"

namespace orl::test {
namespace {

using bmp::EncodeOptions;
using bmp::Status;

// 45 x 13 pixels, each one of `greys` (top row first, RGBA8).
Rgba GreyPicture(const std::vector<std::uint8_t>& greys) {
  Rgba p{45, 13, std::vector<std::uint8_t>(45 * 13 * 4, 255)};
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < p.px.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    // Runs and single pixels both: a new grey every few pixels.
    if (i % 16 == 0 || (state >> 28) == 0) {
      const std::uint8_t g = greys[(state >> 16) % greys.size()];
      p.px[i] = p.px[i + 1] = p.px[i + 2] = g;
    } else {
      std::copy_n(&p.px[i - 4], 3, &p.px[i]);
    }
  }
  return p;
}

struct Written {
  std::string name;
  Rgba picture;
};

// Every kind of at least 4 bits for black and white, and 4-bit files of grey ramps
// from 0 of 3 and 15 entries, written to `folder`.
std::vector<Written> WriteAll(const std::string& folder) {
  std::vector<std::uint8_t> ramp3 = {0, 1, 2}, ramp15;
  for (std::uint8_t g = 0; g < 15; ++g) ramp15.push_back(g);
  const struct {
    const char* name;
    std::vector<std::uint8_t> greys;
    std::vector<Kind> kinds;
  } pictures[] = {
      {"bw", {0, 255}, {Kind::Pal4, Kind::Pal8, Kind::Rle4, Kind::Rle8}},
      {"ramp3", ramp3, {Kind::Pal4}},
      {"ramp15", ramp15, {Kind::Pal4}},
  };
  std::vector<Written> written;
  for (const auto& p : pictures) {
    const Rgba picture = GreyPicture(p.greys);
    for (const Kind kind : p.kinds) {
      EncodeOptions options;
      options.kind = kind;
      const std::string name = folder + "/" + p.name + "-" + KindName(kind);
      EXPECT_EQ(bmp::EncodeFile((name + ".bmp").c_str(), picture.px.data(), 45 * 4, 45, 13, PixelFormat::Rgba8,
                                options),
                Status::Ok);
      written.push_back({name, picture});
    }
  }
  return written;
}

TEST(EncodeGreyOracle, PillowAndImageMagickReadGreyPalettesAsTheDecoder) {
  const bool pillow = HavePillow(), magick = HaveMagick();
  if (!pillow && !magick) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
  const TempFile marker(Bytes{}, u8".d");
  const std::string folder = std::string(marker.path()) + "-files";
  ASSERT_TRUE(Shell("mkdir -p '" + folder + "'"));
  for (const Written& w : WriteAll(folder)) {
    SCOPED_TRACE(w.name);
    const std::vector<std::uint8_t> ours = DecodedRgba(ReadFile(w.name + ".bmp"));
    EXPECT_EQ(ours, w.picture.px);
    if (pillow) {
      ASSERT_TRUE(Shell(std::string(kPython) + " -c 'import sys\nfrom PIL import Image\nopen(sys.argv[2], \"wb\")" +
                       ".write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" + w.name + ".bmp' '" +
                       w.name + ".pil'"));
      EXPECT_EQ(ReadFile(w.name + ".pil"), ours) << "Pillow";
    }
    if (magick) {
      ASSERT_TRUE(Shell("convert '" + w.name + ".bmp' -depth 8 'rgba:" + w.name + ".im'"));
      EXPECT_EQ(ReadFile(w.name + ".im"), ours) << "ImageMagick";
    }
  }
  Shell("rm -rf '" + folder + "'");
}

// Auto writes a black-and-white picture as 1-bit, with its two colours.
TEST(EncodeGreyOracle, AutoKeepsOneBitForBlackAndWhite) {
  const Rgba picture = GreyPicture({0, 255});
  Bytes file;
  ASSERT_EQ(bmp::EncodeMemory(file, picture.px.data(), 45 * 4, 45, 13, PixelFormat::Rgba8, EncodeOptions{}), Status::Ok);
  const Fields h = FieldsOf(file);
  EXPECT_EQ(h.bits, 1u);
  EXPECT_EQ(h.clrUsed, 2u);
  EXPECT_EQ(DecodedRgba(file), picture.px);
}

}  // namespace
}  // namespace orl::test
