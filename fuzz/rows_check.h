#pragma once

// For the fuzz targets: a third of the inputs are decoded row by row and checked
// against the whole decode from memory, in a format and alpha mode taken from the
// input: the same status, the rows in the file's order, each the whole decode's row
// (opaque before the first fourth byte that is not 0 in an uncompressed 32-bit
// picture), and after a failure the rows the whole decode kept, the rest of its
// block zero. Palette pictures are also decoded into INDEX8, whose every index
// names the RGBA8 decode's pixel in the palette as stored.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <orlevane/bmp.h>

#include "fuzz_common.h"

namespace orl::fuzz {
namespace rows_detail {

struct Whole {
  bmp::Status status = bmp::Status::Ok;
  int rows = 0;
  std::vector<std::uint8_t> pixels;  // top row first
};

inline Whole DecodeWhole(const std::uint8_t* data, std::size_t size, bmp::DecodeOptions options, const bmp::Info& info) {
  Whole w;
  const std::size_t row = bmp::MinStride(info.width, options.format);
  w.pixels.assign(row * static_cast<std::size_t>(info.height) + 1, 0xAB);
  options.topRowFirst = true;
  bmp::Decoder d = bmp::Decoder::OpenMemory(data, size);
  w.status = d.Decode(options, w.pixels.data(), static_cast<std::ptrdiff_t>(row), w.pixels.size());
  w.rows = d.RowsDecoded();
  return w;
}

struct Collect final : bmp::RowSink {
  std::vector<std::uint8_t> pixels;
  std::size_t rowBytes = 0;
  int height = 0, next = 0, step = 0, calls = 0;
  bool inOrder = true;
  bool Row(std::int32_t y, const void* row) noexcept override {
    if (y != next || y < 0 || y >= height) inOrder = false;
    if (y >= 0 && y < height) std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rowBytes, row, rowBytes);
    next = y + step;
    ++calls;
    return true;
  }
};

// The file's order: JPEG and PNG pixel data are stored top row first.
inline bool TopFirst(const bmp::Info& info) {
  return info.topDown || std::strcmp(info.kind, "jpeg") == 0 || std::strcmp(info.kind, "png") == 0;
}

}  // namespace rows_detail

inline void CheckRows(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels) {
  using namespace rows_detail;
  if (size < 2 || data[size - 2] % 3 != 0) return;
  bmp::Decoder probe = bmp::Decoder::OpenMemory(data, size);
  bmp::Info info;
  if (probe.ReadInfo(info) != bmp::Status::Ok || info.width == 0 || info.height == 0) return;
  if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > maxPixels) return;
  bmp::DecodeOptions options;
  options.maxPixels = maxPixels;
  options.hugePages = false;
  options.format = static_cast<bmp::PixelFormat>(data[size - 1] % 7);
  options.alpha = static_cast<bmp::Alpha>(size % 3);
  // 64-bit alpha is judged before it is rounded to 8 bits, which the straight RGBA8
  // decode below cannot show: those pictures are checked opaque.
  if (info.bitCount == 64) options.alpha = bmp::Alpha::Opaque;
  const Whole whole = DecodeWhole(data, size, options, info);
  bmp::DecodeOptions opaqueOptions = options;
  opaqueOptions.alpha = bmp::Alpha::Opaque;
  const Whole opaque = DecodeWhole(data, size, opaqueOptions, info);

  // The stored row from which row mode gives the fourth byte, or the alpha mask, as alpha.
  const bool fourthByte = (std::strcmp(info.kind, "rgb32") == 0 || info.masks[3] != 0) &&
                          std::strcmp(info.container, "ico") != 0 &&
                          std::strcmp(info.container, "cur") != 0 && options.alpha != bmp::Alpha::Opaque &&
                          options.format != bmp::PixelFormat::Index8;
  int alphaRow = 0;
  if (fourthByte) {
    bmp::DecodeOptions straight = options;
    straight.format = bmp::PixelFormat::Rgba8;
    straight.alpha = bmp::Alpha::Straight;
    // After a failure, as far as the rows kept.
    const Whole s = DecodeWhole(data, size, straight, info);
    for (alphaRow = 0; alphaRow < s.rows; ++alphaRow) {
      const int y = TopFirst(info) ? alphaRow : info.height - 1 - alphaRow;
      const std::uint8_t* p = s.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(info.width) * 4;
      bool any = false;
      for (int x = 0; x < info.width && !any; ++x) any = p[4 * x + 3] != 0;
      if (any) break;
    }
  }

  Collect sink;
  sink.rowBytes = bmp::MinStride(info.width, options.format);
  sink.height = info.height;
  sink.pixels.assign(sink.rowBytes * static_cast<std::size_t>(info.height), 0xCD);
  sink.next = TopFirst(info) ? 0 : info.height - 1;
  sink.step = TopFirst(info) ? 1 : -1;
  bmp::Decoder d = bmp::Decoder::OpenMemory(data, size);
  const bmp::Status status = d.DecodeRows(options, sink);
  CHECK(status == whole.status);
  CHECK(sink.inOrder);
  CHECK(d.RowsDecoded() == sink.calls);
  const bool damaged = status == bmp::Status::Truncated || status == bmp::Status::BadData;
  if (status == bmp::Status::Ok) CHECK(sink.calls == info.height && whole.rows == info.height);
  if (damaged) CHECK(sink.calls == whole.rows);
  if (status != bmp::Status::Ok && !damaged) return;
  const std::size_t row = sink.rowBytes;
  for (int k = 0; k < info.height; ++k) {
    const std::size_t y = static_cast<std::size_t>(TopFirst(info) ? k : info.height - 1 - k);
    const std::uint8_t* got = sink.pixels.data() + y * row;
    if (k >= sink.calls) {
      // Rows past those kept are zero bytes in the whole decode's block.
      for (std::size_t i = 0; i < row; ++i) CHECK(whole.pixels[y * row + i] == 0);
      continue;
    }
    const Whole& want = fourthByte && k < alphaRow ? opaque : whole;
    CHECK(std::memcmp(got, want.pixels.data() + y * row, row) == 0);
  }

  // Indices against the palette as stored.
  std::uint8_t palette[256 * 4];
  std::uint32_t count = 0;
  if (d.ReadPalette(palette, 256, count) != bmp::Status::Ok || count == 0) return;
  bmp::DecodeOptions indexOptions = opaqueOptions;
  indexOptions.format = bmp::PixelFormat::Index8;
  const Whole indices = DecodeWhole(data, size, indexOptions, info);
  indexOptions.format = bmp::PixelFormat::Rgba8;
  indexOptions.colour = bmp::Colour::AsStored;
  const Whole rgba = DecodeWhole(data, size, indexOptions, info);
  CHECK(indices.status == rgba.status && indices.rows == rgba.rows);
  if (indices.status != bmp::Status::Ok) return;
  const bool runLength = std::strcmp(info.kind, "rle8") == 0 || std::strcmp(info.kind, "rle4") == 0;
  static const std::uint8_t kBlack[4] = {0, 0, 0, 255};
  for (std::size_t p = 0; p < static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height); ++p) {
    const unsigned index = indices.pixels[p];
    const std::uint8_t* want = index < count ? palette + 4 * index : kBlack;
    const bool skipped = runLength && index == 0 && std::memcmp(rgba.pixels.data() + 4 * p, kBlack, 4) == 0;
    CHECK(skipped || std::memcmp(rgba.pixels.data() + 4 * p, want, 4) == 0);
  }
}

}  // namespace orl::fuzz
