// Binary PPM (P6) and PAM (P7) files: a text header, then the samples row by row, top
// row first, 16-bit samples with the high byte first.

#include <cerrno>
#include <cstring>
#include <string>

#include "picture.h"

namespace orl::cli {
namespace {

using orl::bmp::PixelFormat;

// The samples of each row, `channels` of the picture's (3 or 4) kept, in the file's
// byte order.
Outcome WriteSamples(std::FILE* file, const Picture& picture, int channels) {
  // Must pick the same formats as MaxValue does, since the maximum in the header tells a reader
  // whether a sample takes one byte or two.
  const bool wide = picture.format == PixelFormat::Rgba16;
  const int inChannels = picture.format == PixelFormat::Rgb8 ? 3 : 4;
  const std::size_t sampleBytes = wide ? 2 : 1;
  // One output row, filled again for each y. A 16-bit picture 5 pixels wide written with 3
  // channels needs 5 * 3 * 2 = 30 bytes.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(channels) *
                                sampleBytes);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = picture.pixels.data() + picture.Stride() * static_cast<std::size_t>(y);
    std::uint8_t* out = row.data();
    // Rows of 8-bit samples with no channel to leave out already have the file's layout, so they
    // are written straight from the picture. The const_cast only lets both cases share `out`;
    // fwrite does not change the bytes.
    if (!wide && channels == inChannels) {
      out = const_cast<std::uint8_t*>(in);
    } else {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        for (int c = 0; c < channels; ++c) {
          // The step from pixel to pixel uses the picture's channel count on the input side and
          // the file's on the output side. With 4 channels in and 3 out, pixel 2 is read from
          // sample 8 and written at sample 6, so its alpha is passed over.
          const std::size_t at = static_cast<std::size_t>(x * inChannels + c) * sampleBytes;
          std::uint8_t* to = row.data() + static_cast<std::size_t>(x * channels + c) * sampleBytes;
          if (!wide) {
            to[0] = in[at];
          } else {
            // Samples lie in the machine's own byte order. Taking the value apart by shifts gives
            // the high byte first on either kind of machine: 0x1234 is written as 0x12, 0x34.
            std::uint16_t v = 0;
            std::memcpy(&v, in + at, 2);
            to[0] = static_cast<std::uint8_t>(v >> 8);
            to[1] = static_cast<std::uint8_t>(v);
          }
        }
      }
    }
    // A short count is the sign of failure. A success here may still leave bytes in the stream's
    // buffer, so an error can also come up when the stream is flushed or closed.
    if (std::fwrite(out, 1, row.size(), file) != row.size()) {
      return {Status::WriteFailed, std::string("the output cannot be written: ") + std::strerror(errno)};
    }
  }
  return {};
}

Outcome WriteHeader(std::FILE* file, const std::string& header) {
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    return {Status::WriteFailed, std::string("the output cannot be written: ") + std::strerror(errno)};
  }
  return {};
}

const char* MaxValue(const Picture& picture) { return picture.format == PixelFormat::Rgba16 ? "65535" : "255"; }

}  // namespace

// Alpha is left out, not blended in: colours are written as they stand, even under transparent
// pixels. The note is set only when some pixel is not opaque.
Outcome WritePpm(std::FILE* file, const Picture& picture) {
  const std::string header = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n" +
                             MaxValue(picture) + "\n";
  Outcome outcome = WriteHeader(file, header);
  if (outcome.ok()) outcome = WriteSamples(file, picture, 3);
  if (outcome.ok() && !picture.Opaque()) outcome.note = "alpha dropped (PPM has none)";
  return outcome;
}

Outcome WritePam(std::FILE* file, const Picture& picture) {
  // Header and samples both follow this one value, so DEPTH always agrees with the channels
  // written. A four-channel picture whose pixels are all opaque becomes a plain RGB file.
  const bool alpha = picture.HasAlphaChannel() && !picture.Opaque();
  const std::string header = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                             std::to_string(picture.height) + "\nDEPTH " + (alpha ? "4" : "3") + "\nMAXVAL " +
                             MaxValue(picture) + "\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  Outcome outcome = WriteHeader(file, header);
  if (outcome.ok()) outcome = WriteSamples(file, picture, alpha ? 4 : 3);
  return outcome;
}

}  // namespace orl::cli
