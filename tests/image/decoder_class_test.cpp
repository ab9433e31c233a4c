// The decoder class: where alpha comes from, 16 bits a channel, the caller's
// buffer, readers, and the reasons it gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include "bmp_builder.h"
#include "output/convert.h"
#include "codec_files.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

// RGBA of each pixel, bottom row first.
using Pixels = std::vector<std::array<std::uint8_t, 4>>;

// The picture's size comes from ReadInfo, so a file refused there returns early with `out` and
// `raw` untouched. After that both are filled whatever Decode returns, so callers check the status
// first. `out` gets pixels for Rgba8 only; for Rgba16 it ends up empty and `raw` is the way to the
// result.
bmp::Status DecodeAs(const Bytes& file, bmp::Alpha alpha, Pixels& out, bmp::PixelFormat format = bmp::PixelFormat::Rgba8,
                     std::vector<std::uint8_t>* raw = nullptr) {
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::Info info;
  if (bmp::Status s = d.ReadInfo(info); s != bmp::Status::Ok) return s;
  const std::size_t stride = bmp::MinStride(info.width, format);
  std::vector<std::uint8_t> block(stride * static_cast<std::size_t>(info.height));
  bmp::DecodeOptions options;
  options.alpha = alpha;
  options.format = format;
  options.topRowFirst = false;  // the cases list the bottom row first
  const bmp::Status s = d.Decode(options, block.data(), static_cast<std::ptrdiff_t>(stride), block.size());
  out.clear();
  // Steps through the block four bytes at a time across row ends, which relies on the Rgba8 stride
  // leaving no gap between rows.
  if (format == bmp::PixelFormat::Rgba8)
    for (std::size_t i = 0; i + 4 <= block.size(); i += 4) out.push_back({block[i], block[i + 1], block[i + 2], block[i + 3]});
  if (raw != nullptr) *raw = block;
  return s;
}

// The low byte goes first, so 0x80112233 is stored as 33 22 11 80 and its top byte is the pixel's
// fourth. Rows of 32-bit pixels need no padding.
Bytes Words32(std::initializer_list<std::uint32_t> words) {
  Bytes b;
  ByteWriter w(b);
  for (std::uint32_t v : words) w.U32(v);
  return b;
}

Bytes Words16(std::initializer_list<std::uint16_t> words) {
  Bytes b;
  ByteWriter w(b);
  for (std::uint16_t v : words) w.U16(v);
  // Pads the whole list to a multiple of 4 bytes, not each row, so the words must be a single row:
  // one word is 2 bytes and becomes 4, two words stay at 4.
  b.resize((b.size() + 3) / 4 * 4, 0);
  return b;
}

// Builds a picture one row high, so `pixels` has to be exactly one padded row of `width` pixels.
// The masks are in the order red, green, blue, alpha.
BmpBuilder BitFields(std::uint32_t headerSize, std::uint32_t compression, std::uint16_t bits,
                     std::array<std::uint32_t, 4> masks, Bytes pixels, int width) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.compression = compression;
  b.bitCount = bits;
  b.width = width;
  b.height = 1;
  for (int i = 0; i < 4; ++i) b.masks[i] = masks[static_cast<std::size_t>(i)];
  b.pixels = std::move(pixels);
  return b;
}

struct AlphaCase {
  const char* name;
  Bytes file;
  Pixels straight;  // the straight decode; opaque is the same with alpha 255
};

