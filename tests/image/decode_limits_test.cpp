// Where a decode into the caller's block stops short: the caller's own pixel limit
// refuses a larger picture (TooLarge) before a pixel is written, through the
// decoder class and the C interface, for uncompressed and run-length files alike;
// and a stream that ends one byte before its pixel data does is Truncated, whatever
// the size of the pieces it arrives in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>
#include "imagegen.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

// A picture in which neighbouring pixels differ, of at most `colours` colours.
enc::Image Picture(int width, int height, int colours) {
  enc::Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = (x * 5 + y * 3 + x / 3) % colours;
      image.rgba.insert(image.rgba.end(),
                        {std::uint8_t(c * 50 % 256), std::uint8_t(c * 90 % 256), std::uint8_t(255 - c * 16), 255});
    }
  return image;
}

Bytes Encoded(enc::Format format, int width, int height, int colours) {
  enc::Options options;
  options.format = format;
  return enc::Encode(Picture(width, height, colours), options);
}

struct KindCase {
  const char* name;
  enc::Format format;
  int colours;
  bool runLength;
};

const KindCase kKinds[] = {
    {"rgb24", enc::Format::Rgb24, 256, false}, {"rgb32", enc::Format::Rgb32, 256, false},
    {"pal8", enc::Format::Pal8, 200, false},   {"pal4", enc::Format::Pal4, 16, false},
    {"pal1", enc::Format::Pal1, 2, false},     {"rgb565", enc::Format::Rgb565, 256, false},
    {"rle8", enc::Format::Rle8, 200, true},    {"rle4", enc::Format::Rle4, 16, true},
};

// 32 x 6: no kind pads its rows, so the file's last byte is a pixel's.
constexpr int kWidth = 32;
constexpr int kHeight = 6;
constexpr std::uint64_t kPixels = std::uint64_t{kWidth} * kHeight;

TEST(CallerPixelLimit, BelowThePictureIsTooLargeAndWritesNothing) {
  for (const KindCase& k : kKinds) {
    const Bytes file = Encoded(k.format, kWidth, kHeight, k.colours);
    ASSERT_FALSE(file.empty()) << k.name;
    for (const std::uint64_t limit : {kPixels - 1, std::uint64_t{1}, kPixels}) {
      SCOPED_TRACE(std::string(k.name) + ", limit " + std::to_string(limit));
      const Status expected = limit < kPixels ? Status::TooLarge : Status::Ok;
      const std::size_t stride = kWidth * 4, bytes = stride * kHeight;

      std::vector<std::uint8_t> block(bytes, 0xA5);
      bmp::Decoder decoder = bmp::Decoder::OpenMemory(file.data(), file.size());
      bmp::Info info;
      ASSERT_EQ(decoder.ReadInfo(info), Status::Ok);  // the description has no limit
      bmp::DecodeOptions options;
      options.maxPixels = limit;
      EXPECT_EQ(decoder.Decode(options, block.data(), static_cast<std::ptrdiff_t>(stride), bytes), expected);
      if (expected != Status::Ok) {
        EXPECT_NE(std::string(decoder.Message()).find("more than the " + std::to_string(limit) + " accepted"),
                  std::string::npos)
            << decoder.Message();
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xA5; }));
      }

      std::vector<std::uint8_t> cBlock(bytes, 0xA5);
      orl_bmp_decoder* c = orl_bmp_open_memory(file.data(), file.size());
      orl_bmp_options cOptions;
      orl_bmp_default_options(&cOptions);
      cOptions.max_pixels = limit;
      EXPECT_EQ(orl_bmp_decode(c, &cOptions, cBlock.data(), static_cast<ptrdiff_t>(stride), bytes),
                static_cast<orl_bmp_status>(expected));
      if (expected == Status::Ok) {
        EXPECT_EQ(cBlock, block);
      }
      orl_bmp_close(c);
    }
  }
}

// A stream over a block of bytes, handing out at most `piece` bytes a call.
struct Stream {
  const Bytes* bytes;
  std::size_t at;
  std::size_t piece;
};

std::size_t ReadPiece(void* user, void* into, std::size_t n) {
  auto* s = static_cast<Stream*>(user);
  const std::size_t count = std::min({n, s->piece, s->bytes->size() - s->at});
  std::memcpy(into, s->bytes->data() + s->at, count);
  s->at += count;
  return count;
}

Status DecodeStream(const Bytes& file, std::size_t piece) {
  Stream stream{&file, 0, piece};
  bmp::Decoder decoder = bmp::Decoder::OpenStream(ReadPiece, &stream);
  std::vector<std::uint8_t> block(std::size_t{kWidth} * 4 * kHeight);
  return decoder.Decode(bmp::DecodeOptions{}, block.data(), kWidth * 4, block.size());
}

TEST(StreamCut, OneByteShortOfThePixelDataIsTruncated) {
  for (const KindCase& k : kKinds) {
    const Bytes file = Encoded(k.format, kWidth, kHeight, k.colours);
    ASSERT_FALSE(file.empty()) << k.name;
    // A run-length stream ends with an end of line and an end of bitmap, which
    // may be missing: its pixel data ends with the last row's last run.
    const std::size_t end = k.runLength ? file.size() - 4 : file.size();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, file.size()}) {
      SCOPED_TRACE(std::string(k.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(DecodeStream(file, piece), Status::Ok);
      EXPECT_EQ(DecodeStream(Cut(file, end), piece), Status::Ok);
      EXPECT_EQ(DecodeStream(Cut(file, end - 1), piece), Status::Truncated);
    }
  }
}

}  // namespace
}  // namespace orl::test
