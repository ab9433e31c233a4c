// LoadBMP on files whose pixel data is a whole JPEG (compression 4) or PNG
// (compression 5) picture: every kind of stream the codecs write, the row order,
// the stream's length, and damaged or mismatched streams. A build without a codec
// refuses its kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/embedded.h"
#include "codec_files.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

constexpr std::uint32_t kJpeg = 4;
constexpr std::uint32_t kPng = 5;

// The picture as LoadBMP gives it with `flip`: 0xRRGGBB per pixel in block order.
std::vector<std::uint32_t> Expected(const Rgba& image, bool flip) {
  std::vector<std::uint32_t> rgb;
  for (int r = 0; r < image.height; ++r) {
    const int y = flip ? r : image.height - 1 - r;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      rgb.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return rgb;
}

// The largest difference in any channel between two pictures of the same size.
int MaxDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      most = std::max(most, std::abs(static_cast<int>(a[i] >> shift & 255) - static_cast<int>(b[i] >> shift & 255)));
  return most;
}

[[maybe_unused]] Rgba Grey(const Rgba& image) {
  Rgba grey = image;
  for (std::size_t i = 0; i < grey.pixels.size(); i += 4) {
    const auto y = static_cast<std::uint8_t>(
        (299 * grey.pixels[i] + 587 * grey.pixels[i + 1] + 114 * grey.pixels[i + 2] + 500) / 1000);
    grey.pixels[i] = grey.pixels[i + 1] = grey.pixels[i + 2] = y;
  }
  return grey;
}

// One picture in one stream: what the file's pixels must come out as, within
// `tolerance` in every channel.
struct StreamCase {
  std::string name;
  std::uint32_t compression;
  Bytes stream;
  Rgba expected;
  int tolerance = 0;
  bool topDown = false;  // a negative height in the header
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
#if ORLEVANE_WITH_JPEG
  {
    const Rgba image = Blocks(24, 16);
    cases.push_back({"Jpeg444", kJpeg, EncodeJpeg(image), image, 4});
    cases.push_back({"Jpeg444TopDownHeader", kJpeg, EncodeJpeg(image), image, 4, true});
    cases.push_back({"JpegProgressive", kJpeg, EncodeJpeg(image, {.progressive = true}), image, 4});
    cases.push_back({"JpegGrey", kJpeg, EncodeJpeg(image, {.sampling = JpegSampling::Grey}), Grey(image), 3});
    // An odd size under 4:2:0 chroma, a smooth grey ramp that the JPEG keeps close.
    Rgba ramp{13, 7, {}};
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        const auto v = static_cast<std::uint8_t>(30 + 12 * x + 9 * y);
        ramp.pixels.insert(ramp.pixels.end(), {v, v, v, 255});
      }
    cases.push_back({"Jpeg420OddSize", kJpeg, EncodeJpeg(ramp, {.sampling = JpegSampling::Half}), ramp, 4});
  }
