// The uncompressed row loops: one per pixel format, chosen once per picture.
#include <algorithm>
#include <cstring>

#include "common/byte_cursor.h"
#include "common/cpu_level.h"
#include "decode/palette.h"
#include "decode/row_loops.h"

namespace orl::bmp {
namespace {

// The bytes of a little-endian word blue, green, red, x as red, green, blue, 255 (as
// bytes in memory).
inline std::uint32_t OpaqueFromBgrx(std::uint32_t bgrx) {
  return ((bgrx >> 16) & 0xFF) | (bgrx & 0xFF00) | ((bgrx & 0xFF) << 16) | 0xFF000000u;
}

// 1, 2 or 4 bits per pixel: the leftmost pixel is in the most significant bits.
// Each possible byte is expanded once per picture to the pixels it holds, so a row
// costs one lookup and one copy per byte.
template <int Bits>
class IndexedRows {
 public:
  static constexpr int kPerByte = 8 / Bits;

  explicit IndexedRows(const std::uint32_t* palette) {
    constexpr unsigned kMask = (1u << Bits) - 1;
    for (unsigned byte = 0; byte < 256; ++byte)
      for (int k = 0; k < kPerByte; ++k) bytes_[byte][k] = palette[(byte >> (8 - Bits * (k + 1))) & kMask];
  }

  void operator()(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width) const {
    const int whole = width / kPerByte;
    for (int i = 0; i < whole; ++i) std::memcpy(d + 4 * kPerByte * i, bytes_[s[i]], sizeof bytes_[0]);
    // The last byte's bits past the row's last pixel are ignored.
    if (const int rest = width % kPerByte; rest > 0)
      std::memcpy(d + 4 * kPerByte * whole, bytes_[s[whole]], 4 * static_cast<std::size_t>(rest));
  }

 private:
  std::uint32_t bytes_[256][kPerByte];
};

void Indexed8Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width,
                 const std::uint32_t* __restrict palette) {
  const std::size_t n = static_cast<std::size_t>(width);
  std::size_t x = 0;
#ifdef ORL_BMP_SSE2
  // Eight pixels per step. A row costs little but its loads and stores: taking the
  // indices four at a time and storing four entries at once leaves the palette
  // lookups as nearly the only loads.
  const auto entry = [palette](std::uint32_t indices, int k) {
    return _mm_cvtsi32_si128(static_cast<int>(palette[(indices >> (8 * k)) & 0xFF]));
  };
  const auto four = [&](std::uint32_t indices) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(entry(indices, 0), entry(indices, 1)),
                              _mm_unpacklo_epi32(entry(indices, 2), entry(indices, 3)));
  };
  for (; x + 8 <= n; x += 8) {
    __m128i* q = reinterpret_cast<__m128i*>(d + 4 * x);
    _mm_storeu_si128(q, four(LoadU32(s + x)));
    _mm_storeu_si128(q + 1, four(LoadU32(s + x + 4)));
  }
#endif
  for (; x < n; ++x) Put(d + 4 * x, palette[s[x]]);
}

// The byte shuffles below take pixels stored blue, green, red (and a fourth byte)
// to red, green, blue, alpha in memory, or with `bgra` to blue, green, red, alpha.
#ifdef ORL_BMP_X86
// Sixteen pixels per step: each 16-byte load holds four pixels (the last load is
// taken 4 bytes early so that it stays within the 48 bytes), and one byte shuffle
// turns them into four pixels. Returns the number of pixels done.
__attribute__((target("ssse3"))) std::size_t Bgr24Ssse3(const std::uint8_t* __restrict s,
                                                        std::uint8_t* __restrict d, std::size_t n, bool bgra) {
  const __m128i low = bgra ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                           : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i high = bgra ? _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1)
                            : _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const std::uint8_t* p = s + 3 * x;
    __m128i* q = reinterpret_cast<__m128i*>(d + 4 * x);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    _mm_storeu_si128(q + 0, _mm_or_si128(_mm_shuffle_epi8(a, low), alpha));
    _mm_storeu_si128(q + 1, _mm_or_si128(_mm_shuffle_epi8(b, low), alpha));
    _mm_storeu_si128(q + 2, _mm_or_si128(_mm_shuffle_epi8(c, low), alpha));
    _mm_storeu_si128(q + 3, _mm_or_si128(_mm_shuffle_epi8(e, high), alpha));
  }
  return x;
}

