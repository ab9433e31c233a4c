// The row loops for processors with 512-bit vectors (AVX-512 F, BW and VBMI):
// 8-bit palette rows, 24- and 32-bit rows. With `nonTemporal`,
// the whole 64-byte lines of the caller's row are written with non-temporal stores;
// the lines it shares with the rows beside it are written as usual.
#include "decode/row_loops.h"

namespace orl::bmp {

#ifdef ORL_BMP_WIDE
#define ORL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace {

// Pixels before the first 64-byte line of `d` begins: the head a non-temporal row
// writes as usual. No line of a row not aligned to 4 bytes is so written.
inline std::size_t HeadPixels(const std::uint8_t* d, std::size_t n, bool& nonTemporal) {
  const auto address = reinterpret_cast<std::uintptr_t>(d);
  if ((address & 3) != 0) nonTemporal = false;
  return nonTemporal ? std::min(n, ((64 - (address & 63)) & 63) / 4) : 0;
}

ORL_AVX512 inline __mmask16 First16(std::size_t k) { return static_cast<__mmask16>((1u << k) - 1); }
ORL_AVX512 inline __mmask64 First64(std::size_t k) { return k >= 64 ? ~__mmask64{0} : (__mmask64{1} << k) - 1; }

// The bytes of v in the order `control` gives (the masked form: GCC 12's header
// for the unmasked one sets off a warning).
ORL_AVX512 inline __m512i PermuteBytes(__m512i control, __m512i v) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, control, v);
}

// Stores 16 pixels at d, all of them with a non-temporal store or the first `k`.
ORL_AVX512 inline void Store16(std::uint8_t* d, __m512i v, std::size_t k, bool nonTemporal) {
  if (nonTemporal && k == 16) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(d), v);
  } else if (k == 16) {
    _mm512_storeu_si512(d, v);
  } else {
    _mm512_mask_storeu_epi32(d, First16(k), v);
  }
}

// Writes `n` pixels at d, 16 at a time from make(x, k), which gives pixels x to
// x + k - 1 (k of 16 or fewer) and reads nothing past them.
template <typename Make>
ORL_AVX512 inline void Rows16(std::uint8_t* d, std::size_t n, bool nonTemporal, Make make) {
  std::size_t x = HeadPixels(d, n, nonTemporal);
  if (x > 0) Store16(d, make(0, x), x, false);
  for (; x + 16 <= n; x += 16) Store16(d + 4 * x, make(x, 16), 16, nonTemporal);
  if (x < n) Store16(d + 4 * x, make(x, n - x), n - x, false);
}

// 64 pixels of an 8-bit palette row from their indices (see Indexed8Avx512).
struct PaletteBlock {
  __m512i a[4], b[4], c[4], d[4];  // entries 0-63, 64-127, 128-191, 192-255 of each plane
  __m512i reorder;

  ORL_AVX512 void operator()(__m512i indices, __m512i out[4]) const {
    const __m512i i = PermuteBytes(reorder, indices);
    const __mmask64 upper = _mm512_movepi8_mask(i);
    __m512i plane[4];
    for (int k = 0; k < 4; ++k)
      plane[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(a[k], i, b[k]),
                                        _mm512_permutex2var_epi8(c[k], i, d[k]));
    const __m512i rgLow = _mm512_unpacklo_epi8(plane[0], plane[1]);
    const __m512i rgHigh = _mm512_unpackhi_epi8(plane[0], plane[1]);
    const __m512i baLow = _mm512_unpacklo_epi8(plane[2], plane[3]);
    const __m512i baHigh = _mm512_unpackhi_epi8(plane[2], plane[3]);
    out[0] = _mm512_unpacklo_epi16(rgLow, baLow);
    out[1] = _mm512_unpackhi_epi16(rgLow, baLow);
    out[2] = _mm512_unpacklo_epi16(rgHigh, baHigh);
    out[3] = _mm512_unpackhi_epi16(rgHigh, baHigh);
  }

  // Pixels [x, x + k) for k below 64, stored as usual.
  ORL_AVX512 void Few(const std::uint8_t* s, std::uint8_t* row, std::size_t x, std::size_t k) const {
    __m512i out[4];
    (*this)(_mm512_maskz_loadu_epi8(First64(k), s + x), out);
    for (std::size_t q = 0; q * 16 < k; ++q)
      Store16(row + 4 * (x + 16 * q), out[q], std::min<std::size_t>(16, k - 16 * q), false);
  }
};

}  // namespace

