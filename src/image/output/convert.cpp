// Pixel format conversions of one row. Each takes the kernels of the vector level
// in use (output/convert_<isa>.cpp), widest first; what they leave, and every row
// on other processors, is done here a pixel at a time.
#include "output/convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_cursor.h"
#include "common/cpu_level.h"
#include "output/convert_kernels.h"

namespace orl::bmp {
namespace {

// A kernel of a conversion that converts what it can from the start of a row and
// says how many pixels; one that converts whole rows itself, non-temporal or not.
using Kernel = std::size_t (*)(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
using WholeRow = void (*)(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nonTemporal);
// A conversion's kernels and the level each needs, the widest first. Level
// kNever: none on this processor family.
struct Step {
  int level;
  Kernel kernel;
};
struct Whole {
  int level;
  WholeRow row;
};
#ifdef ORL_BMP_X86
constexpr Step kSwapSteps[] = {{kAvx2, simd::SwapRedBlueAvx2}, {kSsse3, simd::SwapRedBlueSsse3}};
constexpr Step kRgb8Steps[] = {{kAvx2, simd::ToRgb8Avx2}, {kSsse3, simd::ToRgb8Ssse3}};
constexpr Step kBgr8Steps[] = {{kAvx2, simd::ToBgr8Avx2}, {kSsse3, simd::ToBgr8Ssse3}};
constexpr Step kGreySteps[] = {{kAvx2, simd::ToGrey8Avx2}, {kSse2, simd::ToGrey8Sse2}};
constexpr Step kRgba16Steps[] = {{kAvx2, simd::ToRgba16Avx2}, {kSse2, simd::ToRgba16Sse2}};
constexpr Step kRgbaToBgr0Steps[] = {{kSsse3, simd::RgbaToBgr0Ssse3}};
constexpr Step kBgraToBgr0Steps[] = {{kSsse3, simd::BgraToBgr0Ssse3}};
constexpr Step kRgb8ToBgr8Steps[] = {{kSsse3, simd::Rgb8ToBgr8Ssse3}};
constexpr Whole kSwapWhole = {kAvx512Vbmi, simd::SwapRedBlueVbmi};
constexpr Whole kRgb8Whole = {kAvx512Vbmi, [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nt) {
                                 simd::ToRgb8Vbmi(s, d, n, false, nt);
                               }};
constexpr Whole kBgr8Whole = {kAvx512Vbmi, [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nt) {
                                 simd::ToRgb8Vbmi(s, d, n, true, nt);
                               }};
constexpr Whole kGreyWhole = {kAvx512, simd::ToGrey8Avx512};
constexpr Whole kRgba16Whole = {kAvx512Vbmi, simd::ToRgba16Vbmi};
#else
constexpr int kNever = kAvx512Vbmi + 1;
constexpr Step kSwapSteps[] = {{kNever, nullptr}}, kRgb8Steps[] = {{kNever, nullptr}},
               kBgr8Steps[] = {{kNever, nullptr}}, kGreySteps[] = {{kNever, nullptr}},
               kRgba16Steps[] = {{kNever, nullptr}}, kRgbaToBgr0Steps[] = {{kNever, nullptr}},
               kBgraToBgr0Steps[] = {{kNever, nullptr}}, kRgb8ToBgr8Steps[] = {{kNever, nullptr}};
constexpr Whole kSwapWhole = {kNever, nullptr}, kRgb8Whole = {kNever, nullptr}, kBgr8Whole = {kNever, nullptr},
                kGreyWhole = {kNever, nullptr}, kRgba16Whole = {kNever, nullptr};
#endif

// `n` pixels of In bytes at s to pixels of Out bytes at d: the kernels the level
// has, each from where the one before stopped, then `pixel` for each pixel left.
template <std::size_t In, std::size_t Out, std::size_t N, typename Pixel>
inline void Ladder(const Step (&steps)[N], const std::uint8_t* s, std::uint8_t* d, std::size_t n, int level,
                   Pixel pixel) {
  std::size_t x = 0;
  for (const Step& step : steps)
    if (level >= step.level) x += step.kernel(s + In * x, d + Out * x, n - x);
  for (; x < n; ++x) pixel(s + In * x, d + Out * x);
}

// t / 255 for t < 2^16 and t / 65535 for t < 2^32, without a division.
inline std::uint32_t Div255(std::uint32_t t) { return (t + 1 + (t >> 8)) >> 8; }
inline std::uint32_t Div65535(std::uint64_t t) { return static_cast<std::uint32_t>((t + 1 + (t >> 16)) >> 16); }

// The luma weights of the grey format, in thousandths.
inline std::uint8_t Grey(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
}

// The conversions without non-temporal stores. Each writes exactly its row's bytes.
void SwapRedBluePlain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, int level) {
  Ladder<4, 4>(kSwapSteps, s, d, n, level, [](const std::uint8_t* p, std::uint8_t* q) {
    std::uint8_t v[4];
    std::memcpy(v, p, 4);  // read before the writes: s may be d
    const std::uint8_t w[4] = {v[2], v[1], v[0], v[3]};
    std::memcpy(q, w, 4);
  });
}

template <bool Bgr>
void ToRgb8Plain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, int level) {
  Ladder<4, 3>(Bgr ? kBgr8Steps : kRgb8Steps, s, d, n, level, [](const std::uint8_t* p, std::uint8_t* q) {
    q[0] = p[Bgr ? 2 : 0];
    q[1] = p[1];
    q[2] = p[Bgr ? 0 : 2];
  });
}

void ToGrey8Plain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, int level) {
  Ladder<4, 1>(kGreySteps, s, d, n, level, [](const std::uint8_t* p, std::uint8_t* q) { *q = Grey(p); });
}

