// Pixel format conversions of one row: RGBA8 to the caller's format, and
// premultiplied alpha. Each conversion takes the best of the processor's
// instruction sets (the loops are in bmp_convert_x86.cpp and
// bmp_convert_avx512.cpp); what they leave, and every row on other processors, is
// done here.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "bmp_convert_simd.h"
#include "bmp_output.h"
#include "bmp_rows.h"

namespace orl::bmp {
namespace {

// The instruction sets, each with those before it.
enum Level : int { kPlain, kSse2, kSsse3, kAvx2, kAvx512, kAvx512Vbmi };

int ProcessorLevel() {
#ifdef ORL_BMP_X86
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("sse2")) return kPlain;
  if (!__builtin_cpu_supports("ssse3")) return kSse2;
#ifndef ORL_BMP_WIDE
  return kSsse3;  // no 256- or 512-bit vectors in this build (bmp_rows.h)
#endif
  if (!__builtin_cpu_supports("avx2")) return kSsse3;
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) return kAvx2;
  if (!__builtin_cpu_supports("avx512vbmi")) return kAvx512;
  return kAvx512Vbmi;
#else
  return kPlain;
#endif
}

std::atomic<int> g_limit{kAvx512Vbmi};

int Available() {
  static const int level = ProcessorLevel();
  return level;
}

int CurrentLevel() { return std::min(Available(), g_limit.load(std::memory_order_relaxed)); }

// t / 255 for t < 2^16 and t / 65535 for t < 2^32, without a division.
inline std::uint32_t Div255(std::uint32_t t) { return (t + 1 + (t >> 8)) >> 8; }
inline std::uint32_t Div65535(std::uint64_t t) { return static_cast<std::uint32_t>((t + 1 + (t >> 16)) >> 16); }

// The luma weights of the grey format, in thousandths.
inline std::uint8_t Grey(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
}

// The conversions without streaming stores, each vector loop in turn and then one
// pixel at a time. Each writes exactly its row's bytes.
void SwapRedBluePlain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, [[maybe_unused]] int level) {
  std::size_t x = 0;
#ifdef ORL_BMP_X86
  if (level >= kAvx2) x = simd::SwapRedBlueAvx2(s, d, n);
  if (level >= kSsse3) x += simd::SwapRedBlueSsse3(s + 4 * x, d + 4 * x, n - x);
#endif
  for (; x < n; ++x) {
    std::uint8_t p[4];
    std::memcpy(p, s + 4 * x, 4);  // read before the writes: s may be d
    const std::uint8_t q[4] = {p[2], p[1], p[0], p[3]};
    std::memcpy(d + 4 * x, q, 4);
  }
}

template <bool Bgr>
void ToRgb8Plain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, [[maybe_unused]] int level) {
  std::size_t x = 0;
#ifdef ORL_BMP_X86
  if (level >= kAvx2) x = simd::ToRgb8Avx2(s, d, n, Bgr);
  if (level >= kSsse3) x += simd::ToRgb8Ssse3(s + 4 * x, d + 3 * x, n - x, Bgr);
#endif
  constexpr int r = Bgr ? 2 : 0, b = Bgr ? 0 : 2;
  for (; x < n; ++x) {
    d[3 * x + 0] = s[4 * x + r];
    d[3 * x + 1] = s[4 * x + 1];
    d[3 * x + 2] = s[4 * x + b];
  }
}

void ToGrey8Plain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, [[maybe_unused]] int level) {
  std::size_t x = 0;
#ifdef ORL_BMP_X86
  if (level >= kAvx2) x = simd::ToGrey8Avx2(s, d, n);
  if (level >= kSse2) x += simd::ToGrey8Sse2(s + 4 * x, d + x, n - x);
#endif
  for (; x < n; ++x) d[x] = Grey(s + 4 * x);
}

void ToRgba16Plain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, [[maybe_unused]] int level) {
  std::size_t x = 0;
#ifdef ORL_BMP_X86
  if (level >= kAvx2) x = simd::ToRgba16Avx2(s, d, n);
  if (level >= kSse2) x += simd::ToRgba16Sse2(s + 4 * x, d + 8 * x, n - x);
#endif
  for (; x < n; ++x) {
    std::uint16_t v[4];
    for (int c = 0; c < 4; ++c) v[c] = static_cast<std::uint16_t>(s[4 * x + c] * 257u);
    std::memcpy(d + 8 * x, v, 8);
  }
}

// Bytes of d before its first 64-byte line, at most `bytes`.
std::size_t HeadBytes(const std::uint8_t* d, std::size_t bytes) {
  return std::min(bytes, (64 - (reinterpret_cast<std::uintptr_t>(d) & 63)) & 63);
}

// Copies with streaming stores for d's whole 64-byte lines, the widest the level
// (SSE2 or above) has.
void StreamCopy(const std::uint8_t* s, std::uint8_t* d, std::size_t bytes, [[maybe_unused]] int level) {
  const std::size_t head = HeadBytes(d, bytes);
  std::memcpy(d, s, head);
  std::size_t i = head;
#ifdef ORL_BMP_X86
  const std::size_t lines = (bytes - head) / 64;
  if (level >= kAvx512) {
    simd::StreamLinesAvx512(s + i, d + i, lines);
  } else if (level >= kAvx2) {
    simd::StreamLinesAvx2(s + i, d + i, lines);
  } else {
    simd::StreamLinesSse2(s + i, d + i, lines);
  }
  i += 64 * lines;
#endif
  std::memcpy(d + i, s + i, bytes - i);
}

