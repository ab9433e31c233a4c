// Pixel data that is a whole PNG picture (compression 5), decoded by libpng's
// simplified interface, which reports errors as results and keeps its setjmp
// inside the library; JPEG streams are in bmp_jpeg.cpp. A build without libpng
// refuses the kind.
#include <algorithm>
#include <cstring>
#include <memory>

#include "bmp_format.h"

#if ORLEVANE_WITH_PNG
#include <png.h>
#endif

namespace orl::bmp {
namespace {

// How each kind of stream begins and ends.
struct Marks {
  const std::uint8_t* start;
  std::size_t startSize;
  const std::uint8_t* end;
  std::size_t endSize;
};
[[maybe_unused]] constexpr std::uint8_t kPngStart[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The IEND chunk: length 0, its type and its CRC.
[[maybe_unused]] constexpr std::uint8_t kPngEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
[[maybe_unused]] constexpr Marks kPngMarks = {kPngStart, sizeof kPngStart, kPngEnd, sizeof kPngEnd};

// The picture a stream gives must be the header's, and within the caller's limit.
[[maybe_unused]] Status CheckSize(const Header& h, std::uint64_t width, std::uint64_t height) {
  if (width * height > h.maxPixels) return Status::TooLarge;
  if (width != static_cast<std::uint64_t>(h.width) || height != static_cast<std::uint64_t>(h.height))
    return Status::BadHeader;
  return Status::Ok;
}

// A stream the codec could not decode: cut short when it begins as the kind's
// streams do (or is empty) but lacks their end, damaged or something else otherwise.
[[maybe_unused]] Status Failure(const std::uint8_t* stream, std::size_t length, const Marks& marks) {
  const std::size_t begun = std::min(length, marks.startSize);
  const bool starts = std::memcmp(stream, marks.start, begun) == 0;
  const bool ends = length >= marks.endSize && std::memcmp(stream + length - marks.endSize, marks.end, marks.endSize) == 0;
  return starts && !ends ? Status::Truncated : Status::BadHeader;
}

// The codecs take the rows top row first from the lowest address, with a flag or a
// negative stride when the top row lies at the highest.
[[maybe_unused]] std::uint8_t* LowestRow(const RowTarget& target) {
  return target.step >= 0 ? target.first : target.Row(target.height - 1);
}

}  // namespace

bool CanDecode(Layout format) {
  switch (format) {
    case Layout::Jpeg: return ORLEVANE_WITH_JPEG != 0;
    case Layout::Png: return ORLEVANE_WITH_PNG != 0;
    default: return true;
  }
}

#if ORLEVANE_WITH_PNG

namespace {

struct PngImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

}  // namespace

Status DecodePng(const Header& header, const std::uint8_t* stream, std::size_t length, const RowTarget& target) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Frees what libpng holds on every path; on a failure libpng has already done so.
  const std::unique_ptr<png_image, PngImageFree> release(&image);
  if (!PngCostBounded(stream, length)) return Status::TooLarge;
  if (!png_image_begin_read_from_memory(&image, stream, length)) return Failure(stream, length, kPngMarks);
  if (Status s = CheckSize(header, image.width, image.height); s != Status::Ok) return s;
  // A warning so far is about a chunk before the image data (text, a profile,
  // gamma, transparency) that libpng has dropped as damaged or over its limits: the
  // picture is read as if it were not there. From here on a warning is about the
  // image data itself.
  image.warning_or_error = 0;
  image.message[0] = '\0';

  // Grey, palette, 16-bit and alpha pictures all come out as 8-bit RGBA. 16-bit
  // samples without gamma information are taken as sRGB, as 8-bit ones are.
  image.format = PNG_FORMAT_RGBA;
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  const std::uint64_t rowComponents = std::uint64_t{image.width} * 4;
  if (rowComponents > INT32_MAX) return Status::TooLarge;
  const auto stride = static_cast<png_int_32>(rowComponents);
  if (!png_image_finish_read(&image, nullptr, LowestRow(target), target.step < 0 ? -stride : stride, nullptr) ||
      (image.warning_or_error & PNG_IMAGE_WARNING) != 0)
    return Failure(stream, length, kPngMarks);
  // libpng stops after the image data; a stream cut after it still lacks its end.
  if (std::search(stream, stream + length, kPngEnd, kPngEnd + sizeof kPngEnd) == stream + length)
    return Failure(stream, length, kPngMarks);

  // The picture is opaque: the stream's alpha is dropped, its colours kept as stored.
  for (int r = 0; r < target.height; ++r) {
    std::uint8_t* row = target.Row(r);
    for (int x = 0; x < target.width; ++x) row[4 * x + 3] = 255;
  }
  return Status::Ok;
}

#else

Status DecodePng(const Header&, const std::uint8_t*, std::size_t, const RowTarget&) { return Status::Unsupported; }

#endif

}  // namespace orl::bmp
