// The decoder's warnings: each rule a file breaks without being refused gives its
// bit, a file that keeps every rule gives none, and the names of the bits.

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decode_helpers.h"

namespace {

using orl::test::BmpBuilder;
using orl::test::Bytes;
using orl::test::Pieces;
using orl::test::PutU32;

// A 4 x 2 picture of 8-bit indices into two entries.
BmpBuilder Pal8(Bytes pixels = orl::test::PadRows({{0, 1, 0, 1}, {1, 0, 1, 0}})) {
  BmpBuilder b;
  b.width = 4;
  b.height = 2;
  b.bitCount = 8;
  b.clrUsed = 2;
  // Two entries match clrUsed 2, so indices 0 and 1 are in range and 2 upwards lies past the
  // palette.
  b.palette = {0x000000, 0xffffff};
  b.pixels = std::move(pixels);
  return b;
}

// The same picture run-length encoded, biSizeImage the stream's length.
Bytes Rle8(Bytes stream) {
  Bytes file = orl::test::Rle8Picture(4, 2, {0x000000, 0xffffff}, stream).Build();
  // A run-length file with biSizeImage 0 earns a warning of its own, so the true length is written
  // here to keep that bit out of the other cases. Offset 34 is the 14-byte file header plus 20.
  PutU32(file, 34, static_cast<std::uint32_t>(stream.size()));  // biSizeImage
  return file;
}

// Expects both calls to succeed, since a warning must not turn into a refusal. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::uint32_t WarningsOf(const Bytes& file) {
  orl::bmp::Decoder decoder = orl::bmp::Decoder::OpenMemory(file.data(), file.size());
  orl::bmp::Info info;
  EXPECT_EQ(decoder.ReadInfo(info), orl::bmp::Status::Ok) << decoder.Message();
  // Four bytes a pixel; for 4 x 2 that is 32, and the one more keeps the buffer from being empty
  // if a dimension is 0.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.width) * info.height * 4 + 1);
  EXPECT_EQ(decoder.Decode({}, pixels.data(), info.width * 4, pixels.size()), orl::bmp::Status::Ok)
      << decoder.Message();
  return decoder.Warnings();
}

struct Case {
  const char* name;
  std::function<Bytes()> file;
  // The whole mask, compared for equality: an unexpected extra bit fails a case just as a missing
  // one does.
  std::uint32_t warnings;
};

TEST(Warnings, EachRuleBrokenGivesItsBit) {
  // In the run-length streams a pair is a count and an index; after a 0, 0 ends the row, 1 ends
  // the bitmap, 2 jumps right and up, and 3 or more counts literal indices. So 2 1, 0 2 2 0, 0 0
  // writes two pixels and skips two, while 0 2 0 5 leaves a picture of two rows with the second
  // unwritten.
  const Case cases[] = {
      {"a file that keeps the rules", [] { return Pal8().Build(); }, 0},
      {"biPlanes 2", [] { Bytes f = Pal8().Build(); f[26] = 2; return f; }, ORL_BMP_WARN_PLANES},
      {"bfSize one byte short", [] { Bytes f = Pal8().Build(); PutU32(f, 2, static_cast<std::uint32_t>(f.size() - 1)); return f; },
       ORL_BMP_WARN_FILE_SIZE},
      {"an index past the two entries", [] { return Pal8(orl::test::PadRows({{0, 1, 5, 1}, {1, 0, 1, 0}})).Build(); },
       ORL_BMP_WARN_PALETTE_INDEX},
      {"two bytes after the rows", [] {
         Bytes f = Pal8().Build();
         f.insert(f.end(), {0, 0});
         // bfSize has to count the two added bytes, or the file would break the size rule as well.
         PutU32(f, 2, static_cast<std::uint32_t>(f.size()));
         return f; },
       ORL_BMP_WARN_TRAILING},
      {"biClrUsed 3 for 1 bit", [] {
         // The top four bits of 0x50 and 0xa0 are 0101 and 1010, the same picture at one bit a
         // pixel.
         BmpBuilder b = Pal8(orl::test::PadRows({{0x50}, {0xa0}}));
         b.bitCount = 1;
         // One bit can select only two colours, so a third entry is one too many even though the
         // palette really holds it.
         b.clrUsed = 3;
         b.palette = {0x000000, 0xffffff, 0x808080};
         return b.Build(); },
       ORL_BMP_WARN_PALETTE_SIZE},
      {"biSizeImage the rows' size", [] { Bytes f = Pal8().Build(); PutU32(f, 34, 8); return f; }, 0},
      {"biSizeImage 7 for 8 bytes of rows", [] { Bytes f = Pal8().Build(); PutU32(f, 34, 7); return f; },
       ORL_BMP_WARN_IMAGE_SIZE},
      {"bfOffBits at the palette's start", [] {
         BmpBuilder b = Pal8();
         b.overrideOffBits = true;
         // 54 is 14 + 40, the end of the headers; the two 4-byte entries put the rows at 62.
         // Palette bytes of 0xff taken as indices would be out of range, so the offset bit alone
         // shows they were not read as pixels.
         b.offBits = 54;
         return b.Build(); },
       ORL_BMP_WARN_OFFSET},
      {"run-length rows that keep the rules", [] { return Rle8({4, 1, 0, 0, 4, 0, 0, 1}); }, 0},
      {"a run of 9 in a row of 4", [] { return Rle8({9, 1, 0, 0, 4, 0, 0, 1}); }, ORL_BMP_WARN_RLE_OVERRUN},
      {"an absolute run of 6 in a row of 4", [] { return Rle8({0, 6, 1, 1, 1, 1, 1, 1, 0, 0, 4, 0, 0, 1}); },
       ORL_BMP_WARN_RLE_OVERRUN},
      {"a jump up past the picture", [] { return Rle8({4, 1, 0, 2, 0, 5}); },
       ORL_BMP_WARN_RLE_OVERRUN | ORL_BMP_WARN_UNWRITTEN},
      {"the end of the bitmap after one row", [] { return Rle8({4, 1, 0, 1}); }, ORL_BMP_WARN_UNWRITTEN},
      {"a jump over two pixels", [] { return Rle8({2, 1, 0, 2, 2, 0, 0, 0, 4, 0, 0, 1}); }, ORL_BMP_WARN_UNWRITTEN},
      {"a run of index 7 of two entries", [] { return Rle8({4, 7, 0, 0, 4, 0, 0, 1}); }, ORL_BMP_WARN_PALETTE_INDEX},
      {"run-length rows with biSizeImage 0", [] {
         Bytes f = Rle8({4, 1, 0, 0, 4, 0, 0, 1});
         PutU32(f, 34, 0);
         return f; },
       ORL_BMP_WARN_IMAGE_SIZE},
  };
  for (const Case& c : cases) {
    // Names the case in failures raised inside WarningsOf too.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WarningsOf(c.file()), c.warnings);
  }
}

