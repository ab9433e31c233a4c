// The row conversions' kernels for AVX2 (see output/convert_kernels.h).
#include "output/convert_kernels.h"

#ifdef ORL_BMP_X86
#define ORL_AVX2 __attribute__((target("avx2")))

namespace orl::bmp::simd {
namespace {

// Grey in integers, as in output/convert_sse2.cpp: (299 R + 587 G + 114 B + 500) /
// 1000, the sum of one multiply-add of each byte pair divided by 8, then by 125 as
// (y * 33555) >> 22.
ORL_AVX2 inline __m256i GreyEighths(__m256i v) {
  const __m256i rb = _mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF));
  const __m256i ga = _mm256_srli_epi16(v, 8);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rb, _mm256_set1_epi32(299 | 114 << 16)),
                                       _mm256_madd_epi16(ga, _mm256_set1_epi32(587)));
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(500)), 3);
}

ORL_AVX2 inline __m256i Div125(__m256i y) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(static_cast<short>(33555))), 6);
}

ORL_AVX2 inline __m256i Eighths8(const std::uint8_t* p) {
  return GreyEighths(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Eight pixels in: twelve bytes from each 128-bit half, joined into the first 24
// bytes. Each store writes 32, so a step needs three pixels past its eight.
ORL_AVX2 inline std::size_t ThreeBytes(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr) {
  const __m256i order = bgr ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                               2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                            : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                               0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::size_t x = 0;
  for (; x + 11 <= n; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * x), packed);
  }
  return x;
}

}  // namespace

ORL_AVX2 std::size_t SwapRedBlueAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                         2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_shuffle_epi8(v, order));
  }
  return x;
}

ORL_AVX2 std::size_t ToRgb8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return ThreeBytes(s, d, n, false);
}

ORL_AVX2 std::size_t ToBgr8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return ThreeBytes(s, d, n, true);
}

// 32 pixels a step (see GreyEighths). The packs work within 128-bit halves, so
// the bytes come out four pixels of each input vector in turn, and the last
// permute puts them in order.
ORL_AVX2 std::size_t ToGrey8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const std::uint8_t* p = s + 4 * x;
    const __m256i lo = Div125(_mm256_packs_epi32(Eighths8(p), Eighths8(p + 32)));
    const __m256i hi = Div125(_mm256_packs_epi32(Eighths8(p + 64), Eighths8(p + 96)));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), bytes);
  }
  return x;
}

// Eight pixels a step, each byte beside itself; the unpacks work within 128-bit
// halves, and the halves are put in order after.
ORL_AVX2 std::size_t ToRgba16Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i lo = _mm256_unpacklo_epi8(v, v), hi = _mm256_unpackhi_epi8(v, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8 * x), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8 * x + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return x;
}

ORL_AVX2 void NonTemporalLinesAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t lines) {
  for (std::size_t i = 0; i < 2 * lines; i += 2) {
    const __m256i* p = reinterpret_cast<const __m256i*>(s) + i;
    __m256i* q = reinterpret_cast<__m256i*>(d) + i;
    const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
    _mm256_stream_si256(q, a);
    _mm256_stream_si256(q + 1, b);
  }
}

}  // namespace orl::bmp::simd
#endif
