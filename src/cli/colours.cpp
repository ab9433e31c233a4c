// A file's palette entries and the count of distinct colours of its picture.

#include "colours.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "describe.h"

namespace orl::cli {
namespace {

// Every pixel as one number (its channels side by side), sorted, then the runs counted.
template <typename Key>
std::uint64_t CountKeys(const Picture& picture, std::size_t pixelBytes) {
  // One key per pixel, so the vector takes width times height keys beside the picture itself; rows
  // are found through Stride(), which need not equal width times pixelBytes.
  std::vector<Key> keys(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.pixels.data() + picture.Stride() * static_cast<std::size_t>(y);
    Key* out = keys.data() + static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < picture.width; ++x) {
      // Starts at zero because a three-byte pixel fills only part of a four-byte key: the byte
      // left over must be equal in all keys, or equal colours would count as different.
      Key key = 0;
      std::memcpy(&key, row + static_cast<std::size_t>(x) * pixelBytes, pixelBytes);
      out[x] = key;
    }
  }
  // unique drops only equal neighbours, hence the sort: keys 7, 3, 7 become 3, 7, 7, and two are
  // left. No pixels give 0.
  std::sort(keys.begin(), keys.end());
  return static_cast<std::uint64_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

}  // namespace

std::uint64_t CountColours(const Picture& picture) {
  switch (picture.format) {
    case orl::bmp::PixelFormat::Rgb8: return CountKeys<std::uint32_t>(picture, 3);
    case orl::bmp::PixelFormat::Rgba16: return CountKeys<std::uint64_t>(picture, 8);
    default: return CountKeys<std::uint32_t>(picture, 4);
  }
}

Outcome AddColourCount(const std::string& path, const ReadOptions& read, ordered_json& fields, std::string& block) {
  if (path == "-") return {Status::InvalidArgument, "--colours reads the file a second time: not standard input"};
  ReadOptions options = read;
  // The widest key CountColours uses; pixels of three or four bytes need only half of it.
  options.writerBytesPerPixel = 8;  // the sorted keys
  Picture picture;
  Outcome outcome = ReadPicture(path, options, picture);
  if (!outcome.ok()) return outcome;
  const std::uint64_t count = CountColours(picture);
  fields["colours"] = count;
  block += FieldLine("  ", "colours", std::to_string(count));
  return {};
}

void AddPalette(const std::vector<std::uint8_t>& rgba, ordered_json& fields, std::string& block) {
  ordered_json list = ordered_json::array();
  block += FieldLine("  ", "palette list", rgba.empty() ? "none" : "index: red green blue alpha");
  // Four bytes make an entry and an incomplete last group is left out: 10 bytes give entries 0 and
  // 1. An empty palette still sets an empty list.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    list.push_back({rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
    char line[64];
    std::snprintf(line, sizeof line, "    %5zu: %3u %3u %3u %3u\n", i / 4, rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
    block += line;
  }
  fields["palette"] = list;
}

}  // namespace orl::cli
