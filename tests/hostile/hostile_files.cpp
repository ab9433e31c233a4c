#include "hostile_files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "bmp_builder.h"
#include "decode/embedded.h"
#include "output/profile.h"
#include "codec_files.h"

extern "C" char** environ;

namespace orl::hostile {
namespace {

using bmp::Status;
using test::BmpBuilder;

constexpr std::uint32_t kRle8 = 1, kRle4 = 2, kOs2Huffman = 3, kOs2Rle24 = 4, kJpeg = 4, kPng = 5;

struct Sink {
  const std::function<void(HostileFile&&)>& out;
  void operator()(std::string name, Bytes bytes, Status expected, int width, int height) const {
    out(HostileFile{std::move(name), std::move(bytes), expected, width, height});
  }
};

// ---------------------------------------------------------------------------
// Run-length and Huffman 1D streams.

BmpBuilder Compressed(std::uint32_t headerSize, int width, int height, std::uint16_t bits, std::uint32_t compression,
                      Bytes stream) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.width = width;
  b.height = height;
  b.bitCount = bits;
  b.compression = compression;
  if (bits <= 8) b.palette = {0x102030, 0xF0E0D0, 0x80FF40, 0x4080FF};
  b.clrUsed = bits <= 8 ? 4 : 0;
  b.pixels = std::move(stream);
  return b;
}

// Every row as runs of at most 255 pixels, `pixel` bytes after each count, then an
// end of line; an end of bitmap after the last row.
Bytes RunRows(int width, int height, const Bytes& pixel) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    for (int left = width; left > 0; left -= 255) {
      out.push_back(static_cast<std::uint8_t>(std::min(left, 255)));
      out.insert(out.end(), pixel.begin(), pixel.end());
    }
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

// Every row crossed by jumps of 255 pixels, then an end of line.
Bytes JumpRows(int width, int height) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    for (int left = width; left > 0; left -= 255) out.insert(out.end(), {0, 2, 255, 0});
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

// T.4 white codes: make-up codes of 64 to 1728, then those of 1792 to 2560 that
// both colours share; the terminating code of a white run of 0.
constexpr std::string_view kWhiteMakeUp[] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr std::string_view kSharedMakeUp[] = {"00000001000",  "00000001100",  "00000001101",  "000000010010",
                                              "000000010011", "000000010100", "000000010101", "000000010110",
                                              "000000010111", "000000011100", "000000011101", "000000011110",
                                              "000000011111"};
constexpr std::string_view kWhiteZero = "00110101";
constexpr std::string_view kEndOfLine = "000000000001";

struct BitWriter {
  Bytes out;
  int used = 0;
  void Put(std::string_view bits) {
    for (char c : bits) {
      if (used % 8 == 0) out.push_back(0);
      if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | 0x80 >> (used % 8));
      ++used;
    }
  }
};

// White rows of `width` (a multiple of 64) as make-up codes, each after five ends of
// line when `endsOfLine`.
Bytes WhiteRows(int width, int height, bool endsOfLine) {
  BitWriter w;
  for (int y = 0; y < height; ++y) {
    if (endsOfLine)
      for (int i = 0; i < 5; ++i) w.Put(kEndOfLine);
    int left = width;
    for (; left >= 2560; left -= 2560) w.Put(kSharedMakeUp[12]);
    if (left >= 1792) w.Put(kSharedMakeUp[(left - 1792) / 64]);
    else if (left >= 64) w.Put(kWhiteMakeUp[left / 64 - 1]);
    w.Put(kWhiteZero);
  }
  return w.out;
}

