#pragma once

// JPEG and PNG streams and ICC profiles made with the codec libraries, and the BMP
// files that carry them: compression 4 or 5 with the stream as the pixel data, and
// a 124-byte header whose colour space "MBED" points at a profile after the pixels.
// Each part is there when the build reads it (ORLEVANE_WITH_JPEG, _PNG, _LCMS).

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bmp_builder.h"

#if ORLEVANE_WITH_JPEG
#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers
#include <cstdlib>

#include <jpeglib.h>
#endif
#if ORLEVANE_WITH_PNG
#include <png.h>
#include <zlib.h>
#endif
#if ORLEVANE_WITH_LCMS
#include <lcms2.h>
#endif

namespace orl::test {

inline constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // "MBED"
inline constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // "LINK"

// An RGBA picture, top row first.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* At(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Blocks of 8 x 8 pixels, each one flat colour that differs in every channel from
// its neighbours, so that a JPEG keeps them close and swapped channels or rows show.
inline Rgba Blocks(int width, int height) {
  Rgba image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int b = (y / 8) * 7 + x / 8;
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(40 + b * 53 % 180),
                                               static_cast<std::uint8_t>(20 + b * 97 % 200),
                                               static_cast<std::uint8_t>(230 - b * 31 % 190), 255});
    }
  }
  return image;
}

// The BMP file around an embedded stream: compression 4 (JPEG) or 5 (PNG), the
// stream as the pixel data, biSizeImage 0 (the stream runs to the end of the file).
inline BmpBuilder EmbeddedFile(std::uint32_t compression, int width, int height, const Bytes& stream,
                               std::uint32_t headerSize = 40) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.width = width;
  b.height = height;
  b.bitCount = 0;  // the stream's own
  b.compression = compression;
  b.pixels = stream;
  return b;
}

