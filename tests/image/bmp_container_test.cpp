// The other files a BMP picture lives in: DIBs without the file header, icons and
// cursors (their directory, DIB and PNG entries, the AND mask as alpha), checked
// against what Pillow and ImageMagick make of the same files; and run-length files
// stored top down, against their bottom-up twins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>
#include "bmp_builder.h"
#include "imagegen.h"
#include "common/test_hooks.h"
#include "codec_files.h"
#include "decode_helpers.h"
#include "other_programs.h"
#include "seed_files.h"

namespace orl::test {
namespace {

namespace fs = std::filesystem;
using bmp::Status;

// One decode through the decoder class: the description, the status and the pixels
// (RGBA8 unless told, top row first).
struct Result {
  Status status = Status::Ok;
  bmp::Info info;
  Bytes pixels;
};

template <typename Open>
Result DecodeWith(Open open, int index = -1, bmp::Alpha alpha = bmp::Alpha::Straight,
                  bmp::PixelFormat format = bmp::PixelFormat::Rgba8) {
  Result r;
  bmp::Decoder d = open();
  r.status = d.ReadImageInfo(index, r.info);
  if (r.status != Status::Ok) return r;
  const std::size_t stride = bmp::MinStride(r.info.width, format);
  r.pixels.assign(stride * static_cast<std::size_t>(r.info.height), 0);
  bmp::DecodeOptions options;
  options.alpha = alpha;
  options.format = format;
  options.topRowFirst = true;
  options.imageIndex = index;
  r.status = d.Decode(options, r.pixels.data(), static_cast<std::ptrdiff_t>(stride), r.pixels.size());
  return r;
}

Result DecodeBytes(const Bytes& file, int index = -1, bmp::Alpha alpha = bmp::Alpha::Straight,
                   bmp::PixelFormat format = bmp::PixelFormat::Rgba8) {
  return DecodeWith([&] { return bmp::Decoder::OpenMemory(file.data(), file.size()); }, index, alpha, format);
}

// The same decode (straight alpha, RGBA8, top row first) in bands of a few rows on
// several threads.
Result DecodeInBands(const Bytes& file) {
  Result r;
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  r.status = d.ReadInfo(r.info);
  if (r.status != Status::Ok) return r;
  r.pixels.assign(static_cast<std::size_t>(r.info.width) * static_cast<std::size_t>(r.info.height) * 4, 0);
  bmp::DecodeOptions options;
  options.alpha = bmp::Alpha::Straight;
  options.topRowFirst = true;
  options.threads = 4;
  bmp::SetMinBandBytes(1);
  r.status = d.Decode(options, r.pixels.data(), 4 * static_cast<std::ptrdiff_t>(r.info.width), r.pixels.size());
  bmp::SetMinBandBytes(0);
  return r;
}

// Where two RGBA pictures first differ, or "" when they are the same.
std::string FirstDifference(const Bytes& got, const Bytes& want, int width) {
  if (got.size() != want.size()) return std::to_string(got.size()) + " bytes, not " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); i += 4) {
    if (std::memcmp(&got[i], &want[i], 4) == 0) continue;
    const std::size_t p = i / 4;
    char text[160];
    std::snprintf(text, sizeof text, "pixel (%zu, %zu): %u %u %u %u, not %u %u %u %u", p % static_cast<std::size_t>(width),
                  p / static_cast<std::size_t>(width), got[i], got[i + 1], got[i + 2], got[i + 3], want[i], want[i + 1],
                  want[i + 2], want[i + 3]);
    return text;
  }
  return "";
}

// A 3 x 2 picture of 8 bits: six palette entries, rows stored bottom first.
BmpBuilder Pal8Picture() {
  BmpBuilder b;
  b.width = 3;
  b.height = 2;
  b.bitCount = 8;
  b.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0A0B0C};
  b.clrUsed = 6;
  b.pixels = PadRows({{3, 4, 5}, {0, 1, 2}});  // bottom row, then the top row
  return b;
}

