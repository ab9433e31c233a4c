// Row decoding beside the whole decode: a 16384 x 16384 picture of 8-bit palette
// indices (noise) and one of RLE8 runs, each decoded from its file by
// orl_bmp_decode_rows (each row to a function that reads it), by orl_bmp_decode
// into RGBA8 on one thread, and into INDEX8. Prints the peak resident memory of a
// process that decodes rows, above that of an idle one, and the median times, in
// Markdown.
//   orlevane_rows_bench [FOLDER]   the files are written there (default: the temporary folder)
#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "proc_status.h"

namespace {

using orl::measure::PeakKiB;

constexpr std::int32_t kSide = 16384;
constexpr int kRuns = 5;

// The rows are read, as a caller would: a byte of each 64 summed.
int ReadRow(void* user, std::int32_t, const void* row) {
  auto* sum = static_cast<unsigned*>(user);
  const auto* p = static_cast<const unsigned char*>(row);
  for (std::size_t x = 0; x < std::size_t{kSide} * 4; x += 64) *sum += p[x];
  return 0;
}

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One decode of `file`: "rows", "rgba8" or "index8" into `block` (null: a new one).
double DecodeOnce(const std::string& file, const std::string& how, unsigned char* block) {
  orl_bmp_options options;
  orl_bmp_default_options(&options);
  const auto start = std::chrono::steady_clock::now();
  orl_bmp_decoder* d = orl_bmp_open_file(file.c_str());
  orl_bmp_status status = ORL_BMP_OK;
  unsigned sum = 0;
  if (how == "rows") {
    status = orl_bmp_decode_rows(d, &options, ReadRow, &sum);
  } else {
    options.format = how == "index8" ? ORL_BMP_INDEX8 : ORL_BMP_RGBA8;
    const std::size_t row = orl_bmp_min_stride(kSide, options.format);
    std::unique_ptr<unsigned char[]> own;
    if (block == nullptr) own.reset(block = new unsigned char[row * kSide]);
    status = orl_bmp_decode(d, &options, block, static_cast<std::ptrdiff_t>(row), row * kSide);
  }
  const double ms = Ms(start);
  if (status != ORL_BMP_OK) std::fprintf(stderr, "%s %s: %s\n", file.c_str(), how.c_str(), orl_bmp_message(d));
  orl_bmp_close(d);
  return ms;
}

// In a process of its own: the peak before and after one decode.
int Child(const std::string& how, const std::string& file) {
  const long idle = PeakKiB();
  if (how != "idle") DecodeOnce(file, how, nullptr);
  std::printf("%ld %ld\n", idle, PeakKiB());
  return 0;
}

long PeakOf(const char* self, const std::string& how, const std::string& file) {
  const std::string command = std::string("\"") + self + "\" --child " + how + " \"" + file + "\"";
  std::FILE* p = popen(command.c_str(), "r");
  long idle = 0, peak = 0;
  if (p == nullptr || std::fscanf(p, "%ld %ld", &idle, &peak) != 2) peak = 0;
  if (p != nullptr) pclose(p);
  return peak;
}

bool Make(const std::string& file, orl::bmp::Kind kind) {
  if (std::filesystem::exists(file)) return true;
  std::vector<std::uint8_t> indices(std::size_t{kSide} * kSide);
  std::mt19937 random(7);
  if (kind == orl::bmp::Kind::Pal8) {
    for (auto& v : indices) v = static_cast<std::uint8_t>(random());
  } else {
    // Runs of 32 to 255 pixels of one index: about 4 MiB of stream.
    for (std::size_t at = 0; at < indices.size();) {
      const std::size_t n = std::min<std::size_t>(32 + random() % 224, indices.size() - at);
      std::fill_n(indices.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t>(random()));
      at += n;
    }
  }
  std::vector<std::uint8_t> palette(256 * 4);
  for (auto& v : palette) v = static_cast<std::uint8_t>(random());
  orl::bmp::EncodeOptions options;
  options.kind = kind;
  return orl::bmp::EncodeIndexedFile(file.c_str(), indices.data(), kSide, kSide, kSide, palette.data(), 256,
                                     options) == orl::bmp::Status::Ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2], argv[3]);
  const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  struct Picture {
    const char* name;
    orl::bmp::Kind kind;
  } const pictures[] = {{"8-bit palette, 16384 x 16384 noise", orl::bmp::Kind::Pal8},
                        {"RLE8, 16384 x 16384, runs of 32 to 255", orl::bmp::Kind::Rle8}};
  const long idle = PeakOf(argv[0], "idle", "");
  std::printf("\n## Row decoding (one thread, files in %s, median of %d runs side by side)\n\n", folder.string().c_str(),
              kRuns);
  std::printf("| Picture | File (MiB) | Rows: peak above idle (MiB) | Target 8 | RGBA8 decode (ms) | Rows (ms) | Rows / RGBA8 | "
              "Target 1.1 | INDEX8 (ms) | INDEX8 / RGBA8 | Target 1 |\n");
  std::printf("|---|---:|---:|---|---:|---:|---:|---|---:|---:|---|\n");
  // The caller's blocks, made present before any decode is timed.
  const std::size_t rgbaBytes = std::size_t{kSide} * kSide * 4;
  std::unique_ptr<unsigned char[]> rgba(new unsigned char[rgbaBytes]);
  std::unique_ptr<unsigned char[]> indices(new unsigned char[rgbaBytes / 4]);
  std::memset(rgba.get(), 1, rgbaBytes);
  std::memset(indices.get(), 1, rgbaBytes / 4);
  for (const Picture& p : pictures) {
    const std::string file = (folder / (p.kind == orl::bmp::Kind::Pal8 ? "orlevane-rows-pal8.bmp" : "orlevane-rows-rle8.bmp")).string();
    if (!Make(file, p.kind)) {
      std::printf("| %s | the file cannot be written | | | | | | | | | |\n", p.name);
      continue;
    }
    const double mib = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    const double above = static_cast<double>(PeakOf(argv[0], "rows", file) - idle) / 1024;
    std::vector<double> whole, rows, index;
    DecodeOnce(file, "rgba8", rgba.get());  // the file in the page cache
    for (int run = 0; run < kRuns; ++run) {
      whole.push_back(DecodeOnce(file, "rgba8", rgba.get()));
      rows.push_back(DecodeOnce(file, "rows", nullptr));
      index.push_back(DecodeOnce(file, "index8", indices.get()));
    }
    const double w = Median(whole), r = Median(rows), i = Median(index);
    std::printf("| %s | %.1f | %.2f | %s | %.1f | %.1f | %.2f | %s | %.1f | %.2f | %s |\n", p.name, mib, above,
                above <= 8 ? "yes" : "no", w, r, r / w, r <= 1.1 * w ? "yes" : "no", i, i / w, i <= w ? "yes" : "no");
  }
  return 0;
}