// Sets biSizeImage of a built file.
inline void SetSizeImage(Bytes& file, std::uint32_t size) {
  for (int i = 0; i < 4; ++i) file[34 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

// Appends `profile` to a built file with a 124-byte header and points the header at
// it: bV5CSType, bV5Intent, bV5ProfileData (from the start of the info header) and
// bV5ProfileSize.
inline Bytes WithProfile(Bytes file, const Bytes& profile, std::uint32_t intent = 4,
                         std::uint32_t csType = kProfileEmbedded) {
  const auto offset = static_cast<std::uint32_t>(file.size() - 14);
  PutU32(file, 14 + 56, csType);
  PutU32(file, 14 + 108, intent);
  PutU32(file, 14 + 112, offset);
  PutU32(file, 14 + 116, static_cast<std::uint32_t>(profile.size()));
  file.insert(file.end(), profile.begin(), profile.end());
  PutU32(file, 2, static_cast<std::uint32_t>(file.size()));  // bfSize
  return file;
}

#if ORLEVANE_WITH_JPEG

// How EncodeJpeg codes a picture.
enum class JpegSampling { Full, Half, Grey };  // 4:4:4, 4:2:0, one grey component
enum class JpegInk { None, Cmyk, Ycck };       // the input bytes taken as C, M, Y, K, stored so

struct JpegOptions {
  JpegSampling sampling = JpegSampling::Full;
  int quality = 95;
  bool progressive = false;  // the codec's usual progressive scans
  JpegInk ink = JpegInk::None;
  // Scans of one's own: a progressive script when any has Ss > 0 or Ah / Al set,
  // else the components' sequential scans.
  std::vector<jpeg_scan_info> scans = {};
  bool arithmetic = false;  // arithmetic coding in place of Huffman codes
};

namespace detail {
struct JpegWriteErrors {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};
[[noreturn]] inline void JpegWriteFailed(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteErrors*>(cinfo->err)->back, 1);
}
inline void JpegWriteQuiet(j_common_ptr, int) {}
}  // namespace detail

// A JPEG stream of a picture whose rows `row(y, pixels)` writes top row first, 4
// bytes a pixel (red, green, blue, anything; or C, M, Y, K with an ink). Empty when
// libjpeg refuses the options.
template <typename RowFn>
Bytes EncodeJpegRows(int width, int height, RowFn row, const JpegOptions& options = {}) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 4);
  jpeg_compress_struct cinfo{};
  detail::JpegWriteErrors errors{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = detail::JpegWriteFailed;
  errors.pub.emit_message = detail::JpegWriteQuiet;
  if (setjmp(errors.back) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = options.ink == JpegInk::None ? JCS_EXT_RGBX : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  if (options.ink != JpegInk::None) jpeg_set_colorspace(&cinfo, options.ink == JpegInk::Cmyk ? JCS_CMYK : JCS_YCCK);
  if (options.sampling == JpegSampling::Grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  const int factor = options.sampling == JpegSampling::Half ? 2 : 1;
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = factor;
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  if (!options.scans.empty()) {
    cinfo.scan_info = options.scans.data();
    cinfo.num_scans = static_cast<int>(options.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < height; ++y) {
    row(y, pixels.data());
    JSAMPROW rows[1] = {pixels.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes stream(out, out + size);
  std::free(out);
  return stream;
}

// A scan of `components` components from `first` on, coefficients Ss to Se, bits
// Ah to Al.
inline jpeg_scan_info JpegScan(int components, int first, int ss, int se, int ah, int al) {
  jpeg_scan_info s{};
  s.comps_in_scan = components;
  for (int i = 0; i < components; ++i) s.component_index[i] = first + i;
  s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
  return s;
}

// The stream's parts: everything up to the end of the frame header, each scan with
// the tables written before it, and the end.
struct JpegParts {
  Bytes head;
  std::vector<Bytes> scans;
  Bytes tail;
};

inline JpegParts SplitJpegScans(const Bytes& jpeg) {
  JpegParts parts;
  std::size_t at = 2, unitStart = 0;
  bool framed = false;
  while (at + 4 <= jpeg.size()) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xD9) break;
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    std::size_t end = at + 2 + length;
    if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) && !framed) {
      framed = true;
      parts.head.assign(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
      unitStart = end;
    } else if (marker == 0xDA) {
      // The entropy-coded data runs to the next marker that is not a stuffed 0xFF
      // or a restart marker.
      while (end + 1 < jpeg.size() &&
             !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
        ++end;
      parts.scans.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(unitStart),
                               jpeg.begin() + static_cast<std::ptrdiff_t>(end));
      unitStart = end;
    }
    at = end;
  }
  parts.tail.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(unitStart), jpeg.end());
  return parts;
}

// The stream with its scans [first, first + count) repeated until it has `total`
// scans. A first scan of coefficients whose last bit is already in (Al 0 before,
// Ah 0 now) is a valid scan again, so the repeats are a stream the codec reads
// without a warning.
inline Bytes RepeatJpegScans(const Bytes& jpeg, std::size_t first, std::size_t count, std::size_t total) {
  const JpegParts parts = SplitJpegScans(jpeg);
  Bytes out = parts.head;
  std::size_t written = 0;
  for (std::size_t i = 0; i < first && i < parts.scans.size(); ++i, ++written)
    out.insert(out.end(), parts.scans[i].begin(), parts.scans[i].end());
  for (std::size_t i = 0; written < total; ++i, ++written) {
    const Bytes& scan = parts.scans[first + i % count];
    out.insert(out.end(), scan.begin(), scan.end());
  }
  out.insert(out.end(), parts.tail.begin(), parts.tail.end());
  return out;
}

inline Bytes EncodeJpeg(const Rgba& image, const JpegOptions& options = {}) {
  return EncodeJpegRows(
      image.width, image.height,
      [&](int y, std::uint8_t* row) { std::memcpy(row, image.At(0, y), static_cast<std::size_t>(image.width) * 4); },
      options);
}

#endif

#if ORLEVANE_WITH_PNG

// png_image_write_to_memory of `data` in `format` (a PNG_FORMAT_* value); `colourMap`
// for the colour-mapped formats.
inline Bytes EncodePng(int width, int height, png_uint_32 format, const void* data,
                       const std::vector<std::uint8_t>& colourMap = {}) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colourMap.size() / PNG_IMAGE_SAMPLE_CHANNELS(format));
  const void* map = colourMap.empty() ? nullptr : colourMap.data();
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, data, 0, map)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, data, 0, map)) return {};
  out.resize(size);
  return out;
}

