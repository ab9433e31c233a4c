// PNG files read through libpng. libpng reports errors by longjmp, so each stage that
// can fail is a function of its own whose locals have no destructors to skip; what
// it fills belongs to the caller.

#include <bit>
#include <csetjmp>
#include <cstring>
#include <limits>

#include "png_common.h"

namespace orl::cli {

// Decodes a PNG from a ByteSource into a Picture, or reports its header and, on request, whether
// the whole stream decodes. ReadPng and InspectPng start libpng with StartRead, run their stages
// in order and destroy the read struct before returning. A PngContext shared with the callbacks
// carries the reason for a failure out to them. OnPngError does not return: it jumps to the latest
// setjmp, so each stage sets its own before its first libpng call, or the jump would land in a
// function that has already ended.
extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  if (context->message[0] == '\0') std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

// Given to libpng so that warnings are dropped; with a null handler it would print them to stderr.
extern "C" void OnPngWarning(png_structp, png_const_charp) {}

namespace {

using orl::bmp::PixelFormat;

// libpng counts on exactly n bytes, so a short read must leave through png_error, which does not
// return. The flags are set before it, as the callers turn them into the status after the jump.
extern "C" void ReadFromSource(png_structp png, png_bytep into, size_t n) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (context->source->Read(into, n) == n) return;
  if (context->source->failed) {
    context->readError = true;
    png_error(png, "the file cannot be read");
  }
  context->truncated = true;
  png_error(png, "the PNG file ends early");
}

struct PngShape {
  png_uint_32 width = 0, height = 0;
  PixelFormat format = PixelFormat::Rgba8;
  std::size_t rowBytes = 0;
  std::int32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
};

// PNG densities are unsigned: 3000000000 would turn negative in a plain cast and look like an
// unknown density; here it becomes 2147483647.
std::int32_t ClampPerMetre(png_uint_32 value) {
  return static_cast<std::int32_t>(std::min<png_uint_32>(value, std::numeric_limits<std::int32_t>::max()));
}

// The header, and the transforms that turn any PNG into 8-bit RGB or RGBA, or 16-bit
// RGBA in native byte order.
bool ReadHeader(png_structp png, png_infop info, PngShape* shape) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if (depth == 16) {
    if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
    // A Picture has no 16-bit RGB format, so an opaque fourth sample is added to make the pixels
    // Rgba16.
    if (!alpha) png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
    shape->format = PixelFormat::Rgba16;
  } else {
    shape->format = alpha ? PixelFormat::Rgba8 : PixelFormat::Rgb8;
  }
  png_set_interlace_handling(png);
  // Applies the transforms to info, so the row size read below is the output's: 100 pixels of
  // 4-bit palette indices are 50 bytes in the file but 300 as Rgb8. It must follow the png_set
  // calls above.
  png_read_update_info(png, info);
  shape->width = width;
  shape->height = height;
  shape->rowBytes = png_get_rowbytes(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // With any other unit the two numbers give only the pixel's shape, so the densities stay 0, not
  // known.
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    shape->xPixelsPerMetre = ClampPerMetre(x);
    shape->yPixelsPerMetre = ClampPerMetre(y);
  }
  return true;
}

// The header's fields, as they are in the file.
bool ReadDescription(png_structp png, png_infop info, PngInfo* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  png_get_IHDR(png, info, &width, &height, &out->bitDepth, &out->colourType, &out->interlace, nullptr, nullptr);
  out->width = width;
  out->height = height;
  out->channels = png_get_channels(png, info);
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &out->paletteEntries) == 0) out->paletteEntries = 0;
  out->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  // Only a palette's tRNS lists an alpha for each entry; for grey or RGB it names one transparent
  // colour.
  if (out->paletteEntries > 0 && out->transparency) png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
  out->palette.resize(static_cast<std::size_t>(out->paletteEntries) * 4);
  for (int i = 0; i < out->paletteEntries; ++i) {
    std::uint8_t* entry = out->palette.data() + 4 * i;
    entry[0] = palette[i].red;
    entry[1] = palette[i].green;
    entry[2] = palette[i].blue;
    // The tRNS list may be shorter than the palette: with 3 values for 16 entries, entries 3 to 15
    // are opaque.
    entry[3] = i < alphaCount ? alpha[i] : 255;
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    out->xPixelsPerMetre = ClampPerMetre(x);
    out->yPixelsPerMetre = ClampPerMetre(y);
  }
  out->srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
  out->iccProfile = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
  out->gamma = png_get_valid(png, info, PNG_INFO_gAMA) != 0;
  return true;
}

// Every row of every pass into one row's buffer, then the chunks after the picture.
bool ReadEveryRow(png_structp png, png_infop info, const PngInfo* shape, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  for (int pass = 0; pass < passes; ++pass) {
    // Each row overwrites the one before, since only errors matter here. An interlaced file takes
    // 7 passes over the full height.
    for (png_uint_32 y = 0; y < shape->height; ++y) png_read_row(png, row, nullptr);
  }
  png_read_end(png, info);
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // A fault after the last row fails the picture too, although its pixels are all in by then.
  png_read_end(png, info);
  return true;
}

