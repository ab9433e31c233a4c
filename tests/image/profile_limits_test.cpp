// Embedded profiles over the limits of what a profile may cost: more than 100
// tags, a multi-process element tag (D2B0) of more than 16 stages, a segmented
// curve of more than 64 segments. Each is ignored (the pixels as stored, as sRGB),
// and judged from its own bytes: Little CMS is never asked to open it, which the
// decoder's count of opened profiles shows. The same profile at the limit is
// opened and used. The profiles are made with Little CMS, all but the tag table of
// more than 100 entries, which it does not write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_hooks.h"
#include "output/profile.h"
#include "codec_files.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The linear profile (sRGB's primaries, linear channels) with a D2B0 tag of the
// stages `add` puts in a pipeline of 3 channels.
template <typename AddStages>
Bytes LinearWithD2B0(AddStages add) {
  cmsHPROFILE profile = RgbProfile(kD65, 1.0);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  add(lut);
  cmsWriteTag(profile, cmsSigDToB0Tag, lut);
  cmsPipelineFree(lut);
  return SaveProfile(profile);
}

// A chain of `stages` matrices, each a slight scale, so that the chain changes
// every colour it is given.
Bytes Stages(int stages) {
  return LinearWithD2B0([&](cmsPipeline* lut) {
    const cmsFloat64Number scale[9] = {0.98, 0, 0, 0, 0.98, 0, 0, 0, 0.98};
    for (int i = 0; i < stages; ++i)
      cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, scale, nullptr));
  });
}

// One curve set whose curves are each `segments` segments of (x)^2 (segment type
// 6: (a x + b)^gamma + c), evenly split over [0, 1].
Bytes Segments(int segments) {
  return LinearWithD2B0([&](cmsPipeline* lut) {
    std::vector<cmsCurveSegment> parts(static_cast<std::size_t>(segments));
    for (int i = 0; i < segments; ++i) {
      cmsCurveSegment& s = parts[static_cast<std::size_t>(i)];
      s = cmsCurveSegment{};
      s.x0 = i == 0 ? -1e22f : static_cast<float>(i) / static_cast<float>(segments);
      s.x1 = i == segments - 1 ? 1e22f : static_cast<float>(i + 1) / static_cast<float>(segments);
      s.Type = 6;
      s.Params[0] = 2.0;  // gamma
      s.Params[1] = 1.0;  // a
    }
    cmsToneCurve* curve = cmsBuildSegmentedToneCurve(nullptr, static_cast<cmsUInt32Number>(segments), parts.data());
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsFreeToneCurve(curve);
  });
}

// The linear profile with its tag table grown to `tags` entries: the entries
// added are private signatures that share the data of the first tag. The data
// behind the table moves down by the table's growth.
Bytes Tags(std::uint32_t tags) {
  const Bytes base = LinearProfile();
  const std::uint32_t count = Be32(base, 128);
  const std::size_t added = tags - count;
  const std::size_t tableEnd = 132 + 12 * std::size_t{count};
  const auto shift = static_cast<std::uint32_t>(12 * added);
  Bytes out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(tableEnd));
  PutBe32(out, 128, tags);
  for (std::size_t i = 0; i < count; ++i) PutBe32(out, 132 + 12 * i + 4, Be32(base, 132 + 12 * i + 4) + shift);
  for (std::size_t i = 0; i < added; ++i) {
    Bytes entry(12);
    PutBe32(entry, 0, 0x70763030 + static_cast<std::uint32_t>(i));  // "pv00", "pv01", ...
    PutBe32(entry, 4, Be32(base, 132 + 4) + shift);
    PutBe32(entry, 8, Be32(base, 132 + 8));
    out.insert(out.end(), entry.begin(), entry.end());
  }
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(tableEnd), base.end());
  PutBe32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

// A 24-bit picture of 7 x 3 colours that differ in every channel.
Bytes Picture() {
  BmpBuilder b;
  b.headerSize = 124;
  b.width = 7;
  b.height = 3;
  b.bitCount = 24;
  for (int y = 0; y < 3; ++y) {
    Bytes row;
    for (int x = 0; x < 7; ++x) row.insert(row.end(), {std::uint8_t(30 + x * 31), std::uint8_t(200 - y * 50), std::uint8_t(x * 17 + y * 60)});
    b.pixels.insert(b.pixels.end(), row.begin(), row.end());
    b.pixels.resize((b.pixels.size() + 3) / 4 * 4, 0);
  }
  return b.Build();
}

Bytes Pixels(const Bytes& file) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  const Status status = bmp::Decode(file.data(), file.size(), &pixels, &width, &height, false);
  Bytes out;
  if (status == Status::Ok) out.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
  delete[] pixels;
  return out;
}

struct LimitCase {
  std::string name;
  Bytes profile;
  bool used;  // at the limit: opened and applied; past it: neither
};

TEST(ProfileLimits, PastEachLimitTheProfileIsIgnoredWithoutBeingOpened) {
  const LimitCase cases[] = {
      {"100 tags", Tags(bmp::kMaxProfileTags), true},
      {"101 tags", Tags(bmp::kMaxProfileTags + 1), false},
      {"16 stages", Stages(int(bmp::kMaxProfileStages)), true},
      {"17 stages", Stages(int(bmp::kMaxProfileStages) + 1), false},
      {"64 segments", Segments(int(bmp::kMaxProfileCurveSegments)), true},
      {"65 segments", Segments(int(bmp::kMaxProfileCurveSegments) + 1), false},
  };
  const Bytes plain = Picture();
  const Bytes stored = Pixels(plain);
  ASSERT_FALSE(stored.empty());
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.profile.size(), 128u);
    const std::uint64_t opened = bmp::ProfilesOpened();
    const Bytes pixels = Pixels(WithProfile(plain, c.profile));
    ASSERT_EQ(pixels.size(), stored.size());
    EXPECT_EQ(bmp::ProfilesOpened() - opened, c.used ? 1u : 0u);
    if (c.used) {
      EXPECT_NE(pixels, stored) << "the profile at the limit changes no pixel";
    } else {
      EXPECT_EQ(pixels, stored);
    }
  }
}

}  // namespace
}  // namespace orl::test
