// The file is read a piece at a time; the same row loops decode from memory. Both
// ways must give the same bytes for every kind and every size of piece, and a file
// cut anywhere must fail with nothing left allocated.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagegen.h"
#include "common/byte_cursor.h"
#include "common/test_hooks.h"
#include "decode/pipeline.h"
#include "io/source.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

struct Block {
  Status status = Status::Ok;
  int width = -1, height = -1;
  std::vector<std::uint8_t> rgba;
};

Block FromMemory(const Bytes& file, bool flip) {
  Block b;
  unsigned char* pixels = nullptr;
  b.status = bmp::Decode(file.data(), file.size(), &pixels, &b.width, &b.height, flip);
  if (pixels) b.rgba.assign(pixels, pixels + std::size_t{4} * b.width * b.height);
  delete[] pixels;
  return b;
}

Block FromFile(const char* path, bool flip, std::size_t piece, bool hugePages = true) {
  Block b;
  unsigned char* pixels = nullptr;
  bmp::DecodeOptions options;
  options.hugePages = hugePages;
  b.status = bmp::DecodeFileInPieces(path, &pixels, &b.width, &b.height, flip, options, piece);
  if (pixels) b.rgba.assign(pixels, pixels + std::size_t{4} * b.width * b.height);
  delete[] pixels;
  return b;
}

// A picture in which neighbouring pixels differ, with few enough colours for a palette.
enc::Image Pattern(int width, int height, int colours) {
  enc::Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = (x * 7 + y * 3 + (x / 5) * (y / 3)) % colours;
      image.rgba.insert(image.rgba.end(), {std::uint8_t(c * 40 % 256), std::uint8_t(c * 90 % 256),
                                           std::uint8_t(255 - c * 16), 255});
    }
  return image;
}

// Moves the pixel data `gap` bytes further from the palette, as bfOffBits allows.
Bytes WithGap(Bytes file, std::size_t gap) {
  const std::uint32_t offBits = bmp::LoadU32(file.data() + 10);
  file.insert(file.begin() + offBits, gap, 0xEE);
  const std::uint32_t moved = offBits + static_cast<std::uint32_t>(gap);
  for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<std::uint8_t>(moved >> (8 * i));
  return file;
}

struct KindCase {
  const char* name;
  enc::Format format;
  int colours;
  bool topDown;
  int headerSize = 40;
};

class FileAndMemory : public ::testing::TestWithParam<KindCase> {};

// Widths whose rows end at every offset within a word, pieces smaller than a pixel,
// than a row and larger than the whole file.
TEST_P(FileAndMemory, GiveTheSameBytesForEveryPieceSize) {
  const KindCase& k = GetParam();
  for (int width : {1, 5, 37, 130}) {
    enc::Options options;
    options.format = k.format;
    options.topDown = k.topDown;
    options.headerSize = k.headerSize;
    const Bytes plain = enc::Encode(Pattern(width, 9, k.colours), options);
    ASSERT_FALSE(plain.empty()) << width;
    for (const Bytes& file : {plain, WithGap(plain, 13)}) {
      TempFile temp(file);
      for (bool flip : {false, true}) {
        const Block memory = FromMemory(file, flip);
        ASSERT_EQ(memory.status, Status::Ok) << width;
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                  std::size_t{1000}, bmp::kPieceBytes}) {
          const Block streamed = FromFile(temp.path(), flip, piece);
          EXPECT_EQ(streamed.status, Status::Ok) << "width " << width << ", piece " << piece;
          EXPECT_EQ(streamed.width, memory.width);
          EXPECT_EQ(streamed.height, memory.height);
          EXPECT_TRUE(streamed.rgba == memory.rgba) << "width " << width << ", piece " << piece;
        }
      }
    }
  }
}

