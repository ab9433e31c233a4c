// Decoding on every core: DecodeFile into a fresh block with threads = 0 against
// the same with one thread, against the one-core floor and against the parallel
// floor.
//
// The one-core floor is the floor of decode_bench.cpp: the file read once in pieces
// of 1 MiB and the picture's bytes written once into a fresh block advised for huge
// pages. The parallel floor is the same shared out among as many threads as the
// decode uses: each reads its part of the file in pieces of 1 MiB at its own offsets
// and writes its band of one fresh block, page faults included.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "benches.h"
#include "common/memory_block.h"
#include "io/source.h"
#include "parallel/threads.h"
#include "summary.h"
#include <orlevane/bmp.h>

namespace orl::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace bmp = orl::bmp;

constexpr const char* kThreadKinds[] = {"rgb24", "rgb32", "pal8", "pal4", "pal1", "rle8", "rle4", "rgb565"};

bool OneDecode(const Input& in, unsigned threads) {
  bmp::DecodeOptions options;
  options.threads = threads;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  const bool ok = bmp::DecodeFile(in.path.c_str(), &pixels, &w, &h, false, options) == bmp::Status::Ok;
  benchmark::DoNotOptimize(pixels);
  delete[] pixels;
  return ok;
}

// Reads [from, to) of the file in pieces of 1 MiB at their offsets.
bool ReadPart(int fd, std::uint64_t from, std::uint64_t to, std::uint8_t* piece) {
  while (from < to) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bmp::kPieceBytes, to - from));
    const ssize_t got = ::pread(fd, piece, n, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    benchmark::DoNotOptimize(piece);
    from += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The file and the picture shared out among `threads`; one thread is the one-core floor.
bool Floor(const Input& in, unsigned threads) {
  const int fd = ::open(in.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const auto fileBytes = static_cast<std::uint64_t>(st.st_size);
  const auto imageBytes = static_cast<std::size_t>(in.ImageBytes());
  std::unique_ptr<std::uint8_t[]> block(bmp::NewBlock(imageBytes, true));
  std::atomic<bool> ok{block != nullptr};
  auto part = [&](unsigned i) {
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[bmp::kPieceBytes]);
    const std::uint64_t from = fileBytes * i / threads, to = fileBytes * (i + 1) / threads;
    const std::size_t a = imageBytes / threads * i, b = i + 1 == threads ? imageBytes : imageBytes / threads * (i + 1);
    if (!piece || !ReadPart(fd, from, to, piece.get())) ok = false;
    std::memset(block.get() + a, 0xFF, b - a);
  };
  if (ok) bmp::RunJobs(threads, threads, part);
  benchmark::DoNotOptimize(block.get());
  benchmark::ClobberMemory();
  ::close(fd);
  return ok;
}

// The decode with threads = 0, with one thread, the one-core floor and the parallel
// floor take turns within each iteration, in a rotating order.
void BM_Threads(benchmark::State& state, const Input* input) {
  const Input& in = *input;
  if (in.loadRefused) {
    state.SkipWithError(in.loadNote.c_str());
    return;
  }
  const unsigned threads = bmp::ThreadsFor(0, in.ImageBytes(), in.height);
  constexpr int kTakers = 4;
  double total[kTakers] = {};
  std::int64_t turn = 0;
  for (auto _ : state) {
    double seconds[kTakers] = {};
    for (int k = 0; k < kTakers; ++k) {
      const auto which = static_cast<int>((k + turn) % kTakers);
      const auto start = Clock::now();
      const bool ok = which == 0   ? OneDecode(in, 0)
                      : which == 1 ? OneDecode(in, 1)
                      : which == 2 ? Floor(in, 1)
                                   : Floor(in, threads);
      seconds[which] = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) {
        state.SkipWithError("decode or floor failed");
        return;
      }
    }
    state.SetIterationTime(seconds[0]);
    for (int i = 0; i < kTakers; ++i) total[i] += seconds[i];
    ++turn;
  }
  if (turn == 0) return;
  const double n = static_cast<double>(turn);
  state.counters["threads"] = threads;
  state.counters["one_thread_ms"] = total[1] * 1e3 / n;
  state.counters["floor_ms"] = total[2] * 1e3 / n;
  state.counters["parallel_floor_ms"] = total[3] * 1e3 / n;
  state.counters["x_one_thread"] = total[0] / total[1];
  state.counters["x_floor"] = total[0] / total[2];
  state.counters["x_parallel_floor"] = total[0] / total[3];
}

