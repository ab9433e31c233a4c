// The decoder class's rows as they are decoded (the rule for 32-bit alpha that needs
// the whole picture, as far as the rows seen allow), what a damaged file keeps on
// one thread and on several, palette indices through the output stage's non-temporal
// paths, and colour as stored with the profile's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

#include "bmp_builder.h"
#include "codec_files.h"
#include "common/cpu_level.h"
#include "common/test_hooks.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Alpha;
using bmp::PixelFormat;
using bmp::Status;

// Rows by picture row (top row 0), and the rows' order.
struct Collected final : bmp::RowSink {
  std::vector<std::uint8_t> pixels;
  std::size_t rowBytes = 0;
  std::vector<int> order;
  int stopAfter = 0;
  bool Row(std::int32_t y, const void* row) noexcept override {
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rowBytes, row, rowBytes);
    order.push_back(y);
    return stopAfter == 0 || static_cast<int>(order.size()) < stopAfter;
  }
};

struct Outcome {
  Status status = Status::Ok;
  int rows = 0;
  std::vector<std::uint8_t> pixels;  // top row first
};

bmp::DecodeOptions Options(PixelFormat format, Alpha alpha, unsigned threads = 1) {
  bmp::DecodeOptions o;
  o.format = format;
  o.alpha = alpha;
  o.threads = threads;
  o.topRowFirst = true;
  return o;
}

Outcome Whole(const Bytes& file, const bmp::DecodeOptions& options, int width, int height) {
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  Outcome out;
  const std::size_t row = bmp::MinStride(width, options.format);
  out.pixels.assign(row * static_cast<std::size_t>(height), 0xAB);
  out.status = d.Decode(options, out.pixels.data(), static_cast<std::ptrdiff_t>(row), out.pixels.size());
  out.rows = d.RowsDecoded();
  return out;
}

Outcome Rows(const Bytes& file, const bmp::DecodeOptions& options, int width, int height,
             std::vector<int>* order = nullptr) {
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  Collected sink;
  sink.rowBytes = bmp::MinStride(width, options.format);
  sink.pixels.assign(sink.rowBytes * static_cast<std::size_t>(height), 0xAB);
  Outcome out;
  out.status = d.DecodeRows(options, sink);
  out.rows = d.RowsDecoded();
  out.pixels = sink.pixels;
  if (order != nullptr) *order = sink.order;
  return out;
}

// A 32-bit picture of 2 x 4 pixels without bit fields, whose fourth bytes (in the
// file's order of rows) are 0 in the first two rows: padding there, as far as those
// rows show.
Bytes FourthBytes(bool topDown) {
  BmpBuilder b;
  b.width = 2;
  b.height = topDown ? -4 : 4;
  b.bitCount = 32;
  // Blue, green, red, fourth byte; stored rows in the file's order.
  b.pixels = {10, 20, 30, 0,   40, 50, 60, 0,     // stored row 0
              11, 21, 31, 0,   41, 51, 61, 0,     // stored row 1
              12, 22, 32, 0,   42, 52, 62, 128,   // stored row 2: the first fourth byte not 0
              13, 23, 33, 255, 43, 53, 63, 64};   // stored row 3
  return b.Build();
}

TEST(Rows, AFourthByteGivesAlphaFromTheRowItAppearsIn) {
  for (bool topDown : {false, true}) {
    const Bytes file = FourthBytes(topDown);
    for (Alpha alpha : {Alpha::Straight, Alpha::Premultiplied}) {
      std::vector<int> order;
      const Outcome rows = Rows(file, Options(PixelFormat::Rgba8, alpha), 2, 4, &order);
      const Outcome whole = Whole(file, Options(PixelFormat::Rgba8, alpha), 2, 4);
      const Outcome opaque = Whole(file, Options(PixelFormat::Rgba8, Alpha::Opaque), 2, 4);
      ASSERT_EQ(rows.status, Status::Ok);
      ASSERT_EQ(rows.rows, 4);
      EXPECT_EQ(order, topDown ? std::vector<int>({0, 1, 2, 3}) : std::vector<int>({3, 2, 1, 0}));
      for (int k = 0; k < 4; ++k) {
        const int y = topDown ? k : 3 - k;
        const auto at = [y](const Outcome& o) { return std::vector<std::uint8_t>(o.pixels.begin() + 8 * y, o.pixels.begin() + 8 * y + 8); };
        // The rows before the first fourth byte that is not 0 leave opaque; the whole
        // decode, which sees it, gives them alpha 0.
        EXPECT_EQ(at(rows), at(k < 2 ? opaque : whole)) << "stored row " << k << (topDown ? " top down" : "");
      }
      EXPECT_EQ(whole.pixels[8 * (topDown ? 0 : 3) + 3], 0);
    }
  }
}

