// The row conversions' kernels for SSE2 (see output/convert_kernels.h).
#include "output/convert_kernels.h"

#ifdef ORL_BMP_X86
#define ORL_SSE2 __attribute__((target("sse2")))

namespace orl::bmp::simd {
namespace {

// Grey in integers: (299 R + 587 G + 114 B + 500) / 1000. R and B are the even
// bytes taken as 16-bit lanes, G and alpha the odd ones, and one multiply-add of
// each pair gives the sum, below 2^18. Divided by 8 it fits 15 bits, and the rest
// of the division is by 125, exact as (y * 33555) >> 22 for every y below 2^15.
ORL_SSE2 inline __m128i GreyEighths(__m128i v) {
  const __m128i rb = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
  const __m128i ga = _mm_srli_epi16(v, 8);
  const __m128i sum =
      _mm_add_epi32(_mm_madd_epi16(rb, _mm_set1_epi32(299 | 114 << 16)), _mm_madd_epi16(ga, _mm_set1_epi32(587)));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(500)), 3);
}

ORL_SSE2 inline __m128i Div125(__m128i y) {
  return _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(static_cast<short>(33555))), 6);
}

ORL_SSE2 inline __m128i Eighths4(const std::uint8_t* p) {
  return GreyEighths(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

ORL_SSE2 std::size_t ToGrey8Sse2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  std::size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const std::uint8_t* p = s + 4 * x;
    const __m128i lo = Div125(_mm_packs_epi32(Eighths4(p), Eighths4(p + 16)));
    const __m128i hi = Div125(_mm_packs_epi32(Eighths4(p + 32), Eighths4(p + 48)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
  }
  for (; x + 4 <= n; x += 4) {
    const __m128i y = Div125(_mm_packs_epi32(Eighths4(s + 4 * x), _mm_setzero_si128()));
    const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(y, y)));
    __builtin_memcpy(d + x, &four, 4);
  }
  return x;
}

// Each byte b beside itself is the 16-bit value b * 257.
ORL_SSE2 std::size_t ToRgba16Sse2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  std::size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 16), _mm_unpackhi_epi8(v, v));
  }
  return x;
}

// Backwards, four pixels a step: each step's 32 bytes land past the 16 it reads
// once four pixels lie before it.
ORL_SSE2 std::size_t ToRgba16InPlaceSse2(std::uint8_t* p, std::size_t n) {
  std::size_t x = n;
  while (x >= 8) {
    x -= 4;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * x), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * x + 16), _mm_unpackhi_epi8(v, v));
  }
  return x;
}

// Four pixels a step in 16-bit lanes: colour times alpha, alpha times 255, each
// plus 127 and divided by 255 as (t + 1 + (t >> 8)) >> 8.
ORL_SSE2 std::size_t Premultiply8Sse2(std::uint8_t* p, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colours = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  const __m128i full = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
  const __m128i half = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
  const auto two = [&](__m128i v) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, _mm_or_si128(_mm_and_si128(a, colours), full)), half);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
  };
  std::size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i* q = reinterpret_cast<__m128i*>(p + 4 * x);
    const __m128i v = _mm_loadu_si128(q);
    _mm_storeu_si128(q, _mm_packus_epi16(two(_mm_unpacklo_epi8(v, zero)), two(_mm_unpackhi_epi8(v, zero))));
  }
  return x;
}

ORL_SSE2 void NonTemporalLinesSse2(const std::uint8_t* s, std::uint8_t* d, std::size_t lines) {
  for (std::size_t i = 0; i < 4 * lines; i += 4) {
    const __m128i* p = reinterpret_cast<const __m128i*>(s) + i;
    __m128i* q = reinterpret_cast<__m128i*>(d) + i;
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
    const __m128i c = _mm_loadu_si128(p + 2), e = _mm_loadu_si128(p + 3);
    _mm_stream_si128(q, a);
    _mm_stream_si128(q + 1, b);
    _mm_stream_si128(q + 2, c);
    _mm_stream_si128(q + 3, e);
  }
}

}  // namespace orl::bmp::simd
#endif