// The same picture in 32 bits with the given alpha bytes (top row first).
BmpBuilder Bgra32Picture(const std::uint8_t (&alpha)[6]) {
  BmpBuilder b;
  b.width = 3;
  b.height = 2;
  b.bitCount = 32;
  const std::uint32_t colours[6] = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0A0B0C};
  for (int row : {1, 0})
    for (int x = 0; x < 3; ++x) {
      const std::uint32_t c = colours[row * 3 + x];
      b.pixels.insert(b.pixels.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c >> 16), alpha[row * 3 + x]});
    }
  return b;
}

// Those colours with the given alpha, top row first, as RGBA8.
Bytes Expected(const std::uint8_t (&alpha)[6]) {
  const std::uint32_t colours[6] = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0A0B0C};
  Bytes out;
  for (int i = 0; i < 6; ++i)
    out.insert(out.end(), {static_cast<std::uint8_t>(colours[i] >> 16), static_cast<std::uint8_t>(colours[i] >> 8),
                           static_cast<std::uint8_t>(colours[i]), alpha[i]});
  return out;
}

const std::vector<std::string> kMask = {"010", "100"};  // top row: middle clear; bottom row: left

// ---------------------------------------------------------------------------
// Files written by Pillow and ImageMagick, decoded as they decode them.

TEST(Icons, DecodeAsPillowAndImageMagickDo) {
#ifdef _WIN32
  GTEST_SKIP() << "Pillow and ImageMagick are there for the build machine only";
#else
  const std::string python = ORLEVANE_PYTHON3;
  ASSERT_TRUE(Shell(python + " -c 'import PIL' && command -v convert"))
      << "needs python3-pil and imagemagick (scripts/test installs them)";
  const fs::path dir = fs::temp_directory_path() / ("orlevane-icons-" + std::to_string(std::rand()));
  ASSERT_TRUE(Shell(python + " " ORLEVANE_MAKE_ICONS " " + dir.string()));
  std::ifstream manifest(dir / "manifest.txt");
  std::string line;
  int checked = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, reader;
    int index = 0, width = 0, height = 0;
    fields >> name >> index >> width >> height >> reader;
    SCOPED_TRACE(name + " entry " + std::to_string(index) + " as " + reader + " reads it");
    const std::string path = (dir / name).string();
    const Result r = DecodeWith([&] { return bmp::Decoder::OpenFile(path.c_str()); }, index);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_STREQ(r.info.container, name.ends_with(".cur") ? "cur" : "ico");
    EXPECT_EQ(r.info.width, width);
    EXPECT_EQ(r.info.height, height);
    // make_icons.py gives entry N of its cursor the hotspot (3 + N, 5 + 2N).
    EXPECT_EQ(r.info.hotspotX, name.ends_with(".cur") ? 3 + index : 0);
    EXPECT_EQ(r.info.hotspotY, name.ends_with(".cur") ? 5 + 2 * index : 0);
    EXPECT_EQ(FirstDifference(r.pixels, ReadFile(dir / (name + "." + std::to_string(index) + "." + reader + ".rgba")), width),
              "");
    ++checked;
  }
  EXPECT_GE(checked, 20);

  // The default entry is the largest, whichever place it has in the directory.
  const std::string sizes = (dir / "im-sizes.ico").string();
  const Result largest = DecodeWith([&] { return bmp::Decoder::OpenFile(sizes.c_str()); });
  EXPECT_EQ(largest.info.width, 48);
  EXPECT_EQ(largest.info.images, 3u);
  EXPECT_EQ(largest.pixels, ReadFile(dir / "im-sizes.ico.0.im.rgba"));
  const std::string png = (dir / "pil-png.ico").string();
  EXPECT_EQ(DecodeWith([&] { return bmp::Decoder::OpenFile(png.c_str()); }).pixels,
            ReadFile(dir / "pil-png.ico.2.pil.rgba"));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
#endif
}

// ---------------------------------------------------------------------------
// The AND mask and the alpha modes.