// 64 indices a step: each byte of the entries is looked up in a plane of 256
// bytes, two permutes over 128 of them and a blend on the index's top bit; the
// four planes are then interleaved into pixels. The interleave works within
// 128-bit lanes, so the indices are first reordered for the pixels to come out in
// order.
ORL_AVX512 void Indexed8Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n,
                               const std::uint8_t (*planes)[256], bool nonTemporal) {
  // Entries 0 to 127 of each plane in two registers, 128 to 255 in two more.
  PaletteBlock block;
  for (int c = 0; c < 4; ++c) {
    block.a[c] = _mm512_loadu_si512(planes[c]);
    block.b[c] = _mm512_loadu_si512(planes[c] + 64);
    block.c[c] = _mm512_loadu_si512(planes[c] + 128);
    block.d[c] = _mm512_loadu_si512(planes[c] + 192);
  }
  // Byte 16j + 4s + t of the reordered indices is index 16s + 4j + t.
  alignas(64) std::uint8_t order[64];
  for (int j = 0; j < 4; ++j)
    for (int q = 0; q < 4; ++q)
      for (int t = 0; t < 4; ++t) order[16 * j + 4 * q + t] = static_cast<std::uint8_t>(16 * q + 4 * j + t);
  block.reorder = _mm512_load_si512(order);
  std::size_t x = HeadPixels(d, n, nonTemporal);
  if (x > 0) block.Few(s, d, 0, x);
  for (; x + 64 <= n; x += 64) {
    __m512i out[4];
    block(_mm512_loadu_si512(s + x), out);
    for (int q = 0; q < 4; ++q) Store16(d + 4 * x + 64 * q, out[q], 16, nonTemporal);
  }
  if (x < n) block.Few(s, d, x, n - x);
}

namespace {

// Sixteen pixels from 48 bytes, one byte permute; alpha 255.
struct Bgr24Block {
  const std::uint8_t* s;
  __m512i control, alpha;
  ORL_AVX512 __m512i operator()(std::size_t x, std::size_t k) const {
    const __m512i v = _mm512_maskz_loadu_epi8(First64(3 * k), s + 3 * x);
    return _mm512_or_si512(PermuteBytes(control, v), alpha);
  }
};

}  // namespace

ORL_AVX512 void Bgr24Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgra, bool nonTemporal) {
  alignas(64) std::uint8_t order[64];
  for (int p = 0; p < 16; ++p)
    for (int c = 0; c < 4; ++c) order[4 * p + c] = static_cast<std::uint8_t>(3 * p + (c == 3 ? 0 : bgra ? c : 2 - c));
  Rows16(d, n, nonTemporal, Bgr24Block{s, _mm512_load_si512(order), _mm512_set1_epi32(static_cast<int>(0xFF000000u))});
}

namespace {

// Sixteen pixels a step, one byte shuffle; the fourth byte becomes 255, or kept.
struct Bgrx32Block {
  const std::uint8_t* s;
  __m512i order, alpha;
  __m512i* seen;
  ORL_AVX512 __m512i operator()(std::size_t x, std::size_t k) const {
    const __m512i v = _mm512_maskz_loadu_epi32(First16(k), s + 4 * x);
    *seen = _mm512_or_si512(*seen, v);
    return _mm512_or_si512(_mm512_shuffle_epi8(v, order), alpha);
  }
};

}  // namespace

ORL_AVX512 void Bgrx32Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgra, bool keep,
                             std::uint32_t* any, bool nonTemporal) {
  // Bytes 0 to 3 of each pixel, red and blue swapped unless `bgra`.
  const __m512i order = bgra ? _mm512_set1_epi32(0x03020100) : _mm512_set1_epi32(0x03000102);
  // The shuffle works within 128-bit lanes: pixel k of a lane starts at byte 4k.
  const int a = 0x04040404, b = 0x08080808, c = 0x0C0C0C0C;
  const __m512i lanes = _mm512_set_epi32(c, b, a, 0, c, b, a, 0, c, b, a, 0, c, b, a, 0);
  __m512i seen = _mm512_setzero_si512();
  Rows16(d, n, nonTemporal,
         Bgrx32Block{s, _mm512_add_epi8(order, lanes), _mm512_set1_epi32(keep ? 0 : static_cast<int>(0xFF000000u)),
                     &seen});
  if (any != nullptr) {
    alignas(64) std::uint32_t words[16];
    _mm512_store_si512(words, seen);
    for (const std::uint32_t w : words) *any |= w;
  }
}

#else
void Indexed8Avx512(const std::uint8_t*, std::uint8_t*, std::size_t, const std::uint8_t (*)[256], bool) {}
void Bgr24Avx512(const std::uint8_t*, std::uint8_t*, std::size_t, bool, bool) {}
void Bgrx32Avx512(const std::uint8_t*, std::uint8_t*, std::size_t, bool, bool, std::uint32_t*, bool) {}
#endif

}  // namespace orl::bmp
