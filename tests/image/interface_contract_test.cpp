// The decoder class and the encoder as their users call them: the row order of the
// defaults, the decoded size and the pixel limit before the buffer, a decoder that
// stays usable after a refusal of its arguments, null arguments, read functions that
// fail or overrun, and the encoder's reasons, each thread its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <orlevane/bmp.h>
#include "decode_helpers.h"
#include "seed_files.h"

namespace {

namespace bmp = orl::bmp;
using bmp::Status;
using orl::test::BmpBuilder;
using orl::test::Bytes;

// A 24-bit picture of `width` x `height` whose every pixel differs.
BmpBuilder Gradient(int width, int height) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  // Rows are padded to 4 bytes: a width of 10 gives 30 bytes and a stride of 32. The block is
  // filled with 0 first, so the padding stays 0.
  const int stride = (width * 3 + 3) / 4 * 4;
  b.pixels.assign(static_cast<std::size_t>(stride) * height, 0);
  // `x` counts bytes, not pixels, and the sum wraps at 256: byte 40 of row 1 is 280 + 31 = 311,
  // stored as 55.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      b.pixels[static_cast<std::size_t>(y) * stride + x] = static_cast<std::uint8_t>(x * 7 + y * 31);
  return b;
}

// Decodes with the given options into a block of exactly DecodedSize bytes.
Status DecodeAll(bmp::Decoder& d, const bmp::DecodeOptions& options, std::vector<std::uint8_t>& out,
                 std::int32_t width) {
  // Asks for the size and decodes with the same decoder, since DecodedSize does not use it up.
  // `width` must be that of the picture, because the stride is worked out from it: 10 x 3 in RGBA8
  // gives 40 bytes a row and 120 in all. If the size is refused, `out` is left alone.
  std::size_t bytes = 0;
  if (Status s = d.DecodedSize(options, bytes); s != Status::Ok) return s;
  out.assign(bytes, 0);
  const auto stride = static_cast<std::ptrdiff_t>(bmp::MinStride(width, options.format));
  return d.Decode(options, out.data(), stride, bytes);
}

TEST(RowOrder, EveryKindDecodedEncodedAndDecodedAgainWithTheDefaultsIsTheSame) {
  // Counts the seeds that went all the way round. Seeds that cannot be read are skipped, so
  // without the minimum at the end the test could pass having compared nothing.
  int roundTrips = 0;
  for (const orl::seeds::SeedFile& seed : orl::seeds::SeedFiles()) {
    SCOPED_TRACE(seed.name);
    bmp::Decoder first = bmp::Decoder::OpenMemory(seed.bytes.data(), seed.bytes.size());
    bmp::Info info;
    std::vector<std::uint8_t> decoded;
    // The order matters: the width and height are looked at only once ReadInfo has succeeded, and
    // the decode runs only for a picture that has pixels.
    if (first.ReadInfo(info) != Status::Ok || info.width == 0 || info.height == 0 ||
        DecodeAll(first, {}, decoded, info.width) != Status::Ok)
      continue;  // a kind this build does not read, or an empty picture
    if (seed.extension == ".bmp") {
      // The defaults put the picture's top row at the lowest address, as `flip` does.
      unsigned char* flipped = nullptr;
      int w = 0, h = 0;
      // The one-call decoder allocates the block itself and the caller frees it with delete[].
      // With `flip` set its rows must lie in the same order as those of the decoder class with
      // default options.
      ASSERT_EQ(bmp::Decode(seed.bytes.data(), seed.bytes.size(), &flipped, &w, &h, true), Status::Ok);
      EXPECT_EQ(std::memcmp(flipped, decoded.data(), decoded.size()), 0);
      delete[] flipped;
    }
    std::vector<std::uint8_t> file;
    // DecodeAll packed the rows without gaps, so the stride is four bytes a pixel. Encoder and
    // decoder both run on their defaults; if they disagreed on which row comes first, the picture
    // would come back upside down.
    ASSERT_EQ(bmp::EncodeMemory(file, decoded.data(), info.width * 4, info.width, info.height, bmp::PixelFormat::Rgba8),
              Status::Ok);
    bmp::Decoder again = bmp::Decoder::OpenMemory(file.data(), file.size());
    std::vector<std::uint8_t> redecoded;
    ASSERT_EQ(DecodeAll(again, {}, redecoded, info.width), Status::Ok);
    EXPECT_EQ(redecoded, decoded);
    ++roundTrips;
  }
  EXPECT_GE(roundTrips, 30);
}

