// Animated cursors made at test time: the steps with and without "seq " and "rate"
// (a frame shown twice), each step's frame, hotspot and display time, the same from
// memory, a file and a stream; damaged files refused with a reason; every cut of a
// file refused or read, never read outside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include "bmp_builder.h"
#include "icon_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

// Three cursor frames of different sizes and hotspots, each with a second, smaller
// entry that is not the default one.
struct Frames {
  std::vector<Bytes> files;
  std::vector<Bytes> pixels;  // the default (largest) entry's RGBA8
  std::vector<std::pair<int, int>> hotspots;
  std::vector<int> sizes;
};

Frames MakeFrames() {
  Frames f;
  for (int k = 0; k < 3; ++k) {
    const int size = 16 + 8 * k;
    Entries e = MakeEntries({{8, 8}, {size, size}}, PixelFormat::Rgba8, bmp::EntryKind::Bmp, true);
    e.entries[1].hotspotX = k + 1;
    e.entries[1].hotspotY = 2 * k;
    Bytes file;
    EXPECT_EQ(bmp::EncodeIconMemory(file, e.entries.data(), 2, true), Status::Ok);
    f.files.push_back(file);
    f.pixels.push_back(e.inputs[1].expected.px);
    f.hotspots.emplace_back(k + 1, 2 * k);
    f.sizes.push_back(size);
  }
  return f;
}

struct ReadStream {
  const Bytes* bytes;
  std::size_t at = 0;
  static std::size_t Read(void* user, void* into, std::size_t n) {
    auto* s = static_cast<ReadStream*>(user);
    n = std::min<std::size_t>({n, 7, s->bytes->size() - s->at});  // a few bytes at a time
    std::memcpy(into, s->bytes->data() + s->at, n);
    s->at += n;
    return n;
  }
};

// Each step of the file from memory, from a file and from a stream: its frame's
// default entry, hotspot and time.
void CheckSteps(const Bytes& file, const Frames& frames, const std::vector<std::uint32_t>& shows,
                const std::vector<std::uint32_t>& delays) {
  TempFolder folder("icons");
  const std::string path = folder.File("busy.ani");
  WriteFile(path, file);
  for (int source = 0; source < 3; ++source) {
    for (std::size_t step = 0; step < shows.size(); ++step) {
      SCOPED_TRACE(::testing::Message() << "source " << source << " step " << step);
      ReadStream stream{&file};
      bmp::Decoder d = source == 0   ? bmp::Decoder::OpenMemory(file.data(), file.size())
                       : source == 1 ? bmp::Decoder::OpenFile(path.c_str())
                                     : bmp::Decoder::OpenStream(ReadStream::Read, &stream);
      bmp::Info info;
      ASSERT_EQ(d.ReadImageInfo(static_cast<int>(step), info), Status::Ok) << d.Message();
      const std::uint32_t frame = shows[step];
      EXPECT_STREQ(info.container, "ani");
      EXPECT_EQ(info.images, shows.size());
      EXPECT_EQ(info.width, frames.sizes[frame]);
      EXPECT_EQ(info.hotspotX, frames.hotspots[frame].first);
      EXPECT_EQ(info.hotspotY, frames.hotspots[frame].second);
      EXPECT_EQ(info.delayMs, delays[step]);
      Bytes rgba(frames.pixels[frame].size());
      bmp::DecodeOptions options;
      options.alpha = bmp::Alpha::Straight;
      options.topRowFirst = true;
      options.imageIndex = static_cast<int>(step);
      ASSERT_EQ(d.Decode(options, rgba.data(), info.width * 4, rgba.size()), Status::Ok) << d.Message();
      EXPECT_EQ(rgba, frames.pixels[frame]);
    }
  }
}

TEST(Ani, StepsWithSequenceAndRates) {
  const Frames frames = MakeFrames();
  AniParts parts;
  parts.frames = frames.files;
  parts.withSeq = parts.withRate = true;
  parts.seq = {0, 2, 1, 2};  // frame 2 shown twice
  parts.rate = {6, 12, 1, 60};
  CheckSteps(AniFileOf(parts), frames, parts.seq, {100, 200, 17, 1000});
}

TEST(Ani, EachFrameAStepAtTheHeadersRate) {
  const Frames frames = MakeFrames();
  AniParts parts;
  parts.frames = frames.files;
  parts.jiffies = 7;  // 116.7 ms
  const Bytes file = AniFileOf(parts);
  CheckSteps(file, frames, {0, 1, 2}, {117, 117, 117});

  // Step 0 by default; no step past the last; the C description has the time.
  bmp::Info info;
  EXPECT_FALSE(DecodeEntry(file, -1, &info).empty());
  EXPECT_EQ(info.width, 16);
  bmp::Decoder d = bmp::Decoder::OpenMemory(file.data(), file.size());
  EXPECT_EQ(d.ReadImageInfo(3, info), Status::InvalidArgument);
  orl_bmp_decoder* c = orl_bmp_open_memory(file.data(), file.size());
  orl_bmp_info ci;
  ASSERT_EQ(orl_bmp_read_image_info(c, 2, &ci), ORL_BMP_OK);
  EXPECT_EQ(ci.delay_ms, 117u);
  EXPECT_STREQ(ci.container, "ani");
  orl_bmp_close(c);
  // Every other container says 0.
  EXPECT_FALSE(DecodeEntry(frames.files[0], -1, &info).empty());
  EXPECT_EQ(info.delayMs, 0u);
}

