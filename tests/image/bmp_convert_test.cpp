// The row conversions against their definitions, at every instruction-set level
// this processor has: every width class, every alignment of the destination
// within a 64-byte line, with and without non-temporal stores, and nothing written
// outside the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "common/test_hooks.h"
#include "output/convert.h"

namespace orl::test {
namespace {

constexpr int kAllLevels = 1000;
const char* const kLevelNames[] = {"plain", "SSE2", "SSSE3", "AVX2", "AVX-512", "AVX-512 VBMI"};

// Each test runs its body at every level the processor has, then lifts the limit.
class ConvertLevels : public ::testing::Test {
 protected:
  void TearDown() override { bmp::LimitCpuLevel(kAllLevels); }

  template <typename Body>
  void AtEveryLevel(const Body& body) {
    int level = 0;
    for (; bmp::LimitCpuLevel(level) == level; ++level) {
      SCOPED_TRACE(kLevelNames[level]);
      body();
    }
    EXPECT_GE(level, 1);  // the plain loops at least
  }
};

// The definitions, one pixel at a time.
void Bgra8(const std::uint8_t* p, std::uint8_t* q) {
  const std::uint8_t v[4] = {p[2], p[1], p[0], p[3]};
  std::memcpy(q, v, 4);
}
void Rgb8(const std::uint8_t* p, std::uint8_t* q) { std::memcpy(q, p, 3); }
void Bgr8(const std::uint8_t* p, std::uint8_t* q) {
  const std::uint8_t v[3] = {p[2], p[1], p[0]};
  std::memcpy(q, v, 3);
}
void Grey8(const std::uint8_t* p, std::uint8_t* q) {
  *q = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
}
void Rgba16(const std::uint8_t* p, std::uint8_t* q) {
  for (int c = 0; c < 4; ++c) {
    const auto v = static_cast<std::uint16_t>(p[c] * 257);
    std::memcpy(q + 2 * c, &v, 2);
  }
}
void Copy(const std::uint8_t* p, std::uint8_t* q) { std::memcpy(q, p, 4); }

struct Case {
  const char* name;
  std::size_t bytes;  // a pixel, out
  std::function<void(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool stream)> convert;
  void (*reference)(const std::uint8_t* rgba, std::uint8_t* out);
};

const Case kCases[] = {
    {"BGRA8", 4, [](auto s, auto d, auto n, bool stream) { bmp::SwapRedBlue(s, d, n, stream); }, Bgra8},
    {"RGB8", 3, [](auto s, auto d, auto n, bool stream) { bmp::ToRgb8(s, d, n, false, stream); }, Rgb8},
    {"BGR8", 3, [](auto s, auto d, auto n, bool stream) { bmp::ToRgb8(s, d, n, true, stream); }, Bgr8},
    {"GREY8", 1, [](auto s, auto d, auto n, bool stream) { bmp::ToGrey8(s, d, n, stream); }, Grey8},
    {"RGBA16", 8, [](auto s, auto d, auto n, bool stream) { bmp::ToRgba16(s, d, n, stream); }, Rgba16},
    {"copy", 4, [](auto s, auto d, auto n, bool stream) { bmp::CopyRow(s, d, 4 * n, stream); }, Copy},
};

const std::size_t kWidths[] = {0, 1, 2, 3, 5, 15, 16, 17, 31, 33, 63, 64, 65, 100, 257, 1000, 4096};
constexpr std::uint8_t kGuard = 0xA5;

// RGBA8 pixels in which every value of each channel appears within any 256
// pixels in a row, in a different order for each channel.
std::vector<std::uint8_t> Varied(std::size_t n) {
  std::vector<std::uint8_t> rgba(4 * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 4; ++c)
      rgba[4 * i + c] = static_cast<std::uint8_t>(i * (2 * c + 1) + (i >> 8) * 7 + 61 * c);
  return rgba;
}

// A destination buffer of `bytes`, starting `offset` bytes past a 64-byte line,
// with a line of guard bytes on either side.
class Destination {
 public:
  Destination(std::size_t offset, std::size_t bytes)
      : offset_(offset), bytes_(bytes), block_(offset + bytes + 192, kGuard) {
    const auto address = reinterpret_cast<std::uintptr_t>(block_.data());
    start_ = block_.data() + ((64 - (address & 63)) & 63) + 64;
  }
  std::uint8_t* Row() { return start_ + offset_; }
  // The bytes outside the row that are not guard bytes any more.
  std::size_t Overwritten() const {
    std::size_t wrong = 0;
    for (const std::uint8_t* p = block_.data(); p < block_.data() + block_.size(); ++p)
      if ((p < start_ + offset_ || p >= start_ + offset_ + bytes_) && *p != kGuard) ++wrong;
    return wrong;
  }

