// LoadBMP on OS/2 2.x Huffman 1D files (compression 3, 1 bit): runs, make-up codes,
// ends of line, damaged streams, and streams that an independent T.4 encoder
// (libtiff's tiffcp) wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagegen.h"
#include "decode_helpers.h"
#include "other_programs.h"

namespace orl::test {
namespace {

using bmp::Status;

constexpr std::uint32_t kWhite = 0xF0E8D0;  // palette entry 0
constexpr std::uint32_t kBlack = 0x102030;  // palette entry 1

// A stream written as bits, most significant first; spaces are for reading only.
// The last byte is filled up with 0 bits.
Bytes FromBits(const std::string& bits) {
  Bytes out;
  int filled = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (filled % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | 0x80 >> (filled % 8));
    ++filled;
  }
  return out;
}

BmpBuilder HuffmanFile(int width, int height, const Bytes& stream) {
  BmpBuilder b;
  b.headerSize = 64;
  b.width = width;
  b.height = height;
  b.bitCount = 1;
  b.compression = 3;
  b.clrUsed = 2;
  b.palette = {kWhite, kBlack};
  b.pixels = stream;
  return b;
}

// Palette indices, `count` of `index` after each other.
struct Runs {
  std::vector<int> indices;
  Runs& operator()(int count, int index) {
    indices.insert(indices.end(), static_cast<std::size_t>(count), index);
    return *this;
  }
};

std::vector<std::uint32_t> Colours(const std::vector<int>& indices) {
  std::vector<std::uint32_t> rgb;
  for (int i : indices) rgb.push_back(i == 0 ? kWhite : kBlack);
  return rgb;
}

const std::string kEol = "000000000001 ";

struct HuffmanCase {
  std::string name;
  int width;
  int height;
  std::string bits;
  std::vector<int> expected;  // palette indices in block order (bottom row first)
  Status status = Status::Ok;
};

void PrintTo(const HuffmanCase& c, std::ostream* os) { *os << c.name; }

class HuffmanStreams : public ::testing::TestWithParam<HuffmanCase> {};

TEST_P(HuffmanStreams, Decode) {
  const HuffmanCase& c = GetParam();
  ExpectDecodes(HuffmanFile(c.width, c.height, FromBits(c.bits)).Build(), c.status, c.width, c.height,
                Colours(c.expected));
}

// Codes used: white 0 00110101, 1 000111, 2 0111, 3 1000, 4 1011, 5 1100, 6 1110,
// 8 10011; white make-up 64 11011, 1728 010011011; black 2 11, 3 10, 4 011,
// 8 000101, 44 000001010100; black make-up 192 000011001001; shared make-up
// 1792 00000001000, 1856 00000001100, 2560 000000011111.
const HuffmanCase kCases[] = {
    {"WhiteRun", 4, 1, "1011", Runs()(4, 0).indices},
    {"RowStartingBlackHasAnEmptyWhiteRun", 4, 1, "00110101 011", Runs()(4, 1).indices},
    {"RunsAlternate", 8, 1, "0111 10 1000", Runs()(2, 0)(3, 1)(3, 0).indices},
    {"EveryRowStartsWhite", 3, 2, "000111 11 000111 11", Runs()(1, 0)(2, 1)(1, 0)(2, 1).indices},
    {"WhiteMakeUp", 70, 1, "11011 1110", Runs()(70, 0).indices},
    {"MakeUpThenEmptyTerminatingRun", 64, 1, "11011 00110101", Runs()(64, 0).indices},
    {"BlackMakeUp", 200, 1, "00110101 000011001001 000101", Runs()(200, 1).indices},
    {"SharedMakeUpWhite", 1800, 1, "00000001000 10011", Runs()(1800, 0).indices},
    {"SharedMakeUpBlack", 1900, 1, "00110101 00000001100 000001010100", Runs()(1900, 1).indices},
    {"SeveralMakeUpsInOneRun", 5125, 1, "000000011111 000000011111 1100", Runs()(5125, 0).indices},
    {"MakeUpsOfEveryKindInOneRun", 4355, 1, "000000011111 010011011 11011 1000", Runs()(4355, 0).indices},
    {"EndOfLineBeforeEveryRow", 2, 2, kEol + "0111 " + kEol + "00110101 11", Runs()(2, 0)(2, 1).indices},
    {"FillBeforeEndsOfLine", 2, 2, "0000" + kEol + "0111 000000" + kEol + "00110101 11", Runs()(2, 0)(2, 1).indices},
    {"EndOfLineBeforeSomeRows", 2, 3, "0111 " + kEol + "0111 0111", Runs()(6, 0).indices},
    {"FiveEndsOfLineBeforeARow", 2, 1, kEol + kEol + kEol + kEol + kEol + "0111", Runs()(2, 0).indices},
    {"EndsOfLineAfterTheLastRowAreNotRead", 2, 1, "0111 " + kEol + kEol + kEol + kEol + kEol + kEol,
     Runs()(2, 0).indices},
    {"DataAfterTheLastRowIsNotRead", 2, 1, "0111 000000001 00000000 00000000", Runs()(2, 0).indices},
    {"RunPastTheWidth", 3, 1, "1011 00000000 00000000", {}, Status::BadData},
    {"BlackRunPastTheWidth", 4, 1, "0111 10 00000000 00000000", {}, Status::BadData},
    {"MakeUpPastTheWidth", 63, 1, "11011 1000 00000000 00000000", {}, Status::BadData},
    {"EndOfLineInsideARow", 8, 2, "1011 " + kEol + "10011", {}, Status::BadData},
    {"TooFewZerosForAnEndOfLine", 4, 1, "000000001 1011 00000000", {}, Status::BadData},
    {"TenZerosForAnEndOfLine", 4, 1, "0000000000 1 1011 00000000", {}, Status::BadData},
    // 64 and then 6 more pass a row of 66.
    {"TerminatingRunPastTheWidth", 66, 1, "11011 1110 00000000 00000000", {}, Status::BadData},
    // White 4, black 4, white 2, then no black code in the 13 bits left: the longest
    // code fits, so the data is bad, not cut short.
    {"UnknownCodeWithThirteenBitsLeft", 12, 1, "1011 011 0111 0000000000000", {}, Status::BadData},
    {"SixEndsOfLineBeforeTheLastRow", 2, 2, "0111 " + kEol + kEol + kEol + kEol + kEol + kEol + "0111", {},
     Status::Truncated},
    {"DataEndsInsideARow", 8, 1, "1011", {}, Status::Truncated},
    {"DataEndsBeforeTheLastRow", 4, 2, "1011", {}, Status::Truncated},
    {"DataEndsInsideACode", 200, 1, "00110101 0000110", {}, Status::Truncated},
    {"DataEndsInsideFill", 4, 2, "1011 00000000 00000000", {}, Status::Truncated},
    {"EmptyStream", 4, 1, "", {}, Status::Truncated},
};

INSTANTIATE_TEST_SUITE_P(Cases, HuffmanStreams, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return p.param.name; });

