// An icon's PNG entry: the picture as 8-bit RGBA rows, written by libpng's
// simplified interface into memory (no setjmp here; a failure is its result).
#include <cstring>
#include <memory>
#include <new>

#include "common/reason.h"
#include "encode/icon_encoder.h"
#include "output/convert.h"

#if ORLEVANE_WITH_PNG
#include <png.h>
#endif

namespace orl::bmp {

bool CanWritePng() noexcept { return ORLEVANE_WITH_PNG != 0; }

#if ORLEVANE_WITH_PNG

Status EncodePngStream(const Picture& picture, std::vector<std::uint8_t>& out) noexcept {
  const auto width = static_cast<std::uint64_t>(picture.width);
  const auto height = static_cast<std::uint64_t>(picture.height);
  const std::uint64_t rowBytes = width * 4;
  const std::uint64_t raw = (rowBytes + 1) * height;
  // Deflate's stored blocks cost 5 bytes in 65535; the chunks around them a few
  // hundred. A picture whose stream could pass this is refused before any work.
  const std::uint64_t bound = raw + raw / 1024 + 4096;
  if (bound > SIZE_MAX / 2) return Fail(Status::TooLarge, "a PNG entry of %llu x %llu pixels",
                                         static_cast<unsigned long long>(width),
                                         static_cast<unsigned long long>(height));
  std::unique_ptr<std::uint8_t[]> rgba(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rowBytes * height)]);
  if (!rgba) return Fail(Status::OutOfMemory, "no memory for a PNG entry's rows");
  for (std::uint64_t y = 0; y < height; ++y)
    ToRgba8(picture.format, picture.Row(static_cast<std::int32_t>(y)), static_cast<std::size_t>(width),
            rgba.get() + y * rowBytes);
  try {
    out.resize(static_cast<std::size_t>(bound));
  } catch (...) {
    return Fail(Status::OutOfMemory, "no memory for a PNG stream of up to %llu bytes",
                static_cast<unsigned long long>(bound));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = out.size();
  const int ok = png_image_write_to_memory(&image, out.data(), &size, 0, rgba.get(),
                                           static_cast<png_int_32>(width * 4), nullptr);
  const bool failed = ok == 0 || size > out.size();
  if (failed) Fail(Status::OutOfMemory, "libpng: %s", image.message);
  png_image_free(&image);
  if (failed) return Status::OutOfMemory;
  out.resize(size);
  return Status::Ok;
}

#else

Status EncodePngStream(const Picture&, std::vector<std::uint8_t>&) noexcept {
  return Fail(Status::Unsupported, "this build writes no PNG entries");
}

#endif

}  // namespace orl::bmp
