#pragma once

// The vector kernels of the row conversions (output/convert_<isa>.cpp), each for
// the instruction set its name gives; output/convert.cpp calls the ones the
// vector level has. Each kernel that returns a count converts that many pixels
// from the start of the row, writes nothing past their bytes, and leaves the rest
// to the caller.
#include <cstddef>
#include <cstdint>

#include "common/cpu_level.h"

#ifdef ORL_BMP_X86
namespace orl::bmp::simd {

// SSE2.
std::size_t ToGrey8Sse2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgba16Sse2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
// In place, from the end: returns the pixels left at the start of the row.
std::size_t ToRgba16InPlaceSse2(std::uint8_t* p, std::size_t n);
std::size_t Premultiply8Sse2(std::uint8_t* p, std::size_t n);
// `lines` 64-byte lines to a d aligned to 64 bytes, with non-temporal stores.
void NonTemporalLinesSse2(const std::uint8_t* s, std::uint8_t* d, std::size_t lines);

// SSSE3: byte shuffles. SwapRedBlue works in place too (s == d).
std::size_t SwapRedBlueSsse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgb8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToBgr8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t RgbaToBgr0Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t BgraToBgr0Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t Rgb8ToBgr8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n);

// AVX2.
std::size_t SwapRedBlueAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgb8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToBgr8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToGrey8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgba16Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
void NonTemporalLinesAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t lines);

// AVX-512 F and BW: whole rows, with `nonTemporal` as in output/convert.h.
void ToGrey8Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nonTemporal);
void NonTemporalLinesAvx512(const std::uint8_t* s, std::uint8_t* d, std::size_t lines);

// AVX-512 F, BW and VBMI: whole rows, as above. SwapRedBlue works in place too
// when not non-temporal.
void SwapRedBlueVbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nonTemporal);
void ToRgb8Vbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr, bool nonTemporal);
void ToRgba16Vbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool nonTemporal);

}  // namespace orl::bmp::simd
#endif
