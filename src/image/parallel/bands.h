#pragma once

// Decoding in bands of rows on several threads: uncompressed rows, and run-length
// streams once a first pass has found where each band starts.
#include <cstddef>

#include <orlevane/bmp.h>

#include "decode/header.h"
#include "decode/palette.h"
#include "output/output.h"

namespace orl::bmp {

class Source;

// Decodes the uncompressed rows at the header's data offset into the rows of `plan`
// in bands of consecutive rows, one a job, on at most `threads` threads. Each band
// reads through a source of its own (Source::Share) and converts its rows through an
// output of its own; with one band (a stream, a source that cannot be shared) this
// is the decode on one thread. The pixels are byte for byte those of one thread, and
// a failure is the one a single thread meets first: the first failing band's, with
// its reason. No profile: a picture with one stays on one thread. `wide` and `bgra`
// as Output::Prepare takes them; the palette is in the order the rows are written.
Status DecodeBands(const Header& header, Source& source, std::size_t stride, const Palette& palette,
                   const OutputPlan& plan, bool wide, bool bgra, bool fileAlpha, unsigned threads,
                   std::size_t pieceBytes) noexcept;

// A run-length stream decoded the same way: one pass follows the stream without
// writing to find where each band starts in it, then each band decodes its rows
// from there. False (and nothing written) when the stream ends before its last row
// or there is no memory: one thread then decodes it. Else `status` is the decode's.
bool DecodeRleBands(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                    const OutputPlan& plan, bool wide, bool bgra, bool fileAlpha, unsigned threads,
                    Status& status) noexcept;

}  // namespace orl::bmp
