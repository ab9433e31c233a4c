// The encoder's C interface: the options translated, then the C++ encoder.
#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include <cstdlib>

#include "capi/c_enums.h"
#include "common/reason.h"
#include "encode/encoder.h"
#include "encode/message.h"

namespace {

using orl::bmp::Kind;
using orl::bmp::PixelFormat;
using orl::bmp::Status;

using orl::bmp::capi::InRange;
using orl::bmp::capi::RawValue;

// A null pointer gives the C++ defaults, so callers may leave the options out. The kind is cast
// without a test, so Known has to pass first, as it does in each entry point below.
orl::bmp::EncodeOptions Translate(const orl_bmp_encode_options* c) {
  orl::bmp::EncodeOptions o;
  if (c == nullptr) return o;
  o.kind = static_cast<Kind>(RawValue(c->kind));
  // Flags from C count as true for any value but 0, so 1 and -1 mean the same.
  o.topDown = c->top_down != 0;
  o.xPixelsPerMetre = c->x_pixels_per_metre;
  o.yPixelsPerMetre = c->y_pixels_per_metre;
  o.iccProfile = c->icc_profile;
  o.iccProfileSize = c->icc_profile_size;
  o.intent = c->intent;
  o.dib = c->dib != 0;
  return o;
}

// An enum value from C may be anything: only the listed ones pass.
bool Known(const orl_bmp_encode_options* c, const orl_bmp_format& format) {
  // The kind is read only when there are options. The two bounds close their enums: an enumerator
  // added after one is refused until the bound here, and in Unknown for the format, moves with it.
  return InRange(format, ORL_BMP_RGBA16) && (c == nullptr || InRange(c->kind, ORL_BMP_KIND_PAL2));
}

// The refusal of an unknown enum value, with its reason for orl_bmp_encode_message.
orl_bmp_status Unknown(const orl_bmp_encode_options* c, const orl_bmp_format& format) {
  // Fail keeps a reason already recorded, so the encode is started before Fail is called and
  // finished with the status it returns.
  orl::bmp::StartEncode();
  // Known gives a single answer, so the format is tested again to tell which value was bad. With a
  // good format the kind was at fault, and c cannot be null, since Known passes null options. If
  // both are bad, the format is named.
  const bool badFormat = !InRange(format, ORL_BMP_RGBA16);
  return static_cast<orl_bmp_status>(orl::bmp::FinishEncode(
      orl::bmp::Fail(Status::InvalidArgument, badFormat ? "an unknown pixel format (%lld)" : "an unknown kind of file (%lld)",
                     badFormat ? RawValue(format) : RawValue(c->kind))));
}

// malloc(0) may return null, which would look like a lack of memory, so one byte is asked for
// instead. Release and orl_bmp_free must stay the match of this allocator.
void* Allocate(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }
void Release(void* p) { std::free(p); }

}  // namespace

