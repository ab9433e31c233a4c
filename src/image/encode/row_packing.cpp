// The row packers of the uncompressed kinds: the caller's pixels to the file's
// bytes. The 24- and 32-bit packers from the 8-bit formats are the hot path of
// the common kinds: they are the conversions of output/convert.h, which take the
// vector level's byte shuffles; the rest go through RGBA8.
#include "encode/row_packing.h"

#include <cstring>

#include "output/convert.h"

namespace orl::bmp {
namespace {

// An 8-bit channel rounded to `bits` bits.
inline std::uint32_t Narrow8(std::uint32_t v, std::uint32_t bits) {
  const std::uint32_t top = (1u << bits) - 1;
  return (v * top + 127u) / 255u;
}

// Through RGBA8 in pieces small enough for the stack.
template <typename PackRgba>
void ViaRgba8(PixelFormat format, const std::uint8_t* s, std::size_t n, PackRgba pack) {
  constexpr std::size_t kPiece = 256;
  std::uint8_t rgba[kPiece * 4];
  const std::size_t step = FormatBytes(format);
  for (std::size_t x = 0; x < n; x += kPiece) {
    const std::size_t k = n - x < kPiece ? n - x : kPiece;
    ToRgba8(format, s + x * step, k, rgba);
    pack(rgba, x, k);
  }
}

}  // namespace

void PackRgb24(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d) noexcept {
  switch (format) {
    // Blue, green, red: the decoder's own conversion to three bytes a pixel.
    case PixelFormat::Rgba8: ToRgb8(s, d, n, true); return;
    case PixelFormat::Bgra8: ToRgb8(s, d, n, false); return;
    case PixelFormat::Bgr8: std::memcpy(d, s, n * 3); return;
    case PixelFormat::Rgb8: Rgb8ToBgr8(s, d, n); return;
    case PixelFormat::Grey8:
      for (std::size_t x = 0; x < n; ++x, ++s, d += 3) d[0] = d[1] = d[2] = s[0];
      return;
    default:
      ViaRgba8(format, s, n, [d](const std::uint8_t* rgba, std::size_t at, std::size_t k) {
        std::uint8_t* o = d + at * 3;
        for (std::size_t i = 0; i < k; ++i, rgba += 4, o += 3) o[0] = rgba[2], o[1] = rgba[1], o[2] = rgba[0];
      });
      return;
  }
}

void PackBgra32(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool alpha) noexcept {
  const std::uint8_t fourth = alpha ? 255 : 0;
  switch (format) {
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8:
      if (!alpha) {
        ToBgr0(s, d, n, format == PixelFormat::Rgba8);
      } else if (format == PixelFormat::Rgba8) {
        SwapRedBlue(s, d, n, false);
      } else {
        std::memcpy(d, s, n * 4);
      }
      return;
    case PixelFormat::Bgr8:
      for (std::size_t x = 0; x < n; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = fourth;
      return;
    case PixelFormat::Rgb8:
      for (std::size_t x = 0; x < n; ++x, s += 3, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = fourth;
      return;
    default:
      ViaRgba8(format, s, n, [d, alpha](const std::uint8_t* rgba, std::size_t at, std::size_t k) {
        std::uint8_t* o = d + at * 4;
        for (std::size_t i = 0; i < k; ++i, rgba += 4, o += 4)
          o[0] = rgba[2], o[1] = rgba[1], o[2] = rgba[0], o[3] = alpha ? rgba[3] : 0;
      });
      return;
  }
}

void Pack16(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool green6) noexcept {
  const std::uint32_t greenBits = green6 ? 6 : 5;
  ViaRgba8(format, s, n, [d, greenBits](const std::uint8_t* rgba, std::size_t at, std::size_t k) {
    std::uint8_t* o = d + at * 2;
    for (std::size_t i = 0; i < k; ++i, rgba += 4, o += 2) {
      const std::uint32_t v =
          Narrow8(rgba[0], 5) << (5 + greenBits) | Narrow8(rgba[1], greenBits) << 5 | Narrow8(rgba[2], 5);
      o[0] = static_cast<std::uint8_t>(v & 0xFF);
      o[1] = static_cast<std::uint8_t>(v >> 8);
    }
  });
}

void PackIndices(const std::uint8_t* indices, std::size_t n, unsigned bits, std::uint8_t* d) noexcept {
  if (bits == 8) {
    std::memcpy(d, indices, n);
    return;
  }
  const unsigned perByte = 8 / bits;
  std::size_t x = 0;
  for (; x + perByte <= n; x += perByte) {
    unsigned v = 0;
    for (unsigned k = 0; k < perByte; ++k) v = v << bits | indices[x + k];
    *d++ = static_cast<std::uint8_t>(v);
  }
  if (x < n) {
    unsigned v = 0, k = 0;
    for (; x < n; ++x, ++k) v = v << bits | indices[x];
    *d = static_cast<std::uint8_t>(v << (bits * (perByte - k)));
  }
}

}  // namespace orl::bmp
