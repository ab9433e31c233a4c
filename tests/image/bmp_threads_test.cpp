// Decoding on several threads: every kind, both row orders, every source, pixel
// format and stride gives the bytes of one thread; the fourth-byte alpha of 32-bit
// files across bands; a file that shrinks under a band fails as it does on one
// thread. The bands are made small here so that small pictures are split.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagegen.h"
#include "common/test_hooks.h"
#include "parallel/threads.h"
#include "decode_helpers.h"
#include <orlevane/bmp_c.h>

#if ORLEVANE_WITH_JPEG || ORLEVANE_WITH_PNG || ORLEVANE_WITH_LCMS
#include "codec_files.h"
#endif

namespace orl::test {
namespace {

using bmp::Alpha;
using bmp::PixelFormat;
using bmp::Status;

// 29 rows: no thread count tried divides them.
constexpr int kWidth = 37, kHeight = 29;
constexpr unsigned kThreadCounts[] = {2, 3, 7, 0};

// Bands of a single byte: each thread count tried gets as many bands (up to one a row).
class Threads : public ::testing::Test {
 protected:
  void SetUp() override { bmp::SetMinBandBytes(1); }
  void TearDown() override { bmp::SetMinBandBytes(0); }
};

// Colours that differ from pixel to pixel and row to row, alpha varied too.
enc::Image Picture(int width, int height) {
  enc::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
      p[1] = static_cast<std::uint8_t>(x * 13 ^ y * 29);
      p[2] = static_cast<std::uint8_t>(255 - x * 5 - y * 11);
      p[3] = static_cast<std::uint8_t>((x + y) * 17);
    }
  return image;
}

Bytes Encoded(enc::Format format, bool topDown, int headerSize = 40, int colours = 0) {
  enc::Options options;
  options.format = format;
  options.topDown = topDown;
  options.headerSize = headerSize;
  options.palette = TestPalette(colours);
  if (format == enc::Format::Huffman1D) options.palette = {0xFFFFFF, 0x000000};
  if (format == enc::Format::Rle8 || format == enc::Format::Rle4) options.rleSkipIndex0 = true;
  return enc::Encode(Picture(kWidth, kHeight), options);
}

std::uint32_t DataOffset(const Bytes& file) {
  std::uint32_t v;
  std::memcpy(&v, file.data() + 10, 4);
  return v;
}

// 32-bit pixels with bit-field masks and an alpha mask (a 56-byte header).
Bytes AlphaBitFields(bool topDown) {
  BmpBuilder b;
  b.headerSize = 56;
  b.width = kWidth;
  b.height = topDown ? -kHeight : kHeight;
  b.bitCount = 32;
  b.compression = 3;
  b.masks[0] = 0x0000FF00u, b.masks[1] = 0x00FF0000u, b.masks[2] = 0xFF000000u, b.masks[3] = 0x000000FFu;
  for (int i = 0; i < kWidth * kHeight * 4; ++i) b.pixels.push_back(static_cast<std::uint8_t>(i * 31 + i / 97));
  return b.Build();
}

// An uncompressed 32-bit file whose fourth bytes are 0 but for `alpha` at the
// pixels listed, counted in stored order.
Bytes FourthBytes(const std::vector<int>& pixels, std::uint8_t alpha = 200) {
  Bytes file = Encoded(enc::Format::Rgb32, false);
  const std::uint32_t data = DataOffset(file);
  for (int i = 0; i < kWidth * kHeight; ++i) file[data + 4 * std::size_t(i) + 3] = 0;
  for (int i : pixels) file[data + 4 * std::size_t(i) + 3] = alpha;
  return file;
}

struct Case {
  std::string name;
  Bytes file;
};

// A run-length stream written opcode by opcode: runs, absolute runs, ends of line,
// jumps and the end of the bitmap, placed to cross and skip bands.
class Rle {
 public:
  explicit Rle(int bits) : bits_(bits) {}
  Rle& Run(int count, std::uint8_t value) {
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(count), value});
    if (bits_ == 24) bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(value * 3), static_cast<std::uint8_t>(value ^ 0x5A)});
    return *this;
  }
  Rle& Absolute(int count) {
    bytes_.insert(bytes_.end(), {0, static_cast<std::uint8_t>(count)});
    const int n = bits_ == 24 ? 3 * count : bits_ == 4 ? (count + 1) / 2 : count;
    for (int k = 0; k < n; ++k) bytes_.push_back(static_cast<std::uint8_t>(k * 37 + count));
    if (n & 1) bytes_.push_back(0);
    return *this;
  }
  Rle& EndOfLine() { return Escape({0, 0}); }
  Rle& Jump(int dx, int dy) { return Escape({0, 2, static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy)}); }
  Rle& EndOfBitmap() { return Escape({0, 1}); }
  // Rows of runs that fill them (and run past their end), each with an end of line.
  Rle& Rows(int rows) {
    for (int r = 0; r < rows; ++r) Run(20, static_cast<std::uint8_t>(r * 5 + 1)).Run(30, static_cast<std::uint8_t>(r + 2)).EndOfLine();
    return *this;
  }
  Bytes File() const {
    BmpBuilder b;
    b.headerSize = bits_ == 24 ? 64 : 40;
    b.width = kWidth;
    b.height = kHeight;
    b.bitCount = static_cast<std::uint16_t>(bits_);
    b.compression = bits_ == 8 ? 1 : bits_ == 4 ? 2 : 4;
    if (bits_ != 24) b.palette = TestPalette(1 << bits_);
    b.pixels = bytes_;
    return b.Build();
  }

 private:
  Rle& Escape(std::initializer_list<std::uint8_t> codes) {
    bytes_.insert(bytes_.end(), codes);
    return *this;
  }
  int bits_;
  Bytes bytes_;
};

