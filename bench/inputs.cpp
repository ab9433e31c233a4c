// Pictures for the decode benchmarks. A flat picture would flatter a run-length
// decoder and tell nothing about the others, so there are two kinds of content:
//   - a "photo" for the true-colour kinds: gradients, shaded discs and bars, and
//     per-pixel noise on every channel, so neighbouring pixels rarely repeat;
//   - a "cartoon" for the palette and run-length kinds: a banded sky with clouds,
//     hills, outlined shapes in solid colours or hatching, and a few patches of
//     2 x 2 noise (foliage) that the run-length encoder must store as absolute runs.
#include "inputs.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <orlevane/bmp.h>

#ifdef ORL_HAVE_STB
#include <stb_image.h>
#endif

namespace orl::bench {
namespace {

using orl::enc::Format;
using orl::enc::Image;

// A stateless hash for per-pixel noise; the same picture on every run.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + seed) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Shape positions and colours.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1)); }

 private:
  std::uint64_t state_;
};

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

Image Photo(int w, int h, std::uint32_t seed) {
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
  auto at = [&](int x, int y) { return &img.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = at(x, y);
      p[0] = Clamp(40 + 180 * x / w);
      p[1] = Clamp(30 + 190 * y / h);
      p[2] = Clamp(200 - 150 * (x + y) / (w + h));
    }
  }
  Random rnd(seed);
  // Shaded discs: bright in the middle, half as bright at the rim.
  for (int i = 0; i < 40; ++i) {
    const int cx = rnd.Range(0, w - 1), cy = rnd.Range(0, h - 1), r = rnd.Range(w / 40, w / 8);
    const int c[3] = {rnd.Range(0, 255), rnd.Range(0, 255), rnd.Range(0, 255)};
    for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x) {
        const double t = (double(x - cx) * (x - cx) + double(y - cy) * (y - cy)) / (double(r) * r);
        if (t > 1) continue;
        std::uint8_t* p = at(x, y);
        for (int k = 0; k < 3; ++k) p[k] = Clamp(static_cast<int>(c[k] * (1 - 0.5 * t)));
      }
    }
  }
  // Bars with a horizontal gradient between two colours.
  for (int i = 0; i < 25; ++i) {
    const int x0 = rnd.Range(0, w - 1), y0 = rnd.Range(0, h - 1);
    const int x1 = std::min(w, x0 + rnd.Range(w / 30, w / 4)), y1 = std::min(h, y0 + rnd.Range(h / 60, h / 10));
    const int a[3] = {rnd.Range(0, 255), rnd.Range(0, 255), rnd.Range(0, 255)};
    const int b[3] = {rnd.Range(0, 255), rnd.Range(0, 255), rnd.Range(0, 255)};
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* p = at(x, y);
        for (int k = 0; k < 3; ++k) p[k] = Clamp(a[k] + (b[k] - a[k]) * (x - x0) / std::max(1, x1 - x0));
      }
    }
  }
  // Sensor-like noise, +-16 on each channel.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t n = Hash(std::uint32_t(x), std::uint32_t(y), seed);
      std::uint8_t* p = at(x, y);
      for (int k = 0; k < 3; ++k) p[k] = Clamp(p[k] + static_cast<int>((n >> (8 * k)) & 31) - 16);
      p[3] = 255;
    }
  }
  return img;
}

// Which palette entries the cartoon paints with.
struct Scheme {
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, no colour twice
  std::vector<std::uint8_t> sky;       // top to horizon
  std::vector<std::uint8_t> ground;    // horizon to bottom; also the foliage noise
  std::vector<std::uint8_t> shapes;
  std::uint8_t black = 0;
  std::uint8_t white = 0;
};

std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(Clamp(r)) << 16 | std::uint32_t(Clamp(g)) << 8 | std::uint32_t(Clamp(b));
}

