#pragma once

// One small BMP file of every kind the decoder reads: each header kind, every bit
// count, palettes short and full, bit-field masks in every place they can stand,
// top-down rows, a gap before the pixel data, empty pictures, run-length streams
// that use every escape, Huffman 1D streams with and without ends of line, JPEG and
// PNG pixel data, and embedded colour profiles (those the build reads:
// ORLEVANE_WITH_JPEG, _PNG, _LCMS). The fuzzer's seed corpus is made from them
// (make_corpus), and the sweep test cuts and changes each of them. Besides BMP files:
// run-length files stored top down, DIBs without the file header, icons and cursors,
// animated cursors.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bmp_builder.h"
#include "imagegen.h"
#include "codec_files.h"

namespace orl::seeds {

using test::BmpBuilder;
using test::Bytes;

struct SeedFile {
  std::string name;  // the corpus file's name, without its extension
  Bytes bytes;
  std::string extension = ".bmp";  // ".dib", ".ico", ".cur", ".ani": read by the decoder class, not LoadBMP
};

namespace detail {

inline std::vector<std::uint32_t> Palette(int entries) {
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < entries; ++i) {
    const auto u = static_cast<std::uint32_t>(i);
    palette.push_back(((u * 71 + 30) & 255) << 16 | ((u * 29 + 90) & 255) << 8 | ((u * 113 + 7) & 255));
  }
  return palette;
}

// Rows of stored pixel data, each `rowBytes` of varied bytes padded to 4.
inline Bytes Rows(int rowBytes, int rows) {
  Bytes out;
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < rowBytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 37 + r * 101 + 13));
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}

inline int RowBytes(int bits, int width) { return (bits * width + 7) / 8; }

#if ORLEVANE_WITH_LCMS
// A profile whose pixels go through a multi-process element tag (D2B0): a curve
// set of one-segment formula curves, a matrix and a float table of 2 points an input.
inline Bytes StagesProfile() {
  cmsHPROFILE profile = test::RgbProfile(test::kD65, 1.0);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  const cmsFloat64Number formula[4] = {1.0, 1.0, 0.0, 0.0};  // (a x + b)^gamma + c
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 6, formula);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsFreeToneCurve(curve);
  const cmsFloat64Number matrix[9] = {0.9, 0.1, 0, 0, 1, 0, 0, 0.1, 0.9};
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, nullptr));
  cmsFloat32Number table[8 * 3];
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) table[3 * i + c] = static_cast<cmsFloat32Number>(i >> (2 - c) & 1);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLutFloat(nullptr, 2, 3, 3, table));
  cmsWriteTag(profile, cmsSigDToB0Tag, lut);
  cmsPipelineFree(lut);
  return test::SaveProfile(profile);
}
#endif

inline BmpBuilder Uncompressed(std::uint32_t headerSize, std::uint16_t bits, int width, int height) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.width = width;
  b.height = height;
  b.bitCount = bits;
  if (bits <= 8) b.palette = Palette(1 << bits);
  b.pixels = Rows(RowBytes(bits, width), height);
  return b;
}

inline BmpBuilder Masked(std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression,
                         std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha = 0) {
  BmpBuilder b = Uncompressed(headerSize, bits, 3, 2);
  b.compression = compression;
  b.masks[0] = red, b.masks[1] = green, b.masks[2] = blue, b.masks[3] = alpha;
  return b;
}

inline BmpBuilder RunLength(std::uint32_t compression, int width, int height, Bytes stream) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.compression = compression;
  b.bitCount = compression == 1 ? 8 : 4;
  b.palette = Palette(compression == 1 ? 40 : 16);
  b.clrUsed = static_cast<std::uint32_t>(b.palette.size());
  b.pixels = std::move(stream);
  return b;
}

