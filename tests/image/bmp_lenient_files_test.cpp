// Files that other programs write a little wrong, and read anyway: bfOffBits
// inside the headers or the palette, a DIB with more palette entries than its bit
// count uses, icon entries whose directory size is smaller than their picture, an
// icon's AND mask where its own profile lies. Built here, and as other projects'
// test files hold them (peer-files/), with ImageMagick as the reference where it
// is installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Alpha;
using bmp::Status;

struct Picture {
  Status status = Status::Ok;
  std::string message;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, top row first
};

// The default picture of `file` through the decoder class, from memory or a stream.
Picture DecodeOf(const Bytes& file, bool stream = false, int index = -1) {
  Pieces pieces{&file, 7};
  bmp::Decoder d = stream ? bmp::Decoder::OpenStream(Pieces::Read, &pieces)
                          : bmp::Decoder::OpenMemory(file.data(), file.size());
  Picture p;
  bmp::Info info;
  p.status = d.ReadImageInfo(index, info);
  if (p.status == Status::Ok) {
    p.width = info.width, p.height = info.height;
    p.rgba.resize(std::size_t(info.width) * std::size_t(info.height) * 4);
    bmp::DecodeOptions options;
    options.alpha = Alpha::Straight;
    options.topRowFirst = true;
    options.imageIndex = index;
    p.status = d.Decode(options, p.rgba.data(), info.width * 4, p.rgba.size());
  }
  p.message = d.Message();
  if (p.status != Status::Ok) p.rgba.clear();
  return p;
}

Bytes PeerFile(const char* name) { return ReadFile(std::string(ORLEVANE_PEER_FILES) + "/" + name); }

// ImageMagick's RGBA8 of `file` (top row first), empty where it is not installed.
std::vector<std::uint8_t> MagickOf(const Bytes& file, const char* extension) {
#ifdef _WIN32
  (void)file, (void)extension;
  return {};
#else
  TempFile in(file, std::u8string(reinterpret_cast<const char8_t*>(extension)));
  const std::string out = std::string(in.path()) + ".rgba";
  const std::string command = "convert '" + std::string(in.path()) + "' -depth 8 'rgba:" + out + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  const Bytes rgba = ReadFile(out);
  std::remove(out.c_str());
  return rgba;
#endif
}

// bfOffBits inside the file header, the info header, the masks after it or the
// palette: the pixels are read from after them when the file holds them all there,
// a stream too; otherwise the refusal says where bfOffBits points.
TEST(LenientFiles, PixelDataOffsetInsideTheHeaders) {
  BmpBuilder masks;  // 16-bit 5-6-5 with its masks after a 40-byte header: pixels from 66
  masks.width = 3, masks.height = 2, masks.bitCount = 16, masks.compression = 3;
  masks.masks[0] = 0xF800, masks.masks[1] = 0x07E0, masks.masks[2] = 0x001F;
  masks.pixels = PadRows({{0x1F, 0, 0xE0, 0x07, 0, 0xF8}, {0xFF, 0xFF, 0, 0, 0x10, 0x84}});
  BmpBuilder rle = Indexed8();  // RLE8: the stream's length is known from biSizeImage alone
  rle.compression = 1;
  rle.pixels = {3, 1, 0, 0, 3, 4, 0, 1};
  const struct {
    const char* name;
    BmpBuilder file;
    std::uint32_t offBits;
    bool sizeImage;  // biSizeImage filled in
    const char* refusal;
  } cases[] = {
      {"in the file header", Indexed8(), 10, false, "bfOffBits 10 lies inside the 54 bytes of headers"},
      {"in the info header", Indexed8(), 54 - 40, false, "bfOffBits 14 lies inside the 54 bytes of headers"},
      {"at the palette", Indexed8(), 54, false, "bfOffBits 54 lies inside the palette of 16 entries"},
      {"in the palette", Indexed8(), 117, false, "bfOffBits 117 lies inside the palette of 16 entries"},
      {"in the masks", masks, 58, false, "bfOffBits 58 lies inside the 66 bytes of headers"},
      {"RLE8 of a known size", rle, 54, true, "bfOffBits 54 lies inside the palette of 16 entries"},
      {"RLE8 of no size", rle, 54, false, "bfOffBits 54 lies inside the palette of 16 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes right = c.file.Build();
    Bytes wrong = right;
    PutU32(wrong, 10, c.offBits);
    if (c.sizeImage) PutU32(wrong, 34, static_cast<std::uint32_t>(c.file.pixels.size()));
    const bool reads = c.file.compression != 1 || c.sizeImage;
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(stream ? "stream" : "memory");
      const Picture p = DecodeOf(wrong, stream);
      if (reads) {
        ASSERT_EQ(p.status, Status::Ok) << p.message;
        EXPECT_EQ(p.rgba, DecodeOf(right).rgba);
      } else {
        EXPECT_EQ(p.status, Status::BadHeader);
        EXPECT_EQ(p.message, c.refusal);
      }
      // Short of the last pixel's byte: refused, saying where bfOffBits points.
      const Picture cut = DecodeOf(Cut(wrong, wrong.size() - (c.file.compression == 1 ? 1 : 3)), stream);
      EXPECT_EQ(cut.status, Status::BadHeader);
      EXPECT_EQ(cut.message, c.refusal);
    }
    EXPECT_EQ(Load(wrong).result, reads ? 1 : 0);
  }
}

