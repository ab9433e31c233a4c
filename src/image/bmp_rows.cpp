// The uncompressed row loops: one per pixel format, chosen once per picture.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "bmp_format.h"
#include "bmp_source.h"
#include "byte_cursor.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORL_BMP_X86 1
#ifdef __SSE2__  // part of every x86-64 target: no run-time check
#define ORL_BMP_SSE2 1
#endif
#endif

namespace orl::bmp {
namespace {

inline void Put(std::uint8_t* d, std::uint32_t rgba) { std::memcpy(d, &rgba, 4); }

inline std::uint32_t Word(const std::uint8_t* s) {
  std::uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Moves the bytes of a little-endian word blue, green, red, x into red, green, blue,
// 255 (as bytes in memory).
inline std::uint32_t SwapRedBlue(std::uint32_t bgrx) {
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

#ifdef ORL_BMP_X86
// Sixteen pixels per step: each 16-byte load holds four pixels (the last load is
// taken 4 bytes early so that it stays within the 48 bytes), and one byte shuffle
// turns them into four RGBA pixels. Returns the number of pixels done.
__attribute__((target("ssse3"))) std::size_t Bgr24Ssse3(const std::uint8_t* __restrict s,
                                                        std::uint8_t* __restrict d, std::size_t n) {
  const __m128i low = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i high = _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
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

bool HaveSsse3() { return __builtin_cpu_supports("ssse3"); }
#else
std::size_t Bgr24Ssse3(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
bool HaveSsse3() { return false; }
#endif

// Pixels are stored blue, green, red. Without byte shuffles, four pixels are three
// words: B0 G0 R0 B1, G1 R1 B2 G2, R2 B3 G3 R3.
void Bgr24Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width, bool ssse3) {
  const std::size_t n = static_cast<std::size_t>(width);
  std::size_t x = ssse3 ? Bgr24Ssse3(s, d, n) : 0;
  if constexpr (kLittleEndian) {
    for (; x + 4 <= n; x += 4) {
      const std::uint8_t* p = s + 3 * x;
      const std::uint32_t w0 = Word(p), w1 = Word(p + 4), w2 = Word(p + 8);
      std::uint8_t* q = d + 4 * x;
      Put(q, SwapRedBlue(w0));
      Put(q + 4, ((w1 >> 8) & 0xFF) | ((w1 & 0xFF) << 8) | ((w0 >> 24) << 16) | 0xFF000000u);
      Put(q + 8, (w2 & 0xFF) | ((w1 >> 24) << 8) | (((w1 >> 16) & 0xFF) << 16) | 0xFF000000u);
      Put(q + 12, (w2 >> 24) | (((w2 >> 16) & 0xFF) << 8) | (((w2 >> 8) & 0xFF) << 16) | 0xFF000000u);
    }
  }
  for (; x < n; ++x) {
    d[4 * x + 0] = s[3 * x + 2];
    d[4 * x + 1] = s[3 * x + 1];
    d[4 * x + 2] = s[3 * x + 0];
    d[4 * x + 3] = 255;
  }
}

#ifdef ORL_BMP_X86
// Eight pixels per step, one byte shuffle per four. Returns the number of pixels done.
__attribute__((target("ssse3"))) std::size_t Bgrx32Ssse3(const std::uint8_t* __restrict s,
                                                         std::uint8_t* __restrict d, std::size_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i* p = reinterpret_cast<const __m128i*>(s + 4 * x);
    __m128i* q = reinterpret_cast<__m128i*>(d + 4 * x);
    _mm_storeu_si128(q, _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(p), order), alpha));
    _mm_storeu_si128(q + 1, _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(p + 1), order), alpha));
  }
  return x;
}
#else
std::size_t Bgrx32Ssse3(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
#endif

// Pixels are stored blue, green, red and an unused byte, which gives no alpha.
void Bgrx32Row(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int width, bool ssse3) {
  const std::size_t n = static_cast<std::size_t>(width);
  std::size_t x = ssse3 ? Bgrx32Ssse3(s, d, n) : 0;
  if constexpr (kLittleEndian) {
    for (; x < n; ++x) Put(d + 4 * x, SwapRedBlue(Word(s + 4 * x)));
  } else {
    for (; x < n; ++x) {
      d[4 * x + 0] = s[4 * x + 2];
      d[4 * x + 1] = s[4 * x + 1];
      d[4 * x + 2] = s[4 * x + 0];
      d[4 * x + 3] = 255;
    }
  }
}

// One colour channel of a bit-field pixel: n bits under a mask, scaled to 8 bits by
// rounding v * 255 / (2^n - 1), so that a full channel of any width gives 255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // 2^n - 1; 0 for an empty mask, which gives 0
  // For n <= 8: (v * mul + 2^22) >> 23 is the rounded scaling, exactly (the error of
  // the fixed-point factor stays below the distance 1 / (2 * max) of any quotient
  // from a half), and unlike a table lookup it vectorises.
  std::uint32_t mul = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = std::uint64_t{m} >> shift;
    if (max <= 255) mul = static_cast<std::uint32_t>(((std::uint64_t{255} << 24) / max + 1) / 2);
  }

  bool Narrow() const { return max <= 255; }

  template <bool Wide>
  std::uint32_t operator()(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask) >> shift;
    if constexpr (Wide) {
      return max == 0 ? 0 : static_cast<std::uint32_t>((2 * std::uint64_t{v} * 255 + max) / (2 * max));
    } else {
      return (v * mul + (1u << 22)) >> 23;
    }
  }
};

