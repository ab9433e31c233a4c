// The C interface: a thin layer over orl::bmp::Decoder.
#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include <new>

#include "capi/c_enums.h"
#include "decode/warnings.h"

namespace bmp = orl::bmp;

// Gives C callers the decoder through an opaque handle that owns one C++ Decoder. The open calls
// create the handle, the others translate their arguments, forward to the Decoder inside and turn
// its status back into the C enum, and orl_bmp_close ends it. A null handle stands for failed
// allocation: calls that return a status answer ORL_BMP_OUT_OF_MEMORY for it, so a caller may skip
// the check after opening and meet the error at its next call. Progress, warnings and messages are
// read from the same Decoder that did the work.
struct orl_bmp_decoder {
  bmp::Decoder decoder;
};

namespace {

using bmp::capi::InRange;
using bmp::capi::RawValue;

// A plain cast is enough because c_enums.h asserts at compile time that the enums agree; a status
// added to one must get the same value in the other.
orl_bmp_status ToC(bmp::Status s) { return static_cast<orl_bmp_status>(s); }

// Takes the decoder by value and moves it into the handle, so when there is no memory it is
// destroyed here and nothing leaks. Its state is not looked at: null means only that the handle
// could not be allocated.
orl_bmp_decoder* Wrap(bmp::Decoder decoder) {
  auto* d = new (std::nothrow) orl_bmp_decoder;
  if (d != nullptr) d->decoder = std::move(decoder);
  return d;
}

void ToC(const bmp::Info& in, orl_bmp_info& out) {
  out.width = in.width;
  out.height = in.height;
  out.top_down = in.topDown;
  out.header_size = in.headerSize;
  out.bit_count = in.bitCount;
  out.compression = in.compression;
  out.kind = in.kind;
  out.palette_entries = in.paletteEntries;
  for (int i = 0; i < 4; ++i) out.masks[i] = in.masks[i];
  out.has_alpha = in.hasAlpha;
  out.x_pixels_per_metre = in.xPixelsPerMetre;
  out.y_pixels_per_metre = in.yPixelsPerMetre;
  out.colour_space = in.colourSpace;
  out.intent = in.intent;
  out.profile_size = in.profileSize;
  out.data_offset = in.dataOffset;
  out.data_size = in.dataSize;
  out.container = in.container;
  out.images = in.images;
  out.hotspot_x = in.hotspotX;
  out.hotspot_y = in.hotspotY;
  out.delay_ms = in.delayMs;
}

// The options a C caller gave; null gives the defaults.
bmp::DecodeOptions Translate(const orl_bmp_options* options) {
  bmp::DecodeOptions o;
  if (options != nullptr) {
    o.maxPixels = options->max_pixels;
    // Read through RawValue because C may have stored an int that is no enumerator. The number is
    // passed on unchanged, not clamped, so a bad one reaches the Decoder as it is.
    o.format = static_cast<bmp::PixelFormat>(RawValue(options->format));
    o.alpha = static_cast<bmp::Alpha>(RawValue(options->alpha));
    // Any nonzero int counts as true: 2 gives the same as 1.
    o.topRowFirst = options->top_row_first != 0;
    o.hugePages = options->huge_pages != 0;
    o.threads = options->threads;
    o.imageIndex = options->image_index;
    o.colour = static_cast<bmp::Colour>(RawValue(options->colour));
  }
  return o;
}

}  // namespace

