#pragma once

// The switches the tests and benchmarks turn, and nothing else does. Each holds
// for the whole process until it is turned back.
#include <cstddef>
#include <cstdint>

#include <orlevane/bmp.h>

namespace orl::bmp {

// Holds the vector level (common/cpu_level.h) at `most` or below: 0 the plain
// loops, kAvx2 no wide vectors (the 512-bit row loops, run-length blocks and
// conversions are all left out), a high value the processor's own. Returns the
// level now in use: `most`, or the processor's if lower.
int LimitCpuLevel(int most) noexcept;

// Pictures of this many bytes in the caller's format or more are written with
// non-temporal stores (output/output.h); tests set a smaller size so that small
// pictures take that path too. 0 restores kNonTemporalBytes.
void SetNonTemporalBytes(std::uint64_t bytes) noexcept;

// The least a band of rows is given on a thread (parallel/threads.h); tests set a
// smaller one so that small pictures are split too. 0 restores kBandBytes.
void SetMinBandBytes(std::size_t bytes) noexcept;

// DecodeFile with the size of the pieces the file is read in chosen (tests use
// small ones).
Status DecodeFileInPieces(const char* filename, unsigned char** pixels, int* width, int* height, bool flip,
                          const DecodeOptions& options, std::size_t pieceBytes) noexcept;

// How many profiles this process has handed to Little CMS to open
// (output/profile.cpp). A profile over the limits of output/profile.h is judged
// from its bytes alone and never counted.
std::uint64_t ProfilesOpened() noexcept;

}  // namespace orl::bmp
