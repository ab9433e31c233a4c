// The hostile set at a small size (pictures of 1024 x 1024 at most), each file
// decoded from disk by decode_one in a process of its own: every one gives the
// status it is made for, and the process ends normally. What each decode took and
// the process's peak memory are printed beside the bound; the benchmark checks the
// bound at full size (scripts/bench), this test only shows it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile_files.h"

extern char** environ;

namespace orl::hostile {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool exited = false;
  std::string status;
  double ms = 0;
  long peakKiB = 0;
};

// decode_one on `path`: whether it ended normally, and what it printed.
Outcome DecodeOne(const std::string& path) {
  Outcome run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = ORL_DECODE_ONE;
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return run;
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) != pid) return run;
  run.exited = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  const std::size_t tab = line.find('\t');
  const std::size_t tab2 = line.find('\t', tab + 1);
  if (tab2 != std::string::npos) {
    run.status = line.substr(0, tab);
    run.ms = std::stod(line.substr(tab + 1, tab2 - tab - 1));
    run.peakKiB = std::stol(line.substr(tab2 + 1));
  }
  return run;
}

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
    const Outcome run = DecodeOne(path.string());
    fs::remove(path);
    const std::uint64_t pixels = std::uint64_t(f.width) * std::uint64_t(f.height);
    std::printf("%-46s %-10s %10.1f %10.0f %12.1f %12.1f\n", f.name.c_str(), run.status.c_str(), run.ms,
                1e3 * HostileTimeBoundSeconds(pixels), double(run.peakKiB) / 1024,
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
