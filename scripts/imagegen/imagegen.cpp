#include "imagegen.h"

#include <orlevane/bmp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>

namespace orl::enc {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
// OS/2 2.x
constexpr std::uint32_t kBiHuffman1D = 3;
constexpr std::uint32_t kBiRle24 = 4;

constexpr std::uint32_t kMaskRed565 = 0xF800;
constexpr std::uint32_t kMaskGreen565 = 0x07E0;
constexpr std::uint32_t kMaskBlue565 = 0x001F;

constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dots per inch
constexpr std::uint32_t kColourSpaceSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kIntentImages = 4;              // LCS_GM_IMAGES

constexpr std::uint32_t kNoColour = 0xFFFFFFFF;  // never a 0xRRGGBB value

struct FormatInfo {
  int bits;
  std::uint32_t compression;
  bool palette;
};

FormatInfo InfoOf(Format format) {
  switch (format) {
    case Format::Rgb24: return {24, kBiRgb, false};
    case Format::Rgb32: return {32, kBiRgb, false};
    case Format::Pal8: return {8, kBiRgb, true};
    case Format::Pal4: return {4, kBiRgb, true};
    case Format::Pal2: return {2, kBiRgb, true};
    case Format::Pal1: return {1, kBiRgb, true};
    case Format::Rle8: return {8, kBiRle8, true};
    case Format::Rle4: return {4, kBiRle4, true};
    case Format::Rgb565: return {16, kBiBitFields, false};
    case Format::Rgb555: return {16, kBiRgb, false};
    case Format::Huffman1D: return {1, kBiHuffman1D, true};
    case Format::Rle24: return {24, kBiRle24, false};
    case Format::Rgba64: return {64, kBiRgb, false};
  }
  return {0, kBiRgb, false};
}

bool IsKnownHeaderSize(int size) {
  return size == 12 || size == 16 || size == 64 || size == 40 || size == 52 || size == 56 || size == 108 ||
         size == 124;
}

std::uint32_t RgbAt(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

// An 8-bit sRGB channel as linear light in fixed point with 13 fraction bits.
std::uint32_t LinearLevel(std::uint32_t v) {
  const double srgb = v / 255.0;
  const double linear = srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
  return static_cast<std::uint32_t>(std::lround(linear * 8192));
}

// Rows are stored in whole 4-byte units.
std::uint64_t Stride(int width, int bits) {
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
}

// Little-endian stores at a moving position inside a buffer sized beforehand.
class Put {
 public:
  explicit Put(std::uint8_t* at) : at_(at) {}
  void U8(std::uint32_t v) { *at_++ = static_cast<std::uint8_t>(v); }
  void U16(std::uint32_t v) {
    U8(v & 0xFF);
    U8(v >> 8 & 0xFF);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Zeros(int n) {
    for (int i = 0; i < n; ++i) U8(0);
  }

 private:
  std::uint8_t* at_;
};

// Power-of-two table size with room for `entries` at a low load, within [lo, hi].
std::size_t TableSize(std::uint64_t entries, std::size_t lo, std::size_t hi) {
  std::size_t size = lo;
  while (size < hi && size < entries * 2) size *= 2;
  return size;
}

std::size_t Slot(std::uint32_t rgb, std::size_t mask) {
  return static_cast<std::size_t>((rgb * 2654435761u) >> 8) & mask;
}

// The picture's distinct colours, sorted; false when there are more than `limit`.
bool CollectColours(const Image& image, std::size_t limit, std::vector<std::uint32_t>& colours) {
  const std::size_t size = TableSize(limit, 16, 1024);
  const std::size_t mask = size - 1;
  std::vector<std::uint32_t> table(size, kNoColour);
  std::uint32_t last = kNoColour;
  const std::uint8_t* p = image.rgba.data();
  const std::uint8_t* end = p + image.rgba.size();
  for (; p != end; p += 4) {
    const std::uint32_t rgb = RgbAt(p);
    if (rgb == last) continue;
    last = rgb;
    std::size_t slot = Slot(rgb, mask);
    while (table[slot] != kNoColour && table[slot] != rgb) slot = (slot + 1) & mask;
    if (table[slot] == rgb) continue;
    if (colours.size() == limit) return false;
    table[slot] = rgb;
    colours.push_back(rgb);
  }
  std::sort(colours.begin(), colours.end());
  return true;
}

// Maps a colour to its nearest palette entry (squared distance in RGB, the lowest
// index on a tie). A direct-mapped cache answers repeated colours; a miss searches
// only the entries that can be nearest anywhere in the colour's cell of a 16 x 16 x
// 16 grid, a list made once per cell on first use.
class PaletteMapper {
 public:
  PaletteMapper(const std::vector<std::uint32_t>& palette, std::uint64_t pixels)
      : palette_(palette),
        keys_(TableSize(pixels, 256, 65536), kNoColour),
        values_(keys_.size(), 0),
        mask_(keys_.size() - 1),
        cellStart_(kCells, -1),
        cellCount_(kCells, 0) {}

  std::uint8_t operator()(std::uint32_t rgb) {
    if (rgb == lastRgb_) return lastIndex_;
    const std::size_t slot = Slot(rgb, mask_);
    if (keys_[slot] != rgb) {
      keys_[slot] = rgb;
      values_[slot] = Nearest(rgb);
    }
    lastRgb_ = rgb;
    lastIndex_ = values_[slot];
    return lastIndex_;
  }

 private:
  static constexpr int kCellShift = 4;  // 16 levels of a channel per cell side
  static constexpr std::size_t kCells = std::size_t{1} << (3 * (8 - kCellShift));

  static int Channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

  static std::size_t CellOf(std::uint32_t rgb) {
    constexpr int bits = 8 - kCellShift;
    return static_cast<std::size_t>(Channel(rgb, 16) >> kCellShift) << (2 * bits) |
           static_cast<std::size_t>(Channel(rgb, 8) >> kCellShift) << bits |
           static_cast<std::size_t>(Channel(rgb, 0) >> kCellShift);
  }

  // An entry can be nearest somewhere in the cell only if its least distance to the
  // cell is within the smallest greatest distance of any entry to the cell.
  void BuildCell(std::size_t cell, std::uint32_t rgb) {
    int lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      lo[c] = Channel(rgb, 16 - 8 * c) >> kCellShift << kCellShift;
      hi[c] = lo[c] + (1 << kCellShift) - 1;
    }
    int bound = std::numeric_limits<int>::max();
    for (std::uint32_t entry : palette_) {
      int farthest = 0;
      for (int c = 0; c < 3; ++c) {
        const int v = Channel(entry, 16 - 8 * c);
        const int d = std::max(v - lo[c], hi[c] - v);
        farthest += d * d;
      }
      bound = std::min(bound, farthest);
    }
    cellStart_[cell] = static_cast<std::int32_t>(candidates_.size());
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      int nearest = 0;
      for (int c = 0; c < 3; ++c) {
        const int v = Channel(palette_[i], 16 - 8 * c);
        const int d = v < lo[c] ? lo[c] - v : v > hi[c] ? v - hi[c] : 0;
        nearest += d * d;
      }
      if (nearest <= bound) candidates_.push_back(static_cast<std::uint8_t>(i));
    }
    cellCount_[cell] = static_cast<std::uint16_t>(candidates_.size() - static_cast<std::size_t>(cellStart_[cell]));
  }

  std::uint8_t Nearest(std::uint32_t rgb) {
    const std::size_t cell = CellOf(rgb);
    if (cellStart_[cell] < 0) BuildCell(cell, rgb);
    const int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    const std::uint8_t* candidate = candidates_.data() + cellStart_[cell];
    std::uint8_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::uint16_t k = 0; k < cellCount_[cell]; ++k) {
      const std::uint32_t entry = palette_[candidate[k]];
      const int dr = Channel(entry, 16) - r, dg = Channel(entry, 8) - g, db = Channel(entry, 0) - b;
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = candidate[k];
      }
    }
    return best;
  }

  const std::vector<std::uint32_t>& palette_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> values_;
  std::size_t mask_;
  std::vector<std::int32_t> cellStart_;
  std::vector<std::uint16_t> cellCount_;
  std::vector<std::uint8_t> candidates_;  // palette indices, in index order per cell
  std::uint32_t lastRgb_ = kNoColour;
  std::uint8_t lastIndex_ = 0;
};

