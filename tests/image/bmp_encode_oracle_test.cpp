// Other readers of what the encoder writes: Pillow and ImageMagick (installed by
// scripts/lib.sh; a test is skipped where one is missing) read every kind with the
// same pixels; and the run-length files are no larger than ImageMagick's own RLE8
// files of the same pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <orlevane/bmp.h>

#include "bmp_builder.h"
#include "encode_helpers.h"
#include "other_programs.h"

namespace orl::test {
namespace {

namespace fs = std::filesystem;
using bmp::EncodeOptions;
using bmp::Status;
using Bytes = std::vector<std::uint8_t>;

// Auto and Pal2 are not in this list, so neither program is asked to read a 2-bit file.
constexpr Kind kWritten[] = {Kind::Pal1,   Kind::Pal4,  Kind::Pal8,  Kind::Rle4,  Kind::Rle8,
                             Kind::Rgb555, Kind::Rgb565, Kind::Rgb24, Kind::Rgb32, Kind::Rgba32};

// Every kind written for a picture of 45 x 13 (rows with padding, runs and noise),
// then read by `read`, which turns FILE.bmp into FILE.raw (RGBA8, top row first).
template <typename ReadFn>
void CheckEveryKind(ReadFn read) {
  // Holds each NAME.bmp and the NAME.raw that the reader puts beside it.
  TempFolder folder("oracle");
  std::vector<std::pair<Kind, Rgba>> written;
  for (const Kind kind : kWritten) {
    // Rgba32 alone gets a translucent picture. 45 pixels fill no row exactly: at 24 bits a row is
    // 135 bytes, padded to 136.
    const Rgba picture = Pattern(45, 13, ColoursFor(kind, 3000), kind == Kind::Rgba32, 5);
    EncodeOptions options;
    options.kind = kind;
    ASSERT_EQ(bmp::EncodeFile(folder.File(KindName(kind)).append(".bmp").c_str(), picture.px.data(), 45 * 4, 45, 13,
                              PixelFormat::Rgba8, options),
              Status::Ok);
    // The picture is kept because the files are read back in one batch, after the last one is
    // written.
    written.emplace_back(kind, picture);
  }
  std::vector<std::string> stems;
  // Stems carry no extension: the reader adds ".bmp" for its input and ".raw" for its output.
  for (const auto& w : written) stems.push_back(folder.File(KindName(w.first)));
  ASSERT_TRUE(read(stems));
  for (const auto& [kind, picture] : written) {
    SCOPED_TRACE(KindName(kind));
    const Bytes raw = ReadFile(folder.File(KindName(kind)) + ".raw");
    // A raw file has no header, so its size is exactly 45 * 13 * 4 = 2340 bytes. The size must
    // match before the loop below may index both buffers.
    ASSERT_EQ(raw.size(), picture.px.size());
    EXPECT_EQ(FirstDifference(picture, raw, kind), -1);
    // Alpha is every fourth byte from byte 3 and must match exactly for each kind, so a reader
    // that makes an opaque kind translucent fails here.
    for (std::size_t i = 3; i < raw.size(); i += 4) ASSERT_EQ(raw[i], picture.px[i]) << "alpha of pixel " << i / 4;
  }
}

TEST(EncodeOracle, PillowReadsEveryKindTheSame) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  CheckEveryKind([](const std::vector<std::string>& stems) {
    // The shell sees the script inside single quotes, which is why its own strings use double
    // quotes. All stems go to one Python process as arguments, and an exception in the script
    // gives a non-zero exit status.
    std::string command = std::string(kPython) +
                          " -c 'import sys\nfrom PIL import Image\nfor s in sys.argv[1:]:\n"
                          "  open(s + \".raw\", \"wb\").write(Image.open(s + \".bmp\").convert(\"RGBA\").tobytes())'";
    for (const std::string& s : stems) command += " '" + s + "'";
    return std::system(command.c_str()) == 0;
  });
}

TEST(EncodeOracle, ImageMagickReadsEveryKindTheSame) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  CheckEveryKind([](const std::vector<std::string>& stems) {
    // "rgba:" writes bare samples without a header, and "-depth 8" makes each of them one byte,
    // the layout that CheckEveryKind compares.
    for (const std::string& s : stems)
      if (!Shell("convert '" + s + ".bmp' -depth 8 'rgba:" + s + ".raw'")) return false;
    return true;
  });
}