void RunLengthBombs(int side, const Sink& add) {
  add("rle8-end-of-bitmap", Compressed(40, side, side, 8, kRle8, {0, 1}).Build(), Status::Ok, side, side);
  Bytes endsOfLine;
  for (int y = 0; y < side; ++y) endsOfLine.insert(endsOfLine.end(), {0, 0});
  add("rle8-ends-of-line", Compressed(40, side, side, 8, kRle8, endsOfLine).Build(), Status::Ok, side, side);
  add("rle8-runs", Compressed(40, side, side, 8, kRle8, RunRows(side, side, {1})).Build(), Status::Ok, side, side);
  add("rle8-jumps", Compressed(40, side, side, 8, kRle8, JumpRows(side, side)).Build(), Status::Ok, side, side);
  // Jumps that go nowhere: the stream's length, not the picture, is the cost.
  Bytes still;
  for (int i = 0; i < (1 << 22); ++i) still.insert(still.end(), {0, 2, 0, 0});
  still.insert(still.end(), {0, 1});
  add("rle8-still-jumps", Compressed(40, side, side, 8, kRle8, still).Build(), Status::Ok, side, side);
  add("rle4-runs", Compressed(40, side, side, 4, kRle4, RunRows(side, side, {0x12})).Build(), Status::Ok, side, side);
  add("rle24-runs", Compressed(64, side, side, 24, kOs2Rle24, RunRows(side, side, {0x30, 0x60, 0x90})).Build(),
      Status::Ok, side, side);
  add("huffman-white", Compressed(64, side, side, 1, kOs2Huffman, WhiteRows(side, side, false)).Build(), Status::Ok,
      side, side);
  add("huffman-ends-of-line", Compressed(64, side, side, 1, kOs2Huffman, WhiteRows(side, side, true)).Build(),
      Status::Ok, side, side);
}

// ---------------------------------------------------------------------------
// JPEG streams.

[[maybe_unused]] Bytes EmbeddedFile(std::uint32_t compression, int width, int height, const Bytes& stream,
                                    std::uint32_t headerSize = 40) {
  return test::EmbeddedFile(compression, width, height, stream, headerSize).Build();
}

#if ORLEVANE_WITH_JPEG

// A flat picture with a gentle ramp, which codes to a few bits a block.
Bytes FlatJpeg(int width, int height, const test::JpegOptions& options) {
  return test::EncodeJpegRows(
      width, height,
      [&](int y, std::uint8_t* row) {
        for (int x = 0; x < width; ++x) {
          std::uint8_t* p = row + 4 * x;
          p[0] = static_cast<std::uint8_t>(96 + (x >> 10));
          p[1] = static_cast<std::uint8_t>(128 + (y >> 10));
          p[2] = 160;
          p[3] = 255;
        }
      },
      options);
}

// A picture of noise, whose every coefficient counts: a scan over it reads data
// for every block.
Bytes NoisyJpeg(int width, int height, const test::JpegOptions& options) {
  std::uint32_t state = 12345;
  return test::EncodeJpegRows(
      width, height,
      [&](int, std::uint8_t* row) {
        for (int i = 0; i < 4 * width; ++i) {
          state = state * 1664525u + 1013904223u;
          row[i] = static_cast<std::uint8_t>(state >> 24);
        }
      },
      options);
}

// The side of a square picture whose coefficients, `bytesPerPixel` of them a pixel,
// take `share` of what the codec may use.
int SideForCoefficients(double bytesPerPixel, double share) {
  return static_cast<int>(std::sqrt(share * static_cast<double>(bmp::kJpegMemoryBytes) / bytesPerPixel)) / 16 * 16;
}

Status ByCoefficients(int side, double bytesPerPixel) {
  return double(side) * side * bytesPerPixel > 0.97 * double(bmp::kJpegMemoryBytes) ? Status::TooLarge : Status::Ok;
}

