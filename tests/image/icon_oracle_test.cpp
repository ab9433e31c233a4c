// Other readers of the icons, cursors and DIBs the encoder writes: Pillow and
// ImageMagick (installed by scripts/lib.sh; a test is skipped where one is missing)
// read every entry with the same pixels and alpha. (Neither reads 2-bit palettes.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <orlevane/bmp.h>

#include "icon_helpers.h"
#include "other_programs.h"

namespace orl::test {
namespace {

using bmp::EntryKind;
using bmp::Status;

// An icon of the usual sizes: translucent BMP entries, an opaque one (24-bit), and
// a PNG entry where the build has libpng.
Entries Favicon(PixelFormat format) {
  Entries e = MakeEntries({{16, 16}, {32, 32}, {48, 48}, {256, 256}}, format, EntryKind::Auto, true);
  Entries opaque = MakeEntries({{24, 24}}, PixelFormat::Rgb8, EntryKind::Bmp, false);
  e.inputs.push_back(std::move(opaque.inputs[0]));
  e.entries.push_back(opaque.entries[0]);
  return e;
}

// 300 translucent BMP entries, of sizes all different: more than the 256 of the
// usual icons.
Entries Many() {
  std::vector<std::pair<int, int>> sizes;
  for (int i = 0; i < 300; ++i) sizes.emplace_back(1 + i % 20, 1 + i / 20);
  return MakeEntries(sizes, PixelFormat::Rgba8, EntryKind::Bmp, true);
}

// Writes the icon, has `read` turn it into NAME-K.raw for each entry K (RGBA8, top
// row first), and compares every one with what went in. The entries' sizes differ.
template <typename Read>
void CheckEveryEntry(const Entries& e, bool cursor, Read read) {
  TempFolder folder("icons");
  const std::string name = folder.File(cursor ? "pointer.cur" : "app.ico");
  ASSERT_EQ(bmp::EncodeIconFile(name.c_str(), e.entries.data(), static_cast<std::uint32_t>(e.entries.size()), cursor),
            Status::Ok);
  ASSERT_TRUE(read(name, e.entries));
  for (std::size_t k = 0; k < e.entries.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "entry " << k);
    EXPECT_EQ(ReadFile(name + "-" + std::to_string(k) + ".raw"), e.inputs[k].expected.px);
  }
}

TEST(IconOracle, PillowReadsEveryEntryTheSame) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  // Pillow sorts the entries; each is asked for by its size.
  const auto read = [](const std::string& name, const std::vector<bmp::IconEntry>& entries) {
    std::string command = std::string(kPython) +
                          " -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                          "for k, s in enumerate(sys.argv[2:]):\n"
                          "  frame = im.ico.getimage(tuple(int(v) for v in s.split(\",\"))).convert(\"RGBA\")\n"
                          "  open(sys.argv[1] + \"-%d.raw\" % k, \"wb\").write(frame.tobytes())' '" +
                          name + "'";
    for (const bmp::IconEntry& e : entries) command += " " + std::to_string(e.width) + "," + std::to_string(e.height);
    return Shell(command);
  };
  for (const Entries& e : {Favicon(PixelFormat::Rgba8), Many()}) {
    SCOPED_TRACE(::testing::Message() << e.entries.size() << " entries");
    CheckEveryEntry(e, false, read);
  }
}

TEST(IconOracle, ImageMagickReadsEveryEntryOfIconsAndCursorsTheSame) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const auto read = [](const std::string& name, const std::vector<bmp::IconEntry>&) {
    return Shell("convert '" + name + "' -depth 8 +adjoin 'rgba:" + name + "-%d.raw'");
  };
  for (const bool cursor : {false, true}) {
    SCOPED_TRACE(cursor ? "cursor" : "icon");
    CheckEveryEntry(Favicon(PixelFormat::Rgba8), cursor, read);
  }
  SCOPED_TRACE("300 entries");
  CheckEveryEntry(Many(), false, read);
}

// A DIB of each kind, read by Pillow's DIB reader and by our decoder.
TEST(DibOracle, PillowAndTheDecoderReadEveryKind) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  TempFolder folder("icons");
  std::vector<std::pair<Kind, Rgba>> written;
  for (const Kind kind : {Kind::Pal1, Kind::Pal4, Kind::Pal8, Kind::Rle4, Kind::Rle8, Kind::Rgb555, Kind::Rgb565,
                          Kind::Rgb24, Kind::Rgb32, Kind::Rgba32}) {
    const Rgba picture = Pattern(45, 13, ColoursFor(kind, 3000), kind == Kind::Rgba32, 7);
    bmp::EncodeOptions options;
    options.kind = kind;
    options.dib = true;
    Bytes dib;
    ASSERT_EQ(bmp::EncodeMemory(dib, picture.px.data(), 45 * 4, 45, 13, PixelFormat::Rgba8, options), Status::Ok);
    SCOPED_TRACE(KindName(kind));
    EXPECT_EQ(U32At(dib, 0), kind == Kind::Rgba32 ? 124u : 40u);  // CF_DIBV5 or CF_DIB
    bmp::Info info;
    const Bytes rgba = DecodeEntry(dib, -1, &info);
    EXPECT_STREQ(info.container, "dib");
    EXPECT_EQ(FirstDifference(picture, rgba, kind), -1);
    WriteFile(folder.File(KindName(kind)) + ".dib", dib);
    written.emplace_back(kind, picture);
  }
  std::string command = std::string(kPython) +
                        " -c 'import sys\nfrom PIL import Image\nfor s in sys.argv[1:]:\n"
                        "  im = Image.open(s + \".dib\", formats=[\"DIB\"])\n"
                        "  open(s + \".raw\", \"wb\").write(im.convert(\"RGBA\").tobytes())'";
  for (const auto& w : written) command += " '" + folder.File(KindName(w.first)) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const auto& [kind, picture] : written) {
    SCOPED_TRACE(KindName(kind));
    EXPECT_EQ(FirstDifference(picture, ReadFile(folder.File(KindName(kind)) + ".raw"), kind), -1);
  }
}

}  // namespace
}  // namespace orl::test
