// libFuzzer target for LoadBMP. LoadBMP reads a file by name, so each input is
// written to a temporary file of this process and removed again afterwards. Every
// input goes through the dimensions-only query and both row orders, and their
// answers must agree: the same result and size, the same rows in opposite order,
// alpha 255 throughout, and nothing written or allocated on a failure. The file,
// read in pieces of the usual size and in tiny ones, and the same bytes decoded
// from memory must give the same status and the same image, and so must the input
// read one byte at a time as a stream into two other pixel formats with the file's
// alpha (for half the inputs with the non-temporal stores of large pictures),
// converted from its straight RGBA8 decode. An icon's or cursor's last entry (an
// animated cursor's last step) decodes the same from memory and from the stream.
// Built with MemorySanitizer, it
// also checks that every byte of a decoded image was written. The same input also
// makes a picture for the encoder (encode_check.h), and a third of the inputs are
// decoded row by row and into palette indices (rows_check.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <orlevane/bmp.h>
#include "common/test_hooks.h"
#include "io/source.h"
#include "output/convert.h"
#include "encode_check.h"
#include "rows_check.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define ORL_FUZZ_MSAN 1
#endif
#endif

namespace {

char g_Path[256];

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bmp_fuzzer: check failed: %s\n", what);
  std::abort();
}

