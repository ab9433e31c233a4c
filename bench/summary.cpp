/*
 * Records every reported benchmark run and afterwards turns the record into Markdown tables with
 * verdicts against fixed targets. ReportRuns files each run under its benchmark's name as an
 * error, an aggregate or a raw sample; Value and Aggregate read those maps back, and the table
 * printers reach them through name and key strings that must match the ones the benchmarks use. A
 * figure that cannot be found becomes a dash instead of stopping the report. PrintSummary
 * therefore belongs after the benchmarks, and it also takes the heap measurements itself while
 * printing.
 */
#include "summary.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "benches.h"
#include "encode/palette_search.h"
#include "io/source.h"
#include "inputs.h"

namespace orl::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kNoHugePagesTarget = 0.6;  // LoadBMP / whole-file limit, huge pages off

// LoadBMP / floor, huge pages on: kinds whose decoding is little more than a copy
// get 1.3, those with a lookup or a stream per pixel 1.8.
double FloorTarget(const Kind& k) {
  const std::string name = k.name;
  // These strings must equal the names of the input kinds exactly: a renamed or new kind silently
  // falls to the looser 1.8.
  return name == "rgb24" || name == "rgb32" || name == "pal4" || name == "pal1" ? 1.3 : 1.8;
}

// The multiplier is the number of the run's units in a second, so the result is in milliseconds
// whatever unit the benchmark chose: 2,500,000 ns * 1e3 / 1e9 = 2.5 ms.
double Milliseconds(const benchmark::BenchmarkReporter::Run& run) {
  return run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// Counts the CPUs this process may run on, not those installed: pinned to two cores, it reports 2.
// Zero means the affinity mask could not be read.
int Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return 0;
}

std::string CpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
    // first matching entry is used, and a system whose cpuinfo has no such entry falls through to
    // the fallback text.
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    // Skips the colon and the space after it.
    if (colon != std::string::npos) return line.substr(colon + 2);
  }
  return "unknown CPU";
}

// Time fails both for a benchmark that did not run and for one that reported an error; the
// recorded message tells them apart, giving "-" for the first and "skipped" for the second.
std::string Ms(const SummaryReporter& r, const std::string& name) {
  double ms = 0;
  if (!r.Time(name, ms)) return r.Error(name).empty() ? "-" : "skipped";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ms);
  return text;
}

std::string Ratio(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Unlike Ms, gives "-" for a failed benchmark too, since Value returns false in both cases.
std::string Number(const SummaryReporter& r, const std::string& name, const std::string& key) {
  double v = 0;
  return r.Value(name, key, v) ? Ratio(v) : "-";
}

// `known` has to be passed because callers start their figure at 0, which would pass an "at most"
// target and print "yes" for something never measured.
std::string Met(bool known, bool met) { return !known ? "-" : met ? "yes" : "no"; }

// In these tables "n/a" marks a column that does not apply to the kind, and "-" one that applies
// but has no measurement.
void PrintDecodeTable(const SummaryReporter& r) {
  std::printf("Huge pages on (as LoadBMP loads):\n\n");
  std::printf("| Kind | File (MiB) | LoadBMP (ms) | Floor (ms) | Whole-file limit (ms) | stb_image (ms) "
              "| LoadBMP / floor (target) | LoadBMP / limit | LoadBMP / stb_image | Target met |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const Input& in : Inputs().decode) {
    // The second argument picks the variant of the benchmark: true for huge pages on, false for
    // off. Both are recorded under separate names.
    const std::string name = DecodeName(in, true);
    double x = 0;
    const bool known = r.Value(name, "x_floor", x);
    const std::string stbMs = in.kind.stbReads ? Number(r, name, "stb_ms") : "n/a";
    const std::string stbRatio = in.kind.stbReads ? Number(r, name, "x_stb") : "n/a";
    // The c_str() pointers refer to temporary strings, which live until the whole printf call has
    // finished. Storing such a pointer in a variable first would leave it dangling.
    std::printf("| %s | %s | %s | %s | %s | %s | %s (%s) | %s | %s | %s |\n", in.kind.label,
                Ratio(double(in.fileBytes) / kMiB).c_str(), Ms(r, name).c_str(), Number(r, name, "floor_ms").c_str(),
                Number(r, name, "limit_ms").c_str(), stbMs.c_str(), Number(r, name, "x_floor").c_str(),
                Ratio(FloorTarget(in.kind)).c_str(), Number(r, name, "x_limit").c_str(), stbRatio.c_str(),
                Met(known, x <= FloorTarget(in.kind)).c_str());
  }

  std::printf("\nHuge pages off (LoadBMP, the floor and the limit alike):\n\n");
  std::printf("| Kind | LoadBMP (ms) | Floor (ms) | Whole-file limit (ms) | LoadBMP / floor "
              "| LoadBMP / limit (target) | Target met |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---|\n");
  for (const Input& in : Inputs().decode) {
    const std::string name = DecodeName(in, false);
    double x = 0;
    const bool known = r.Value(name, "x_limit", x);
    // Run-length kinds have no target against the limit; their ratio is still printed, but without
    // a verdict.
    const std::string target = in.kind.runLength ? "n/a" : Ratio(kNoHugePagesTarget);
    const std::string met = in.kind.runLength ? "n/a" : Met(known, x <= kNoHugePagesTarget);
    std::printf("| %s | %s | %s | %s | %s | %s (%s) | %s |\n", in.kind.label, Ms(r, name).c_str(),
                Number(r, name, "floor_ms").c_str(), Number(r, name, "limit_ms").c_str(),
                Number(r, name, "x_floor").c_str(), Number(r, name, "x_limit").c_str(), target.c_str(), met.c_str());
  }

  std::printf("\nSmaller pictures (huge pages on):\n\n");
  std::printf("| Kind | Size | LoadBMP (ms) | Floor (ms) | LoadBMP / floor | stb_image (ms) |\n");
  std::printf("|---|---|---:|---:|---:|---:|\n");
  for (const Input& in : Inputs().small) {
    const std::string name = DecodeName(in, true);
    const std::string stbMs = in.kind.stbReads ? Number(r, name, "stb_ms") : "n/a";
    std::printf("| %s | %dx%d | %s | %s | %s | %s |\n", in.kind.label, in.width, in.height,
                Number(r, name, SummaryReporter::kTime).c_str(), Number(r, name, "floor_ms").c_str(),
                Number(r, name, "x_floor").c_str(), stbMs.c_str());
  }
}

// The kernel's setting for transparent huge pages, the chosen one in brackets.
std::string HugePageMode() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(mode, line) ? line : "unknown (no /sys/kernel/mm/transparent_hugepage/enabled)";
}

