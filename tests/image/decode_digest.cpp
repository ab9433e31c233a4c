// Prints one line a file and entry: what the decoder gives for it, as a status and
// a hash of the pixels, opaque (as LoadBMP) and with straight alpha. Two builds'
// lines side by side show which files decode differently.
//   decode_digest FILE...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <orlevane/bmp.h>

namespace {

using orl::bmp::Alpha;
using orl::bmp::Decoder;
using orl::bmp::DecodeOptions;
using orl::bmp::Info;
using orl::bmp::PixelFormat;
using orl::bmp::Status;

std::uint64_t Fnv(const std::vector<unsigned char>& bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211u;
  return h;
}

// One decode of entry `index` with `alpha`, as "status:hash".
void Print(const std::vector<unsigned char>& file, int index, Alpha alpha) {
  Decoder d = Decoder::OpenMemory(file.data(), file.size());
  Info info;
  Status s = d.ReadImageInfo(index, info);
  std::vector<unsigned char> pixels;
  // A picture over the pixel limit is refused before its buffer is looked at.
  const std::uint64_t pixelCount = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
  if (s == Status::Ok) {
    DecodeOptions o;
    o.alpha = alpha;
    o.topRowFirst = true;
    o.imageIndex = index;
    pixels.resize(pixelCount > o.maxPixels ? 4 : static_cast<std::size_t>(pixelCount) * 4 + 1);
    s = d.Decode(o, pixels.data(), static_cast<std::ptrdiff_t>(info.width) * 4, pixels.size());
  }
  std::printf(" %s:%016llx", orl::bmp::StatusName(s),
              s == Status::Ok ? static_cast<unsigned long long>(Fnv(pixels)) : 0ull);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
    Decoder d = Decoder::OpenMemory(file.data(), file.size());
    Info info;
    const int count = d.ReadInfo(info) == Status::Ok && info.images > 1 ? static_cast<int>(info.images) : 1;
    for (int e = 0; e < count; ++e) {
      std::printf("%s#%d", argv[i], e);
      Print(file, count > 1 ? e : -1, Alpha::Opaque);
      Print(file, count > 1 ? e : -1, Alpha::Straight);
      std::printf("\n");
    }
  }
  return 0;
}