// A picture with flat stretches, long runs of black and a few lone pixels, for the
// encoder's run-length streams with jumps.
inline enc::Image Picture(int width, int height) {
  enc::Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t v = 0;
      if ((x + y) % 13 == 0) v = 200;
      else if (y < height / 3 && x < width / 2) v = 120;
      else if (x > width - 4) v = static_cast<std::uint8_t>(40 + 10 * (y % 3));
      image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(255 - v), 255});
      if (v == 0) std::fill(image.rgba.end() - 4, image.rgba.end() - 1, std::uint8_t{0});
    }
  }
  return image;
}

inline Bytes Encoded(enc::Format format, bool skipBlack, int headerSize = 40) {
  enc::Options options;
  options.format = format;
  options.headerSize = headerSize;
  options.rleSkipIndex0 = skipBlack;
  return enc::Encode(Picture(24, 9), options);
}

inline BmpBuilder Os2v2Compressed(std::uint32_t compression, std::uint16_t bits, int width, int height,
                                  Bytes stream) {
  BmpBuilder b;
  b.headerSize = 64;
  b.width = width;
  b.height = height;
  b.bitCount = bits;
  b.compression = compression;
  if (bits == 1) b.palette = Palette(2), b.clrUsed = 2;
  b.pixels = std::move(stream);
  return b;
}

// Two colours, in runs up to a whole row of 150 pixels: make-up codes of 64 and 128.
inline Bytes EncodedHuffman(bool endsOfLine, bool fill) {
  enc::Image image{150, 6, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const bool black = y == 2 || (y != 4 && ((x / (3 + 20 * y)) % 2 == 1 || x % 17 == 5));
      const std::uint8_t v = black ? 0 : 255;
      image.rgba.insert(image.rgba.end(), {v, v, v, 255});
    }
  enc::Options options;
  options.format = enc::Format::Huffman1D;
  options.headerSize = 64;
  options.huffmanEndsOfLine = endsOfLine;
  options.huffmanFill = fill;
  return enc::Encode(image, options);
}

}  // namespace detail

