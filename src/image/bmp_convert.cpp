// Pixel format conversions of one row: RGBA8 to the caller's format, and
// premultiplied alpha.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bmp_output.h"
#include "bmp_rows.h"

namespace orl::bmp {
namespace {

// t / 255 for t < 2^16 and t / 65535 for t < 2^32, without a division.
inline std::uint32_t Div255(std::uint32_t t) { return (t + 1 + (t >> 8)) >> 8; }
// The sum needs 64 bits: for t just below 2^32, adding 1 and t >> 16 passes 32 bits.
inline std::uint32_t Div65535(std::uint64_t t) { return static_cast<std::uint32_t>((t + 1 + (t >> 16)) >> 16); }

// The luma weights of the grey format, in thousandths.
inline std::uint8_t Grey(const std::uint8_t* p) {
  // The weights add up to 1000, so white gives (255000 + 500) / 1000 = 255 and nothing exceeds a
  // byte. The 500 rounds to nearest: pure red gives 76745 / 1000 = 76.
  return static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
}

#ifdef ORL_BMP_X86
// Compiled for SSSE3 whatever the build's own target, so it may run only after Ssse3() has said
// yes. Like the other forward helpers it returns how many pixels it did, and the caller's plain
// loop takes the rest.
__attribute__((target("ssse3"))) std::size_t SwapRedBlueSsse3(std::uint8_t* p, std::size_t n) {
  // Each group of four indices exchanges bytes 0 and 2 of a pixel and leaves green and alpha in
  // place.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  std::size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i* q = reinterpret_cast<__m128i*>(p + 4 * x);
    _mm_storeu_si128(q, _mm_shuffle_epi8(_mm_loadu_si128(q), order));
  }
  return x;
}

// Four pixels in, twelve bytes out; each store writes 16 bytes, so the last four
// pixels of a row are left to the plain loop (the row ends after 12 bytes).
__attribute__((target("ssse3"))) std::size_t ToRgb8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n,
                                                         bool bgr) {
  // An index of -1 stores a zero byte; those four bytes are overwritten by the next step or by the
  // plain loop.
  const __m128i order = bgr ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                            : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::size_t x = 0;
  // Six pixels must remain, not four: the 16-byte store fits in their 18 output bytes, while five
  // would offer only 15. With n = 10 the steps at 0 and 4 run and two pixels are left.
  for (; x + 6 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_shuffle_epi8(v, order));
  }
  return x;
}

bool Ssse3() {
  // A static local is initialised once, so the processor is queried on the first call only.
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#else
// Without ORL_BMP_X86 these report no pixels done, which leaves the whole row to the plain loops.
std::size_t SwapRedBlueSsse3(std::uint8_t*, std::size_t) { return 0; }
std::size_t ToRgb8Ssse3(const std::uint8_t*, std::uint8_t*, std::size_t, bool) { return 0; }
bool Ssse3() { return false; }
#endif

#ifdef ORL_BMP_SSE2
// Grey in single precision: the weighted sum (below 2^18) is exact, and adding half
// a thousandth before truncating gives the integer quotient for every sum.
std::size_t ToGrey8Sse2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const __m128 wr = _mm_set1_ps(299.f), wg = _mm_set1_ps(587.f), wb = _mm_set1_ps(114.f);
  // The half thousandth covers rounding in the scale: a sum of 77000 that lands a hair under 77
  // still truncates to 77, while 76999 becomes about 76.9995 and stays 76. The result equals
  // Grey's, so a pixel's value does not depend on which loop handled it.
  const __m128 bias = _mm_set1_ps(500.f), scale = _mm_set1_ps(0.001f), half = _mm_set1_ps(0.0005f);
  const __m128i byte = _mm_set1_epi32(0xFF);
  std::size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    // In a little-endian lane red is the lowest byte, green and blue follow at 8 and 16 bits, and
    // the mask drops alpha.
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(v, byte));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte));
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, wr), _mm_mul_ps(g, wg)), _mm_add_ps(_mm_mul_ps(b, wb), bias));
    const __m128i y = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sum, scale), half));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(y, y), _mm_setzero_si128());
    const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    std::memcpy(d + x, &four, 4);
  }
  return x;
}

