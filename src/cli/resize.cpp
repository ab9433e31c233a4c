// An icon's sizes: pictures resampled by stb_image_resize (Debian's libstb-dev), in
// linear light and weighted by alpha, so that transparent pixels give no colour to
// their neighbours and dark edges do not darken.

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "icon.h"

namespace orl::cli {
namespace {

// Rows of output a band: few enough that a 256-pixel size spreads over the cores,
// enough that the rows of input a band shares with its neighbours (the filter's
// reach, two rows of output on each side) and the filter weights it computes again
// stay a small part of its work.
constexpr int kBandRows = 32;

}  // namespace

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

Outcome ResizeAll(const std::vector<ResizeJob>& jobs, unsigned threads) {
  // Each output in bands of rows, each band resampled on its own from the rows of
  // the input it needs; the bands do not depend on the number of threads.
  struct Band {
    const ResizeJob* job;
    int first, end;
  };
  std::vector<Band> bands;
  for (const ResizeJob& job : jobs) {
    Picture& out = *job.out;
    out = Picture{};
    out.width = job.width;
    out.height = job.height;
    out.format = PixelFormat::Rgba8;
    out.pixels.resize(static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height) * 4);
    for (int y = 0; y < job.height; y += kBandRows) bands.push_back({&job, y, std::min(job.height, y + kBandRows)});
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i = next++; i < bands.size(); i = next++) {
      const Band& b = bands[i];
      const Picture& in = *b.job->in;
      const float h = static_cast<float>(b.job->height);
      std::uint8_t* rows = b.job->out->pixels.data() + static_cast<std::size_t>(b.first) * b.job->width * 4;
      const int done = stbir_resize_region(
          in.pixels.data(), in.width, in.height, static_cast<int>(in.Stride()), rows, b.job->width, b.end - b.first,
          b.job->width * 4, STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
          STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr, 0.0f, static_cast<float>(b.first) / h, 1.0f,
          static_cast<float>(b.end) / h);
      if (done == 0) failed = true;
    }
  };
  std::vector<std::thread> pool;
  const std::size_t count = std::min<std::size_t>(std::max(threads, 1u), bands.size());
  for (std::size_t t = 1; t < count; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failed) return {Status::OutOfMemory, "no memory to resample the pictures"};
  return {};
}

}  // namespace orl::cli