// Streams whose jumps cross bands, skip whole ones, leave the picture, and end early.
std::vector<Case> RunLengthCases() {
  std::vector<Case> cases;
  for (int bits : {8, 4, 24}) {
    const std::string name = "rle" + std::to_string(bits);
    cases.push_back({name + "/jumps_across_bands",
                     Rle(bits).Rows(4).Run(5, 9).Jump(7, 13).Absolute(9).Rows(5).Jump(0, 3).Absolute(40).EndOfLine()
                         .Run(3, 4).Jump(30, 1).Run(2, 7).EndOfBitmap().File()});
    cases.push_back({name + "/jump_past_the_top", Rle(bits).Rows(20).Run(3, 3).Jump(2, 40).Rows(3).File()});
    cases.push_back({name + "/ends_early", Rle(bits).Rows(11).Absolute(5).EndOfBitmap().File()});
    cases.push_back({name + "/no_end_of_line_at_the_end", Rle(bits).Rows(28).Run(37, 1).File()});
  }
  return cases;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (bool topDown : {false, true}) {
    const std::string order = topDown ? "/top_down" : "";
    cases.push_back({"pal1" + order, Encoded(enc::Format::Pal1, topDown, 40, 2)});
    cases.push_back({"pal2" + order, Encoded(enc::Format::Pal2, topDown, 40, 4)});
    cases.push_back({"pal4" + order, Encoded(enc::Format::Pal4, topDown, 40, 16)});
    cases.push_back({"pal8" + order, Encoded(enc::Format::Pal8, topDown, 40, 256)});
    cases.push_back({"rgb555" + order, Encoded(enc::Format::Rgb555, topDown)});
    cases.push_back({"rgb565" + order, Encoded(enc::Format::Rgb565, topDown)});
    cases.push_back({"rgb24" + order, Encoded(enc::Format::Rgb24, topDown)});
    cases.push_back({"rgb32" + order, Encoded(enc::Format::Rgb32, topDown)});
    cases.push_back({"rgba64" + order, Encoded(enc::Format::Rgba64, topDown)});
    cases.push_back({"alphabitfields32" + order, AlphaBitFields(topDown)});
    cases.push_back({"os2_pal8" + order, Encoded(enc::Format::Pal8, topDown, 64, 256)});
  }
  cases.push_back({"rle8", Encoded(enc::Format::Rle8, false, 40, 256)});
  cases.push_back({"rle4", Encoded(enc::Format::Rle4, false, 40, 16)});
  cases.push_back({"rle24", Encoded(enc::Format::Rle24, false, 64)});
  cases.push_back({"huffman1d", Encoded(enc::Format::Huffman1D, false, 64, 2)});
  // Fourth bytes that turn into alpha in one band and not in the others.
  cases.push_back({"rgb32/alpha_in_last_row", FourthBytes({kWidth * (kHeight - 1) + 5})});
  cases.push_back({"rgb32/alpha_in_first_pixel", FourthBytes({0})});
  cases.push_back({"rgb32/alpha_mid_row_mid_picture", FourthBytes({kWidth * 14 + 20, kWidth * 20 + 3})});
  cases.push_back({"rgb32/alpha_in_every_band", FourthBytes({3, kWidth * 5, kWidth * 9 + 1, kWidth * 13 + 36,
                                                             kWidth * 17, kWidth * 21 + 8, kWidth * 25 + 30})});
  cases.push_back({"rgb32/no_alpha", FourthBytes({})});
  for (Case& c : RunLengthCases()) cases.push_back(std::move(c));
#if ORLEVANE_WITH_JPEG
  cases.push_back({"jpeg", EmbeddedFile(4, kWidth, kHeight, EncodeJpeg(Blocks(kWidth, kHeight))).Build()});
#endif
#if ORLEVANE_WITH_PNG
  cases.push_back({"png", EmbeddedFile(5, kWidth, kHeight, EncodePng(Blocks(kWidth, kHeight))).Build()});
#endif
#if ORLEVANE_WITH_LCMS
  cases.push_back({"rgb24/profile", WithProfile(Encoded(enc::Format::Rgb24, false), LinearProfile())});
  cases.push_back({"rle8/profile", WithProfile(Encoded(enc::Format::Rle8, false, 40, 256), LinearProfile())});
#endif
  return cases;
}