// An icon's 32-bit entry is looked at whole before its rows: the rule holds in full.
TEST(Rows, AnIconEntryGivesAlphaFromItsFirstRow) {
  BmpBuilder b;
  const Bytes bmp = FourthBytes(false);
  b.width = 2;
  b.height = 4;
  b.bitCount = 32;
  b.pixels.assign(bmp.end() - 32, bmp.end());
  const Bytes icon = IconFileOf({{IconDib(b, MaskRows(2, {"00", "00", "00", "00"}))}});
  for (Alpha alpha : {Alpha::Straight, Alpha::Premultiplied}) {
    const Outcome rows = Rows(icon, Options(PixelFormat::Rgba8, alpha), 2, 4);
    const Outcome whole = Whole(icon, Options(PixelFormat::Rgba8, alpha), 2, 4);
    ASSERT_EQ(whole.status, Status::Ok);
    EXPECT_TRUE(rows.pixels == whole.pixels);
    EXPECT_EQ(whole.pixels[8 * 3 + 3], 0);  // the bottom row's first pixel: its fourth byte
  }
}

TEST(Rows, AStopIsTheLastRowHandedOver) {
  const Bytes file = FourthBytes(false);
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  Collected sink;
  sink.rowBytes = 8;
  sink.pixels.assign(32, 0);
  sink.stopAfter = 3;
  EXPECT_EQ(d.DecodeRows(bmp::DecodeOptions{}, sink), Status::Stopped);
  EXPECT_EQ(d.RowsDecoded(), 3);
  EXPECT_EQ(sink.order, std::vector<int>({3, 2, 1}));
  EXPECT_STRNE(d.Message(), "");
  EXPECT_EQ(d.DecodeRows(bmp::DecodeOptions{}, sink), Status::InvalidArgument);
}

// A picture of 64 x 64 pixels, 32-bit with the fourth byte alpha from stored row 20
// on, or 8-bit; its file cut inside stored row 50.
Bytes CutPicture(int bits) {
  BmpBuilder b;
  b.width = 64;
  b.height = 64;
  b.bitCount = static_cast<std::uint16_t>(bits);
  if (bits == 8) b.palette = TestPalette(256);
  for (int r = 0; r < 64; ++r)
    for (int x = 0; x < 64; ++x) {
      if (bits == 8) {
        b.pixels.push_back(static_cast<std::uint8_t>(r * 3 + x));
      } else {
        b.pixels.insert(b.pixels.end(), {std::uint8_t(x), std::uint8_t(r), std::uint8_t(x + r),
                                         std::uint8_t(r >= 20 ? x * 4 : 0)});
      }
    }
  const Bytes file = b.Build();
  const std::size_t row = 64 * static_cast<std::size_t>(bits) / 8;
  return Cut(file, file.size() - 64 * row + 50 * row + row / 2);
}

class Damaged : public ::testing::Test {
 protected:
  void TearDown() override {
    bmp::SetMinBandBytes(0);
    bmp::SetNonTemporalBytes(0);
    bmp::LimitCpuLevel(bmp::kAvx512Vbmi);
  }
};

