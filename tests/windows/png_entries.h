#pragma once

// The icon and cursor of PNG entries in tests/windows/data (README.md there): their
// pictures, made here, and how they were written. The Windows build has no libpng,
// so it loads the files as committed and compares them with these pictures; a test
// of the native build checks that the writer still makes those very bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <orlevane/bmp.h>

namespace orl::fixture {

inline constexpr const char* kPngIcon = "png-entries.ico";
inline constexpr const char* kPngCursor = "png-entries.cur";
// Written in this order, each a PNG stream.
inline constexpr int kPngSizes[] = {256, 40};

inline int HotspotX(int size) { return size / 3; }
inline int HotspotY(int size) { return size - 2; }

// RGBA8, top row first: smooth red and green ramps over blue squares of 8 pixels
// (so that the PNG streams stay small), alpha constant in each square, 0 in one of
// seven (a shape) and from 48 to 255 in the others.
inline std::vector<std::uint8_t> PngPicture(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      std::uint8_t* d = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + x) * 4];
      const int sx = x / 8, sy = y / 8;
      d[0] = static_cast<std::uint8_t>(x * 255 / (size - 1));
      d[1] = static_cast<std::uint8_t>(y * 255 / (size - 1));
      d[2] = (sx + sy) % 2 != 0 ? 200 : 60;
      d[3] = (sx + 2 * sy) % 7 == 0 ? 0 : static_cast<std::uint8_t>(48 + (sx * 37 + sy * 11) % 208);
    }
  return rgba;
}

// The file: kPngSizes' pictures as PNG entries, with HotspotX/Y for a cursor.
inline bmp::Status WritePngEntries(bool cursor, std::vector<std::uint8_t>& out) {
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<bmp::IconEntry> entries;
  for (const int size : kPngSizes) pictures.push_back(PngPicture(size));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    bmp::IconEntry e;
    e.pixels = pictures[i].data();
    e.width = e.height = kPngSizes[i];
    e.stride = e.width * 4;
    e.format = bmp::PixelFormat::Rgba8;
    e.kind = bmp::EntryKind::Png;
    e.hotspotX = HotspotX(e.width);
    e.hotspotY = HotspotY(e.height);
    entries.push_back(e);
  }
  return bmp::EncodeIconMemory(out, entries.data(), static_cast<std::uint32_t>(entries.size()), cursor);
}

}  // namespace orl::fixture
