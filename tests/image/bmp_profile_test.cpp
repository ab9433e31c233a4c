// LoadBMP on files with an embedded ICC profile (124-byte header, colour space
// "MBED"): the pixels are taken from the profile to sRGB under the rendering intent
// the header names, palette pictures through their palette; profiles that cannot
// be used leave the pixels as stored. The profiles are made with Little CMS; the
// expected colours come from the sRGB and CIELAB formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec_files.h"
#include "decode_helpers.h"

namespace orl::test {
namespace {

using bmp::Status;

// A linear light value in [0, 1] as an 8-bit sRGB value.
int EncodeSrgb(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(255 * v));
}

// The relative luminance of CIELAB lightness `l`.
double LuminanceOf(double l) { return l > 8 ? std::pow((l + 16) / 116, 3) : l / 903.3; }

// The stored colours, one row, as 0xRRGGBB.
const std::vector<std::uint32_t> kColours = {0x000000, 0xFFFFFF, 0x808080, 0xFF0000, 0x00FF00, 0x4080C0, 0x102030};

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 255); }

std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// Each channel through `f`.
std::vector<std::uint32_t> PerChannel(const std::function<int(int)>& f) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c : kColours) out.push_back(Rgb(f(Channel(c, 16)), f(Channel(c, 8)), f(Channel(c, 0))));
  return out;
}

// Under the linear profile (sRGB's primaries and white, linear channels) each
// channel is the sRGB encoding of its stored value.
std::vector<std::uint32_t> FromLinear() {
  return PerChannel([](int v) { return EncodeSrgb(v / 255.0); });
}

Bytes Row24() {
  Bytes row;
  for (std::uint32_t c : kColours) row.insert(row.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
  return PadRows({row});
}

// A 24-bit picture of one row of kColours under a 124-byte header.
BmpBuilder Rgb24File() {
  BmpBuilder b;
  b.headerSize = 124;
  b.width = static_cast<int>(kColours.size());
  b.height = 1;
  b.bitCount = 24;
  b.pixels = Row24();
  return b;
}

// The same picture through an 8-bit palette.
BmpBuilder Indexed8File() {
  BmpBuilder b = Rgb24File();
  b.bitCount = 8;
  b.palette = kColours;
  b.clrUsed = static_cast<std::uint32_t>(kColours.size());
  Bytes row;
  for (std::size_t i = 0; i < kColours.size(); ++i) row.push_back(static_cast<std::uint8_t>(i));
  b.pixels = PadRows({row});
  return b;
}

struct ProfileCase {
  std::string name;
  Bytes file;
  std::vector<std::uint32_t> expected;
  int tolerance = 1;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

int MaxDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) most = std::max(most, std::abs(Channel(a[i], shift) - Channel(b[i], shift)));
  return most;
}

Bytes Padded(Bytes profile, std::size_t size) {
  profile.resize(size, 0);
  return profile;
}

Bytes GreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  const Bytes profile = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  cmsFreeToneCurve(linear);
  return profile;
}

