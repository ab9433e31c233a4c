#pragma once

// The processor's vector instruction sets, probed once for the whole library: the
// row loops, the run-length loop, the conversions and the encoder's row packers
// all take their forms from the one level CpuLevel() gives.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORL_BMP_X86 1
#ifdef __SSE2__  // part of every x86-64 target: no run-time check
#define ORL_BMP_SSE2 1
#endif
// 256- and 512-bit vectors, chosen at run time. Not with GCC for Windows: it may
// spill them with aligned stores to a stack that the Windows x64 ABI aligns to
// 16 bytes only.
#if !(defined(_WIN32) && !defined(__clang__))
#define ORL_BMP_WIDE 1
#endif
#endif

namespace orl::bmp {

// The levels, each with those before it. AVX-512 is F and BW; VBMI adds its byte
// permutes, which the wide row loops and run-length blocks need.
enum CpuLevel : int { kPlain, kSse2, kSsse3, kAvx2, kAvx512, kAvx512Vbmi };

// The level in use: the processor's (kSsse3 at most in a build without 256- and
// 512-bit vectors), or lower where a test limits it (common/test_hooks.h).
int CpuLevelNow() noexcept;

// Whether the forms for 512-bit vectors with VBMI are in use.
inline bool WideVectors() noexcept { return CpuLevelNow() >= kAvx512Vbmi; }

}  // namespace orl::bmp