void ToRgba16Pixel(const std::uint8_t* p, std::uint8_t* q) {
  std::uint16_t v[4];
  for (int c = 0; c < 4; ++c) v[c] = static_cast<std::uint16_t>(p[c] * 257u);
  std::memcpy(q, v, 8);
}

void ToRgba16Plain(const std::uint8_t* s, std::uint8_t* d, std::size_t n, int level) {
  Ladder<4, 8>(kRgba16Steps, s, d, n, level, ToRgba16Pixel);
}

// Bytes of d before its first 64-byte line, at most `bytes`.
std::size_t HeadBytes(const std::uint8_t* d, std::size_t bytes) {
  return std::min(bytes, (64 - (reinterpret_cast<std::uintptr_t>(d) & 63)) & 63);
}

// Copies with non-temporal stores for d's whole 64-byte lines, the widest the
// level (SSE2 or above) has.
void NonTemporalCopy(const std::uint8_t* s, std::uint8_t* d, std::size_t bytes, [[maybe_unused]] int level) {
  const std::size_t head = HeadBytes(d, bytes);
  std::memcpy(d, s, head);
  std::size_t i = head;
#ifdef ORL_BMP_X86
  const std::size_t lines = (bytes - head) / 64;
  if (level >= kAvx512) {
    simd::NonTemporalLinesAvx512(s + i, d + i, lines);
  } else if (level >= kAvx2) {
    simd::NonTemporalLinesAvx2(s + i, d + i, lines);
  } else {
    simd::NonTemporalLinesSse2(s + i, d + i, lines);
  }
  i += 64 * lines;
#endif
  std::memcpy(d + i, s + i, bytes - i);
}

// One of the conversions above.
using Plain = void (*)(const std::uint8_t* s, std::uint8_t* d, std::size_t n, int level);

// A conversion with non-temporal stores made of one without: pieces of the row
// that end on d's 64-byte lines are converted into a stage in the first-level
// cache and copied out from there. `size` bytes an output pixel; a piece may start
// or end inside a pixel, whose bytes are all converted into the stage.
void Staged(const std::uint8_t* s, std::uint8_t* d, std::size_t n, std::size_t size, int level, Plain plain) {
  constexpr std::size_t kPiece = 4096;  // a multiple of 64
  std::uint8_t stage[kPiece + 16];      // and the pixels a piece starts and ends inside
  const std::size_t total = size * n;
  for (std::size_t a = 0; a < total;) {
    const std::size_t b = std::min(total, a + HeadBytes(d + a, total - a) + kPiece - 64);
    const std::size_t first = a / size, last = (b + size - 1) / size;
    plain(s + 4 * first, stage, last - first, level);
    NonTemporalCopy(stage + (a - size * first), d + a, b - a, level);
    a = b;
  }
}

// A row of RGBA8 to the caller's format of `size` bytes a pixel: whole by its
// widest form where the level has it, else through `plain` (and the stage when
// non-temporal and the level has such stores).
void Convert(const std::uint8_t* s, std::uint8_t* d, std::size_t n, std::size_t size, bool nonTemporal,
             const Whole& whole, Plain plain) {
  const int level = CpuLevelNow();
  if (level >= whole.level) return whole.row(s, d, n, nonTemporal);
  if (nonTemporal && level >= kSse2) {
    Staged(s, d, n, size, level, plain);
  } else {
    plain(s, d, n, level);
  }
}

}  // namespace

