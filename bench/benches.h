#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inputs.h"

// Registration of the benchmark families, and the one-off measurements that the
// summary prints beside them.
namespace orl::bench {

// "LoadBMP/KIND" for every decode kind, "LoadBMP/KIND/no_huge_pages" for the same
// with huge pages off, and "LoadBMP/KIND/SIDE" for the smaller inputs: LoadBMP's
// time, with the floor's, the limit's and stb_image's times and the ratios to them
// as counters (floor_ms, limit_ms, stb_ms, x_floor = LoadBMP / floor, x_limit,
// x_stb).
void RegisterDecodeBenchmarks();
std::string DecodeName(const Input& in, bool hugePages);
// "LoadTexture/six_1024" (decode and upload) and "LoadBMP/six_1024" (decode only).
void RegisterTextureBenchmarks();
// "startup/first_frame": from exec to the first frame shown, orlevane's time, with
// the bare GLFW program's (bare_ms) and the difference (extra_ms) as counters.
void RegisterStartupBenchmarks();

// "hostile/set": every file of the hostile set (tests/hostile) at kHostileSide,
// each decoded once in a process of its own; the results go to the summary.
inline constexpr int kHostileSide = 16384;
void RegisterHostileBenchmarks();
struct HostileResult {
  std::string name;
  std::uint64_t fileBytes = 0;
  std::uint64_t pixels = 0;
  std::string expected, status;
  double ms = 0, boundMs = 0;
  std::uint64_t peakBytes = 0, boundBytes = 0;
  bool Met() const { return status == expected && ms <= boundMs && peakBytes <= boundBytes; }
};
const std::vector<HostileResult>& HostileResults();
// "Encode/KIND": EncodeFile of a 4096 x 4096 picture, with the write floor's and
// stb_image_write's times (floor_ms, stb_ms, x_floor, x_stb), Pillow's save
// (pillow_ms, x_pillow), and for RLE8 ImageMagick's file size (magick_bytes,
// x_magick_size) as counters; "Encode/palette_search": the palette of 256 colours
// found in the same picture, against its 24-bit write (rgb24_ms, x_rgb24).
void RegisterEncodeBenchmarks();
struct EncodeRow {
  std::string name;   // the benchmark's
  std::string label;  // for the summary
};
std::vector<EncodeRow> EncodeRows();
struct EncodeMemory {
  bool written = false;
  std::uint64_t heapPeak = 0;  // most heap bytes held at once during the EncodeFile
};
// One EncodeFile of the benchmark's picture, watched.
EncodeMemory MeasureEncodeMemory(const std::string& name);
// Deletes the encoder's pictures' folder.
void RemoveEncodeFiles();

// "Decoder/KIND": the decoder class into a reused buffer, RGBA8's time, with the
// warm floor and the other formats, straight alpha and a stream as ratios.
void RegisterApiBenchmarks();
class SummaryReporter;
void PrintApiTable(const SummaryReporter& results);

// "Threads/KIND" and "Threads/KIND/SIDE": DecodeFile into a fresh block with threads = 0,
// with one thread, the one-core floor and the parallel floor as counters and ratios.
void RegisterThreadsBenchmarks();
void PrintThreadsTable(const SummaryReporter& results);

// "Convert/KIND/LEVEL/stream" and ".../cached": the row conversions of the output
// stage on a 4096 x 4096 picture, with non-temporal stores and without, and
// ".../cached/1024" on a picture the caches hold; at the processor's level and at
// AVX2's.
void RegisterConvertBenchmarks();

// Releases the OpenGL context that the texture benchmarks opened, if they did.
void CloseTextureContext();

struct LoadMemory {
  bool loaded = false;
  std::uint64_t heapPeak = 0;     // most heap bytes held at once during the load
  std::uint64_t allocations = 0;  // operator new calls during the load
  std::int64_t rssGrowth = -1;    // growth of the peak resident set; -1 if unknown
};

// One LoadBMP of `input`, watched.
LoadMemory MeasureLoadMemory(const Input& input);

}  // namespace orl::bench