TEST(Warnings, EveryBitHasItsNameAndTheCInterfaceAgrees) {
  const std::pair<std::uint32_t, const char*> names[] = {
      {ORL_BMP_WARN_PLANES, "planes"},           {ORL_BMP_WARN_FILE_SIZE, "file-size"},
      {ORL_BMP_WARN_PALETTE_INDEX, "palette-index"}, {ORL_BMP_WARN_RLE_OVERRUN, "rle-overrun"},
      {ORL_BMP_WARN_UNWRITTEN, "unwritten"},      {ORL_BMP_WARN_TRAILING, "trailing"},
      {ORL_BMP_WARN_PALETTE_SIZE, "palette-size"}, {ORL_BMP_WARN_IMAGE_SIZE, "image-size"},
      {ORL_BMP_WARN_OFFSET, "offset"}};
  for (const auto& [bit, name] : names) EXPECT_STREQ(orl_bmp_warning_name(bit), name);
  // Only a single known bit has a name: no bits, two bits together and a bit outside the table all
  // give null.
  EXPECT_EQ(orl_bmp_warning_name(0), nullptr);
  EXPECT_EQ(orl_bmp_warning_name(ORL_BMP_WARN_PLANES | ORL_BMP_WARN_TRAILING), nullptr);
  EXPECT_EQ(orl_bmp_warning_name(1u << 31), nullptr);

  Bytes file = Rle8({9, 1, 0, 0, 4, 0, 0, 1});
  // Zero planes breaks the rule just as 2 does; together with the run of 9 the file has one fault
  // in its header and one in its pixel data.
  file[26] = 0;  // biPlanes
  orl_bmp_decoder* d = orl_bmp_open_memory(file.data(), file.size());
  EXPECT_EQ(orl_bmp_warnings(d), ORL_BMP_WARN_PLANES | ORL_BMP_WARN_RLE_OVERRUN);  // before a decode too
  orl_bmp_close(d);
  EXPECT_EQ(orl_bmp_warnings(nullptr), 0u);
}

// A stream is read once: its headers' warnings alone.
TEST(Warnings, AStreamGivesThoseOfItsHeaders) {
  Bytes file = Rle8({9, 1, 0, 0, 4, 0, 0, 1});
  file[26] = 2;
  // Declared before the decoder, as file is, so that both outlive the decoder reading through
  // them.
  Pieces pieces{&file};
  orl::bmp::Decoder decoder = orl::bmp::Decoder::OpenStream(Pieces::Read, &pieces);
  std::vector<std::uint8_t> pixels(4 * 2 * 4);
  ASSERT_EQ(decoder.Decode({}, pixels.data(), 16, pixels.size()), orl::bmp::Status::Ok) << decoder.Message();
  // The run of 9 still decodes but leaves no overrun bit here, whereas the same stream opened from
  // memory reports it.
  EXPECT_EQ(decoder.Warnings(), ORL_BMP_WARN_PLANES);
}

}  // namespace
