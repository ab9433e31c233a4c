// The pixels of every file of the fuzz corpus and of its regressions, opaque and
// with straight alpha, against those recorded in corpus-pixels.txt: a change to
// the decoder that changes how any of them decodes shows here, file by file. One
// that is meant to is recorded again from the file this test writes beside it
// (corpus-pixels.actual in the test's working directory), and said in the
// changelog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

namespace orl::test {
namespace {

namespace fs = std::filesystem;
using bmp::Status;

std::uint64_t Fnv(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211u;
  return h;
}

// " status:hash" of one decode of entry `index` (-1: the default one), top row first.
std::string Decode(const std::vector<std::uint8_t>& file, int index, bmp::Alpha alpha) {
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::Info info;
  Status s = d.ReadImageInfo(index, info);
  std::vector<std::uint8_t> pixels;
  if (s == Status::Ok) {
    bmp::DecodeOptions o;
    o.alpha = alpha;
    o.topRowFirst = true;
    o.imageIndex = index;
    const std::uint64_t count = std::uint64_t(info.width) * std::uint64_t(info.height);
    pixels.resize(count > o.maxPixels ? 4 : static_cast<std::size_t>(count) * 4 + 1);
    s = d.Decode(o, pixels.data(), static_cast<std::ptrdiff_t>(info.width) * 4, pixels.size());
  }
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llx", s == Status::Ok ? static_cast<unsigned long long>(Fnv(pixels)) : 0ull);
  return std::string(" ") + bmp::StatusName(s) + ":" + hash;
}

// One line a picture: the file's name, #entry, then the opaque and straight decodes.
std::string Lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::Info info;
  const int count = d.ReadInfo(info) == Status::Ok && info.images > 1 ? static_cast<int>(info.images) : 1;
  std::string lines;
  for (int e = 0; e < count; ++e) {
    const int index = count > 1 ? e : -1;
    lines += path.filename().string() + "#" + std::to_string(e) + Decode(file, index, bmp::Alpha::Opaque) +
             Decode(file, index, bmp::Alpha::Straight) + "\n";
  }
  return lines;
}

TEST(FuzzCorpus, DecodesAsRecorded) {
  if (!ORLEVANE_WITH_JPEG || !ORLEVANE_WITH_PNG || !ORLEVANE_WITH_LCMS)
    GTEST_SKIP() << "recorded with libjpeg, libpng and Little CMS";
  const fs::path fuzz = ORLEVANE_FUZZ_DIR;
  std::vector<fs::path> files;
  for (const char* dir : {"corpus", "regressions"})
    for (const auto& entry : fs::directory_iterator(fuzz / dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::string actual;
  for (const fs::path& f : files) actual += Lines(f);
  std::ifstream in(ORLEVANE_CORPUS_PIXELS);
  const std::string recorded((std::istreambuf_iterator<char>(in)), {});
  if (actual != recorded) std::ofstream("corpus-pixels.actual") << actual;
  // Line by line, so that a failure names the files.
  std::istringstream a(actual), r(recorded);
  for (std::string x, y;; x.clear(), y.clear()) {
    const bool more = static_cast<bool>(std::getline(a, x));
    const bool moreRecorded = static_cast<bool>(std::getline(r, y));
    if (!more && !moreRecorded) break;
    EXPECT_EQ(x, y);
  }
}

}  // namespace
}  // namespace orl::test
