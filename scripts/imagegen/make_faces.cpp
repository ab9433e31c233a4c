// Draws the six cube faces and writes them as BMP files into the folder given as the
// first argument (the repository's data/). Each face is 256 x 256: its own colour,
// a black frame, its name in block letters across the top, an arrow pointing up in
// the lower left, a patterned band in the lower right and a plain middle. The name
// and the arrow show which way is up and read wrong when mirrored.
//
//   make_faces DIR [--uncompressed]
//
// --uncompressed writes the two run-length faces as plain 8-bit and 4-bit files.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imagegen.h"

namespace {

using orl::enc::Format;
using orl::enc::Image;
using orl::enc::Options;

constexpr int kSize = 256;
constexpr int kFrame = 8;       // black border on every side
constexpr int kTextScale = 6;   // pixels per font dot
constexpr int kTextTop = 22;
constexpr int kBandLeft = 80;   // patterned band, lower right
constexpr int kBandRight = 236;
constexpr int kBandTop = 200;
constexpr int kBandBottom = 236;

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kBlack{0, 0, 0};

class Canvas {
 public:
  Canvas() { image_.width = image_.height = kSize; image_.rgba.assign(kSize * kSize * 4, 255); }

  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    std::uint8_t* p = &image_.rgba[static_cast<std::size_t>(y * kSize + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }

  // Fills [x0, x1) x [y0, y1); y grows downward, row 0 is the top.
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }

  const Image& image() const { return image_; }

 private:
  Image image_;
};

// 5 x 7 block letters, one string per row, '#' for a dot.
struct Glyph {
  char letter;
  std::array<const char*, 7> rows;
};

constexpr Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
};

const Glyph* FindGlyph(char letter) {
  for (const Glyph& g : kFont)
    if (g.letter == letter) return &g;
  return nullptr;
}

// The word centred across the face's top.
void DrawName(Canvas& canvas, const std::string& word, Rgb c) {
  const int advance = 6 * kTextScale;  // 5 dots and a gap
  const int width = static_cast<int>(word.size()) * advance - kTextScale;
  int left = (kSize - width) / 2;
  for (char letter : word) {
    if (const Glyph* g = FindGlyph(letter)) {
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row][col] == '#')
            canvas.Fill(left + col * kTextScale, kTextTop + row * kTextScale, left + (col + 1) * kTextScale,
                        kTextTop + (row + 1) * kTextScale, c);
    }
    left += advance;
  }
}

// An arrow pointing up, in the lower left: a triangular head over a shaft.
void DrawArrow(Canvas& canvas, Rgb c) {
  constexpr int kCentre = 44, kApex = 164, kHeadBase = 196, kHalfBase = 24, kShaftHalf = 7, kTail = 236;
  for (int y = kApex; y < kHeadBase; ++y) {
    const int half = (y - kApex) * kHalfBase / (kHeadBase - kApex);
    canvas.Fill(kCentre - half, y, kCentre + half + 1, y + 1, c);
  }
  canvas.Fill(kCentre - kShaftHalf, kHeadBase, kCentre + kShaftHalf + 1, kTail, c);
}

void DrawFrame(Canvas& canvas) {
  canvas.Fill(0, 0, kSize, kFrame, kBlack);
  canvas.Fill(0, kSize - kFrame, kSize, kSize, kBlack);
  canvas.Fill(0, 0, kFrame, kSize, kBlack);
  canvas.Fill(kSize - kFrame, 0, kSize, kSize, kBlack);
}

std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// Hue from 0 to 1 at full saturation and value.
Rgb Hue(double h) {
  const double r = std::fabs(h * 6 - 3) - 1, g = 2 - std::fabs(h * 6 - 2), b = 2 - std::fabs(h * 6 - 4);
  return {Byte(r * 255), Byte(g * 255), Byte(b * 255)};
}

// Small deterministic generator for the speckles.
class Random {
 public:
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_ = 0x2545F491;
};

using BandPainter = void (*)(Canvas&, Rgb);

void RainbowBand(Canvas& canvas, Rgb) {
  for (int x = kBandLeft; x < kBandRight; ++x)
    canvas.Fill(x, kBandTop, x + 1, kBandBottom, Hue(static_cast<double>(x - kBandLeft) / (kBandRight - kBandLeft)));
}

// Each column a colour of its own: long absolute runs in an 8-bit run-length file.
void ShadeBand(Canvas& canvas, Rgb c) {
  const int span = kBandRight - kBandLeft;
  for (int x = kBandLeft; x < kBandRight; ++x) {
    const double t = static_cast<double>(x - kBandLeft) / (span - 1);
    const Rgb shade{Byte(c.r * (0.35 + 0.65 * t) + 90 * t), Byte(c.g * (0.35 + 0.65 * t) + 90 * t),
                    Byte(c.b * (0.35 + 0.65 * t) + 90 * t)};
    canvas.Fill(x, kBandTop, x + 1, kBandBottom, shade);
  }
}