void JpegBombs(int side, const Sink& add) {
  using test::JpegOptions;
  using test::JpegSampling;
  const auto grey = JpegSampling::Grey;
  add("jpeg-baseline-444", EmbeddedFile(kJpeg, side, side, FlatJpeg(side, side, {})), Status::Ok, side, side);
  const int n = std::min(side, 2048);
  add("jpeg-baseline-420-noise", EmbeddedFile(kJpeg, n, n, NoisyJpeg(n, n, {.sampling = JpegSampling::Half})),
      Status::Ok, n, n);
  // Whole-picture coefficients: 2 bytes a sample, so 6 a pixel at 4:4:4 and 3 at
  // 4:2:0, for every progressive stream and a sequential one of several scans.
  add("jpeg-progressive-444", EmbeddedFile(kJpeg, side, side, FlatJpeg(side, side, {.progressive = true})),
      ByCoefficients(side, 6), side, side);
  add("jpeg-progressive-420",
      EmbeddedFile(kJpeg, side, side, FlatJpeg(side, side, {.sampling = JpegSampling::Half, .progressive = true})),
      ByCoefficients(side, 3), side, side);
  add("jpeg-sequential-scan-per-component",
      EmbeddedFile(kJpeg, side, side,
                   FlatJpeg(side, side, {.scans = {test::JpegScan(1, 0, 0, 63, 0, 0), test::JpegScan(1, 1, 0, 63, 0, 0),
                                                   test::JpegScan(1, 2, 0, 63, 0, 0)}})),
      ByCoefficients(side, 6), side, side);
  {
    // Just within the codec's memory, grey and 4:4:4, each with as many scans as
    // the picture may have.
    const int g = std::min(side, SideForCoefficients(2, 0.9));
    const Bytes greyStream = FlatJpeg(g, g, {.sampling = grey, .scans = {test::JpegScan(1, 0, 0, 0, 0, 0), test::JpegScan(1, 0, 1, 63, 0, 0)}});
    const std::uint32_t greyLimit = bmp::JpegScanLimit(std::uint64_t(g) * g);
    add("jpeg-grey-scans-at-the-limit", EmbeddedFile(kJpeg, g, g, test::RepeatJpegScans(greyStream, 1, 1, greyLimit)), Status::Ok,
        g, g);
    add("jpeg-grey-scans-past-the-limit", EmbeddedFile(kJpeg, g, g, test::RepeatJpegScans(greyStream, 1, 1, greyLimit + 1)),
        Status::TooLarge, g, g);
    const int c = std::min(side, SideForCoefficients(6, 0.9));
    const Bytes colourStream =
        FlatJpeg(c, c, {.scans = {test::JpegScan(3, 0, 0, 0, 0, 0), test::JpegScan(1, 0, 1, 63, 0, 0),
                                                   test::JpegScan(1, 1, 1, 63, 0, 0), test::JpegScan(1, 2, 1, 63, 0, 0)}});
    add("jpeg-444-scans-at-the-limit",
        EmbeddedFile(kJpeg, c, c, test::RepeatJpegScans(colourStream, 1, 3, bmp::JpegScanLimit(std::uint64_t(c) * c))),
        Status::Ok, c, c);
    // First scans and refinements by turns: each refinement visits every
    // coefficient of every block.
    const Bytes refined = FlatJpeg(
        g, g, {.sampling = grey, .scans = {test::JpegScan(1, 0, 0, 0, 0, 0), test::JpegScan(1, 0, 1, 63, 0, 1), test::JpegScan(1, 0, 1, 63, 1, 0)}});
    add("jpeg-grey-refinements-at-the-limit", EmbeddedFile(kJpeg, g, g, test::RepeatJpegScans(refined, 1, 2, greyLimit)),
        Status::Ok, g, g);
    const Bytes arithmetic =
        FlatJpeg(g, g, {.sampling = grey, .scans = {test::JpegScan(1, 0, 0, 0, 0, 0), test::JpegScan(1, 0, 1, 63, 0, 0)}, .arithmetic = true});
    add("jpeg-arithmetic-scans-at-the-limit", EmbeddedFile(kJpeg, g, g, test::RepeatJpegScans(arithmetic, 1, 1, greyLimit)),
        Status::Ok, g, g);
  }
  {
    // A small picture with the most scans any picture may have, and one more.
    const int s = 256;
    const Bytes small = FlatJpeg(s, s, {.sampling = grey, .scans = {test::JpegScan(1, 0, 0, 0, 0, 0), test::JpegScan(1, 0, 1, 63, 0, 0)}});
    add("jpeg-small-500-scans", EmbeddedFile(kJpeg, s, s, test::RepeatJpegScans(small, 1, 1, bmp::kMaxJpegScans)), Status::Ok, s,
        s);
    add("jpeg-small-501-scans", EmbeddedFile(kJpeg, s, s, test::RepeatJpegScans(small, 1, 1, bmp::kMaxJpegScans + 1)),
        Status::TooLarge, s, s);
  }
  {
    // A whole frame's header and a little of its data.
    const Bytes whole = FlatJpeg(side, side, {});
    add("jpeg-cut-after-a-little", EmbeddedFile(kJpeg, side, side, test::Cut(whole, 4096)), Status::Truncated, side,
        side);
    // Comments by the ten thousand before the frame.
    Bytes comments(whole.begin(), whole.begin() + 2);
    for (int i = 0; i < 100000; ++i) comments.insert(comments.end(), {0xFF, 0xFE, 0, 4, 'h', 'i'});
    comments.insert(comments.end(), whole.begin() + 2, whole.end());
    add("jpeg-many-comments", EmbeddedFile(kJpeg, side, side, comments), Status::Ok, side, side);
  }
}

