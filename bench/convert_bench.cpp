// The output stage's row conversions on a 4096 x 4096 picture: each row is
// converted from one RGBA8 row of 16 KiB, which stays in the first-level cache,
// into its row of a block of the whole picture whose pages are already mapped, as
// the decoder does for a picture larger than the caches; with non-temporal stores
// ("stream") and without ("cached"). And without them on a 1024 x 1024 picture,
// which the caches hold ("cached/1024"). Each at the processor's instruction-set
// level and at AVX2's. The copy of the RGBA8 rows is the floor of the 4-byte
// formats.
#include <sys/mman.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benches.h"
#include "common/test_hooks.h"
#include "output/convert.h"

namespace orl::bench {
namespace {

namespace bmp = orl::bmp;

constexpr std::size_t kSide = 4096;
// A picture the caches hold (8 MiB at most), which the decoder writes without non-temporal stores.
constexpr std::size_t kSmallSide = 1024;
constexpr int kAllLevels = 1000;
const char* const kLevels[] = {"plain", "sse2", "ssse3", "avx2", "avx512", "avx512vbmi"};
constexpr int kAvx2 = 3;

struct Conversion {
  const char* name;
  std::size_t bytes;  // a pixel, out
  void (*row)(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream);
};

const Conversion kConversions[] = {
    {"copy", 4,
     [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) { bmp::CopyRow(s, d, 4 * n, stream); }},
    {"bgra8", 4,
     [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) { bmp::SwapRedBlue(s, d, n, stream); }},
    {"rgb8", 3,
     [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) { bmp::ToRgb8(s, d, n, false, stream); }},
    {"bgr8", 3,
     [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) { bmp::ToRgb8(s, d, n, true, stream); }},
    {"grey8", 1,
     [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) { bmp::ToGrey8(s, d, n, stream); }},
    {"rgba16", 8,
     [](const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream) { bmp::ToRgba16(s, d, n, stream); }},
};

// The largest picture's block (RGBA16, 128 MiB) on huge pages where the system
// gives them, every page touched; one for the whole run.
std::uint8_t* Block() {
  static std::uint8_t* const block = [] {
    constexpr std::size_t kBytes = 8 * kSide * kSide, kHuge = std::size_t{2} << 20;
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, kBytes));
    if (p == nullptr) std::abort();
#ifdef MADV_HUGEPAGE
    ::madvise(p, kBytes, MADV_HUGEPAGE);
#endif
    std::memset(p, 0, kBytes);
    return p;
  }();
  return block;
}

void BM_Convert(benchmark::State& state, const Conversion* c, int level, bool stream, std::size_t side) {
  if (bmp::LimitCpuLevel(level) != level) {
    state.SkipWithError("the processor lacks the instruction set");
    return;
  }
  alignas(64) static std::uint8_t row[4 * kSide];
  for (std::size_t i = 0; i < sizeof row; ++i) row[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  std::uint8_t* block = Block();
  const std::size_t stride = c->bytes * side;
  for (auto _ : state) {
    for (std::size_t r = 0; r < side; ++r) c->row(row, block + r * stride, side, stream);
    bmp::NonTemporalFence();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stride * side));
  bmp::LimitCpuLevel(kAllLevels);
}

}  // namespace

// The processor's level, and AVX2's, which processors without AVX-512 and valgrind use.
void RegisterConvertBenchmarks() {
  const int top = bmp::LimitCpuLevel(kAllLevels);
  std::vector<int> levels = {top};
  if (top > kAvx2) levels.push_back(kAvx2);
  for (const Conversion& c : kConversions)
    for (int level : levels) {
      const std::string name = std::string("Convert/") + c.name + "/" + kLevels[level];
      for (bool stream : {true, false})
        benchmark::RegisterBenchmark((name + (stream ? "/stream" : "/cached")).c_str(), BM_Convert, &c, level, stream,
                                     kSide)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.1);
      benchmark::RegisterBenchmark((name + "/cached/" + std::to_string(kSmallSide)).c_str(), BM_Convert, &c, level,
                                   false, kSmallSide)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.1);
    }
}

}  // namespace orl::bench