// The same scaling in 16-bit lanes, which have a multiply-high (SSE2 has no 32-bit
// multiply). With the channel's n bits moved to the top of the lane, u = v * 2^(16 - n),
//   (((u * magic) >> 16) + bias) >> post  =  floor(v * magic / 2^(n + post) + bias / 2^post)
// is the rounded v * 255 / (2^n - 1) when magic / 2^(n + post) is close enough to
// 255 / (2^n - 1) and bias / 2^post to one half. The numbers depend on n alone; they
// are found, and checked for every v, at compile time.
struct Scale16 {
  std::uint16_t magic = 0, bias = 0;
  int post = 0;

  constexpr std::uint32_t operator()(std::uint32_t v, int n) const {
    const std::uint32_t u = (v << (16 - n)) & 0xFFFF;
    return ((((u * magic) >> 16) + bias) & 0xFFFF) >> post;
  }
};

constexpr std::uint32_t RoundedScale(std::uint32_t v, std::uint32_t max) {
  return max == 0 ? 0 : (2 * v * 255 + max) / (2 * max);
}

constexpr bool ScalesExactly(const Scale16& s, int n) {
  const std::uint32_t max = (1u << n) - 1;
  for (std::uint32_t v = 0; v <= max; ++v)
    if (s(v, n) != RoundedScale(v, max)) return false;
  return true;
}

// For n = 0 (an empty mask) the lanes are 0 whatever the numbers. Past post = 8,
// 255 * 2^post would overflow a lane; post = 16 marks a search that failed.
constexpr Scale16 FindScale16(int n) {
  if (n == 0) return {};
  const std::uint32_t max = (1u << n) - 1;
  for (int post = 0; post <= 8; ++post) {
    const std::uint32_t floor = (255u << (n + post)) / max;
    for (std::uint32_t magic = floor; magic <= floor + 1 && magic <= 0xFFFF; ++magic)
      for (std::uint32_t bias = 0; bias <= (1u << post); ++bias) {
        const Scale16 s{static_cast<std::uint16_t>(magic), static_cast<std::uint16_t>(bias), post};
        if (ScalesExactly(s, n)) return s;
      }
  }
  return {0, 0, 16};
}

constexpr std::array<Scale16, 9> kScale16 = [] {
  std::array<Scale16, 9> table{};
  for (int n = 0; n <= 8; ++n) table[static_cast<std::size_t>(n)] = FindScale16(n);
  return table;
}();
static_assert(std::all_of(kScale16.begin(), kScale16.end(), [](const Scale16& s) { return s.post < 16; }),
              "every channel of up to 8 bits scales exactly in 16-bit lanes");

template <int Bytes, bool Wide>
void BitFieldsRow(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t x,
                  std::size_t n, const Channel red, const Channel green, const Channel blue) {
  for (; x < n; ++x) {
    const std::uint8_t* p = s + Bytes * x;
    std::uint32_t pixel;
    if constexpr (Bytes == 2) {
      pixel = LoadU16(p);
    } else {
      pixel = LoadU32(p);
    }
    const std::uint32_t r = red.template operator()<Wide>(pixel);
    const std::uint32_t g = green.template operator()<Wide>(pixel);
    const std::uint32_t b = blue.template operator()<Wide>(pixel);
    if constexpr (kLittleEndian) {
      Put(d + 4 * x, r | g << 8 | b << 16 | 0xFF000000u);
    } else {
      Put(d + 4 * x, r << 24 | g << 16 | b << 8 | 0xFFu);
    }
  }
}

#ifdef ORL_BMP_SSE2
// Eight 16-bit lanes of v.
inline __m128i Lanes(std::uint32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }

// Eight 16-bit pixels per step; returns the number of pixels done. `scale` gives
// each channel of eight pixels in 16-bit lanes: red and blue in the low bytes, green
// in the high bytes.
template <typename Scale>
std::size_t BitFields16Sse2(const Scale& scale, const std::uint8_t* __restrict s, std::uint8_t* __restrict d,
                            std::size_t n) {
  const __m128i alpha = Lanes(0xFF00);
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x));
    const __m128i rg = _mm_or_si128(scale.template Scaled<0>(p), scale.template Scaled<1>(p));
    const __m128i ba = _mm_or_si128(scale.template Scaled<2>(p), alpha);
    __m128i* q = reinterpret_cast<__m128i*>(d + 4 * x);
    _mm_storeu_si128(q, _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(q + 1, _mm_unpackhi_epi16(rg, ba));
  }
  return x;
}

// Any masks of at most 8 bits each, with shift counts in registers.
class AnyMasks16 {
 public:
  AnyMasks16(const Channel& r, const Channel& g, const Channel& b) : c_{Lane(r), Lane(g), Lane(b)} {}

  template <int I>
  __m128i Scaled(__m128i p) const {
    const Lane& c = c_[I];
    const __m128i u = _mm_and_si128(_mm_sll_epi16(p, c.up), c.mask);
    const __m128i v = _mm_srl_epi16(_mm_add_epi16(_mm_mulhi_epu16(u, c.magic), c.bias), c.post);
    return I == 1 ? _mm_slli_epi16(v, 8) : v;
  }

 private:
  struct Lane {
    __m128i mask, magic, bias, up, post;
    explicit Lane(const Channel& c) {
      const int n = std::popcount(c.mask);
      const int shift = 16 - n - c.shift;  // moves the channel to the top of the lane
      const Scale16& s = kScale16[static_cast<std::size_t>(n)];
      mask = Lanes(c.mask << shift);
      magic = Lanes(s.magic);
      bias = Lanes(s.bias);
      up = _mm_cvtsi32_si128(shift);
      post = _mm_cvtsi32_si128(s.post);
    }
  };

  Lane c_[3];
};

// The usual layouts, 5-6-5 and 5-5-5, with the masks known when compiling: the shifts
// are constants, and the steps that do nothing for a channel are left out (moving a
// channel that is already at the top, masking one with no bits below it, adding a
// zero bias). Green goes to the high byte with one shift and a mask, not two shifts.
template <std::uint32_t Red, std::uint32_t Green, std::uint32_t Blue>
struct FixedMasks16 {
  template <int I>
  __m128i Scaled(__m128i p) const {
    constexpr std::uint32_t mask = I == 0 ? Red : I == 1 ? Green : Blue;
    static_assert(mask != 0 && mask <= 0xFFFF);
    constexpr int n = std::popcount(mask), shift = std::countr_zero(mask), up = 16 - n - shift;
    constexpr Scale16 k = kScale16[n];
    __m128i u = p;
    if constexpr (up > 0) u = _mm_slli_epi16(u, up);
    if constexpr (shift > 0) u = _mm_and_si128(u, Lanes(mask << up));
    u = _mm_mulhi_epu16(u, Lanes(k.magic));
    if constexpr (k.bias > 0) u = _mm_add_epi16(u, Lanes(k.bias));
    if constexpr (I != 1) {
      return k.post > 0 ? _mm_srli_epi16(u, k.post) : u;
    } else if constexpr (k.post > 0) {  // into the high byte, without the bits below the point
      return _mm_and_si128(_mm_slli_epi16(u, 8 - k.post), Lanes(0xFF00));
    } else {
      return _mm_slli_epi16(u, 8);
    }
  }
};
#endif

// Where the rows come from and go to. Rows are read a piece at a time, as many whole
// rows as a piece holds; a row longer than a piece is read in segments of whole
// bytes and whole pixels. Each row function decodes `n` pixels from s to d.
struct RowFeed {
  Source& source;
  std::uint64_t offset;    // the start of the pixel data
  std::size_t stride;      // bytes per stored row, padding included
  std::size_t rowBytes;    // the bytes that hold a row's pixels
  unsigned bitCount;
  const RowTarget& target;
  std::size_t pieceBytes;