#endif

// ---------------------------------------------------------------------------
// PNG streams, written chunk by chunk.

void PutBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBe32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutBe32(png, static_cast<std::uint32_t>(crc));
}

// zlib of `size` bytes that `fill(offset, piece)` writes a piece at a time.
template <typename Fill>
Bytes Deflate(std::uint64_t size, Fill fill) {
  z_stream z{};
  deflateInit(&z, 9);
  Bytes out, in(1 << 20);
  std::uint8_t buffer[1 << 16];
  for (std::uint64_t done = 0;;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - done));
    fill(done, in.data(), n);
    done += n;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      status = deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    if (done == size) break;
  }
  deflateEnd(&z);
  return out;
}

Bytes Zeros(std::uint64_t size) {
  return Deflate(size, [](std::uint64_t, std::uint8_t* p, std::size_t n) { std::memset(p, 0, n); });
}

Bytes Ihdr(int width, int height, int depth, int colourType, int interlace = 0) {
  Bytes d;
  PutBe32(d, static_cast<std::uint32_t>(width));
  PutBe32(d, static_cast<std::uint32_t>(height));
  d.insert(d.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0,
                     static_cast<std::uint8_t>(interlace)});
  return d;
}

const std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A PNG of all-zero rows (filter 0 before each): `bytesPerRow` bytes of samples,
// `rows` rows. `extra` chunks come before the image data, which is cut into IDAT
// chunks of `idatSize`.
Bytes ZeroPng(const Bytes& ihdr, std::uint64_t bytesPerRow, std::uint64_t rows, const std::vector<std::pair<const char*, Bytes>>& extra = {},
              std::size_t idatSize = 1 << 20) {
  Bytes png(kPngSignature, kPngSignature + 8);
  Chunk(png, "IHDR", ihdr);
  for (const auto& [type, data] : extra) Chunk(png, type, data);
  const Bytes data = Zeros((bytesPerRow + 1) * rows);
  for (std::size_t at = 0; at < data.size(); at += idatSize)
    Chunk(png, "IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                             data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + idatSize))));
  Chunk(png, "IEND", {});
  return png;
}

// The rows of an Adam7 picture of zeros: each pass's rows with their filter bytes.
[[maybe_unused]] std::uint64_t InterlacedBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel) {
  const int starts[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
  const int steps[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  std::uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    const std::uint64_t w = width > std::uint64_t(starts[p][0]) ? (width - starts[p][0] + steps[p][0] - 1) / steps[p][0] : 0;
    const std::uint64_t h = height > std::uint64_t(starts[p][1]) ? (height - starts[p][1] + steps[p][1] - 1) / steps[p][1] : 0;
    if (w > 0) total += h * (1 + w * bytesPerPixel);
  }
  return total;
}

#if ORLEVANE_WITH_PNG

void PngBombs(int side, const Sink& add) {
  const std::uint64_t s = static_cast<std::uint64_t>(side);
  add("png-grey-zeros", EmbeddedFile(kPng, side, side, ZeroPng(Ihdr(side, side, 8, 0), s, s)), Status::Ok, side, side);
  add("png-rgba16-zeros", EmbeddedFile(kPng, side, side, ZeroPng(Ihdr(side, side, 16, 6), 8 * s, s)), Status::Ok, side,
      side);
  {
    Bytes png(kPngSignature, kPngSignature + 8);
    Chunk(png, "IHDR", Ihdr(side, side, 8, 2, 1));
    const Bytes data = Zeros(InterlacedBytes(s, s, 3));
    for (std::size_t at = 0; at < data.size(); at += 1 << 20)
      Chunk(png, "IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + (1 << 20)))));
    Chunk(png, "IEND", {});
    add("png-rgb-interlaced-zeros", EmbeddedFile(kPng, side, side, png), Status::Ok, side, side);
  }
  // The image data in chunks of one byte each.
  add("png-grey-one-byte-chunks", EmbeddedFile(kPng, side, side, ZeroPng(Ihdr(side, side, 8, 0), s, s, {}, 1)),
      Status::Ok, side, side);
  {
    // Chunks that libpng inflates before the image data, each to far more than it
    // takes: text and a colour profile.
    Bytes text = {'b', 'o', 'm', 'b', 0, 0};  // keyword, its end, compression method 0
    const Bytes inflated = Zeros(7000000);  // libpng takes chunks up to 8 MB
    text.insert(text.end(), inflated.begin(), inflated.end());
    std::vector<std::pair<const char*, Bytes>> texts(bmp::kMaxPngCompressedChunks, {"zTXt", text});
    add("png-text-bombs-at-the-limit", EmbeddedFile(kPng, 64, 64, ZeroPng(Ihdr(64, 64, 8, 0), 64, 64, texts)),
        Status::Ok, 64, 64);
    texts.resize(1000, {"zTXt", text});
    add("png-text-bombs-by-the-thousand", EmbeddedFile(kPng, 64, 64, ZeroPng(Ihdr(64, 64, 8, 0), 64, 64, texts)),
        Status::TooLarge, 64, 64);
    Bytes profile = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    profile.insert(profile.end(), inflated.begin(), inflated.end());
    add("png-profile-bomb", EmbeddedFile(kPng, 64, 64, ZeroPng(Ihdr(64, 64, 8, 2), 3 * 64, 64, {{"iCCP", profile}})),
        Status::Ok, 64, 64);
    // A chunk before the image data that says it holds 2 GiB, in a stream of a few
    // hundred bytes: libpng would allocate and clear that much before reading it.
    Bytes past = test::WithChunkBeforeImageData(ZeroPng(Ihdr(64, 64, 8, 0), 64, 64), {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't'});
    add("png-chunk-past-the-end", EmbeddedFile(kPng, 64, 64, past), Status::BadHeader, 64, 64);
    // Private ancillary chunks by the hundred thousand, each skipped.
    std::vector<std::pair<const char*, Bytes>> unknown(200000, {"prVt", Bytes{1, 2, 3, 4}});
    add("png-many-unknown-chunks", EmbeddedFile(kPng, 64, 64, ZeroPng(Ihdr(64, 64, 8, 0), 64, 64, unknown)), Status::Ok,
        64, 64);
  }
}

#endif

// ---------------------------------------------------------------------------
// ICC profiles, written tag by tag.

struct Icc {
  std::uint32_t deviceClass = 0x6D6E7472;  // 'mntr'
  std::uint32_t pcs = 0x58595A20;          // 'XYZ '
  std::vector<std::pair<std::uint32_t, Bytes>> tags;

  Bytes Build() const {
    Bytes out(128, 0);
    const std::size_t tableEnd = 128 + 4 + 12 * tags.size();
    std::vector<std::pair<std::size_t, std::size_t>> places;
    std::size_t at = (tableEnd + 3) / 4 * 4;
    for (const auto& tag : tags) {
      places.emplace_back(at, tag.second.size());
      at = (at + tag.second.size() + 3) / 4 * 4;
    }
    const auto put = [&](std::size_t offset, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    out.resize(at, 0);
    put(0, static_cast<std::uint32_t>(at));
    put(8, 0x04300000);  // version 4.3
    put(12, deviceClass);
    put(16, 0x52474220);  // 'RGB '
    put(20, pcs);
    const std::uint8_t date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(&out[24], date, sizeof date);
    put(36, 0x61637370);  // 'acsp'
    put(68, 0x0000F6D6), put(72, 0x00010000), put(76, 0x0000D32D);  // D50
    put(128, static_cast<std::uint32_t>(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) {
      put(132 + 12 * i, tags[i].first);
      put(136 + 12 * i, static_cast<std::uint32_t>(places[i].first));
      put(140 + 12 * i, static_cast<std::uint32_t>(places[i].second));
      std::copy(tags[i].second.begin(), tags[i].second.end(), out.begin() + static_cast<std::ptrdiff_t>(places[i].first));
    }
    return out;
  }
};

constexpr std::uint32_t Sig(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

struct TagWriter {
  Bytes out;
  explicit TagWriter(std::uint32_t type) { U32(type), U32(0); }
  void U8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) { U8(v >> 8), U8(v); }
  void U32(std::uint32_t v) { U16(v >> 16), U16(v & 0xFFFF); }
  void S15(double v) { U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536)))); }
  void F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
};