struct Way {
  const char* name;
  PixelFormat format;
  Alpha alpha;
  bool topRowFirst;
  int padding;  // bytes between rows; with the Decoder only
  bool negative;  // the Decoder with a negative stride
};

constexpr Way kWays[] = {
    {"rgba8", PixelFormat::Rgba8, Alpha::Opaque, false, 0, false},
    {"bgra8/straight/top_first", PixelFormat::Bgra8, Alpha::Straight, true, 0, false},
    {"rgb8/premultiplied", PixelFormat::Rgb8, Alpha::Premultiplied, false, 0, false},
    {"grey8/straight/padded", PixelFormat::Grey8, Alpha::Straight, true, 13, false},
    {"rgba16/premultiplied/negative", PixelFormat::Rgba16, Alpha::Premultiplied, false, 8, true},
    {"rgba8/straight/negative/top_first", PixelFormat::Rgba8, Alpha::Straight, true, 0, true},
};

// A decode's status and every byte of its block (the padding between rows too).
struct Result {
  Status status = Status::InvalidArgument;
  Bytes block;
  std::string message;
  bool operator==(const Result& o) const { return status == o.status && block == o.block && message == o.message; }
};

// Through the Decoder class into a block of the caller's stride, filled with 0xA5 first.
Result WithDecoder(bmp::Decoder d, const Way& way, unsigned threads) {
  bmp::DecodeOptions options;
  options.format = way.format;
  options.alpha = way.alpha;
  options.topRowFirst = way.topRowFirst;
  options.threads = threads;
  const std::size_t span = bmp::MinStride(kWidth, way.format) + static_cast<std::size_t>(way.padding);
  Result r;
  r.block.assign(span * kHeight, 0xA5);
  const auto stride = static_cast<std::ptrdiff_t>(span);
  r.status = d.Decode(options, r.block.data(), way.negative ? -stride : stride, r.block.size());
  r.message = d.Message();
  return r;
}

