// The decoder class into a buffer the caller reuses: RGBA8 against the warm floor,
// every other pixel format and straight alpha against RGBA8, and a stream read in
// 64 KiB pieces against the file.
//
// The warm floor is what any decode into a reused buffer pays at the least: the
// file read once in pieces of 1 MiB, and the picture's bytes written once into the
// same buffer, whose pages are already there; RGBA16's, with its 8 bytes a pixel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benches.h"
#include "io/source.h"
#include "summary.h"
#include <orlevane/bmp.h>

namespace orl::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace bmp = orl::bmp;

// Matched by string equality against an input's kind.name, both when registering and when
// printing, so one list decides what is timed and what is tabled. A name that fits no input is
// skipped silently.
constexpr const char* kApiKinds[] = {"rgb24", "rgb32", "pal8", "rle8"};
constexpr std::size_t kStreamRead = std::size_t{64} << 10;

// Allocated once per BM_Api run and shared by its timed jobs. `bytes` is the capacity of `buffer`,
// passed to Decode as the limit.
struct Warm {
  std::unique_ptr<std::uint8_t[]> buffer;
  std::unique_ptr<std::uint8_t[]> piece;
  std::size_t bytes = 0;
};

// Hands over at most 64 KiB however much is asked: a request for 1 MiB yields up to 65536 bytes,
// so the caller has to come back for the rest. A return of 0 can mean end of file or a read error,
// as with fread.
std::size_t ReadFromFile(void* user, void* into, std::size_t n) {
  return std::fread(into, 1, n < kStreamRead ? n : kStreamRead, static_cast<std::FILE*>(user));
}

bool DecodeInto(const Input& in, Warm& w, bmp::PixelFormat format, bmp::Alpha alpha, bool stream) {
  std::FILE* file = nullptr;
  bmp::Decoder d;
  if (stream) {
    file = std::fopen(in.path.c_str(), "rb");
    if (file == nullptr) return false;
    // Turns off stdio's own buffer, so that the piece size alone shapes the reads. It has to come
    // before the first read.
    std::setvbuf(file, nullptr, _IONBF, 0);
    d = bmp::Decoder::OpenStream(ReadFromFile, file);
  } else {
    d = bmp::Decoder::OpenFile(in.path.c_str());
  }
  bmp::DecodeOptions options;
  options.format = format;
  options.alpha = alpha;
  // The stride depends on the format, so the same buffer is laid out anew for each taker.
  const auto stride = static_cast<std::ptrdiff_t>(bmp::MinStride(in.width, format));
  const bool ok = d.Decode(options, w.buffer.get(), stride, w.bytes) == bmp::Status::Ok;
  // These two make the compiler treat the pixels as used, so the writes can't be dropped from the
  // timing.
  benchmark::DoNotOptimize(w.buffer.get());
  benchmark::ClobberMemory();
  // The stream reads through `file` during Decode, so it is closed only afterwards, on success and
  // failure alike.
  if (file != nullptr) std::fclose(file);
  return ok;
}

// The file read in pieces, and `bytesPerPixel` bytes a pixel written once.
bool WarmFloor(const Input& in, Warm& w, std::size_t bytesPerPixel) {
  std::FILE* file = std::fopen(in.path.c_str(), "rb");
  if (file == nullptr) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);
  while (std::fread(w.piece.get(), 1, bmp::kPieceBytes, file) > 0) benchmark::DoNotOptimize(w.piece.get());
  std::fclose(file);
  // ImageBytes counts 4 bytes a pixel, so dividing by 4 gives pixels. At 4096 x 4096 that is
  // 67108864 / 4 = 16777216 pixels; times 8 gives 134217728 bytes, exactly the buffer's size. More
  // than 8 bytes a pixel would overrun it.
  std::memset(w.buffer.get(), 0xFF, static_cast<std::size_t>(in.ImageBytes()) / 4 * bytesPerPixel);
  benchmark::ClobberMemory();
  return true;
}

// The takers of each iteration, in a rotating order.
struct Taker {
  // Becomes the counter's name after "x_", which PrintApiTable looks up by the same spelling.
  const char* counter;
  bmp::PixelFormat format;
  bmp::Alpha alpha;
  bool stream;
};
// Entry 0 must stay opaque RGBA8 from the file: its time is the benchmark's time and the divisor
// of the other takers' ratios.
constexpr Taker kTakers[] = {
    {"rgba8", bmp::PixelFormat::Rgba8, bmp::Alpha::Opaque, false},
    {"bgra8", bmp::PixelFormat::Bgra8, bmp::Alpha::Opaque, false},
    {"rgb8", bmp::PixelFormat::Rgb8, bmp::Alpha::Opaque, false},
    {"bgr8", bmp::PixelFormat::Bgr8, bmp::Alpha::Opaque, false},
    {"grey8", bmp::PixelFormat::Grey8, bmp::Alpha::Opaque, false},
    {"rgba16", bmp::PixelFormat::Rgba16, bmp::Alpha::Opaque, false},
    {"straight", bmp::PixelFormat::Rgba8, bmp::Alpha::Straight, false},
    {"stream", bmp::PixelFormat::Rgba8, bmp::Alpha::Opaque, true},
};
constexpr int kCount = sizeof kTakers / sizeof kTakers[0];
constexpr int kRgba16 = 5;
// Stops the build if reordering the table leaves kRgba16 pointing at another format.
static_assert(kTakers[kRgba16].format == bmp::PixelFormat::Rgba16);
// After the takers: the warm floor of RGBA8, and the one of RGBA16, which writes
// twice the bytes.
constexpr int kFloor = kCount, kFloor16 = kCount + 1, kTimed = kCount + 2;

