#pragma once

// What the C interface shares: its enums are the C++ ones, value for value, and
// a value a C caller stored is read as the integer it is.
#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include <cstring>
#include <type_traits>

namespace orl::bmp::capi {

static_assert(static_cast<int>(Status::InvalidArgument) == ORL_BMP_INVALID_ARGUMENT &&
              static_cast<int>(Status::TooManyColours) == ORL_BMP_TOO_MANY_COLOURS &&
              static_cast<int>(Status::WriteFailed) == ORL_BMP_WRITE_FAILED);
static_assert(static_cast<int>(PixelFormat::Rgba16) == ORL_BMP_RGBA16 &&
              static_cast<int>(PixelFormat::Index8) == ORL_BMP_INDEX8);
static_assert(static_cast<int>(Status::Stopped) == ORL_BMP_STOPPED);
static_assert(static_cast<int>(Colour::AsStored) == ORL_BMP_COLOUR_AS_STORED);
static_assert(static_cast<int>(Alpha::Premultiplied) == ORL_BMP_ALPHA_PREMULTIPLIED);
static_assert(static_cast<int>(Kind::Auto) == ORL_BMP_KIND_AUTO && static_cast<int>(Kind::Pal1) == ORL_BMP_KIND_PAL1 &&
              static_cast<int>(Kind::Pal4) == ORL_BMP_KIND_PAL4 && static_cast<int>(Kind::Pal8) == ORL_BMP_KIND_PAL8 &&
              static_cast<int>(Kind::Rle4) == ORL_BMP_KIND_RLE4 && static_cast<int>(Kind::Rle8) == ORL_BMP_KIND_RLE8 &&
              static_cast<int>(Kind::Rgb555) == ORL_BMP_KIND_RGB555 &&
              static_cast<int>(Kind::Rgb565) == ORL_BMP_KIND_RGB565 &&
              static_cast<int>(Kind::Rgb24) == ORL_BMP_KIND_RGB24 && static_cast<int>(Kind::Rgb32) == ORL_BMP_KIND_RGB32 &&
              static_cast<int>(Kind::Rgba32) == ORL_BMP_KIND_RGBA32 && static_cast<int>(Kind::Pal2) == ORL_BMP_KIND_PAL2);
static_assert(static_cast<int>(EntryKind::Auto) == ORL_BMP_ENTRY_AUTO &&
              static_cast<int>(EntryKind::Bmp) == ORL_BMP_ENTRY_BMP &&
              static_cast<int>(EntryKind::Png) == ORL_BMP_ENTRY_PNG);

// The value a C caller stored in an enum field, read as its underlying integer: C
// lets any int through, which C++ may not load as the enum itself.
template <typename Enum>
long long RawValue(const Enum& e) {
  std::underlying_type_t<Enum> v;
  std::memcpy(&v, &e, sizeof v);
  return static_cast<long long>(v);
}

// Whether a C value is one of the enum's, 0 to `last`.
template <typename Enum>
bool InRange(const Enum& e, long long last) {
  const long long v = RawValue(e);
  return v >= 0 && v <= last;
}

}  // namespace orl::bmp::capi
