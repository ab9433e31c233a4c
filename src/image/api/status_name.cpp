// The short English name of every status.
#include <orlevane/bmp.h>

namespace orl::bmp {

// Maps a status to a fixed string, which Decoder::Impl::Record uses as the message when no fuller
// reason was left.
const char* StatusName(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::CannotOpen: return "cannot open";
    case Status::Truncated: return "truncated";
    case Status::NotBmp: return "not a BMP file";
    case Status::BadHeader: return "bad header";
    case Status::BadData: return "bad pixel data";
    case Status::Unsupported: return "unsupported";
    case Status::TooLarge: return "too large";
    case Status::OutOfMemory: return "out of memory";
    case Status::BufferTooSmall: return "buffer too small";
    case Status::InvalidArgument: return "invalid argument";
    case Status::TooManyColours: return "too many colours";
    case Status::WriteFailed: return "write failed";
    case Status::Stopped: return "stopped";
  }
  // Reached by a value outside the enumerators above; without a default label, compilers can warn
  // when a new status has no name.
  return "unknown";
}

}  // namespace orl::bmp
