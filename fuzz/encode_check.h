#pragma once

// The encoder under the fuzzer: a picture made from the input (its size, pixel
// format, stride sign, kind and row order taken from the first bytes, its pixels
// from the rest, drawn from a few colours or from all), encoded in memory and
// through a writer, must give the same bytes both ways and decode back to the
// picture: exactly, at 5 and 6 bits a channel for the 16-bit kinds, alpha kept by
// the alpha kind (unless it is 0 in every pixel, which reads as opaque). A palette
// kind may refuse a picture of more colours than it holds, and only then.
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

#include <orlevane/bmp.h>

#include "fuzz_common.h"

namespace orl::fuzz {

namespace encode_detail {

class CollectingWriter final : public bmp::Writer {
 public:
  bool Write(const void* data, std::size_t n) noexcept override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

inline std::size_t PixelSize(bmp::PixelFormat format) {
  static const std::size_t sizes[] = {4, 4, 3, 3, 1, 8};
  return sizes[static_cast<int>(format)];
}

inline unsigned Narrow(unsigned v, unsigned bits) { return (v * ((1u << bits) - 1) + 127) / 255; }

}  // namespace encode_detail

inline void CheckEncode(const std::uint8_t* data, std::size_t size) {
  using namespace encode_detail;
  if (size < 6) return;
  const int width = 1 + data[0] % 48;
  const int height = 1 + data[1] % 24;
  const auto format = static_cast<bmp::PixelFormat>(data[2] % 6);
  const auto kind = static_cast<bmp::Kind>(data[3] % 11);
  const bool topDown = (data[4] & 1) != 0;
  const bool negative = (data[4] & 2) != 0;
  const int colours = 1 + data[5] % 20;  // pixels from this many colours, or any bytes at 20
  const std::uint8_t* rest = data + 6;
  const std::size_t restSize = size - 6;

  // The picture in the caller's layout, and what it holds as RGBA8 (top row first).
  const std::size_t pixel = PixelSize(format);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixel + 1;
  std::vector<std::uint8_t> block(rowBytes * static_cast<std::size_t>(height));
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(width) * height * 4);
  std::size_t next = 0;
  const auto byte = [&]() -> std::uint8_t { return restSize == 0 ? 0 : rest[next++ % restSize]; };
  // The picture's colours, sorted below (a vector: its code is all in headers,
  // which MemorySanitizer's build instruments, unlike std::set's tree).
  std::vector<std::uint32_t> seen;
  bool translucent = false;
  bool anyAlpha = false;  // an alpha channel that is 0 in every pixel decodes as opaque
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = block.data() + rowBytes * static_cast<std::size_t>(negative ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t raw[8];
      if (colours < 20) {
        const unsigned c = byte() % colours;
        for (unsigned i = 0; i < 8; ++i) raw[i] = static_cast<std::uint8_t>(c * (37 + 16 * i) + i * 11);
        if (c % 3 != 0) raw[3] = raw[6] = raw[7] = 255;  // mostly opaque
      } else {
        for (auto& b : raw) b = byte();
      }
      std::uint8_t* d = row + static_cast<std::size_t>(x) * pixel;
      std::uint8_t* e = expected.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      std::memcpy(d, raw, pixel);
      switch (format) {
        case bmp::PixelFormat::Rgba8: std::memcpy(e, raw, 4); break;
        case bmp::PixelFormat::Bgra8: e[0] = raw[2], e[1] = raw[1], e[2] = raw[0], e[3] = raw[3]; break;
        case bmp::PixelFormat::Rgb8: e[0] = raw[0], e[1] = raw[1], e[2] = raw[2], e[3] = 255; break;
        case bmp::PixelFormat::Bgr8: e[0] = raw[2], e[1] = raw[1], e[2] = raw[0], e[3] = 255; break;
        case bmp::PixelFormat::Grey8: e[0] = e[1] = e[2] = raw[0], e[3] = 255; break;
        case bmp::PixelFormat::Rgba16:
          for (int c = 0; c < 4; ++c) {
            std::uint16_t v;
            std::memcpy(&v, raw + 2 * c, 2);
            e[c] = static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
          }
          break;
        case bmp::PixelFormat::Index8: break;  // the encoder's pictures are of colours
      }
      seen.push_back(std::uint32_t{e[0]} << 16 | std::uint32_t{e[1]} << 8 | e[2]);
      translucent = translucent || e[3] != 255;
      anyAlpha = anyAlpha || e[3] != 0;
    }
  }

  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());

  bmp::EncodeOptions options;
  options.kind = kind;
  options.topDown = topDown;
  const std::uint8_t* first = block.data();
  const std::ptrdiff_t stride = negative ? -static_cast<std::ptrdiff_t>(rowBytes) : static_cast<std::ptrdiff_t>(rowBytes);
  std::vector<std::uint8_t> file;
  const bmp::Status s = bmp::EncodeMemory(file, first, stride, width, height, format, options);
  CollectingWriter streamed;
  const bmp::Status t = bmp::Encode(streamed, first, stride, width, height, format, options);
  CHECK(s == t);

  const bool rle = kind == bmp::Kind::Rle4 || kind == bmp::Kind::Rle8;
  std::size_t limit = 0;
  if (kind == bmp::Kind::Pal1) limit = 2;
  if (kind == bmp::Kind::Pal4 || kind == bmp::Kind::Rle4) limit = 16;
  if (kind == bmp::Kind::Pal8 || kind == bmp::Kind::Rle8) limit = 256;
  if (rle && topDown) {
    CHECK(s == bmp::Status::InvalidArgument);
    return;
  }
  if (limit != 0 && seen.size() > limit) {
    CHECK(s == bmp::Status::TooManyColours);
    return;
  }
  CHECK(s == bmp::Status::Ok);
  CHECK(streamed.bytes == file);

  bmp::Decoder decoder = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::Info info;
  CHECK(decoder.ReadInfo(info) == bmp::Status::Ok);
  CHECK(info.width == width && info.height == height);
  std::vector<std::uint8_t> decoded(expected.size());
  bmp::DecodeOptions decode;
  decode.alpha = bmp::Alpha::Straight;
  decode.topRowFirst = true;
  CHECK(decoder.Decode(decode, decoded.data(), width * 4, decoded.size()) == bmp::Status::Ok);

  const bool alpha = anyAlpha && (kind == bmp::Kind::Rgba32 || (kind == bmp::Kind::Auto && translucent));
  const bool sixteen = kind == bmp::Kind::Rgb555 || kind == bmp::Kind::Rgb565;
  const unsigned greenBits = kind == bmp::Kind::Rgb565 ? 6 : 5;
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned bits = c == 1 ? greenBits : 5;
      if (sixteen) {
        CHECK(Narrow(expected[i + c], bits) == Narrow(decoded[i + c], bits));
      } else {
        CHECK(expected[i + c] == decoded[i + c]);
      }
    }
    CHECK(decoded[i + 3] == (alpha ? expected[i + 3] : 255));
  }
}

}  // namespace orl::fuzz