TEST(Icons, AndMaskGivesAlphaUnlessOpaque) {
  const Bytes file = IconFileOf({{IconDib(Pal8Picture(), MaskRows(3, kMask))}});
  const Result straight = DecodeBytes(file);
  ASSERT_EQ(straight.status, Status::Ok);
  EXPECT_EQ(FirstDifference(straight.pixels, Expected({255, 0, 255, 0, 255, 255}), 3), "");
  EXPECT_EQ(straight.info.width, 3);
  EXPECT_EQ(straight.info.height, 2);
  EXPECT_STREQ(straight.info.kind, "pal8");
  EXPECT_EQ(straight.info.paletteEntries, 6u);

  const Result opaque = DecodeBytes(file, -1, bmp::Alpha::Opaque);
  EXPECT_EQ(FirstDifference(opaque.pixels, Expected({255, 255, 255, 255, 255, 255}), 3), "");

  // Premultiplied: the clear pixels are 0 throughout.
  Bytes premultiplied = Expected({255, 0, 255, 0, 255, 255});
  for (std::size_t p : {1u, 3u}) std::memset(&premultiplied[4 * p], 0, 4);
  EXPECT_EQ(FirstDifference(DecodeBytes(file, -1, bmp::Alpha::Premultiplied).pixels, premultiplied, 3), "");

  // The narrower formats stage each row, 16 bits widen it: the mask holds for each.
  const Result bgra = DecodeBytes(file, -1, bmp::Alpha::Straight, bmp::PixelFormat::Bgra8);
  EXPECT_EQ(bgra.pixels[4 * 1 + 3], 0);
  EXPECT_EQ(bgra.pixels[4 * 2 + 3], 255);
  const Result wide = DecodeBytes(file, -1, bmp::Alpha::Premultiplied, bmp::PixelFormat::Rgba16);
  std::uint16_t px[4];
  std::memcpy(px, &wide.pixels[8 * 3], 8);
  EXPECT_EQ(px[0] + px[1] + px[2] + px[3], 0);
  std::memcpy(px, &wide.pixels[8 * 4], 8);
  EXPECT_EQ(px[3], 65535);
  const Result grey = DecodeBytes(file, -1, bmp::Alpha::Premultiplied, bmp::PixelFormat::Grey8);
  EXPECT_EQ(grey.pixels[1], 0);
  EXPECT_NE(grey.pixels[2], 0);
}

// On several threads, in bands, an entry keeps the alpha of its AND mask.
TEST(Icons, AndMaskHoldsOnSeveralThreads) {
  BmpBuilder b;
  b.width = 40;
  b.height = 16;
  b.bitCount = 8;
  b.palette = TestPalette(256);
  for (int r = 0; r < b.height; ++r)
    for (int x = 0; x < b.width; ++x) b.pixels.push_back(static_cast<std::uint8_t>(x * 7 + r));
  std::vector<std::string> mask;
  for (int r = 0; r < b.height; ++r) {
    std::string row;
    for (int x = 0; x < b.width; ++x) row += (x + 3 * r) % 5 == 0 ? '1' : '0';
    mask.push_back(row);
  }
  const Bytes file = IconFileOf({{IconDib(b, MaskRows(b.width, mask))}});
  const Result one = DecodeBytes(file);
  ASSERT_EQ(one.status, Status::Ok);
  const Result banded = DecodeInBands(file);
  ASSERT_EQ(banded.status, Status::Ok);
  EXPECT_EQ(FirstDifference(banded.pixels, one.pixels, b.width), "");
  EXPECT_EQ(one.pixels[3], 0);  // the top row's first pixel is clear
  EXPECT_EQ(one.pixels[4 + 3], 255);
}

