#pragma once

// What the tests of written icons and cursors share, beside the temporary folder of
// bmp_builder.h: the directory as written, an entry decoded by the decoder, and
// pictures in every format for a list of sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

#include "bmp_builder.h"
#include "encode_helpers.h"

namespace orl::test {

using Bytes = std::vector<std::uint8_t>;

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// One record of an icon's directory, as stored.
struct DirectoryEntry {
  unsigned width, height, colours, reserved, planes, bits;
  std::uint32_t size, offset;
};

inline std::vector<DirectoryEntry> Directory(const Bytes& f) {
  std::vector<DirectoryEntry> out;
  const unsigned count = U16At(f, 4);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
    if (f.size() < at + 16) break;
    out.push_back({f[at], f[at + 1], f[at + 2], f[at + 3], U16At(f, at + 4), U16At(f, at + 6), U32At(f, at + 8),
                   U32At(f, at + 12)});
  }
  return out;
}

// Picture `index` of the file (an icon's entry, an animated cursor's step) as RGBA8
// with its alpha, top row first, and its description; empty on a failure.
inline Bytes DecodeEntry(const Bytes& file, int index, bmp::Info* info = nullptr) {
  bmp::Decoder decoder = bmp::Decoder::OpenMemory(file.data(), file.size());
  bmp::Info i;
  if (decoder.ReadImageInfo(index, i) != bmp::Status::Ok) return {};
  Bytes out(static_cast<std::size_t>(i.width) * i.height * 4);
  bmp::DecodeOptions options;
  options.alpha = bmp::Alpha::Straight;
  options.topRowFirst = true;
  options.imageIndex = index;
  if (decoder.Decode(options, out.data(), static_cast<std::ptrdiff_t>(i.width) * 4, out.size()) != bmp::Status::Ok)
    return {};
  if (info != nullptr) *info = i;
  return out;
}

// Pictures of the given sizes in `format`, each an entry of `kind`.
struct Entries {
  std::vector<Input> inputs;
  std::vector<bmp::IconEntry> entries;
};

inline Entries MakeEntries(const std::vector<std::pair<int, int>>& sizes, PixelFormat format, bmp::EntryKind kind,
                           bool translucent) {
  Entries e;
  e.inputs.reserve(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    e.inputs.push_back(MakeInput(Pattern(w, h, 300, translucent, static_cast<unsigned>(i) + 3), format, i % 2 == 1));
    bmp::IconEntry entry;
    entry.pixels = e.inputs.back().pixels;
    entry.stride = e.inputs.back().stride;
    entry.width = w;
    entry.height = h;
    entry.format = format;
    entry.kind = kind;
    entry.hotspotX = static_cast<std::int32_t>(i) % w;
    entry.hotspotY = h - 1;
    e.entries.push_back(entry);
  }
  return e;
}

}  // namespace orl::test