TEST_F(Damaged, ACutFileKeepsItsWholeRowsOnAnyThreads) {
  bmp::SetMinBandBytes(1);  // bands of a few rows each
  for (int bits : {8, 32})
    for (Alpha alpha : {Alpha::Opaque, Alpha::Straight, Alpha::Premultiplied})
      for (PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Rgb8, PixelFormat::Rgba16}) {
        const Bytes file = CutPicture(bits);
        const Outcome one = Whole(file, Options(format, alpha, 1), 64, 64);
        const Outcome four = Whole(file, Options(format, alpha, 4), 64, 64);
        const Outcome rows = Rows(file, Options(format, alpha), 64, 64);
        const std::string what = std::to_string(bits) + " bits, alpha " + std::to_string(static_cast<int>(alpha));
        EXPECT_EQ(one.status, Status::Truncated) << what;
        EXPECT_EQ(one.rows, 50) << what;
        EXPECT_EQ(four.status, Status::Truncated) << what;
        EXPECT_EQ(four.rows, 50) << what;
        EXPECT_TRUE(four.pixels == one.pixels) << what << ": four threads";
        EXPECT_EQ(rows.rows, 50) << what;
        // The rows not decoded (the top 14) are zero bytes.
        const std::size_t top = 14 * bmp::MinStride(64, format);
        EXPECT_TRUE(std::all_of(one.pixels.begin(), one.pixels.begin() + static_cast<std::ptrdiff_t>(top),
                                [](std::uint8_t v) { return v == 0; }))
            << what;
        // Row mode gives the rows it delivered opaque until stored row 20 (picture rows
        // 44 to 63); the whole decode made them transparent once it met alpha there.
        const bool rule = alpha != Alpha::Opaque && bits == 32;
        const Outcome opaque = Whole(file, Options(format, Alpha::Opaque, 1), 64, 64);
        const std::size_t first = 44 * bmp::MinStride(64, format);
        EXPECT_TRUE(std::equal(one.pixels.begin() + static_cast<std::ptrdiff_t>(top),
                               one.pixels.begin() + static_cast<std::ptrdiff_t>(first),
                               rows.pixels.begin() + static_cast<std::ptrdiff_t>(top)))
            << what << ": rows from stored row 20 on";
        EXPECT_TRUE(std::equal(rows.pixels.begin() + static_cast<std::ptrdiff_t>(first), rows.pixels.end(),
                               (rule ? opaque : one).pixels.begin() + static_cast<std::ptrdiff_t>(first)))
            << what << ": rows before stored row 20";
      }
}

// The offset just past the end of line that ends stored row `row` of an RLE8 stream
// that starts at `offset` (encoded runs, absolute runs and ends of line only).
std::size_t EndOfRow(const Bytes& file, std::size_t offset, int row) {
  for (std::size_t at = offset; at + 1 < file.size(); at += 2) {
    if (file[at] == 0 && file[at + 1] == 0 && row-- == 0) return at + 2;
    if (file[at] == 0 && file[at + 1] > 2) at += (file[at + 1] + 1u) / 2 * 2;
  }
  return file.size();
}

#ifndef _WIN32
// A file that shrinks between its opening and its decode: every band past the end
// fails, and the decode keeps what one thread keeps.
TEST_F(Damaged, AFileThatShrinksKeepsTheRowsOfOneThread) {
  bmp::SetMinBandBytes(1);
  BmpBuilder b;
  b.width = 256;
  b.height = 2048;  // 2 MiB: one thread reads it in two pieces
  b.bitCount = 32;
  for (int r = 0; r < 2048; ++r)
    for (int x = 0; x < 256; ++x)
      b.pixels.insert(b.pixels.end(), {std::uint8_t(x), std::uint8_t(r), std::uint8_t(x + r), std::uint8_t(r >= 100 ? x : 0)});
  const Bytes file = b.Build();
  for (Alpha alpha : {Alpha::Opaque, Alpha::Straight})
    for (unsigned threads : {1u, 4u}) {
      Outcome outcome[2];
      for (int pass = 0; pass < 2; ++pass) {
        TempFile temp(file);
        bmp::Decoder d = bmp::Decoder::OpenFile(temp.path());
        bmp::Info info;
        ASSERT_EQ(d.ReadInfo(info), Status::Ok);
        std::filesystem::resize_file(temp.path(), file.size() - 1024 * 600);
        outcome[pass].pixels.assign(1024 * 2048, 0xAB);
        outcome[pass].status = d.Decode(Options(PixelFormat::Rgba8, alpha, pass == 0 ? 1 : threads),
                                        outcome[pass].pixels.data(), 1024, outcome[pass].pixels.size());
        outcome[pass].rows = d.RowsDecoded();
      }
      EXPECT_EQ(outcome[0].status, Status::Truncated);
      EXPECT_EQ(outcome[1].status, Status::Truncated);
      EXPECT_EQ(outcome[0].rows, 1024);
      EXPECT_EQ(outcome[1].rows, outcome[0].rows) << threads << " threads";
      EXPECT_TRUE(outcome[1].pixels == outcome[0].pixels) << threads << " threads";
    }
}
#endif