// The picture's rows in the order the file stores them.
class RowOrder {
 public:
  RowOrder(const Image& image, bool topDown) : image_(image), topDown_(topDown) {}
  // Row `i` of the file (0 is the first stored) as RGBA, width * 4 bytes.
  const std::uint8_t* operator[](int i) const {
    const int row = topDown_ ? i : image_.height - 1 - i;
    return image_.rgba.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image_.width) * 4;
  }

 private:
  const Image& image_;
  bool topDown_;
};

void MapRow(const std::uint8_t* rgba, int width, PaletteMapper& map, std::uint8_t* indices) {
  for (int x = 0; x < width; ++x) indices[x] = map(RgbAt(rgba + 4 * x));
}

// 64-bit pixel rows at `out`, `stride` bytes each (blue, green, red, alpha: 16 bits
// each; alpha is not light, so it stays linear); the padding stays as it is (zero
// in a freshly sized buffer).
void PutRgba64Rows(const Image& image, const RowOrder& rows, std::uint64_t stride, std::uint8_t* out) {
  for (int i = 0; i < image.height; ++i, out += stride) {
    const std::uint8_t* s = rows[i];
    std::uint8_t* d = out;
    for (int x = 0; x < image.width; ++x, s += 4, d += 8) {
      const std::uint32_t v[4] = {LinearLevel(s[2]), LinearLevel(s[1]), LinearLevel(s[0]), (s[3] * 8192u + 127) / 255};
      for (int c = 0; c < 4; ++c) {
        d[2 * c] = static_cast<std::uint8_t>(v[c] & 0xFF);
        d[2 * c + 1] = static_cast<std::uint8_t>(v[c] >> 8);
      }
    }
  }
}

