// The encoder: writing 4096 x 4096 pictures to a file against the write floor,
// stb_image_write and Pillow; RLE8 files against ImageMagick's in size; and the
// palette's search against the 24-bit write.
//
// The write floor is what any writer of the file pays at the least: the same
// number of bytes, already in memory, written to a new temporary file (its blocks
// taken first) in pieces of 1 MiB and renamed over the target, as EncodeFile does. So EncodeFile / floor
// is the cost of making the bytes. stb_image_write and Pillow write the file in
// place, without a temporary file. Pillow's save is timed by a small script
// (bench/pillow_save.py) in a process of its own, at every repetition.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

#include "alloc_count.h"
#include "benches.h"
#include "encode/palette_search.h"

#ifdef ORL_HAVE_STB_WRITE
#include <stb_image_write.h>
#endif

namespace orl::bench {
namespace {

using Clock = std::chrono::steady_clock;
using bmp::Kind;
using bmp::PixelFormat;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSide = kDecodeSide;
constexpr const char* kPython = "/usr/bin/python3";

// The pictures, made once: a photograph-like one (smooth gradients and grain,
// opaque) as RGB8 and as RGBA8, the same with an alpha ramp, and two of at most
// 256 colours: long runs, and noise.
struct Pictures {
  std::string folder;
  Bytes rgb, rgba, translucent, runs, noise;
};

std::unique_ptr<Pictures> g_Pictures;

Pictures& Get() {
  std::unique_ptr<Pictures>& p = g_Pictures;
  if (p) return *p;
  p = std::make_unique<Pictures>();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/orlevane-encode-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("orlevane_bench: mkdtemp");
    std::exit(1);
  }
  p->folder = pattern;
  const std::size_t n = std::size_t{kSide} * kSide;
  p->rgb.resize(n * 3);
  p->rgba.resize(n * 4);
  p->translucent.resize(n * 4);
  p->runs.resize(n * 4);
  p->noise.resize(n * 4);
  std::mt19937 random(5);
  std::uint8_t band[4] = {0, 0, 0, 255};
  int left = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const std::size_t i = std::size_t(y) * kSide + x;
      const auto grain = static_cast<int>(random() % 9) - 4;
      const auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      const std::uint8_t r = clamp(x / 16 + grain), g = clamp(y / 16 - grain), b = clamp((x + y) / 32 + 2 * grain);
      std::uint8_t* c = &p->rgb[3 * i];
      c[0] = r, c[1] = g, c[2] = b;
      std::uint8_t* d = &p->rgba[4 * i];
      d[0] = r, d[1] = g, d[2] = b, d[3] = 255;
      std::uint8_t* t = &p->translucent[4 * i];
      t[0] = r, t[1] = g, t[2] = b, t[3] = static_cast<std::uint8_t>((x + y) / 32);
      if (left-- <= 0) {
        left = 20 + static_cast<int>(random() % 2000);
        const auto k = static_cast<std::uint8_t>(random() % 200);
        band[0] = k, band[1] = static_cast<std::uint8_t>(k * 3), band[2] = static_cast<std::uint8_t>(255 - k);
      }
      std::memcpy(&p->runs[4 * i], band, 4);
      const auto k = static_cast<std::uint8_t>(random());
      std::uint8_t* e = &p->noise[4 * i];
      e[0] = k, e[1] = static_cast<std::uint8_t>(k * 7), e[2] = static_cast<std::uint8_t>(k ^ 0x5A), e[3] = 255;
    }
  return *p;
}

std::string Path(const std::string& name) { return Get().folder + "/" + name; }