  template <typename RowFn>
  Status operator()(RowFn row) const {
    const int width = target.width, height = target.height;
    if (stride <= pieceBytes) {
      const std::size_t perPiece = pieceBytes / stride;
      for (int r = 0; r < height;) {
        const int k = static_cast<int>(std::min<std::size_t>(perPiece, static_cast<std::size_t>(height - r)));
        // The last row's padding may be missing from the file: it is not read.
        const std::size_t bytes = static_cast<std::size_t>(k - 1) * stride + (r + k == height ? rowBytes : stride);
        const std::uint8_t* p = source.Bytes(offset + std::uint64_t{stride} * static_cast<std::uint64_t>(r), bytes);
        if (p == nullptr) return source.Failure();
        for (int i = 0; i < k; ++i) row(p + static_cast<std::size_t>(i) * stride, target.Row(r + i), width);
        r += k;
      }
      return Status::Ok;
    }
    const std::size_t groupBytes = bitCount < 8 ? 1 : bitCount / 8;
    const std::size_t groupPixels = bitCount < 8 ? 8 / bitCount : 1;
    const std::size_t segment = std::max<std::size_t>(1, pieceBytes / groupBytes) * groupPixels;
    for (int r = 0; r < height; ++r) {
      const std::uint64_t rowStart = offset + std::uint64_t{stride} * static_cast<std::uint64_t>(r);
      for (std::size_t x = 0; x < static_cast<std::size_t>(width);) {
        const std::size_t n = std::min(segment, static_cast<std::size_t>(width) - x);
        const std::size_t bytes = (n * bitCount + 7) / 8;
        const std::uint8_t* p = source.Bytes(rowStart + x * bitCount / 8, bytes);
        if (p == nullptr) return source.Failure();
        row(p, target.Row(r) + 4 * x, static_cast<int>(n));
        x += n;
      }
    }
    return Status::Ok;
  }
};

template <int Bytes>
Status DecodeBitFields(const Header& header, const RowFeed& feed) {
  const Channel red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]);
  if (!red.Narrow() || !green.Narrow() || !blue.Narrow()) {
    return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) {
      BitFieldsRow<Bytes, true>(s, d, 0, static_cast<std::size_t>(n), red, green, blue);
    });
  }
#ifdef ORL_BMP_SSE2
  if constexpr (Bytes == 2) {
    const auto rows = [&](const auto& scale) {
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) {
        const auto w = static_cast<std::size_t>(n);
        BitFieldsRow<Bytes, false>(s, d, BitFields16Sse2(scale, s, d, w), w, red, green, blue);
      });
    };
    const auto masksAre = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
      return header.masks[0] == r && header.masks[1] == g && header.masks[2] == b;
    };
    if (masksAre(0xF800, 0x07E0, 0x001F)) return rows(FixedMasks16<0xF800, 0x07E0, 0x001F>{});
    if (masksAre(0x7C00, 0x03E0, 0x001F)) return rows(FixedMasks16<0x7C00, 0x03E0, 0x001F>{});
    return rows(AnyMasks16(red, green, blue));
  }
#endif
  return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) {
    BitFieldsRow<Bytes, false>(s, d, 0, static_cast<std::size_t>(n), red, green, blue);
  });
}

}  // namespace

Status DecodeUncompressed(const Header& header, Source& source, std::uint64_t offset, std::size_t stride,
                          const Palette& palette, const RowTarget& target, std::size_t pieceBytes) {
  const std::size_t rowBytes = (std::size_t{header.bitCount} * static_cast<std::size_t>(target.width) + 7) / 8;
  const RowFeed feed{source, offset, stride, rowBytes, header.bitCount, target, pieceBytes};
  const std::uint32_t* pal = palette.rgba;
  switch (header.format) {
    case PixelFormat::Indexed1: {
      const IndexedRows<1> rows(pal);
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
    }
    case PixelFormat::Indexed2: {
      const IndexedRows<2> rows(pal);
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
    }
    case PixelFormat::Indexed4: {
      const IndexedRows<4> rows(pal);
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { rows(s, d, n); });
    }
    case PixelFormat::Indexed8:
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { Indexed8Row(s, d, n, pal); });
    case PixelFormat::Bgr24: {
      const bool ssse3 = HaveSsse3();
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { Bgr24Row(s, d, n, ssse3); });
    }
    case PixelFormat::Bgrx32: {
      const bool ssse3 = HaveSsse3();
      return feed([&](const std::uint8_t* s, std::uint8_t* d, int n) { Bgrx32Row(s, d, n, ssse3); });
    }
    case PixelFormat::BitFields16:
      return DecodeBitFields<2>(header, feed);
    case PixelFormat::BitFields32:
      return DecodeBitFields<4>(header, feed);
    default:
      return Status::Unsupported;  // a compressed kind: DecodeCompressed
  }
}

}  // namespace orl::bmp