#define CHECK(cond)           \
  do {                        \
    if (!(cond)) Fail(#cond); \
  } while (0)

bool WriteInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(g_Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

constexpr int kUnset = -7;

// A few bytes of run-length stream can claim a picture of up to 2^28 pixels, and
// decoding it writes all of them. Such inputs take the fuzzer a second each and
// teach it nothing that a small picture does not; the sweep test decodes one.
constexpr long long kMaxFuzzPixels = 1 << 20;

struct Load {
  int result = 0;
  unsigned char* pixels = nullptr;
  int width = kUnset;
  int height = kUnset;
};

Load Decode(bool flip) {
  Load l;
  l.result = LoadBMP(g_Path, &l.pixels, &l.width, &l.height, flip);
  CHECK(l.result == 0 || l.result == 1);
  if (l.result == 0) CHECK(l.pixels == nullptr && l.width == kUnset && l.height == kUnset);
  return l;
}

void CheckInputFile() {
  int width = kUnset, height = kUnset;
  const int query = LoadBMP(g_Path, nullptr, &width, &height, false);
  CHECK(query == 0 || query == -1);
  if (query == 0) CHECK(width == kUnset && height == kUnset);
  if (query == -1 && static_cast<long long>(width) * height > kMaxFuzzPixels) return;

  const Load plain = Decode(false);
  const Load flipped = Decode(true);
  CHECK(plain.result == flipped.result);
  if (plain.result == 1) {
    CHECK(query == -1);
    CHECK(plain.width == width && plain.height == height);
    CHECK(flipped.width == width && flipped.height == height);
    CHECK(width >= 0 && height >= 0);
    CHECK(plain.pixels != nullptr && flipped.pixels != nullptr);

    const std::size_t rowSize = static_cast<std::size_t>(width) * 4;
    const std::size_t rows = static_cast<std::size_t>(height);
#ifdef ORL_FUZZ_MSAN
    __msan_check_mem_is_initialized(plain.pixels, rowSize * rows);
    __msan_check_mem_is_initialized(flipped.pixels, rowSize * rows);
#endif
    for (std::size_t y = 0; rowSize > 0 && y < rows; ++y)
      CHECK(std::memcmp(plain.pixels + y * rowSize, flipped.pixels + (rows - 1 - y) * rowSize, rowSize) == 0);
    for (std::size_t i = 3; i < rowSize * rows; i += 4) CHECK(plain.pixels[i] == 255);
  }
  delete[] plain.pixels;
  delete[] flipped.pixels;
}

struct Image {
  orl::bmp::Status status = orl::bmp::Status::Ok;
  unsigned char* pixels = nullptr;
  int width = kUnset;
  int height = kUnset;
  ~Image() { delete[] pixels; }
};

void CheckSameImage(const Image& a, const Image& b) {
  CHECK(a.status == b.status);
  CHECK(a.width == b.width && a.height == b.height);
  CHECK((a.pixels == nullptr) == (b.pixels == nullptr));
  if (a.pixels != nullptr)
    CHECK(std::memcmp(a.pixels, b.pixels, static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 4) == 0);
}

// The file read in pieces against the same bytes in memory. Pieces of 7 bytes end
// inside pixels and rows of every kind.
void CheckFileAgainstMemory(const std::uint8_t* data, std::size_t size) {
  orl::bmp::DecodeOptions options;
  options.maxPixels = kMaxFuzzPixels;
  Image memory, whole, tiny;
  memory.status = orl::bmp::Decode(data, size, &memory.pixels, &memory.width, &memory.height, false, options);
  whole.status = orl::bmp::DecodeFile(g_Path, &whole.pixels, &whole.width, &whole.height, false, options);
  options.hugePages = false;
  tiny.status =
      orl::bmp::DecodeFileInPieces(g_Path, &tiny.pixels, &tiny.width, &tiny.height, false, options, 7);
  CheckSameImage(memory, whole);
  CheckSameImage(memory, tiny);
}

// A stream over the input that gives one byte a call.
struct OneByteStream {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  static std::size_t Read(void* user, void* into, std::size_t n) {
    auto* s = static_cast<OneByteStream*>(user);
    if (n == 0 || s->at == s->size) return 0;
    *static_cast<std::uint8_t*>(into) = s->data[s->at++];
    return 1;
  }
};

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

// The last entry of an icon or cursor (the default one is the largest), from memory
// and from a stream of single bytes, with the file's alpha: the same description,
// status and pixels.
void CheckLastEntry(const std::uint8_t* data, std::size_t size) {
  using namespace orl::bmp;
  Decoder memory = Decoder::OpenMemory(data, size);
  Info info;
  if (memory.ReadInfo(info) != Status::Ok || info.images < 2) return;
  const int last = static_cast<int>(info.images) - 1;
  OneByteStream stream{data, size};
  Decoder streamed = Decoder::OpenStream(OneByteStream::Read, &stream);
  Info entry, streamedEntry;
  const Status described = memory.ReadImageInfo(last, entry);
  CHECK(streamed.ReadImageInfo(last, streamedEntry) == described);
  if (described != Status::Ok) return;
  CHECK(entry.width == streamedEntry.width && entry.height == streamedEntry.height);
  CHECK(entry.dataOffset == streamedEntry.dataOffset && entry.hotspotX == streamedEntry.hotspotX);
  if (static_cast<std::uint64_t>(entry.width) * static_cast<std::uint64_t>(entry.height) > kMaxFuzzPixels) return;
  const std::size_t bytes = static_cast<std::size_t>(entry.width) * static_cast<std::size_t>(entry.height) * 4;
  std::unique_ptr<std::uint8_t[]> a(new std::uint8_t[bytes + 1]), b(new std::uint8_t[bytes + 1]);
  DecodeOptions options;
  options.alpha = Alpha::Straight;
  options.imageIndex = last;
  options.maxPixels = kMaxFuzzPixels;
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(entry.width) * 4;
  const Status got = memory.Decode(options, a.get(), stride, bytes + 1);
  CHECK(streamed.Decode(options, b.get(), stride, bytes + 1) == got);
  if (got == Status::Ok) CHECK(std::memcmp(a.get(), b.get(), bytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::snprintf(g_Path, sizeof g_Path, "%s/orlevane-fuzz-%d.bmp", dir, static_cast<int>(::getpid()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!WriteInput(data, size)) Fail("cannot write the input file");
  CheckInputFile();
  CheckFileAgainstMemory(data, size);
  if (size > 0) CheckStreamFormats(data, size);
  CheckLastEntry(data, size);
  orl::fuzz::CheckEncode(data, size);
  orl::fuzz::CheckRows(data, size, kMaxFuzzPixels);
  ::unlink(g_Path);
  return 0;
}
