// WebP files through libwebp: lossless by default, lossy at a quality; alpha kept.

#include <webp/encode.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "picture.h"

namespace orl::cli {
namespace {

// libwebp calls this for each piece of output; returning 0 makes WebPEncode fail with
// VP8_ENC_ERROR_BAD_WRITE.
extern "C" int WriteToFile(const std::uint8_t* data, size_t size, const WebPPicture* picture) {
  return std::fwrite(data, 1, size, static_cast<std::FILE*>(picture->custom_ptr)) == size ? 1 : 0;
}

const char* EncodeError(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "no memory for the encoder";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP holds at most 16383 pixels a side";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the picture is too large for lossy WebP at this quality";
    case VP8_ENC_ERROR_BAD_WRITE: return "the output cannot be written";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than WebP allows (4 GiB)";
    default: return "the encoder failed";
  }
}

// The picture as libwebp takes it: RGB or RGBA bytes, 8 bits a channel.
bool Import(WebPPicture& out, const Picture& picture, bool alpha) {
  const int width = picture.width;
  // Rows already in a layout libwebp reads are imported straight from the picture, its stride
  // stepping over any padding.
  if (picture.format == orl::bmp::PixelFormat::Rgb8) {
    return WebPPictureImportRGB(&out, picture.pixels.data(), static_cast<int>(picture.Stride())) != 0;
  }
  if (picture.format == orl::bmp::PixelFormat::Rgba8) {
    // The RGBX import ignores the fourth byte, so the result is opaque whatever the pixels hold
    // there.
    return (alpha ? WebPPictureImportRGBA(&out, picture.pixels.data(), static_cast<int>(picture.Stride()))
                  : WebPPictureImportRGBX(&out, picture.pixels.data(), static_cast<int>(picture.Stride()))) != 0;
  }
  // Other formats are converted row by row into a packed copy, 4 bytes a pixel: 100 x 50 takes
  // rows of 400 bytes, 20000 in all. The size_t casts keep the products out of int.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(picture.height));
  for (std::int32_t y = 0; y < picture.height; ++y) {
    picture.Rgba8Row(y, rgba.data() + static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(y));
  }
  return (alpha ? WebPPictureImportRGBA(&out, rgba.data(), width * 4)
                : WebPPictureImportRGBX(&out, rgba.data(), width * 4)) != 0;
}

}  // namespace

// A negative quality selects lossless. The caller keeps ownership of `file` and must flush or
// close it, since a success here may leave bytes in the stdio buffer.
Outcome WriteWebp(std::FILE* file, const Picture& picture, int quality, unsigned threads) {
  // Checked before any import; it also keeps the int stride `width * 4` in Import to at most
  // 65532.
  if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
    return {Status::InvalidArgument, "WebP holds at most 16383 pixels a side, not " + std::to_string(picture.width) +
                                         " x " + std::to_string(picture.height)};
  }
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) return {Status::InvalidArgument, "WebP: the library's version differs"};
  const bool lossless = quality < 0;
  config.lossless = lossless ? 1 : 0;
  // In lossless mode this sets the effort spent on compression, not the loss.
  config.quality = lossless ? 75.0f : static_cast<float>(quality);
  config.exact = lossless ? 1 : 0;  // lossless: colours under transparent pixels kept too
  config.thread_level = threads > 1 ? 1 : 0;
  WebPPicture out;
  if (WebPPictureInit(&out) == 0) return {Status::InvalidArgument, "WebP: the library's version differs"};
  // Must be set before Import, which reads it to choose between storing ARGB and converting to
  // YUV; the conversion would lose colour.
  out.use_argb = lossless ? 1 : 0;
  out.width = picture.width;
  out.height = picture.height;
  out.writer = WriteToFile;
  out.custom_ptr = file;
  // An alpha channel whose pixels are all opaque is dropped, as it would carry nothing.
  const bool alpha = picture.HasAlphaChannel() && !picture.Opaque();
  Outcome outcome;
  if (!Import(out, picture, alpha)) {
    outcome = {Status::OutOfMemory, "WebP: no memory for the picture"};
  } else if (WebPEncode(&config, &out) == 0) {
    std::string message = std::string("WebP: ") + EncodeError(out.error_code);
    // errno is still the one from the failed fwrite in WriteToFile, so it is read before the
    // cleanup below.
    if (out.error_code == VP8_ENC_ERROR_BAD_WRITE) message += std::string(": ") + std::strerror(errno);
    outcome = {out.error_code == VP8_ENC_ERROR_BAD_WRITE ? Status::WriteFailed : Status::InvalidArgument, message};
  }
  // Failed imports and encodes come through here too, so the pixel memory libwebp allocated is
  // released on each of these paths.
  WebPPictureFree(&out);
  return outcome;
}

}  // namespace orl::cli