Bytes Xyz(double x, double y, double z) {
  TagWriter w(Sig("XYZ "));
  w.S15(x), w.S15(y), w.S15(z);
  return w.out;
}

Bytes Gamma(double gamma) {
  TagWriter w(Sig("curv"));
  w.U32(1);
  w.U16(static_cast<std::uint32_t>(std::lround(gamma * 256)));
  return w.out;
}

// sRGB's primaries adapted to D50, linear channels.
Icc MatrixShaper() {
  Icc icc;
  icc.tags = {{Sig("wtpt"), Xyz(0.9642, 1.0, 0.8249)}, {Sig("rXYZ"), Xyz(0.4361, 0.2225, 0.0139)},
              {Sig("gXYZ"), Xyz(0.3851, 0.7169, 0.0971)}, {Sig("bXYZ"), Xyz(0.1431, 0.0606, 0.7141)},
              {Sig("rTRC"), Gamma(1.0)},                  {Sig("gTRC"), Gamma(1.0)},
              {Sig("bTRC"), Gamma(1.0)}};
  return icc;
}

// A multi-process element tag of 3 channels in and out from the elements given.
Bytes MultiProcess(const std::vector<Bytes>& elements) {
  TagWriter w(Sig("mpet"));
  w.U16(3), w.U16(3), w.U32(static_cast<std::uint32_t>(elements.size()));
  std::uint32_t at = static_cast<std::uint32_t>(16 + 8 * elements.size());
  for (const Bytes& e : elements) {
    w.U32(at), w.U32(static_cast<std::uint32_t>(e.size()));
    at += static_cast<std::uint32_t>(e.size());
  }
  for (const Bytes& e : elements) w.out.insert(w.out.end(), e.begin(), e.end());
  return w.out;
}

