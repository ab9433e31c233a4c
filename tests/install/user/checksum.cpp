// Decodes each file named on the command line and prints one line per file:
//   NAME STATUS WIDTHxHEIGHT HASH LOADBMP-RESULT FLIPPED-HASH LIMITED-STATUS
// with the decoder's status name, a 64-bit FNV-1a hash of the RGBA pixels as
// DecodeFile gives them (bottom row first), LoadBMP's result and the hash of its
// top-row-first block, and the status under a 16-pixel limit. The install test
// builds it in the source tree and against the installed package, and compares.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <orlevane/bmp.h>

namespace {

std::uint64_t Fnv1a(const unsigned char* bytes, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}

std::size_t PixelBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    const orl::bmp::Status status = orl::bmp::DecodeFile(argv[i], &pixels, &width, &height, false);
    const std::uint64_t hash = pixels != nullptr ? Fnv1a(pixels, PixelBytes(width, height)) : 0;
    delete[] pixels;

    unsigned char* flipped = nullptr;
    int flippedWidth = 0;
    int flippedHeight = 0;
    const int loaded = LoadBMP(argv[i], &flipped, &flippedWidth, &flippedHeight, true);
    const std::uint64_t flippedHash =
        flipped != nullptr ? Fnv1a(flipped, PixelBytes(flippedWidth, flippedHeight)) : 0;
    delete[] flipped;

    orl::bmp::DecodeOptions limited;
    limited.maxPixels = 16;
    const orl::bmp::Status limitedStatus =
        orl::bmp::DecodeFile(argv[i], nullptr, nullptr, nullptr, false, limited);

    std::printf("%s %s %dx%d %016" PRIx64 " %d %016" PRIx64 " %s\n", BaseName(argv[i]),
                orl::bmp::StatusName(status), width, height, hash, loaded, flippedHash,
                orl::bmp::StatusName(limitedStatus));
  }
  return 0;
}
