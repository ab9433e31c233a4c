#pragma once

// What a file breaks of the format's rules without the decoder refusing it (the
// ORL_BMP_WARN_* bits of <orlevane/bmp_c.h>): found from the headers and, where the
// source can be read again, by following the pixel data once more. The decode itself
// neither looks for them nor changes for them.
#include <cstdint>

#include "decode/header.h"

namespace orl::bmp {

class Source;

// The warnings of the parsed picture in `source`. `fileHeader`: the source begins
// with a BMP file's 14-byte header (not a DIB or an icon's entry). `followData`: the
// pixel data may be read (a file or a block in memory, not a stream).
std::uint32_t FindWarnings(Source& source, const Parsed& parsed, bool fileHeader, bool followData) noexcept;

// "planes", "rle-overrun", ...; null for a bit that names no warning.
const char* WarningName(std::uint32_t bit) noexcept;

}  // namespace orl::bmp