// A matrix element from `in` to `out` channels: ones on the diagonal, scaled.
Bytes MatrixElement(int in, int out, float scale = 1.0f) {
  TagWriter w(Sig("matf"));
  w.U16(static_cast<std::uint32_t>(in)), w.U16(static_cast<std::uint32_t>(out));
  for (int o = 0; o < out; ++o)
    for (int i = 0; i < in; ++i) w.F32(i == o % in ? scale : 0.0f);
  for (int o = 0; o < out; ++o) w.F32(0.0f);
  return w.out;
}

// A table element of `in` inputs with `points` grid points each to `out` outputs,
// whose entries pass the first inputs through.
Bytes TableElement(int in, int out, int points) {
  TagWriter w(Sig("clut"));
  w.U16(static_cast<std::uint32_t>(in)), w.U16(static_cast<std::uint32_t>(out));
  for (int i = 0; i < 16; ++i) w.U8(i < in ? static_cast<std::uint32_t>(points) : 0);
  std::uint64_t count = 1;
  for (int i = 0; i < in; ++i) count *= static_cast<std::uint64_t>(points);
  for (std::uint64_t n = 0; n < count; ++n) {
    std::uint64_t rest = n;
    float values[16] = {};
    for (int i = in - 1; i >= 0; --i) {
      values[i] = static_cast<float>(rest % points) / static_cast<float>(points - 1);
      rest /= static_cast<std::uint64_t>(points);
    }
    for (int o = 0; o < out; ++o) w.F32(values[o % in]);
  }
  return w.out;
}