#endif
#if ORLEVANE_WITH_PNG
  {
    const Rgba image = Blocks(9, 5);
    cases.push_back({"PngRgba", kPng, EncodePng(image), image});
    cases.push_back({"PngRgbaTopDownHeader", kPng, EncodePng(image), image, 0, true});

    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
      rgb.insert(rgb.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                 image.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    cases.push_back({"PngRgb", kPng, EncodePng(9, 5, PNG_FORMAT_RGB, rgb.data()), image});

    // Alpha is dropped: the colours come out as stored, opaque.
    Rgba translucent = image;
    for (std::size_t i = 3; i < translucent.pixels.size(); i += 4) translucent.pixels[i] = static_cast<std::uint8_t>(i * 7);
    cases.push_back({"PngAlphaIsDropped", kPng, EncodePng(translucent), image});

    const Rgba grey = Grey(image);
    std::vector<std::uint8_t> g, ga;
    for (std::size_t i = 0; i < grey.pixels.size(); i += 4) {
      g.push_back(grey.pixels[i]);
      ga.insert(ga.end(), {grey.pixels[i], static_cast<std::uint8_t>(i)});
    }
    cases.push_back({"PngGrey", kPng, EncodePng(9, 5, PNG_FORMAT_GRAY, g.data()), grey});
    cases.push_back({"PngGreyAlpha", kPng, EncodePng(9, 5, PNG_FORMAT_GA, ga.data()), grey});

    // A palette of four colours, the last one transparent, indexed as i % 4.
    const std::vector<std::uint8_t> map = {200, 10, 20, 255, 30, 220, 40, 255, 50, 60, 240, 255, 90, 80, 70, 0};
    std::vector<std::uint8_t> indices;
    Rgba paletted{7, 3, {}};
    for (int i = 0; i < 21; ++i) {
      indices.push_back(static_cast<std::uint8_t>(i % 4));
      paletted.pixels.insert(paletted.pixels.end(), {map[i % 4 * 4], map[i % 4 * 4 + 1], map[i % 4 * 4 + 2], 255});
    }
    cases.push_back({"PngPalette", kPng, EncodePng(7, 3, PNG_FORMAT_RGBA_COLORMAP, indices.data(), map), paletted});

    // 16-bit samples: written linear (with gAMA 1.0), read back sRGB-encoded;
    // 14147 / 65535 linear is sRGB 128. Without the gAMA chunk they are taken as
    // sRGB themselves: 0x8080 is 128.
    const std::vector<std::uint16_t> wide = {0, 65535, 14147, 0, 65535, 14147, 65535, 0, 0, 65535, 65535, 65535};
    const Rgba wideExpected{4, 1, {0, 255, 128, 255, 0, 255, 128, 255, 255, 0, 0, 255, 255, 255, 255, 255}};
    cases.push_back({"Png16BitLinear", kPng, EncodePng(4, 1, PNG_FORMAT_LINEAR_RGB, wide.data()), wideExpected, 1});
    const std::vector<std::uint16_t> half = {0x8080, 0xFFFF, 0x0000, 0x4040};
    // Warnings about chunks before the image data: libpng drops the chunk and the
    // picture decodes as if it were not there. A text chunk whose compressed text
    // is cut short, and one whose CRC is wrong.
    {
      const Bytes png = EncodePng(image);
      Bytes text = {'c', 'u', 't', 0, 0};
      const Bytes words = ZlibRows(Rgba{8, 8, Bytes(256, 7)});
      text.insert(text.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(words.size() / 2));
      cases.push_back({"PngTextCutShortIsIgnored", kPng, WithChunkBeforeImageData(png, PngChunk("zTXt", text)), image});
      Bytes badCrc = PngChunk("tEXt", {'k', 0, 'v'});
      badCrc.back() ^= 0xFF;
      cases.push_back({"PngTextWithABadCrcIsIgnored", kPng, WithChunkBeforeImageData(png, badCrc), image});
      cases.push_back({"PngHandWritten", kPng, PngWithImageData(9, 5, ZlibRows(image)), image});
      // As many compressed text chunks as a stream may have.
      Bytes texts = png;
      for (std::uint32_t i = 0; i < bmp::kMaxPngCompressedChunks; ++i)
        texts = WithChunkBeforeImageData(texts, PngChunk("zTXt", {'t', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}));
      cases.push_back({"PngCompressedTextChunksAtTheLimit", kPng, texts, image});
    }
    cases.push_back({"Png16BitWithoutGamma", kPng,
                     WithoutChunk(EncodePng(4, 1, PNG_FORMAT_LINEAR_Y, half.data()), "gAMA"),
                     Rgba{4, 1, {128, 128, 128, 255, 255, 255, 255, 255, 0, 0, 0, 255, 64, 64, 64, 255}}});
  }
#endif
  return cases;
}

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, DecodeInBothRowOrders) {
  const StreamCase& c = GetParam();
  ASSERT_FALSE(c.stream.empty());
  const int height = c.topDown ? -c.expected.height : c.expected.height;
  const Bytes file = EmbeddedFile(c.compression, c.expected.width, height, c.stream).Build();
  EXPECT_EQ(StatusOf(file), Status::Ok);
  for (const bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flip" : "no flip");
    const Decoded d = Load(file, flip);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.width, c.expected.width);
    EXPECT_EQ(d.height, c.expected.height);
    const std::vector<std::uint32_t> expected = Expected(c.expected, flip);
    ASSERT_EQ(d.rgb.size(), expected.size());
    EXPECT_LE(MaxDifference(d.rgb, expected), c.tolerance);
    EXPECT_TRUE(d.opaque);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Streams, ::testing::ValuesIn(StreamCases()),
                         [](const auto& p) { return p.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Streams);

// ---------------------------------------------------------------------------
// The stream's length (biSizeImage), and streams that do not fit the header.

struct RefusedCase {
  std::string name;
  Bytes file;
  Status status;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Cases for one kind: `stream` a good stream of a 16 x 8 picture, damaged at
// `damageAt` and the 7 bytes after it.
[[maybe_unused]] void AddRefusedCases(std::vector<RefusedCase>& cases, const std::string& kind, std::uint32_t compression,
                     const Bytes& stream, std::size_t damageAt) {
  const auto file = [&](const Bytes& s, int width = 16, int height = 8) {
    return EmbeddedFile(compression, width, height, s).Build();
  };
  const auto add = [&](const std::string& name, Bytes f, Status status) {
    cases.push_back({kind + name, std::move(f), status});
  };
  add("CutInHalf", file(Cut(stream, stream.size() / 2)), Status::Truncated);
  add("CutBeforeItsEnd", file(Cut(stream, stream.size() - 2)), Status::Truncated);
  add("CutInItsHeader", file(Cut(stream, 20)), Status::Truncated);
  {
    Bytes f = file(stream);
    SetSizeImage(f, static_cast<std::uint32_t>(stream.size() + 1));  // one byte past the end of the file
    add("LengthPastTheEnd", f, Status::Truncated);
    SetSizeImage(f, static_cast<std::uint32_t>(stream.size() - 6));
    add("LengthShorterThanTheStream", f, Status::Truncated);
  }
  {
    Bytes damaged = stream;
    for (std::size_t i = damageAt; i < damageAt + 8; ++i) damaged[i] ^= 0x5A;
    add("DamagedData", file(damaged), Status::BadHeader);
  }
  add("NoStreamAtAll", file(Bytes(64, 0x11)), Status::BadHeader);
  add("Empty", file({}), Status::Truncated);
  add("HeaderNarrower", file(stream, 15, 8), Status::BadHeader);
  add("HeaderWider", file(stream, 17, 8), Status::BadHeader);
  add("HeaderShorter", file(stream, 16, 7), Status::BadHeader);
  add("HeaderTopDownTaller", file(stream, 16, -9), Status::BadHeader);
  add("HeaderZeroWidth", file(stream, 0, 8), Status::BadHeader);
  add("HeaderZeroHeight", file(stream, 16, 0), Status::BadHeader);
}

std::vector<RefusedCase> RefusedCases() {
  std::vector<RefusedCase> cases;
#if ORLEVANE_WITH_JPEG
  {
    const Bytes jpeg = EncodeJpeg(Blocks(16, 8));
    // Damage the entropy-coded data just before the end marker.
    AddRefusedCases(cases, "Jpeg", kJpeg, jpeg, jpeg.size() - 12);
    // Ink, stored as it is or transformed (YCCK): the bytes taken as C, M, Y, K.
    for (const auto& [name, ink] : {std::pair{"JpegCmyk", JpegInk::Cmyk}, std::pair{"JpegYcck", JpegInk::Ycck}})
      cases.push_back({name, EmbeddedFile(kJpeg, 16, 8, EncodeJpeg(Blocks(16, 8), {.ink = ink})).Build(),
                       Status::Unsupported});
  }
#endif
#if ORLEVANE_WITH_PNG
  {
    const Bytes png = EncodePng(Blocks(16, 8));
    // The IDAT chunk follows the 8-byte signature and the 25-byte IHDR (and any
    // chunks the writer adds); damage the middle of the stream.
    AddRefusedCases(cases, "Png", kPng, png, png.size() / 2);
    // A warning while the image data is read fails the picture: data past the
    // picture's last row, a wrong checksum at the end of the data.
    const Rgba image = Blocks(16, 8);
    cases.push_back({"PngMoreImageDataThanThePicture",
                     EmbeddedFile(kPng, 16, 8, PngWithImageData(16, 8, ZlibRows(image, 64))).Build(), Status::BadHeader});
    Bytes badSum = ZlibRows(image);
    badSum.back() ^= 0x01;
    cases.push_back({"PngImageDataWithABadChecksum", EmbeddedFile(kPng, 16, 8, PngWithImageData(16, 8, badSum)).Build(),
                     Status::BadHeader});
    // More compressed text chunks before the image data than any real stream has:
    // libpng would inflate each.
    Bytes texts = png;
    Bytes text = {'t', 0, 0};
    const Bytes words = ZlibRows(Rgba{8, 8, Bytes(256, 7)});
    text.insert(text.end(), words.begin(), words.end());
    for (std::uint32_t i = 0; i < bmp::kMaxPngCompressedChunks; ++i)
      texts = WithChunkBeforeImageData(texts, PngChunk("zTXt", text));
    texts = WithChunkBeforeImageData(texts, PngChunk("zTXt", text));
    cases.push_back({"PngCompressedTextChunksPastTheLimit", EmbeddedFile(kPng, 16, 8, texts).Build(), Status::TooLarge});
    // In an OS/2 2.x header compression 5 means nothing.
    cases.push_back({"PngOs2Header", EmbeddedFile(kPng, 16, 8, png, 64).Build(), Status::Unsupported});
  }
#endif
  return cases;
}

class RefusedStreams : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStreams, GiveZeroAndWriteNothing) { ExpectRefused(GetParam().file, GetParam().status); }

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedStreams, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& p) { return p.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RefusedStreams);