 private:
  std::size_t offset_, bytes_;
  std::vector<std::uint8_t> block_;
  std::uint8_t* start_;
};

TEST_F(ConvertLevels, EveryConversionMatchesItsDefinitionAtEveryWidthAndAlignment) {
  const std::vector<std::uint8_t> pattern = Varied(4096 + 64);
  AtEveryLevel([&] {
    int failures = 0;
    for (const Case& c : kCases) {
      for (std::size_t n : kWidths) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
          // The input ends where its allocation does; each offset its own pixels.
          const std::vector<std::uint8_t> in(pattern.begin() + 4 * offset, pattern.begin() + 4 * (offset + n));
          std::vector<std::uint8_t> expected(c.bytes * n);
          for (std::size_t x = 0; x < n; ++x) c.reference(&in[4 * x], &expected[c.bytes * x]);
          for (bool stream : {false, true}) {
            Destination out(offset, c.bytes * n);
            c.convert(in.data(), out.Row(), n, stream);
            const bool right = n == 0 || std::memcmp(out.Row(), expected.data(), expected.size()) == 0;
            const std::size_t outside = out.Overwritten();
            if ((!right || outside != 0) && ++failures <= 10)
              ADD_FAILURE() << c.name << ", " << n << " pixels at offset " << offset << (stream ? ", streaming" : "")
                            << ": " << (right ? "right" : "wrong") << ", " << outside << " bytes written outside";
          }
        }
      }
    }
  });
}

// The grey of every colour, each level's loops against the definition.
TEST_F(ConvertLevels, GreyIsExactForEveryColour) {
  std::vector<std::uint8_t> rgba(std::size_t{4} << 24), grey(std::size_t{1} << 24);
  for (std::uint32_t i = 0; i < (1u << 24); ++i) {
    std::memcpy(&rgba[4 * std::size_t{i}], &i, 3);
    rgba[4 * std::size_t{i} + 3] = static_cast<std::uint8_t>(i * 29);
  }
  AtEveryLevel([&] {
    std::fill(grey.begin(), grey.end(), 0);
    bmp::ToGrey8(rgba.data(), grey.data(), grey.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < grey.size(); ++i) {
      std::uint8_t want;
      Grey8(&rgba[4 * i], &want);
      wrong += grey[i] != want;
    }
    EXPECT_EQ(wrong, 0u);
  });
}

// The in-place forms: BGRA8 over the RGBA8 pixels, and RGBA16 from RGBA8 pixels at
// the start of a row of 8 bytes a pixel.
TEST_F(ConvertLevels, InPlaceConversionsMatchTheirDefinitions) {
  AtEveryLevel([&] {
    for (std::size_t n : kWidths) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> in = Varied(n);
      std::vector<std::uint8_t> swapped = in, wide(8 * n + 64, kGuard), expectSwapped(4 * n),
                                expectWide(8 * n + 64, kGuard);
      bmp::SwapRedBlue(swapped.data(), n);
      std::copy(in.begin(), in.end(), wide.begin());
      bmp::ToRgba16(wide.data(), n);
      for (std::size_t x = 0; x < n; ++x) {
        Bgra8(&in[4 * x], &expectSwapped[4 * x]);
        Rgba16(&in[4 * x], &expectWide[8 * x]);
      }
      EXPECT_EQ(swapped, expectSwapped);
      EXPECT_EQ(wide, expectWide);
    }
  });
}

}  // namespace
}  // namespace orl::test