TEST(EncodeOracle, RunLengthFilesAreNoLargerThanImageMagicks) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  // A fixed seed, reduced with % and not with a library distribution, gives the same pictures with
  // every standard library.
  std::mt19937 random(11);
  // Long runs: bands of colour 20 to 400 pixels long. Noise: every pixel one of 256.
  Rgba runs{500, 120, std::vector<std::uint8_t>(500 * 120 * 4, 255)};
  for (int y = 0; y < runs.height; ++y)
    for (int x = 0; x < runs.width;) {
      // The inner loop advances x, so a band ends at the right edge at the latest and each row
      // starts a new one.
      const int length = 20 + static_cast<int>(random() % 380);
      // At most 40 colours, and c * 6 stays within a byte (39 * 6 = 234).
      const auto c = static_cast<std::uint8_t>(random() % 40);
      for (int k = 0; k < length && x < runs.width; ++k, ++x)
        runs.At(x, y)[0] = static_cast<std::uint8_t>(c * 6), runs.At(x, y)[1] = 9, runs.At(x, y)[2] = c;
    }
  Rgba noise{300, 100, std::vector<std::uint8_t>(300 * 100 * 4, 255)};
  for (std::size_t i = 0; i < noise.px.size(); i += 4) {
    // The whole colour follows from c, so there are at most 256 colours and the 8-bit kinds can
    // hold them. Three independent channels would end in TooManyColours.
    const auto c = static_cast<std::uint8_t>(random());
    noise.px[i] = c, noise.px[i + 1] = static_cast<std::uint8_t>(c * 3), noise.px[i + 2] = 77;
  }
  const std::pair<const char*, const Rgba*> pictures[] = {
      {"runs", &runs}, {"noise", &noise}, {"pattern", nullptr}};
  const Rgba pattern = Pattern(333, 77, 60);
  TempFolder folder("oracle");
  for (const auto& [name, given] : pictures) {
    SCOPED_TRACE(name);
    // The null entry stands for `pattern`, which is declared after the table.
    const Rgba& p = given != nullptr ? *given : pattern;
    const std::string in = folder.File(std::string(name) + "-in.bmp");
    const std::string ours = folder.File(std::string(name) + "-ours.bmp");
    const std::string theirs = folder.File(std::string(name) + "-theirs.bmp");
    EncodeOptions options;
    // ImageMagick starts from an uncompressed file of the same pixels, so the two run-length
    // coders get the same picture.
    options.kind = Kind::Pal8;
    ASSERT_EQ(bmp::EncodeFile(in.c_str(), p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8, options),
              Status::Ok);
    options.kind = Kind::Rle8;
    ASSERT_EQ(bmp::EncodeFile(ours.c_str(), p.px.data(), p.width * 4, p.width, p.height, PixelFormat::Rgba8, options),
              Status::Ok);
    ASSERT_TRUE(Shell("convert '" + in + "' -compress RLE 'BMP3:" + theirs + "'"));
    const Bytes theirBytes = ReadFile(theirs);
    // Without this check an uncompressed file would make the size comparison below pass for the
    // wrong reason.
    ASSERT_EQ(FieldsOf(theirBytes).compression, 1u) << "ImageMagick wrote no RLE8 file";
    // Whole files are compared, headers and palettes included.
    EXPECT_LE(ReadFile(ours).size(), theirBytes.size());
  }
}

}  // namespace
}  // namespace orl::test