inline Bytes EncodePng(const Rgba& image) { return EncodePng(image.width, image.height, PNG_FORMAT_RGBA, image.pixels.data()); }

// A chunk: its length, its type, `data` and the CRC of type and data.
inline Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  return chunk;
}

// The stream with `chunk` inserted before its first IDAT chunk.
inline Bytes WithChunkBeforeImageData(const Bytes& png, const Bytes& chunk) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
      Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
      out.insert(out.end(), chunk.begin(), chunk.end());
      out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
      return out;
    }
    at += 12 + length;
  }
  return png;
}

// An 8-bit RGBA stream whose image data is `zlib`, whatever it holds.
inline Bytes PngWithImageData(int width, int height, const Bytes& zlib) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, no interlace
  for (const Bytes& chunk : {PngChunk("IHDR", ihdr), PngChunk("IDAT", zlib), PngChunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

// zlib of a picture's rows, each after its filter byte 0, and `extra` bytes more.
inline Bytes ZlibRows(const Rgba& image, std::size_t extra = 0) {
  Bytes raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), image.At(0, y), image.At(0, y) + 4 * image.width);
  }
  raw.insert(raw.end(), extra, 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// The stream without its chunk of type `type` (the first one).
inline Bytes WithoutChunk(const Bytes& png, const char* type) {
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) {
      Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
      out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length), png.end());
      return out;
    }
    at += 12 + length;
  }
  return png;
}

#endif

#if ORLEVANE_WITH_LCMS

// The profile's bytes; the profile is closed. Its creation time (bytes 24 to 35 of
// the profile header) is set to 2024-01-01 00:00:00, so that the same profile makes
// the same bytes.
inline Bytes SaveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  Bytes out;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
    out.resize(size);
    if (!cmsSaveProfileToMem(profile, out.data(), &size) || size < 128) out.clear();
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  if (!out.empty()) {
    const std::uint8_t created[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // big-endian fields
    std::memcpy(&out[24], created, sizeof created);
  }
  return out;
}

// An RGB profile with sRGB's primaries under `white` and one tone curve of `gamma`
// for all three channels.
inline cmsHPROFILE RgbProfile(const cmsCIExyY& white, double gamma) {
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

inline constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

// sRGB's primaries and white with linear channels: a stored value v means the
// light sRGB encodes as 255 * EncodeSrgb(v / 255).
inline Bytes LinearProfile() { return SaveProfile(RgbProfile(kD65, 1.0)); }

// Lightness 100 * v^gamma, no colour.
inline cmsPipeline* GreyToLab(double gamma) {
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsFreeToneCurve(curve);
  // Lab as Little CMS holds it: L / 100, (a + 128) / 255, (b + 128) / 255; L from the
  // green channel, which equals the others for grey.
  const cmsFloat64Number matrix[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
  const cmsFloat64Number offset[3] = {0, 128.0 / 255, 128.0 / 255};
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, offset));
  // The table is stored as curves, matrix, curves: the last ones change nothing.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  return lut;
}

// An input profile with one table for each of the three intents, each a different
// tone curve from grey RGB to CIELAB lightness (100 * v^gamma, no colour), and a
// white point of illuminant A.
inline constexpr double kPerceptualGamma = 0.5;    // A2B0
inline constexpr double kColorimetricGamma = 1.0;  // A2B1
inline constexpr double kSaturationGamma = 2.0;    // A2B2

inline Bytes IntentProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigLabData);
  const std::pair<cmsTagSignature, double> tables[] = {
      {cmsSigAToB0Tag, kPerceptualGamma}, {cmsSigAToB1Tag, kColorimetricGamma}, {cmsSigAToB2Tag, kSaturationGamma}};
  for (const auto& [tag, gamma] : tables) {
    cmsPipeline* lut = GreyToLab(gamma);
    cmsWriteTag(profile, tag, lut);
    cmsPipelineFree(lut);
  }
  cmsCIEXYZ illuminantA = {1.0985, 1.0, 0.3558};
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, &illuminantA);
  return SaveProfile(profile);
}

#endif

}  // namespace orl::test