// RLE8 rows of 2048 pixels, long enough to leave the decoder in pieces (and, with
// 512-bit vectors, to be sent out by the decoder itself), in a file cut after the
// first run of its sixth row: the fifth may still be on its way out.
Bytes LongRle8Rows(bool cut) {
  std::vector<std::uint8_t> indices(2048 * 8);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>((i / 37) * 11 + (i % 5 == 0 ? i : 0));
  std::vector<std::uint8_t> palette(4 * 256);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + 3);
  bmp::EncodeOptions options;
  options.kind = bmp::Kind::Rle8;
  Bytes file;
  EXPECT_EQ(bmp::EncodeIndexedMemory(file, indices.data(), 2048, 2048, 8, palette.data(), 256, options), Status::Ok);
  const std::size_t data = file[10] | std::size_t{file[11]} << 8;  // bfOffBits
  return cut ? Cut(file, EndOfRow(file, data, 4) + 2) : file;
}

TEST_F(Damaged, RowsSentOutBeforeTheStreamEndsAreKept) {
  const Bytes whole = LongRle8Rows(false), cut = LongRle8Rows(true);
  for (bool avx512 : {false, true})
    for (PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Grey8, PixelFormat::Index8}) {
      bmp::LimitCpuLevel(avx512 ? bmp::kAvx512Vbmi : bmp::kAvx2);
      bmp::SetNonTemporalBytes(1);
      const Outcome full = Whole(whole, Options(format, Alpha::Opaque), 2048, 8);
      const Outcome part = Whole(cut, Options(format, Alpha::Opaque), 2048, 8);
      bmp::SetNonTemporalBytes(0);
      const Outcome plain = Whole(cut, Options(format, Alpha::Opaque), 2048, 8);
      ASSERT_EQ(full.status, Status::Ok);
      ASSERT_EQ(part.status, Status::Truncated);
      ASSERT_EQ(part.rows, 5);
      EXPECT_TRUE(part.pixels == plain.pixels) << "non-temporal stores, format " << static_cast<int>(format);
      const std::size_t row = bmp::MinStride(2048, format);
      // Bottom-up: the kept rows are the picture's last ones.
      const auto keptFrom = static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(8 - part.rows));
      EXPECT_TRUE(std::equal(part.pixels.begin() + keptFrom, part.pixels.end(), full.pixels.begin() + keptFrom))
          << "format " << static_cast<int>(format) << (avx512 ? " with 512-bit vectors" : "");
      EXPECT_TRUE(std::all_of(part.pixels.begin(), part.pixels.begin() + keptFrom, [](std::uint8_t v) { return v == 0; }));
    }
}

#if ORLEVANE_WITH_JPEG
// A baseline JPEG stream of one scan cut short: the rows libjpeg gave before it ran
// out, top row first as the stream stores them.
TEST_F(Damaged, ABaselineJpegCutShortKeepsItsFirstRows) {
  const Bytes whole = EmbeddedFile(4, 64, 256, EncodeJpeg(Blocks(64, 256))).Build();
  const Bytes cut = Cut(whole, whole.size() / 2);
  const Outcome full = Whole(whole, Options(PixelFormat::Rgba8, Alpha::Opaque), 64, 256);
  const Outcome part = Whole(cut, Options(PixelFormat::Rgba8, Alpha::Opaque), 64, 256);
  std::vector<int> order;
  const Outcome rows = Rows(cut, Options(PixelFormat::Rgba8, Alpha::Opaque), 64, 256, &order);
  ASSERT_EQ(full.status, Status::Ok);
  EXPECT_EQ(part.status, Status::Truncated);
  EXPECT_GT(part.rows, 8);
  EXPECT_LT(part.rows, 256);
  const auto kept = static_cast<std::ptrdiff_t>(64 * 4 * part.rows);
  EXPECT_TRUE(std::equal(part.pixels.begin(), part.pixels.begin() + kept, full.pixels.begin()));
  EXPECT_TRUE(std::all_of(part.pixels.begin() + kept, part.pixels.end(), [](std::uint8_t v) { return v == 0; }));
  EXPECT_EQ(rows.status, Status::Truncated);
  EXPECT_EQ(rows.rows, part.rows);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 0);
  EXPECT_TRUE(std::equal(rows.pixels.begin(), rows.pixels.begin() + kept, full.pixels.begin()));
}
#endif