void PrintInputNotes() {
  if (!InputsWritten()) return;
  bool header = false;
  // The heading is printed with the first non-empty note, so `header` also records whether there
  // was any note at all, which decides the closing line below.
  auto note = [&](const Input& in, const std::string& text) {
    if (text.empty()) return;
    if (!header) std::printf("\nInput checks:\n");
    header = true;
    std::printf("- %s %dx%d: %s\n", in.kind.label, in.width, in.height, text.c_str());
  };
  // The faces are checked here although the decode tables do not list them.
  for (const auto* list : {&Inputs().decode, &Inputs().faces, &Inputs().small}) {
    for (const Input& in : *list) {
      note(in, in.loadNote);
      if (in.kind.stbReads) note(in, in.stbNote);
    }
  }
  if (!header) std::printf("\nInput checks: LoadBMP and stb_image give back every input's picture.\n");
}

void PrintTextureAndStartup(const SummaryReporter& r) {
  std::printf("\n| Measurement | Median (ms) | Best (ms) |\n|---|---:|---:|\n");
  auto row = [&](const char* what, const std::string& name, const std::string& key) {
    double median = 0, best = 0;
    const std::string m = r.Value(name, key, median) ? Ratio(median) : "-";
    // "min" exists only for benchmarks that registered such a statistic, as the start-up one does;
    // the others show "-" here.
    const std::string b = r.Aggregate(name, "min", key, best) ? Ratio(best) : "-";
    std::printf("| %s | %s | %s |\n", what, m.c_str(), b.c_str());
  };
  const std::string time = SummaryReporter::kTime;
  row("LoadTexture, six 1024x1024 files (decode + upload)", "LoadTexture/six_1024", time);
  row("LoadBMP alone, the same six files", "LoadBMP/six_1024", time);
  row("Start-up to first frame, orlevane", "startup/first_frame", time);
  row("Start-up to first frame, bare GLFW window", "startup/first_frame", "bare_ms");
  double extra = 0, appBest = 0, bareBest = 0;
  // The counter holds the difference within one repetition, so its median need not equal the
  // difference of the medians. With 100, 120, 110 ms against 90, 95, 108 ms the differences are
  // 10, 25, 2, whose median is 10, while the medians differ by 15.
  const std::string medianExtra = r.Value("startup/first_frame", "extra_ms", extra) ? Ratio(extra) : "-";
  // Both minima are needed before they are subtracted, and they may come from different
  // repetitions.
  const bool bests = r.Aggregate("startup/first_frame", "min", SummaryReporter::kTime, appBest) &&
                     r.Aggregate("startup/first_frame", "min", "bare_ms", bareBest);
  std::printf("| orlevane's own start-up work (median of paired differences; best - best) | %s | %s |\n",
              medianExtra.c_str(), bests ? Ratio(appBest - bareBest).c_str() : "-");
  // `upload` receives the whole LoadTexture time, decoding included, so the quotient is decoding's
  // share: 30 ms of 40 ms prints 75 %.
  double upload = 0, decode = 0;
  if (r.Time("LoadTexture/six_1024", upload) && r.Time("LoadBMP/six_1024", decode))
    std::printf("\nDecoding is %.0f %% of LoadTexture's time; the upload takes the rest.\n", 100 * decode / upload);
}

