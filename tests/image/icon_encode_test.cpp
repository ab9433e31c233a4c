// Written icons and cursors: every entry kind, pixel format and size class decodes
// back to the same pixels and alpha, the directory is exact, a BMP entry's AND mask
// is set exactly where alpha is 0, cursors keep their hotspots, bad arguments are
// refused with a reason, and a file is written whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include "icon_helpers.h"

namespace orl::test {
namespace {

using bmp::EntryKind;
using bmp::IconEntry;
using bmp::Status;

// The macro becomes a constant, so both sides of each choice below compile in a build with PNG
// support and in one without it, and the same tests hold for both.
constexpr bool kPng = ORLEVANE_WITH_PNG != 0;

// Small, odd, one pixel, the 256 convention's size, and larger than it.
const std::vector<std::pair<int, int>> kSizes = {{16, 16}, {33, 7}, {1, 1}, {256, 256}, {300, 40}};

// Steps through the alpha bytes alone, from byte 3 in strides of 4, so `p` must be RGBA8. One
// alpha of 254 is enough for false.
bool Opaque(const Rgba& p) {
  for (std::size_t i = 3; i < p.px.size(); i += 4)
    if (p.px[i] != 255) return false;
  return true;
}

TEST(IconEncode, EveryKindFormatAndSizeDecodesBack) {
  for (const EntryKind kind : {EntryKind::Auto, EntryKind::Bmp, EntryKind::Png}) {
    // Without libpng an explicit PNG entry is refused as Unsupported, which RefusesBadArguments
    // checks. Auto still runs in such a build and is then expected to give BMP entries.
    if (kind == EntryKind::Png && !kPng) continue;
    for (const PixelFormat format : kFormats) {
      for (const bool cursor : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << " " << FormatName(format)
                                          << (cursor ? " cursor" : " icon"));
        // Entry i gets the hotspot (i % width, height - 1), so the 33 x 7 picture has (1, 6) and
        // the 300 x 40 one (4, 39). The hotspots are set for icons too, where they must not reach
        // the file.
        const Entries e = MakeEntries(kSizes, format, kind, true);
        Bytes file;
        ASSERT_EQ(bmp::EncodeIconMemory(file, e.entries.data(), static_cast<std::uint32_t>(e.entries.size()), cursor),
                  Status::Ok);
        EXPECT_EQ(U16At(file, 0), 0u);
        EXPECT_EQ(U16At(file, 2), cursor ? 2u : 1u);
        const std::vector<DirectoryEntry> dir = Directory(file);
        ASSERT_EQ(dir.size(), kSizes.size());
        // Picture data starts straight after the 6-byte header and the 16-byte records: 6 + 16 * 5
        // = 86. Adding each size in turn then proves that the entries follow in order with no gaps
        // or overlaps.
        std::uint64_t offset = 6 + 16 * dir.size();
        for (std::size_t i = 0; i < dir.size(); ++i) {
          SCOPED_TRACE(::testing::Message() << "entry " << i);
          const IconEntry& in = e.entries[i];
          const Rgba& expected = e.inputs[i].expected;
          const DirectoryEntry& d = dir[i];
          // Auto is expected to turn to PNG from a width of 256, here for 256 x 256 and 300 x 40.
          // No size in kSizes is 256 high and narrower than that, so the condition need not look
          // at the height.
          const bool png = kind == EntryKind::Png || (kind == EntryKind::Auto && kPng && in.width >= 256);
          // An opaque BMP entry is expected as 24-bit, except at a width of 1, where 32 bits are
          // expected even without transparency. The 1 x 1 size covers that exception.
          const bool bits24 = !png && Opaque(expected) && in.width > 1;
          // The directory has one byte for each side, and 0 stands for 256 or more. The 300 x 40
          // entry therefore stores 0 and 40, and its real width comes from the picture's own
          // header.
          EXPECT_EQ(d.width, in.width >= 256 ? 0u : static_cast<unsigned>(in.width));
          EXPECT_EQ(d.height, in.height >= 256 ? 0u : static_cast<unsigned>(in.height));
          EXPECT_EQ(d.colours, 0u);
          EXPECT_EQ(d.reserved, 0u);
          // A cursor's record holds the hotspot in the two fields an icon uses for planes and bit
          // depth. For the 33 x 7 entry they read 1 and 6 in a cursor, but 1 and 24 or 32 in an
          // icon.
          EXPECT_EQ(d.planes, cursor ? static_cast<unsigned>(in.hotspotX) : 1u);
          EXPECT_EQ(d.bits, cursor ? static_cast<unsigned>(in.hotspotY) : bits24 ? 24u : 32u);
          EXPECT_EQ(d.offset, offset);
          offset += d.size;
          if (png) {
            EXPECT_EQ(U32At(file, d.offset), 0x474E5089u);  // the PNG signature
          } else {
            EXPECT_EQ(U32At(file, d.offset), 40u);
            // Header, pixel rows and mask rows, with both kinds of row padded to 4 bytes. For 33 x
            // 7 at 32 bits a row takes 132 bytes and its mask 8, so the size is 40 + 140 * 7 =
            // 1020; at 24 bits it is 40 + (100 + 8) * 7 = 796.
            EXPECT_EQ(d.size, 40 + ((in.width * (bits24 ? 24 : 32) + 31) / 32 * 4 + (in.width + 31) / 32 * 4) *
                                       static_cast<std::uint32_t>(in.height));
          }
          bmp::Info info;
          // DecodeEntry fills `info` only after a successful decode and otherwise returns no
          // bytes, so a failure shows up in the comparisons that follow.
          const Bytes rgba = DecodeEntry(file, static_cast<int>(i), &info);
          ASSERT_EQ(info.width, in.width);
          ASSERT_EQ(info.height, in.height);
          EXPECT_STREQ(info.kind, png ? "png" : bits24 ? "rgb24" : "rgb32");
          EXPECT_STREQ(info.container, cursor ? "cur" : "ico");
          EXPECT_EQ(info.hotspotX, cursor ? in.hotspotX : 0);
          EXPECT_EQ(info.hotspotY, cursor ? in.hotspotY : 0);
          EXPECT_EQ(rgba, expected.px);
        }
        // After the last entry the sum must land on the end of the file, which rules out trailing
        // bytes.
        EXPECT_EQ(offset, file.size());
      }
    }
  }
}

TEST(IconEncode, AndMaskIsSetExactlyWhereAlphaIsZero) {
  for (const PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Rgba16, PixelFormat::Rgb8}) {
    SCOPED_TRACE(FormatName(format));
    // A width of 37 is a multiple of neither 8 nor 32, so a mask row ends inside a byte and is
    // then padded: (37 + 31) / 32 * 4 = 8 bytes, or 64 bits, of which 27 are padding.
    const Entries e = MakeEntries({{37, 5}}, format, EntryKind::Bmp, true);
    Bytes file;
    ASSERT_EQ(bmp::EncodeIconMemory(file, e.entries.data(), 1, false), Status::Ok);
    const std::size_t at = Directory(file)[0].offset;
    const bool opaque = format == PixelFormat::Rgb8;
    EXPECT_EQ(U32At(file, at + 8), 10u);  // the doubled height
    EXPECT_EQ(U16At(file, at + 14), opaque ? 24u : 32u);
    // The mask follows five padded pixel rows: 37 * 3 = 111 bytes rounded up to 112 at 24 bits, or
    // 37 * 4 = 148 at 32 bits. It starts 600 or 780 bytes into the entry.
    const std::size_t mask = at + 40 + (opaque ? 112 : 148) * 5;
    const Rgba& picture = e.inputs[0].expected;
    for (int r = 0; r < 5; ++r) {
      const int y = 4 - r;  // bottom row first, as the pixels
      // Runs over the whole 64-bit row, so the padding bits past pixel 36 are checked to be 0 as
      // well.
      for (int x = 0; x < 64; ++x) {
        // The leftmost pixel is the highest bit of its byte: pixel 10 is bit 5 of byte 1.
        const bool bit = (file[mask + 8 * r + x / 8] >> (7 - x % 8) & 1) != 0;
        // The width is tested first, so At is not asked for a pixel outside the picture. Only an
        // alpha of exactly 0 sets the bit; a nearly transparent pixel leaves it clear.
        const bool expected = x < 37 && picture.At(x, y)[3] == 0;
        ASSERT_EQ(bit, expected) << "row " << y << " pixel " << x;
      }
    }
    EXPECT_EQ(mask + 8 * 5, file.size());
  }
}