// Through Decode (memory) or DecodeFile (a file) into a new block.
Result WithNewBlock(const Bytes& file, const TempFile* onDisk, const Way& way, unsigned threads) {
  bmp::DecodeOptions options;
  options.format = way.format;
  options.alpha = way.alpha;
  options.threads = threads;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  Result r;
  r.status = onDisk != nullptr
                 ? bmp::DecodeFile(onDisk->path(), &pixels, &w, &h, way.topRowFirst, options)
                 : bmp::Decode(file.data(), file.size(), &pixels, &w, &h, way.topRowFirst, options);
  if (pixels != nullptr) r.block.assign(pixels, pixels + bmp::MinStride(w, way.format) * std::size_t(h));
  delete[] pixels;
  return r;
}

TEST_F(Threads, EveryKindSourceAndFormatGivesTheBytesOfOneThread) {
  for (const Case& c : Cases()) {
    ASSERT_FALSE(c.file.empty()) << c.name;
    const TempFile onDisk(c.file);
    for (const Way& way : kWays) {
      const bool viaDecoder = way.padding != 0 || way.negative;
      const auto decode = [&](int source, unsigned threads) {
        if (!viaDecoder) return WithNewBlock(c.file, source == 1 ? &onDisk : nullptr, way, threads);
        return WithDecoder(source == 1 ? bmp::Decoder::OpenFile(onDisk.path())
                                       : bmp::Decoder::OpenMemory(c.file.data(), c.file.size()),
                           way, threads);
      };
      for (int source : {0, 1}) {
        const Result one = decode(source, 1);
        ASSERT_EQ(one.status, Status::Ok) << c.name << " " << way.name << ": " << one.message;
        for (unsigned threads : kThreadCounts)
          EXPECT_TRUE(decode(source, threads) == one)
              << c.name << " " << way.name << (source == 1 ? " file" : " memory") << ", threads " << threads;
      }
    }
  }
}

// The fourth-byte rule across bands, checked against the picture itself: where any
// fourth byte is not 0, every pixel's alpha is its fourth byte.
TEST_F(Threads, FourthByteAlphaAcrossBands) {
  const Bytes file = FourthBytes({kWidth * 20 + 3});
  bmp::DecodeOptions options;
  options.alpha = Alpha::Straight;
  options.threads = 7;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(bmp::Decode(file.data(), file.size(), &pixels, &w, &h, false, options), Status::Ok);
  for (int i = 0; i < kWidth * kHeight; ++i) EXPECT_EQ(pixels[4 * i + 3], i == kWidth * 20 + 3 ? 200 : 0) << i;
  delete[] pixels;
}

// A stream is read forward only: one thread, whatever is asked.
TEST_F(Threads, StreamGivesTheBytesOfOneThread) {
  const Bytes file = Encoded(enc::Format::Rgb24, false);
  Pieces one{&file, 5}, many{&file, 5};
  EXPECT_TRUE(WithDecoder(bmp::Decoder::OpenStream(Pieces::Read, &one), kWays[0], 1) ==
              WithDecoder(bmp::Decoder::OpenStream(Pieces::Read, &many), kWays[0], 0));
}

