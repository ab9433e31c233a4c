// The row conversions for processors with 512-bit vectors. A row is written a
// 64-byte piece of output at a time, each made whole in one vector: the pieces
// that are whole 64-byte lines of the destination may then go out with non-temporal
// stores, and the partial pieces at either end with masked stores. Every read is
// masked to the input bytes a piece draws on, so none passes the end of the row.
#include <algorithm>

#include "output/convert_kernels.h"

#ifdef ORL_BMP_X86
#define ORL_AVX512 __attribute__((target("avx512f,avx512bw")))
#define ORL_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace orl::bmp::simd {
namespace {

// The first k of 64 bytes.
inline __mmask64 First64(std::size_t k) { return k >= 64 ? ~__mmask64{0} : (__mmask64{1} << k) - 1; }

// Input bytes [at, at + need) of p, bytes past need zero; reads none past them.
ORL_AVX512 inline __m512i Load(const std::uint8_t* p, std::size_t at, std::size_t need) {
  return need > at ? _mm512_maskz_loadu_epi8(First64(need - at), p + at) : _mm512_setzero_si512();
}

// One whole 64-byte piece to d, aligned when non-temporal.
template <bool NonTemporal>
ORL_AVX512 inline void Put(std::uint8_t* d, __m512i v) {
  if constexpr (NonTemporal) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(d), v);
  } else {
    _mm512_storeu_si512(d, v);
  }
}

// Writes the `total` bytes of the row at d. pieces(o, len) gives its bytes [o, o +
// len), len of 64 or fewer, in the first len bytes of a vector, and
// pieces.Whole<NonTemporal>(d, o, total) writes the whole pieces from o on, as many as
// fit, and returns where it stopped. Non-temporal, those start on d's 64-byte lines.
template <bool NonTemporal, typename Pieces>
ORL_AVX512 inline void WriteRow(std::uint8_t* d, std::size_t total, const Pieces& pieces) {
  std::size_t o = 0;
  if constexpr (NonTemporal) {
    o = std::min(total, (64 - (reinterpret_cast<std::uintptr_t>(d) & 63)) & 63);
    if (o > 0) _mm512_mask_storeu_epi8(d, First64(o), pieces(0, o));
  }
  o = pieces.template Whole<NonTemporal>(d, o, total);
  if (o < total) _mm512_mask_storeu_epi8(d + o, First64(total - o), pieces(o, total - o));
}

template <typename Pieces>
ORL_AVX512 inline void WriteRow(std::uint8_t* d, std::size_t total, bool nonTemporal, const Pieces& pieces) {
  if (nonTemporal) {
    WriteRow<true>(d, total, pieces);
  } else {
    WriteRow<false>(d, total, pieces);
  }
}

// The grey of 16 pixels before its division: (299 R + 587 G + 114 B + 500) / 8,
// below 2^15, in each 32-bit lane. R and B are the even bytes taken as 16-bit
// lanes, G and alpha the odd ones; one multiply-add of each pair gives the sum.
// (The 32-bit shift and permute are the masked forms: GCC 12's headers for the
// unmasked ones set off a warning.)
ORL_AVX512 inline __m512i GreyEighths(__m512i v) {
  const __m512i rb = _mm512_and_si512(v, _mm512_set1_epi32(0x00FF00FF));
  const __m512i ga = _mm512_srli_epi16(v, 8);
  const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(rb, _mm512_set1_epi32(299 | 114 << 16)),
                                       _mm512_madd_epi16(ga, _mm512_set1_epi32(587)));
  return _mm512_maskz_srli_epi32(0xFFFF, _mm512_add_epi32(sum, _mm512_set1_epi32(500)), 3);
}

// y / 125 in each 16-bit lane for y below 2^15: (y * 33555) >> 22, exact there.
ORL_AVX512 inline __m512i Div125(__m512i y) {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(y, _mm512_set1_epi16(static_cast<short>(33555))), 6);
}

// 64 pixels of grey a piece: four vectors of input, packed to 16-bit lanes and
// divided, then to bytes. Each pack works within 128-bit lanes, so the result
// holds four pixels of each input vector in turn and the last permute puts them
// in order.
struct GreyPieces {
  const std::uint8_t* s;
  ORL_AVX512 __m512i operator()(std::size_t o, std::size_t len) const {
    const std::uint8_t* p = s + 4 * o;
    const std::size_t need = 4 * len;
    const __m512i a = GreyEighths(Load(p, 0, need)), b = GreyEighths(Load(p, 64, need));
    const __m512i c = GreyEighths(Load(p, 128, need)), e = GreyEighths(Load(p, 192, need));
    const __m512i bytes = _mm512_packus_epi16(Div125(_mm512_packus_epi32(a, b)), Div125(_mm512_packus_epi32(c, e)));
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_maskz_permutexvar_epi32(0xFFFF, order, bytes);
  }
  template <bool NonTemporal>
  ORL_AVX512 std::size_t Whole(std::uint8_t* d, std::size_t o, std::size_t total) const {
    for (; o + 64 <= total; o += 64) Put<NonTemporal>(d + o, (*this)(o, 64));
    return o;
  }
};

// Where each byte of a piece comes from when every output byte is an input byte:
// an output pixel of B bytes is made of bytes of one input pixel of four. For a
// piece that starts at byte `phase` of an output pixel, its byte j is byte
// at[phase][j] of the input counted from that pixel's first byte.
template <std::size_t B>
struct alignas(64) ByteMap {
  std::uint8_t at[B][64];
};

