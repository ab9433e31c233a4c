#pragma once

// What the encoder's tests share: pictures in every pixel format, the file's
// header fields, and the decoder's view of a written file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

namespace orl::test {

using bmp::Kind;
using bmp::PixelFormat;

inline const char* KindName(Kind kind) {
  static const char* const names[] = {"auto",   "pal1",   "pal4",  "pal8",  "rle4",  "rle8",
                                      "rgb555", "rgb565", "rgb24", "rgb32", "rgba32", "pal2"};
  return names[static_cast<int>(kind)];
}

inline const char* FormatName(PixelFormat format) {
  static const char* const names[] = {"rgba8", "bgra8", "rgb8", "bgr8", "grey8", "rgba16"};
  return names[static_cast<int>(format)];
}

inline constexpr PixelFormat kFormats[] = {PixelFormat::Rgba8, PixelFormat::Bgra8, PixelFormat::Rgb8,
                                           PixelFormat::Bgr8,  PixelFormat::Grey8, PixelFormat::Rgba16};

// Bytes a pixel of `format` takes.
// The most colours a picture for the kind may have: what its palette holds, or
// `others` for the kinds without one.
inline int ColoursFor(Kind kind, int others) {
  switch (kind) {
    case Kind::Pal1: return 2;
    case Kind::Pal2: return 4;
    case Kind::Pal4:
    case Kind::Rle4: return 16;
    case Kind::Pal8:
    case Kind::Rle8: return 256;
    default: return others;
  }
}

inline std::size_t PixelBytes(PixelFormat format) { return orl::bmp::MinStride(1, format); }

// A picture as RGBA8, top row first, width * 4 bytes a row.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> px;
  std::uint8_t* At(int x, int y) { return px.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* At(int x, int y) const {
    return px.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// A picture of `colours` distinct colours (at most 4096) that differ in every
// channel, in a pattern with runs and with noise; alpha 255, or varied with
// `translucent`.
inline Rgba Pattern(int width, int height, int colours, bool translucent = false, unsigned seed = 1) {
  Rgba p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  std::uint32_t state = seed * 2654435761u + 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const bool noisy = (y % 3) == 1;
      const auto c = static_cast<std::uint32_t>(noisy ? (state >> 16) % colours : ((x / 5 + y) % colours));
      std::uint8_t* d = p.At(x, y);
      d[0] = static_cast<std::uint8_t>(c * 37 + 11);
      d[1] = static_cast<std::uint8_t>(c * 91 + 5 + (c >> 8) * 7);
      d[2] = static_cast<std::uint8_t>(c * 53 + 200 + (c >> 8) * 13);
      d[3] = translucent ? static_cast<std::uint8_t>((x * 29 + y * 71) & 255) : 255;
    }
  return p;
}

// The picture in `format`, rows `padding` bytes apart more than they need, and a
// pointer and stride as the encoder takes them (negative: the block starts with the
// bottom row). Grey takes each pixel's red; RGBA16 stores v * 257 plus a little
// that rounds away.
struct Input {
  std::vector<std::uint8_t> block;
  const void* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  PixelFormat format = PixelFormat::Rgba8;
  Rgba expected;  // what the input holds, as RGBA8
};

inline Input MakeInput(const Rgba& picture, PixelFormat format, bool negativeStride, std::size_t padding = 3) {
  Input in;
  in.format = format;
  in.expected = picture;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * PixelBytes(format) + padding;
  in.block.assign(rowBytes * picture.height, 0xCD);
  for (int y = 0; y < picture.height; ++y) {
    const int memoryRow = negativeStride ? picture.height - 1 - y : y;
    std::uint8_t* row = in.block.data() + rowBytes * memoryRow;
    for (int x = 0; x < picture.width; ++x) {
      std::uint8_t* e = in.expected.At(x, y);
      std::uint8_t* d = row + x * PixelBytes(format);
      switch (format) {
        case PixelFormat::Rgba8: std::memcpy(d, e, 4); break;
        case PixelFormat::Bgra8: d[0] = e[2], d[1] = e[1], d[2] = e[0], d[3] = e[3]; break;
        case PixelFormat::Rgb8: d[0] = e[0], d[1] = e[1], d[2] = e[2], e[3] = 255; break;
        case PixelFormat::Bgr8: d[0] = e[2], d[1] = e[1], d[2] = e[0], e[3] = 255; break;
        case PixelFormat::Grey8: d[0] = e[0], e[1] = e[2] = e[0], e[3] = 255; break;
        case PixelFormat::Rgba16:
          for (int c = 0; c < 4; ++c) {
            const auto v = static_cast<std::uint16_t>(e[c] * 257 + (e[c] < 128 ? 100 : -100));
            std::memcpy(d + 2 * c, &v, 2);
          }
          break;
        case PixelFormat::Index8: break;
      }
    }
  }
  in.stride = negativeStride ? -static_cast<std::ptrdiff_t>(rowBytes) : static_cast<std::ptrdiff_t>(rowBytes);
  in.pixels = in.block.data();
  return in;
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f.size() < at + 4 ? 0
                           : std::uint32_t{f[at]} | std::uint32_t{f[at + 1]} << 8 | std::uint32_t{f[at + 2]} << 16 |
                                 std::uint32_t{f[at + 3]} << 24;
}
inline std::uint32_t U16At(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f.size() < at + 2 ? 0 : std::uint32_t{f[at]} | std::uint32_t{f[at + 1]} << 8;
}

// The header fields of a written file.
struct Fields {
  std::uint32_t fileSize, offBits, headerSize;
  std::int32_t width, height;
  std::uint32_t bits, compression, imageSize;
  std::int32_t xPpm, yPpm;
  std::uint32_t clrUsed;
  std::uint32_t masks[4];  // behind a 40-byte header (three) or inside the 124-byte one
  std::uint32_t csType, intent, profileData, profileSize;
};

inline Fields FieldsOf(const std::vector<std::uint8_t>& f) {
  Fields h{};
  h.fileSize = U32At(f, 2);
  h.offBits = U32At(f, 10);
  h.headerSize = U32At(f, 14);
  h.width = static_cast<std::int32_t>(U32At(f, 18));
  h.height = static_cast<std::int32_t>(U32At(f, 22));
  h.bits = U16At(f, 28);
  h.compression = U32At(f, 30);
  h.imageSize = U32At(f, 34);
  h.xPpm = static_cast<std::int32_t>(U32At(f, 38));
  h.yPpm = static_cast<std::int32_t>(U32At(f, 42));
  h.clrUsed = U32At(f, 46);
  for (int c = 0; c < 4; ++c) h.masks[c] = U32At(f, 54 + 4 * c);
  if (h.headerSize == 40 && h.compression != 3) h.masks[0] = h.masks[1] = h.masks[2] = 0;
  if (h.headerSize == 40) h.masks[3] = 0;
  if (h.headerSize == 124) {
    h.csType = U32At(f, 14 + 56);
    h.intent = U32At(f, 14 + 108);
    h.profileData = U32At(f, 14 + 112);
    h.profileSize = U32At(f, 14 + 116);
  }
  return h;
}

// The decoder's RGBA8 with the file's alpha, top row first; empty on a failure.
inline std::vector<std::uint8_t> DecodedRgba(const std::vector<std::uint8_t>& file, int* width = nullptr,
                                             int* height = nullptr) {
  bmp::Decoder decoder = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::Info info;
  if (decoder.ReadInfo(info) != bmp::Status::Ok) return {};
  const std::size_t stride = static_cast<std::size_t>(info.width) * 4;
  std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(info.height));
  bmp::DecodeOptions options;
  options.alpha = bmp::Alpha::Straight;
  options.topRowFirst = true;
  if (decoder.Decode(options, out.data(), static_cast<std::ptrdiff_t>(stride), out.size()) != bmp::Status::Ok)
    return {};
  if (width) *width = info.width;
  if (height) *height = info.height;
  return out;
}

// Rounds an 8-bit channel to `bits` bits, as a reader of 5- and 6-bit channels
// gives them back after any expansion.
inline int Narrow(int v, int bits) { return (v * ((1 << bits) - 1) + 127) / 255; }

// The first pixel where the decoded colours differ from the expected ones (channels
// of 16-bit kinds compared at their stored precision), or -1. Alpha is compared
// where the kind keeps it: Rgba32, and Auto's pick for a translucent picture.
inline long FirstDifference(const Rgba& expected, const std::vector<std::uint8_t>& rgba, Kind kind) {
  if (rgba.size() != expected.px.size()) return 0;
  const int greenBits = kind == Kind::Rgb565 ? 6 : 5;
  const bool narrow = kind == Kind::Rgb555 || kind == Kind::Rgb565;
  bool translucent = false;
  for (std::size_t i = 3; i < expected.px.size(); i += 4) translucent = translucent || expected.px[i] != 255;
  const bool alpha = kind == Kind::Rgba32 || (kind == Kind::Auto && translucent);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i + 3] != (alpha ? expected.px[i + 3] : 255)) return static_cast<long>(i / 4);
    for (int c = 0; c < 3; ++c) {
      const int bits = c == 1 ? greenBits : 5;
      const int a = expected.px[i + c], b = rgba[i + c];
      if (narrow ? Narrow(a, bits) != Narrow(b, bits) : a != b) return static_cast<long>(i / 4);
    }
  }
  return -1;
}

}  // namespace orl::test