// A read struct and its info over the context's source, within the size limits;
// false (nothing left to free) when libpng cannot start.
bool StartRead(PngContext& context, png_structp& png, png_infop& info) {
  png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
  info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    // Serves both failures: it frees a struct whose info could not be made and does nothing for a
    // null one.
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &context, ReadFromSource);
  // At most 16777216 pixels a side, so the casts to int32 in ReadPng cannot overflow.
  png_set_user_limits(png, 1u << 24, 1u << 24);
  return true;
}

}  // namespace

Outcome ReadPng(ByteSource& source, const ReadOptions& options, Picture& picture) {
  PngContext context;
  context.source = &source;
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!StartRead(context, png, info)) return {Status::OutOfMemory, "libpng could not start"};

  // Frees libpng's structs, so nothing may use them afterwards; the message lives in context and
  // survives. The flags from ReadFromSource outrank the status passed in, so a file cut short is
  // reported as Truncated and not as BadData.
  auto failed = [&](Status status) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (context.readError) status = Status::CannotOpen;
    if (context.truncated) status = Status::Truncated;
    return Outcome{status, std::string("PNG: ") + context.message};
  };
  PngShape shape;
  if (!ReadHeader(png, info, &shape)) return failed(Status::BadData);
  // Multiplied in 64 bits: two sides of 65536 give 4294967296, which would wrap to 0 in 32 bits
  // and pass the test.
  if (std::uint64_t{shape.width} * shape.height > orl::bmp::kMaxPixels) {
    std::snprintf(context.message, sizeof context.message, "%u x %u pixels, more than the %llu accepted",
                  static_cast<unsigned>(shape.width), static_cast<unsigned>(shape.height),
                  static_cast<unsigned long long>(orl::bmp::kMaxPixels));
    return failed(Status::TooLarge);
  }
  picture.width = static_cast<std::int32_t>(shape.width);
  picture.height = static_cast<std::int32_t>(shape.height);
  picture.format = shape.format;
  picture.xPixelsPerMetre = shape.xPixelsPerMetre;
  picture.yPixelsPerMetre = shape.yPixelsPerMetre;
  const std::size_t stride = picture.Stride();
  TakeShare(options, stride * shape.height, std::uint64_t{shape.width} * shape.height, picture);
  // The row pointers below are a stride apart and libpng writes rowBytes at each, so a longer row
  // would run into the next one and, at the last, past the block.
  if (stride != shape.rowBytes) {
    std::snprintf(context.message, sizeof context.message, "unexpected row size %zu", shape.rowBytes);
    return failed(Status::BadData);
  }
  std::vector<png_bytep> rows;
  try {
    PixelBlock(picture.pixels, stride * shape.height);
    rows.resize(shape.height);
  } catch (const std::bad_alloc&) {
    std::snprintf(context.message, sizeof context.message, "no memory for %u x %u pixels",
                  static_cast<unsigned>(shape.width), static_cast<unsigned>(shape.height));
    return failed(Status::OutOfMemory);
  }
  for (png_uint_32 y = 0; y < shape.height; ++y) rows[y] = picture.pixels.data() + stride * y;
  if (!ReadRows(png, info, rows.data())) return failed(Status::BadData);
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}

Outcome InspectPng(ByteSource& source, PngInfo& out, bool validate) {
  PngContext context;
  context.source = &source;
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!StartRead(context, png, info)) return {Status::OutOfMemory, "libpng could not start"};
  Outcome outcome;
  std::vector<png_byte> row;
  if (!ReadDescription(png, info, &out)) {
    // The empty message marks an error that libpng reported; its text and final status are filled
    // in from context at the end.
    outcome = {Status::BadData, ""};
  } else if (validate && std::uint64_t{out.width} * out.height > orl::bmp::kMaxPixels) {
    outcome = {Status::TooLarge, "PNG: " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                                     " pixels, more than the " + std::to_string(orl::bmp::kMaxPixels) + " accepted"};
  } else if (validate) {
    try {
      // No format transforms are set on this path, so the size of a row as stored is also what
      // ReadEveryRow needs.
      row.resize(png_get_rowbytes(png, info));
    } catch (const std::bad_alloc&) {
      outcome = {Status::OutOfMemory, "no memory for a row"};
    }
    if (outcome.ok() && !ReadEveryRow(png, info, &out, row.data())) outcome = {Status::BadData, ""};
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (outcome.ok() || !outcome.message.empty()) return outcome;
  if (context.readError) outcome.status = Status::CannotOpen;
  if (context.truncated) outcome.status = Status::Truncated;
  outcome.message = std::string("PNG: ") + context.message;
  return outcome;
}

}  // namespace orl::cli