// `channel` gives, for each byte of an output pixel, the input byte it is.
template <std::size_t B, typename Channel>
constexpr ByteMap<B> MakeMap(Channel channel) {
  ByteMap<B> map{};
  for (std::size_t phase = 0; phase < B; ++phase)
    for (std::size_t j = 0; j < 64; ++j)
      map.at[phase][j] = static_cast<std::uint8_t>(4 * ((phase + j) / B) + channel((phase + j) % B));
  return map;
}

constexpr ByteMap<4> kSwap = MakeMap<4>([](std::size_t c) { return c == 3 ? c : 2 - c; });
constexpr ByteMap<3> kRgb = MakeMap<3>([](std::size_t c) { return c; });
constexpr ByteMap<3> kBgr = MakeMap<3>([](std::size_t c) { return 2 - c; });
constexpr ByteMap<8> kRgba16 = MakeMap<8>([](std::size_t c) { return c / 2; });  // each byte twice: b * 257

// A piece draws on the input pixels from the one it starts in to the one it ends
// in: 88 bytes at most for RGB8, 68 for BGRA8, 36 for RGBA16. Two vectors hold
// them and one byte permute picks the piece out.
template <std::size_t B>
struct BytePieces {
  const std::uint8_t* s;
  const ByteMap<B>& map;

  // How a whole piece at o is made, its input counted from pixel `base`.
  struct Line {
    __m512i at;
    std::size_t from;  // input bytes
    __mmask64 lo, hi;  // the input bytes of each vector it draws on
    ORL_VBMI __m512i From(const std::uint8_t* p) const {
      const __m512i a = _mm512_maskz_loadu_epi8(lo, p + from);
      if constexpr (B == 8) {
        return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, at, a);
      } else {
        return _mm512_permutex2var_epi8(a, at, _mm512_maskz_loadu_epi8(hi, p + from + 64));
      }
    }
  };
  ORL_VBMI Line LineAt(std::size_t o, std::size_t base) const {
    const std::size_t need = 4 * ((o + 64 + B - 1) / B - o / B);
    return {_mm512_load_si512(map.at[o % B]), 4 * (o / B - base), First64(need), First64(need > 64 ? need - 64 : 0)};
  }

  ORL_VBMI __m512i operator()(std::size_t o, std::size_t len) const {
    const std::size_t first = o / B;
    const std::size_t need = 4 * ((o + len + B - 1) / B - first);
    const std::uint8_t* p = s + 4 * first;
    const __m512i at = _mm512_load_si512(map.at[o % B]);
    if constexpr (B == 8) {
      return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, at, Load(p, 0, need));
    } else {
      return _mm512_permutex2var_epi8(Load(p, 0, need), at, Load(p, 64, need));
    }
  }

  // Every piece starts at the same byte of an output pixel as the one three
  // before it (RGB8: 64 pixels later), or as the one before it (64 / B pixels).
  template <bool NonTemporal>
  ORL_VBMI std::size_t Whole(std::uint8_t* d, std::size_t o, std::size_t total) const {
    const std::uint8_t* p = s + 4 * (o / B);
    if constexpr (B == 3) {
      const Line a = LineAt(o, o / B), b = LineAt(o + 64, o / B), c = LineAt(o + 128, o / B);
      for (; o + 192 <= total; o += 192, p += 256) {
        Put<NonTemporal>(d + o, a.From(p));
        Put<NonTemporal>(d + o + 64, b.From(p));
        Put<NonTemporal>(d + o + 128, c.From(p));
      }
    } else {
      const Line a = LineAt(o, o / B);
      for (; o + 64 <= total; o += 64, p += 256 / B) Put<NonTemporal>(d + o, a.From(p));
    }
    for (; o + 64 <= total; o += 64) Put<NonTemporal>(d + o, (*this)(o, 64));
    return o;
  }
};

}  // namespace

ORL_AVX512 __attribute__((flatten)) void ToGrey8Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n,
                                                       bool nonTemporal) {
  WriteRow(d, n, nonTemporal, GreyPieces{s});
}

ORL_AVX512 void NonTemporalLinesAvx512(const std::uint8_t* s, std::uint8_t* d, std::size_t lines) {
  for (std::size_t i = 0; i < lines; ++i)
    _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 64 * i), _mm512_loadu_si512(s + 64 * i));
}

// Flattened: GCC inlines the VBMI pieces into WriteRow, which is built for F and
// BW alone, only once WriteRow is itself inlined here.
ORL_VBMI __attribute__((flatten)) void SwapRedBlueVbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n,
                                                       bool nonTemporal) {
  WriteRow(d, 4 * n, nonTemporal, BytePieces<4>{s, kSwap});
}

ORL_VBMI __attribute__((flatten)) void ToRgb8Vbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr,
                                                  bool nonTemporal) {
  WriteRow(d, 3 * n, nonTemporal, BytePieces<3>{s, bgr ? kBgr : kRgb});
}

ORL_VBMI __attribute__((flatten)) void ToRgba16Vbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n,
                                                    bool nonTemporal) {
  WriteRow(d, 8 * n, nonTemporal, BytePieces<8>{s, kRgba16});
}

}  // namespace orl::bmp::simd
#endif