// `entries` is 2, 16 or 256. With 256 the palette is filled up with a colour cube,
// as 8-bit files usually carry a full palette of which a picture uses a part.
Scheme MakeScheme(int entries) {
  Scheme s;
  auto add = [&](std::uint32_t rgb) {
    s.palette.push_back(rgb);
    return static_cast<std::uint8_t>(s.palette.size() - 1);
  };
  s.black = add(Rgb(0, 0, 0));
  s.white = add(Rgb(255, 255, 255));
  if (entries == 2) {
    s.sky = {s.white};
    s.ground = {s.white, s.black};
    s.shapes = {s.black, s.white};
    return s;
  }
  const int skyShades = entries == 16 ? 3 : 32;
  const int groundShades = entries == 16 ? 3 : 16;
  for (int i = 0; i < skyShades; ++i) s.sky.push_back(add(Rgb(60 + 120 * i / skyShades, 110 + 110 * i / skyShades, 230)));
  for (int i = 0; i < groundShades; ++i)
    s.ground.push_back(add(Rgb(40 + 60 * i / groundShades, 150 - 70 * i / groundShades, 30 + 20 * i / groundShades)));
  const std::uint32_t kShapeColours[] = {0xD03020, 0xF0C020, 0x2050C0, 0xA040B0, 0xF08030, 0x30A0A0, 0x804020,
                                         0xE070A0, 0x90D040, 0x603090, 0xC0C0C0, 0x405060, 0xB01040, 0x20C060,
                                         0xFFE0A0, 0x7090F0, 0x905030, 0x30E0E0, 0xD0A060, 0x506020};
  const int shapeCount = entries == 16 ? 16 - 2 - skyShades - groundShades : 20;
  for (int i = 0; i < shapeCount; ++i) s.shapes.push_back(add(kShapeColours[i]));
  for (int i = 0; static_cast<int>(s.palette.size()) < entries; ++i) {
    const std::uint32_t rgb = Rgb(i % 6 * 51, i / 6 % 6 * 51, i / 36 % 6 * 51 + 1);
    if (std::find(s.palette.begin(), s.palette.end(), rgb) == s.palette.end()) add(rgb);
  }
  return s;
}