// A 16 x 8 stream of each kind this build reads, with its compression; the JPEG
// subsampled 4:2:0 or not.
std::vector<std::pair<std::uint32_t, Bytes>> SmallStreams([[maybe_unused]] bool subsampled) {
  std::vector<std::pair<std::uint32_t, Bytes>> streams;
#if ORLEVANE_WITH_JPEG
  streams.emplace_back(kJpeg, subsampled ? EncodeJpeg(Blocks(16, 8), {.sampling = JpegSampling::Half}) : EncodeJpeg(Blocks(16, 8)));
#endif
#if ORLEVANE_WITH_PNG
  streams.emplace_back(kPng, EncodePng(Blocks(16, 8)));
#endif
  return streams;
}
// Every cut of a stream fails, and no cut crashes or reads past the file (under the
// sanitizer build).
TEST(EmbeddedStreams, EveryCutFails) {
  const auto streams = SmallStreams(true);
  for (const auto& [compression, stream] : streams) {
    for (std::size_t size = 0; size < stream.size(); ++size) {
      SCOPED_TRACE("compression " + std::to_string(compression) + ", cut at " + std::to_string(size));
      const Bytes file = EmbeddedFile(compression, 16, 8, Cut(stream, size)).Build();
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      EXPECT_NE(bmp::Decode(file.data(), file.size(), &pixels, &width, &height, false), Status::Ok);
      EXPECT_EQ(pixels, nullptr);
    }
  }
}