extern "C" {

// Only max_pixels and top_row_first follow DecodeOptions; the rest are literals. A default changed
// there must be repeated here, or null options, which Translate turns into the C++ defaults, would
// decode differently from options filled in by this call.
void orl_bmp_default_options(orl_bmp_options* options) {
  if (options == nullptr) return;
  const bmp::DecodeOptions defaults;
  options->max_pixels = defaults.maxPixels;
  options->format = ORL_BMP_RGBA8;
  options->alpha = ORL_BMP_ALPHA_OPAQUE;
  options->top_row_first = defaults.topRowFirst ? 1 : 0;
  options->huge_pages = 1;
  options->threads = 1;
  options->image_index = -1;
  options->colour = ORL_BMP_COLOUR_SRGB;
}

orl_bmp_decoder* orl_bmp_open_memory(const void* data, size_t size) {
  return Wrap(bmp::Decoder::OpenMemory(data, size));
}

orl_bmp_decoder* orl_bmp_open_file(const char* filename_utf8) { return Wrap(bmp::Decoder::OpenFile(filename_utf8)); }

orl_bmp_decoder* orl_bmp_open_stream(orl_bmp_read_fn read, void* user) {
  return Wrap(bmp::Decoder::OpenStream(read, user));
}

orl_bmp_status orl_bmp_read_info(orl_bmp_decoder* d, orl_bmp_info* info) {
  return orl_bmp_read_image_info(d, -1, info);
}

orl_bmp_status orl_bmp_read_image_info(orl_bmp_decoder* d, int index, orl_bmp_info* info) {
  if (d == nullptr) return ORL_BMP_OUT_OF_MEMORY;
  if (info == nullptr) return ORL_BMP_INVALID_ARGUMENT;
  bmp::Info i;
  const bmp::Status s = d->decoder.ReadImageInfo(index, i);
  // The caller's struct is written only on success; after a failure it holds what it held before.
  if (s == bmp::Status::Ok) ToC(i, *info);
  return ToC(s);
}

size_t orl_bmp_min_stride(int32_t width, orl_bmp_format format) {
  // There is no status to return, so an unknown format gives 0: any value below 0 or above
  // ORL_BMP_INDEX8 stops here before the cast.
  if (!InRange(format, ORL_BMP_INDEX8)) return 0;
  return bmp::MinStride(width, static_cast<bmp::PixelFormat>(RawValue(format)));
}

orl_bmp_status orl_bmp_decode(orl_bmp_decoder* d, const orl_bmp_options* options, void* pixels, ptrdiff_t stride,
                              size_t bytes) {
  if (d == nullptr) return ORL_BMP_OUT_OF_MEMORY;
  return ToC(d->decoder.Decode(Translate(options), pixels, stride, bytes));
}

orl_bmp_status orl_bmp_decoded_size(orl_bmp_decoder* d, const orl_bmp_options* options, size_t* bytes) {
  if (d == nullptr) return ORL_BMP_OUT_OF_MEMORY;
  if (bytes == nullptr) return ORL_BMP_INVALID_ARGUMENT;
  return ToC(d->decoder.DecodedSize(Translate(options), *bytes));
}

const char* orl_bmp_message(const orl_bmp_decoder* d) { return d == nullptr ? "" : d->decoder.Message(); }

uint32_t orl_bmp_warnings(const orl_bmp_decoder* d) { return d == nullptr ? 0 : d->decoder.Warnings(); }

const char* orl_bmp_warning_name(uint32_t bit) { return bmp::WarningName(bit); }

const char* orl_bmp_status_name(orl_bmp_status status) {
  return bmp::StatusName(static_cast<bmp::Status>(RawValue(status)));
}

void orl_bmp_close(orl_bmp_decoder* d) { delete d; }

orl_bmp_status orl_bmp_decode_rows(orl_bmp_decoder* d, const orl_bmp_options* options, orl_bmp_row_fn row,
                                   void* user) {
  if (d == nullptr) return ORL_BMP_OUT_OF_MEMORY;
  return ToC(d->decoder.DecodeRows(Translate(options), row, user));
}

int32_t orl_bmp_rows_decoded(const orl_bmp_decoder* d) { return d == nullptr ? 0 : d->decoder.RowsDecoded(); }

orl_bmp_status orl_bmp_read_palette(orl_bmp_decoder* d, uint8_t* rgba, uint32_t capacity, uint32_t* count) {
  if (d == nullptr) return ORL_BMP_OUT_OF_MEMORY;
  // Checked here because *count is bound to a reference below; rgba and capacity go on unchecked.
  if (count == nullptr) return ORL_BMP_INVALID_ARGUMENT;
  return ToC(d->decoder.ReadPalette(rgba, capacity, *count));
}

orl_bmp_status orl_bmp_read_profile(orl_bmp_decoder* d, void* bytes, size_t capacity, size_t* size) {
  if (d == nullptr) return ORL_BMP_OUT_OF_MEMORY;
  if (size == nullptr) return ORL_BMP_INVALID_ARGUMENT;
  return ToC(d->decoder.ReadProfile(bytes, capacity, *size));
}

}  // extern "C"