Image Cartoon(int w, int h, const Scheme& s, std::uint32_t seed) {
  std::vector<std::uint8_t> idx(std::size_t(w) * std::size_t(h));
  auto at = [&](int x, int y) -> std::uint8_t& { return idx[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
  const int outline = std::max(2, w / 512);
  // Rolling hills: a triangle wave around 60 % of the height.
  auto horizon = [&](int x) {
    const int period = std::max(2, w / 4), phase = x % period;
    const int tri = phase < period / 2 ? phase : period - phase;
    return h * 6 / 10 - h / 16 + tri * (h / 8) / std::max(1, period / 2);
  };
  for (int x = 0; x < w; ++x) {
    const int top = horizon(x);
    for (int y = 0; y < h; ++y) {
      if (y < top) {
        at(x, y) = s.sky[std::size_t(y) * s.sky.size() / std::size_t(std::max(1, top))];
      } else {
        const std::size_t band = std::size_t(y - top) * s.ground.size() / std::size_t(h - top + 1);
        // The 1-bit ground is white: its black entry is only for foliage.
        at(x, y) = s.ground.size() == 2 ? s.white : s.ground[band];
      }
    }
  }
  Random rnd(seed);
  auto ellipse = [&](int cx, int cy, int rx, int ry, auto&& paint) {
    for (int y = std::max(0, cy - ry); y < std::min(h, cy + ry); ++y)
      for (int x = std::max(0, cx - rx); x < std::min(w, cx + rx); ++x) {
        const double t = double(x - cx) * (x - cx) / (double(rx) * rx) + double(y - cy) * (y - cy) / (double(ry) * ry);
        if (t <= 1) paint(x, y, t);
      }
  };
  // Clouds: white, no outline.
  for (int i = 0; i < 12; ++i) {
    const int cx = rnd.Range(0, w - 1), cy = rnd.Range(0, h / 2), rx = rnd.Range(w / 30, w / 10);
    ellipse(cx, cy, rx, rx / 3, [&](int x, int y, double) { at(x, y) = s.white; });
  }
  // Foliage: patches of 2 x 2 noise over the ground colours.
  for (int i = 0; i < 8; ++i) {
    const int cx = rnd.Range(0, w - 1), cy = rnd.Range(h * 6 / 10, h - 1), r = rnd.Range(w / 30, w / 12);
    ellipse(cx, cy, r, r, [&](int x, int y, double) {
      at(x, y) = s.ground[Hash(std::uint32_t(x / 2), std::uint32_t(y / 2), seed) % s.ground.size()];
    });
  }
  // Outlined shapes: solid, or hatched with diagonal stripes in two colours.
  for (int i = 0; i < 70; ++i) {
    const std::uint8_t a = s.shapes[rnd.Next() % s.shapes.size()];
    const std::uint8_t b = s.shapes[rnd.Next() % s.shapes.size()];
    const bool hatched = rnd.Next() % 4 == 0 || s.shapes.size() == 2;
    const int stripe = std::max(2, w / 256);
    auto fill = [&](int x, int y) { return hatched && (x + y) / stripe % 2 != 0 ? b : a; };
    if (i % 2 == 0) {
      const int cx = rnd.Range(0, w - 1), cy = rnd.Range(0, h - 1), r = rnd.Range(w / 50, w / 12);
      const double inner = double(r - outline) * (r - outline) / (double(r) * r);
      ellipse(cx, cy, r, r, [&](int x, int y, double t) { at(x, y) = t > inner ? s.black : fill(x, y); });
    } else {
      const int x0 = rnd.Range(0, w - 1), y0 = rnd.Range(0, h - 1);
      const int x1 = std::min(w, x0 + rnd.Range(w / 40, w / 8)), y1 = std::min(h, y0 + rnd.Range(h / 40, h / 8));
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const bool edge = x < x0 + outline || x >= x1 - outline || y < y0 + outline || y >= y1 - outline;
          at(x, y) = edge ? s.black : fill(x, y);
        }
    }
  }
  Image img{w, h, std::vector<std::uint8_t>(idx.size() * 4)};
  for (std::size_t i = 0; i < idx.size(); ++i) {
    const std::uint32_t rgb = s.palette[idx[i]];
    img.rgba[4 * i + 0] = static_cast<std::uint8_t>(rgb >> 16);
    img.rgba[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    img.rgba[4 * i + 2] = static_cast<std::uint8_t>(rgb);
    img.rgba[4 * i + 3] = 255;
  }
  return img;
}

int PaletteEntries(Format f) {
  switch (f) {
    case Format::Pal8:
    case Format::Rle8: return 256;
    case Format::Pal4:
    case Format::Rle4: return 16;
    case Format::Pal2: return 4;
    case Format::Pal1: return 2;
    default: return 0;
  }
}

// What a 16-bit 5-6-5 file gives back for an 8-bit channel: narrowed to `bits` bits
// by the encoder, widened again by the decoder, each with rounding.
std::uint8_t Through565(std::uint8_t v, std::uint32_t bits) {
  const std::uint32_t top = (1u << bits) - 1;
  const std::uint32_t n = (v * top + 127) / 255;
  return static_cast<std::uint8_t>((2 * n * 255 + top) / (2 * top));
}

// Where `got` (top row first) differs from what the picture should decode to by
// more than `tolerance`; empty when it does not.
std::string Compare(const Image& picture, Format format, const unsigned char* got, int tolerance) {
  const std::size_t n = picture.rgba.size();
  const bool narrowed = format == Format::Rgb565;
  if (!narrowed && std::memcmp(picture.rgba.data(), got, n) == 0) return {};
  std::uint8_t through[2][256];
  for (int v = 0; v < 256; ++v) {
    through[0][v] = narrowed ? Through565(static_cast<std::uint8_t>(v), 5) : static_cast<std::uint8_t>(v);
    through[1][v] = narrowed ? Through565(static_cast<std::uint8_t>(v), 6) : static_cast<std::uint8_t>(v);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t channel = i % 4;
    const std::uint8_t want = channel == 3 ? picture.rgba[i] : through[channel == 1][picture.rgba[i]];
    if (std::abs(int(got[i]) - int(want)) > tolerance) {
      const std::size_t pixel = i / 4;
      char text[96];
      std::snprintf(text, sizeof text, "differs from the picture at (%zu, %zu)", pixel % std::size_t(picture.width),
                    pixel / std::size_t(picture.width));
      return text;
    }
  }
  return {};
}

void Check(const Image& picture, Input& in) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  if (LoadBMP(in.path.c_str(), &pixels, &w, &h, true) != 1) {
    in.loadRefused = true;
    in.loadNote = "LoadBMP refuses this kind";
  } else {
    if (w != picture.width || h != picture.height) {
      in.loadNote = "LoadBMP reports the wrong size";
    } else {
      in.loadNote = Compare(picture, in.kind.format, pixels, 0);
      if (!in.loadNote.empty()) in.loadNote = "LoadBMP output " + in.loadNote;
    }
    delete[] pixels;
  }
#ifdef ORL_HAVE_STB
  if (!in.kind.stbReads) {
    in.stbRefused = true;
    in.stbNote = "stb_image does not read this kind";
    return;
  }
  int channels = 0;
  stbi_uc* stb = stbi_load(in.path.c_str(), &w, &h, &channels, 4);
  if (stb == nullptr) {
    in.stbRefused = true;
    in.stbNote = std::string("stb_image refuses the file: ") + stbi_failure_reason();
    return;
  }
  // stb_image widens 5- and 6-bit channels by repeating their top bits, which may
  // land one step off the rounded value.
  in.stbNote = Compare(picture, in.kind.format, stb, in.kind.format == Format::Rgb565 ? 1 : 0);
  if (!in.stbNote.empty()) in.stbNote = "stb_image output " + in.stbNote;
  stbi_image_free(stb);
#else
  in.stbRefused = true;
  in.stbNote = "built without stb_image";
#endif
}

// The kinds that share a palette size (or true colour) share one picture, made once.
class Pictures {
 public:
  const Image& For(Format format, int side) {
    const int entries = PaletteEntries(format);
    const auto key = std::make_pair(entries, side);
    auto found = made_.find(key);
    if (found != made_.end()) return found->second;
    const auto seed = static_cast<std::uint32_t>(entries * 7919 + side);
    Image picture = entries == 0 ? Photo(side, side, seed) : Cartoon(side, side, MakeScheme(entries), seed);
    return made_.emplace(key, std::move(picture)).first->second;
  }

 private:
  std::map<std::pair<int, int>, Image> made_;
};

Input Write(const Kind& kind, int side, const std::string& path, Pictures& pictures) {
  Input in;
  in.kind = kind;
  in.path = path;
  in.width = in.height = side;
  const Image& picture = pictures.For(kind.format, side);
  orl::enc::Options options;
  options.format = kind.format;
  const int entries = PaletteEntries(kind.format);
  if (entries != 0) options.palette = MakeScheme(entries).palette;
  const std::vector<std::uint8_t> bytes = orl::enc::Encode(picture, options);
  if (bytes.empty() || !orl::enc::WriteFile(path, bytes)) {
    std::fprintf(stderr, "orlevane_bench: could not write %s\n", path.c_str());
    std::exit(1);
  }
  in.fileBytes = bytes.size();
  Check(picture, in);
  return in;
}

std::unique_ptr<InputSet> g_Inputs;

}  // namespace