// The file shrinks after its headers were read, in the middle of the fifth of seven
// bands: the decode fails as on one thread, with the same status and reason.
TEST_F(Threads, FileCutInABandFailsAsOneThread) {
  const Bytes file = Encoded(enc::Format::Rgb24, false);
  const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
  // Seven bands of 29 rows: 5, 4, 4, 4, 4, 4, 4; the fifth starts at row 17.
  const std::size_t cut = DataOffset(file) + stride * 19 + 10;
  for (const Way& way : {kWays[0], kWays[2], kWays[4]}) {
    Result results[2];
    for (int k = 0; k < 2; ++k) {
      const TempFile onDisk(file);
      bmp::Decoder d = bmp::Decoder::OpenFile(onDisk.path());
      bmp::Info info;
      ASSERT_EQ(d.ReadInfo(info), Status::Ok);
      std::filesystem::resize_file(std::filesystem::u8path(onDisk.path()), cut);
      results[k] = WithDecoder(std::move(d), way, k == 0 ? 1 : 7);
    }
    EXPECT_EQ(results[0].status, Status::Truncated) << way.name;
    EXPECT_EQ(results[1].status, results[0].status) << way.name;
    EXPECT_EQ(results[1].message, results[0].message) << way.name;
    EXPECT_NE(results[1].message.find("shrank"), std::string::npos) << results[1].message;
  }
}

// A run-length stream that ends in the middle of a band: the first pass finds it
// short and one thread says where, as it does alone.
TEST_F(Threads, RunLengthStreamCutInABandFailsAsOneThread) {
  for (int bits : {8, 4, 24}) {
    const Bytes file = Rle(bits).Rows(15).Run(3, 1).File();
    Result results[2];
    for (int k = 0; k < 2; ++k)
      results[k] = WithDecoder(bmp::Decoder::OpenMemory(file.data(), file.size()), kWays[0], k == 0 ? 1 : 7);
    // On a failure the block's contents are unspecified: the status and reason count.
    EXPECT_EQ(results[0].status, Status::Truncated) << bits;
    EXPECT_EQ(results[1].status, results[0].status) << bits;
    EXPECT_EQ(results[1].message, results[0].message) << bits;
  }
}

// The C interface passes the count on.
TEST_F(Threads, CInterface) {
  const Bytes file = Encoded(enc::Format::Pal8, false, 40, 256);
  Bytes blocks[2];
  for (int k = 0; k < 2; ++k) {
    orl_bmp_decoder* d = orl_bmp_open_memory(file.data(), file.size());
    orl_bmp_options options;
    orl_bmp_default_options(&options);
    EXPECT_EQ(options.threads, 1u);
    options.threads = k == 0 ? 1 : 0;
    blocks[k].assign(std::size_t(kWidth) * kHeight * 4, 0);
    EXPECT_EQ(orl_bmp_decode(d, &options, blocks[k].data(), kWidth * 4, blocks[k].size()), ORL_BMP_OK);
    orl_bmp_close(d);
  }
  EXPECT_EQ(blocks[0], blocks[1]);
}

TEST(ThreadCount, BoundedByBandsRowsAndTheLimit) {
  const std::uint64_t band = bmp::kBandBytes;
  EXPECT_EQ(bmp::ThreadsFor(1, band * 100, 4096), 1u);
  EXPECT_EQ(bmp::ThreadsFor(8, band * 100, 4096), 8u);
  EXPECT_EQ(bmp::ThreadsFor(8, band * 3 + 1, 4096), 3u);  // a band of kBandBytes each at least
  EXPECT_EQ(bmp::ThreadsFor(8, band - 1, 4096), 1u);
  EXPECT_EQ(bmp::ThreadsFor(8, band * 100, 5), 5u);       // one a row at most
  EXPECT_EQ(bmp::ThreadsFor(100000, band * 100000, 1 << 20), bmp::kMaxThreads);
  EXPECT_EQ(bmp::ThreadsFor(0, band * 100000, 1 << 20), std::min(bmp::UsableCores(), bmp::kMaxThreads));
  EXPECT_GE(bmp::UsableCores(), 1u);
}

}  // namespace
}  // namespace orl::test
