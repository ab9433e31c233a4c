// The encoder's C interface: the options translated, then the C++ encoder.
#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "bmp_encode.h"
#include "bmp_format.h"

namespace {

using orl::bmp::Kind;
using orl::bmp::PixelFormat;
using orl::bmp::Status;

// Translate casts the C kind number straight to Kind, so the two enums must agree value for value.
// A number that drifts on either side stops the build here instead of selecting another kind of
// file.
static_assert(static_cast<int>(Kind::Auto) == ORL_BMP_KIND_AUTO && static_cast<int>(Kind::Pal1) == ORL_BMP_KIND_PAL1 &&
              static_cast<int>(Kind::Pal4) == ORL_BMP_KIND_PAL4 && static_cast<int>(Kind::Pal8) == ORL_BMP_KIND_PAL8 &&
              static_cast<int>(Kind::Rle4) == ORL_BMP_KIND_RLE4 && static_cast<int>(Kind::Rle8) == ORL_BMP_KIND_RLE8 &&
              static_cast<int>(Kind::Rgb555) == ORL_BMP_KIND_RGB555 &&
              static_cast<int>(Kind::Rgb565) == ORL_BMP_KIND_RGB565 &&
              static_cast<int>(Kind::Rgb24) == ORL_BMP_KIND_RGB24 && static_cast<int>(Kind::Rgb32) == ORL_BMP_KIND_RGB32 &&
              static_cast<int>(Kind::Rgba32) == ORL_BMP_KIND_RGBA32);
// Statuses travel the other way, from C++ to C, by the plain casts in the functions below, so
// their numbers must match as well.
static_assert(static_cast<int>(Status::TooManyColours) == ORL_BMP_TOO_MANY_COLOURS &&
              static_cast<int>(Status::WriteFailed) == ORL_BMP_WRITE_FAILED);

// The value a C caller stored in an enum field, read as its bytes: a value outside
// the enum is no C++ enum value to load.
template <typename Enum>
unsigned RawValue(const Enum& e) {
  // The copy goes into the enum's underlying integer type, which has the enum's size and can hold
  // whatever bits the caller left there.
  std::underlying_type_t<Enum> v;
  std::memcpy(&v, &e, sizeof v);
  // Where the underlying type is signed, a negative value wraps round to a huge unsigned one, so
  // the upper bounds in Known refuse it without a second test.
  return static_cast<unsigned>(v);
}

// Null options give a default-constructed EncodeOptions. Both callers run Known first, so the cast
// to Kind below only sees numbers up to ORL_BMP_KIND_RGBA32.
orl::bmp::EncodeOptions Translate(const orl_bmp_encode_options* c) {
  orl::bmp::EncodeOptions o;
  if (c == nullptr) return o;
  o.kind = static_cast<Kind>(RawValue(c->kind));
  o.topDown = c->top_down != 0;
  o.xPixelsPerMetre = c->x_pixels_per_metre;
  o.yPixelsPerMetre = c->y_pixels_per_metre;
  o.iccProfile = c->icc_profile;
  o.iccProfileSize = c->icc_profile_size;
  o.intent = c->intent;
  return o;
}

// An enum value from C may be anything: only the listed ones pass.
bool Known(const orl_bmp_encode_options* c, const orl_bmp_format& format) {
  // ORL_BMP_RGBA16 is taken as the highest pixel format: a format numbered above it is refused
  // until this bound is raised, both here and in Unknown.
  if (RawValue(format) > static_cast<unsigned>(ORL_BMP_RGBA16)) return false;
  return c == nullptr || RawValue(c->kind) <= static_cast<unsigned>(ORL_BMP_KIND_RGBA32);
}

// The refusal of an unknown enum value, with its reason for orl_bmp_encode_message.
orl_bmp_status Unknown(const orl_bmp_encode_options* c, const orl_bmp_format& format) {
  // This refusal comes before EncodeFile or EncodeBlock is entered, so the start and finish calls
  // are made here around Fail.
  orl::bmp::StartEncode();
  // Known says only that something was wrong, so the format is tested again. If it is good, the
  // kind was at fault and c cannot be null, because Known accepts null options with a good format;
  // that makes reading c->kind below valid.
  const bool badFormat = RawValue(format) > static_cast<unsigned>(ORL_BMP_RGBA16);
  return static_cast<orl_bmp_status>(orl::bmp::FinishEncode(
      orl::bmp::Fail(Status::InvalidArgument, badFormat ? "an unknown pixel format (%u)" : "an unknown kind of file (%u)",
                     badFormat ? RawValue(format) : RawValue(c->kind))));
}

// malloc(0) may return null, which would look like a failed allocation; asking for at least one
// byte keeps null for real failures.
void* Allocate(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }
void Release(void* p) { std::free(p); }

}  // namespace

extern "C" {

void orl_bmp_default_encode_options(orl_bmp_encode_options* options) {
  if (options == nullptr) return;
  options->kind = ORL_BMP_KIND_AUTO;
  options->top_down = 0;
  // 2835 pixels per metre comes to about 72 per inch: 2835 * 0.0254 = 72.009.
  options->x_pixels_per_metre = 2835;
  options->y_pixels_per_metre = 2835;
  options->icc_profile = nullptr;
  options->icc_profile_size = 0;
  options->intent = 4;
}

orl_bmp_status orl_bmp_encode_file(const char* filename_utf8, const void* pixels, ptrdiff_t stride, int32_t width,
                                   int32_t height, orl_bmp_format format, const orl_bmp_encode_options* options) {
  if (!Known(options, format)) return Unknown(options, format);
  return static_cast<orl_bmp_status>(orl::bmp::EncodeFile(filename_utf8, pixels, stride, width, height,
                                                          static_cast<PixelFormat>(RawValue(format)),
                                                          Translate(options)));
}

// Passing Allocate and Release makes the block a malloc one, which the caller later gives back
// through orl_bmp_free.
orl_bmp_status orl_bmp_encode_memory(void** out, size_t* out_size, const void* pixels, ptrdiff_t stride,
                                     int32_t width, int32_t height, orl_bmp_format format,
                                     const orl_bmp_encode_options* options) {
  if (!Known(options, format)) return Unknown(options, format);
  return static_cast<orl_bmp_status>(orl::bmp::EncodeBlock(out, out_size, pixels, stride, width, height,
                                                           static_cast<PixelFormat>(RawValue(format)),
                                                           Translate(options), Allocate, Release));
}

// This must stay the counterpart of Allocate. A null block is accepted, since free ignores it.
void orl_bmp_free(void* block) { std::free(block); }

}  // extern "C"