// What the heap holds for a block of `bytes`: large blocks take whole pages.
double HeldFor(std::uint64_t bytes) {
  // The array is left uninitialised, as only its granted size matters. Asking malloc about it
  // relies on operator new returning a pointer that malloc itself handed out.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes]);
  return double(malloc_usable_size(block.get()));
}

void PrintMemory() {
  std::printf("\nPeak memory during one LoadBMP. The target: the picture and at most 1 MiB more, and for "
              "run-length files the stream besides (blocks counted as the heap holds them, in whole pages):\n\n");
  std::printf("| Kind | Picture (MiB) | Peak heap (MiB) | Heap over the picture (KiB) | Allowed over it (KiB) "
              "| Allocations | Peak RSS growth (MiB) | Target met |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---|\n");
  for (const Input& in : Inputs().decode) {
    if (in.loadRefused) continue;
    const LoadMemory m = MeasureLoadMemory(in);
    if (!m.loaded) continue;
    // The picture is subtracted at its held size, so that the allocator's rounding is not counted
    // as extra memory. The Picture column shows the plain size instead, and the printed columns
    // therefore need not subtract exactly to the KiB shown.
    const double picture = HeldFor(in.ImageBytes());
    // Run-length files may hold their whole file in memory as well as one piece.
    const double allowed = HeldFor(orl::bmp::kPieceBytes) + (in.kind.runLength ? HeldFor(in.fileBytes) : 0.0);
    const double over = double(m.heapPeak) - picture;
    // A negative growth stands for no reading and is shown as a dash.
    const std::string rss = m.rssGrowth >= 0 ? Ratio(double(m.rssGrowth) / kMiB) : "-";
    std::printf("| %s | %.2f | %.2f | %.1f | %.1f | %llu | %s | %s |\n", in.kind.label,
                double(in.ImageBytes()) / kMiB, double(m.heapPeak) / kMiB, over / 1024.0, allowed / 1024.0,
                static_cast<unsigned long long>(m.allocations), rss.c_str(), over <= allowed ? "yes" : "no");
  }
}

void PrintHostile() {
  const std::vector<HostileResult>& results = HostileResults();
  if (results.empty()) return;
  std::printf("\nThe hostile set (tests/hostile), large pictures %dx%d: each file decoded once by decode_one in a "
              "process of its own. Bound: 2 s + 25 ns a pixel of the picture the header asks for, and a peak resident "
              "set of the picture (4 bytes a pixel) + 64 MiB:\n\n",
              kHostileSide, kHostileSide);
  std::printf("| File | File (KiB) | Pixels | Status (expected) | Decode (ms) | Bound (ms) | Peak RSS (MiB) "
              "| Bound (MiB) | Within the bound |\n");
  std::printf("|---|---:|---:|---|---:|---:|---:|---:|---|\n");
  int met = 0;
  for (const HostileResult& h : results) {
    met += h.Met() ? 1 : 0;
    // The expected status is added in brackets only when it differs from the one obtained.
    const std::string status = h.status == h.expected ? h.status : h.status + " (" + h.expected + ")";
    std::printf("| %s | %.0f | %llu | %s | %.1f | %.0f | %.1f | %.1f | %s |\n", h.name.c_str(),
                double(h.fileBytes) / 1024, static_cast<unsigned long long>(h.pixels), status.c_str(), h.ms,
                h.boundMs, double(h.peakBytes) / kMiB, double(h.boundBytes) / kMiB, h.Met() ? "yes" : "no");
  }
  std::printf("\n%d of %zu files within the bound.\n", met, results.size());
}