const std::vector<Kind>& DecodeKinds() {
  static const std::vector<Kind> kinds = {
      {"rgb24", "24-bit", Format::Rgb24, false, true},
      {"rgb32", "32-bit", Format::Rgb32, false, true},
      {"pal8", "8-bit", Format::Pal8, false, true},
      {"pal4", "4-bit", Format::Pal4, false, true},
      {"pal1", "1-bit", Format::Pal1, false, true},
      {"rle8", "RLE8", Format::Rle8, true, false},
      {"rle4", "RLE4", Format::Rle4, true, false},
      {"rgb565", "16-bit 5-6-5", Format::Rgb565, false, true},
  };
  return kinds;
}

const std::vector<Kind>& SmallKinds() {
  static const std::vector<Kind> kinds = {
      {"rgb24", "24-bit", Format::Rgb24, false, true},
      {"pal8", "8-bit", Format::Pal8, false, true},
      {"rle8", "RLE8", Format::Rle8, true, false},
  };
  return kinds;
}

const std::vector<Kind>& FaceKinds() {
  static const std::vector<Kind> kinds = {
      {"rgb24", "24-bit", Format::Rgb24, false, true}, {"rle8", "RLE8", Format::Rle8, true, false},
      {"rgb32", "32-bit", Format::Rgb32, false, true}, {"rle4", "RLE4", Format::Rle4, true, false},
      {"pal1", "1-bit", Format::Pal1, false, true},    {"pal8", "8-bit", Format::Pal8, false, true},
  };
  return kinds;
}

const InputSet& Inputs() {
  if (g_Inputs) return *g_Inputs;
  auto set = std::make_unique<InputSet>();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/orlevane-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("orlevane_bench: mkdtemp");
    std::exit(1);
  }
  set->folder = pattern;
  std::fprintf(stderr, "Writing the inputs to %s ...\n", set->folder.c_str());
  Pictures pictures;
  for (const Kind& kind : DecodeKinds())
    set->decode.push_back(Write(kind, kDecodeSide, set->folder + "/" + kind.name + ".bmp", pictures));
  for (const Kind& kind : SmallKinds())
    for (int side : kSmallSides)
      set->small.push_back(Write(kind, side, set->folder + "/" + kind.name + "-" + std::to_string(side) + ".bmp",
                                 pictures));
  int face = 0;
  for (const Kind& kind : FaceKinds())
    set->faces.push_back(
        Write(kind, kFaceSide, set->folder + "/face" + std::to_string(face++) + "-" + kind.name + ".bmp", pictures));
  g_Inputs = std::move(set);
  return *g_Inputs;
}

bool InputsWritten() { return g_Inputs != nullptr; }

void RemoveInputs() {
  if (!g_Inputs) return;
  if (const char* keep = std::getenv("ORLEVANE_BENCH_KEEP_INPUTS"); keep != nullptr && *keep != 0) {
    std::fprintf(stderr, "Inputs kept in %s\n", g_Inputs->folder.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(g_Inputs->folder, ignored);
  g_Inputs.reset();
}

}  // namespace orl::bench