// Backwards, four pixels a step: each step's 32 bytes land past the 16 it reads
// once four pixels lie before it.
std::size_t ToRgba16Sse2(std::uint8_t* p, std::size_t n) {
  std::size_t x = n;
  // The step from x = 8 reads bytes 16 to 31 and writes 32 to 63, so the pixels before it are
  // still intact. With n = 10 one step widens pixels 6 to 9 and 6 are left.
  while (x >= 8) {
    x -= 4;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
    // Each byte b beside itself is the 16-bit value b * 257.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * x), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * x + 16), _mm_unpackhi_epi8(v, v));
  }
  return x;  // pixels [0, x) are left
}
// Four pixels a step in 16-bit lanes: colour times alpha, alpha times 255, each
// plus 127 and divided by 255 as Div255 does.
std::size_t Premultiply8Sse2(std::uint8_t* p, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colours = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  // Alpha's own factor is 255, so it comes out unchanged: (a * 255 + 127) / 255 = a.
  const __m128i full = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
  const __m128i half = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
  const auto two = [&](__m128i v) {
    // The selector 0xFF copies lane 3, the alpha, over all four lanes of each pixel.
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
    // The largest value, 255 * 255 + 127 = 65152, fits an unsigned 16-bit lane, and so does the
    // sum in the next line. Colour 200 with alpha 128 gives 25727, then (25727 + 1 + 100) >> 8 =
    // 100.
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
#else
std::size_t ToGrey8Sse2(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
// This one returns the pixels still to do, not those done, so here it is n.
std::size_t ToRgba16Sse2(std::uint8_t*, std::size_t n) { return n; }
std::size_t Premultiply8Sse2(std::uint8_t*, std::size_t) { return 0; }
#endif

#ifdef ORL_BMP_X86
// The grey of ToGrey8Sse2, eight pixels a step.
__attribute__((target("avx2"))) std::size_t ToGrey8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const __m256 wr = _mm256_set1_ps(299.f), wg = _mm256_set1_ps(587.f), wb = _mm256_set1_ps(114.f);
  const __m256 bias = _mm256_set1_ps(500.f), scale = _mm256_set1_ps(0.001f), half = _mm256_set1_ps(0.0005f);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(v, byte));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, wr), _mm256_mul_ps(g, wg)),
                                     _mm256_add_ps(_mm256_mul_ps(b, wb), bias));
    const __m256i y = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(sum, scale), half));
    // Eight 32-bit lanes to eight bytes: pack within each half, then join the halves.
    const __m128i lo = _mm256_castsi256_si128(y), hi = _mm256_extracti128_si256(y, 1);
    const __m128i words = _mm_packs_epi32(lo, hi);
    // Only the low eight bytes are stored, so the write ends with the eighth grey of the step.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(words, words));
  }
  return x;
}

bool Avx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#else
std::size_t ToGrey8Avx2(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
bool Avx2() { return false; }
#endif

}  // namespace

void SwapRedBlue(std::uint8_t* p, std::size_t n) {
  std::size_t x = Ssse3() ? SwapRedBlueSsse3(p, n) : 0;
  for (; x < n; ++x) {
    const std::uint8_t red = p[4 * x];
    p[4 * x] = p[4 * x + 2];
    p[4 * x + 2] = red;
  }
}

// The copy goes through CopyRow and memcpy, so s and d must not overlap; the swap then works in
// place on d.
void SwapRedBlue(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) {
  CopyRow(s, d, 4 * n, stream);
  SwapRedBlue(d, n);
}

// The unnamed last parameter is ignored: the row is written with ordinary stores either way.
void ToRgb8(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr, bool) {
  std::size_t x = Ssse3() ? ToRgb8Ssse3(s, d, n, bgr) : 0;
  const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
  for (; x < n; ++x) {
    d[3 * x + 0] = s[4 * x + r];
    d[3 * x + 1] = s[4 * x + 1];
    d[3 * x + 2] = s[4 * x + b];
  }
}