TEST(Huffman, FlipPutsTheFirstStoredRowLast) {
  const Bytes file = HuffmanFile(2, 2, FromBits("0111 00110101 11")).Build();  // white row, then black
  const Decoded plain = Load(file, false);
  const Decoded flipped = Load(file, true);
  ASSERT_EQ(plain.result, 1);
  ASSERT_EQ(flipped.result, 1);
  EXPECT_EQ(plain.rgb, Colours({0, 0, 1, 1}));
  EXPECT_EQ(flipped.rgb, Colours({1, 1, 0, 0}));
}

TEST(Huffman, HeaderChecksComeBeforeTheStream) {
  // Stored top down, the stream's first row is the top one.
  const Decoded topDown = Load(HuffmanFile(2, -2, FromBits("0111 00110101 11")).Build(), false);
  ASSERT_EQ(topDown.result, 1);
  EXPECT_EQ(topDown.rgb, Colours({1, 1, 0, 0}));
  // A few bytes claim 2^15 x 2^14 pixels, past the limit of 2^28.
  const Bytes huge = HuffmanFile(1 << 15, 1 << 14, FromBits("0111")).Build();
  EXPECT_EQ(StatusOf(huge), Status::TooLarge);
  bmp::DecodeOptions small;
  small.maxPixels = 3;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  const Bytes four = HuffmanFile(2, 2, FromBits("0111 0111")).Build();
  EXPECT_EQ(bmp::Decode(four.data(), four.size(), &pixels, &w, &h, false, small), Status::TooLarge);
  EXPECT_EQ(pixels, nullptr);
}

