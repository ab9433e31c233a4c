// Embedded streams refused before their codec does the costly or impossible part:
// a PNG stream with more than 16 compressed text chunks before its image data
// (zTXt, and iTXt whose compression flag is set, counted together) is too large;
// a CMYK or YCCK JPEG says it is ink, before libjpeg is asked to convert it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>
#include "decode/embedded.h"
#include "codec_files.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

#if ORLEVANE_WITH_PNG || ORLEVANE_WITH_JPEG
struct Outcome {
  Status status = Status::InvalidArgument;
  std::string message;
  std::string cMessage;
};

Outcome DecodeEmbedded(const Bytes& file) {
  Outcome o;
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  std::vector<std::uint8_t> block(16 * 8 * 4);
  o.status = d.Decode(bmp::DecodeOptions{}, block.data(), 16 * 4, block.size());
  o.message = d.Message();
  orl_bmp_decoder* c = orl_bmp_open_memory(file.data(), file.size());
  orl_bmp_decode(c, nullptr, block.data(), 16 * 4, block.size());
  o.cMessage = orl_bmp_message(c);
  orl_bmp_close(c);
  return o;
}
#endif

#if ORLEVANE_WITH_PNG
// A text chunk of the keyword "t": zTXt (method 0, then zlib), or iTXt with its
// compression flag and method, an empty language and translated keyword, then the
// text (zlib where the flag is set).
Bytes TextChunk(const char* type, bool compressed) {
  const Bytes zlib = ZlibRows(Rgba{2, 2, Bytes(16, 7)});
  Bytes data = {'t', 0};
  if (std::string(type) == "zTXt") {
    data.push_back(0);
    data.insert(data.end(), zlib.begin(), zlib.end());
  } else {
    data.insert(data.end(), {std::uint8_t(compressed ? 1 : 0), 0, 0, 0});
    if (compressed) {
      data.insert(data.end(), zlib.begin(), zlib.end());
    } else {
      data.insert(data.end(), {'p', 'l', 'a', 'i', 'n'});
    }
  }
  return PngChunk(type, data);
}

TEST(CodecRefusals, MoreThan16CompressedTextChunksOfEitherKindAreTooLarge) {
  struct Case {
    const char* name;
    std::uint32_t zTXt, compressedITXt, plainITXt;
    Status status;
  };
  const std::uint32_t limit = bmp::kMaxPngCompressedChunks;
  const Case cases[] = {
      {"compressed iTXt at the limit", 0, limit, 0, Status::Ok},
      {"compressed iTXt past the limit", 0, limit + 1, 0, Status::TooLarge},
      {"both kinds at the limit", limit / 2, limit - limit / 2, 0, Status::Ok},
      {"both kinds past the limit", limit / 2, limit - limit / 2 + 1, 0, Status::TooLarge},
      {"uncompressed iTXt are not counted", limit, 0, 40, Status::Ok},
  };
  const Rgba image = Blocks(16, 8);
  const Bytes png = EncodePng(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = png;
    for (std::uint32_t i = 0; i < c.zTXt; ++i) stream = WithChunkBeforeImageData(stream, TextChunk("zTXt", true));
    for (std::uint32_t i = 0; i < c.compressedITXt; ++i)
      stream = WithChunkBeforeImageData(stream, TextChunk("iTXt", true));
    for (std::uint32_t i = 0; i < c.plainITXt; ++i) stream = WithChunkBeforeImageData(stream, TextChunk("iTXt", false));
    const Outcome o = DecodeEmbedded(EmbeddedFile(5, 16, 8, stream).Build());
    EXPECT_EQ(o.status, c.status) << o.message;
    if (c.status == Status::TooLarge) {
      EXPECT_NE(o.message.find("more than 16 compressed text chunks"), std::string::npos) << o.message;
    }
  }
}
#endif

#if ORLEVANE_WITH_JPEG
TEST(CodecRefusals, InkJpegSaysItIsInk) {
  for (const JpegInk ink : {JpegInk::Cmyk, JpegInk::Ycck}) {
    SCOPED_TRACE(ink == JpegInk::Cmyk ? "CMYK" : "YCCK");
    const Bytes jpeg = EncodeJpeg(Blocks(16, 8), {.ink = ink});
    ASSERT_FALSE(jpeg.empty());
    const Outcome o = DecodeEmbedded(EmbeddedFile(4, 16, 8, jpeg).Build());
    EXPECT_EQ(o.status, Status::Unsupported);
    EXPECT_NE(o.message.find("ink (CMYK or YCCK)"), std::string::npos) << o.message;
    EXPECT_EQ(o.cMessage, o.message);
  }
}
#endif

}  // namespace
}  // namespace orl::test