std::string ThreadsName(const Input& in) {
  std::string name = std::string("Threads/") + in.kind.name;
  if (in.width != kDecodeSide) name.append("/").append(std::to_string(in.width));
  return name;
}

bool Listed(const Input& in) {
  for (const char* kind : kThreadKinds)
    if (std::string(in.kind.name) == kind) return true;
  return false;
}

// The targets for 4096 x 4096 with threads = 0, as a ratio to the one-core floor; 0
// where there is none for this many cores.
double FloorTarget(const Kind& k, unsigned cores) {
  const std::string name = k.name;
  if (name == "rgb24" || name == "rgb32") return cores >= 8 ? 0.5 : cores >= 2 ? 0.75 : 0;
  if (name == "pal8" || name == "pal4" || name == "pal1") return cores >= 8 ? 0.6 : 0;
  if (name == "rle8") return cores >= 8 ? 0.8 : 0;
  return 0;
}

constexpr double kParallelFloorTarget = 1.3;

std::string Fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

}  // namespace

void RegisterThreadsBenchmarks() {
  const auto add = [](const Input& in) {
    benchmark::RegisterBenchmark(ThreadsName(in).c_str(), BM_Threads, &in)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.05);
  };
  for (const Input& in : Inputs().decode)
    if (Listed(in)) add(in);
  for (const Input& in : Inputs().small) add(in);
}

void PrintThreadsTable(const SummaryReporter& r) {
  const unsigned cores = bmp::UsableCores();
  std::printf("\nDecoding on every core: DecodeFile into a fresh block with threads = 0 on the %u cores this process "
              "may run on, against one thread and the floors (the one-core floor as above; the parallel floor: "
              "as many threads as the decode uses, each reading its part of the file in pieces of 1 MiB and "
              "writing its band of a fresh huge-page block):\n\n",
              cores);
  std::printf("| Kind | Size | Threads | threads = 0 (ms) | 1 thread (ms) | One-core floor (ms) | Parallel floor (ms) "
              "| / one-core floor (target) | / parallel floor (target %.2f) | / 1 thread | Targets met |\n",
              kParallelFloorTarget);
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  const auto number = [&](const std::string& name, const char* key, double& v) { return r.Value(name, key, v); };
  for (const auto* list : {&Inputs().decode, &Inputs().small}) {
    for (const Input& in : *list) {
      if (!Listed(in)) continue;
      const std::string name = ThreadsName(in);
      double ms = 0, threads = 0, one = 0, floor = 0, parallel = 0, xFloor = 0, xParallel = 0, xOne = 0;
      if (!r.Time(name, ms) || !number(name, "threads", threads) || !number(name, "one_thread_ms", one) ||
          !number(name, "floor_ms", floor) || !number(name, "parallel_floor_ms", parallel) ||
          !number(name, "x_floor", xFloor) || !number(name, "x_parallel_floor", xParallel) ||
          !number(name, "x_one_thread", xOne)) {
        std::printf("| %s | %dx%d | - | - | - | - | - | - | - | - | - |\n", in.kind.label, in.width, in.height);
        continue;
      }
      // Large pictures: the floor targets. Small ones: no slower than one thread, which
      // they are when they take the one-thread decode itself (a ratio of 1 within the
      // noise).
      const bool large = in.width == kDecodeSide;
      const double target = large ? FloorTarget(in.kind, cores) : 0;
      const std::string floorTarget = target > 0 ? " (" + Fixed(target) + ")" : "";
      bool met = threads <= 1 || xOne <= 1.0;
      if (large) met = (target == 0 || xFloor <= target) && (threads <= 1 || xParallel <= kParallelFloorTarget);
      std::printf("| %s | %dx%d | %.0f | %.2f | %.2f | %.2f | %.2f | %s%s | %s | %s | %s |\n", in.kind.label, in.width,
                  in.height, threads, ms, one, floor, parallel, Fixed(xFloor).c_str(), floorTarget.c_str(),
                  Fixed(xParallel).c_str(), Fixed(xOne).c_str(), met ? "yes" : "no");
    }
  }
}

}  // namespace orl::bench
