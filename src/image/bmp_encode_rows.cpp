// The row packers of the uncompressed kinds: the caller's pixels to the file's
// bytes. The 24- and 32-bit packers from the 8-bit formats are the hot path of
// the common kinds: byte shuffles of 16 bytes at a time where the processor has
// them (SSSE3, checked at run time), whole 32-bit words otherwise; the rest go
// through RGBA8.
#include <bit>
#include <cstring>

#include "bmp_encode.h"
#include "bmp_output.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORL_ENCODE_SSSE3 1
#endif

namespace orl::bmp {
namespace {

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

std::uint32_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Red and blue of a 4-byte pixel swapped (RGBA to BGRA and back), as a
// little-endian word.
std::uint32_t SwapRedBlue(std::uint32_t v) {
  return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
}

constexpr bool kLittle = std::endian::native == std::endian::little;

#ifdef ORL_ENCODE_SSSE3
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// 4-byte pixels to blue, green, red and alpha or 0: 4 pixels a shuffle. Returns
// the pixels done.
__attribute__((target("ssse3"))) std::size_t FourToBgraSsse3(const std::uint8_t* s, std::size_t n, std::uint8_t* d,
                                                              bool swap, bool alpha) {
  const char a = alpha ? 3 : -1;  // -1: a zero byte
  const char r = swap ? 2 : 0, b = swap ? 0 : 2;
  const __m128i order = _mm_setr_epi8(r, 1, b, a, static_cast<char>(r + 4), 5, static_cast<char>(b + 4),
                                      static_cast<char>(alpha ? 7 : -1), static_cast<char>(r + 8), 9,
                                      static_cast<char>(b + 8), static_cast<char>(alpha ? 11 : -1),
                                      static_cast<char>(r + 12), 13, static_cast<char>(b + 12),
                                      static_cast<char>(alpha ? 15 : -1));
  std::size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_shuffle_epi8(v, order));
  }
  return x;
}

// Red, green, blue to blue, green, red: 5 pixels a shuffle of 16 bytes, the last
// byte carried as it is and rewritten by the next store. Returns the pixels done.
__attribute__((target("ssse3"))) std::size_t RgbToBgrSsse3(const std::uint8_t* s, std::size_t n, std::uint8_t* d) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t x = 0;
  for (; x + 6 <= n; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_shuffle_epi8(v, order));
  }
  return x;
}
#endif

}  // namespace

void ToRgba8(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d) {
  switch (format) {
    case PixelFormat::Rgba8: std::memcpy(d, s, n * 4); break;
    case PixelFormat::Bgra8:
      for (std::size_t i = 0; i < n; ++i, s += 4, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
      break;
    case PixelFormat::Rgb8:
      for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      break;
    case PixelFormat::Bgr8:
      for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
      break;
    case PixelFormat::Grey8:
      for (std::size_t i = 0; i < n; ++i, ++s, d += 4) d[0] = d[1] = d[2] = s[0], d[3] = 255;
      break;
    case PixelFormat::Rgba16:
      for (std::size_t i = 0; i < n; ++i, s += 8, d += 4)
        for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(Narrow16(Load16(s + 2 * c)));
      break;
    case PixelFormat::Index8:  // indices are written as they are, never converted
      break;
  }
}

namespace {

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
  std::size_t x = 0;
  if (format == PixelFormat::Rgba8 || format == PixelFormat::Bgra8) {
    // Blue, green, red: the decoder's own conversion to three bytes a pixel.
    ToRgb8(s, d, n, format == PixelFormat::Rgba8);
    return;
  }
  switch (format) {
    case PixelFormat::Bgr8: std::memcpy(d, s, n * 3); return;
    case PixelFormat::Rgb8:
#ifdef ORL_ENCODE_SSSE3
      if (HasSsse3()) {
        x = RgbToBgrSsse3(s, n, d);
        s += 3 * x;
        d += 3 * x;
      }
#endif
      for (; x < n; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
      return;
    case PixelFormat::Grey8:
      for (; x < n; ++x, ++s, d += 3) d[0] = d[1] = d[2] = s[0];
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
  if (kLittle && (format == PixelFormat::Rgba8 || format == PixelFormat::Bgra8)) {
    const std::uint32_t keep = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    if (format == PixelFormat::Bgra8) {
      if (alpha) {
        std::memcpy(d, s, n * 4);
        return;
      }
      for (std::size_t x = 0; x < n; ++x) Store32(d + 4 * x, Load32(s + 4 * x) & keep);
      return;
    }
    std::size_t x = 0;
#ifdef ORL_ENCODE_SSSE3
    if (HasSsse3()) x = FourToBgraSsse3(s, n, d, true, alpha);
#endif
    for (; x < n; ++x) Store32(d + 4 * x, SwapRedBlue(Load32(s + 4 * x)) & keep);
    return;
  }
  const std::uint8_t fourth = alpha ? 255 : 0;
  switch (format) {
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