void PutIndexedRows(const Image& image, const RowOrder& rows, int bits, PaletteMapper& map,
                    std::uint64_t stride, std::uint8_t* out) {
  const int w = image.width;
  Bytes indices(static_cast<std::size_t>(w));
  for (int i = 0; i < image.height; ++i, out += stride) {
    MapRow(rows[i], w, map, indices.data());
    if (bits == 8) {
      std::copy(indices.begin(), indices.end(), out);
      continue;
    }
    // Pixels fill each byte from its most significant bits down.
    std::uint8_t* d = out;
    std::uint32_t pending = 0;
    int filled = 0;
    for (int x = 0; x < w; ++x) {
      pending = pending << bits | indices[x];
      filled += bits;
      if (filled == 8) {
        *d++ = static_cast<std::uint8_t>(pending);
        pending = 0;
        filled = 0;
      }
    }
    if (filled != 0) *d = static_cast<std::uint8_t>(pending << (8 - filled));
  }
}

// Run-length stream writer. It tracks the decoder's position (x, and y counting
// stored rows from the first) so that moves become end of line and jumps. Pixels
// are palette indices (RLE8, RLE4) or 0xRRGGBB values (RLE24).
class RleStream {
 public:
  RleStream(Bytes& out, int bits) : out_(out), bits_(bits) {}

  // Moves to pixel x of stored row y, neither left of the current position in the
  // same row nor on an earlier row.
  void MoveTo(int x, int y) {
    if (y > y_ && (x < x_ || x == 0)) {
      Pair(0, 0);  // end of line: the start of the next row
      x_ = 0;
      ++y_;
    }
    while (x_ != x || y_ != y) {
      const int dx = std::min(x - x_, 255);
      const int dy = std::min(y - y_, 255);
      Pair(0, 2);  // jump: dx pixels right, dy rows on
      Pair(dx, dy);
      x_ += dx;
      y_ += dy;
    }
  }

  void Pixels(const std::uint32_t* p, int n) {
    if (bits_ == 4) {
      Rle4(p, n);
    } else {
      RleWhole(p, n);
    }
    x_ += n;
  }

  // Ends every row left, the last one included, with an end of line, then the
  // bitmap: the form that readers which expect nothing after the last row take.
  void Finish(int rows) {
    for (; y_ < rows; ++y_) Pair(0, 0);
    Pair(0, 1);
  }

 private:
  void Pair(std::uint32_t first, std::uint32_t second) {
    out_.push_back(static_cast<std::uint8_t>(first));
    out_.push_back(static_cast<std::uint8_t>(second));
  }

  // One pixel of RLE8 (its index) or RLE24 (blue, green, red).
  void Value(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    if (bits_ == 24) {
      out_.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
      out_.push_back(static_cast<std::uint8_t>(v >> 16 & 0xFF));
    }
  }

