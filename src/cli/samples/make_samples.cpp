// Writes sample BMP files of the kinds the decoder reads, for orlevane-bmp's tests
// and its speed script (the folder is made if need be):
//   orlevane_bmp_samples [--count N] [--size WxH] [--kinds K,K,...] [--expect] FOLDER
// File i is FOLDER/NNNNN-KIND.bmp, the kinds taken in turn (default: all, in the
// order below), each picture a pattern that differs from file to file. With
// --expect, beside each file NNNNN-KIND.rgba holds the picture the file keeps: its
// RGBA bytes, top row first (a 64-bit file keeps it to within its linear steps).
// `--kinds list` prints the kinds.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagegen.h"

namespace {

using orl::enc::Format;

struct Kind {
  const char* name;
  Format format;
  int headerSize;
  bool topDown;
  int colours;      // 0: any; else the picture uses this many (palettes)
  int channelBits;  // bits of red and blue (and of green but in 5-6-5) where fewer than 8
  bool alpha;       // the picture has alpha that the file keeps
};

const Kind kKinds[] = {
    {"rgb24", Format::Rgb24, 40, false, 0, 8, false},
    {"pal8", Format::Pal8, 40, false, 256, 8, false},
    {"rle8", Format::Rle8, 40, false, 256, 8, false},
    {"pal4", Format::Pal4, 40, false, 16, 8, false},
    {"rle4", Format::Rle4, 40, false, 16, 8, false},
    {"pal1", Format::Pal1, 40, false, 2, 8, false},
    {"rgb32", Format::Rgb32, 40, false, 0, 8, false},
    {"rgb565", Format::Rgb565, 40, false, 0, 5, false},
    {"rgb555", Format::Rgb555, 40, false, 0, 5, false},
    {"os2-pal8", Format::Pal8, 12, false, 256, 8, false},
    {"os2-rgb24", Format::Rgb24, 12, false, 0, 8, false},
    {"v4-pal8", Format::Pal8, 108, false, 256, 8, false},
    {"v5-top-down", Format::Rgb24, 124, true, 0, 8, false},
    {"rle24", Format::Rle24, 64, false, 0, 8, false},
    {"huffman", Format::Huffman1D, 64, false, 2, 8, false},
    {"rgba64", Format::Rgba64, 40, false, 0, 8, true},
};

std::uint8_t Level(unsigned v, int bits) {
  v &= 255;
  if (bits >= 8) return static_cast<std::uint8_t>(v);
  const unsigned top = (1u << bits) - 1;
  return static_cast<std::uint8_t>((v * top / 255 * 255 + top / 2) / top);
}

// A picture of `kind`: gradients for the true-colour kinds, blocks of a small
// palette with runs along the rows for the palette kinds.
orl::enc::Image Pattern(const Kind& kind, int width, int height, unsigned seed) {
  orl::enc::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  std::vector<std::uint32_t> palette;
  if (kind.colours == 2) {
    palette = {0x000000, 0xffffff};
  } else {
    for (int i = 0; i < kind.colours; ++i) {
      const unsigned v = static_cast<unsigned>(i) * 2654435761u + seed * 40503u;
      palette.push_back(v >> 8 & 0xffffff);
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
      if (kind.colours > 0) {
        const unsigned index = (ux / 8 + uy / 4 * 3 + seed + ((ux * uy) >> 7)) % static_cast<unsigned>(kind.colours);
        const std::uint32_t c = palette[index];
        p[0] = static_cast<std::uint8_t>(c >> 16);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c);
      } else {
        const unsigned r = ux * 255 / static_cast<unsigned>(std::max(width - 1, 1)) + seed;
        const unsigned g = uy * 255 / static_cast<unsigned>(std::max(height - 1, 1)) + seed * 3;
        // Runs of equal pixels for RLE24 next to a ramp.
        const unsigned b = kind.format == Format::Rle24 ? (ux / 16 * 40 + seed) : ((ux ^ uy) + seed * 7);
        p[0] = Level(r, kind.channelBits);
        p[1] = Level(g, kind.format == Format::Rgb565 ? 6 : kind.channelBits);
        p[2] = Level(b, kind.channelBits);
      }
      p[3] = kind.alpha ? static_cast<std::uint8_t>((ux + uy * 3 + seed) & 255) : 255;
    }
  }
  return image;
}

bool Parse(int argc, char** argv, int& count, int& width, int& height, std::vector<const Kind*>& kinds,
           bool& expect, std::string& folder) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--count") {
      count = std::atoi(value().c_str());
    } else if (arg == "--size") {
      if (std::sscanf(value().c_str(), "%dx%d", &width, &height) != 2) return false;
    } else if (arg == "--expect") {
      expect = true;
    } else if (arg == "--kinds") {
      const std::string list = value();
      if (list == "list") {
        for (const Kind& k : kKinds) std::printf("%s\n", k.name);
        std::exit(0);
      }
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(start, end - start);
        const Kind* found = nullptr;
        for (const Kind& k : kKinds) {
          if (name == k.name) found = &k;
        }
        if (found == nullptr) {
          std::fprintf(stderr, "unknown kind %s\n", name.c_str());
          return false;
        }
        kinds.push_back(found);
        start = end + 1;
      }
    } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      folder = arg;
    } else {
      return false;
    }
  }
  if (kinds.empty()) {
    for (const Kind& k : kKinds) kinds.push_back(&k);
  }
  if (count < 0) count = static_cast<int>(kinds.size());
  return !folder.empty() && width > 0 && height > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = -1, width = 64, height = 48;
  std::vector<const Kind*> kinds;
  bool expect = false;
  std::string folder;
  if (!Parse(argc, argv, count, width, height, kinds, expect, folder)) {
    std::fprintf(stderr, "usage: %s [--count N] [--size WxH] [--kinds K,K,...|list] [--expect] FOLDER\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int i = 0; i < count; ++i) {
    const Kind& kind = *kinds[static_cast<std::size_t>(i) % kinds.size()];
    const orl::enc::Image image = Pattern(kind, width, height, static_cast<unsigned>(i));
    orl::enc::Options options;
    options.format = kind.format;
    options.headerSize = kind.headerSize;
    options.topDown = kind.topDown;
    const std::vector<std::uint8_t> bytes = orl::enc::Encode(image, options);
    char name[64];
    std::snprintf(name, sizeof name, "%05d-%s", i, kind.name);
    const std::string base = folder + "/" + name;
    if (bytes.empty() || !orl::enc::WriteFile(base + ".bmp", bytes)) {
      std::fprintf(stderr, "cannot write %s.bmp\n", base.c_str());
      return 1;
    }
    if (expect && !orl::enc::WriteFile(base + ".rgba", image.rgba)) {
      std::fprintf(stderr, "cannot write %s.rgba\n", base.c_str());
      return 1;
    }
  }
  return 0;
}