// The encoder's tables: only when its benchmarks ran.
void PrintEncode(const SummaryReporter& r) {
  bool ran = false;
  for (const EncodeRow& row : EncodeRows()) {
    double ms = 0;
    // One row with a usable time is enough to print the section; rows that failed count as not
    // run.
    ran = ran || r.Time(row.name, ms);
  }
  if (!ran) return;
  constexpr double kWriteTarget = 1.3;  // EncodeFile / floor for 24-bit and 32-bit with alpha
  std::printf("\n### Encoder\n\nEncodeFile of a %dx%d picture. Floor = the same bytes written from memory in pieces "
              "of 1 MiB to a temporary file (its blocks taken first, as EncodeFile does) that is renamed over the target. "
              "stb_image_write and Pillow write in place "
              "(Pillow's save: the median of 3 in a Python process of its own at each repetition).\n\n",
              kDecodeSide, kDecodeSide);
  std::printf("| Kind | File (MiB) | EncodeFile (ms) | Floor (ms) | EncodeFile / floor | stb_image_write (ms) "
              "| EncodeFile / stb | Pillow save (ms) | EncodeFile / Pillow | Target met |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const EncodeRow& row : EncodeRows()) {
    const std::string& n = row.name;
    // The exact opposite of the test in the run-length table below, so each row lands in one of
    // the two tables. Change both together.
    if (n.find("rle8") != std::string::npos || n.find("auto") != std::string::npos) continue;
    double x = 0, stb = 0, pillow = 0;
    const bool targeted = n == "Encode/rgb24" || n == "Encode/rgba32";
    // All three ratios must be present for a verdict. The target then asks for at most 1.3 times
    // the floor and less time than both other writers: 1.25, 0.8 and 0.3 pass, while 1.25, 1.02
    // and 0.3 do not.
    const bool known = r.Value(n, "x_floor", x) && r.Value(n, "x_stb", stb) && r.Value(n, "x_pillow", pillow);
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.label.c_str(),
                Number(r, n, "file_mib").c_str(), Ms(r, n).c_str(), Number(r, n, "floor_ms").c_str(),
                Number(r, n, "x_floor").c_str(), Number(r, n, "stb_ms").c_str(), Number(r, n, "x_stb").c_str(),
                Number(r, n, "pillow_ms").c_str(), Number(r, n, "x_pillow").c_str(),
                targeted ? Met(known, x <= kWriteTarget && stb < 1 && pillow < 1).c_str() : "n/a");
  }
  std::printf("\nRun-length files against ImageMagick's (`convert in.png -compress RLE BMP3:out.bmp`, in.png made "
              "from the same picture):\n\n");
  std::printf("| Picture | EncodeFile (ms) | Floor (ms) | File (bytes) | ImageMagick's (bytes) | Ours / theirs "
              "| Target met |\n|---|---:|---:|---:|---:|---:|---|\n");
  for (const EncodeRow& row : EncodeRows()) {
    const std::string& n = row.name;
    if (n.find("rle8") == std::string::npos && n.find("auto") == std::string::npos) continue;
    double mib = 0, ratio = 0;
    const bool known = r.Value(n, "x_magick_size", ratio);
    // The counter is in MiB as a double; multiplying and rounding gives back whole bytes.
    const std::string bytes = r.Value(n, "file_mib", mib) ? std::to_string(std::llround(mib * kMiB)) : "-";
    // The other tool's size is worked out from the ratio ours / theirs: 3,145,728 bytes at a ratio
    // of 0.75 give 4,194,304.
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.label.c_str(), Ms(r, n).c_str(),
                Number(r, n, "floor_ms").c_str(), bytes.c_str(),
                known ? std::to_string(std::llround(mib * kMiB / ratio)).c_str() : "-",
                Number(r, n, "x_magick_size").c_str(), known ? Met(true, ratio <= 1).c_str() : "n/a");
  }
  double x = 0;
  const std::string p = "Encode/palette_search";
  // Looked up before the printf because the order in which a call's arguments are evaluated is
  // unspecified, and `x` is read among them.
  const bool paletteKnown = r.Value(p, "x_rgb24", x);
  std::printf("\nPalette search (the picture's colours found, sorted and numbered; 256 colours of noise) against "
              "the 24-bit EncodeFile of the same picture:\n\n| Palette search (ms) | 24-bit EncodeFile (ms) "
              "| Ratio (target 2) | Target met |\n|---:|---:|---:|---|\n| %s | %s | %s | %s |\n",
              Ms(r, p).c_str(), Number(r, p, "rgb24_ms").c_str(), Number(r, p, "x_rgb24").c_str(),
              Met(paletteKnown, x <= 2).c_str());

  std::printf("\nPeak heap during one EncodeFile beyond the caller's picture. The target: 1 MiB plus the palette's "
              "search table:\n\n| Kind | Peak heap (KiB) | Target met |\n|---|---:|---|\n");
  // The 1 MiB is taken as the heap would hold it; the table is counted by its own object size.
  const double allowed = HeldFor(std::size_t{1} << 20) + double(sizeof(orl::bmp::ColourTable));
  for (const EncodeRow& row : EncodeRows()) {
    const EncodeMemory m = MeasureEncodeMemory(row.name);
    if (!m.written) continue;
    // The verdict adds 128 KiB of slack to `allowed`.
    std::printf("| %s | %.1f | %s |\n", row.label.c_str(), double(m.heapPeak) / 1024.0,
                Met(true, double(m.heapPeak) <= allowed + 128 * 1024).c_str());
  }
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // The function name leaves out the suffixes the library appends for iterations, repetitions
    // and manual time, so "startup/first_frame" can be looked up as registered. Benchmarks that
    // differ only in their arguments would share one entry.
    const std::string& name = run.run_name.function_name;
    if (run.error_occurred) {
      // A single failed repetition is enough: Value and Aggregate then refuse the name, even if
      // other repetitions were recorded.
      errors_[name] = run.error_message;
      continue;
    }
    if (run.run_type == Run::RT_Aggregate) {
      auto& values = aggregates_[name][run.aggregate_name];
      values[kTime] = Milliseconds(run);
      for (const auto& [key, counter] : run.counters) values[key] = counter.value;
    } else {
      // Raw runs are kept even when aggregates follow; Value prefers the aggregates.
      samples_[name][kTime].push_back(Milliseconds(run));
      for (const auto& [key, counter] : run.counters) samples_[name][key].push_back(counter.value);
    }
  }
}

