// The benchmark binary: writes its inputs, runs every benchmark, then prints a
// summary with the ratios that the targets are stated in. Google Benchmark's own
// flags all work (--benchmark_filter=LoadBMP, --benchmark_repetitions=N, ...); the
// default is 9 repetitions, which keeps the ratios within a few per cent on a busy
// machine.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "benches.h"
#include "inputs.h"
#include "summary.h"

namespace {

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // glibc serves a freed large block's size from its heap next time once it has
  // seen one, and the pages are then already mapped. A fixed threshold keeps every
  // large block fresh, so each decode pays its page faults as a single load in the
  // program does, whatever ran before it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=9";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions);
  if (!HasFlag(argc, argv, "--benchmark_display_aggregates_only")) args.push_back(aggregates);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  orl::bench::RegisterDecodeBenchmarks();
  orl::bench::RegisterApiBenchmarks();
  orl::bench::RegisterThreadsBenchmarks();
  orl::bench::RegisterTextureBenchmarks();
  orl::bench::RegisterStartupBenchmarks();
  orl::bench::RegisterHostileBenchmarks();
  orl::bench::RegisterEncodeBenchmarks();
  orl::bench::RegisterConvertBenchmarks();

  orl::bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  orl::bench::CloseTextureContext();
  orl::bench::PrintSummary(reporter);
  orl::bench::PrintApiTable(reporter);
  orl::bench::PrintThreadsTable(reporter);
  orl::bench::RemoveInputs();
  orl::bench::RemoveEncodeFiles();
  benchmark::Shutdown();
  return 0;
}