// A curve set of 3 segmented curves, each of `segments` formula segments.
Bytes CurveSetElement(int segments) {
  TagWriter curve(Sig("curf"));
  curve.U16(static_cast<std::uint32_t>(segments)), curve.U16(0);
  for (int i = 1; i < segments; ++i) curve.F32(static_cast<float>(i) / static_cast<float>(segments));
  for (int i = 0; i < segments; ++i) {
    curve.U32(Sig("parf")), curve.U32(0), curve.U16(0), curve.U16(0);
    curve.F32(1.0f), curve.F32(1.0f), curve.F32(0.0f), curve.F32(0.0f);  // (a x + b)^gamma + c: x
  }
  TagWriter w(Sig("cvst"));
  w.U16(3), w.U16(3);
  const auto at = static_cast<std::uint32_t>(12 + 24);
  for (int i = 0; i < 3; ++i) w.U32(at + static_cast<std::uint32_t>(i * curve.out.size())), w.U32(static_cast<std::uint32_t>(curve.out.size()));
  for (int i = 0; i < 3; ++i) w.out.insert(w.out.end(), curve.out.begin(), curve.out.end());
  return w.out;
}

// A 16-bit table of `points` per input from RGB to the PCS: identity curves, a
// grid that passes its inputs through.
Bytes Lut16(int points) {
  TagWriter w(Sig("mft2"));
  w.U8(3), w.U8(3), w.U8(static_cast<std::uint32_t>(points)), w.U8(0);
  for (int i = 0; i < 9; ++i) w.S15(i % 4 == 0 ? 1.0 : 0.0);
  w.U16(2), w.U16(2);
  for (int c = 0; c < 3; ++c) w.U16(0), w.U16(65535);
  for (int r = 0; r < points; ++r)
    for (int g = 0; g < points; ++g)
      for (int b = 0; b < points; ++b)
        for (int v : {r, g, b}) w.U16(static_cast<std::uint32_t>(v * 65535 / (points - 1)));
  for (int c = 0; c < 3; ++c) w.U16(0), w.U16(65535);
  return w.out;
}

#if ORLEVANE_WITH_LCMS

