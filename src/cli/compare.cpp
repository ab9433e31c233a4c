// compare: two pictures decoded and compared pixel by pixel, with a picture of where
// they differ on request.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "picture.h"

namespace orl::cli {
namespace {

using orl::bmp::PixelFormat;

// Totals of one comparison. The differing count obeys the fuzz, while largest and squares take in
// the smaller differences too, so two pictures can count as equal and still have a finite PSNR.
// maximum is the top sample value, 255 or 65535.
struct Difference {
  std::uint64_t pixels = 0, differing = 0;
  std::uint32_t largest = 0, maximum = 255;
  double squares = 0;  // the sum of every channel's difference squared
  double Psnr() const {
    // No difference would mean dividing by a zero mse, so infinity is returned first; this also
    // covers a picture of no pixels.
    if (squares == 0) return INFINITY;
    // The mean runs over four channels a pixel, alpha included. One channel off by 10 in 100
    // pixels gives 100 / 400 = 0.25, and 10 * log10(65025 / 0.25) is about 54.15 dB.
    const double mse = squares / (4.0 * static_cast<double>(pixels));
    return 10.0 * std::log10(double(maximum) * maximum / mse);
  }
};

// Row y's samples, 4 a pixel: 16-bit when both pictures are, else 8-bit.
void Samples(const Picture& p, std::int32_t y, bool wide, std::vector<std::uint32_t>& out,
             std::vector<std::uint8_t>& bytes) {
  const auto n = static_cast<std::size_t>(p.width) * 4;
  if (wide) {
    const std::uint8_t* row = p.pixels.data() + p.Stride() * static_cast<std::size_t>(y);
    for (std::size_t i = 0; i < n; ++i) {
      // Copied out with memcpy because a byte buffer need not be aligned for 16-bit reads; the
      // value is taken in the machine's byte order.
      std::uint16_t v = 0;
      std::memcpy(&v, row + 2 * i, 2);
      out[i] = v;
    }
    return;
  }
  p.Rgba8Row(y, bytes.data());
  for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i];
}

// Compares the pictures, marking each differing pixel in `mask` (a byte a pixel).
Difference Compare(const Picture& a, const Picture& b, std::uint32_t fuzz, std::vector<std::uint8_t>& mask) {
  Difference d;
  // If just one picture is 16-bit, both are compared as 8-bit. The fuzz and the largest difference
  // are in steps of the chosen scale, so a fuzz of 2 is far stricter on two 16-bit pictures.
  const bool wide = a.format == PixelFormat::Rgba16 && b.format == PixelFormat::Rgba16;
  d.maximum = wide ? 65535 : 255;
  const auto width = static_cast<std::size_t>(a.width);
  d.pixels = std::uint64_t{width} * static_cast<std::uint64_t>(a.height);
  mask.assign(d.pixels, 0);
  std::vector<std::uint32_t> sa(width * 4), sb(width * 4);
  std::vector<std::uint8_t> bytes(width * 4);
  for (std::int32_t y = 0; y < a.height; ++y) {
    Samples(a, y, wide, sa, bytes);
    Samples(b, y, wide, sb, bytes);
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t most = 0;
      for (std::size_t c = 0; c < 4; ++c) {
        // The smaller is taken from the larger since the samples are unsigned: 3 - 5 would wrap to
        // 4294967294.
        const std::uint32_t diff = sa[x * 4 + c] > sb[x * 4 + c] ? sa[x * 4 + c] - sb[x * 4 + c] : sb[x * 4 + c] - sa[x * 4 + c];
        most = std::max(most, diff);
        d.squares += double(diff) * diff;
      }
      d.largest = std::max(d.largest, most);
      // A pixel is judged by its worst channel, and a difference equal to the fuzz still passes.
      if (most > fuzz) {
        ++d.differing;
        mask[static_cast<std::size_t>(y) * width + x] = 1;
      }
    }
  }
  return d;
}