TEST(Icons, ThirtyTwoBitsTakeTheirAlphaUnlessItIsAllZero) {
  struct Case {
    const char* name;
    std::uint8_t alpha[6];
    bool mask;
    std::uint8_t expected[6];
  };
  const Case cases[] = {
      {"OwnAlphaOverTheMask", {10, 0, 200, 255, 1, 0}, true, {10, 0, 200, 255, 1, 0}},
      {"OwnAlphaWithoutMask", {10, 0, 200, 255, 1, 0}, false, {10, 0, 200, 255, 1, 0}},
      {"ZeroAlphaTakesTheMask", {0, 0, 0, 0, 0, 0}, true, {255, 0, 255, 0, 255, 255}},
      {"ZeroAlphaWithoutMaskIsOpaque", {0, 0, 0, 0, 0, 0}, false, {255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = IconFileOf({{IconDib(Bgra32Picture(c.alpha), c.mask ? MaskRows(3, kMask) : Bytes{})}});
    const Result r = DecodeBytes(file);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(FirstDifference(r.pixels, Expected(c.expected), 3), "");
  }
}

// ---------------------------------------------------------------------------
// The directory: entries, the default one, cursors' hotspots, damaged directories.

TEST(Icons, EntriesByIndexAndTheLargestByDefault) {
  BmpBuilder big = Pal8Picture();
  big.width = 4;
  big.pixels = PadRows({{3, 4, 5, 0}, {0, 1, 2, 3}});
  BmpBuilder deep = big;  // as many pixels in more bits: the default
  deep.bitCount = 24;
  deep.palette.clear();
  deep.clrUsed = 0;
  deep.pixels = PadRows({Bytes(12, 0x40), Bytes(12, 0x80)});
  IconEntry small{IconDib(Pal8Picture(), MaskRows(3, kMask))};
  IconEntry wide{IconDib(big, MaskRows(4, {"0000", "1111"}))};
  IconEntry deeper{IconDib(deep, MaskRows(4, {"0000", "0000"}))};
  small.planes = 1, small.bitCount = 2;  // a cursor's hotspot (1, 2)
  deeper.planes = 3, deeper.bitCount = 0;
  for (const int type : {1, 2}) {
    SCOPED_TRACE(type == 1 ? "icon" : "cursor");
    const Bytes file = IconFileOf({small, wide, deeper}, static_cast<std::uint16_t>(type));
    bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
    bmp::Info info;
    ASSERT_EQ(d.ReadInfo(info), Status::Ok);
    EXPECT_STREQ(info.container, type == 1 ? "ico" : "cur");
    EXPECT_EQ(info.images, 3u);
    EXPECT_EQ(info.bitCount, 24u);
    EXPECT_EQ(info.hotspotX, type == 2 ? 3 : 0);
    EXPECT_EQ(info.dataOffset, 6u + 3 * 16 + small.bytes.size() + wide.bytes.size() + 40);
    ASSERT_EQ(d.ReadImageInfo(0, info), Status::Ok);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.hotspotX, type == 2 ? 1 : 0);
    EXPECT_EQ(info.hotspotY, type == 2 ? 2 : 0);
    ASSERT_EQ(d.ReadImageInfo(1, info), Status::Ok);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.bitCount, 8u);
    EXPECT_EQ(d.ReadImageInfo(3, info), Status::InvalidArgument);
    EXPECT_EQ(d.ReadImageInfo(-2, info), Status::InvalidArgument);

    const Result second = DecodeBytes(file, 1);
    ASSERT_EQ(second.status, Status::Ok);
    EXPECT_EQ(second.pixels[3], 255);                // top row kept
    EXPECT_EQ(second.pixels[4 * 4 + 3], 0);          // bottom row masked
    EXPECT_EQ(second.pixels[0], 0x10);               // palette entry 0, red
    EXPECT_EQ(DecodeBytes(file, 3).status, Status::InvalidArgument);
    EXPECT_EQ(DecodeBytes(file, -1).info.width, 4);
  }
  // The C interface says the same.
  const Bytes file = IconFileOf({small, wide, deeper}, 2);
  orl_bmp_decoder* d = orl_bmp_open_memory(file.data(), file.size());
  orl_bmp_info info;
  ASSERT_EQ(orl_bmp_read_image_info(d, 0, &info), ORL_BMP_OK);
  EXPECT_STREQ(info.container, "cur");
  EXPECT_EQ(info.images, 3u);
  EXPECT_EQ(info.hotspot_x, 1);
  EXPECT_EQ(info.hotspot_y, 2);
  EXPECT_EQ(orl_bmp_read_image_info(d, 5, &info), ORL_BMP_INVALID_ARGUMENT);
  orl_bmp_options options;
  orl_bmp_default_options(&options);
  EXPECT_EQ(options.image_index, -1);
  options.image_index = 0;
  options.alpha = ORL_BMP_ALPHA_STRAIGHT;
  options.top_row_first = 0;
  std::uint8_t pixels[3 * 2 * 4];
  ASSERT_EQ(orl_bmp_decode(d, &options, pixels, 12, sizeof pixels), ORL_BMP_OK);
  // The bottom row comes first: its first pixel is clear, the top row's second.
  EXPECT_EQ(pixels[3], 0);
  EXPECT_EQ(pixels[4 * 3 + 3], 255);
  EXPECT_EQ(pixels[4 * 4 + 3], 0);
  orl_bmp_close(d);
}