TEST(IconEncode, RefusesBadArguments) {
  const Entries good = MakeEntries({{4, 3}}, PixelFormat::Rgba8, EntryKind::Auto, false);
  const IconEntry base = good.entries[0];
  struct Case {
    const char* name;
    IconEntry entry;
    bool cursor;
    Status expected;
  };
  // Copies the valid entry and changes one thing in it, so a refusal can be put down to that
  // change alone.
  auto with = [&](auto change) {
    IconEntry e = base;
    change(e);
    return e;
  };
  const Case cases[] = {
      {"no pixels", with([](IconEntry& e) { e.pixels = nullptr; }), false, Status::InvalidArgument},
      {"width 0", with([](IconEntry& e) { e.width = 0; }), false, Status::InvalidArgument},
      {"height 65536", with([](IconEntry& e) { e.height = 65536; }), false, Status::InvalidArgument},
      {"negative width", with([](IconEntry& e) { e.width = -4; }), false, Status::InvalidArgument},
      {"unknown format", with([](IconEntry& e) { e.format = static_cast<PixelFormat>(6); }), false,
       Status::InvalidArgument},
      {"unknown kind", with([](IconEntry& e) { e.kind = static_cast<EntryKind>(3); }), false,
       Status::InvalidArgument},
      {"short stride", with([](IconEntry& e) { e.stride = 15; }), false, Status::BufferTooSmall},
      {"hotspot right of it", with([](IconEntry& e) { e.hotspotX = 4; }), true, Status::InvalidArgument},
      {"hotspot above it", with([](IconEntry& e) { e.hotspotY = -1; }), true, Status::InvalidArgument},
      {"an icon ignores hotspots", with([](IconEntry& e) { e.hotspotX = 99; }), false, Status::Ok},
      {"PNG", with([](IconEntry& e) { e.kind = EntryKind::Png; }), false, kPng ? Status::Ok : Status::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry under test comes second, after a valid one, so the encoder has to check beyond the
    // first entry.
    const IconEntry entries[] = {base, c.entry};
    // Known bytes in the output show whether a refused call touched it; they must still be there
    // afterwards.
    Bytes file{1, 2, 3};
    const Status s = bmp::EncodeIconMemory(file, entries, 2, c.cursor);
    EXPECT_EQ(s, c.expected);
    if (s != Status::Ok) {
      EXPECT_EQ(file, (Bytes{1, 2, 3}));
    }
  }
  Bytes file;
  EXPECT_EQ(bmp::EncodeIconMemory(file, &base, 0, false), Status::InvalidArgument);
  EXPECT_EQ(bmp::EncodeIconMemory(file, nullptr, 1, false), Status::InvalidArgument);
  // One more than the 16-bit count can hold. The array has a single entry, so the refusal has to
  // come before the entries are read.
  EXPECT_EQ(bmp::EncodeIconMemory(file, &base, 65536, false), Status::InvalidArgument);

  // The C interface: the same refusals, values no enum names, and the reason.
  orl_bmp_icon_entry c{base.pixels, base.stride, 4, 3, ORL_BMP_RGBA8, ORL_BMP_ENTRY_AUTO, 0, 2};
  void* block = nullptr;
  size_t size = 0;
  // The C entry has the same hotspot, (0, 2), that MakeEntries gave `base`, so the two interfaces
  // can be compared byte for byte as cursors.
  ASSERT_EQ(orl_bmp_encode_icon_memory(&block, &size, &c, 1, 1), ORL_BMP_OK);
  Bytes cpp;
  ASSERT_EQ(bmp::EncodeIconMemory(cpp, &base, 1, true), Status::Ok);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size), cpp);
  // The block belongs to the caller and goes back through orl_bmp_free. The pointer is then
  // cleared, so the last check of the test can show that no refused call stored anything in it.
  orl_bmp_free(block);
  block = nullptr;
  EXPECT_EQ(orl_bmp_encode_icon_memory(&block, &size, &c, 0, 0), ORL_BMP_INVALID_ARGUMENT);
  EXPECT_EQ(orl_bmp_encode_icon_memory(&block, &size, nullptr, 1, 0), ORL_BMP_INVALID_ARGUMENT);
  EXPECT_EQ(orl_bmp_encode_icon_memory(nullptr, &size, &c, 1, 0), ORL_BMP_INVALID_ARGUMENT);
  orl_bmp_icon_entry bad = c;
  bad.kind = static_cast<orl_bmp_entry_kind>(ORL_BMP_ENTRY_PNG + 1);
  EXPECT_EQ(orl_bmp_encode_icon_memory(&block, &size, &bad, 1, 0), ORL_BMP_INVALID_ARGUMENT);
  bad = c;
  bad.format = static_cast<orl_bmp_format>(ORL_BMP_RGBA16 + 1);
  EXPECT_EQ(orl_bmp_encode_icon_memory(&block, &size, &bad, 1, 0), ORL_BMP_INVALID_ARGUMENT);
  bad = c;
  // The picture is 3 rows high, so 2 is the last valid row. The call has to ask for a cursor,
  // because hotspots are ignored for an icon.
  bad.hotspot_y = 3;
  EXPECT_EQ(orl_bmp_encode_icon_memory(&block, &size, &bad, 1, 1), ORL_BMP_INVALID_ARGUMENT);
  EXPECT_EQ(block, nullptr);
}

