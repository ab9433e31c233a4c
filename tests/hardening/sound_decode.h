#pragma once

// What must hold for every input, however damaged: the dimensions-only query and
// both row orders agree. A decode gives 0 or 1 (the query 0 or -1); on 0 nothing is
// allocated and no output is written; on 1 the query gave -1 and the same size, the
// two row orders hold the same rows in opposite order, and every alpha byte is 255.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orl::test {

// `decode(pixels, width, height, flip)` answers as LoadBMP does. Returns the result
// of the decode with `flip` false, or of the query alone for a picture of more than
// `maxPixels` pixels, which is not decoded.
template <typename DecodeFn>
int ExpectSoundDecode(DecodeFn decode, std::uint64_t maxPixels = UINT64_MAX) {
  constexpr int kUnset = -7;
  int width = kUnset, height = kUnset;
  const int query = decode(nullptr, &width, &height, false);
  EXPECT_TRUE(query == 0 || query == -1) << "query " << query;
  if (query == 0) {
    EXPECT_TRUE(width == kUnset && height == kUnset) << "a failed query wrote the size";
  } else if (width >= 0 && height >= 0 &&
             static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels) {
    return query;
  }

  struct Out {
    int result;
    unsigned char* pixels = nullptr;
    int width = kUnset;
    int height = kUnset;
  } out[2];
  for (int flip = 0; flip < 2; ++flip) {
    Out& o = out[flip];
    o.result = decode(&o.pixels, &o.width, &o.height, flip == 1);
    EXPECT_TRUE(o.result == 0 || o.result == 1) << "result " << o.result << ", flip " << flip;
    if (o.result != 1) {
      EXPECT_TRUE(o.pixels == nullptr && o.width == kUnset && o.height == kUnset) << "a failure wrote output";
    }
  }

  if (out[0].result == 1 && out[1].result == 1) {
    EXPECT_EQ(query, -1) << "decoded, but the query failed";
    EXPECT_TRUE(out[0].width == width && out[0].height == height && out[1].width == width &&
                out[1].height == height)
        << "the query and the decodes disagree on the size";
    if (out[0].pixels != nullptr && out[1].pixels != nullptr && out[0].width == out[1].width &&
        out[0].height == out[1].height && out[0].width >= 0 && out[0].height >= 0) {
      const std::size_t rowSize = static_cast<std::size_t>(out[0].width) * 4;
      const std::size_t rows = static_cast<std::size_t>(out[0].height);
      bool reversed = true;
      for (std::size_t y = 0; rowSize > 0 && y < rows && reversed; ++y)
        reversed = std::memcmp(out[0].pixels + y * rowSize, out[1].pixels + (rows - 1 - y) * rowSize, rowSize) == 0;
      EXPECT_TRUE(reversed) << "flip does not just reverse the rows";
      bool opaque = true;
      for (std::size_t i = 3; i < rowSize * rows && opaque; i += 4) opaque = out[0].pixels[i] == 255;
      EXPECT_TRUE(opaque) << "a pixel's alpha is not 255";
    } else {
      ADD_FAILURE() << "decoded without a block or with different sizes";
    }
  } else {
    EXPECT_EQ(out[0].result, out[1].result) << "the row order changes the result";
  }
  delete[] out[0].pixels;
  delete[] out[1].pixels;
  return out[0].result;
}

}  // namespace orl::test