TEST(Icons, PngEntriesTakeTheirSizeFromTheStream) {
#if !ORLEVANE_WITH_PNG
  GTEST_SKIP() << "a build without libpng";
#else
  const Rgba image = Blocks(5, 3);
  IconEntry png{EncodePng(image)};
  png.width = 16, png.height = 16;  // the directory's hint is wrong: the stream's size holds
  const Bytes file = IconFileOf({png});
  const Result r = DecodeBytes(file);
  ASSERT_EQ(r.status, Status::Ok);
  EXPECT_STREQ(r.info.kind, "png");
  EXPECT_EQ(r.info.width, 5);
  EXPECT_EQ(r.info.height, 3);
  EXPECT_EQ(r.pixels, image.pixels);
  // The pixel limit holds for each entry.
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::DecodeOptions options;
  options.maxPixels = 14;
  std::vector<std::uint8_t> out(5 * 3 * 4);
  EXPECT_EQ(d.Decode(options, out.data(), 20, out.size()), Status::TooLarge);
  // A stream cut short inside its entry.
  IconEntry cut{Cut(png.bytes, png.bytes.size() - 20)};
  EXPECT_EQ(DecodeBytes(IconFileOf({cut})).status, Status::Truncated);
#endif
}

TEST(Icons, DamagedDirectoriesAreRefused) {
  const IconEntry good{IconDib(Pal8Picture(), MaskRows(3, kMask))};
  const std::uint32_t first = 6 + 2 * 16;
  struct Case {
    const char* name;
    Bytes file;
    Status status;
  };
  IconEntry outside = good;
  outside.overrideOffset = true, outside.offset = 5000;
  IconEntry intoDirectory = good;
  intoDirectory.overrideOffset = true, intoDirectory.offset = 10;
  IconEntry overlapping = good;
  overlapping.overrideOffset = true, overlapping.offset = first + 8;
  IconEntry empty = good;
  empty.overrideSize = true, empty.size = 0;
  IconEntry longer = good;
  longer.overrideSize = true, longer.size = 4000;
  IconEntry noMask{IconDib(Pal8Picture(), Bytes(4, 0))};  // one mask row of two
  IconEntry compressed = good;
  compressed.bytes[16] = 1;  // RLE8
  const Case cases[] = {
      {"CountPastTheFile", IconFileOf({good}, 1, 200), Status::Truncated},
      {"CountOfTheMostPastTheFile", IconFileOf({good}, 2, 65535), Status::Truncated},
      {"DirectoryCut", Cut(IconFileOf({good, good}), 20), Status::Truncated},
      {"OffsetOutsideTheFile", IconFileOf({good, outside}), Status::Truncated},
      {"SizePastTheFile", IconFileOf({good, longer}), Status::Truncated},
      {"EntryInsideTheDirectory", IconFileOf({intoDirectory, good}), Status::BadHeader},
      {"EntriesOverlap", IconFileOf({good, overlapping}), Status::BadHeader},
      {"EmptyEntry", IconFileOf({good, empty}), Status::BadHeader},
      {"CutBeforeItsAndMask", IconFileOf({noMask}), Status::Truncated},
      {"CompressedPicture", IconFileOf({compressed}), Status::Unsupported},
      {"NotAPicture", IconFileOf({{Bytes(60, 0x55)}}), Status::BadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeBytes(c.file).status, c.status);
    EXPECT_EQ(DecodeBytes(c.file, 0, bmp::Alpha::Opaque).status, c.status);
    // The same bytes as a stream, read forward only.
    Bytes copy = c.file;
    struct Stream {
      const Bytes* bytes;
      std::size_t at = 0;
    } stream{&copy};
    const auto read = [](void* user, void* into, std::size_t n) -> std::size_t {
      auto* s = static_cast<Stream*>(user);
      const std::size_t k = std::min(n, s->bytes->size() - s->at);
      std::memcpy(into, s->bytes->data() + s->at, k);
      s->at += k;
      return k;
    };
    EXPECT_EQ(DecodeWith([&] { return bmp::Decoder::OpenStream(read, &stream); }).status, c.status);
  }
  // An entry that cannot be read is no reason to refuse another.
  IconEntry bad{Bytes(60, 0x55)};
  const Bytes mixed = IconFileOf({bad, good});
  EXPECT_EQ(DecodeBytes(mixed).status, Status::Ok);
  EXPECT_EQ(DecodeBytes(mixed, 0).status, Status::BadHeader);
}

