// libFuzzer target: the input read one byte at a time as a stream into two pixel
// formats chosen by its bytes, with the file's alpha (for half the inputs with the
// non-temporal stores of large pictures), against its straight RGBA8 decode from
// memory, converted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <orlevane/bmp.h>
#include "common/test_hooks.h"
#include "fuzz_common.h"

namespace {

using orl::fuzz::kMaxFuzzPixels;
using orl::fuzz::OneByteStream;

// Whether a pixel of `format` is the straight RGBA8 pixel `m` converted; 16-bit
// channels of pictures with wider channels may differ from 257 times the 8-bit
// value by less than one 8-bit step.
bool Converted(const std::uint8_t* got, const std::uint8_t* m, orl::bmp::PixelFormat format) {
  using F = orl::bmp::PixelFormat;
  switch (format) {
    case F::Rgba8: return std::memcmp(got, m, 4) == 0;
    case F::Bgra8: return got[0] == m[2] && got[1] == m[1] && got[2] == m[0] && got[3] == m[3];
    case F::Rgb8: return got[0] == m[0] && got[1] == m[1] && got[2] == m[2];
    case F::Bgr8: return got[0] == m[2] && got[1] == m[1] && got[2] == m[0];
    case F::Grey8: return got[0] == (299u * m[0] + 587u * m[1] + 114u * m[2] + 500u) / 1000u;
    case F::Rgba16: {
      std::uint16_t v[4];
      std::memcpy(v, got, 8);
      for (int c = 0; c < 4; ++c)
        if (std::abs(static_cast<int>(v[c]) - m[c] * 257) > 257) return false;
      return true;
    }
    case F::Index8: break;  // no conversion of RGBA8 gives indices
  }
  return false;
}

// The input as a stream of single bytes, decoded into two formats with the file's
// alpha, against its straight RGBA8 decode from memory.
void CheckStreamFormats(const std::uint8_t* data, std::size_t size) {
  using namespace orl::bmp;
  DecodeOptions options;
  options.maxPixels = kMaxFuzzPixels;
  options.alpha = Alpha::Straight;
  options.hugePages = false;
  Decoder reference = Decoder::OpenMemory(data, size);
  Info info;
  if (reference.ReadInfo(info) != Status::Ok) return;
  if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > kMaxFuzzPixels) return;
  const std::size_t pixels = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
  std::unique_ptr<std::uint8_t[]> rgba(new std::uint8_t[pixels * 4 + 1]);
  const Status status = reference.Decode(options, rgba.get(), static_cast<std::ptrdiff_t>(4) * info.width, pixels * 4 + 1);
  const PixelFormat formats[2] = {static_cast<PixelFormat>(data[size - 1] % 6), static_cast<PixelFormat>(size % 6)};
  // Half the inputs have their rows written as a picture larger than the caches has.
  SetNonTemporalBytes((data[size - 1] & 8) != 0 ? 1 : 0);
  for (PixelFormat format : formats) {
    OneByteStream stream{data, size};
    Decoder d = Decoder::OpenStream(OneByteStream::Read, &stream);
    options.format = format;
    const std::size_t bytes = MinStride(info.width, format);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bytes * static_cast<std::size_t>(info.height) + 1]);
    const Status got = d.Decode(options, out.get(), static_cast<std::ptrdiff_t>(bytes), bytes * static_cast<std::size_t>(info.height) + 1);
    CHECK(got == status);
    if (got != Status::Ok) continue;
    const std::size_t pixelBytes = MinStride(1, format);
    for (std::size_t i = 0; i < pixels; ++i) CHECK(Converted(out.get() + i * pixelBytes, rgba.get() + 4 * i, format));
  }
  SetNonTemporalBytes(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0) CheckStreamFormats(data, size);
  return 0;
}
