// PNG files written through libpng, a palette PNG for pictures of 256 colours or
// fewer. libpng reports errors by longjmp: the stage that can fail is a function of
// its own whose locals have no destructors to skip.

#include <bit>
#include <csetjmp>
#include <memory>

#include "png_common.h"

namespace orl::cli {
namespace {

using orl::bmp::PixelFormat;

// each pixel's index: a palette PNG is a third of the work to compress, and smaller.
struct Indexed {
  png_color colours[256] = {};
  int count = 0;
  std::vector<std::uint8_t> indices;  // a byte a pixel, rows top row first
};

bool IndexColours(const Picture& picture, Indexed& out) {
  const std::size_t channels = picture.format == PixelFormat::Rgb8 ? 3 : 4;
  const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  // Open addressing over 1024 slots: a slot holds colour + 1 (0: empty).
  std::uint32_t keys[1024] = {};
  std::uint8_t values[1024] = {};
  out.indices.resize(pixels);
  std::uint32_t last = 0xffffffff;
  std::uint8_t lastIndex = 0;
  const std::uint8_t* p = picture.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, p += channels) {
    const std::uint32_t colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    if (colour != last) {
      std::uint32_t slot = (colour * 2654435761u) >> 22;
      while (keys[slot] != 0 && keys[slot] != colour + 1) slot = (slot + 1) & 1023;
      if (keys[slot] == 0) {
        if (out.count == 256) return false;
        keys[slot] = colour + 1;
        values[slot] = static_cast<std::uint8_t>(out.count);
        out.colours[out.count] = {p[0], p[1], p[2]};
        ++out.count;
      }
      last = colour;
      lastIndex = values[slot];
    }
    out.indices[i] = lastIndex;
  }
  return true;
}

int IndexBits(int colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8; }

bool WriteAll(png_structp png, png_infop info, const Picture* picture, const Indexed* indexed, png_bytepp rows,
              int level) {
  if (setjmp(png_jmpbuf(png))) return false;
  const bool sixteen = picture->format == PixelFormat::Rgba16;
  const bool alpha = picture->HasAlphaChannel() && !picture->Opaque();
  const int depth = indexed != nullptr ? IndexBits(indexed->count) : sixteen ? 16 : 8;
  const int colour = indexed != nullptr ? PNG_COLOR_TYPE_PALETTE
                     : alpha            ? PNG_COLOR_TYPE_RGB_ALPHA
                                        : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height), depth,
               colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed != nullptr) {
    png_set_PLTE(png, info, indexed->colours, indexed->count);
    // Palette rows are best left unfiltered.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_set_compression_level(png, level);
  if (!picture->profile.empty()) {
    // The colours as the file stores them, with its profile. One that libpng finds
    // unfit for the picture is left out with a warning (a benign error here).
    png_set_benign_errors(png, 1);
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, picture->profile.data(),
                 static_cast<png_uint_32>(picture->profile.size()));
    png_set_benign_errors(png, 0);
  } else {
    // The decoder gives sRGB: embedded profiles are applied, everything else is taken as sRGB.
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  }
  if (picture->xPixelsPerMetre > 0 && picture->yPixelsPerMetre > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(picture->xPixelsPerMetre),
                 static_cast<png_uint_32>(picture->yPixelsPerMetre), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  if (sixteen) {
    if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
  }
  if (indexed != nullptr) {
    png_set_packing(png);  // a byte an index in memory, 1, 2 or 4 bits in the file
  } else if (picture->HasAlphaChannel() && !alpha) {
    // An alpha channel that is opaque everywhere is left out of the file.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Outcome WritePng(std::FILE* file, const Picture& picture, int level) {
  PngContext context;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return {Status::OutOfMemory, "libpng could not start"};
  }
  png_init_io(png, file);
  std::unique_ptr<Indexed> indexed;
  if (picture.format != PixelFormat::Rgba16 && picture.Opaque()) {
    indexed = std::make_unique<Indexed>();
    if (!IndexColours(picture, *indexed)) indexed.reset();
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
  const std::size_t stride = indexed != nullptr ? static_cast<std::size_t>(picture.width) : picture.Stride();
  std::uint8_t* first = indexed != nullptr ? indexed->indices.data() : const_cast<std::uint8_t*>(picture.pixels.data());
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = first + stride * y;
  const bool ok = WriteAll(png, info, &picture, indexed.get(), rows.data(), level);
  png_destroy_write_struct(&png, &info);
  if (!ok) return {Status::WriteFailed, std::string("PNG: ") + context.message};
  return {};
}

}  // namespace orl::cli
