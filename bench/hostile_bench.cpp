// The hostile set at full size (pictures of 16384 x 16384, the default limit of
// 2^28 pixels, where the set is large), each file written, decoded once by
// decode_one in a process of its own and deleted again. The bound: a decode of a
// picture of N pixels takes at most 2 s + 25 ns * N and its process peaks at no
// more than the picture (4 N bytes) plus 64 MiB. The summary lists every file
// against it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "benches.h"
#include "hostile_files.h"

namespace orl::bench {
namespace {

std::vector<HostileResult> g_Results;

void HostileSet(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orlevane-bench-hostile-" + std::to_string(::getpid()));
  for (auto _ : state) {
    g_Results.clear();
    fs::create_directories(dir);
    double within = 0;
    hostile::MakeHostileFiles(kHostileSide, [&](hostile::HostileFile&& f) {
      const fs::path path = dir / (f.name + ".bmp");
      {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
      }
      const hostile::DecodeRun run = hostile::DecodeInProcess(ORL_DECODE_ONE, path.string());
      fs::remove(path);
      HostileResult r;
      r.name = f.name;
      r.fileBytes = f.bytes.size();
      r.pixels = std::uint64_t(f.width) * std::uint64_t(f.height);
      r.expected = bmp::StatusName(f.expected);
      r.status = run.exited ? run.status : "crashed";
      r.ms = run.ms;
      r.peakBytes = run.peakBytes;
      r.boundMs = 1e3 * hostile::HostileTimeBoundSeconds(r.pixels);
      r.boundBytes = hostile::HostileMemoryBoundBytes(r.pixels);
      if (r.Met()) ++within;
      g_Results.push_back(r);
    });
    fs::remove_all(dir);
    state.counters["files"] = double(g_Results.size());
    state.counters["within_bound"] = within;
  }
}

}  // namespace

const std::vector<HostileResult>& HostileResults() { return g_Results; }

void RegisterHostileBenchmarks() {
  benchmark::RegisterBenchmark("hostile/set", HostileSet)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
}

}  // namespace orl::bench