// Eight pixels per step, one byte shuffle per four; the fourth byte becomes 255, or
// with `keep` stays as alpha. Returns the number of pixels done; *any gathers the
// bits of every pixel read.
__attribute__((target("ssse3"))) std::size_t Bgrx32Ssse3(const std::uint8_t* __restrict s,
                                                         std::uint8_t* __restrict d, std::size_t n, bool bgra,
                                                         bool keep, std::uint32_t* any = nullptr) {
  const __m128i order = bgra ? _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
                             : _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m128i alpha = _mm_set1_epi32(keep ? 0 : static_cast<int>(0xFF000000u));
  __m128i seen = _mm_setzero_si128();
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i* p = reinterpret_cast<const __m128i*>(s + 4 * x);
    __m128i* q = reinterpret_cast<__m128i*>(d + 4 * x);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
    seen = _mm_or_si128(seen, _mm_or_si128(a, b));
    _mm_storeu_si128(q, _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
    _mm_storeu_si128(q + 1, _mm_or_si128(_mm_shuffle_epi8(b, order), alpha));
  }
  if (any != nullptr) {
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 8));
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 4));
    *any |= static_cast<std::uint32_t>(_mm_cvtsi128_si32(seen));
  }
  return x;
}
#else
std::size_t Bgr24Ssse3(const std::uint8_t*, std::uint8_t*, std::size_t, bool) { return 0; }
std::size_t Bgrx32Ssse3(const std::uint8_t*, std::uint8_t*, std::size_t, bool, bool, std::uint32_t* = nullptr) {
  return 0;
}
#endif

// Pixels are stored blue, green, red. Without byte shuffles, four pixels are three
// words: B0 G0 R0 B1, G1 R1 B2 G2, R2 B3 G3 R3.
void Bgr24Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width, bool ssse3, bool bgra) {
  const std::size_t n = static_cast<std::size_t>(width);
  std::size_t x = ssse3 ? Bgr24Ssse3(s, d, n, bgra) : 0;
  if (kLittleEndian && !bgra) {
    for (; x + 4 <= n; x += 4) {
      const std::uint8_t* p = s + 3 * x;
      const std::uint32_t w0 = LoadNativeU32(p), w1 = LoadNativeU32(p + 4), w2 = LoadNativeU32(p + 8);
      std::uint8_t* q = d + 4 * x;
      Put(q, OpaqueFromBgrx(w0));
      Put(q + 4, ((w1 >> 8) & 0xFF) | ((w1 & 0xFF) << 8) | ((w0 >> 24) << 16) | 0xFF000000u);
      Put(q + 8, (w2 & 0xFF) | ((w1 >> 24) << 8) | (((w1 >> 16) & 0xFF) << 16) | 0xFF000000u);
      Put(q + 12, (w2 >> 24) | (((w2 >> 16) & 0xFF) << 8) | (((w2 >> 8) & 0xFF) << 16) | 0xFF000000u);
    }
  }
  const int red = bgra ? 0 : 2, blue = bgra ? 2 : 0;
  for (; x < n; ++x) {
    d[4 * x + 0] = s[3 * x + red];
    d[4 * x + 1] = s[3 * x + 1];
    d[4 * x + 2] = s[3 * x + blue];
    d[4 * x + 3] = 255;
  }
}

// Pixels are stored blue, green, red and a fourth byte: unused (255 comes out), or
// with `keep` alpha.
void Bgrx32Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width, bool ssse3, bool bgra,
               bool keep, bool avx512, bool nonTemporal) {
  const std::size_t n = static_cast<std::size_t>(width);
  if (avx512) return Bgrx32Avx512(s, d, n, bgra, keep, nullptr, nonTemporal);
  const int red = bgra ? 0 : 2, blue = bgra ? 2 : 0;
  for (std::size_t x = ssse3 ? Bgrx32Ssse3(s, d, n, bgra, keep) : 0; x < n; ++x) {
    d[4 * x + 0] = s[4 * x + red];
    d[4 * x + 1] = s[4 * x + 1];
    d[4 * x + 2] = s[4 * x + blue];
    d[4 * x + 3] = keep ? s[4 * x + 3] : 255;
  }
}

// Whether any pixel's fourth byte is not 0.
bool AnyFourthByte(const std::uint8_t* s, std::size_t n) {
  std::uint32_t any = 0;
  for (std::size_t x = 0; x < n; ++x) any |= LoadNativeU32(s + 4 * x);
  return (kLittleEndian ? any >> 24 : any & 0xFF) != 0;
}

// Uncompressed 32-bit pixels whose fourth byte is alpha unless it is 0 in every
// pixel (then it is padding and the picture opaque). Rows are decoded as opaque
// until a fourth byte that is not 0 turns up; the pixels before it then had alpha 0.
class FourthByteAlpha {
 public:
  FourthByteAlpha(const RowTarget& target, bool ssse3, bool avx512)
      : target_(target), ssse3_(ssse3), avx512_(avx512) {}

