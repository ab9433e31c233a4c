// JPEG files through libjpeg. libjpeg reports errors by longjmp, so the stage that can
// fail is a function of its own whose locals have no destructors to skip.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "picture.h"

namespace orl::cli {
namespace {

// Writes a picture to an open stdio stream as JPEG. WriteJpeg checks the size, chooses how rows
// are fed, allocates the row buffers and installs the error callbacks; Compress then makes the
// libjpeg calls that can fail. An error there goes through OnJpegError, which stores the text and
// jumps back into Compress, so that WriteJpeg sees false, frees the compressor and returns the
// message.
struct JpegErrors {
  // Must stay the first member: OnJpegError casts libjpeg's pointer to it back to the whole
  // struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

extern "C" void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Replaces libjpeg's own handler, so its warnings and traces do not reach standard error.
extern "C" void OnJpegMessage(j_common_ptr, int) {}

// Each row as 8-bit RGB, alpha flattened on the background: c a + b (1 - a).
void FlattenRow(const Picture& picture, std::int32_t y, std::uint32_t background, std::uint8_t* rgba,
                std::uint8_t* rgb) {
  picture.Rgba8Row(y, rgba);
  const std::uint32_t bg[3] = {background >> 16 & 0xff, background >> 8 & 0xff, background & 0xff};
  for (std::int32_t x = 0; x < picture.width; ++x, rgba += 4, rgb += 3) {
    const std::uint32_t a = rgba[3];
    // Adding 127 rounds to the nearest: 200 at alpha 128 on 255 gives (25600 + 32385 + 127) / 255
    // = 227. Alpha 255 returns the colour itself, alpha 0 the background.
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((rgba[c] * a + bg[c] * (255 - a) + 127) / 255);
  }
}

// How rows reach libjpeg: straight from the picture where its bytes are RGB or RGBX
// (libjpeg-turbo's extension), else flattened a row at a time.
enum class Feed { Rgb, Rgbx, Flatten };

bool Compress(jpeg_compress_struct* jpeg, JpegErrors* errors, std::FILE* file, const Picture* picture, Feed feed,
              int quality, std::uint32_t background, std::uint8_t* rgba, std::uint8_t* rgb) {
  // Set before jpeg_create_compress, which can fail too. After a jump no local is read, since
  // their values may be lost.
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(jpeg);
  jpeg_stdio_dest(jpeg, file);
  jpeg->image_width = static_cast<JDIMENSION>(picture->width);
  jpeg->image_height = static_cast<JDIMENSION>(picture->height);
  jpeg->input_components = feed == Feed::Rgbx ? 4 : 3;
#ifdef JCS_EXTENSIONS
  jpeg->in_color_space = feed == Feed::Rgbx ? JCS_EXT_RGBX : JCS_RGB;
#else
  jpeg->in_color_space = JCS_RGB;
#endif
  // Needs in_color_space set already, and resets the density, so the resolution is set after it.
  jpeg_set_defaults(jpeg);
  jpeg_set_quality(jpeg, quality, TRUE);
  if (picture->xPixelsPerMetre > 0 && picture->yPixelsPerMetre > 0) {
    jpeg->density_unit = 2;  // dots a centimetre
    // Metres to centimetres, rounded down: 3780 becomes 37. The cap keeps the value within the
    // 16-bit field.
    jpeg->X_density = static_cast<UINT16>(std::min(picture->xPixelsPerMetre / 100, 65535));
    jpeg->Y_density = static_cast<UINT16>(std::min(picture->yPixelsPerMetre / 100, 65535));
  }
  jpeg_start_compress(jpeg, TRUE);
  JSAMPROW row = rgb;
  for (std::int32_t y = 0; y < picture->height; ++y) {
    if (feed == Feed::Flatten) {
      FlattenRow(*picture, y, background, rgba, rgb);
    } else {
      // libjpeg's row type is not const, but the compressor only reads the row.
      row = const_cast<JSAMPROW>(picture->pixels.data() + picture->Stride() * static_cast<std::size_t>(y));
    }
    jpeg_write_scanlines(jpeg, &row, 1);
  }
  // Flushes the stream as well, so a late write error still jumps and gives false.
  jpeg_finish_compress(jpeg);
  return true;
}

}  // namespace

Outcome WriteJpeg(std::FILE* file, const Picture& picture, int quality, std::uint32_t background) {
  if (picture.width > JPEG_MAX_DIMENSION || picture.height > JPEG_MAX_DIMENSION) {
    return {Status::InvalidArgument, "JPEG holds at most " + std::to_string(JPEG_MAX_DIMENSION) +
                                         " pixels a side, not " + std::to_string(picture.width) + " x " +
                                         std::to_string(picture.height)};
  }
  const bool opaque = picture.Opaque();
  Feed feed = picture.format == orl::bmp::PixelFormat::Rgb8 ? Feed::Rgb : Feed::Flatten;
#ifdef JCS_EXTENSIONS
  if (picture.format == orl::bmp::PixelFormat::Rgba8 && opaque) feed = Feed::Rgbx;
#endif
  std::vector<std::uint8_t> rgba(feed == Feed::Flatten ? static_cast<std::size_t>(picture.width) * 4 : 0);
  std::vector<std::uint8_t> rgb(feed == Feed::Flatten ? static_cast<std::size_t>(picture.width) * 3 : 0);
  // Zeroed so that jpeg_destroy_compress finds nothing to free if creation itself failed.
  jpeg_compress_struct jpeg{};
  JpegErrors errors{};
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnJpegMessage;
  const bool ok = Compress(&jpeg, &errors, file, &picture, feed, quality, background, rgba.data(), rgb.data());
  jpeg_destroy_compress(&jpeg);
  if (!ok) return {Status::WriteFailed, std::string("JPEG: ") + errors.message};
  Outcome outcome;
  if (!opaque) {
    char note[64];
    std::snprintf(note, sizeof note, "alpha flattened on #%06x", static_cast<unsigned>(background & 0xffffff));
    outcome.note = note;
  }
  return outcome;
}

}  // namespace orl::cli
