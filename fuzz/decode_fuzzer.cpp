// libFuzzer target: LoadBMP and the decode into a new block, from a file and from
// memory. LoadBMP reads a file by name, so each input is written to a temporary file
// of this process and removed again afterwards. Every input goes through the
// dimensions-only query and both row orders, and their answers must agree: the same
// result and size, the same rows in opposite order, alpha 255 throughout, and
// nothing written or allocated on a failure. The file, read in pieces of the usual
// size and in tiny ones, and the same bytes decoded from memory must give the same
// status and the same image. Built with MemorySanitizer, it also checks that every
// byte of a decoded image was written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <orlevane/bmp.h>
#include "common/test_hooks.h"
#include "fuzz_common.h"
#include "rows_check.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define ORL_FUZZ_MSAN 1
#endif
#endif

namespace {

using orl::fuzz::kMaxFuzzPixels;

char g_Path[256];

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::snprintf(g_Path, sizeof g_Path, "%s/orlevane-fuzz-%d.bmp", dir, static_cast<int>(::getpid()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!WriteInput(data, size)) orl::fuzz::Fail("cannot write the input file");
  CheckInputFile();
  CheckFileAgainstMemory(data, size);
  orl::fuzz::CheckRows(data, size, orl::fuzz::kMaxFuzzPixels);
  ::unlink(g_Path);
  return 0;
}