// Every icon call, C or C++, leaves its own reason as the encode message, never the
// one an earlier encode left.
TEST(IconEncode, EachCallLeavesItsOwnEncodeMessage) {
  const Entries good = MakeEntries({{4, 3}}, PixelFormat::Rgba8, EntryKind::Auto, false);
  const IconEntry base = good.entries[0];
  const orl_bmp_icon_entry c{base.pixels, base.stride, 4, 3, ORL_BMP_RGBA8, ORL_BMP_ENTRY_AUTO, 0, 0};
  // Leaves a known message from an ordinary encode that fails. An icon call that did not set its
  // own message would then be caught with this text. A failed ASSERT leaves only the lambda, not
  // the test around it.
  const auto stale = [] {
    Bytes out;
    ASSERT_EQ(bmp::EncodeMemory(out, nullptr, 1, 1, 1, PixelFormat::Grey8), Status::InvalidArgument);
    ASSERT_STREQ(bmp::EncodeMessage(), "no picture: a null pointer");
  };
  Bytes file;
  void* block = nullptr;
  size_t size = 0;
  struct Case {
    const char* name;
    // The C++ and C calls return different status types; as int they share one table, with 0 as
    // success in both.
    std::function<int()> encode;
    bool ok;
    const char* begins;
  };
  const Case cases[] = {
      {"C++, no entries", [&] { return int(bmp::EncodeIconMemory(file, &base, 0, false)); }, false, ""},
      {"C, no entries", [&] { return int(orl_bmp_encode_icon_memory(&block, &size, nullptr, 1, 0)); }, false,
       "no entries"},
      {"C, no place", [&] { return int(orl_bmp_encode_icon_memory(nullptr, &size, &c, 1, 0)); }, false, ""},
      {"C, a folder that is not there",
       [&] { return int(orl_bmp_encode_icon_file("no-such-folder-here/x.ico", &c, 1, 0)); }, false,
       "cannot create no-such-folder-here/x.ico"},
      {"C++, a success", [&] { return int(bmp::EncodeIconMemory(file, &base, 1, false)); }, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    stale();
    EXPECT_EQ(k.encode() == 0, k.ok);
    const std::string message = bmp::EncodeMessage();
    if (k.ok) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message, "no picture: a null pointer");
      EXPECT_NE(message, "");
      // Tests that the message starts with the given text. An empty text matches any message, so
      // those cases rest on the two checks above.
      EXPECT_EQ(message.rfind(k.begins, 0), 0u) << message;
    }
  }
}