void ProfileBombs(int side, const Sink& add) {
  // A small 24-bit picture, and a large one from a PNG stream of zeros, each under
  // a 124-byte header that points at the profile.
  BmpBuilder small;
  small.headerSize = 124;
  small.width = small.height = 64;
  small.bitCount = 24;
  small.pixels.assign(64 * 64 * 3, 0x80);
  const Bytes smallFile = small.Build();
#if ORLEVANE_WITH_PNG
  const std::uint64_t s = static_cast<std::uint64_t>(side);
  const Bytes largeFile = EmbeddedFile(kPng, side, side, ZeroPng(Ihdr(side, side, 8, 2), 3 * s, s), 124);
#endif
  const auto both = [&](const std::string& name, const Bytes& profile) {
    add("profile-" + name + "-small", test::WithProfile(smallFile, profile), Status::Ok, 64, 64);
#if ORLEVANE_WITH_PNG
    add("profile-" + name + "-large", test::WithProfile(largeFile, profile), Status::Ok, side, side);
#endif
  };

  both("matrix-shaper", MatrixShaper().Build());
  {
    Icc lut = MatrixShaper();
    lut.tags.emplace_back(Sig("A2B0"), Lut16(17));
    both("lut16", lut.Build());
    Icc grid = MatrixShaper();
    grid.tags.emplace_back(Sig("A2B0"), Lut16(85));  // 614125 points, 3.7 MB
    both("lut16-large-grid", grid.Build());
    Icc printer = lut;
    printer.deviceClass = Sig("prtr");
    printer.tags.emplace_back(Sig("B2A0"), Lut16(17));
    both("printer-class", printer.Build());
  }
  {
    // Multi-process elements: a chain as long as allowed and one far longer (the
    // library inserts each stage at the end of a list it walks from the start).
    const int inputs = int(bmp::kMaxProfileLutInputs);
    std::vector<Bytes> chain = {MatrixElement(3, inputs)};
    for (std::uint32_t i = 2; i < bmp::kMaxProfileStages; ++i) chain.push_back(TableElement(inputs, inputs, 11));
    chain.push_back(MatrixElement(inputs, 3));
    Icc longest = MatrixShaper();
    longest.tags.emplace_back(Sig("D2B0"), MultiProcess(chain));
    both("stages-at-the-limit", longest.Build());
    Icc tooLong = MatrixShaper();
    tooLong.tags.emplace_back(Sig("D2B0"), MultiProcess(std::vector<Bytes>(41938, MatrixElement(3, 3))));
    both("stages-by-the-ten-thousand", tooLong.Build());
    Icc wide = MatrixShaper();
    wide.tags.emplace_back(Sig("D2B0"), MultiProcess({MatrixElement(3, 15), TableElement(15, 3, 2)}));  // 2^15 points
    both("table-of-fifteen-inputs", wide.Build());
    Icc curves = MatrixShaper();
    curves.tags.emplace_back(Sig("D2B0"), MultiProcess({CurveSetElement(int(bmp::kMaxProfileCurveSegments))}));
    both("curve-segments-at-the-limit", curves.Build());
    Icc manySegments = MatrixShaper();
    manySegments.tags.emplace_back(Sig("D2B0"), MultiProcess({CurveSetElement(20000)}));
    both("curve-segments-by-the-ten-thousand", manySegments.Build());
  }
  {
    Icc many = MatrixShaper();
    for (std::uint32_t i = 0; many.tags.size() <= bmp::kMaxProfileTags; ++i)
      many.tags.emplace_back(Sig("pv00") + i, Gamma(1.0));
    both("too-many-tags", many.Build());
  }
}

#endif

}  // namespace

DecodeRun DecodeInProcess(const std::string& decodeOne, const std::string& file) {
  DecodeRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = decodeOne;
  std::string name = file;
  char* argv[] = {program.data(), name.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return run;
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) != pid) return run;
  run.exited = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  // "status<TAB>ms<TAB>peak KiB"
  const std::size_t tab = line.find('\t');
  const std::size_t tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
  if (tab2 != std::string::npos) {
    run.status = line.substr(0, tab);
    run.ms = std::stod(line.substr(tab + 1, tab2 - tab - 1));
    run.peakBytes = std::stoull(line.substr(tab2 + 1)) * 1024;
  }
  return run;
}

void MakeHostileFiles(int side, const std::function<void(HostileFile&&)>& sink) {
  const Sink add{sink};
  RunLengthBombs(side, add);
#if ORLEVANE_WITH_JPEG
  JpegBombs(side, add);
#endif
#if ORLEVANE_WITH_PNG
  PngBombs(side, add);
#endif
#if ORLEVANE_WITH_LCMS
  ProfileBombs(side, add);
#endif
}

}  // namespace orl::hostile
