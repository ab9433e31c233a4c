// Bit-field pixels: 16 or 32 bits, each channel under a mask of its own, scaled to
// 8 bits.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/byte_cursor.h"
#include "decode/row_loops.h"

namespace orl::bmp {
namespace {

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

template <int Bytes>
std::uint32_t LoadPixel(const std::uint8_t* p) {
  if constexpr (Bytes == 2) {
    return LoadU16(p);
  } else {
    return LoadU32(p);
  }
}

template <int Bytes, bool Wide, bool WithAlpha = false>
void BitFieldsRow(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t x, std::size_t n,
                  const Channel red, const Channel green, const Channel blue, const Channel alpha = Channel(0)) {
  for (; x < n; ++x) {
    const std::uint32_t pixel = LoadPixel<Bytes>(s + Bytes * x);
    const std::uint32_t r = red.template operator()<Wide>(pixel);
    const std::uint32_t g = green.template operator()<Wide>(pixel);
    const std::uint32_t b = blue.template operator()<Wide>(pixel);
    std::uint32_t a = 255;
    if constexpr (WithAlpha) a = alpha.template operator()<Wide>(pixel);
    if constexpr (kLittleEndian) {
      Put(d + 4 * x, r | g << 8 | b << 16 | a << 24);
    } else {
      Put(d + 4 * x, r << 24 | g << 16 | b << 8 | a);
    }
  }
}

// 16 bits a channel: one wider than 8 bits keeps its precision, v * 65535 / (2^n - 1)
// rounded; a narrower one is its 8-bit value times 257. Alpha 65535 without a mask.
struct WideChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;
  Channel narrow;

  explicit WideChannel(std::uint32_t m) : mask(m), narrow(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = std::uint64_t{m} >> shift;
  }

  std::uint16_t operator()(std::uint32_t pixel) const {
    if (max <= 255) return static_cast<std::uint16_t>(narrow.template operator()<true>(pixel) * 257);
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint16_t>((2 * v * 65535 + max) / (2 * max));
  }
};

template <int Bytes>
void WideBitFieldsRow(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n,
                      const WideChannel (&c)[4]) {
  for (std::size_t x = 0; x < n; ++x) {
    const std::uint32_t pixel = LoadPixel<Bytes>(s + Bytes * x);
    const std::uint16_t v[4] = {c[0](pixel), c[1](pixel), c[2](pixel),
                                c[3].mask != 0 ? c[3](pixel) : std::uint16_t{65535}};
    std::memcpy(d + 8 * x, v, 8);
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

// Whether any of the `n` pixels at s has a bit of `mask` set.
template <int Bytes>
bool AnyBits(const std::uint8_t* s, std::size_t n, std::uint32_t mask) {
  std::uint32_t bits = 0;
  for (std::size_t x = 0; x < n; ++x) bits |= LoadPixel<Bytes>(s + Bytes * x);
  return (bits & mask) != 0;
}

template <int Bytes>
Status DecodeBitFields(const Header& header, const RowFeed& feed) {
  const Channel red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]);
  // An alpha mask counts only where it is not 0 in every pixel.
  const std::uint32_t alphaMask = feed.target.fileAlpha ? header.masks[3] : 0;
  const auto any = [alphaMask](const std::uint8_t* s, int n) {
    return AnyBits<Bytes>(s, static_cast<std::size_t>(n), alphaMask);
  };
  if (feed.target.wide) {
    const WideChannel c[4] = {WideChannel(header.masks[0]), WideChannel(header.masks[1]),
                              WideChannel(header.masks[2]), WideChannel(alphaMask)};
    const WideChannel o[4] = {c[0], c[1], c[2], WideChannel(0)};
    const auto opaque = [&](const std::uint8_t* s, std::uint8_t* d, int n) {
      WideBitFieldsRow<Bytes>(s, d, static_cast<std::size_t>(n), o);
    };
    if (alphaMask == 0) return feed(opaque);
    return FeedAlphaOnceSeen(feed, opaque, [&](const std::uint8_t* s, std::uint8_t* d, int n) {
      WideBitFieldsRow<Bytes>(s, d, static_cast<std::size_t>(n), c);
    }, any);
  }
  if (alphaMask != 0) {
    const Channel alpha(alphaMask);
    const bool narrow = red.Narrow() && green.Narrow() && blue.Narrow() && alpha.Narrow();
    const auto opaque = [&](const std::uint8_t* s, std::uint8_t* d, int n) {
      if (narrow) {
        BitFieldsRow<Bytes, false>(s, d, 0, static_cast<std::size_t>(n), red, green, blue);
      } else {
        BitFieldsRow<Bytes, true>(s, d, 0, static_cast<std::size_t>(n), red, green, blue);
      }
    };
    if (!narrow) {
      return FeedAlphaOnceSeen(feed, opaque, [&](const std::uint8_t* s, std::uint8_t* d, int n) {
        BitFieldsRow<Bytes, true, true>(s, d, 0, static_cast<std::size_t>(n), red, green, blue, alpha);
      }, any);
    }
    return FeedAlphaOnceSeen(feed, opaque, [&](const std::uint8_t* s, std::uint8_t* d, int n) {
      BitFieldsRow<Bytes, false, true>(s, d, 0, static_cast<std::size_t>(n), red, green, blue, alpha);
    }, any);
  }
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

Status DecodeBitFields16(const Header& header, const RowFeed& feed) { return DecodeBitFields<2>(header, feed); }
Status DecodeBitFields32(const Header& header, const RowFeed& feed) { return DecodeBitFields<4>(header, feed); }

bool HasWideChannel(const Header& header) {
  if (header.layout != Layout::BitFields16 && header.layout != Layout::BitFields32) return false;
  for (std::uint32_t m : header.masks)
    if (m != 0 && (m >> std::countr_zero(m)) > 255) return true;
  return false;
}

}  // namespace orl::bmp