// Every expected value is written out by hand, not computed by the decoder. In Argb4444 a 4-bit
// channel is scaled by 17: 0xF123 has alpha 15, red 1, green 2 and blue 3, which gives 255, 17, 34
// and 51.
std::vector<AlphaCase> AlphaCases() {
  const std::array<std::uint32_t, 4> argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
  // The second pixel is white with alpha 0. Straight alpha has to keep that colour, so a decoder
  // that blanks transparent pixels fails here.
  const Bytes argbPixels = Words32({0x80112233, 0x00FFFFFF});
  const Pixels argbWant = {{0x11, 0x22, 0x33, 0x80}, {0xFF, 0xFF, 0xFF, 0}};
  std::vector<AlphaCase> cases = {
      {"Argb4444", BitFields(56, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, Words16({0xF123, 0x0ABC}), 2).Build(),
       {{17, 34, 51, 255}, {170, 187, 204, 0}}},
      {"Argb1555", BitFields(108, 3, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, Words16({0xFC00, 0x001F}), 2).Build(),
       {{255, 0, 0, 255}, {0, 0, 255, 0}}},
      {"Argb32Header56", BitFields(56, 3, 32, argb, argbPixels, 2).Build(), argbWant},
      {"Argb32Header108", BitFields(108, 3, 32, argb, argbPixels, 2).Build(), argbWant},
      {"Argb32Header124", BitFields(124, 3, 32, argb, argbPixels, 2).Build(), argbWant},
      {"Argb32Compression6", BitFields(40, 6, 32, argb, argbPixels, 2).Build(), argbWant},
      // A 2-bit alpha mask in the top bits: 0b10 is 170.
      {"Alpha2Bits", BitFields(56, 3, 32, {0xFF0000, 0xFF00, 0xFF, 0xC0000000u}, Words32({0x80112233}), 1).Build(),
       {{0x11, 0x22, 0x33, 170}}},
      // A 52-byte header has no alpha mask.
      {"Header52NoAlpha", BitFields(52, 3, 32, argb, argbPixels, 2).Build(),
       {{0x11, 0x22, 0x33, 255}, {0xFF, 0xFF, 0xFF, 255}}},
      // An alpha mask that overlaps red gives no alpha.
      {"AlphaOverlapsRed", BitFields(56, 3, 32, {0xFF0000, 0xFF00, 0xFF, 0xFFFF0000u}, argbPixels, 2).Build(),
       {{0x11, 0x22, 0x33, 255}, {0xFF, 0xFF, 0xFF, 255}}},
  };

  // Uncompressed 32 bits: the fourth byte is padding when it is 0 in every pixel.
  BmpBuilder zero;
  zero.bitCount = 32;
  zero.width = 2;
  zero.height = 2;
  zero.pixels = Words32({0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0});
  cases.push_back({"FourthByteAllZero", zero.Build(),
                   {{0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 255}, {0x70, 0x80, 0x90, 255}, {0xA0, 0xB0, 0xC0, 255}}});
  // One fourth byte that is not 0, in the very last pixel stored, makes the fourth byte alpha for
  // the whole picture. The three pixels before it then have alpha 0 instead of 255, so the choice
  // can't be made from the first row alone.
  BmpBuilder mixed = zero;
  mixed.pixels = Words32({0x00102030, 0x00405060, 0x00708090, 0x40A0B0C0});
  cases.push_back({"FourthByteMixed", mixed.Build(),
                   {{0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}, {0x70, 0x80, 0x90, 0}, {0xA0, 0xB0, 0xC0, 0x40}}});
  // The same bytes with a negative height: the first stored row is now the top one. As the
  // expected pixels list the bottom row first, the two rows change places.
  BmpBuilder topDown = mixed;
  topDown.height = -2;
  cases.push_back({"FourthByteMixedTopDown", topDown.Build(),
                   {{0x70, 0x80, 0x90, 0}, {0xA0, 0xB0, 0xC0, 0x40}, {0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}}});

  // The same where the row loops take eight pixels a step: the one fourth byte
  // that is not 0 inside a step, and in the pixel after the last step.
  for (int at : {3, 8}) {
    BmpBuilder wideRows;
    wideRows.bitCount = 32;
    // Nine pixels are one step of eight and one left over. With `at` 3 the marked pixel falls
    // inside the step, with `at` 8 it is the one left over.
    wideRows.width = 9;
    wideRows.height = 2;
    Pixels want;
    for (int i = 0; i < 18; ++i) {
      const auto v = static_cast<std::uint8_t>(i + 1);
      // The marked pixel is in the second stored row (index 12 or 17 of 18), so the first row
      // holds nothing but zero fourth bytes.
      const std::uint8_t alpha = i == 9 + at ? 0x40 : 0;
      for (std::uint8_t b : {v, v, v, alpha}) wideRows.pixels.push_back(b);
      want.push_back({v, v, v, alpha});
    }
    cases.push_back({at == 3 ? "FourthByteInAStep" : "FourthByteAfterTheSteps", wideRows.Build(), want});
  }

  // Run-length pixels the stream never writes are transparent black.
  // Two of entry 1, jump 1 right and 1 up, one of entry 0.
  const BmpBuilder rle = Rle8Picture(4, 2, {0x112233, 0x445566}, {2, 1, 0, 2, 1, 1, 1, 0, 0, 1});
  // The run fills x 0 and 1 of the bottom row, the jump moves from x 2 to x 3 one row up, and the
  // last run writes that pixel. The five pixels between are never written; the opaque decode
  // expects them black with alpha 255.
  cases.push_back({"RleJump", rle.Build(),
                   {{0x44, 0x55, 0x66, 255}, {0x44, 0x55, 0x66, 255}, {0, 0, 0, 0}, {0, 0, 0, 0},
                    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0x11, 0x22, 0x33, 255}}});

  // 64 bits: alpha is linear, 4096 of 8192 is 128.
  BmpBuilder wide;
  wide.bitCount = 64;
  wide.width = 1;
  // Each channel is two bytes, low byte first: 0x2000 is 8192, or 1.0, and 0x1000 is 4096. The
  // alpha is 4096 * 255 / 8192 = 127.5, rounded up to 128.
  wide.pixels = {0, 0x20, 0, 0x20, 0, 0x20, 0, 0x10};  // blue, green, red 1.0, alpha 0.5
  cases.push_back({"Rgba64", wide.Build(), {{255, 255, 255, 128}}});

  // Palette entries' fourth byte is reserved.
  BmpBuilder palette;
  palette.bitCount = 8;
  palette.width = 1;
  palette.palette = {0x112233};
  palette.clrUsed = 1;
  palette.pixels = {0, 0, 0, 0};
  Bytes paletteFile = palette.Build();
  // Byte 57 of the file: past the 14-byte file header and the 40-byte info header, the fourth byte
  // of the first palette entry, after its blue, green and red.
  paletteFile[14 + 40 + 3] = 0x40;
  cases.push_back({"PaletteReservedByte", paletteFile, {{0x11, 0x22, 0x33, 255}}});
  return cases;
}