// `bytes` written to a new file beside `target` whose blocks are taken first, in
// pieces of 1 MiB, then renamed over it.
bool Floor(const Bytes& bytes, const std::string& target) {
  const std::string temporary = target + ".floor.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
#ifdef __linux__
  (void)::fallocate(fd, 0, 0, static_cast<off_t>(bytes.size()));  // a hint, as in EncodeFile
#endif
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(std::size_t{1} << 20, bytes.size() - at);
    const ssize_t done = ::write(fd, bytes.data() + at, n);
    ok = done > 0;
    if (ok) at += static_cast<std::size_t>(done);
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

struct Case {
  const char* name;   // "rgb24"
  const char* label;  // for the summary
  Kind kind;
  PixelFormat format;
  const Bytes Pictures::*picture;
  int stbComponents;       // 0: stb_image_write does not write the kind
  const char* pillowMode;  // nullptr: not timed with Pillow
};

const Case kCases[] = {
    {"rgb24", "24-bit from RGB8", Kind::Rgb24, PixelFormat::Rgb8, &Pictures::rgb, 3, "RGB"},
    {"rgb24_from_rgba8", "24-bit from RGBA8", Kind::Rgb24, PixelFormat::Rgba8, &Pictures::rgba, 0, nullptr},
    {"rgba32", "32-bit with alpha from RGBA8", Kind::Rgba32, PixelFormat::Rgba8, &Pictures::translucent, 4, "RGBA"},
    {"rgb32", "32-bit, no alpha, from RGBA8", Kind::Rgb32, PixelFormat::Rgba8, &Pictures::rgba, 0, nullptr},
    {"rgb565", "16-bit 5-6-5 from RGBA8", Kind::Rgb565, PixelFormat::Rgba8, &Pictures::rgba, 0, nullptr},
    {"pal8_noise", "8-bit palette, 256 colours of noise", Kind::Pal8, PixelFormat::Rgba8, &Pictures::noise, 0,
     nullptr},
    {"rle8_runs", "RLE8, long runs", Kind::Rle8, PixelFormat::Rgba8, &Pictures::runs, 0, nullptr},
    {"rle8_noise", "RLE8, 256 colours of noise", Kind::Rle8, PixelFormat::Rgba8, &Pictures::noise, 0, nullptr},
    {"auto_runs", "Auto, long runs", Kind::Auto, PixelFormat::Rgba8, &Pictures::runs, 0, nullptr},
};

std::size_t PixelSize(PixelFormat f) { return f == PixelFormat::Rgb8 ? 3 : 4; }

bmp::Status Ours(const Case& c, const std::string& path) {
  bmp::EncodeOptions options;
  options.kind = c.kind;
  const Bytes& px = Get().*c.picture;
  return bmp::EncodeFile(path.c_str(), px.data(), static_cast<std::ptrdiff_t>(kSide * PixelSize(c.format)), kSide,
                         kSide, c.format, options);
}

bool Stb(const Case& c, const std::string& path) {
#ifdef ORL_HAVE_STB_WRITE
  return stbi_write_bmp(path.c_str(), kSide, kSide, c.stbComponents, (Get().*c.picture).data()) != 0;
#else
  (void)c, (void)path;
  return false;
#endif
}

// Pillow's median of 3 saves in ms, or a negative number when it cannot be had.
// Timed at every repetition, next to EncodeFile's iterations, so that both see the
// machine in the same state; every save replaces the file of the one before.
double PillowMs(const Case& c) {
  if (c.pillowMode == nullptr) return -1;
  const std::string raw = Path(std::string(c.name) + ".raw");
  if (!std::filesystem::exists(raw)) {
    const Bytes& px = Get().*c.picture;
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
  }
  const std::string command = std::string(kPython) + " " + ORL_SOURCE_DIR + "/bench/pillow_save.py " + raw + " " +
                              std::to_string(kSide) + " " + std::to_string(kSide) + " " + c.pillowMode + " " +
                              Path(std::string(c.name) + "-pillow.bmp") + " 3 2>/dev/null";
  double ms = -1;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    if (::pclose(p) != 0) ms = -1;
  }
  return ms;
}

// The size of ImageMagick's RLE8 file of the picture: our 8-bit file made a PNG
// by Pillow, then `convert in.png -compress RLE BMP3:out.bmp`. 0 when a tool is
// missing or the file is not RLE8.
std::uint64_t MagickRleBytes(const Case& c) {
  const std::string bmp = Path(std::string(c.name) + "-in.bmp");
  const std::string png = Path(std::string(c.name) + "-in.png");
  const std::string out = Path(std::string(c.name) + "-magick.bmp");
  bmp::EncodeOptions options;
  options.kind = Kind::Pal8;
  const Bytes& px = Get().*c.picture;
  if (bmp::EncodeFile(bmp.c_str(), px.data(), kSide * 4, kSide, kSide, PixelFormat::Rgba8, options) !=
      bmp::Status::Ok)
    return 0;
  const std::string convert = std::string(kPython) + " -c 'import sys\nfrom PIL import Image\n"
                              "Image.open(sys.argv[1]).save(sys.argv[2])' " + bmp + " " + png +
                              " && convert " + png + " -compress RLE BMP3:" + out;
  std::uint64_t size = 0;
  if (std::system((convert + " >/dev/null 2>&1").c_str()) == 0) {
    std::ifstream in(out, std::ios::binary);
    Bytes head(34);
    in.read(reinterpret_cast<char*>(head.data()), 34);
    const bool rle8 = in && head[30] == 1 && head[31] == 0;
    if (rle8) size = std::filesystem::file_size(out);
  }
  for (const auto& f : {bmp, png, out}) std::filesystem::remove(f);
  return size;
}