// A stream whose length biSizeImage gives is followed by bytes that are not read;
// 0 takes the stream to the end of the file, and so does a length that reaches
// exactly to it.
TEST(EmbeddedStreams, LengthBoundsTheStream) {
  const auto streams = SmallStreams(false);
  for (const auto& [compression, stream] : streams) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    Bytes padded = stream;
    padded.insert(padded.end(), 37, 0xEE);
    Bytes file = EmbeddedFile(compression, 16, 8, padded).Build();
    SetSizeImage(file, static_cast<std::uint32_t>(stream.size()));
    const Decoded exact = Load(file);
    const Decoded toTheEnd = Load(EmbeddedFile(compression, 16, 8, stream).Build());
    Bytes endOfFile = EmbeddedFile(compression, 16, 8, stream).Build();
    SetSizeImage(endOfFile, static_cast<std::uint32_t>(stream.size()));
    const Decoded toTheLastByte = Load(endOfFile);
    ASSERT_EQ(exact.result, 1);
    ASSERT_EQ(toTheEnd.result, 1);
    ASSERT_EQ(toTheLastByte.result, 1);
    EXPECT_EQ(exact.rgb, toTheEnd.rgb);
    EXPECT_EQ(toTheLastByte.rgb, toTheEnd.rgb);
  }
}