TEST(Alpha, ComesFromTheFileAndOpaqueIgnoresIt) {
  for (const AlphaCase& c : AlphaCases()) {
    SCOPED_TRACE(c.name);
    Pixels straight, opaque;
    ASSERT_EQ(DecodeAs(c.file, bmp::Alpha::Straight, straight), bmp::Status::Ok);
    EXPECT_EQ(straight, c.straight);
    ASSERT_EQ(DecodeAs(c.file, bmp::Alpha::Opaque, opaque), bmp::Status::Ok);
    // Opaque replaces the alpha and nothing else. A pixel of {170, 187, 204, 0} must come out as
    // {170, 187, 204, 255}, neither blended nor cleared.
    Pixels want = c.straight;
    for (auto& p : want) p[3] = 255;
    EXPECT_EQ(opaque, want);
  }
}

#if ORLEVANE_WITH_PNG
// The two pixels have different alphas, 0 and 128, so an alpha lost on the way out of the stream
// shows in both. Premultiplying also clears the colour of the transparent one.
TEST(Alpha, PngStreamKeepsItsAlpha) {
  Rgba image{2, 1, {10, 20, 30, 0, 200, 100, 50, 128}};
  const Bytes file = EmbeddedFile(5, 2, 1, EncodePng(image), 40).Build();
  Pixels straight, premultiplied;
  ASSERT_EQ(DecodeAs(file, bmp::Alpha::Straight, straight), bmp::Status::Ok);
  EXPECT_EQ(straight, (Pixels{{10, 20, 30, 0}, {200, 100, 50, 128}}));
  ASSERT_EQ(DecodeAs(file, bmp::Alpha::Premultiplied, premultiplied), bmp::Status::Ok);
  // (c * a + 127) / 255: 200 * 128 + 127 = 25727 gives 100; 100 gives 50; 50 gives 25.
  EXPECT_EQ(premultiplied, (Pixels{{0, 0, 0, 0}, {100, 50, 25, 128}}));
}
#endif