// One of the conversions above.
using Plain = void (*)(const std::uint8_t* s, std::uint8_t* d, std::size_t n, int level);

// A conversion with streaming stores made of one without: pieces of the row that
// end on d's 64-byte lines are converted into a stage in the first-level cache and
// copied out from there. `size` bytes an output pixel; a piece may start or end
// inside a pixel, whose bytes are all converted into the stage.
void Staged(const std::uint8_t* s, std::uint8_t* d, std::size_t n, std::size_t size, int level, Plain plain) {
  constexpr std::size_t kPiece = 4096;  // a multiple of 64
  std::uint8_t stage[kPiece + 16];      // and the pixels a piece starts and ends inside
  const std::size_t total = size * n;
  for (std::size_t a = 0; a < total;) {
    const std::size_t b = std::min(total, a + HeadBytes(d + a, total - a) + kPiece - 64);
    const std::size_t first = a / size, last = (b + size - 1) / size;
    plain(s + 4 * first, stage, last - first, level);
    StreamCopy(stage + (a - size * first), d + a, b - a, level);
    a = b;
  }
}

// Runs `plain`, through the stage when streaming and the level has streaming stores.
void Convert(const std::uint8_t* s, std::uint8_t* d, std::size_t n, std::size_t size, bool stream, int level,
             Plain plain) {
  if (stream && level >= kSse2) {
    Staged(s, d, n, size, level, plain);
  } else {
    plain(s, d, n, level);
  }
}

}  // namespace

int LimitConversionLevel(int most) {
  g_limit.store(most, std::memory_order_relaxed);
  return CurrentLevel();
}

void SwapRedBlue(std::uint8_t* p, std::size_t n) { SwapRedBlue(p, p, n, false); }

void SwapRedBlue(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) {
  const int level = CurrentLevel();
#ifdef ORL_BMP_X86
  if (level >= kAvx512Vbmi) return simd::SwapRedBlueVbmi(s, d, n, stream);
#endif
  Convert(s, d, n, 4, stream, level, SwapRedBluePlain);
}

void ToRgb8(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr, bool stream) {
  const int level = CurrentLevel();
#ifdef ORL_BMP_X86
  if (level >= kAvx512Vbmi) return simd::ToRgb8Vbmi(s, d, n, bgr, stream);
#endif
  Convert(s, d, n, 3, stream, level, bgr ? ToRgb8Plain<true> : ToRgb8Plain<false>);
}

void ToGrey8(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) {
  const int level = CurrentLevel();
#ifdef ORL_BMP_X86
  if (level >= kAvx512) return simd::ToGrey8Avx512(s, d, n, stream);
#endif
  Convert(s, d, n, 1, stream, level, ToGrey8Plain);
}

void ToRgba16(std::uint8_t* p, std::size_t n) {
  std::size_t x = n;
#ifdef ORL_BMP_X86
  if (CurrentLevel() >= kSse2) x = simd::ToRgba16InPlaceSse2(p, n);
#endif
  while (x-- > 0) {
    std::uint16_t v[4];
    for (int c = 0; c < 4; ++c) v[c] = static_cast<std::uint16_t>(p[4 * x + c] * 257u);
    std::memcpy(p + 8 * x, v, 8);
  }
}

void ToRgba16(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) {
  const int level = CurrentLevel();
#ifdef ORL_BMP_X86
  if (level >= kAvx512Vbmi) return simd::ToRgba16Vbmi(s, d, n, stream);
#endif
  Convert(s, d, n, 8, stream, level, ToRgba16Plain);
}

void CopyRow(const std::uint8_t* s, std::uint8_t* d, std::size_t bytes, bool stream) {
  const int level = CurrentLevel();
  if (bytes == 0) return;  // an empty row may have no address
  if (stream && level >= kSse2) {
    StreamCopy(s, d, bytes, level);
  } else {
    std::memcpy(d, s, bytes);
  }
}

void StreamFence() {
#ifdef ORL_BMP_X86
  if (Available() >= kSse2) __builtin_ia32_sfence();
#endif
}

void Premultiply8(std::uint8_t* p, std::size_t n) {
  std::size_t done = 0;
#ifdef ORL_BMP_X86
  if (CurrentLevel() >= kSse2) done = simd::Premultiply8Sse2(p, n);
#endif
  p += 4 * done;
  for (std::size_t x = done; x < n; ++x, p += 4) {
    const std::uint32_t a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(Div255(p[c] * a + 127));
  }
}

void Premultiply16(std::uint8_t* p, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x, p += 8) {
    std::uint16_t v[4];
    std::memcpy(v, p, 8);
    if (v[3] == 65535) continue;
    for (int c = 0; c < 3; ++c) v[c] = static_cast<std::uint16_t>(Div65535(std::uint64_t{v[c]} * v[3] + 32767));
    std::memcpy(p, v, 8);
  }
}

}  // namespace orl::bmp
