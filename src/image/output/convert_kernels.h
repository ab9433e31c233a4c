#pragma once

// The vector loops of the row conversions (bmp_convert_x86.cpp and
// bmp_convert_avx512.cpp), each for the instruction set its name gives; the
// caller checks that the processor has it. Each loop that returns a count
// converts that many pixels from the start of the row, writes nothing past their
// bytes, and leaves the rest to the caller.
#include <cstddef>
#include <cstdint>

#include "bmp_rows.h"

#ifdef ORL_BMP_X86
namespace orl::bmp::simd {

// SSE2.
std::size_t ToGrey8Sse2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgba16Sse2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
// In place, from the end: returns the pixels left at the start of the row.
std::size_t ToRgba16InPlaceSse2(std::uint8_t* p, std::size_t n);
std::size_t Premultiply8Sse2(std::uint8_t* p, std::size_t n);
// `lines` 64-byte lines to a d aligned to 64 bytes, with streaming stores.
void StreamLinesSse2(const std::uint8_t* s, std::uint8_t* d, std::size_t lines);

// SSSE3. SwapRedBlue works in place too (s == d).
std::size_t SwapRedBlueSsse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgb8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr);

// AVX2.
std::size_t SwapRedBlueAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgb8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr);
std::size_t ToGrey8Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
std::size_t ToRgba16Avx2(const std::uint8_t* s, std::uint8_t* d, std::size_t n);
void StreamLinesAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t lines);

// AVX-512 F and BW: whole rows, with `stream` as the conversions in bmp_output.h.
void ToGrey8Avx512(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream);
void StreamLinesAvx512(const std::uint8_t* s, std::uint8_t* d, std::size_t lines);

// AVX-512 F, BW and VBMI: whole rows, as above. SwapRedBlue works in place too
// when not streaming.
void SwapRedBlueVbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream);
void ToRgb8Vbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool bgr, bool stream);
void ToRgba16Vbmi(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream);

}  // namespace orl::bmp::simd
#endif