// A header of 24-bit pixels that claims `width` x `height` and holds none of them.
Bytes Claiming(std::int32_t width, std::int32_t height) {
  // Takes the pixels away after the size is set. A size can then be claimed that no test could
  // hold in memory, and the answer has to come from the header alone.
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.pixels = {};
  return b.Build();
}

#if ORLEVANE_WITH_PNG
// A PNG stream that is nothing but its signature and a header chunk.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  // After the signature comes the chunk's length, 13: four bytes each for width and height and
  // five for the rest.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores numbers with the highest byte first, so a height of 32 becomes 0, 0, 0, 32.
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(v >> shift));
  for (int b : {8, 6, 0, 0, 0, 0, 0, 0, 0}) png.push_back(static_cast<std::uint8_t>(b));  // 8-bit RGBA, no CRC
  return png;
}
#endif

TEST(DecodedSize, IsThePictureAtTheSmallestStrideOrTooLargeBeforeAnyBuffer) {
  bmp::DecodeOptions rgb8, limited, everything, secondEntry, badEntry;
  rgb8.format = bmp::PixelFormat::Rgb8;
  // One less than the 10 * 3 = 30 pixels of the picture, to test the limit at its edge.
  limited.maxPixels = 29;
  // Lifts the pixel limit, so that the byte count itself has to be caught. At 8 bytes a pixel,
  // 2147483647 x 2147483647 needs close to 2^65 bytes.
  everything.maxPixels = UINT64_MAX;
  everything.format = bmp::PixelFormat::Rgba16;
  secondEntry.imageIndex = 1;
  badEntry.imageIndex = 2;
  const Bytes picture = Gradient(10, 3).Build();
  // An icon of two entries, 2 x 2 and 5 x 4. Index 1 therefore needs 5 * 4 * 4 = 80 bytes, and
  // index 2 is the first one past the end.
  const Bytes icon = orl::test::IconFileOf(
      {{orl::test::IconDib(Gradient(2, 2), orl::test::MaskRows(2, {"00", "00"}))},
       {orl::test::IconDib(Gradient(5, 4), orl::test::MaskRows(5, {"00000", "00000", "00000", "00000"}))}});
  const struct {
    const char* name;
    Bytes file;
    bmp::DecodeOptions options;
    Status status;
    std::size_t bytes;
    const char* reason;  // part of the message
  } cases[] = {
      {"rgba8", picture, {}, Status::Ok, 120, ""},
      {"rgb8", picture, rgb8, Status::Ok, 90, ""},
      {"one pixel over the limit", picture, limited, Status::TooLarge, 0, "10 x 3 pixels, more than the 29 accepted"},
      {"the suite's reallybig", Claiming(3000000, 2000000), {}, Status::TooLarge, 0, "3000000 x 2000000 pixels"},
      {"a height of 2^31 - 1", Claiming(6, 2147483647), {}, Status::TooLarge, 0, "6 x 2147483647 pixels"},
      {"more bytes than a size_t", Claiming(2147483647, 2147483647), everything, Status::TooLarge, 0,
       "than a size_t holds"},
      {"the header's failure", Bytes{'B', 'M', 0, 0}, {}, Status::Truncated, 0, "file header"},
      {"an icon's entry", icon, secondEntry, Status::Ok, 80, ""},
      {"an entry past the count", icon, badEntry, Status::InvalidArgument, 0, "entry 2 of a file of 2 pictures"},
#if ORLEVANE_WITH_PNG
      {"a PNG entry of 469762080 x 32", orl::test::IconFileOf({{PngHeaderOnly(469762080, 32)}}), {},
       Status::TooLarge, 0, "469762080 x 32 pixels"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::Decoder d = bmp::Decoder::OpenMemory(c.file.data(), c.file.size());
    // A value that no case expects, so a failed call must set the size to 0 and not just leave it
    // alone.
    std::size_t bytes = 12345;
    EXPECT_EQ(d.DecodedSize(c.options, bytes), c.status);
    EXPECT_EQ(bytes, c.bytes);
    // An empty reason is found in any text, so the successful cases pass here whatever the message
    // is.
    EXPECT_NE(std::string(d.Message()).find(c.reason), std::string::npos) << d.Message();
    if (c.status != Status::TooLarge || c.options.maxPixels == UINT64_MAX) continue;
    // Decode says so too, before it looks at the buffer.
    std::uint8_t one = 0;
    // One byte with a stride of 1 would be too small for any of these pictures. Getting TooLarge
    // and not BufferTooSmall shows that the limit is checked first.
    EXPECT_EQ(d.Decode(c.options, &one, 1, 1), Status::TooLarge);
  }
}

// A stream over a block that a test can make fail.
struct Stream {
  // Borrowed, not owned: the block must outlive the stream and any decoder that reads through it.
  const Bytes* bytes;
  std::size_t at = 0;
  std::size_t failAt = SIZE_MAX;  // kReadError from here on
  std::size_t overrun = 0;        // claims this many bytes more than asked
  static std::size_t Read(void* user, void* into, std::size_t n) {
    auto* s = static_cast<Stream*>(user);
    if (s->at >= s->failAt) return bmp::kReadError;
    // Stops short at `failAt`, so the bytes before it are still delivered and the next call
    // reports the error. With `failAt` at 30, a request for 2048 bytes gets 30 and the one after
    // it fails. The check above keeps the last subtraction from going below 0.
    const std::size_t k = std::min({n, s->bytes->size() - s->at, s->failAt - s->at});
    std::memcpy(into, s->bytes->data() + s->at, k);
    s->at += k;
    // Only the `k` bytes were copied, whatever is claimed. At the end of the block the answer
    // stays 0, so the end is still seen as the end.
    return k > 0 && s->overrun > 0 ? n + s->overrun : k;
  }
};

TEST(Decoder, ARefusalOfItsArgumentsLeavesItUsable) {
  const BmpBuilder gradient = Gradient(40, 20);
  const Bytes file = gradient.Build();
  orl::test::TempFile onDisk(file);
  std::vector<std::uint8_t> want;
  {
    bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
    ASSERT_EQ(DecodeAll(d, {}, want, 40), Status::Ok);
  }
  bmp::DecodeOptions small, unknown, pastTheCount;
  // The picture has 40 * 20 = 800 pixels, one more than this allows.
  small.maxPixels = 799;
  unknown.format = static_cast<bmp::PixelFormat>(17);
  pastTheCount.imageIndex = 1;
  std::vector<std::uint8_t> block(want.size());
  const struct {
    const char* name;
    bmp::DecodeOptions options;
    std::ptrdiff_t stride;
    std::size_t bytes;
    bool nullBlock;
    Status status;
  } refusals[] = {
      {"a block one byte short", {}, 160, 160 * 20 - 1, false, Status::BufferTooSmall},
      {"a stride one byte short", {}, 159, 160 * 20, false, Status::BufferTooSmall},
      {"over the pixel limit", small, 160, 160 * 20, false, Status::TooLarge},
      {"an unknown format", unknown, 160, 160 * 20, false, Status::InvalidArgument},
      {"an entry past the count", pastTheCount, 160, 160 * 20, false, Status::InvalidArgument},
      {"no block", {}, 160, 160 * 20, true, Status::InvalidArgument},
  };
  // All three sources must survive a refusal. The stream is the hardest one, because it can only
  // be read forwards and bytes taken before the refusal cannot be asked for again.
  for (const char* source : {"memory", "file", "stream"}) {
    for (const auto& r : refusals) {
      SCOPED_TRACE(std::string(source) + ", " + r.name);
      // A new stream and a new decoder for each refusal, so every case starts at byte 0.
      Stream stream{&file};
      bmp::Decoder d = source[0] == 'm'   ? bmp::Decoder::OpenMemory(file.data(), file.size())
                       : source[0] == 'f' ? bmp::Decoder::OpenFile(onDisk.path())
                                          : bmp::Decoder::OpenStream(Stream::Read, &stream);
      EXPECT_EQ(d.Decode(r.options, r.nullBlock ? nullptr : block.data(), r.stride, r.bytes), r.status);
      EXPECT_STRNE(d.Message(), "");
      // Clears the pixels of the round before, so the comparison below cannot pass on old data.
      std::fill(block.begin(), block.end(), 0);
      // The decoder that has just refused now gets good arguments. The stride is 40 * 4 = 160
      // bytes.
      ASSERT_EQ(d.Decode({}, block.data(), 160, block.size()), Status::Ok) << d.Message();
      EXPECT_EQ(block, want);
      // A successful decode does use the decoder up, so the same call now fails, with its own
      // message.
      EXPECT_EQ(d.Decode({}, block.data(), 160, block.size()), Status::InvalidArgument);
      EXPECT_STREQ(d.Message(), "the picture was decoded already");
    }
  }
  // A decode that read pixel data uses the decoder up, failed or not.
  const Bytes cut(file.begin(), file.end() - 200);
  // A stored row takes 120 bytes, so the 200 missing ones reach into the second row from the end
  // and the decoder runs out in the middle of the pixels.
  bmp::Decoder d = bmp::Decoder::OpenMemory(cut.data(), cut.size());
  bmp::DecodeOptions lenient;
  EXPECT_EQ(d.Decode(lenient, block.data(), 160, block.size()), Status::Truncated);
  // The first call failed after it had begun to read pixels. A second one is refused as a repeat
  // and does not report Truncated again.
  EXPECT_EQ(d.Decode(lenient, block.data(), 160, block.size()), Status::InvalidArgument);
}

TEST(Decoder, NullArgumentsAreInvalidNotAnEmptyOrMissingFile) {
  // Opening returns a decoder even for a null pointer, and the error comes from the calls made on
  // it. Here the null block claims 10 bytes; with a length of 0 it counts as an empty file, as
  // checked below.
  bmp::Decoder decoders[] = {bmp::Decoder::OpenMemory(nullptr, 10), bmp::Decoder::OpenFile(nullptr),
                             bmp::Decoder::OpenStream(nullptr, nullptr)};
  for (bmp::Decoder& d : decoders) {
    bmp::Info info;
    std::size_t bytes = 1;
    std::uint8_t block[16];
    EXPECT_EQ(d.ReadInfo(info), Status::InvalidArgument);
    EXPECT_EQ(d.DecodedSize({}, bytes), Status::InvalidArgument);
    EXPECT_EQ(d.Decode({}, block, 4, sizeof block), Status::InvalidArgument);
    EXPECT_NE(std::string(d.Message()).find("a null pointer"), std::string::npos) << d.Message();
  }
  // An empty block is an empty file.
  bmp::Decoder empty = bmp::Decoder::OpenMemory(nullptr, 0);
  bmp::Info info;
  EXPECT_EQ(empty.ReadInfo(info), Status::NotBmp);
}

// A C++ reader over the same stream.
class FailingReader final : public bmp::Reader {
 public:
  // Takes a copy of the stream, so the reader has its own position and starts from the beginning
  // whatever the function-based decoder has read. The bytes are still borrowed.
  explicit FailingReader(Stream s) : s_(s) {}
  std::size_t Read(void* into, std::size_t n) noexcept override { return Stream::Read(&s_, into, n); }

 private:
  Stream s_;
};

TEST(Streams, AReadFunctionThatFailsIsCannotOpenAtItsByte) {
  // Larger than the first read (2048 bytes), so that the failure can come in the rows.
  const Bytes plain = Gradient(64, 40).Build();
  // The run-length data is four pixels of colour 1, the end of the row, four pixels of colour 0
  // and the end of the picture.
  const Bytes runs = orl::test::Rle8Picture(4, 2, {0x112233, 0x445566}, {4, 1, 0, 0, 4, 0, 0, 1}).Build();
  const Bytes icon = orl::test::IconFileOf({{orl::test::IconDib(Gradient(2, 2), orl::test::MaskRows(2, {"00", "00"}))}});
  const struct {
    const char* name;
    const Bytes* file;
    std::size_t failAt;
  } cases[] = {
      {"at the start", &plain, 0},
      {"in the headers", &plain, 30},
      {"in the rows", &plain, 5000},
      {"in the last row", &plain, plain.size() - 1},
      {"in a run-length stream", &runs, runs.size() - 3},
      {"in an icon", &icon, icon.size() - 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stream delivers exactly the bytes before `failAt`, so the position in the message must equal
    // it, also when the failure comes many reads later.
    const std::string reason = "the read function reported an error at byte " + std::to_string(c.failAt);
    // Large enough for the biggest of the three pictures, 64 x 40. The smaller ones decode into it
    // with the same stride of 256 bytes, wider than they need.
    std::vector<std::uint8_t> block(bmp::MinStride(64, bmp::PixelFormat::Rgba8) * 40);
    Stream stream{c.file, 0, c.failAt};
    bmp::Decoder d = bmp::Decoder::OpenStream(Stream::Read, &stream);
    EXPECT_EQ(d.Decode({}, block.data(), 64 * 4, block.size()), Status::CannotOpen);
    EXPECT_EQ(d.Message(), reason);
    FailingReader reader(Stream{c.file, 0, c.failAt});
    bmp::Decoder fromReader = bmp::Decoder::OpenStream(reader);
    EXPECT_EQ(fromReader.Decode({}, block.data(), 64 * 4, block.size()), Status::CannotOpen);
    EXPECT_EQ(fromReader.Message(), reason);
  }
}

TEST(Streams, AReadFunctionThatReturnsMoreThanItWasAskedForIsAFailureNotData) {
  const Bytes file = Gradient(8, 8).Build();
  // One byte too many, more than a whole read, and a count so large that careless sums with it
  // could wrap.
  for (const std::size_t overrun : {std::size_t{1}, std::size_t{4096}, SIZE_MAX / 2}) {
    SCOPED_TRACE(overrun);
    Stream stream{&file, 0, SIZE_MAX, overrun};
    bmp::Decoder d = bmp::Decoder::OpenStream(Stream::Read, &stream);
    bmp::Info info;
    EXPECT_EQ(d.ReadInfo(info), Status::InvalidArgument);
    EXPECT_NE(std::string(d.Message()).find("the read function returned"), std::string::npos) << d.Message();
    // The file has 54 + 8 * 24 = 246 bytes, all copied by the first read, which then claims 2048
    // plus the overrun.
    EXPECT_NE(std::string(d.Message()).find("when asked for at most 2048"), std::string::npos) << d.Message();
    std::uint8_t block[8 * 8 * 4];
    // The failure stays with the decoder: a decode after the failed ReadInfo gives the same
    // status.
    EXPECT_EQ(d.Decode({}, block, 32, sizeof block), Status::InvalidArgument);
  }
}

// A writer that refuses every byte.
class FullWriter final : public bmp::Writer {
 public:
  bool Write(const void*, std::size_t) noexcept override { return false; }
};

TEST(Encoder, AFailureSaysWhyAndASuccessClearsIt) {
  std::vector<std::uint8_t> grey(17);
  // 17 different greys, 0 to 240 in steps of 15, one more than a 16-colour palette holds.
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 15);
  std::vector<std::uint8_t> noise(300 * 4);
  for (std::size_t i = 0; i < 300; ++i) {  // 300 colours
    // Red holds the low byte of the index and green the high one, so 256 becomes (0, 1, 0) and is
    // not the same colour as index 0.
    noise[4 * i] = static_cast<std::uint8_t>(i);
    noise[4 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    noise[4 * i + 3] = 255;
  }
  const auto greyFormat = bmp::PixelFormat::Grey8;
  bmp::EncodeOptions pal4, pal1, rle8TopDown, profileless;
  pal4.kind = bmp::Kind::Pal4;
  pal1.kind = bmp::Kind::Pal1;
  rle8TopDown.kind = bmp::Kind::Rle8;
  rle8TopDown.topDown = true;
  // Gives a size but leaves the profile pointer unset, the pairing that must be refused.
  profileless.iccProfileSize = 100;
  std::vector<std::uint8_t> out;
  // It refuses the first write, so the message names byte 0. The 106 bytes expected there are 14 +
  // 40 of headers and one row of 17 * 3 = 51 bytes padded to 52.
  FullWriter full;
  const struct {
    const char* name;
    std::function<Status()> encode;
    Status status;
    const char* message;
  } cases[] = {
      {"17 greys as pal4", [&] { return bmp::EncodeMemory(out, grey.data(), 17, 17, 1, greyFormat, pal4); },
       Status::TooManyColours, "a pal4 file holds 16 colours; the picture has 17"},
      {"300 colours as pal1",
       [&] { return bmp::EncodeMemory(out, noise.data(), 300 * 4, 300, 1, bmp::PixelFormat::Rgba8, pal1); },
       Status::TooManyColours, "a pal1 file holds 2 colours; the picture has more than 256"},
      {"no picture", [&] { return bmp::EncodeMemory(out, nullptr, 17, 17, 1, greyFormat); }, Status::InvalidArgument,
       "no picture: a null pointer"},
      {"no rows", [&] { return bmp::EncodeMemory(out, grey.data(), 17, 17, 0, greyFormat); }, Status::InvalidArgument,
       "a picture of 17 x 0 pixels"},
      {"a short stride", [&] { return bmp::EncodeMemory(out, grey.data(), 16, 17, 1, greyFormat); },
       Status::BufferTooSmall, "a stride of 16 bytes for rows of 17"},
      {"top-down RLE8", [&] { return bmp::EncodeMemory(out, grey.data(), 17, 17, 1, greyFormat, rle8TopDown); },
       Status::InvalidArgument, "a rle8 file is written bottom-up only"},
      {"a profile without bytes",
       [&] { return bmp::EncodeMemory(out, grey.data(), 17, 17, 1, greyFormat, profileless); },
       Status::InvalidArgument, "no profile (a null pointer) of 100 bytes"},
      {"a writer that refuses", [&] { return bmp::Encode(full, grey.data(), 17, 17, 1, greyFormat); },
       Status::WriteFailed, "the writer took no 106 bytes at byte 0"},
      {"a success", [&] { return bmp::EncodeMemory(out, grey.data(), 17, 17, 1, greyFormat); }, Status::Ok, ""},
  };
  // The success comes last, right after a failure, so its empty message shows that the old reason
  // was cleared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.status);
    EXPECT_STREQ(bmp::EncodeMessage(), c.message);
  }
}

TEST(Encoder, AFileThatCannotBeMadeGivesTheSystemsWords) {
  const std::uint8_t grey[4] = {1, 2, 3, 4};
  EXPECT_EQ(bmp::EncodeFile("no-such-folder-here/x.bmp", grey, 4, 4, 1, bmp::PixelFormat::Grey8),
            Status::WriteFailed);
  const std::string message = bmp::EncodeMessage();
  // The dot after the name belongs to the check: the file that cannot be created is a temporary
  // one, named after the target with more text and .tmp behind it.
  EXPECT_EQ(message.rfind("cannot create no-such-folder-here/x.bmp.", 0), 0u) << message;
  EXPECT_NE(message.find(".tmp: No such file or directory"), std::string::npos) << message;
}

TEST(Encoder, EachThreadHasItsOwnMessage) {
  const std::uint8_t grey[17] = {0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180, 195, 210, 225, 240};
  bmp::EncodeOptions pal4;
  pal4.kind = bmp::Kind::Pal4;
  std::vector<std::uint8_t> out;
  // Leaves a reason on this thread, which the work of the other thread below must not change.
  ASSERT_EQ(bmp::EncodeMemory(out, grey, 17, 17, 1, bmp::PixelFormat::Grey8, pal4), Status::TooManyColours);
  std::string other = "unset";
  std::thread([&] {
    std::vector<std::uint8_t> mine;
    // The message is copied into a string on the thread that caused it, since another thread would
    // get its own. The join makes `other` ready to read without a lock.
    other = bmp::EncodeMemory(mine, nullptr, 1, 1, 1, bmp::PixelFormat::Grey8) == Status::InvalidArgument
                ? bmp::EncodeMessage()
                : "the null picture was taken";
    // A success clears the message of its own thread. The last check of the test shows that it
    // does not clear this one's.
    std::vector<std::uint8_t> ok;
    (void)bmp::EncodeMemory(ok, grey, 17, 17, 1, bmp::PixelFormat::Grey8);
  }).join();
  EXPECT_EQ(other, "no picture: a null pointer");
  EXPECT_STREQ(bmp::EncodeMessage(), "a pal4 file holds 16 colours; the picture has 17");
}

TEST(Version, TheLibraryIsTheHeadersVersion) {
  // Two decimal digits each for minor and patch, so 1.2.3 would be 10203. Either part reaching 100
  // would run into the one above it.
  EXPECT_EQ(bmp::Version(), ORLEVANE_VERSION_MAJOR * 10000u + ORLEVANE_VERSION_MINOR * 100u + ORLEVANE_VERSION_PATCH);
  EXPECT_EQ(std::string(ORLEVANE_VERSION_STRING), std::to_string(ORLEVANE_VERSION_MAJOR) + "." +
                                                      std::to_string(ORLEVANE_VERSION_MINOR) + "." +
                                                      std::to_string(ORLEVANE_VERSION_PATCH));
}

}  // namespace