TEST(Icons, StreamsDecodeAsMemoryDoes) {
  // Entries stored in the opposite order to the directory's.
  IconEntry a{IconDib(Pal8Picture(), MaskRows(3, kMask))};
  BmpBuilder other = Pal8Picture();
  other.pixels = PadRows({{5, 5, 5}, {1, 1, 1}});
  IconEntry b{IconDib(other, MaskRows(3, {"111", "000"}))};
  a.overrideOffset = true, a.offset = 6 + 32 + static_cast<std::uint32_t>(b.bytes.size());
  b.overrideOffset = true, b.offset = 6 + 32;
  Bytes file = IconFileOf({a, b});  // a, then b: swapped below
  std::copy(b.bytes.begin(), b.bytes.end(), file.begin() + 38);
  std::copy(a.bytes.begin(), a.bytes.end(), file.begin() + 38 + static_cast<std::ptrdiff_t>(b.bytes.size()));
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    const Result memory = DecodeBytes(file, index);
    ASSERT_EQ(memory.status, Status::Ok);
    struct Reader final : bmp::Reader {
      const Bytes& bytes;
      std::size_t at = 0;
      explicit Reader(const Bytes& b) : bytes(b) {}
      std::size_t Read(void* into, std::size_t n) noexcept override {
        const std::size_t k = std::min<std::size_t>({n, 3, bytes.size() - at});
        std::memcpy(into, bytes.data() + at, k);
        at += k;
        return k;
      }
    } reader(file);
    const Result stream = DecodeWith([&] { return bmp::Decoder::OpenStream(reader); }, index);
    ASSERT_EQ(stream.status, Status::Ok);
    EXPECT_EQ(stream.pixels, memory.pixels);
  }
  EXPECT_EQ(DecodeBytes(file, 1).pixels[3], 0);
}

// The old entry points read BMP files alone, as before.
TEST(Containers, LoadBmpAndDecodeReadBmpFilesAlone) {
  const Bytes bmpFile = Pal8Picture().Build();
  const Bytes dib(bmpFile.begin() + 14, bmpFile.end());
  const Bytes icon = IconFileOf({{IconDib(Pal8Picture(), MaskRows(3, kMask))}});
  for (const Bytes* file : {&dib, &icon}) {
    EXPECT_EQ(Load(*file).result, 0);
    EXPECT_EQ(StatusOf(*file), Status::NotBmp);
    EXPECT_EQ(DecodeBytes(*file).status, Status::Ok);
  }
}