// A device link from the linear profile to sRGB: RGB on both sides, but no
// description of the pixels' colours.
Bytes LinkProfile() {
  cmsHPROFILE linear = RgbProfile(kD65, 1.0);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(linear, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsHPROFILE link = cmsTransform2DeviceLink(transform, 4.3, 0);
  cmsDeleteTransform(transform);
  cmsCloseProfile(linear);
  cmsCloseProfile(srgb);
  return SaveProfile(link);
}

// The linear profile as a printer's (output class): RGB still, and converted.
Bytes PrinterProfile() {
  cmsHPROFILE profile = RgbProfile(kD65, 1.0);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  return SaveProfile(profile);
}

std::vector<ProfileCase> ProfileCases() {
  const Bytes linear = LinearProfile();
  const Bytes rgb24 = Rgb24File().Build();
  std::vector<ProfileCase> cases = {
      {"SrgbProfileKeepsThePixels", WithProfile(rgb24, SaveProfile(cmsCreate_sRGBProfile())), kColours},
      {"LinearProfile", WithProfile(rgb24, linear), FromLinear(), 2},
      {"LinearProfileThroughThePalette", WithProfile(Indexed8File().Build(), linear), FromLinear(), 2},
      {"PrinterClassProfile", WithProfile(rgb24, PrinterProfile()), FromLinear(), 2},
      {"ProfileOfFourMiB", WithProfile(rgb24, Padded(linear, std::size_t{4} << 20)), FromLinear(), 2},
      // Profiles that are not used: the pixels are taken as sRGB.
      {"LinkedProfileIsNotOpened", WithProfile(rgb24, linear, 4, kProfileLinked), kColours},
      {"SrgbColourSpace", WithProfile(rgb24, linear, 4, 0x73524742), kColours},
      {"CalibratedColourSpace", WithProfile(rgb24, linear, 4, 0), kColours},
      {"ProfileOverFourMiB", WithProfile(rgb24, Padded(linear, (std::size_t{4} << 20) + 1)), kColours},
      {"ProfileThatIsNoProfile", WithProfile(rgb24, Bytes(600, 0x5C)), kColours},
      {"ProfileCutShort", WithProfile(rgb24, Cut(linear, linear.size() / 2)), kColours},
      {"GreyProfile", WithProfile(rgb24, GreyProfile()), kColours},
      {"LabProfile", WithProfile(rgb24, SaveProfile(cmsCreateLab4Profile(nullptr))), kColours},
      {"DeviceLinkProfile", WithProfile(rgb24, LinkProfile()), kColours},
  };
  {
    // The size reaches one byte past the end of the file.
    Bytes file = WithProfile(rgb24, linear);
    PutU32(file, 14 + 116, static_cast<std::uint32_t>(linear.size() + 1));
    cases.push_back({"ProfilePastTheEnd", file, kColours});
    PutU32(file, 14 + 116, static_cast<std::uint32_t>(linear.size()));
    PutU32(file, 14 + 112, 0xFFFFFFF0);
    cases.push_back({"ProfileOffsetPastTheEnd", file, kColours});
  }
  {
    // A 108-byte header has the colour space but no profile fields.
    BmpBuilder b = Rgb24File();
    b.headerSize = 108;
    Bytes file = b.Build();
    PutU32(file, 14 + 56, kProfileEmbedded);
    file.insert(file.end(), linear.begin(), linear.end());
    cases.push_back({"MbedInA108ByteHeader", file, kColours});
  }
#if ORLEVANE_WITH_PNG
  {
    // Pixels from a PNG stream are converted as well.
    Rgba image{static_cast<int>(kColours.size()), 1, {}};
    for (std::uint32_t c : kColours)
      image.pixels.insert(image.pixels.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
    Bytes file = EmbeddedFile(5, image.width, 1, EncodePng(image), 124).Build();
    cases.push_back({"LinearProfileOverAPngStream", WithProfile(file, linear), FromLinear(), 2});
  }
#endif
  return cases;
}

class Profiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profiles, ConvertOrKeepThePixels) {
  const ProfileCase& c = GetParam();
  ASSERT_GT(c.file.size(), 14u + 124u);
  for (const bool flip : {false, true}) {
    const Decoded d = Load(c.file, flip);
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.rgb.size(), c.expected.size());
    EXPECT_LE(MaxDifference(d.rgb, c.expected), c.tolerance);
    EXPECT_TRUE(d.opaque);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Profiles, ::testing::ValuesIn(ProfileCases()),
                         [](const auto& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// Rendering intents, through IntentProfile's three tables and its white point of
// illuminant A, which only the absolute intent carries over.

// A grey of stored value v under the table of `gamma`, as sRGB.
int GreyUnder(double gamma, int v) { return EncodeSrgb(LuminanceOf(100 * std::pow(v / 255.0, gamma))); }

struct IntentCase {
  std::uint32_t intent;  // bV5Intent
  double gamma;          // the table it selects
};

void PrintTo(const IntentCase& c, std::ostream* os) { *os << "intent " << c.intent; }

class Intents : public ::testing::TestWithParam<IntentCase> {};

TEST_P(Intents, SelectTheirTable) {
  const IntentCase& c = GetParam();
  const Decoded d = Load(WithProfile(Rgb24File().Build(), IntentProfile(), c.intent));
  ASSERT_EQ(d.result, 1);
  for (std::size_t i = 0; i < kColours.size(); ++i) {
    const int stored = Channel(kColours[i], 8);
    if (kColours[i] != Rgb(stored, stored, stored) || stored == 255) continue;  // greys below white
    SCOPED_TRACE("stored grey " + std::to_string(stored));
    const int expected = GreyUnder(c.gamma, stored);
    // Little CMS samples the whole chain into one table: a few levels off at most.
    for (int shift = 0; shift < 24; shift += 8) EXPECT_NEAR(Channel(d.rgb[i], shift), expected, 4);
  }
  // Relative: the profile's white is sRGB's white.
  EXPECT_EQ(d.rgb[1], 0xFFFFFFu);
}

// LCS_GM_BUSINESS 1 is saturation, LCS_GM_GRAPHICS 2 relative colorimetric,
// LCS_GM_IMAGES 4 perceptual; any other value is taken as perceptual.
INSTANTIATE_TEST_SUITE_P(Cases, Intents,
                         ::testing::Values(IntentCase{1, kSaturationGamma}, IntentCase{2, kColorimetricGamma},
                                           IntentCase{4, kPerceptualGamma}, IntentCase{0, kPerceptualGamma},
                                           IntentCase{3, kPerceptualGamma}, IntentCase{16, kPerceptualGamma}),
                         [](const auto& p) { return "Intent" + std::to_string(p.param.intent); });

// LCS_GM_ABS_COLORIMETRIC 8: the colorimetric table, and the white of illuminant A
// comes out as the yellowish white it is under sRGB's D65.
TEST(Intents, AbsoluteKeepsTheProfilesWhite) {
  const Decoded d = Load(WithProfile(Rgb24File().Build(), IntentProfile(), 8));
  ASSERT_EQ(d.result, 1);
  const std::uint32_t white = d.rgb[1];
  EXPECT_EQ(Channel(white, 16), 255);
  EXPECT_LT(Channel(white, 0), 200);
  EXPECT_GT(Channel(white, 16) - Channel(white, 8), 10);
}

// The file's alpha goes through the conversion unchanged, through the chain itself
// (a small picture) and through the table sampled from it (a large one).
TEST(ProfileAlpha, StaysAsTheFileHasIt) {
  for (const int side : {2, 80}) {
    BmpBuilder b;
    b.headerSize = 124;
    b.width = b.height = side;
    b.bitCount = 32;
    b.compression = 3;
    b.masks[0] = 0x00FF0000, b.masks[1] = 0x0000FF00, b.masks[2] = 0x000000FF, b.masks[3] = 0xFF000000;
    for (int i = 0; i < side * side; ++i) b.pixels.insert(b.pixels.end(), {0x40, 0x80, 0xC0, static_cast<std::uint8_t>(i)});
    const Bytes file = WithProfile(b.Build(), LinearProfile());
    bmp::DecodeOptions options;
    options.alpha = bmp::Alpha::Straight;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(bmp::Decode(file.data(), file.size(), &pixels, &w, &h, true, options), Status::Ok) << side;
    for (int i = 0; i < side * side; ++i) {
      const int x = i % side, y = i / side;  // stored rows bottom up, decoded top row first
      const unsigned char* p = pixels + 4 * ((side - 1 - y) * side + x);
      ASSERT_EQ(p[3], static_cast<unsigned char>(i)) << side << ": pixel " << i;
      ASSERT_NEAR(p[0], EncodeSrgb(0xC0 / 255.0), 2);  // converted as the linear profile says
    }
    delete[] pixels;
  }
}

}  // namespace
}  // namespace orl::test