TEST(Rgba16, ChannelsWiderThan8BitsKeepTheirPrecision) {
  // 10-10-10: red 1023, green 512, blue 1.
  const Bytes tenBits =
      BitFields(56, 3, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0}, Words32({1023u << 20 | 512u << 10 | 1u}), 1).Build();
  std::vector<std::uint8_t> raw;
  Pixels unused;
  ASSERT_EQ(DecodeAs(tenBits, bmp::Alpha::Straight, unused, bmp::PixelFormat::Rgba16, &raw), bmp::Status::Ok);
  std::uint16_t v[4];
  // Each channel is a 16-bit word in the machine's own byte order, red first, so 8 bytes are one
  // pixel.
  std::memcpy(v, raw.data(), 8);
  // x * 65535 / 1023 rounded to the nearest, in whole numbers. For 512 it gives 32800, where going
  // through 8 bits would give 128 * 257 = 32896; for 1 it gives 64, where 8 bits would give 0.
  const auto scaled = [](std::uint64_t x) { return static_cast<std::uint16_t>((2 * x * 65535 + 1023) / 2046); };
  EXPECT_EQ(v[0], 65535);
  EXPECT_EQ(v[1], scaled(512));
  EXPECT_EQ(v[2], scaled(1));
  EXPECT_EQ(v[3], 65535);

  // 64 bits: linear 0.5 in sRGB at 16 bits, alpha 0.25 linear.
  BmpBuilder wide;
  wide.bitCount = 64;
  wide.width = 1;
  // The colours are 0x1000, 4096 of 8192, and the alpha is 0x0800, 2048 of 8192.
  wide.pixels = {0, 0x10, 0, 0x10, 0, 0x10, 0, 0x08};
  ASSERT_EQ(DecodeAs(wide.Build(), bmp::Alpha::Straight, unused, bmp::PixelFormat::Rgba16, &raw), bmp::Status::Ok);
  std::memcpy(v, raw.data(), 8);
  // The sRGB curve applied to linear 0.5, about 0.7354 of full scale, or 48192.
  const auto half = static_cast<std::uint16_t>(std::lround(65535 * (1.055 * std::pow(0.5, 1 / 2.4) - 0.055)));
  EXPECT_EQ(v[0], half);
  EXPECT_EQ(v[2], half);
  // Alpha does not go through the curve: 2048 / 8192 of 65535 is 16383.75, which rounds to 16384.
  EXPECT_EQ(v[3], (2048u * 65535 + 4096) / 8192);

  // Any other picture is its 8-bit decode times 257.
  ASSERT_EQ(DecodeAs(BitFields(56, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, Words16({0xF123}), 1).Build(),
                     bmp::Alpha::Straight, unused, bmp::PixelFormat::Rgba16, &raw),
            bmp::Status::Ok);
  std::memcpy(v, raw.data(), 8);
  // Times 257 repeats the byte in both halves of the word: 17 is 0x11 and becomes 0x1111, and 255
  // becomes 65535.
  EXPECT_EQ(v[0], 17 * 257);
  EXPECT_EQ(v[3], 65535);
}

// A reader over a block that gives at most `piece` bytes a call.
class PieceReader final : public bmp::Reader {
 public:
  // Keeps a reference to the bytes, so the block must outlive the reader. `piece` has to be at
  // least 1, or the first read already looks like the end.
  PieceReader(const Bytes& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  // A short count does not mean the end here; only 0 does, once `at_` has reached the size. The
  // decoder has to ask again for the rest.
  std::size_t Read(void* into, std::size_t n) noexcept override {
    n = std::min({n, piece_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::size_t Position() const { return at_; }

 private:
  const Bytes& bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

TEST(Decoder, ReaderGivesTheBytesOfMemoryAndReadsOnlyTheHeadForInfo) {
  BmpBuilder b;
  b.width = 3;
  b.height = 2;
  // Each row is 9 bytes padded to 12, which makes the 24 bytes of pixel data checked below; they
  // start at 14 + 40 = 54.
  b.pixels = PadRows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}});
  const Bytes file = b.Build();
  Pixels fromMemory;
  ASSERT_EQ(DecodeAs(file, bmp::Alpha::Opaque, fromMemory), bmp::Status::Ok);

  // Two bytes a call splits every 4-byte header field and every 3-byte pixel over several reads.
  PieceReader reader(file, 2);
  bmp::Decoder d = bmp::Decoder::OpenStream(reader);
  bmp::Info info;
  ASSERT_EQ(d.ReadInfo(info), bmp::Status::Ok);
  EXPECT_EQ(info.width, 3);
  EXPECT_STREQ(info.kind, "rgb24");
  EXPECT_EQ(info.dataOffset, 54u);
  EXPECT_EQ(info.dataSize, 24u);
  EXPECT_EQ(info.masks[0], 0xFF0000u);
  EXPECT_EQ(info.xPixelsPerMetre, 2835);
  std::vector<std::uint8_t> block(24);
  bmp::DecodeOptions bottomFirst;  // as DecodeAs
  bottomFirst.topRowFirst = false;
  // Decodes with the decoder that has already read the info. A reader can't go back, so the
  // decoder must carry on from the header bytes it has taken.
  ASSERT_EQ(d.Decode(bottomFirst, block.data(), 12, block.size()), bmp::Status::Ok);
  // All 78 bytes are consumed, the padding of the last row included.
  EXPECT_EQ(reader.Position(), file.size());
  for (std::size_t i = 0; i < fromMemory.size(); ++i)
    EXPECT_EQ(0, std::memcmp(block.data() + 4 * i, fromMemory[i].data(), 4)) << i;
}

TEST(Decoder, FailuresSayWhy) {
  BmpBuilder rle = Rle8Picture(2, 64, {0x112233}, {});
  // Each group is a run of two pixels and an end of line, so 36 rows are complete and the stream
  // stops where row 37 of 64 should begin, with no end of bitmap.
  for (int r = 0; r < 36; ++r) rle.pixels.insert(rle.pixels.end(), {2, 0, 0, 0});
  BmpBuilder inside;
  inside.overrideOffBits = true;
  inside.offBits = 20;
  // The reasons are compared as whole strings, numbers included, so a change in a message's
  // wording has to be made here too.
  const struct {
    Bytes file;
    bmp::Status status;
    const char* reason;
  } cases[] = {
      {rle.Build(), bmp::Status::Truncated, "the RLE8 stream ends in row 37 of 64"},
      {inside.Build(), bmp::Status::BadHeader, "bfOffBits 20 lies inside the 54 bytes of headers"},
      {Bytes{'B', 'M', 0, 0}, bmp::Status::Truncated, "the file ends inside its 14-byte file header (4 bytes)"},
      // The file header is whole; the info header's size field is not.
      {Bytes{'B', 'M', 16, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0}, bmp::Status::Truncated,
       "the 16-byte file ends inside the size of its info header"},
      {Bytes{'P', 'K', 3, 4}, bmp::Status::NotBmp, "the file does not begin with \"BM\""},
  };
  for (const auto& c : cases) {
    bmp::Decoder d = bmp::Decoder::OpenMemory(c.file.data(), c.file.size());
    // Room for the largest picture that gets as far as its pixels: the run-length one needs 64
    // rows of 8 bytes, 512 in all.
    std::vector<std::uint8_t> block(1024);
    EXPECT_EQ(d.Decode({}, block.data(), 8, block.size()), c.status);
    EXPECT_STREQ(d.Message(), c.reason);
  }
  // A decoder that was never opened has no source, and must answer with a status.
  bmp::Decoder none;
  bmp::Info info;
  EXPECT_EQ(none.ReadInfo(info), bmp::Status::InvalidArgument);
}

}  // namespace
}  // namespace orl::test