// A two-colour picture whose rows hold runs of many lengths: short ones, each side
// of every kind of make-up code, and whole rows of one colour.
enc::Image RunsPicture(int width, int height) {
  const int lengths[] = {1, 2, 3, 7, 63, 64, 65, 127, 128, 200, 1727, 1728, 1729, 1791, 1792, 1855,
                         2559, 2560, 2561, 2623, 2624, 2625, 5000};
  enc::Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    bool black = y % 2 == 1;
    int next = y, left = 0;
    for (int x = 0; x < width; ++x) {
      if (y % 7 == 3) {
        black = y % 14 == 3;  // one colour across the row
      } else if (left-- == 0) {
        left = lengths[next++ % std::size(lengths)] - 1;
        black = !black;
      }
      const std::uint8_t v = black ? 0 : 255;
      image.rgba.insert(image.rgba.end(), {v, v, v, 255});
    }
  }
  return image;
}

bool IsBlack(const enc::Image& image, int x, int y) {
  return image.rgba[4 * static_cast<std::size_t>(y * image.width + x)] == 0;
}

std::vector<std::uint32_t> Expected(const enc::Image& image, bool bottomRowFirst) {
  std::vector<std::uint32_t> rgb;
  for (int r = 0; r < image.height; ++r) {
    const int y = bottomRowFirst ? image.height - 1 - r : r;
    for (int x = 0; x < image.width; ++x) rgb.push_back(IsBlack(image, x, y) ? kBlack : kWhite);
  }
  return rgb;
}

TEST(Huffman, EncoderStreamsRoundTrip) {
  const enc::Image image = RunsPicture(5200, 15);
  struct Variant {
    bool endsOfLine, fill;
  };
  for (const Variant v : {Variant{false, false}, Variant{true, false}, Variant{true, true}}) {
    SCOPED_TRACE(std::to_string(v.endsOfLine) + std::to_string(v.fill));
    enc::Options options;
    options.format = enc::Format::Huffman1D;
    options.headerSize = 64;
    options.palette = {kWhite, kBlack};
    options.huffmanEndsOfLine = v.endsOfLine;
    options.huffmanFill = v.fill;
    // The picture's white and black map to the nearest of the two entries.
    const Decoded d = Load(enc::Encode(image, options));
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.rgb, Expected(image, true));
  }
}

// Every white terminating code, 0 to 63: row n holds n white pixels, then black.
TEST(Huffman, WhiteRunsOfEveryLength) {
  const int width = 64;
  enc::Image image{width, width, {}};
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = x < y ? 255 : 0;
      image.rgba.insert(image.rgba.end(), {v, v, v, 255});
    }
  enc::Options options;
  options.format = enc::Format::Huffman1D;
  options.headerSize = 64;
  options.palette = {kWhite, kBlack};
  const Decoded d = Load(enc::Encode(image, options));
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, Expected(image, true));
}

// ---------------------------------------------------------------------------
// Streams written by libtiff's T.4 encoder: a PBM picture becomes a TIFF with
// ppm2tiff, tiffcp recodes it as Group 3 one-dimensional data in one strip (bits
// most significant first; "min-is-white": 0 bits are white), and the strip becomes
// the pixel data of a BMP file.

namespace fs = std::filesystem;