std::size_t FormatBytes(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8: return 4;
    case PixelFormat::Rgb8:
    case PixelFormat::Bgr8: return 3;
    case PixelFormat::Grey8: return 1;
    case PixelFormat::Rgba16: return 8;
    case PixelFormat::Index8: return 1;
  }
  return 0;
}

void ToIndex8(const std::uint8_t* rgba, std::uint8_t* d, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) d[x] = rgba[4 * x];
}

void SwapRedBlue(std::uint8_t* p, std::size_t n) { SwapRedBlue(p, p, n, false); }

void SwapRedBlue(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nonTemporal) {
  Convert(s, d, n, 4, nonTemporal, kSwapWhole, SwapRedBluePlain);
}

void ToRgb8(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr, bool nonTemporal) {
  if (bgr) return Convert(s, d, n, 3, nonTemporal, kBgr8Whole, ToRgb8Plain<true>);
  Convert(s, d, n, 3, nonTemporal, kRgb8Whole, ToRgb8Plain<false>);
}

void ToGrey8(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nonTemporal) {
  Convert(s, d, n, 1, nonTemporal, kGreyWhole, ToGrey8Plain);
}

void ToRgba16(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nonTemporal) {
  Convert(s, d, n, 8, nonTemporal, kRgba16Whole, ToRgba16Plain);
}

void ToRgba16(std::uint8_t* p, std::size_t n) {
  std::size_t x = n;
#ifdef ORL_BMP_X86
  if (CpuLevelNow() >= kSse2) x = simd::ToRgba16InPlaceSse2(p, n);
#endif
  // From the end: each pixel's 8 bytes land past its 4.
  while (x-- > 0) ToRgba16Pixel(p + 4 * x, p + 8 * x);
}

void CopyRow(const std::uint8_t* s, std::uint8_t* d, std::size_t bytes, bool nonTemporal) {
  const int level = CpuLevelNow();
  if (bytes == 0) return;  // an empty row may have no address
  if (nonTemporal && level >= kSse2) {
    NonTemporalCopy(s, d, bytes, level);
  } else {
    std::memcpy(d, s, bytes);
  }
}

void NonTemporalFence() {
#ifdef ORL_BMP_X86
  if (CpuLevelNow() >= kSse2) __builtin_ia32_sfence();
#endif
}

void Premultiply8(std::uint8_t* p, std::size_t n) {
  std::size_t done = 0;
#ifdef ORL_BMP_X86
  if (CpuLevelNow() >= kSse2) done = simd::Premultiply8Sse2(p, n);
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

void ToRgba8(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* d) {
  switch (format) {
    case PixelFormat::Rgba8: std::memcpy(d, s, n * 4); break;
    case PixelFormat::Bgra8: SwapRedBlue(s, d, n, false); break;
    case PixelFormat::Rgb8:
      for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      break;
    case PixelFormat::Bgr8:
      for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
      break;
    case PixelFormat::Grey8:
      for (std::size_t i = 0; i < n; ++i, ++s, d += 4) d[0] = d[1] = d[2] = s[0], d[3] = 255;
      break;
    case PixelFormat::Rgba16:
      for (std::size_t i = 0; i < n; ++i, s += 8, d += 4)
        for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(Narrow16(LoadNativeU16(s + 2 * c)));
      break;
    case PixelFormat::Index8:  // indices are written as they are, never converted
      break;
  }
}

void ToBgr0(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool fromRgba) {
  const int level = CpuLevelNow();
  const auto pixel = [fromRgba](const std::uint8_t* p, std::uint8_t* q) {
    const std::uint8_t v[4] = {p[fromRgba ? 2 : 0], p[1], p[fromRgba ? 0 : 2], 0};
    std::memcpy(q, v, 4);
  };
  if (fromRgba) return Ladder<4, 4>(kRgbaToBgr0Steps, s, d, n, level, pixel);
  Ladder<4, 4>(kBgraToBgr0Steps, s, d, n, level, pixel);
}

void Rgb8ToBgr8(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  Ladder<3, 3>(kRgb8ToBgr8Steps, s, d, n, CpuLevelNow(), [](const std::uint8_t* p, std::uint8_t* q) {
    q[0] = p[2], q[1] = p[1], q[2] = p[0];
  });
}

}  // namespace orl::bmp
