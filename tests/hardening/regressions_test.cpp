// Every input the fuzzer found trouble with (fuzz/regressions/) and every seed of its
// corpus (fuzz/corpus/), read from disk by LoadBMP and the decoder class: 0 or 1,
// never a fault. Run under the sanitizer build, a read or write outside a buffer
// fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include "bmp_builder.h"
#include "seed_files.h"
#include "sound_decode.h"

namespace orl::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = ORLEVANE_FUZZ_DIR;

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

int LoadFromDisk(const fs::path& path) {
  const std::string name = path.string();
  return ExpectSoundDecode([&](unsigned char** pixels, int* width, int* height, bool flip) {
    return LoadBMP(name.c_str(), pixels, width, height, flip);
  });
}

TEST(FuzzRegressions, EveryFileDecodesOrFails) {
  const std::vector<fs::path> files = FilesIn(kFuzzDir / "regressions");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    LoadFromDisk(file);
  }
}

// JPEG and PNG seeds are named for their kind; a build without its codec refuses them.
bool BuildReads(const std::string& seed) {
  if (seed.starts_with("jpeg-")) return ORLEVANE_WITH_JPEG != 0;
  if (seed.starts_with("png-")) return ORLEVANE_WITH_PNG != 0;
  return true;
}

// The decoder class on a file: its status, the picture decoded as RGBA8.
bmp::Status DecodeFromDisk(const fs::path& path) {
  const std::string name = path.string();
  bmp::Decoder d = bmp::Decoder::OpenFile(name.c_str());
  bmp::Info info;
  if (bmp::Status s = d.ReadInfo(info); s != bmp::Status::Ok) return s;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height) * 4 + 1);
  return d.Decode({}, pixels.data(), static_cast<std::ptrdiff_t>(info.width) * 4, pixels.size());
}

// BMP seeds decode through LoadBMP; DIBs, icons and cursors through the decoder
// class alone, LoadBMP refusing them as before.
TEST(FuzzCorpus, EverySeedDecodes) {
  const std::vector<fs::path> files = FilesIn(kFuzzDir / "corpus");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const bool reads = BuildReads(file.filename().string());
    const bool bmpFile = file.extension() == ".bmp";
    EXPECT_EQ(LoadFromDisk(file), reads && bmpFile ? 1 : 0);
    EXPECT_EQ(DecodeFromDisk(file) == bmp::Status::Ok, reads);
  }
}

// The committed corpus is what make_corpus writes; a seed added to seed_files.h
// needs `make_corpus fuzz/corpus` to reach the fuzzer.
TEST(FuzzCorpus, HoldsEverySeedFile) {
  for (const seeds::SeedFile& seed : seeds::SeedFiles()) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(ReadFile(kFuzzDir / "corpus" / (seed.name + seed.extension)), seed.bytes);
  }
}

}  // namespace
}  // namespace orl::test