void WhiteningBand(Canvas& canvas, Rgb c) {
  for (int y = kBandTop; y < kBandBottom; ++y)
    for (int x = kBandLeft; x < kBandRight; ++x) {
      const double t = static_cast<double>(x - kBandLeft) / (kBandRight - kBandLeft - 1);
      const double u = static_cast<double>(y - kBandTop) / (kBandBottom - kBandTop - 1);
      canvas.Set(x, y, {Byte(c.r + (255 - c.r) * t), Byte(c.g + (255 - c.g) * t), Byte(c.b * (1 - 0.5 * u) + 80 * t)});
    }
}

void CheckerBand(Canvas& canvas, Rgb) {
  constexpr int kCell = 6;
  for (int y = kBandTop; y < kBandBottom; ++y)
    for (int x = kBandLeft; x < kBandRight; ++x)
      if (((x - kBandLeft) / kCell + (y - kBandTop) / kCell) % 2 == 0) canvas.Set(x, y, kBlack);
}

// Grey-brown stone: a few wavy veins that keep clear of the middle, and a band of
// speckles (short absolute runs in a 4-bit run-length file).
constexpr Rgb kMarbleVeins[] = {{112, 94, 78}, {182, 168, 150}, {92, 78, 64}};

void MarbleBand(Canvas& canvas, Rgb c) {
  struct Vein {
    double y0, slope, amplitude, frequency, phase;
    int thickness;
    Rgb colour;
  };
  const Vein veins[] = {
      {40, 0.55, 7, 0.045, 0.0, 3, kMarbleVeins[0]},
      {150, 0.45, 9, 0.03, 1.3, 2, kMarbleVeins[1]},
      {230, -0.6, 6, 0.06, 2.1, 2, kMarbleVeins[2]},
      {95, -0.35, 5, 0.08, 0.7, 1, kMarbleVeins[1]},
  };
  for (const Vein& v : veins)
    for (int x = 0; x < kSize; ++x) {
      const int yc = static_cast<int>(std::lround(v.y0 + v.slope * x + v.amplitude * std::sin(v.frequency * x + v.phase)));
      for (int y = yc - v.thickness / 2; y <= yc + (v.thickness - 1) / 2; ++y) {
        const int dx = x - kSize / 2, dy = y - kSize / 2;
        if (dx * dx + dy * dy < 48 * 48) continue;  // plain middle
        canvas.Set(x, y, v.colour);
      }
    }
  Random random;
  const Rgb speckles[] = {c, c, kMarbleVeins[0], kMarbleVeins[1], kMarbleVeins[2]};
  for (int y = kBandTop; y < kBandBottom; ++y)
    for (int x = kBandLeft; x < kBandRight; ++x) canvas.Set(x, y, speckles[random.Next() % 5]);
}

struct Face {
  const char* file;
  const char* name;
  Rgb colour;
  Format format;
  Format uncompressed;  // the format with --uncompressed
  int headerSize;
  BandPainter band;
};

constexpr Face kFaces[] = {
    {"nvidia.bmp", "FRONT", {200, 30, 30}, Format::Rgb24, Format::Rgb24, 40, RainbowBand},
    {"nvidia2.bmp", "BACK", {30, 160, 60}, Format::Rle8, Format::Pal8, 40, ShadeBand},
    {"opengl.bmp", "TOP", {40, 70, 200}, Format::Rgb32, Format::Rgb32, 40, WhiteningBand},
    {"marble.bmp", "BOTTOM", {150, 130, 110}, Format::Rle4, Format::Pal4, 40, MarbleBand},
    {"ati2.bmp", "RIGHT", {230, 200, 40}, Format::Pal1, Format::Pal1, 40, CheckerBand},
    {"ati.bmp", "LEFT", {130, 50, 170}, Format::Pal8, Format::Pal8, 124, ShadeBand},
};

Image Draw(const Face& face) {
  Canvas canvas;
  canvas.Fill(0, 0, kSize, kSize, face.colour);
  face.band(canvas, face.colour);
  DrawFrame(canvas);
  DrawName(canvas, face.name, kBlack);
  DrawArrow(canvas, kBlack);
  return canvas.image();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--uncompressed") != 0)) {
    std::fprintf(stderr, "usage: %s DIR [--uncompressed]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool uncompressed = argc == 3;
  for (const Face& face : kFaces) {
    Options options;
    options.format = uncompressed ? face.uncompressed : face.format;
    options.headerSize = face.headerSize;
    // Black is entry 0 of the automatic palette: the frame and the letters are left
    // to end of line, jumps and an early end of bitmap.
    options.rleSkipIndex0 = true;
    const std::vector<std::uint8_t> bytes = orl::enc::Encode(Draw(face), options);
    const std::string path = dir + "/" + face.file;
    if (bytes.empty() || !orl::enc::WriteFile(path, bytes)) {
      std::fprintf(stderr, "make_faces: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %s, #%02X%02X%02X, %zu bytes\n", path.c_str(), face.name, face.colour.r, face.colour.g,
                face.colour.b, bytes.size());
  }
  return 0;
}