// Where they differ: red, on a faded grey copy of the first picture.
Picture DiffPicture(const Picture& a, const std::vector<std::uint8_t>& mask) {
  Picture out;
  out.width = a.width;
  out.height = a.height;
  // Set with the width before Stride() is called, which has just the picture's own fields to go
  // by.
  out.format = PixelFormat::Rgb8;
  out.pixels.resize(out.Stride() * static_cast<std::size_t>(a.height));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(a.width) * 4);
  for (std::int32_t y = 0; y < a.height; ++y) {
    a.Rgba8Row(y, row.data());
    std::uint8_t* o = out.pixels.data() + out.Stride() * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < a.width; ++x, o += 3) {
      const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * 4;
      if (mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)] != 0) {
        o[0] = 255, o[1] = 0, o[2] = 0;
      } else {
        // The weights add up to 256, so the luma stays within 0 to 255 and a quarter of it within
        // 0 to 63. Black becomes 192 and white 192 + 63 = 255, pale enough for the red to stand
        // out.
        const auto grey = static_cast<std::uint8_t>(192 + (p[0] * 77 + p[1] * 150 + p[2] * 29) / 256 / 4);
        o[0] = o[1] = o[2] = grey;
      }
    }
  }
  return out;
}

std::string Size(const Picture& p) { return std::to_string(p.width) + " x " + std::to_string(p.height); }

// Goes to stderr so that stdout holds nothing but the report, and gives the status for an error so
// callers can return it directly.
int Fail(const std::string& path, const Outcome& outcome) {
  std::fputs(Line(path, outcome).c_str(), stderr);
  return 2;
}

}  // namespace

int RunCompare(const CompareOptions& options) {
  ReadOptions read;
  Picture a, b;
  if (Outcome got = ReadPicture(options.a, read, a); !got.ok()) return Fail(options.a, got);
  if (Outcome got = ReadPicture(options.b, read, b); !got.ok()) return Fail(options.b, got);
  ordered_json j;
  PutPath(j, "a", options.a);
  PutPath(j, "b", options.b);
  // Compare takes its bounds from the first picture and applies them to both, so unequal sizes
  // must stop here. No picture of differences is written in this case.
  if (a.width != b.width || a.height != b.height) {
    j["equal"] = false;
    j["sizes"] = {Size(a), Size(b)};
    Write(stdout, options.json ? Dump(j) : "sizes differ: " + Size(a) + " and " + Size(b) + "\n");
    return 1;
  }
  std::vector<std::uint8_t> mask;
  const Difference d = Compare(a, b, static_cast<std::uint32_t>(options.fuzz), mask);
  const bool equal = d.differing == 0;
  const double psnr = d.Psnr();
  if (options.json) {
    j["equal"] = equal;
    j["pixels"] = d.pixels;
    j["differing"] = d.differing;
    j["largest_difference"] = d.largest;
    // JSON has no infinity, so null stands for a PSNR without any difference; other values are
    // rounded to two decimals, 54.1514 to 54.15.
    j["psnr"] = std::isinf(psnr) ? ordered_json(nullptr) : ordered_json(std::round(psnr * 100) / 100);
    Write(stdout, Dump(j));
  } else {
    char text[256];
    std::snprintf(text, sizeof text, "differing pixels: %llu of %llu\nlargest difference: %u\n",
                  static_cast<unsigned long long>(d.differing), static_cast<unsigned long long>(d.pixels), d.largest);
    std::string out = text;
    if (std::isinf(psnr)) {
      out += "PSNR: inf\n";
    } else {
      std::snprintf(text, sizeof text, "PSNR: %.2f dB\n", psnr);
      out += text;
    }
    Write(stdout, out);
  }
  // Runs after the report is out, so a failed write gives status 2 although the result was already
  // printed. Equal pictures get a file as well, all grey if no pixel is marked.
  if (!options.diff.empty()) {
    WriteOptions write;
    write.format = FileFormat::Png;
    write.force = options.force;
    if (Outcome wrote = WritePicture(options.diff, DiffPicture(a, mask), write, 1); !wrote.ok()) {
      return Fail(options.diff, wrote);
    }
  }
  return equal ? 0 : 1;
}

}  // namespace orl::cli
