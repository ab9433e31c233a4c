// Per kind of input: LoadBMP, the floor, the whole-file limit and stb_image, in one
// benchmark, with huge pages for the picture and without.
//
// The floor is what a loader that streams the file pays at the least: the file
// read once in pieces of 1 MiB into one buffer, and width * height * 4 bytes
// written once into a fresh block, advised for huge pages as LoadBMP's is (or not,
// with them off), page faults included, nothing decoded. The whole-file limit is
// the same with the file read with one read into a block of its size. So LoadBMP /
// floor is the cost of the decoding itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "alloc_count.h"
#include "benches.h"
#include "common/memory_block.h"
#include "io/source.h"
#include "proc_status.h"
#include <orlevane/bmp.h>

#ifdef ORL_HAVE_STB
#include <stb_image.h>
#endif

namespace orl::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One decode as the program does it (huge pages on), or with them off; false when
// it fails.
bool OneLoad(const Input& in, bool hugePages) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  bool ok = false;
  if (hugePages) {
    ok = LoadBMP(in.path.c_str(), &pixels, &w, &h, false) == 1;
  } else {
    orl::bmp::DecodeOptions options;
    options.hugePages = false;
    ok = orl::bmp::DecodeFile(in.path.c_str(), &pixels, &w, &h, false, options) == orl::bmp::Status::Ok;
  }
  benchmark::DoNotOptimize(pixels);
  delete[] pixels;
  return ok;
}

// One read of the file into a new block; false on failure.
bool ReadWhole(const char* path, std::unique_ptr<std::uint8_t[]>& block) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  block.reset(new (std::nothrow) std::uint8_t[size]);
  std::size_t got = 0;
  while (block && got < size) {
    const ssize_t n = ::read(fd, block.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return block && got == size;
}

// The file once through a buffer of one piece, as LoadBMP reads uncompressed data.
bool ReadInPieces(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[orl::bmp::kPieceBytes]);
  while (piece && std::fread(piece.get(), 1, orl::bmp::kPieceBytes, file) > 0) benchmark::DoNotOptimize(piece.get());
  const bool ok = piece && std::feof(file) != 0;
  std::fclose(file);
  return ok;
}

// The picture's bytes written once into a fresh block.
bool WritePicture(const Input& in, bool hugePages) {
  const auto imageBytes = static_cast<std::size_t>(in.ImageBytes());
  unsigned char* pixels = orl::bmp::NewBlock(imageBytes, hugePages);
  if (pixels == nullptr) return false;
  std::memset(pixels, 0xFF, imageBytes);
  benchmark::DoNotOptimize(pixels);
  benchmark::ClobberMemory();
  delete[] pixels;
  return true;
}

bool OneFloor(const Input& in, bool hugePages) { return ReadInPieces(in.path.c_str()) && WritePicture(in, hugePages); }

bool OneLimit(const Input& in, bool hugePages) {
  std::unique_ptr<std::uint8_t[]> file;
  if (!ReadWhole(in.path.c_str(), file)) return false;
  benchmark::DoNotOptimize(file.get());
  return WritePicture(in, hugePages);
}

bool OneStb(const Input& in, bool) {
#ifdef ORL_HAVE_STB
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(in.path.c_str(), &w, &h, &channels, 4);
  if (pixels == nullptr) return false;
  benchmark::DoNotOptimize(pixels);
  stbi_image_free(pixels);
  return true;
#else
  (void)in;
  return false;
#endif
}

