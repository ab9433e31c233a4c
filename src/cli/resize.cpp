// An icon's sizes: pictures resampled by stb_image_resize (Debian's libstb-dev), in
// linear light and weighted by alpha, so that transparent pixels give no colour to
// their neighbours and dark edges do not darken.

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

#include <cstring>

#include "icon.h"

namespace orl::cli {

using orl::bmp::PixelFormat;

Picture AsRgba8(const Picture& in) {
  if (in.format == PixelFormat::Rgba8) return in;
  Picture out;
  out.width = in.width;
  out.height = in.height;
  out.format = PixelFormat::Rgba8;
  out.xPixelsPerMetre = in.xPixelsPerMetre;
  out.yPixelsPerMetre = in.yPixelsPerMetre;
  const std::size_t pixels = static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height);
  out.pixels.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* d = &out.pixels[4 * i];
    if (in.format == PixelFormat::Rgb8) {
      std::memcpy(d, &in.pixels[3 * i], 3);
      d[3] = 255;
    } else {  // 16 bits a sample in native byte order
      for (int c = 0; c < 4; ++c) {
        std::uint16_t v;
        std::memcpy(&v, &in.pixels[8 * i + 2 * static_cast<std::size_t>(c)], 2);
        d[c] = static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
      }
    }
  }
  return out;
}

Outcome Resize(const Picture& in, int width, int height, Picture& out) {
  out = Picture{};
  out.width = width;
  out.height = height;
  out.format = PixelFormat::Rgba8;
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const int done = stbir_resize_uint8_srgb(in.pixels.data(), in.width, in.height, static_cast<int>(in.Stride()),
                                           out.pixels.data(), width, height, width * 4, 4, 3, 0);
  if (done == 0) return {Status::OutOfMemory, "no memory to resize the picture to " + std::to_string(width) + " x " +
                                                  std::to_string(height)};
  return {};
}

}  // namespace orl::cli