  void Run(int count, std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(count));
    Value(v);
  }

  // Fewer than 3 pixels cannot be an absolute run ((0, 1) and (0, 2) are escapes),
  // so they go out as encoded runs.
  void ShortRun(const std::uint32_t* p, int n) {
    for (int i = 0; i < n;) {
      const int r = (i + 1 < n && p[i + 1] == p[i]) ? 2 : 1;
      Run(r, p[i]);
      i += r;
    }
  }

  // RLE8 and RLE24: whole bytes per pixel.
  void RleWhole(const std::uint32_t* p, int n) {
    int i = 0;
    while (i < n) {
      int r = 1;
      while (i + r < n && r < 255 && p[i + r] == p[i]) ++r;
      if (r >= 3) {
        Run(r, p[i]);
        i += r;
        continue;
      }
      // Absolute run up to the next run of three equal pixels.
      int j = i + 1;
      while (j < n && j - i < 255 && !(j + 2 < n && p[j] == p[j + 1] && p[j] == p[j + 2])) ++j;
      const int len = j - i;
      if (len < 3) {
        ShortRun(p + i, len);
      } else {
        Pair(0, static_cast<std::uint32_t>(len));
        for (int k = i; k < j; ++k) Value(p[k]);
        if (len * (bits_ / 8) % 2 != 0) out_.push_back(0);  // absolute runs end on an even byte count
      }
      i = j;
    }
  }

  // An encoded RLE4 run alternates the high and the low nibble of its byte, so one
  // colour or two alternating colours make a run.
  int Run4(const std::uint32_t* p, int n) const {
    int r = 1;
    while (r < n && r < 255 && (r < 2 || p[r] == p[r & 1])) ++r;
    return r;
  }

  void Rle4(const std::uint32_t* p, int n) {
    int i = 0;
    while (i < n) {
      const int r = Run4(p + i, n - i);
      if (r >= 4 || r == n - i) {
        Pair(static_cast<std::uint32_t>(r), p[i] << 4 | (r > 1 ? p[i + 1] : 0));
        i += r;
        continue;
      }
      // Absolute run up to the next run of four that alternates.
      int j = i + 1;
      while (j < n && j - i < 255 && !(j + 3 < n && p[j + 2] == p[j] && p[j + 3] == p[j + 1])) ++j;
      const int len = j - i;
      if (len < 3) {
        Pair(static_cast<std::uint32_t>(len), p[i] << 4 | (len > 1 ? p[i + 1] : 0));
      } else {
        Pair(0, static_cast<std::uint32_t>(len));
        const int bytes = (len + 1) / 2;
        for (int k = 0; k < len; k += 2) {
          const std::uint32_t low = k + 1 < len ? p[i + k + 1] : 0;
          out_.push_back(static_cast<std::uint8_t>(p[i + k] << 4 | low));
        }
        if (bytes % 2 != 0) out_.push_back(0);
      }
      i = j;
    }
  }

  Bytes& out_;
  int bits_;
  int x_ = 0;
  int y_ = 0;
};

// The run-length stream, appended to `out`. `map` gives the palette indices of
// RLE8 and RLE4; RLE24 (no map) writes the pixels' own colours.
void PutRleStream(const Image& image, const RowOrder& rows, int bits, PaletteMapper* map,
                  bool skipIndex0, Bytes& out) {
  const int w = image.width;
  std::vector<std::uint32_t> values(static_cast<std::size_t>(w));
  RleStream stream(out, bits);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* rgba = rows[y];
    for (int x = 0; x < w; ++x) {
      const std::uint32_t rgb = RgbAt(rgba + 4 * x);
      values[static_cast<std::size_t>(x)] = map ? (*map)(rgb) : rgb;
    }
    const std::uint32_t* row = values.data();
    if (!skipIndex0) {
      stream.MoveTo(0, y);
      stream.Pixels(row, w);
      continue;
    }
    // Stretches to write: from a pixel that is not index 0 to the last one before
    // kMinJump or more index-0 pixels or before the row's end.
    int x = 0;
    while (true) {
      while (x < w && row[x] == 0) ++x;
      if (x == w) break;
      const int start = x;
      int end = x;
      while (x < w) {
        if (row[x] != 0) {
          end = ++x;
          continue;
        }
        const int gap = x;
        while (x < w && row[x] == 0) ++x;
        if (x == w || x - gap >= kMinJump) break;
      }
      stream.MoveTo(start, y);
      stream.Pixels(row + start, end - start);
    }
  }
  stream.Finish(image.height);
}

// T.4 one-dimensional code: each code as (length in bits, value).
struct T4Code {
  int length;
  std::uint32_t value;
};