namespace orl::test {
namespace {

// The vector paths of the conversions against their definitions, for every value.
TEST(Convert, GreyAndPremultipliedAlphaAreExactForEveryValue) {
  // 2^24 pixels, one for each value of three bytes: 64 MiB of RGBA and 16 MiB of grey.
  std::vector<std::uint8_t> rgba(std::size_t{1} << 26), grey(std::size_t{1} << 24);
  for (std::uint32_t i = 0; i < (1u << 24); ++i) {
    std::memcpy(&rgba[4 * std::size_t{i}], &i, 3);
    // Alpha is the top byte of the counter, so it changes once every 65536 pixels while the two
    // low bytes run through all their pairs.
    rgba[4 * std::size_t{i} + 3] = static_cast<std::uint8_t>(i >> 16);
  }
  bmp::ToGrey8(rgba.data(), grey.data(), grey.size());
  // Mismatches are counted and checked once at the end, as an expectation for each of 16 million
  // pixels would be slow and could flood the output.
  std::size_t wrongGrey = 0;
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = &rgba[4 * i];
    // The weights add up to 1000 and the 500 rounds to the nearest: white gives 255500 / 1000 =
    // 255, pure red 76745 / 1000 = 76.
    wrongGrey += grey[i] != (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u;
  }
  EXPECT_EQ(wrongGrey, 0u);
  // Byte 0 and byte 2 run through every value under every alpha (byte 3 is byte 2).
  std::vector<std::uint8_t> premultiplied = rgba;
  // Works in place, so it gets a copy and `rgba` keeps the values to check against.
  bmp::Premultiply8(premultiplied.data(), grey.size());
  std::size_t wrongAlpha = 0;
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = &rgba[4 * i];
    const std::uint8_t* q = &premultiplied[4 * i];
    // At the ends this is exact: alpha 255 gives back c, and alpha 0 gives 127 / 255 = 0.
    for (int c = 0; c < 3; ++c) wrongAlpha += q[c] != (p[c] * p[3] + 127) / 255;
    wrongAlpha += q[3] != p[3];
  }
  EXPECT_EQ(wrongAlpha, 0u);
}

}  // namespace
}  // namespace orl::test