// ---------------------------------------------------------------------------
// DIBs: BMP files without the file header decode as the files do.

TEST(Dibs, DecodeAsTheirBmpFiles) {
  int compared = 0;
  for (const seeds::SeedFile& seed : seeds::SeedFiles()) {
    if (seed.extension != ".bmp") continue;
    SCOPED_TRACE(seed.name);
    const Result whole = DecodeBytes(seed.bytes);
    if (whole.info.width == 0 || whole.info.height == 0) continue;
    ASSERT_EQ(whole.status, Status::Ok);
    const Bytes dib(seed.bytes.begin() + 14, seed.bytes.end());
    bmp::Decoder d = bmp::Decoder::OpenMemory(dib.data(), dib.size());
    bmp::Info info;
    ASSERT_EQ(d.ReadInfo(info), Status::Ok);
    EXPECT_STREQ(info.container, "dib");
    EXPECT_EQ(info.images, 1u);
    // A gap before the pixels, or an OS/2 1.x palette shorter than 2^bits, is only
    // known from bfOffBits: such a DIB places its pixels elsewhere.
    if (info.dataOffset + 14 != whole.info.dataOffset) continue;
    const Result cut = DecodeBytes(dib);
    ASSERT_EQ(cut.status, Status::Ok);
    EXPECT_EQ(FirstDifference(cut.pixels, whole.pixels, whole.info.width), "");
    ++compared;
  }
  EXPECT_GE(compared, 35);
}

TEST(Dibs, ClipboardStyleBitFieldsWithAlpha) {
  // A 124-byte header with bit fields and an alpha mask, as CF_DIBV5 data has.
  BmpBuilder b;
  b.headerSize = 124;
  b.width = 2;
  b.height = -1;
  b.bitCount = 32;
  b.compression = 3;
  b.masks[0] = 0x00FF0000, b.masks[1] = 0x0000FF00, b.masks[2] = 0x000000FF, b.masks[3] = 0xFF000000;
  b.pixels = {0x30, 0x20, 0x10, 0x80, 0x60, 0x50, 0x40, 0xFF};
  const Bytes file = b.Build();
  const Bytes dib(file.begin() + 14, file.end());
  const Result r = DecodeBytes(dib);
  ASSERT_EQ(r.status, Status::Ok);
  EXPECT_STREQ(r.info.container, "dib");
  EXPECT_EQ(r.info.dataOffset, 124u);
  EXPECT_EQ(r.pixels, (Bytes{0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF}));
  // Not a DIB: an unknown header size, two planes, an unknown bit count.
  for (const auto& [at, value] : std::vector<std::pair<std::size_t, std::uint8_t>>{{0, 41}, {12, 2}, {14, 7}}) {
    Bytes bad = dib;
    bad[at] = value;
    EXPECT_EQ(DecodeBytes(bad).status, Status::NotBmp);
  }
  // Cut inside its pixels.
  EXPECT_EQ(DecodeBytes(Cut(dib, dib.size() - 1)).status, Status::Truncated);
}

// ---------------------------------------------------------------------------
// Run-length files stored top down: the stream's first row is the top one.

Bytes WithHeight(Bytes file, std::int32_t height) {
  for (int i = 0; i < 4; ++i) file[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
  return file;
}

// Stripes of `colours` colours (black among them, as palette entry 0) that change
// from row to row, so that rows in the wrong order show.
enc::Image Stripes(int width, int height, int colours) {
  enc::Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = (x / 3 + 2 * y) % colours;
      const auto v = static_cast<std::uint8_t>(c * 255 / (colours - 1));
      image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(colours == 2 ? v : 255 - v / 2),
                                           static_cast<std::uint8_t>(colours == 2 ? v : v / 3), 255});
      if (c == 0) std::fill(image.rgba.end() - 4, image.rgba.end() - 1, 0);
    }
  return image;
}

