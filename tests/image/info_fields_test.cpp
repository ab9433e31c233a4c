// Header fields as the description gives them, through the decoder class and the
// C interface alike: each resolution from its own field, and the row order of an
// embedded JPEG or PNG stream as the header stores it (the sign of the height),
// although such a stream's rows always come top row first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>
#include "codec_files.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

struct Described {
  Status status = Status::InvalidArgument;
  bmp::Info info;
  orl_bmp_status cStatus = ORL_BMP_INVALID_ARGUMENT;
  orl_bmp_info c{};
};

Described Describe(const Bytes& file) {
  Described d;
  bmp::Decoder decoder = bmp::Decoder::OpenMemory(file.data(), file.size());
  d.status = decoder.ReadInfo(d.info);
  orl_bmp_decoder* c = orl_bmp_open_memory(file.data(), file.size());
  d.cStatus = orl_bmp_read_info(c, &d.c);
  orl_bmp_close(c);
  return d;
}

void PutI32(Bytes& file, std::size_t at, std::int32_t v) { PutU32(file, at, static_cast<std::uint32_t>(v)); }

TEST(InfoFields, EachResolutionComesFromItsOwnField) {
  struct Case {
    std::int32_t x, y;
  };
  for (const Case c : {Case{2835, 3780}, Case{3780, 2835}, Case{0, 11811}, Case{-5, 7}}) {
    SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
    BmpBuilder b;
    b.width = 2;
    b.height = 2;
    b.pixels = PadRows({Bytes(6, 0x40), Bytes(6, 0x80)});
    Bytes file = b.Build();
    PutI32(file, 14 + 24, c.x);  // biXPelsPerMeter
    PutI32(file, 14 + 28, c.y);  // biYPelsPerMeter
    const Described d = Describe(file);
    ASSERT_EQ(d.status, Status::Ok);
    ASSERT_EQ(d.cStatus, ORL_BMP_OK);
    EXPECT_EQ(d.info.xPixelsPerMetre, c.x);
    EXPECT_EQ(d.info.yPixelsPerMetre, c.y);
    EXPECT_EQ(d.c.x_pixels_per_metre, c.x);
    EXPECT_EQ(d.c.y_pixels_per_metre, c.y);
  }
}

#if ORLEVANE_WITH_JPEG || ORLEVANE_WITH_PNG
TEST(InfoFields, EmbeddedStreamsReportTheRowOrderTheHeaderStores) {
  std::vector<std::pair<std::uint32_t, Bytes>> streams;
#if ORLEVANE_WITH_JPEG
  streams.emplace_back(4, EncodeJpeg(Blocks(16, 8)));
#endif
#if ORLEVANE_WITH_PNG
  streams.emplace_back(5, EncodePng(Blocks(16, 8)));
#endif
  for (const auto& [compression, stream] : streams) {
    for (const bool negative : {false, true}) {
      SCOPED_TRACE((compression == 4 ? std::string("JPEG") : std::string("PNG")) +
                   (negative ? ", negative height" : ", positive height"));
      const Described d = Describe(EmbeddedFile(compression, 16, negative ? -8 : 8, stream).Build());
      ASSERT_EQ(d.status, Status::Ok);
      ASSERT_EQ(d.cStatus, ORL_BMP_OK);
      EXPECT_EQ(d.info.height, 8);
      EXPECT_EQ(d.info.topDown, negative);
      EXPECT_EQ(d.c.top_down != 0, negative);
    }
  }
}
#endif

}  // namespace
}  // namespace orl::test