class TiffWorkDir {
 public:
  TiffWorkDir() : dir_(fs::path(::testing::TempDir()) / ("orlevane-t4-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~TiffWorkDir() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

// PBM rows are top row first, 1 bits black, padded to whole bytes.
void WritePbm(const fs::path& path, const enc::Image& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << image.width << " " << image.height << "\n";
  for (int y = 0; y < image.height; ++y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width + 7) / 8, 0);
    for (int x = 0; x < image.width; ++x) {
      std::uint8_t& byte = row[static_cast<std::size_t>(x / 8)];
      if (IsBlack(image, x, y)) byte = static_cast<std::uint8_t>(byte | 0x80 >> (x % 8));
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
}

std::uint32_t Le(const Bytes& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// The fields of a little-endian TIFF's first directory that say where its one strip
// is and how it is coded.
struct TiffStrip {
  std::uint32_t compression = 1, photometric = 99, fillOrder = 1, t4Options = 0;
  std::uint32_t offset = 0, size = 0;
};

TiffStrip ReadStrip(const Bytes& tiff) {
  TiffStrip s;
  const std::size_t ifd = Le(tiff, 4, 4);
  const std::uint32_t entries = Le(tiff, ifd, 2);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    const std::uint32_t tag = Le(tiff, e, 2), type = Le(tiff, e + 2, 2);
    const std::uint32_t value = type == 3 ? Le(tiff, e + 8, 2) : Le(tiff, e + 8, 4);  // SHORT or LONG, count 1
    switch (tag) {
      case 259: s.compression = value; break;
      case 262: s.photometric = value; break;
      case 266: s.fillOrder = value; break;
      case 273: s.offset = value; break;
      case 279: s.size = value; break;
      case 292: s.t4Options = value; break;
      default: break;
    }
  }
  return s;
}


TEST(Huffman, DecodesTheStreamsOfLibtiff) {
#ifdef _WIN32
  GTEST_SKIP() << "libtiff's tools are there for the build machine only";
#endif
  ASSERT_TRUE(Shell("command -v tiffcp && command -v ppm2tiff")) << "needs libtiff-tools (scripts/test installs it)";
  const TiffWorkDir dir;
  const enc::Image image = RunsPicture(5200, 30);
  WritePbm(dir / "in.pbm", image);
  const std::string plain = (dir / "plain.tif").string();
  ASSERT_TRUE(Shell("ppm2tiff -c none " + (dir / "in.pbm").string() + " " + plain));
  // Plain codes, and ends of line aligned to bytes with fill bits.
  for (const std::string codec : {"g3", "g3:fill"}) {
    SCOPED_TRACE(codec);
    const std::string g3 = (dir / "g3.tif").string();
    const std::string rows = std::to_string(image.height);
    ASSERT_TRUE(Shell("tiffcp -c " + codec + " -f msb2lsb -L -r " + rows + " " + plain + " " + g3));
    const Bytes tiff = ReadFile(g3);
    const TiffStrip strip = ReadStrip(tiff);
    ASSERT_EQ(strip.compression, 3u);        // CCITT Group 3
    ASSERT_EQ(strip.t4Options & 1, 0u);      // one-dimensional
    ASSERT_EQ(strip.photometric, 0u);        // min-is-white
    ASSERT_EQ(strip.fillOrder, 1u);          // most significant bit first
    ASSERT_LE(std::uint64_t{strip.offset} + strip.size, tiff.size());
    const Bytes stream(tiff.begin() + strip.offset, tiff.begin() + strip.offset + strip.size);
    // The TIFF's first row is the BMP's first stored row, its bottom one.
    const Decoded d = Load(HuffmanFile(image.width, image.height, stream).Build());
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.rgb, Expected(image, false));
    // Cut inside its last row, the same stream is short.
    EXPECT_EQ(StatusOf(HuffmanFile(image.width, image.height, Cut(stream, stream.size() - 20)).Build()),
              Status::Truncated);
  }
}

}  // namespace
}  // namespace orl::test