inline std::vector<SeedFile> SeedFiles() {
  using namespace detail;
  std::vector<SeedFile> files;
  const auto add = [&files](std::string name, const BmpBuilder& b) { files.push_back({std::move(name), b.Build()}); };

  // Uncompressed, every bit count under the 40-byte header; widths chosen so that
  // rows carry padding and the last byte of a packed row has unused bits.
  add("win40-1bit", Uncompressed(40, 1, 10, 3));
  add("win40-2bit", Uncompressed(40, 2, 5, 2));
  add("win40-4bit", Uncompressed(40, 4, 3, 2));
  add("win40-8bit", Uncompressed(40, 8, 5, 3));
  add("win40-16bit-555", Uncompressed(40, 16, 3, 2));
  add("win40-24bit", Uncompressed(40, 24, 3, 2));
  add("win40-32bit", Uncompressed(40, 32, 3, 2));
  {
    BmpBuilder b = Uncompressed(40, 8, 4, 2);
    b.clrUsed = 6;  // a short palette; indices past it are black
    b.palette = Palette(6);
    add("win40-8bit-short-palette", b);
  }
  {
    BmpBuilder b = Uncompressed(40, 4, 3, 2);
    b.height = -2;  // rows stored top row first
    add("win40-4bit-top-down", b);
  }
  {
    BmpBuilder b = Uncompressed(40, 24, 2, 2);
    b.clrUsed = 2;  // a palette that a 24-bit file does not use
    b.palette = Palette(2);
    b.gap = 6;      // and a gap before the pixel data
    add("win40-24bit-palette-gap", b);
  }
  add("win40-empty", Uncompressed(40, 24, 0, 0));

  // Other header kinds.
  add("os2v1-1bit", Uncompressed(12, 1, 9, 2));
  add("os2v1-4bit", Uncompressed(12, 4, 3, 2));
  add("os2v1-8bit", Uncompressed(12, 8, 3, 2));
  add("os2v1-24bit", Uncompressed(12, 24, 3, 2));
  add("os2v2-16-8bit", Uncompressed(16, 8, 3, 2));
  add("os2v2-64-24bit", Uncompressed(64, 24, 3, 2));
  add("win108-8bit", Uncompressed(108, 8, 3, 2));
  add("win124-32bit", Uncompressed(124, 32, 3, 2));

  // Bit fields: masks behind a 40-byte header (three, or four with compression 6)
  // and inside the bigger headers.
  add("win40-bitfields16-565", Masked(40, 16, 3, 0xF800, 0x07E0, 0x001F));
  add("win40-bitfields32-101010", Masked(40, 32, 3, 0x3FF00000, 0x000FFC00, 0x000003FF));
  add("win40-alphabitfields32", Masked(40, 32, 6, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF));
  add("win52-bitfields16-231", Masked(52, 16, 3, 0x30, 0x0E, 0x01));
  add("win56-bitfields32-bgrx", Masked(56, 32, 3, 0x00FF0000, 0x0000FF00, 0x000000FF));
  add("win108-bitfields16-555", Masked(108, 16, 3, 0x7C00, 0x03E0, 0x001F));
  add("win124-bitfields32-wide", Masked(124, 32, 6, 0xFFF00000, 0x000FF000, 0x00000F00, 0xFF));

  // Run-length streams. In each: (n, v) an encoded run, (0, n, ...) an absolute run,
  // (0, 0) end of line, (0, 1) end of bitmap, (0, 2, dx, dy) a jump.
  add("rle8-runs", RunLength(1, 6, 2, {6, 3, 0, 0, 0, 3, 1, 2, 3, 0, 0, 3, 4, 0, 0, 0, 1}));
  add("rle8-every-escape",
      RunLength(1, 7, 5,
                {2, 5, 0, 0,                    // a row ended early
                 0, 4, 9, 8, 7, 6, 0, 2, 2, 1,  // an even absolute run, a jump to the next row
                 1, 20, 0, 0,                   //
                 0, 2, 1, 0, 9, 30,             // a jump inside the row, a run past its edge
                 0, 0, 0, 5, 1, 2, 3, 4, 5, 0,  // an odd absolute run with its pad byte
                 0, 1}));                       // the bitmap ends early
  add("rle8-jump-past-top", RunLength(1, 3, 2, {3, 1, 0, 2, 0, 4, 2, 2}));
  add("rle8-no-end-of-bitmap", RunLength(1, 2, 2, {2, 1, 0, 0, 2, 2}));
  add("rle4-runs", RunLength(2, 5, 2, {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 1}));
  add("rle4-every-escape",
      RunLength(2, 7, 5,
                {3, 0x9A, 0, 0,                // a row ended early
                 0, 4, 0x12, 0x34, 0, 2, 1, 1,  // an absolute run of two bytes, a jump up a row
                 0, 3, 0x56, 0x70, 0, 0,        //
                 0, 2, 2, 0, 9, 0xBC,           // a jump inside the row, a run past its edge
                 0, 0, 0, 1, 0xD0, 0,           // an absolute run of one nibble and its pad byte
                 0, 1}));
  {
    BmpBuilder b = RunLength(1, 3, 1, {1, 3, 1, 200, 1, 15, 0, 1});
    b.bitCount = 4;  // RLE8 over a 16-entry palette: index 200 lies past it
    b.palette = Palette(16);
    b.clrUsed = 0;
    add("rle8-4bit-palette", b);
  }
  files.push_back({"enc-rle8-jumps", Encoded(enc::Format::Rle8, true)});
  files.push_back({"enc-rle4-jumps", Encoded(enc::Format::Rle4, true)});
  files.push_back({"enc-rle8-full", Encoded(enc::Format::Rle8, false)});

  // OS/2 2.x RLE24: RLE8's escapes, 3-byte pixels.
  add("os2v2-rle24-every-escape",
      Os2v2Compressed(4, 24, 7, 4,
                      {2, 1, 2, 3, 0, 0,                          // a row ended early
                       0, 3, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,        // an odd absolute run with its pad byte
                       0, 2, 1, 1,                                // a jump to the next row
                       0, 4, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4,  // an even absolute run
                       0, 2, 1, 0, 9, 50, 60, 70, 0, 0,           // a jump inside the row, a run past its edge
                       0, 1}));                                   // the bitmap ends early
  files.push_back({"enc-rle24-jumps", Encoded(enc::Format::Rle24, true, 64)});

  // OS/2 2.x Huffman 1D: T.4 codes, bits most significant first. Ends of line before
  // each row, with fill bits before them, and none at all.
  files.push_back({"enc-huffman-eol-fill", EncodedHuffman(true, true)});
  files.push_back({"enc-huffman-plain", EncodedHuffman(false, false)});

  // 64 bits: levels below 0 and past 1.0 among them.
  add("win40-64bit", Uncompressed(40, 64, 3, 2));
  // JPEG and PNG pixel data. Each name starts with its kind, which a build without
  // the codec does not read.
#if ORLEVANE_WITH_JPEG
  add("jpeg-444", test::EmbeddedFile(4, 16, 8, test::EncodeJpeg(test::Blocks(16, 8))));
  add("jpeg-420-progressive",
      test::EmbeddedFile(4, 11, 9, test::EncodeJpeg(test::Blocks(11, 9), {.sampling = test::JpegSampling::Half, .quality = 80, .progressive = true})));
  add("jpeg-grey-top-down", test::EmbeddedFile(4, 8, -8, test::EncodeJpeg(test::Blocks(8, 8), {.sampling = test::JpegSampling::Grey, .quality = 70})));
  {
    // Progressive scans of one's own, the last repeated: near the scan limit.
    const Bytes scans = test::EncodeJpeg(
        test::Blocks(16, 8), {.quality = 60,
                              .scans = {test::JpegScan(3, 0, 0, 0, 0, 1), test::JpegScan(3, 0, 0, 0, 1, 0),
                                        test::JpegScan(1, 0, 1, 63, 0, 0), test::JpegScan(1, 1, 1, 63, 0, 0),
                                        test::JpegScan(1, 2, 1, 63, 0, 0)}});
    add("jpeg-progressive-many-scans", test::EmbeddedFile(4, 16, 8, test::RepeatJpegScans(scans, 4, 1, 40)));
  }
#endif
#if ORLEVANE_WITH_PNG
  add("png-rgba", test::EmbeddedFile(5, 9, 5, test::EncodePng(test::Blocks(9, 5))));
  {
    const std::vector<std::uint8_t> map = {200, 10, 20, 255, 30, 220, 40, 255, 90, 80, 70, 0};
    const std::vector<std::uint8_t> indices = {0, 1, 2, 1, 0, 2, 2, 1, 0, 0, 1, 2};
    add("png-palette", test::EmbeddedFile(5, 4, 3, test::EncodePng(4, 3, PNG_FORMAT_RGBA_COLORMAP, indices.data(), map)));
    const std::vector<std::uint16_t> grey = {0, 14147, 65535, 300, 40000, 9};
    add("png-grey16", test::EmbeddedFile(5, 3, 2, test::EncodePng(3, 2, PNG_FORMAT_LINEAR_Y, grey.data())));
    // Compressed text before the image data: a keyword, its end, method 0, zlib.
    Bytes png = test::EncodePng(test::Blocks(9, 5));
    for (int i = 0; i < 3; ++i)
      png = test::WithChunkBeforeImageData(png, test::PngChunk("zTXt", {'t', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}));
    add("png-compressed-text", test::EmbeddedFile(5, 9, 5, png));
  }
#endif

  // Embedded colour profiles under a 124-byte header: a matrix and tone curves,
  // and tables for each intent; the latter over a palette too.
#if ORLEVANE_WITH_LCMS
  files.push_back({"win124-24bit-profile", test::WithProfile(Uncompressed(124, 24, 3, 2).Build(), test::LinearProfile())});
  files.push_back({"win124-8bit-profile-intents",
                   test::WithProfile(Uncompressed(124, 8, 3, 2).Build(), test::IntentProfile(), 2)});
  files.push_back({"win124-24bit-profile-stages", test::WithProfile(Uncompressed(124, 24, 3, 2).Build(), detail::StagesProfile())});
#if ORLEVANE_WITH_PNG
  files.push_back({"png-profile", test::WithProfile(test::EmbeddedFile(5, 9, 5, test::EncodePng(test::Blocks(9, 5)), 124).Build(),
                                                    test::LinearProfile(), 8)});
#endif
#endif

  // Run-length streams stored top down: the stream's first row is the top one.
  for (const auto& [name, bytes] : {std::pair<const char*, Bytes>{"rle8-top-down", Encoded(enc::Format::Rle8, true)},
                                    {"rle4-top-down", Encoded(enc::Format::Rle4, true)},
                                    {"rle24-top-down", Encoded(enc::Format::Rle24, true, 64)}}) {
    Bytes file = bytes;
    std::uint32_t height = 0;
    for (int i = 3; i >= 0; --i) height = height << 8 | file[22 + static_cast<std::size_t>(i)];
    height = 0u - height;
    for (int i = 0; i < 4; ++i) file[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (8 * i));
    files.push_back({name, file});
  }

  // Pictures outside BMP files, which the decoder class reads: DIBs without the file
  // header; icons and cursors of DIB entries (the height doubled, an AND mask after
  // the rows) and PNG entries.
  const auto dib = [](const BmpBuilder& b) {
    const Bytes file = b.Build();
    return Bytes(file.begin() + 14, file.end());
  };
  files.push_back({"dib-win40-8bit", dib(Uncompressed(40, 8, 5, 3)), ".dib"});
  {
    BmpBuilder b = Uncompressed(124, 32, 3, -2);  // bit fields with alpha, as clipboard data has
    b.compression = 3;
    b.masks[0] = 0xFF0000, b.masks[1] = 0xFF00, b.masks[2] = 0xFF, b.masks[3] = 0xFF000000u;
    b.pixels = Rows(12, 2);
    files.push_back({"dib-v5-bitfields32-alpha", dib(b), ".dib"});
  }
  {
    const test::IconEntry pal4{test::IconDib(Uncompressed(40, 4, 5, 3), test::MaskRows(5, {"10001", "01010", "00100"}))};
    const test::IconEntry rgba{test::IconDib(Uncompressed(40, 32, 4, 4), test::MaskRows(4, {"1000", "0100", "0010", "0001"}))};
    const test::IconEntry mono{test::IconDib(Uncompressed(40, 1, 10, 3), test::MaskRows(10, {"1111100000", "0000011111", "1010101010"}))};
    files.push_back({"ico-pal4-rgba32-mono", test::IconFileOf({pal4, rgba, mono}), ".ico"});
    test::IconEntry pointer{test::IconDib(Uncompressed(40, 8, 5, 3), test::MaskRows(5, {"00000", "11011", "00100"}))};
    pointer.planes = 2, pointer.bitCount = 1;  // the hotspot
    files.push_back({"cur-pal8", test::IconFileOf({pointer}, 2), ".cur"});
    // Animated cursors of those: with a sequence that repeats a frame and a time
    // for each step, and plain (each frame a step, one time for all).
    test::AniParts ani;
    ani.frames = {test::IconFileOf({pointer}, 2), test::IconFileOf({mono})};
    files.push_back({"ani-plain", test::AniFileOf(ani), ".ani"});
    ani.withSeq = ani.withRate = true;
    ani.seq = {1, 0, 1};
    ani.rate = {5, 10, 20};
    files.push_back({"ani-seq-rate", test::AniFileOf(ani), ".ani"});
#if ORLEVANE_WITH_PNG
    // PNG alone, so that a build without libpng refuses it as a whole.
    files.push_back({"png-ico", test::IconFileOf({{test::EncodePng(test::Blocks(9, 5))}}), ".ico"});
#endif
  }
  return files;
}

}  // namespace orl::seeds
