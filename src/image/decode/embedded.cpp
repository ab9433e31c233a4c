// What embedded JPEG and PNG streams share: whether this build reads them, and
// their picture against the header's.
#include "common/reason.h"
#include "decode/embedded.h"
#include "decode/row_decoders.h"

namespace orl::bmp {

Status CheckEmbeddedSize(const Header& h, std::uint64_t width, std::uint64_t height) {
  if (width * height > h.maxPixels)
    return Fail(Status::TooLarge, "the embedded picture of %llu x %llu pixels is more than accepted",
                static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
  if (width != static_cast<std::uint64_t>(h.width) || height != static_cast<std::uint64_t>(h.height))
    return Fail(Status::BadHeader, "the embedded picture is %llu x %llu pixels, the header says %d x %d",
                static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), h.width, h.height);
  return Status::Ok;
}

bool CanDecode(Layout layout) {
  switch (layout) {
    case Layout::Jpeg: return ORLEVANE_WITH_JPEG != 0;
    case Layout::Png: return ORLEVANE_WITH_PNG != 0;
    default: return true;
  }
}

}  // namespace orl::bmp