// Past the 256 entries of the usual icons, up to the 65,535 the 16-bit count
// holds: each entry read back where the writer put it.
TEST(IconEncode, ManyEntriesDecodeBack) {
  std::vector<std::pair<int, int>> sizes;  // 300 sizes, all different
  // Widths run from 1 to 20 and heights from 1 to 15: entry 20 is 1 x 2 and entry 299 is 20 x 15.
  // No size comes twice.
  for (int i = 0; i < 300; ++i) sizes.emplace_back(1 + i % 20, 1 + i / 20);
  const Entries e = MakeEntries(sizes, PixelFormat::Rgba8, EntryKind::Auto, true);
  Bytes file;
  ASSERT_EQ(bmp::EncodeIconMemory(file, e.entries.data(), 300, false), Status::Ok);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(::testing::Message() << "entry " << i);
    bmp::Info info;
    ASSERT_EQ(DecodeEntry(file, i, &info), e.inputs[static_cast<std::size_t>(i)].expected.px);
    EXPECT_EQ(info.images, 300u);
  }

  // 65,535 entries of one pixel each, its colour its index.
  constexpr int kMost = 65535;
  Bytes pixels(4 * std::size_t{kMost});
  // Format, kind and hotspot keep their defaults, so the test also relies on the default format
  // reading four bytes as red, green, blue and alpha.
  std::vector<IconEntry> tiny(kMost);
  for (int i = 0; i < kMost; ++i) {
    std::uint8_t* p = &pixels[4 * static_cast<std::size_t>(i)];
    // The low and high byte of the index become red and green, which makes each entry's colour
    // unique: 4097 is 0x1001 and gives 1, 16, 7, 200.
    p[0] = static_cast<std::uint8_t>(i), p[1] = static_cast<std::uint8_t>(i >> 8), p[2] = 7, p[3] = 200;
    tiny[static_cast<std::size_t>(i)].pixels = p;
    tiny[static_cast<std::size_t>(i)].stride = 4;
    tiny[static_cast<std::size_t>(i)].width = tiny[static_cast<std::size_t>(i)].height = 1;
  }
  ASSERT_EQ(bmp::EncodeIconMemory(file, tiny.data(), kMost, true), Status::Ok);
  EXPECT_EQ(U16At(file, 4), 65535u);
  // -1 leaves the choice to the decoder. The others are both ends, the first index that needs the
  // second byte, and one from the middle.
  for (const int i : {-1, 0, 1, 256, 4097, kMost - 1}) {
    SCOPED_TRACE(::testing::Message() << "entry " << i);
    bmp::Info info;
    const Bytes rgba = DecodeEntry(file, i, &info);
    EXPECT_EQ(info.images, 65535u);
    const std::size_t k = 4 * static_cast<std::size_t>(std::max(i, 0));  // the first of equals by default
    EXPECT_EQ(rgba, Bytes(pixels.begin() + static_cast<std::ptrdiff_t>(k), pixels.begin() + static_cast<std::ptrdiff_t>(k) + 4));
  }
}

