// The hostile set at a small size (pictures of 1024 x 1024 at most), each file
// decoded from disk by decode_one in a process of its own: every one gives the
// status it is made for, and the process ends normally. What each decode took and
// the process's peak memory are printed beside the bound; the benchmark checks the
// bound at full size (scripts/bench), this test only shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile_files.h"

namespace orl::hostile {
namespace {

namespace fs = std::filesystem;

TEST(HostileSet, EveryFileDecodesOrIsRefusedAsItShould) {
  const fs::path dir = fs::temp_directory_path() / ("orlevane-hostile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("%-46s %-10s %10s %10s %12s %12s\n", "file", "status", "ms", "bound ms", "peak MiB", "bound MiB");
  int files = 0;
  MakeHostileFiles(1024, [&](HostileFile&& f) {
    ++files;
    const fs::path path = dir / (f.name + ".bmp");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    }
    const DecodeRun run = DecodeInProcess(ORL_DECODE_ONE, path.string());
    fs::remove(path);
    const std::uint64_t pixels = std::uint64_t(f.width) * std::uint64_t(f.height);
    std::printf("%-46s %-10s %10.1f %10.0f %12.1f %12.1f\n", f.name.c_str(), run.status.c_str(), run.ms,
                1e3 * HostileTimeBoundSeconds(pixels), double(run.peakBytes) / (1 << 20),
                double(HostileMemoryBoundBytes(pixels)) / (1 << 20));
    EXPECT_TRUE(run.exited) << f.name;
    EXPECT_EQ(run.status, bmp::StatusName(f.expected)) << f.name;
  });
  std::fflush(stdout);
  EXPECT_GT(files, 30);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orl::hostile