// `value` is written only on success, so a caller's initial value survives a failed lookup.
bool SummaryReporter::Value(const std::string& name, const std::string& key, double& value) const {
  if (errors_.count(name) != 0) return false;
  // Once a benchmark has aggregates there is no falling back to its samples: a key absent from the
  // median gives false.
  if (aggregates_.count(name) != 0) return Aggregate(name, "median", key, value);
  auto s = samples_.find(name);
  if (s == samples_.end()) return false;
  auto v = s->second.find(key);
  if (v == s->second.end() || v->second.empty()) return false;
  // Sorts a copy, since the method is const and the samples stay in the order they arrived.
  std::vector<double> sorted = v->second;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  // An even count takes the mean of the middle two: 1, 2, 3, 10 gives 2.5.
  value = n % 2 != 0 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  return true;
}

bool SummaryReporter::Aggregate(const std::string& name, const std::string& aggregate, const std::string& key,
                                double& value) const {
  if (errors_.count(name) != 0) return false;
  // find is used at each level because operator[] would insert empty entries and is not available
  // on a const map.
  auto byName = aggregates_.find(name);
  if (byName == aggregates_.end()) return false;
  auto byAggregate = byName->second.find(aggregate);
  if (byAggregate == byName->second.end()) return false;
  auto v = byAggregate->second.find(key);
  if (v == byAggregate->second.end()) return false;
  value = v->second;
  return true;
}

std::string SummaryReporter::Error(const std::string& name) const {
  auto e = errors_.find(name);
  return e == errors_.end() ? std::string() : e->second;
}

void PrintSummary(const SummaryReporter& r) {
  std::printf("\n## Summary\n\n");
  // "GCC" and "Release" are fixed words in the text; only the version string comes from the
  // compiler.
  std::printf("Machine: %d cores (nproc), %s; compiled with GCC %s, Release.\n", Cores(), CpuModel().c_str(),
              __VERSION__);
  std::printf("Transparent huge pages: %s.\n", HugePageMode().c_str());
  std::printf("Times are medians per decode over the repetitions; LoadBMP, the floor, the limit and stb_image take "
              "turns in each iteration, and each ratio is the median of the ratios measured within a repetition "
              "(so not always the quotient of the medians beside it). Absolute times vary between machines.\n");
  std::printf("Inputs: %dx%d pictures. Floor = the file read once in pieces of 1 MiB into one buffer, plus "
              "width*height*4 bytes written once into a fresh block; whole-file limit = the same with the file "
              "read with one read into a block of its size.\n\n",
              kDecodeSide, kDecodeSide);
  // The decoder's tables when its inputs were written (its benchmarks ran).
  if (InputsWritten()) {
    PrintDecodeTable(r);
    PrintInputNotes();
  }
  PrintTextureAndStartup(r);
  // Measuring loads the input files again, so they have to have been written.
  if (InputsWritten()) PrintMemory();
  PrintEncode(r);
  PrintHostile();
  std::fflush(stdout);
}

}  // namespace orl::bench