// Terminating codes of runs 0 to 63, then make-up codes of 64 to 1728, per colour.
constexpr T4Code kWhiteT4[] = {
    {8, 0x35}, {6, 0x07}, {4, 0x07}, {4, 0x08}, {4, 0x0B}, {4, 0x0C}, {4, 0x0E}, {4, 0x0F},
    {5, 0x13}, {5, 0x14}, {5, 0x07}, {5, 0x08}, {6, 0x08}, {6, 0x03}, {6, 0x34}, {6, 0x35},
    {6, 0x2A}, {6, 0x2B}, {7, 0x27}, {7, 0x0C}, {7, 0x08}, {7, 0x17}, {7, 0x03}, {7, 0x04},
    {7, 0x28}, {7, 0x2B}, {7, 0x13}, {7, 0x24}, {7, 0x18}, {8, 0x02}, {8, 0x03}, {8, 0x1A},
    {8, 0x1B}, {8, 0x12}, {8, 0x13}, {8, 0x14}, {8, 0x15}, {8, 0x16}, {8, 0x17}, {8, 0x28},
    {8, 0x29}, {8, 0x2A}, {8, 0x2B}, {8, 0x2C}, {8, 0x2D}, {8, 0x04}, {8, 0x05}, {8, 0x0A},
    {8, 0x0B}, {8, 0x52}, {8, 0x53}, {8, 0x54}, {8, 0x55}, {8, 0x24}, {8, 0x25}, {8, 0x58},
    {8, 0x59}, {8, 0x5A}, {8, 0x5B}, {8, 0x4A}, {8, 0x4B}, {8, 0x32}, {8, 0x33}, {8, 0x34},
    {5, 0x1B}, {5, 0x12}, {6, 0x17}, {7, 0x37}, {8, 0x36}, {8, 0x37}, {8, 0x64}, {8, 0x65},
    {8, 0x68}, {8, 0x67}, {9, 0xCC}, {9, 0xCD}, {9, 0xD2}, {9, 0xD3}, {9, 0xD4}, {9, 0xD5},
    {9, 0xD6}, {9, 0xD7}, {9, 0xD8}, {9, 0xD9}, {9, 0xDA}, {9, 0xDB}, {9, 0x98}, {9, 0x99},
    {9, 0x9A}, {6, 0x18}, {9, 0x9B},
};

constexpr T4Code kBlackT4[] = {
    {10, 0x37}, {3, 0x02}, {2, 0x03}, {2, 0x02}, {3, 0x03}, {4, 0x03}, {4, 0x02}, {5, 0x03},
    {6, 0x05}, {6, 0x04}, {7, 0x04}, {7, 0x05}, {7, 0x07}, {8, 0x04}, {8, 0x07}, {9, 0x18},
    {10, 0x17}, {10, 0x18}, {10, 0x08}, {11, 0x67}, {11, 0x68}, {11, 0x6C}, {11, 0x37}, {11, 0x28},
    {11, 0x17}, {11, 0x18}, {12, 0xCA}, {12, 0xCB}, {12, 0xCC}, {12, 0xCD}, {12, 0x68}, {12, 0x69},
    {12, 0x6A}, {12, 0x6B}, {12, 0xD2}, {12, 0xD3}, {12, 0xD4}, {12, 0xD5}, {12, 0xD6}, {12, 0xD7},
    {12, 0x6C}, {12, 0x6D}, {12, 0xDA}, {12, 0xDB}, {12, 0x54}, {12, 0x55}, {12, 0x56}, {12, 0x57},
    {12, 0x64}, {12, 0x65}, {12, 0x52}, {12, 0x53}, {12, 0x24}, {12, 0x37}, {12, 0x38}, {12, 0x27},
    {12, 0x28}, {12, 0x58}, {12, 0x59}, {12, 0x2B}, {12, 0x2C}, {12, 0x5A}, {12, 0x66}, {12, 0x67},
    {10, 0x0F}, {12, 0xC8}, {12, 0xC9}, {12, 0x5B}, {12, 0x33}, {12, 0x34}, {12, 0x35}, {13, 0x6C},
    {13, 0x6D}, {13, 0x4A}, {13, 0x4B}, {13, 0x4C}, {13, 0x4D}, {13, 0x72}, {13, 0x73}, {13, 0x74},
    {13, 0x75}, {13, 0x76}, {13, 0x77}, {13, 0x52}, {13, 0x53}, {13, 0x54}, {13, 0x55}, {13, 0x5A},
    {13, 0x5B}, {13, 0x64}, {13, 0x65},
};