// Pillow's mmap_error.bmp: bfOffBits 54 before its 252 palette entries. It reads
// as the same file with bfOffBits 1062.
TEST(LenientFiles, PillowsOffsetBeforeThePalette) {
  const Bytes file = PeerFile("Pillow-mmap_error.bmp");
  ASSERT_EQ(file.size(), 9253u);
  Bytes right = file;
  PutU32(right, 10, 14 + 40 + 252 * 4);
  const Picture p = DecodeOf(file);
  ASSERT_EQ(p.status, Status::Ok) << p.message;
  EXPECT_EQ(p.width, 127);
  EXPECT_EQ(p.rgba, DecodeOf(right).rgba);
  const Decoded loaded = Load(file);
  EXPECT_EQ(loaded.result, 1);
  EXPECT_EQ(loaded.rgb, Load(right).rgb);
}

// A DIB's pixels follow all of its biClrUsed palette entries, also past the 2^bits
// its pixels can name (the suite's q/pal8oversizepal.bmp without its file header:
// 300 entries at 8 bits).
TEST(LenientFiles, DibWithMorePaletteEntriesThanItsBitsUse) {
  for (const int bits : {8, 4}) {
    SCOPED_TRACE(bits);
    const int entries = bits == 8 ? 300 : 20;
    BmpBuilder b;
    b.width = 4;
    b.height = -2;
    b.bitCount = static_cast<std::uint16_t>(bits);
    b.clrUsed = static_cast<std::uint32_t>(entries);
    b.palette = TestPalette(entries);
    b.pixels = bits == 8 ? Bytes{0, 7, 200, 255, 1, 2, 3, 4} : Bytes{0x07, 0xCF, 0, 0, 0x12, 0x34, 0, 0};
    const Bytes file = b.Build();
    const Bytes dib(file.begin() + 14, file.end());
    const Picture p = DecodeOf(dib);
    ASSERT_EQ(p.status, Status::Ok) << p.message;
    const std::vector<int> indices = bits == 8 ? std::vector<int>{0, 7, 200, 255, 1, 2, 3, 4}
                                               : std::vector<int>{0, 7, 12, 15, 1, 2, 3, 4};
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::uint32_t rgb = b.palette[static_cast<std::size_t>(indices[i])];
      const std::uint8_t* px = &p.rgba[4 * i];
      EXPECT_EQ(std::uint32_t{px[0]} << 16 | std::uint32_t{px[1]} << 8 | px[2], rgb) << i;
    }
    EXPECT_EQ(p.rgba, DecodeOf(file).rgba);  // as the BMP file reads
  }
}

// A cursor of one 1 x 4 entry, 8-bit with the 16 colours of Indexed8, the mask
// "1100" top row first.
Bytes CursorEntry() {
  BmpBuilder b = Indexed8();
  b.width = 1;
  b.height = 4;
  b.pixels = PadRows({{1}, {2}, {3}, {4}});
  return IconDib(b, MaskRows(1, {"1", "1", "0", "0"}));
}

// An entry whose directory size is smaller than its picture is read from the bytes
// after it when they are in the file and belong to no other entry; otherwise it is
// refused, naming the entry, while the others still decode.
TEST(LenientFiles, IconEntrySmallerThanItsPicture) {
  // 40 + 64 + 16 + 16 = 136 bytes, of which the picture needs 133 (the mask's last
  // row's padding may be missing).
  const Bytes entry = CursorEntry();
  ASSERT_EQ(entry.size(), 136u);
  const Bytes whole = IconFileOf({{entry}}, 2);
  const Picture expected = DecodeOf(whole);
  ASSERT_EQ(expected.status, Status::Ok) << expected.message;
  ASSERT_EQ(expected.rgba[3], 0);  // the mask applies
  for (const std::uint32_t stated : {8u, 40u, 132u}) {
    SCOPED_TRACE(stated);
    IconEntry e{entry};
    e.overrideSize = true, e.size = stated;
    const Bytes file = IconFileOf({e}, 2);
    for (const bool stream : {false, true}) EXPECT_EQ(DecodeOf(file, stream).rgba, expected.rgba);
    // The file ends 4 bytes early: the picture passes the entry's end.
    const Picture cut = DecodeOf(Cut(file, file.size() - 4));
    EXPECT_EQ(cut.status, Status::Truncated);
    EXPECT_EQ(cut.message, "cursor entry 0 ends at byte " + std::to_string(stated) + " of its 133");
  }
  // The second entry's bytes follow the first's stated 100: the first is refused,
  // the second decodes.
  IconEntry first{entry};
  first.overrideSize = true, first.size = 100;
  IconEntry second{entry};
  second.overrideOffset = true, second.offset = 6 + 32 + 100;
  Bytes file = IconFileOf({first, second}, 2);
  file.erase(file.begin() + 6 + 32 + 100, file.begin() + 6 + 32 + 136);
  const Picture refused = DecodeOf(file, false, 0);
  EXPECT_EQ(refused.status, Status::Truncated);
  EXPECT_EQ(refused.message, "cursor entry 0 ends at byte 100 of its 133");
  EXPECT_EQ(DecodeOf(file, false, 1).rgba, expected.rgba);
  // Rows handed over one at a time are refused alike, before any row.
  for (const int index : {0, 1}) {
    bmp::Decoder rows = bmp::Decoder::OpenMemory(file.data(), file.size());
    bmp::DecodeOptions options;
    options.imageIndex = index;
    const Status status = rows.DecodeRows(options, [](void*, std::int32_t, const void*) { return 0; }, nullptr);
    EXPECT_EQ(status, index == 0 ? Status::Truncated : Status::Ok) << index;
    EXPECT_STREQ(rows.Message(), index == 0 ? "cursor entry 0 ends at byte 100 of its 133" : "");
  }
  // Thousands are grouped.
  BmpBuilder large;
  large.width = 40;
  large.height = 30;
  IconEntry big{IconDib(large, MaskRows(40, std::vector<std::string>(30, "")))};
  big.bytes.resize(1000);
  EXPECT_EQ(DecodeOf(IconFileOf({big})).message, "icon entry 0 ends at byte 1,000 of its 3,877");
}

