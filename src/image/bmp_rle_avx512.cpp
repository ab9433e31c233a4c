// The run-length decoder for processors with 512-bit vectors: runs in blocks of 64
// pixels, and rows sent out in whole 64-byte lines. The loop is bmp_rle_writer.h's,
// compiled here for AVX-512; every other header is read first, for every processor.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmp_format.h"
#include "bmp_output.h"
#include "bmp_rows.h"
#include "byte_cursor.h"

#ifdef ORL_BMP_WIDE
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

namespace orl::bmp {
namespace {

void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour) {
  const __m512i v = _mm512_set1_epi32(static_cast<int>(colour));
  for (int k = 0; k < n; k += 64) {
    std::uint8_t* q = d + 4 * static_cast<std::size_t>(k);
    _mm512_storeu_si512(q, v);
    _mm512_storeu_si512(q + 64, v);
    _mm512_storeu_si512(q + 128, v);
    _mm512_storeu_si512(q + 192, v);
  }
}

// One store a line: a line written whole at once leaves the core soonest.
void SendLines(const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    _mm512_stream_si512(reinterpret_cast<__m512i*>(to + 64 * k), _mm512_loadu_si512(from + 64 * k));
}

}  // namespace
}  // namespace orl::bmp

#include "bmp_rle_writer.h"

namespace orl::bmp {

Status DecodeRleAvx512(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                       const RowTarget& target) {
  return DecodeWhole(header, stream, size, palette, target);
}

Status DecodeRleBandAvx512(const Header& header, const std::uint8_t* stream, std::size_t size,
                           const Palette& palette, const RowTarget& target, int first, int height,
                           const RleStart& start) {
  return DecodeBand(header, stream, size, palette, target, first, height, start);
}

}  // namespace orl::bmp

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else
namespace orl::bmp {
// Never called: HaveAvx512() is false.
Status DecodeRleAvx512(const Header&, const std::uint8_t*, std::size_t, const Palette&, const RowTarget&) {
  return Status::Unsupported;
}
Status DecodeRleBandAvx512(const Header&, const std::uint8_t*, std::size_t, const Palette&, const RowTarget&, int,
                           int, const RleStart&) {
  return Status::Unsupported;
}
}  // namespace orl::bmp
#endif
