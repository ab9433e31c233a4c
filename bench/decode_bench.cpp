// Per kind of input: LoadBMP, the limit, and stb_image, in one benchmark.
//
// The limit is what any loader pays at the least: the file read with one read into
// a new block, and width * height * 4 bytes written into a fresh block, page faults
// included, nothing decoded. It reads the file the way LoadBMP does, so the ratio
// LoadBMP / limit is the cost of the decoding itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "alloc_count.h"
#include "benches.h"
#include <orlevane/bmp.h>

#ifdef ORL_HAVE_STB
#include <stb_image.h>
#endif

namespace orl::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One decode as the program does it; false when LoadBMP fails.
bool OneLoad(const Input& in) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  if (LoadBMP(in.path.c_str(), &pixels, &w, &h, false) != 1) return false;
  benchmark::DoNotOptimize(pixels);
  delete[] pixels;
  return true;
}

// One read of the file into a new block, as LoadBMP reads it; false on failure.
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

bool OneLimit(const Input& in) {
  std::unique_ptr<std::uint8_t[]> file;
  if (!ReadWhole(in.path.c_str(), file)) return false;
  const auto imageBytes = static_cast<std::size_t>(in.ImageBytes());
  unsigned char* pixels = new (std::nothrow) unsigned char[imageBytes];
  if (pixels == nullptr) return false;
  std::memset(pixels, 0xFF, imageBytes);
  benchmark::DoNotOptimize(file.get());
  benchmark::DoNotOptimize(pixels);
  benchmark::ClobberMemory();
  delete[] pixels;
  return true;
}

bool OneStb(const Input& in) {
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

// LoadBMP, the limit and stb_image take turns inside each iteration, in an order
// that rotates, so that all three see the same state of the machine and the
// ratios stay steady when the absolute times drift. The benchmark's time is
// LoadBMP's; the other two and the ratios are counters. The CPU column counts
// all three.
void BM_Decode(benchmark::State& state, std::size_t kind) {
  const Input& in = Inputs().decode[kind];
  if (in.loadRefused) {
    state.SkipWithError(in.loadNote.c_str());
    return;
  }
  const bool withStb = !in.stbRefused;
  bool (*const run[3])(const Input&) = {OneLoad, OneLimit, OneStb};
  const char* const failure[3] = {"LoadBMP failed", "cannot read the file", "stb_image failed"};
  double total[3] = {0, 0, 0};
  std::int64_t turn = 0;
  for (auto _ : state) {
    double seconds[3] = {0, 0, 0};
    bool failed = false;
    for (int k = 0; k < 3 && !failed; ++k) {
      const auto which = static_cast<std::size_t>((k + turn) % 3);
      if (which == 2 && !withStb) continue;
      const auto start = Clock::now();
      failed = !run[which](in);
      seconds[which] = std::chrono::duration<double>(Clock::now() - start).count();
      if (failed) state.SkipWithError(failure[which]);
    }
    if (failed) break;
    state.SetIterationTime(seconds[0]);
    for (int i = 0; i < 3; ++i) total[i] += seconds[i];
    ++turn;
  }
  if (turn == 0) return;
  const double n = static_cast<double>(turn);
  state.counters["limit_ms"] = total[1] * 1e3 / n;
  state.counters["x_limit"] = total[0] / total[1];
  if (withStb) {
    state.counters["stb_ms"] = total[2] * 1e3 / n;
    state.counters["x_stb"] = total[0] / total[2];
  }
  // Bytes of decoded image per second of LoadBMP: comparable across kinds.
  state.SetBytesProcessed(turn * static_cast<std::int64_t>(in.ImageBytes()));
}

// A size field of /proc/self/status ("VmRSS", "VmHWM") in bytes; -1 if not there.
std::int64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return -1;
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

void RegisterDecodeBenchmarks() {
  const auto& kinds = DecodeKinds();
  for (std::size_t i = 0; i < kinds.size(); ++i)
    benchmark::RegisterBenchmark((std::string("LoadBMP/") + kinds[i].name).c_str(), BM_Decode, i)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
}

}  // namespace orl::bench