// Other projects' entries with sizes below their pictures: as ImageMagick reads them.
TEST(LenientFiles, PeersIconEntriesSmallerThanTheirPictures) {
  for (const char* name : {"Pillow-mask_1.cur", "Pillow-mask_L.cur", "image-rs-Bad_smile-incorrect-image-length.ico"}) {
    SCOPED_TRACE(name);
    const Bytes file = PeerFile(name);
    ASSERT_FALSE(file.empty());
    const Picture p = DecodeOf(file);
    ASSERT_EQ(p.status, Status::Ok) << p.message;
    const std::vector<std::uint8_t> magick = MagickOf(file, std::string(name).ends_with(".cur") ? ".cur" : ".ico");
    if (!magick.empty()) {
      EXPECT_EQ(p.rgba, magick);
    }
  }
}

// An AND mask that overlaps the entry's own embedded profile is absent: the
// picture is opaque. One past the profile applies.
TEST(LenientFiles, IconMaskWhereItsProfileLies) {
  BmpBuilder b;
  b.headerSize = 124;
  b.width = 8;
  b.height = 2;
  b.pixels = PadRows({Bytes(24, 0x40), Bytes(24, 0x80)});
  const Bytes mask = MaskRows(8, {"11111111", "11110000"});
  for (const bool overlaps : {true, false}) {
    SCOPED_TRACE(overlaps);
    Bytes dib = IconDib(b, mask);  // 124 + 48 + 8: the mask at 172
    const std::uint32_t profileAt = overlaps ? 124 + 48 + 4 : 124 + 48 + 8;
    dib.resize(profileAt + 64, 0xFF);  // a profile of 64 bytes of 0xFF, whose bits would all be "transparent"
    PutU32(dib, 56, 0x4D424544);       // "MBED"
    PutU32(dib, 112, profileAt);
    PutU32(dib, 116, 64);
    const Picture p = DecodeOf(IconFileOf({{dib}}));
    ASSERT_EQ(p.status, Status::Ok) << p.message;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.rgba[4 * i + 3], overlaps || (i % 8 >= 4 && i >= 8) ? 255 : 0) << i;
  }
  // The suite's equivalent in another project: 20 bytes between its pixels and profile.
  const Picture peer = DecodeOf(PeerFile("image-rs-bmp_v5_with_icc.ico"));
  ASSERT_EQ(peer.status, Status::Ok) << peer.message;
  for (std::size_t i = 3; i < peer.rgba.size(); i += 4) ASSERT_EQ(peer.rgba[i], 255) << i / 4;
}

// Other projects' files whose alpha mask is 0 in every pixel: opaque, with the
// colours ImageMagick reads.
TEST(LenientFiles, PeersAlphaZeroInEveryPixel) {
  for (const char* name : {"image-rs-V3_A1_R5_G5_B5.bmp", "Pillow-rgb32bf-abgr.bmp"}) {
    SCOPED_TRACE(name);
    const Picture p = DecodeOf(PeerFile(name));
    ASSERT_EQ(p.status, Status::Ok) << p.message;
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) ASSERT_EQ(p.rgba[i], 255) << i / 4;
    std::vector<std::uint8_t> magick = MagickOf(PeerFile(name), ".bmp");
    if (magick.empty()) continue;
    for (std::size_t i = 3; i < magick.size(); i += 4) magick[i] = 255;
    EXPECT_EQ(p.rgba, magick);
  }
}

}  // namespace
}  // namespace orl::test
