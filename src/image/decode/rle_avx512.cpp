// The run-length decoder for processors with 512-bit vectors: runs in blocks of 64
// pixels, and rows sent out in whole 64-byte lines. The loop is decode/rle_loop.h's,
// compiled here for AVX-512; every other header is read first, for every processor.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_cursor.h"
#include "common/cpu_level.h"
#include "common/reason.h"
#include "decode/row_loops.h"
#include "output/convert.h"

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

template <int Bytes>
struct PixelSize;
void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<1>);
void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<3>);
void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<4>);
void FillBlocks(std::uint8_t* d, int n, std::uint64_t colour, PixelSize<8>);
void SendLines(const std::uint8_t* from, std::uint8_t* to, std::size_t n);

}  // namespace
}  // namespace orl::bmp

// Rows of palette entries are made in every format here.
#define ORL_RLE_ANY_FORMAT 1
#include "decode/rle_loop.h"

namespace orl::bmp {
namespace {

// Blocks of 256 bytes, four 64-byte stores each.
void Blocks256(std::uint8_t* d, std::size_t bytes, __m512i v) {
  for (std::size_t k = 0; k < bytes; k += 256) {
    _mm512_storeu_si512(d + k, v);
    _mm512_storeu_si512(d + k + 64, v);
    _mm512_storeu_si512(d + k + 128, v);
    _mm512_storeu_si512(d + k + 192, v);
  }
}

void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<4>) {
  Blocks256(d, 4 * static_cast<std::size_t>(n), _mm512_set1_epi32(static_cast<int>(colour)));
}

void FillBlocks(std::uint8_t* d, int n, std::uint64_t colour, PixelSize<8>) {
  Blocks256(d, 8 * static_cast<std::size_t>(n), _mm512_set1_epi64(static_cast<long long>(colour)));
}

void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<1>) {
  const __m512i v = _mm512_set1_epi8(static_cast<char>(colour & 0xFF));
  for (int k = 0; k < n; k += 64) _mm512_storeu_si512(d + k, v);
}

// Each store begins 16 pixels (48 bytes) after the last, where the pattern of
// three bytes begins again.
void FillBlocks(std::uint8_t* d, int n, std::uint32_t colour, PixelSize<3>) {
  alignas(64) std::uint8_t pattern[64];
  for (int i = 0; i < 64; ++i) pattern[i] = static_cast<std::uint8_t>(colour >> (8 * (i % 3)));
  const __m512i v = _mm512_load_si512(pattern);
  for (int k = 0; k < n; k += 16) _mm512_storeu_si512(d + 3 * static_cast<std::size_t>(k), v);
}

// One store a line: a line written whole at once leaves the core soonest.
void SendLines(const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    _mm512_stream_si512(reinterpret_cast<__m512i*>(to + 64 * k), _mm512_loadu_si512(from + 64 * k));
}

}  // namespace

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
// Never called: WideVectors() is false.
Status DecodeRleAvx512(const Header&, const std::uint8_t*, std::size_t, const Palette&, const RowTarget&) {
  return Status::Unsupported;
}
Status DecodeRleBandAvx512(const Header&, const std::uint8_t*, std::size_t, const Palette&, const RowTarget&, int,
                           int, const RleStart&) {
  return Status::Unsupported;
}
}  // namespace orl::bmp
#endif