void BM_Api(benchmark::State& state, const Input* input) {
  const Input& in = *input;
  Warm w;
  w.bytes = static_cast<std::size_t>(in.ImageBytes()) * 2;  // RGBA16 is the widest
  w.buffer.reset(new std::uint8_t[w.bytes]);
  w.piece.reset(new std::uint8_t[bmp::kPieceBytes]);
  // Touches every page before the clock runs; otherwise the first job to write the buffer would
  // pay for the page faults.
  std::memset(w.buffer.get(), 0, w.bytes);
  double total[kTimed] = {};
  std::int64_t turn = 0;
  for (auto _ : state) {
    double seconds[kTimed] = {};
    for (int k = 0; k < kTimed; ++k) {
      // Each iteration starts one job later, so no job always runs first. With 10 jobs, turn 0
      // runs 0 to 9 and turn 1 runs 1 to 9, then 0.
      const auto which = static_cast<int>((k + turn) % kTimed);
      const auto start = Clock::now();
      const bool ok = which == kFloor     ? WarmFloor(in, w, 4)
                      : which == kFloor16 ? WarmFloor(in, w, 8)
                                          : DecodeInto(in, w, kTakers[which].format, kTakers[which].alpha,
                                                       kTakers[which].stream);
      seconds[which] = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) {
        state.SkipWithError("decode failed");
        return;
      }
    }
    // Only RGBA8's time is reported as the iteration's, which is why registration asks for manual
    // time.
    state.SetIterationTime(seconds[0]);
    for (int i = 0; i < kTimed; ++i) total[i] += seconds[i];
    ++turn;
  }
  // Without a finished turn the divisions below would be by zero.
  if (turn == 0) return;
  state.counters["warm_floor_ms"] = total[kFloor] * 1e3 / static_cast<double>(turn);
  // Ratios of sums equal ratios of means here, since every job ran once in each counted turn.
  // Totals of 0.36 s and 0.30 s over 10 turns give a floor of 30 ms and a ratio of 1.2.
  state.counters["x_warm_floor"] = total[0] / total[kFloor];
  state.counters["x_rgba16_floor"] = total[kRgba16] / total[kFloor16];
  state.counters["x_floor16_rgba8"] = total[kFloor16] / total[0];
  for (int i = 1; i < kCount; ++i) state.counters[std::string("x_") + kTakers[i].counter] = total[i] / total[0];
}

std::string ApiName(const Input& in) { return std::string("Decoder/") + in.kind.name; }

}  // namespace

void RegisterApiBenchmarks() {
  // The benchmark keeps the address of `in` and uses it when it runs, so the inputs must stay in
  // place after registration.
  for (const Input& in : Inputs().decode)
    for (const char* kind : kApiKinds)
      if (std::string(in.kind.name) == kind)
        benchmark::RegisterBenchmark(ApiName(in).c_str(), BM_Api, &in)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(0.3);
}

void PrintApiTable(const SummaryReporter& r) {
  std::printf("\nThe decoder class into a reused buffer (warm pages), %d x %d; the format columns are each format's time / RGBA8's:\n\n", kDecodeSide, kDecodeSide);
  std::printf("Targets: RGBA8 / warm floor at most 1.2; each other format / RGBA8 at most 1.3; straight / opaque "
              "at most 1.1; a stream read 64 KiB a call / the file at most 1.2.\n\n");
  std::printf("| Kind | RGBA8 (ms) | Warm floor (ms) | RGBA8 / warm floor | BGRA8 | RGB8 | BGR8 | GREY8 | RGBA16 "
              "| RGBA16 / its warm floor | RGBA16's warm floor / RGBA8 | Straight / opaque | Stream / file |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  const auto number = [&](const std::string& name, const char* key) {
    double v = 0;
    // A missing counter shows as "-" rather than as a zero that could pass for a measurement.
    if (!r.Value(name, key, v)) return std::string("-");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return std::string(text);
  };
  for (const Input& in : Inputs().decode) {
    bool listed = false;
    for (const char* kind : kApiKinds) listed = listed || std::string(in.kind.name) == kind;
    if (!listed) continue;
    const std::string name = ApiName(in);
    double ms = 0;
    // Despite its name, `time` holds the warm floor's column; RGBA8's own time goes into `ms`.
    const std::string time = r.Time(name, ms) ? number(name, "warm_floor_ms") : "-";
    char msText[32];
    std::snprintf(msText, sizeof msText, "%.2f", ms);
    // The 13 arguments must keep the order of the header's columns. The temporary strings live
    // until printf returns, so their c_str() pointers stay valid.
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", in.kind.label, msText,
                time.c_str(), number(name, "x_warm_floor").c_str(), number(name, "x_bgra8").c_str(),
                number(name, "x_rgb8").c_str(), number(name, "x_bgr8").c_str(), number(name, "x_grey8").c_str(),
                number(name, "x_rgba16").c_str(), number(name, "x_rgba16_floor").c_str(),
                number(name, "x_floor16_rgba8").c_str(), number(name, "x_straight").c_str(),
                number(name, "x_stream").c_str());
  }
}

}  // namespace orl::bench