  void operator()(const std::uint8_t* s, std::uint8_t* d, int width) {
    const auto n = static_cast<std::size_t>(width);
    const bool bgra = target_.bgra, nonTemporal = target_.nonTemporal;
    if (!seen_) {
      // Decoded as opaque while looking at the fourth bytes; decoded again, with
      // alpha, where one is not 0.
      std::uint32_t any = 0;
      std::size_t done = 0;
      if (avx512_) {
        Bgrx32Avx512(s, d, n, bgra, false, &any, nonTemporal);
        done = n;
      } else if (ssse3_) {
        done = Bgrx32Ssse3(s, d, n, bgra, false, &any);
      }
      if (!(kLittleEndian ? (any >> 24) != 0 : (any & 0xFF) != 0) && !AnyFourthByte(s + 4 * done, n - done)) {
        Bgrx32Row(s + 4 * done, d + 4 * done, static_cast<int>(n - done), ssse3_, bgra, false, false, false);
        Advance(width);
        return;
      }
      seen_ = true;
      if (target_.alphaSeen != nullptr) *target_.alphaSeen = true;
      MakeTransparent(target_, row_, x_);
    }
    Bgrx32Row(s, d, width, ssse3_, bgra, true, avx512_, nonTemporal);
    Advance(width);
  }

 private:
  void Advance(int width) {
    x_ += width;
    if (x_ == target_.width) x_ = 0, ++row_;
  }

  const RowTarget& target_;
  const bool ssse3_, avx512_;
  bool seen_ = false;
  int row_ = 0, x_ = 0;  // where the next pixels go, in stored order
};

}  // namespace

bool WritesBgra(Layout layout) {
  return HasPalette(layout) || layout == Layout::Bgr24 || layout == Layout::Bgrx32;
}

Status DecodeUncompressed(const Header& header, Source& source, std::uint64_t offset, std::size_t stride,
                          const Palette& palette, const RowTarget& target, std::size_t pieceBytes) {
  const std::size_t rowBytes = (std::size_t{header.bitCount} * static_cast<std::size_t>(target.width) + 7) / 8;
  const RowFeed feed{source, offset, stride, rowBytes, header.bitCount, target, pieceBytes};
  const std::uint32_t* pal = palette.rgba;
  const bool nonTemporal = target.nonTemporal;
  switch (header.layout) {
    case Layout::Indexed1: {
      const IndexedRows<1> rows(pal);
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
    }
    case Layout::Indexed2: {
      const IndexedRows<2> rows(pal);
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
    }
    case Layout::Indexed4: {
      const IndexedRows<4> rows(pal);
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
    }
    case Layout::Indexed8: {
      if (WideVectors()) {
        std::uint8_t planes[4][256];
        for (int i = 0; i < 256; ++i)
          for (int c = 0; c < 4; ++c) planes[c][i] = reinterpret_cast<const std::uint8_t*>(pal + i)[c];
        return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) {
          Indexed8Avx512(s, d, static_cast<std::size_t>(n), planes, nonTemporal);
        });
      }
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { Indexed8Row(s, d, n, pal); });
    }
    case Layout::Bgr24: {
      const bool ssse3 = CpuLevelNow() >= kSsse3, bgra = target.bgra;
      if (WideVectors())
        return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) {
          Bgr24Avx512(s, d, static_cast<std::size_t>(n), bgra, nonTemporal);
        });
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { Bgr24Row(s, d, n, ssse3, bgra); });
    }
    case Layout::Bgrx32: {
      const bool ssse3 = CpuLevelNow() >= kSsse3, bgra = target.bgra, avx512 = WideVectors();
      const bool keep = target.fileAlpha && target.fourthByteKnown;
      // The fourth byte, as such or under an alpha mask, is alpha unless it is 0
      // in every pixel (or is known to be alpha before the first row).
      if (target.fileAlpha && (header.compression == 0 || header.masks[3] != 0) && !target.fourthByteKnown) {
        FourthByteAlpha rows(target, ssse3, avx512);
        return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
      }
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) {
        Bgrx32Row(s, d, n, ssse3, bgra, keep, avx512, nonTemporal);
      });
    }
    case Layout::BitFields16:
      return DecodeBitFields16(header, feed);
    case Layout::BitFields32:
      return DecodeBitFields32(header, feed);
    case Layout::Rgba64: {
      // Alpha that is 0 or less in every pixel is none.
      const auto any = [](const std::uint8_t* s, int n) {
        for (int x = 0; x < n; ++x)
          if (static_cast<std::int16_t>(LoadU16(s + 8 * x + 6)) > 0) return true;
        return false;
      };
      const bool wide = target.wide;
      const auto rows = [wide](bool alpha) {
        return [wide, alpha](const std::uint8_t* s, std::uint8_t* d, int n) {
          if (wide) {
            Rgba64RowWide(s, d, n, alpha);
          } else {
            Rgba64Row(s, d, n, alpha);
          }
        };
      };
      if (!target.fileAlpha) return feed(rows(false));
      return FeedAlphaOnceSeen(feed, rows(false), rows(true), any);
    }
    default:
      return Status::Unsupported;  // a compressed kind: DecodeCompressed
  }
}

}  // namespace orl::bmp