// LoadBMP, the floor, the limit and stb_image take turns inside each iteration, in
// an order that rotates, so that all of them see the same state of the machine and
// the ratios stay steady when the absolute times drift. The benchmark's time is
// LoadBMP's; the others and the ratios are counters. The CPU column counts all.
void BM_Decode(benchmark::State& state, const Input* input, bool hugePages) {
  const Input& in = *input;
  if (in.loadRefused) {
    state.SkipWithError(in.loadNote.c_str());
    return;
  }
  constexpr int kTakers = 4;
  const bool withStb = hugePages && !in.stbRefused && in.kind.stbReads;
  bool (*const run[kTakers])(const Input&, bool) = {OneLoad, OneFloor, OneLimit, OneStb};
  const char* const failure[kTakers] = {"LoadBMP failed", "cannot read the file", "cannot read the file",
                                        "stb_image failed"};
  double total[kTakers] = {0, 0, 0, 0};
  std::int64_t turn = 0;
  for (auto _ : state) {
    double seconds[kTakers] = {0, 0, 0, 0};
    bool failed = false;
    for (int k = 0; k < kTakers && !failed; ++k) {
      const auto which = static_cast<std::size_t>((k + turn) % kTakers);
      if (which == 3 && !withStb) continue;
      const auto start = Clock::now();
      failed = !run[which](in, hugePages);
      seconds[which] = std::chrono::duration<double>(Clock::now() - start).count();
      if (failed) state.SkipWithError(failure[which]);
    }
    if (failed) break;
    state.SetIterationTime(seconds[0]);
    for (int i = 0; i < kTakers; ++i) total[i] += seconds[i];
    ++turn;
  }
  if (turn == 0) return;
  const double n = static_cast<double>(turn);
  state.counters["floor_ms"] = total[1] * 1e3 / n;
  state.counters["limit_ms"] = total[2] * 1e3 / n;
  state.counters["x_floor"] = total[0] / total[1];
  state.counters["x_limit"] = total[0] / total[2];
  if (withStb) {
    state.counters["stb_ms"] = total[3] * 1e3 / n;
    state.counters["x_stb"] = total[0] / total[3];
  }
  // Bytes of decoded image per second of LoadBMP: comparable across kinds.
  state.SetBytesProcessed(turn * static_cast<std::int64_t>(in.ImageBytes()));
}

// A size field of /proc/self/status ("VmRSS", "VmHWM") in bytes; -1 if not there.
std::int64_t StatusBytes(const char* field) {
  const long kib = orl::measure::StatusKiB(field);
  return kib < 0 ? -1 : std::int64_t{kib} * 1024;
}

// Writing 5 to clear_refs resets the peak resident set (VmHWM) to the present size.
bool ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace

LoadMemory MeasureLoadMemory(const Input& input) {
  LoadMemory m;
  const bool rssKnown = ResetPeakRss();
  const std::int64_t rssBefore = StatusBytes("VmRSS");
  ResetHeapPeak();
  const HeapStats before = CurrentHeap();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  m.loaded = LoadBMP(input.path.c_str(), &pixels, &w, &h, false) == 1;
  const HeapStats after = CurrentHeap();
  const std::int64_t rssPeak = StatusBytes("VmHWM");
  delete[] pixels;
  m.heapPeak = after.peak - before.live;
  m.allocations = after.allocations;
  if (rssKnown && rssBefore >= 0 && rssPeak >= 0) m.rssGrowth = rssPeak - rssBefore;
  return m;
}

std::string DecodeName(const Input& in, bool hugePages) {
  std::string name = std::string("LoadBMP/") + in.kind.name;
  if (in.width != kDecodeSide) name.append("/").append(std::to_string(in.width));
  if (!hugePages) name.append("/no_huge_pages");
  return name;
}

void RegisterDecodeBenchmarks() {
  const auto add = [](const Input& in, bool hugePages) {
    // The time that counts is LoadBMP's alone, a small part of each iteration: a
    // short minimum keeps a run of every kind within a few minutes.
    benchmark::RegisterBenchmark(DecodeName(in, hugePages).c_str(), BM_Decode, &in, hugePages)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.05);
  };
  for (bool hugePages : {true, false})
    for (const Input& in : Inputs().decode) add(in, hugePages);
  for (const Input& in : Inputs().small) add(in, true);
}

}  // namespace orl::bench
