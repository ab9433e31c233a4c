// The library's own version, from the header it was built with.
#include <orlevane/bmp.h>

namespace orl::bmp {

unsigned Version() noexcept {
  return ORLEVANE_VERSION_MAJOR * 10000u + ORLEVANE_VERSION_MINOR * 100u + ORLEVANE_VERSION_PATCH;
}

}  // namespace orl::bmp
