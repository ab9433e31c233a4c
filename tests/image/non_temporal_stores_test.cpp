// Pictures larger than the caches are written with non-temporal stores, and on
// processors with 512-bit vectors through row loops of their own. Both give the
// bytes of the plain loops: every kind they touch, at widths around their blocks,
// in every format, alpha mode and row order, into blocks whose rows begin at every
// alignment, one thread or several. The pictures are small here: the size from
// which rows stream is lowered.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imagegen.h"
#include "common/cpu_level.h"
#include "common/test_hooks.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Alpha;
using bmp::PixelFormat;
using bmp::Status;

constexpr int kHeight = 6;
// Around the 16- and 64-pixel blocks, and the 1024-pixel pieces run-length rows
// leave in.
constexpr int kWidths[] = {1, 15, 17, 64, 101, 333, 2100};

enc::Image Picture(int width, int height) {
  enc::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      // Runs of 1 to 96 pixels, so that run-length rows hold runs of every length
      // and absolute runs.
      const int run = x / (1 + (y * 37 + x / 200 * 11) % 96);
      p[0] = static_cast<std::uint8_t>(run * 7 + y * 3);
      p[1] = static_cast<std::uint8_t>(run * 13 ^ y * 29);
      p[2] = static_cast<std::uint8_t>(255 - run * 5);
      p[3] = static_cast<std::uint8_t>(x * 17 + y);
    }
  return image;
}

Bytes Encoded(enc::Format format, int width, int colours, bool topDown = false, bool skip = false) {
  enc::Options options;
  options.format = format;
  options.topDown = topDown;
  options.headerSize = format == enc::Format::Rle24 ? 64 : 40;
  options.palette = TestPalette(colours);
  options.rleSkipIndex0 = skip;
  return enc::Encode(Picture(width, kHeight), options);
}

// Uncompressed 32-bit pixels with fourth bytes 0 but at pixel `at` (in stored
// order; -1: none).
Bytes FourthBytes(int width, int at) {
  Bytes file = Encoded(enc::Format::Rgb32, width, 0);
  std::uint32_t data;
  std::memcpy(&data, file.data() + 10, 4);
  for (int i = 0; i < width * kHeight; ++i) file[data + 4 * std::size_t(i) + 3] = i == at ? 77 : 0;
  return file;
}

struct Case {
  std::string name;
  Bytes file;
};

std::vector<Case> Cases(int width) {
  std::vector<Case> cases = {
      {"pal8", Encoded(enc::Format::Pal8, width, 256)},
      {"pal8/top_down", Encoded(enc::Format::Pal8, width, 256, true)},
      {"rgb24", Encoded(enc::Format::Rgb24, width, 0)},
      {"rgb32", Encoded(enc::Format::Rgb32, width, 0)},
      {"rgb32/fourth_bytes_zero", FourthBytes(width, -1)},
      {"rgb32/fourth_byte_in_the_middle", FourthBytes(width, width * kHeight / 2 + width / 3)},
      {"pal4", Encoded(enc::Format::Pal4, width, 16)},
      {"rle8", Encoded(enc::Format::Rle8, width, 256)},
      // Index 0 left to ends of line and jumps.
      {"rle8/jumps", Encoded(enc::Format::Rle8, width, 256, false, true)},
      {"rle4/jumps", Encoded(enc::Format::Rle4, width, 16, false, true)},
      {"rle24", Encoded(enc::Format::Rle24, width, 0)},
  };
  return cases;
}

struct Way {
  PixelFormat format;
  Alpha alpha;
  bool topRowFirst;
  std::ptrdiff_t padding;  // bytes between rows
  bool negative;
};

std::vector<Way> Ways() {
  std::vector<Way> ways;
  for (PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Bgra8, PixelFormat::Rgb8, PixelFormat::Bgr8,
                             PixelFormat::Grey8, PixelFormat::Rgba16})
    for (Alpha alpha : {Alpha::Opaque, Alpha::Straight, Alpha::Premultiplied}) {
      ways.push_back({format, alpha, false, 0, false});
      ways.push_back({format, alpha, true, 20, false});
      ways.push_back({format, alpha, false, 4, true});
    }
  return ways;
}

// A decode's status and the bytes of its block, which starts `offset` bytes after
// a 64-byte boundary, with the guard bytes around it; all 0xA5 before.
struct Result {
  Status status = Status::InvalidArgument;
  Bytes bytes;
  bool operator==(const Result& o) const { return status == o.status && bytes == o.bytes; }
};

Result DecodeInto(const Bytes& file, int width, const Way& way, std::size_t offset, unsigned threads) {
  const std::size_t span = bmp::MinStride(width, way.format) + static_cast<std::size_t>(way.padding);
  const std::size_t size = span * kHeight;
  std::vector<std::uint8_t> storage(size + 320, 0xA5);
  const auto misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) & 63;
  std::uint8_t* block = storage.data() + (128 - misalignment) + offset;
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::DecodeOptions options;
  options.format = way.format;
  options.alpha = way.alpha;
  options.topRowFirst = way.topRowFirst;
  options.threads = threads;
  const auto stride = static_cast<std::ptrdiff_t>(span);
  Result r;
  r.status = d.Decode(options, block, way.negative ? -stride : stride, size);
  // 64 guard bytes on either side.
  r.bytes.assign(block - 64, block + size + 64);
  return r;
}

class Streaming : public ::testing::Test {
 protected:
  void TearDown() override {
    bmp::SetNonTemporalBytes(0);
    bmp::LimitCpuLevel(bmp::kAvx512Vbmi);
    bmp::SetMinBandBytes(0);
  }
};

TEST_F(Streaming, EveryKindFormatAndAlignmentGivesTheBytesOfThePlainLoops) {
  const std::vector<Way> ways = Ways();
  for (int width : kWidths)
    for (const Case& c : Cases(width)) {
      ASSERT_FALSE(c.file.empty()) << c.name << " " << width;
      for (std::size_t w = 0; w < ways.size(); ++w) {
        const Way& way = ways[w];
        // The alignment of the rows varies from way to way.
        const std::size_t offset = (w * 13 + static_cast<std::size_t>(width)) % 64;
        bmp::LimitCpuLevel(bmp::kAvx2);
        bmp::SetNonTemporalBytes(0);
        const Result plain = DecodeInto(c.file, width, way, offset, 1);
        ASSERT_EQ(plain.status, Status::Ok) << c.name;
        bmp::LimitCpuLevel(bmp::kAvx512Vbmi);
        const Result vectors = DecodeInto(c.file, width, way, offset, 1);
        bmp::SetNonTemporalBytes(1);
        const Result streamed = DecodeInto(c.file, width, way, offset, 1);
        bmp::SetMinBandBytes(1);
        const Result bands = DecodeInto(c.file, width, way, offset, 3);
        bmp::SetMinBandBytes(0);
        const std::string what = c.name + " width " + std::to_string(width) + " way " + std::to_string(w);
        EXPECT_TRUE(vectors == plain) << what << ": wide vectors";
        EXPECT_TRUE(streamed == plain) << what << ": streaming stores";
        EXPECT_TRUE(bands == plain) << what << ": streaming stores on 3 threads";
      }
    }
}

}  // namespace
}  // namespace orl::test
