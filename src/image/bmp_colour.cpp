// Embedded colour profiles.
#include "bmp_format.h"

namespace orl::bmp {

void ConvertToSrgb(const Header&, const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t) {}

}  // namespace orl::bmp
