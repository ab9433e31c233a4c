// Pixel data that is a whole PNG picture (compression 5), decoded by libpng's
// simplified interface, which reports errors as results and keeps its setjmp
// inside the library; JPEG streams are in decode/jpeg.cpp. A build without libpng
// refuses the kind.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/bmp_constants.h"
#include "common/reason.h"
#include "decode/embedded.h"
#include "decode/row_decoders.h"

#if ORLEVANE_WITH_PNG
#include <png.h>
#endif

namespace orl::bmp {
namespace {

// How each kind of stream begins and ends.
struct Marks {
  const char* name;
  const std::uint8_t* start;
  std::size_t startSize;
  const std::uint8_t* end;
  std::size_t endSize;
};
// The IEND chunk: length 0, its type and its CRC.
[[maybe_unused]] constexpr std::uint8_t kPngEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
[[maybe_unused]] constexpr Marks kPngMarks = {"PNG", kPngSignature, sizeof kPngSignature, kPngEnd, sizeof kPngEnd};

// A stream the codec could not decode: cut short when it begins as the kind's
// streams do (or is empty) but lacks their end, damaged or something else otherwise.
[[maybe_unused]] Status Failure(const std::uint8_t* stream, std::size_t length, const Marks& marks) {
  const std::size_t begun = std::min(length, marks.startSize);
  const bool starts = std::memcmp(stream, marks.start, begun) == 0;
  const bool ends = length >= marks.endSize && std::memcmp(stream + length - marks.endSize, marks.end, marks.endSize) == 0;
  if (starts && !ends) return Fail(Status::Truncated, "the %s stream of %zu bytes lacks its end", marks.name, length);
  return Fail(Status::BadHeader, "the %s stream of %zu bytes cannot be decoded", marks.name, length);
}

// The codecs take the rows top row first from the lowest address, with a flag or a
// negative stride when the top row lies at the highest.
[[maybe_unused]] std::uint8_t* LowestRow(const RowTarget& target) {
  return target.step >= 0 ? target.first : target.Row(target.height - 1);
}

// The codecs decode the whole picture at once: into the target's rows where they
// lie in place, else into a block of RGBA8 rows handed over one at a time. Every
// row is then reported complete.
template <typename Decode>
[[maybe_unused]] Status DecodeWhole(const RowTarget& target, Decode decode) {
  std::unique_ptr<std::uint8_t[]> block;
  RowTarget whole = target;
  if (!target.InPlace()) {
    const std::size_t rowBytes = static_cast<std::size_t>(target.width) * 4;
    block.reset(new (std::nothrow) std::uint8_t[rowBytes * static_cast<std::size_t>(target.height)]);
    if (!block) return Fail(Status::OutOfMemory, "no memory for the embedded picture");
    whole.first = block.get();
    whole.step = static_cast<std::ptrdiff_t>(rowBytes);
    whole.scratch = nullptr;
  }
  if (Status s = decode(whole); s != Status::Ok) return s;
  for (int r = 0; r < target.height; ++r) {
    if (block) std::memcpy(target.Row(r), whole.Row(r), static_cast<std::size_t>(target.width) * 4);
    target.Done(r);
    if (target.Stopped()) return Status::Stopped;
  }
  return Status::Ok;
}

}  // namespace

#if ORLEVANE_WITH_PNG

namespace {

struct PngImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

Status DecodePngWhole(const Header& header, const std::uint8_t* stream, std::size_t length,
                      const RowTarget& target) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Frees what libpng holds on every path; on a failure libpng has already done so.
  const std::unique_ptr<png_image, PngImageFree> release(&image);
  if (Status s = CheckPngChunks(stream, length); s != Status::Ok)
    return s == Status::Truncated ? Failure(stream, length, kPngMarks) : s;
  if (!png_image_begin_read_from_memory(&image, stream, length)) return Failure(stream, length, kPngMarks);
  if (Status s = CheckEmbeddedSize(header, image.width, image.height); s != Status::Ok) return s;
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
  // The rows' stride, in components of one byte.
  const std::uint64_t span = static_cast<std::uint64_t>(target.step < 0 ? -target.step : target.step);
  if (span > INT32_MAX) return Fail(Status::TooLarge, "rows of %llu bytes", static_cast<unsigned long long>(span));
  const auto stride = static_cast<png_int_32>(span);
  if (!png_image_finish_read(&image, nullptr, LowestRow(target), target.step < 0 ? -stride : stride, nullptr) ||
      (image.warning_or_error & PNG_IMAGE_WARNING) != 0)
    return Failure(stream, length, kPngMarks);
  // libpng stops after the image data; a stream cut after it still lacks its end.
  if (std::search(stream, stream + length, kPngEnd, kPngEnd + sizeof kPngEnd) == stream + length)
    return Failure(stream, length, kPngMarks);

  // Unless the file's alpha is kept, the picture is opaque: the stream's alpha is
  // dropped, its colours kept as stored.
  if (!target.fileAlpha) {
    for (int r = 0; r < target.height; ++r) {
      std::uint8_t* row = target.Row(r);
      for (int x = 0; x < target.width; ++x) row[4 * x + 3] = 255;
    }
  }
  return Status::Ok;
}

}  // namespace

Status DecodePng(const Header& header, const std::uint8_t* stream, std::size_t length, const RowTarget& target) {
  return DecodeWhole(target, [&](const RowTarget& whole) { return DecodePngWhole(header, stream, length, whole); });
}

#else

Status DecodePng(const Header&, const std::uint8_t*, std::size_t, const RowTarget&) { return Status::Unsupported; }

#endif

}  // namespace orl::bmp