// Make-up codes of 1792 to 2560, shared by both colours.
constexpr T4Code kExtendedT4[] = {
    {11, 0x08}, {11, 0x0C}, {11, 0x0D}, {12, 0x12}, {12, 0x13}, {12, 0x14}, {12, 0x15},
    {12, 0x16}, {12, 0x17}, {12, 0x1C}, {12, 0x1D}, {12, 0x1E}, {12, 0x1F},
};

constexpr T4Code kEndOfLine = {12, 0x001};

// Bits, most significant first.
class BitStream {
 public:
  explicit BitStream(Bytes& out) : out_(out) {}

  void Put(const T4Code& code) {
    for (int i = code.length - 1; i >= 0; --i) Bit(code.value >> i & 1);
  }

  // 0 bits up to the next byte boundary less `bits`.
  void FillBefore(int bits) {
    while ((filled_ + bits) % 8 != 0) Bit(0);
  }

  void Flush() {
    while (filled_ != 0) Bit(0);
  }

 private:
  void Bit(std::uint32_t b) {
    pending_ = static_cast<std::uint8_t>(pending_ << 1 | b);
    if (++filled_ == 8) {
      out_.push_back(pending_);
      pending_ = 0;
      filled_ = 0;
    }
  }

  Bytes& out_;
  std::uint8_t pending_ = 0;
  int filled_ = 0;
};

// One run: make-up codes (2560 at a time while more is left than one make-up code
// and a terminating code take), then a terminating code.
void PutRun(BitStream& bits, const T4Code* codes, int run) {
  while (run > 2560 + 63) {
    bits.Put(kExtendedT4[std::size(kExtendedT4) - 1]);
    run -= 2560;
  }
  if (run >= 64) {
    const int makeUp = run / 64 * 64;
    bits.Put(makeUp <= 1728 ? codes[63 + makeUp / 64] : kExtendedT4[(makeUp - 1792) / 64]);
    run -= makeUp;
  }
  bits.Put(codes[run]);
}

void PutEndOfLine(BitStream& bits, bool fill) {
  if (fill) bits.FillBefore(kEndOfLine.length);
  bits.Put(kEndOfLine);
}

// Rows of runs of palette entry 0 (white) and any other entry (black), starting with
// a white run.
void PutHuffmanStream(const Image& image, const RowOrder& rows, PaletteMapper& map, const Options& options,
                      Bytes& out) {
  const int w = image.width;
  Bytes indices(static_cast<std::size_t>(w));
  BitStream bits(out);
  for (int y = 0; y < image.height; ++y) {
    MapRow(rows[y], w, map, indices.data());
    if (options.huffmanEndsOfLine) PutEndOfLine(bits, options.huffmanFill);
    bool black = false;
    for (int x = 0; x < w; black = !black) {
      int run = 0;
      while (x + run < w && (indices[static_cast<std::size_t>(x + run)] != 0) == black) ++run;
      PutRun(bits, black ? kBlackT4 : kWhiteT4, run);
      x += run;
    }
  }
  if (options.huffmanEndsOfLine) {
    for (int i = 0; i < 6; ++i) PutEndOfLine(bits, options.huffmanFill && i == 0);
  }
  bits.Flush();
}

// The library's encoder writes these formats with the picture's own palette sorted
// by value and run-length rows with every pixel written: their palette and pixel
// data come from it (and under a 40-byte header, the 5-6-5 masks behind it, the
// whole file). Kind::Auto where it has none.
bmp::Kind LibraryKind(const Options& options) {
  const bool rle = options.format == Format::Rle8 || options.format == Format::Rle4;
  if (!options.palette.empty() || (rle && options.rleSkipIndex0)) return bmp::Kind::Auto;
  switch (options.format) {
    case Format::Rgb24: return bmp::Kind::Rgb24;
    case Format::Rgb32: return bmp::Kind::Rgb32;
    case Format::Pal8: return bmp::Kind::Pal8;
    case Format::Pal4: return bmp::Kind::Pal4;
    case Format::Pal1: return bmp::Kind::Pal1;
    case Format::Rle8: return bmp::Kind::Rle8;
    case Format::Rle4: return bmp::Kind::Rle4;
    case Format::Rgb565: return bmp::Kind::Rgb565;
    case Format::Rgb555: return bmp::Kind::Rgb555;
    default: return bmp::Kind::Auto;
  }
}

