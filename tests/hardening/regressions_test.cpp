// Every input the fuzzer found trouble with (fuzz/regressions/) and every seed of its
// corpus (fuzz/corpus/), read from disk by LoadBMP: 0 or 1, never a fault. Run under
// the sanitizer build, a read or write outside a buffer fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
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

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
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

TEST(FuzzCorpus, EverySeedDecodes) {
  const std::vector<fs::path> files = FilesIn(kFuzzDir / "corpus");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(LoadFromDisk(file), BuildReads(file.filename().string()) ? 1 : 0);
  }
}

// The committed corpus is what make_corpus writes; a seed added to seed_files.h
// needs `make_corpus fuzz/corpus` to reach the fuzzer.
TEST(FuzzCorpus, HoldsEverySeedFile) {
  for (const seeds::SeedFile& seed : seeds::SeedFiles()) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(ReadFile(kFuzzDir / "corpus" / (seed.name + ".bmp")), seed.bytes);
  }
}

}  // namespace
}  // namespace orl::test