// EncodeFile, the floor and stb_image_write take turns inside each iteration, in
// an order that rotates. The benchmark's time is EncodeFile's; the others and the
// ratios are counters.
void BM_Encode(benchmark::State& state, const Case* kase) {
  const Case& c = *kase;
  const std::string ours = Path(std::string(c.name) + ".bmp");
  const std::string floorFile = Path(std::string(c.name) + "-floor.bmp");
  const std::string stbFile = Path(std::string(c.name) + "-stb.bmp");
  if (Ours(c, ours) != bmp::Status::Ok) {
    state.SkipWithError("EncodeFile failed");
    return;
  }
  Bytes file(std::filesystem::file_size(ours));
  {
    std::ifstream in(ours, std::ios::binary);
    in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  bool withStb = c.stbComponents != 0;
#ifndef ORL_HAVE_STB_WRITE
  withStb = false;
#endif
  // Every taker replaces a file of its own from the start: replacing one costs more
  // than making one (its pages are freed; ext4 starts writing the new one back).
  if (!Floor(file, floorFile) || (withStb && !Stb(c, stbFile))) {
    state.SkipWithError("cannot write the floor's or stb_image_write's file");
    return;
  }
  double total[3] = {0, 0, 0};
  std::int64_t turn = 0;
  for (auto _ : state) {
    double seconds[3] = {0, 0, 0};
    bool failed = false;
    for (int k = 0; k < 3 && !failed; ++k) {
      const int which = static_cast<int>((k + turn) % 3);
      if (which == 2 && !withStb) continue;
      const auto start = Clock::now();
      if (which == 0) failed = Ours(c, ours) != bmp::Status::Ok;
      if (which == 1) failed = !Floor(file, floorFile);
      if (which == 2) failed = !Stb(c, stbFile);
      seconds[which] = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (failed) {
      state.SkipWithError("a write failed");
      break;
    }
    state.SetIterationTime(seconds[0]);
    for (int i = 0; i < 3; ++i) total[i] += seconds[i];
    ++turn;
  }
  if (turn == 0) return;
  const double n = static_cast<double>(turn);
  state.counters["floor_ms"] = total[1] * 1e3 / n;
  state.counters["x_floor"] = total[0] / total[1];
  state.counters["file_mib"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
  if (withStb) {
    state.counters["stb_ms"] = total[2] * 1e3 / n;
    state.counters["x_stb"] = total[0] / total[2];
  }
  if (const double pillow = PillowMs(c); pillow > 0) {
    state.counters["pillow_ms"] = pillow;
    state.counters["x_pillow"] = total[0] * 1e3 / n / pillow;
  }
  // ImageMagick's file size, once per benchmark (every repetition reports it).
  static std::map<std::string, std::uint64_t> magick;
  if (c.kind == Kind::Rle8) {
    if (magick.count(c.name) == 0) magick[c.name] = MagickRleBytes(c);
    if (magick[c.name] > 0) {
      state.counters["magick_bytes"] = static_cast<double>(magick[c.name]);
      state.counters["x_magick_size"] = static_cast<double>(file.size()) / static_cast<double>(magick[c.name]);
    }
  }
  for (const auto& f : {ours, floorFile, stbFile}) std::filesystem::remove(f);
}

// The palette's search (the colours found, sorted and numbered) over the noise of
// 256 colours against the 24-bit write of the same picture.
void BM_Palette(benchmark::State& state) {
  const Bytes& px = Get().noise;
  bmp::Picture picture{px.data(), kSide * 4, kSide, kSide, PixelFormat::Rgba8};
  const Case rgb24{"palette_rgb24", "", Kind::Rgb24, PixelFormat::Rgba8, &Pictures::noise, 0, nullptr};
  const std::string path = Path("palette-rgb24.bmp");
  auto table = std::make_unique<bmp::ColourTable>();
  double total[2] = {0, 0};
  std::int64_t turn = 0;
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const int which = static_cast<int>((k + turn) % 2);
      const auto start = Clock::now();
      if (which == 0) {
        table->Collect(picture, 256, nullptr);
        table->Sort();
        benchmark::DoNotOptimize(table->Count());
      } else if (Ours(rgb24, path) != bmp::Status::Ok) {
        state.SkipWithError("EncodeFile failed");
        return;
      }
      seconds[which] = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetIterationTime(seconds[0]);
    total[0] += seconds[0];
    total[1] += seconds[1];
    ++turn;
  }
  if (turn == 0) return;
  state.counters["colours"] = table->Count();
  state.counters["rgb24_ms"] = total[1] * 1e3 / static_cast<double>(turn);
  state.counters["x_rgb24"] = total[0] / total[1];
  std::filesystem::remove(path);
}

}  // namespace

void RegisterEncodeBenchmarks() {
  for (const Case& c : kCases)
    benchmark::RegisterBenchmark((std::string("Encode/") + c.name).c_str(), BM_Encode, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.05);
  benchmark::RegisterBenchmark("Encode/palette_search", BM_Palette)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(0.05);
}

std::vector<EncodeRow> EncodeRows() {
  std::vector<EncodeRow> rows;
  for (const Case& c : kCases) rows.push_back({std::string("Encode/") + c.name, c.label});
  return rows;
}

EncodeMemory MeasureEncodeMemory(const std::string& name) {
  EncodeMemory m;
  for (const Case& c : kCases) {
    if (std::string("Encode/") + c.name != name) continue;
    const std::string path = Path(std::string(c.name) + "-memory.bmp");
    ResetHeapPeak();
    const HeapStats before = CurrentHeap();
    m.written = Ours(c, path) == bmp::Status::Ok;
    const HeapStats after = CurrentHeap();
    m.heapPeak = after.peak - before.live;
    std::filesystem::remove(path);
  }
  return m;
}

void RemoveEncodeFiles() {
  if (!g_Pictures) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_Pictures->folder, ignored);
  g_Pictures.reset();
}

}  // namespace orl::bench