extern "C" {

// Sets each field that Translate reads, so an uninitialised struct is ready for use afterwards. A
// field added to one belongs in the other.
void orl_bmp_default_encode_options(orl_bmp_encode_options* options) {
  if (options == nullptr) return;
  options->kind = ORL_BMP_KIND_AUTO;
  options->top_down = 0;
  // 2835 pixels a metre times 0.0254 is about 72 pixels an inch.
  options->x_pixels_per_metre = 2835;
  options->y_pixels_per_metre = 2835;
  options->icc_profile = nullptr;
  options->icc_profile_size = 0;
  options->intent = 4;
  options->dib = 0;
}

orl_bmp_status orl_bmp_encode_file(const char* filename_utf8, const void* pixels, ptrdiff_t stride, int32_t width,
                                   int32_t height, orl_bmp_format format, const orl_bmp_encode_options* options) {
  // Tested before the casts below, so a refusal touches neither the file nor the pixels.
  if (!Known(options, format)) return Unknown(options, format);
  return static_cast<orl_bmp_status>(orl::bmp::EncodeFile(filename_utf8, pixels, stride, width, height,
                                                          static_cast<PixelFormat>(RawValue(format)),
                                                          Translate(options)));
}

orl_bmp_status orl_bmp_encode_memory(void** out, size_t* out_size, const void* pixels, ptrdiff_t stride,
                                     int32_t width, int32_t height, orl_bmp_format format,
                                     const orl_bmp_encode_options* options) {
  if (!Known(options, format)) return Unknown(options, format);
  // The block comes from Allocate, so the caller gives it back through orl_bmp_free.
  return static_cast<orl_bmp_status>(orl::bmp::EncodeBlock(out, out_size, pixels, stride, width, height,
                                                           static_cast<PixelFormat>(RawValue(format)),
                                                           Translate(options), Allocate, Release));
}

// Null is fine, as for free. A caller linked to another C runtime could not use its own free on
// this block.
void orl_bmp_free(void* block) { std::free(block); }

orl_bmp_status orl_bmp_encode_indexed_file(const char* filename_utf8, const void* indices, ptrdiff_t stride,
                                           int32_t width, int32_t height, const uint8_t* palette_rgba, uint32_t count,
                                           const orl_bmp_encode_options* options) {
  // Indices have no format argument, so a listed one stands in and only the kind is really tested.
  // Unknown needs the same one, or it would blame the format.
  if (!Known(options, ORL_BMP_RGBA8)) return Unknown(options, ORL_BMP_RGBA8);
  return static_cast<orl_bmp_status>(
      orl::bmp::EncodeIndexedFile(filename_utf8, indices, stride, width, height, palette_rgba, count, Translate(options)));
}

orl_bmp_status orl_bmp_encode_indexed_memory(void** out, size_t* out_size, const void* indices, ptrdiff_t stride,
                                             int32_t width, int32_t height, const uint8_t* palette_rgba,
                                             uint32_t count, const orl_bmp_encode_options* options) {
  if (!Known(options, ORL_BMP_RGBA8)) return Unknown(options, ORL_BMP_RGBA8);
  const orl::bmp::GivenPalette given{palette_rgba, count};
  return static_cast<orl_bmp_status>(orl::bmp::EncodeBlock(out, out_size, indices, stride, width, height,
                                                           PixelFormat::Index8, Translate(options), Allocate,
                                                           Release, &given));
}

orl_bmp_status orl_bmp_encode_stream(orl_bmp_write_fn write, void* user, const void* pixels, ptrdiff_t stride,
                                     int32_t width, int32_t height, orl_bmp_format format,
                                     const orl_bmp_encode_options* options) {
  if (!Known(options, format)) return Unknown(options, format);
  // Encode is not reached from here, so this refusal starts and finishes the encode itself.
  if (write == nullptr) {
    orl::bmp::StartEncode();
    return static_cast<orl_bmp_status>(
        orl::bmp::FinishEncode(orl::bmp::Fail(Status::InvalidArgument, "no write function: a null pointer")));
  }
  // Each piece goes to the caller's function whole, or the encode fails.
  class Callback final : public orl::bmp::Writer {
   public:
    Callback(orl_bmp_write_fn fn, void* user) : fn_(fn), user_(user) {}
    // A short count is a failure, not a cue to send the rest: 4000 taken of 4096 gives false. An
    // exception thrown by the function ends the program, because Write is noexcept.
    bool Write(const void* data, std::size_t n) noexcept override { return fn_(user_, data, n) == n; }

   private:
    orl_bmp_write_fn fn_;
    void* user_;
  } writer(write, user);
  return static_cast<orl_bmp_status>(orl::bmp::Encode(writer, pixels, stride, width, height,
                                                      static_cast<PixelFormat>(RawValue(format)), Translate(options)));
}

const char* orl_bmp_encode_message(void) { return orl::bmp::EncodeMessage(); }

}  // extern "C"