TEST(Ani, DamagedFilesAreRefusedWithAReason) {
  const Frames frames = MakeFrames();
  AniParts good;
  good.frames = frames.files;
  good.withSeq = good.withRate = true;
  good.seq = {0, 1, 2};
  good.rate = {5, 5, 5};
  struct Case {
    const char* name;
    Bytes file;
    Status status;
    const char* reason;
  };
  const auto with = [&](auto change) {
    AniParts p = good;
    change(p);
    return AniFileOf(p);
  };
  Bytes longRiff = AniFileOf(good);
  longRiff[4] = static_cast<std::uint8_t>(longRiff[4] + 2);
  Bytes longChunk = AniFileOf(good);
  const std::size_t anih = 12 + 8 + 16;  // after the title list
  longChunk[anih + 7] = 0x10;  // the size's high byte
  Bytes bmpFrame = BmpBuilder().Build();
  const Case cases[] = {
      {"RIFF past the end", longRiff, Status::Truncated, "passes the end of the"},
      {"chunk past the end", longChunk, Status::Truncated, "'anih' chunk"},
      {"cut short", Cut(AniFileOf(good), AniFileOf(good).size() - 3), Status::Truncated, "passes the end"},
      {"seq past the frames", with([](AniParts& p) { p.seq[1] = 3; }), Status::BadHeader, "step 1 shows frame 3 of 3"},
      {"anih frames", with([](AniParts& p) { p.headerFrames = 4; }), Status::BadHeader, "says 4 frames"},
      {"anih steps", with([](AniParts& p) { p.headerSteps = 2; }), Status::BadHeader, "says 2 steps"},
      {"anih size", with([](AniParts& p) { p.anihSize = 32; }), Status::BadHeader, "36"},
      {"rates for other steps", with([](AniParts& p) { p.rate.pop_back(); }), Status::BadHeader, "'rate'"},
      {"empty seq", with([](AniParts& p) { p.seq.clear(), p.rate.clear(); }), Status::BadHeader, "no steps"},
      {"no frames", with([](AniParts& p) { p.frames.clear(), p.withSeq = p.withRate = false; }), Status::BadHeader,
       "no frames"},
      {"a BMP frame", with([&](AniParts& p) { p.frames[1] = bmpFrame; }), Status::BadHeader,
       "frame 1 of the animated cursor is not an icon"},
      {"a damaged frame", with([&](AniParts& p) { p.frames[2].resize(30); }), Status::Truncated, "passes the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::Decoder d = bmp::Decoder::OpenMemory(c.file.data(), c.file.size());
    bmp::Info info;
    EXPECT_EQ(d.ReadInfo(info), c.status);
    EXPECT_NE(std::string(d.Message()).find(c.reason), std::string::npos) << d.Message();
  }
}

// A million steps of one frame: the steps cost their bytes, each is read on its own.
TEST(Ani, AMillionStepsOfOneFrame) {
  const Frames frames = MakeFrames();
  AniParts parts;
  parts.frames = {frames.files[2]};
  parts.withSeq = true;
  parts.seq.assign(1000000, 0);
  const Bytes file = AniFileOf(parts);
  bmp::Info info;
  EXPECT_EQ(DecodeEntry(file, 999999, &info), frames.pixels[2]);
  EXPECT_EQ(info.images, 1000000u);
  EXPECT_EQ(info.delayMs, 167u);
}

// Every cut of a file, and every byte of its headers changed, is read or refused;
// the address sanitizer build sees any read outside the bytes.
TEST(Ani, EveryCutIsReadOrRefused) {
  const Frames frames = MakeFrames();
  AniParts parts;
  parts.frames = {frames.files[0], frames.files[1]};
  parts.withSeq = true;
  parts.seq = {1, 0};
  const Bytes file = AniFileOf(parts);
  for (std::size_t size = 0; size < file.size(); ++size) {
    const Bytes cut = Cut(file, size);
    bmp::Decoder d = bmp::Decoder::OpenMemory(cut.data(), cut.size());
    bmp::Info info;
    const Status s = d.ReadInfo(info);
    ASSERT_NE(s, Status::Ok) << size;  // the RIFF size says more
    ASSERT_STRNE(d.Message(), "") << size;
  }
  Bytes changed = file;
  for (std::size_t at = 0; at < 120; ++at) {
    for (const int value : {0x00, 0x01, 0x7F, 0xFF}) {
      changed[at] = static_cast<std::uint8_t>(value);
      Bytes rgba(32 * 32 * 4);
      bmp::Decoder d = bmp::Decoder::OpenMemory(changed.data(), changed.size());
      bmp::Info info;
      if (d.ReadInfo(info) == Status::Ok && info.width <= 32 && info.height <= 32) {
        bmp::DecodeOptions options;
        options.alpha = bmp::Alpha::Straight;
        (void)d.Decode(options, rgba.data(), info.width * 4, rgba.size());
      }
      changed[at] = file[at];
    }
  }
}

}  // namespace
}  // namespace orl::test