// The size the stream gives is held to the caller's limit before it is decoded,
// even where the header's size is within it.
TEST(EmbeddedStreams, StreamLargerThanTheLimitIsTooLarge) {
  const auto streams = SmallStreams(false);
  for (const auto& [compression, stream] : streams) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    bmp::DecodeOptions options;
    options.maxPixels = 100;
    // The header's 10 x 10 and 8 x 8 are within the limit, the stream's 16 x 8 is not;
    // a header of 16 x 8 is refused before the stream is looked at.
    for (const auto& [width, height] : {std::pair{10, 10}, std::pair{8, 8}, std::pair{16, 8}}) {
      const Bytes file = EmbeddedFile(compression, width, height, stream).Build();
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      EXPECT_EQ(bmp::Decode(file.data(), file.size(), &pixels, &w, &h, false, options), Status::TooLarge)
          << width << "x" << height;
      EXPECT_EQ(pixels, nullptr);
    }
    // The limit includes its own value: 16 x 8 pixels decode under a limit of 128.
    options.maxPixels = 128;
    const Bytes file = EmbeddedFile(compression, 16, 8, stream).Build();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(bmp::Decode(file.data(), file.size(), &pixels, &w, &h, false, options), Status::Ok);
    EXPECT_NE(pixels, nullptr);
    delete[] pixels;
  }
}

#if ORLEVANE_WITH_JPEG
// A progressive stream may have at most as many scans as its picture's size allows
// (a small picture 500): its last scan repeated to the limit decodes as the stream
// itself does, one scan more is too large. A stream of one pass per component needs
// the whole picture's coefficients as a progressive one does; over the codec's
// memory both are too large, and a baseline stream of the same size is not.
TEST(EmbeddedStreams, ScansAndCodecMemoryAreBounded) {
  const Rgba image = Blocks(16, 8);
  const Bytes stream = EncodeJpeg(image, {.scans = {JpegScan(3, 0, 0, 0, 0, 0), JpegScan(1, 0, 1, 63, 0, 0),
                                                    JpegScan(1, 1, 1, 63, 0, 0), JpegScan(1, 2, 1, 63, 0, 0)}});
  ASSERT_EQ(bmp::JpegScanLimit(16 * 8), 500u);
  const Decoded plain = Load(EmbeddedFile(kJpeg, 16, 8, stream).Build());
  ASSERT_EQ(plain.result, 1);
  const Decoded atTheLimit = Load(EmbeddedFile(kJpeg, 16, 8, RepeatJpegScans(stream, 3, 1, 500)).Build());
  ASSERT_EQ(atTheLimit.result, 1);
  EXPECT_EQ(atTheLimit.rgb, plain.rgb);
  ExpectRefused(EmbeddedFile(kJpeg, 16, 8, RepeatJpegScans(stream, 3, 1, 501)).Build(), Status::TooLarge);
  // Fewer scans for a larger picture.
  EXPECT_EQ(bmp::JpegScanLimit(std::uint64_t{1} << 22), 128u);
  EXPECT_EQ(bmp::JpegScanLimit(std::uint64_t{1} << 28), bmp::kMinJpegScans);

  // 4:4:4 keeps 6 bytes of coefficients a pixel: 3072 x 3072 need 54 MiB.
  const int side = 3072;
  const auto flat = [](int, std::uint8_t* row) { std::memset(row, 0x80, 4 * 3072); };
  const JpegOptions perComponent = {.scans = {JpegScan(1, 0, 0, 63, 0, 0), JpegScan(1, 1, 0, 63, 0, 0),
                                              JpegScan(1, 2, 0, 63, 0, 0)}};
  for (const JpegOptions& options : {JpegOptions{.progressive = true}, perComponent}) {
    const Bytes large = EmbeddedFile(kJpeg, side, side, EncodeJpegRows(side, side, flat, options)).Build();
    EXPECT_EQ(StatusOf(large), Status::TooLarge);
  }
  EXPECT_EQ(StatusOf(EmbeddedFile(kJpeg, side, side, EncodeJpegRows(side, side, flat)).Build()), Status::Ok);
}
#endif

// Without its codec a build refuses the kind from the header, for the query too.
TEST(EmbeddedStreams, KindWithoutItsCodecIsUnsupported) {
  for (const auto& [compression, built] : {std::pair{kJpeg, ORLEVANE_WITH_JPEG != 0}, std::pair{kPng, ORLEVANE_WITH_PNG != 0}}) {
    if (built) continue;
    const Bytes file = EmbeddedFile(compression, 16, 8, Bytes(64, 0x11)).Build();
    EXPECT_EQ(StatusOf(file), Status::Unsupported);
    TempFile temp(file);
    int w = 0, h = 0;
    EXPECT_EQ(LoadBMP(temp.path(), nullptr, &w, &h, false), 0);
  }
}

}  // namespace
}  // namespace orl::test