void ToGrey8(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool) {
  // Each stage continues where the last stopped: for n = 15, AVX2 does 8 pixels, SSE2 4 and the
  // plain loop 3. Without AVX2 the SSE2 stage starts at 0.
  std::size_t x = Avx2() ? ToGrey8Avx2(s, d, n) : 0;
  x += ToGrey8Sse2(s + 4 * x, d + x, n - x);
  for (; x < n; ++x) d[x] = Grey(s + 4 * x);
}

// Widens in place, so the block at p must have room for 8 * n bytes though only 4 * n are filled.
// Working from the last pixel down keeps the doubled output off pixels not yet read.
void ToRgba16(std::uint8_t* p, std::size_t n) {
  for (std::size_t x = ToRgba16Sse2(p, n); x-- > 0;) {
    std::uint16_t v[4];
    // Multiplying by 257 maps 0 to 0 and 255 to 65535. The whole pixel is gathered in v first,
    // because the output of pixel 0 covers its own input.
    for (int c = 0; c < 4; ++c) v[c] = static_cast<std::uint16_t>(p[4 * x + c] * 257u);
    std::memcpy(p + 8 * x, v, 8);
  }
}

// Source and destination are separate here, so the row can be widened forwards.
void ToRgba16(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool) {
  std::size_t x = 0;
#ifdef ORL_BMP_SSE2
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 16), _mm_unpackhi_epi8(v, v));
  }
#endif
  for (; x < n; ++x) {
    std::uint16_t v[4];
    for (int c = 0; c < 4; ++c) v[c] = static_cast<std::uint16_t>(s[4 * x + c] * 257u);
    std::memcpy(d + 8 * x, v, 8);
  }
}

void CopyRow(const std::uint8_t* s, std::uint8_t* d, std::size_t bytes, bool stream) {
#ifdef ORL_BMP_SSE2
  if (stream) {
    // Streaming stores need an aligned address, so ordinary copying runs up to the next 64-byte
    // boundary. An address 10 past a boundary gives a head of 54 bytes, an aligned one 0, and a
    // short row is capped at its own length.
    const std::size_t head = std::min(bytes, (64 - (reinterpret_cast<std::uintptr_t>(d) & 63)) & 63);
    std::memcpy(d, s, head);
    std::size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
      const __m128i* p = reinterpret_cast<const __m128i*>(s + i);
      __m128i* q = reinterpret_cast<__m128i*>(d + i);
      const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
      const __m128i c = _mm_loadu_si128(p + 2), e = _mm_loadu_si128(p + 3);
      _mm_stream_si128(q, a);
      _mm_stream_si128(q + 1, b);
      _mm_stream_si128(q + 2, c);
      _mm_stream_si128(q + 3, e);
    }
    std::memcpy(d + i, s + i, bytes - i);
    return;
  }
#endif
  (void)stream;
  std::memcpy(d, s, bytes);
}

// Streaming stores are weakly ordered and CopyRow does not fence them. Call this after the last
// streamed row and before telling another thread that the rows are ready.
void StreamFence() {
#ifdef ORL_BMP_SSE2
  _mm_sfence();
#endif
}

void Premultiply8(std::uint8_t* p, std::size_t n) {
  const std::size_t done = Premultiply8Sse2(p, n);
  p += 4 * done;
  for (std::size_t x = done; x < n; ++x, p += 4) {
    const std::uint32_t a = p[3];
    // Skipping opaque pixels changes nothing, since a factor of 255 returns the colour itself.
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(Div255(p[c] * a + 127));
  }
}

void Premultiply16(std::uint8_t* p, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x, p += 8) {
    std::uint16_t v[4];
    // The pixel is copied out and back because p is a byte pointer with no promise of 16-bit
    // alignment.
    std::memcpy(v, p, 8);
    if (v[3] == 65535) continue;
    // The product is formed in 64 bits, as two 16-bit values would be promoted to int and could
    // overflow it. With the 32767 for rounding it stays below 2^32, as Div65535 requires.
    for (int c = 0; c < 3; ++c) v[c] = static_cast<std::uint16_t>(Div65535(std::uint64_t{v[c]} * v[3] + 32767));
    std::memcpy(p, v, 8);
  }
}

}  // namespace orl::bmp
