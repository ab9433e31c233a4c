// The row conversions' kernels for SSSE3 (see output/convert_kernels.h): byte
// shuffles of 16 bytes at a time, for the decoder's output and the encoder's rows.
#include "output/convert_kernels.h"

#ifdef ORL_BMP_X86
#define ORL_SSSE3 __attribute__((target("ssse3")))

namespace orl::bmp::simd {
namespace {

// `Step` pixels a shuffle: 16 bytes loaded at pixel x of s (In bytes a pixel) and
// stored at pixel x of d (Out bytes a pixel). A step needs `Need` pixels from x
// for both to stay within the row; bytes a store writes past its `Step` pixels
// are written again by the next step or by the caller.
template <std::size_t In, std::size_t Out, std::size_t Step, std::size_t Need>
ORL_SSSE3 inline std::size_t Shuffle(const std::uint8_t* s, std::uint8_t* d, std::size_t n, __m128i order) {
  std::size_t x = 0;
  for (; x + Need <= n; x += Step) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + In * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + Out * x), _mm_shuffle_epi8(v, order));
  }
  return x;
}

}  // namespace

ORL_SSSE3 std::size_t SwapRedBlueSsse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return Shuffle<4, 4, 4, 4>(s, d, n, _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
}

// Four pixels in, twelve bytes out; each store writes 16 bytes, so the last four
// pixels of a row are left to the caller (the row ends after 12 bytes).
ORL_SSSE3 std::size_t ToRgb8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return Shuffle<4, 3, 4, 6>(s, d, n, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

ORL_SSSE3 std::size_t ToBgr8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return Shuffle<4, 3, 4, 6>(s, d, n, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// The fourth byte 0 (-1 in a shuffle gives a zero byte).
ORL_SSSE3 std::size_t RgbaToBgr0Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return Shuffle<4, 4, 4, 4>(s, d, n, _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1));
}

ORL_SSSE3 std::size_t BgraToBgr0Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return Shuffle<4, 4, 4, 4>(s, d, n, _mm_setr_epi8(0, 1, 2, -1, 4, 5, 6, -1, 8, 9, 10, -1, 12, 13, 14, -1));
}

// Five pixels a shuffle of 16 bytes; the last byte is carried as it is and
// rewritten by the next store.
ORL_SSSE3 std::size_t Rgb8ToBgr8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  return Shuffle<3, 3, 5, 6>(s, d, n, _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15));
}

}  // namespace orl::bmp::simd
#endif