TEST(TopDownRunLength, DecodesAsItsBottomUpTwinTurnedOver) {
  struct Case {
    const char* name;
    enc::Format format;
    int headerSize;
  };
  const Case cases[] = {{"Rle8", enc::Format::Rle8, 40},
                        {"Rle4", enc::Format::Rle4, 40},
                        {"Rle24", enc::Format::Rle24, 64},
                        {"Huffman1D", enc::Format::Huffman1D, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enc::Options options;
    options.format = c.format;
    options.headerSize = c.headerSize;
    options.rleSkipIndex0 = c.format != enc::Format::Huffman1D;
    const enc::Image picture = Stripes(29, 9, c.format == enc::Format::Huffman1D ? 2 : 16);
    const Bytes bottomUp = enc::Encode(picture, options);
    ASSERT_FALSE(bottomUp.empty());
    const Bytes topDown = WithHeight(bottomUp, -picture.height);
    const Decoded twin = Load(bottomUp, true);
    const Decoded turned = Load(topDown, false);  // bottom row first: the stream's last row first
    ASSERT_EQ(twin.result, 1);
    ASSERT_EQ(turned.result, 1);
    EXPECT_EQ(turned.rgb, twin.rgb);
    EXPECT_TRUE(turned.opaque);
    // In bands on several threads, the same.
    const Result banded = DecodeInBands(topDown);
    ASSERT_EQ(banded.status, Status::Ok);
    EXPECT_EQ(FirstDifference(banded.pixels, DecodeBytes(topDown).pixels, picture.width), "");
  }
}

// ImageMagick reads top-down RLE8 and RLE4 (it reads no RLE24), jumps and all.
TEST(TopDownRunLength, DecodesAsImageMagickDoes) {
#ifdef _WIN32
  GTEST_SKIP() << "ImageMagick is there for the build machine only";
#else
  ASSERT_TRUE(Shell("command -v convert")) << "needs imagemagick (scripts/test installs it)";
  for (const enc::Format format : {enc::Format::Rle8, enc::Format::Rle4}) {
    for (const bool jumps : {false, true}) {
      SCOPED_TRACE(std::string(format == enc::Format::Rle8 ? "RLE8" : "RLE4") + (jumps ? " with jumps" : ""));
      enc::Options options;
      options.format = format;
      options.rleSkipIndex0 = jumps;
      const enc::Image picture = Stripes(29, 9, 16);
      const TempFile file(WithHeight(enc::Encode(picture, options), -picture.height));
      const std::string out = std::string(file.path()) + ".rgba";
      ASSERT_TRUE(Shell(std::string("convert ") + file.path() + " -depth 8 rgba:" + out));
      const Bytes magick = ReadFile(out);
      std::remove(out.c_str());
      // Opaque: with the file's alpha, the pixels a stream skips are transparent here.
      const Result r = DecodeWith([&] { return bmp::Decoder::OpenFile(file.path()); }, -1, bmp::Alpha::Opaque);
      ASSERT_EQ(r.status, Status::Ok);
      EXPECT_EQ(FirstDifference(r.pixels, magick, picture.width), "");
    }
  }
#endif
}

TEST(TopDownRunLength, JumpsMoveDownThePicture) {
  // 3 x 3, top down: one pixel in the top row, a jump one right and one down, a
  // pixel, an end of line and a pixel in the bottom row.
  const BmpBuilder b = Rle8Picture(3, -3, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                                   {1, 1, 0, 2, 1, 1, 1, 2, 0, 0, 1, 3, 0, 1});
  const Decoded d = Load(b.Build(), true);  // top row first
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.rgb, (std::vector<std::uint32_t>{0xFF0000, 0, 0, 0, 0, 0x00FF00, 0x0000FF, 0, 0}));
}

}  // namespace
}  // namespace orl::test