TEST(Indices, ComeBackThroughEveryPathOfTheOutputStage) {
  const Bytes file = LongRle8Rows(false);
  std::vector<std::uint8_t> expected(2048 * 8);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>((i / 37) * 11 + (i % 5 == 0 ? i : 0));
  for (bool stream : {false, true}) {
    bmp::SetNonTemporalBytes(stream ? 1 : 0);
    const Outcome indices = Whole(file, Options(PixelFormat::Index8, Alpha::Premultiplied), 2048, 8);
    const Outcome rows = Rows(file, Options(PixelFormat::Index8, Alpha::Straight), 2048, 8);
    EXPECT_EQ(indices.status, Status::Ok);
    EXPECT_TRUE(indices.pixels == expected) << (stream ? "non-temporal" : "plain");
    EXPECT_TRUE(rows.pixels == expected) << "rows";
  }
  bmp::SetNonTemporalBytes(0);
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  std::vector<std::uint8_t> palette;
  ASSERT_EQ(d.ReadPalette(palette), Status::Ok);
  ASSERT_EQ(palette.size(), 4u * 256);
  EXPECT_EQ(palette[4 * 5 + 0], static_cast<std::uint8_t>(20 * 7 + 3));
  EXPECT_EQ(palette[4 * 5 + 3], 255);
}

#if ORLEVANE_WITH_LCMS

// A 24-bit picture of 16 greys in one row, under a 124-byte header, with and
// without a profile of linear channels after its pixels.
Bytes Greys() {
  BmpBuilder b;
  b.headerSize = 124;
  b.width = 16;
  b.height = 2;
  Bytes row;
  for (int i = 0; i < 16; ++i) row.insert(row.end(), {std::uint8_t(i * 16), std::uint8_t(i * 16), std::uint8_t(i * 16)});
  b.pixels = PadRows({row, row});
  return b.Build();
}

// A stream over a block, a few bytes a call.
struct Pieces final : bmp::Reader {
  const Bytes& bytes;
  std::size_t at = 0;
  explicit Pieces(const Bytes& b) : bytes(b) {}
  std::size_t Read(void* into, std::size_t n) noexcept override {
    n = std::min<std::size_t>({n, 5, bytes.size() - at});
    std::memcpy(into, bytes.data() + at, n);
    at += n;
    return n;
  }
};

TEST(Colour, AsStoredKeepsTheFileValuesAndTheProfileComesBackAsStored) {
  const Bytes plain = Greys();
  const Bytes profile = LinearProfile();
  const Bytes file = WithProfile(plain, profile);
  bmp::DecodeOptions asStored = Options(PixelFormat::Rgb8, Alpha::Opaque);
  asStored.colour = bmp::Colour::AsStored;
  const Outcome srgb = Whole(file, Options(PixelFormat::Rgb8, Alpha::Opaque), 16, 2);
  EXPECT_TRUE(Whole(file, asStored, 16, 2).pixels == Whole(plain, asStored, 16, 2).pixels);
  EXPECT_FALSE(srgb.pixels == Whole(plain, asStored, 16, 2).pixels);

  // From a stream, whose profile follows the pixels: asked for first, then the rows,
  // which the profile takes to sRGB as the whole decode does.
  Pieces pieces(file);
  bmp::Decoder d = bmp::Decoder::OpenStream(pieces);
  std::vector<std::uint8_t> back;
  ASSERT_EQ(d.ReadProfile(back), Status::Ok);
  EXPECT_TRUE(back == profile);
  Collected sink;
  sink.rowBytes = 48;
  sink.pixels.assign(96, 0);
  ASSERT_EQ(d.DecodeRows(Options(PixelFormat::Rgb8, Alpha::Opaque), sink), Status::Ok);
  EXPECT_TRUE(sink.pixels == srgb.pixels);

  // Row mode reads forward to such a profile by itself.
  Pieces again(file);
  bmp::Decoder e = bmp::Decoder::OpenStream(again);
  Collected rows;
  rows.rowBytes = 48;
  rows.pixels.assign(96, 0);
  ASSERT_EQ(e.DecodeRows(Options(PixelFormat::Rgb8, Alpha::Opaque), rows), Status::Ok);
  EXPECT_TRUE(rows.pixels == srgb.pixels);

  std::size_t size = 0;
  bmp::Decoder f = bmp::Decoder::OpenMemory(plain.data(), plain.size());
  EXPECT_EQ(f.ReadProfile(nullptr, 0, size), Status::Ok);
  EXPECT_EQ(size, 0u);
}

#endif

}  // namespace
}  // namespace orl::test