std::uint32_t LoadLittle32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// What the library's encoder writes for `kind`: the whole file, and its palette
// (0xRRGGBB, after its 40-byte header) and pixel data apart. False when it refuses.
bool FromLibrary(const Image& image, const Options& options, bmp::Kind kind, Bytes& file,
                 std::vector<std::uint32_t>& palette, Bytes& pixels) {
  bmp::EncodeOptions encode;
  encode.kind = kind;
  encode.topDown = options.topDown;
  if (bmp::EncodeMemory(file, image.rgba.data(), static_cast<std::ptrdiff_t>(image.width) * 4, image.width,
                        image.height, bmp::PixelFormat::Rgba8, encode) != bmp::Status::Ok)
    return false;
  const std::uint32_t offBits = LoadLittle32(file.data() + 10), colours = LoadLittle32(file.data() + 46);
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* e = file.data() + 54 + 4 * i;
    palette.push_back(std::uint32_t{e[2]} << 16 | std::uint32_t{e[1]} << 8 | e[0]);
  }
  pixels.assign(file.begin() + offBits, file.end());
  return true;
}

}  // namespace

std::vector<std::uint8_t> Encode(const Image& image, const Options& options) {
  const int w = image.width;
  const int h = image.height;
  if (w < 0 || h < 0) return {};
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (image.rgba.size() != pixels * 4) return {};
  // Empty pictures, which the library's encoder refuses, are written here.
  std::vector<std::uint32_t> libraryPalette;
  Bytes libraryPixels;
  const bmp::Kind kind = w > 0 && h > 0 ? LibraryKind(options) : bmp::Kind::Auto;
  if (kind != bmp::Kind::Auto) {
    Bytes file;
    if (!FromLibrary(image, options, kind, file, libraryPalette, libraryPixels)) return {};
    if (options.headerSize == 40) return file;
  }
  const bool fromLibrary = kind != bmp::Kind::Auto;
  if (!IsKnownHeaderSize(options.headerSize)) return {};

  const FormatInfo info = InfoOf(options.format);
  const bool huffman = options.format == Format::Huffman1D;
  const bool rle = options.format == Format::Rle8 || options.format == Format::Rle4 || options.format == Format::Rle24;
  const bool os2 = options.headerSize == 12;
  const bool os2v2 = options.headerSize == 16 || options.headerSize == 64;
  if (os2 && (info.compression != kBiRgb || options.topDown || w > 0xFFFF || h > 0xFFFF)) return {};
  if ((rle || huffman) && options.topDown) return {};
  // The 16-byte header ends before the compression field.
  if (options.headerSize == 16 && info.compression != kBiRgb) return {};
  if ((huffman || options.format == Format::Rle24) && options.headerSize != 64) return {};
  if ((os2 || os2v2) && (options.format == Format::Rgb565 || options.format == Format::Rgba64)) return {};

  std::vector<std::uint32_t> palette;
  if (info.palette) {
    const std::size_t limit = std::size_t{1} << info.bits;
    if (fromLibrary) {
      palette = libraryPalette;
    } else if (options.palette.empty()) {
      if (!CollectColours(image, limit, palette)) return {};
    } else {
      if (options.palette.size() > limit) return {};
      palette = options.palette;
    }
    if (palette.empty()) palette.push_back(0);  // a zero count would mean 2^bits entries
  }
  // Without a palette count (OS/2 1.x, the 16-byte OS/2 2.x header) the palette has 2^bits entries.
  const bool noCount = os2 || options.headerSize == 16;
  const std::size_t paletteEntries = noCount && info.palette ? std::size_t{1} << info.bits : palette.size();
  const std::uint64_t paletteBytes = paletteEntries * (os2 ? 3 : 4);
  const std::uint64_t maskBytes = options.headerSize == 40 && options.format == Format::Rgb565 ? 12 : 0;
  const std::uint64_t offBits = 14 + static_cast<std::uint64_t>(options.headerSize) + maskBytes + paletteBytes;

  constexpr std::uint64_t kMaxFile = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t stride = Stride(w, info.bits);
  if (!rle && !huffman && offBits + stride * static_cast<std::uint64_t>(h) > kMaxFile) return {};

  Bytes out(offBits);
  const RowOrder rows(image, options.topDown);
  if (fromLibrary) {
    out.insert(out.end(), libraryPixels.begin(), libraryPixels.end());
    if (out.size() > kMaxFile) return {};
  } else if (rle && !info.palette) {
    out.reserve(offBits + pixels * 2 + 64);
    PutRleStream(image, rows, info.bits, nullptr, options.rleSkipIndex0, out);
    if (out.size() > kMaxFile) return {};
  } else if (rle) {
    PaletteMapper map(palette, pixels);
    out.reserve(offBits + pixels / 2 + 64);
    PutRleStream(image, rows, info.bits, &map, options.rleSkipIndex0, out);
    if (out.size() > kMaxFile) return {};
  } else if (huffman) {
    PaletteMapper map(palette, pixels);
    PutHuffmanStream(image, rows, map, options, out);
    if (out.size() > kMaxFile) return {};
  } else {
    out.resize(offBits + stride * static_cast<std::uint64_t>(h));
    if (info.palette) {
      PaletteMapper map(palette, pixels);
      PutIndexedRows(image, rows, info.bits, map, stride, out.data() + offBits);
    } else if (options.format == Format::Rgba64) {
      PutRgba64Rows(image, rows, stride, out.data() + offBits);
    }
  }
  const auto fileSize = static_cast<std::uint32_t>(out.size());
  const auto imageSize = static_cast<std::uint32_t>(out.size() - offBits);

  Put put(out.data());
  // BITMAPFILEHEADER
  put.U8('B');
  put.U8('M');
  put.U32(fileSize);                            // bfSize
  put.U32(0);                                   // bfReserved1, bfReserved2
  put.U32(static_cast<std::uint32_t>(offBits));  // bfOffBits
  if (os2) {
    // BITMAPCOREHEADER
    put.U32(12);
    put.U16(static_cast<std::uint32_t>(w));
    put.U16(static_cast<std::uint32_t>(h));
    put.U16(1);  // planes
    put.U16(static_cast<std::uint32_t>(info.bits));
  } else {
    // BITMAPINFOHEADER, and the V2 to V5 extensions behind it; the OS/2 2.x header
    // shares its first 40 bytes, the 16-byte one only up to the bit count.
    put.U32(static_cast<std::uint32_t>(options.headerSize));
    put.I32(w);
    put.I32(options.topDown ? -h : h);
    put.U16(1);  // planes
    put.U16(static_cast<std::uint32_t>(info.bits));
  }
  if (!os2 && options.headerSize != 16) {
    const bool bitFields = options.format == Format::Rgb565;
    put.U32(info.compression);
    put.U32(imageSize);  // biSizeImage
    put.I32(kPixelsPerMetre);
    put.I32(kPixelsPerMetre);
    put.U32(static_cast<std::uint32_t>(palette.size()));  // biClrUsed
    put.U32(0);                                          // biClrImportant
    // OS/2 2.x: units, reserved, recording (bottom up), rendering, two sizes, colour
    // encoding (RGB) and identifier, all 0.
    if (os2v2) {
      put.Zeros(24);
    } else if (options.headerSize == 40 && bitFields) {
      put.U32(kMaskRed565);
      put.U32(kMaskGreen565);
      put.U32(kMaskBlue565);
    }
    if (!os2v2 && options.headerSize >= 52) {
      put.U32(bitFields ? kMaskRed565 : 0);
      put.U32(bitFields ? kMaskGreen565 : 0);
      put.U32(bitFields ? kMaskBlue565 : 0);
    }
    if (!os2v2 && options.headerSize >= 56) put.U32(0);  // alpha mask
    if (options.headerSize >= 108) {
      put.U32(kColourSpaceSrgb);
      put.Zeros(36);  // end points, unused with sRGB
      put.Zeros(12);  // gamma red, green, blue
    }
    if (options.headerSize >= 124) {
      put.U32(kIntentImages);
      put.U32(0);  // profile data offset
      put.U32(0);  // profile size
      put.U32(0);  // reserved
    }
  }
  // Palette: blue, green, red, and a fourth byte in the Windows form.
  for (std::size_t i = 0; i < paletteEntries; ++i) {
    const std::uint32_t rgb = i < palette.size() ? palette[i] : 0;
    put.U8(rgb & 0xFF);
    put.U8(rgb >> 8 & 0xFF);
    put.U8(rgb >> 16 & 0xFF);
    if (!os2) put.U8(0);
  }
  return out;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return !file.fail();
}

}  // namespace orl::enc
