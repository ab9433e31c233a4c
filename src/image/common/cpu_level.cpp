// The processor's level, probed on first use; a test may hold it lower.
#include "common/cpu_level.h"

#include <algorithm>
#include <atomic>

#include "common/test_hooks.h"

namespace orl::bmp {
namespace {

// Climbs from the lowest level and stops at the first missing set, so a level implies those below
// it: AVX-512 F without BW gives kAvx2.
int ProcessorLevel() noexcept {
#ifdef ORL_BMP_X86
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("sse2")) return kPlain;
  if (!__builtin_cpu_supports("ssse3")) return kSse2;
#ifndef ORL_BMP_WIDE
  return kSsse3;
#else
  if (!__builtin_cpu_supports("avx2")) return kSsse3;
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) return kAvx2;
  if (!__builtin_cpu_supports("avx512vbmi")) return kAvx512;
  return kAvx512Vbmi;
#endif
#else
  return kPlain;
#endif
}

int Probed() noexcept {
  // A local static is initialised once, even when threads race to it.
  static const int level = ProcessorLevel();
  return level;
}

// Starts at the top level, so the minimum leaves the probed one unchanged.
std::atomic<int> g_limit{kAvx512Vbmi};

}  // namespace

int CpuLevelNow() noexcept { return std::min(Probed(), g_limit.load(std::memory_order_relaxed)); }

int LimitCpuLevel(int most) noexcept {
  g_limit.store(most, std::memory_order_relaxed);
  return CpuLevelNow();
}

}  // namespace orl::bmp