// A cut file fails as it does from memory, at every length, with nothing left
// allocated (the sanitizer build checks for leaks). Only the last row's padding may
// be missing; compressed data may also lose what follows its last complete row.
TEST_P(FileAndMemory, ACutFileFailsAsFromMemory) {
  const KindCase& k = GetParam();
  enc::Options options;
  options.format = k.format;
  options.topDown = k.topDown;
  options.headerSize = k.headerSize;
  const Bytes file = enc::Encode(Pattern(21, 4, k.colours), options);
  const bool runLength = k.format == enc::Format::Rle8 || k.format == enc::Format::Rle4 ||
                         k.format == enc::Format::Rle24 || k.format == enc::Format::Huffman1D;
  for (std::size_t size = 0; size < file.size(); ++size) {
    const Bytes cut = Cut(file, size);
    const Status expected = FromMemory(cut, false).status;
    if (!runLength && size + 3 < file.size()) {
      EXPECT_NE(expected, Status::Ok) << "cut to " << size;
    }
    TempFile temp(cut);
    for (std::size_t piece : {std::size_t{5}, bmp::kPieceBytes}) {
      const Block b = FromFile(temp.path(), false, piece);
      EXPECT_EQ(b.status, expected) << "cut to " << size << ", piece " << piece;
      if (b.status != Status::Ok) {
        EXPECT_TRUE(b.rgba.empty());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileAndMemory,
                         ::testing::Values(KindCase{"Rgb24", enc::Format::Rgb24, 200, false},
                                           KindCase{"Rgb24TopDown", enc::Format::Rgb24, 200, true},
                                           KindCase{"Rgb32", enc::Format::Rgb32, 200, false},
                                           KindCase{"Pal8", enc::Format::Pal8, 200, false},
                                           KindCase{"Pal4", enc::Format::Pal4, 16, true},
                                           KindCase{"Pal2", enc::Format::Pal2, 4, false},
                                           KindCase{"Pal1", enc::Format::Pal1, 2, false},
                                           KindCase{"Rgb565", enc::Format::Rgb565, 200, false},
                                           KindCase{"Rgb555", enc::Format::Rgb555, 200, true},
                                           KindCase{"Rle8", enc::Format::Rle8, 200, false},
                                           KindCase{"Rle4", enc::Format::Rle4, 16, false},
                                           KindCase{"Rgba64", enc::Format::Rgba64, 200, true},
                                           KindCase{"Rle24", enc::Format::Rle24, 200, false, 64},
                                           KindCase{"Huffman1D", enc::Format::Huffman1D, 2, false, 64}),
                         [](const auto& p) { return std::string(p.param.name); });

// A file that holds fewer bytes than its size said when it was opened (it shrank in
// between): truncated, never a picture made of bytes read before, and never a file
// that cannot be opened. Cut in the headers, in the palette, in the first piece of
// rows, in a later one, and in a run-length stream.
TEST(ShrinkingFile, IsTruncated) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not cut a file that another handle reads";
#endif
  enc::Options pal8;
  pal8.format = enc::Format::Pal8;
  enc::Options rle8;
  rle8.format = enc::Format::Rle8;
  const Bytes rows = enc::Encode(Pattern(40, 30, 200), pal8);
  const Bytes stream = enc::Encode(Pattern(40, 30, 200), rle8);
  const std::size_t pixelData = bmp::LoadU32(rows.data() + 10);
  struct Cut {
    const Bytes* file;
    std::size_t size;
  };
  for (const Cut cut : {Cut{&rows, 30}, Cut{&rows, 300}, Cut{&rows, pixelData + 100}, Cut{&rows, rows.size() - 50},
                        Cut{&stream, stream.size() - 1}}) {
    SCOPED_TRACE("cut to " + std::to_string(cut.size));
    TempFile temp(*cut.file);
    bmp::FileSource source(temp.path(), true);
    ASSERT_TRUE(source.IsOpen());
    ASSERT_EQ(source.Size(), cut.file->size());
    std::filesystem::resize_file(std::filesystem::u8path(temp.path()), cut.size);
    unsigned char* pixels = nullptr;
    int width = -1, height = -1;
    EXPECT_EQ(bmp::DecodeSource(source, &pixels, &width, &height, false, bmp::DecodeOptions{}, 256), Status::Truncated);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, -1);
    delete[] pixels;
  }
}

// A picture of several 2 MiB pages: its block is advised for huge pages or not, and
// the bytes are the same.
TEST(HugePages, DoNotChangeTheResult) {
  enc::Options options;
  options.format = enc::Format::Rgb24;
  const Bytes file = enc::Encode(Pattern(1024, 1100, 200), options);
  TempFile temp(file);
  const Block with = FromFile(temp.path(), false, bmp::kPieceBytes, true);
  const Block without = FromFile(temp.path(), false, bmp::kPieceBytes, false);
  ASSERT_EQ(with.status, Status::Ok);
  ASSERT_EQ(without.status, Status::Ok);
  EXPECT_TRUE(with.rgba == without.rgba);
  EXPECT_TRUE(with.rgba == FromMemory(file, false).rgba);
}

// Only regular files are read: a folder, a FIFO with no writer and a device would
// otherwise fail late, block, or never end.
TEST(NotARegularFile, IsRefusedWithoutBlocking) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orlevane-fifo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths = {dir.string()};
#ifndef _WIN32
  const std::string fifo = (dir / "pipe.bmp").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
  paths.push_back("/dev/zero");
#endif
  for (const std::string& path : paths) {
    const Block b = FromFile(path.c_str(), false, bmp::kPieceBytes);
    EXPECT_EQ(b.status, Status::CannotOpen) << path;
    int w = -1, h = -1;
    EXPECT_EQ(LoadBMP(path.c_str(), nullptr, &w, &h, false), 0) << path;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orl::test