TEST(IconEncode, AFileIsWrittenWholeOrNotAtAll) {
  TempFolder folder("icons");
  const Entries e = MakeEntries({{16, 16}, {48, 48}}, PixelFormat::Bgra8, EntryKind::Auto, true);
  const std::string target = folder.File("app.ico");
  ASSERT_EQ(bmp::EncodeIconFile(target.c_str(), e.entries.data(), 2, false), Status::Ok);
  Bytes memory;
  ASSERT_EQ(bmp::EncodeIconMemory(memory, e.entries.data(), 2, false), Status::Ok);
  EXPECT_EQ(ReadFile(target), memory);

  // A refused entry leaves the file there as it was, and nothing beside it.
  IconEntry entries[2] = {e.entries[0], e.entries[1]};
  // The columns of a 48-pixel picture are 0 to 47. The first entry stays valid, so the refusal
  // comes from the second one.
  entries[1].hotspotX = 48;
  EXPECT_EQ(bmp::EncodeIconFile(target.c_str(), entries, 2, true), Status::InvalidArgument);
  EXPECT_EQ(ReadFile(target), memory);
  const std::string missing = folder.File("no-such-folder/app.cur");
  EXPECT_EQ(bmp::EncodeIconFile(missing.c_str(), e.entries.data(), 2, true), Status::WriteFailed);
  EXPECT_EQ(bmp::EncodeIconFile("", e.entries.data(), 2, true), Status::InvalidArgument);
  // Counts what is in the folder: app.ico alone, with no temporary file left by the failed calls.
  // It has to run before the cursor is written below, which adds a second file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

  // A hotspot with two different values that are not 0 would show swapped or dropped coordinates
  // once the file is read back.
  orl_bmp_icon_entry c{e.entries[0].pixels, e.entries[0].stride, 16, 16, ORL_BMP_BGRA8, ORL_BMP_ENTRY_BMP, 2, 9};
  const std::string cursor = folder.File("pointer.cur");
  ASSERT_EQ(orl_bmp_encode_icon_file(cursor.c_str(), &c, 1, 1), ORL_BMP_OK);
  bmp::Info info;
  EXPECT_FALSE(DecodeEntry(ReadFile(cursor), -1, &info).empty());
  EXPECT_EQ(info.hotspotX, 2);
  EXPECT_EQ(info.hotspotY, 9);
}

}  // namespace
}  // namespace orl::test
