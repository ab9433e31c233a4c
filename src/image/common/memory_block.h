#pragma once

#include <cstddef>
#include <cstdint>

namespace orl::bmp {

// A new[] block of `bytes`, null when it cannot be had. With `hugePages`, where the
// platform can, the block's whole 2 MiB pages are advised for huge pages before
// anything is written (fewer page faults; the contents are the same either way).
std::uint8_t* NewBlock(std::size_t bytes, bool hugePages) noexcept;

}  // namespace orl::bmp
