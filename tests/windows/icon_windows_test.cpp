// Windows itself reads the icons and cursors we write: each entry loaded from its
// file with LoadImageW at its own size, its hotspot and AND mask from GetIconInfo,
// and its pixels and alpha from DrawIconEx onto a black and a white background
// (under Wine in the Windows suite). BMP entries are written here; PNG entries come
// from files the native build wrote (png_entries.h).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orlevane/bmp.h>

#include "png_entries.h"

namespace {

using orl::bmp::EntryKind;
using orl::bmp::IconEntry;
using orl::bmp::PixelFormat;
using orl::bmp::Status;

// A picture of RGBA8, top row first, whose alpha has both 0 and 255 and values
// between them, or none but 255.
struct Picture {
  int size;
  std::vector<std::uint8_t> rgba;
};

Picture Make(int size, bool translucent) {
  Picture p{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      std::uint8_t* d = &p.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      d[0] = static_cast<std::uint8_t>(x * 255 / size);
      d[1] = static_cast<std::uint8_t>(y * 255 / size);
      d[2] = static_cast<std::uint8_t>((x + y) * 7);
      const bool hole = (x / 4 + y / 4) % 3 == 0;  // a shape the mask must give
      d[3] = !translucent ? 255 : hole ? 0 : static_cast<std::uint8_t>(64 + (x * 13 + y * 5) % 192);
    }
  return p;
}

class Dc {
 public:
  explicit Dc(int size) : size_(size) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Dc() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;
  bool Ok() const { return bits_ != nullptr; }
  // The icon drawn over a background of `value` in every byte: blue, green, red, x.
  std::vector<std::uint8_t> Draw(HICON icon, std::uint8_t value) {
    const std::size_t n = static_cast<std::size_t>(size_) * size_ * 4;
    std::memset(bits_, value, n);
    DrawIconEx(dc_, 0, 0, icon, size_, size_, 0, nullptr, DI_NORMAL);
    GdiFlush();
    const auto* p = static_cast<const std::uint8_t*>(bits_);
    return std::vector<std::uint8_t>(p, p + n);
  }

 private:
  int size_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// The mask bitmap's rows, top row first: a bit a pixel, rows of 4-byte multiples.
std::vector<std::uint8_t> MaskBits(HBITMAP mask, int size) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } bi{};
  bi.header.biSize = sizeof bi.header;
  bi.header.biWidth = size;
  bi.header.biHeight = -size;
  bi.header.biPlanes = 1;
  bi.header.biBitCount = 1;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>((size + 31) / 32 * 4) * size);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, mask, 0, static_cast<UINT>(size), bits.data(),
                             reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != size) bits.clear();
  return bits;
}

std::filesystem::path Folder() {
  const auto path = std::filesystem::temp_directory_path() / ("orlevane-windows-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(path);
  return path;
}

// Loads the entry of `p.size` pixels from `file` and compares what Windows sees
// with `p`: the hotspot for a cursor, the AND mask where `mask` (BMP entries: set
// exactly where alpha is 0), the pixels drawn over black and over white.
void CheckEntry(const std::filesystem::path& file, bool cursor, const Picture& p, bool mask, int hotspotX,
                int hotspotY) {
  SCOPED_TRACE(::testing::Message() << file.filename().string() << ", " << p.size << " pixels");
  HANDLE loaded = LoadImageW(nullptr, file.wstring().c_str(), cursor ? IMAGE_CURSOR : IMAGE_ICON, p.size, p.size,
                             LR_LOADFROMFILE);
  ASSERT_NE(loaded, nullptr) << "LoadImageW failed: " << GetLastError();
  const auto icon = static_cast<HICON>(loaded);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_EQ(info.fIcon, cursor ? FALSE : TRUE);
  if (cursor) {
    EXPECT_EQ(info.xHotspot, static_cast<DWORD>(hotspotX));
    EXPECT_EQ(info.yHotspot, static_cast<DWORD>(hotspotY));
  }
  if (mask) {
    const std::vector<std::uint8_t> bits = MaskBits(info.hbmMask, p.size);
    ASSERT_FALSE(bits.empty());
    const std::size_t maskStride = static_cast<std::size_t>((p.size + 31) / 32 * 4);
    for (int y = 0; y < p.size; ++y)
      for (int x = 0; x < p.size; ++x) {
        const bool bit = (bits[maskStride * y + x / 8] >> (7 - x % 8) & 1) != 0;
        ASSERT_EQ(bit, p.rgba[(static_cast<std::size_t>(y) * p.size + x) * 4 + 3] == 0) << x << ", " << y;
      }
  }
  // The pixels over black give colour x alpha; over white also 255 - alpha.
  Dc dc(p.size);
  ASSERT_TRUE(dc.Ok());
  const std::vector<std::uint8_t> black = dc.Draw(icon, 0), white = dc.Draw(icon, 255);
  for (std::size_t i = 0; i < black.size(); i += 4) {
    const std::uint8_t* s = &p.rgba[i];
    const int a = s[3];
    const int seen = 255 - (white[i + 1] - black[i + 1]);
    ASSERT_LE(std::abs(seen - a), 2) << "alpha of pixel " << i / 4;
    for (int c = 0; c < 3; ++c) {
      const int expected = (s[2 - c] * a + 127) / 255;  // the bitmap holds blue, green, red
      ASSERT_LE(std::abs(black[i + c] - expected), 2) << "channel " << c << " of pixel " << i / 4;
    }
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (cursor)
    DestroyCursor(icon);
  else
    DestroyIcon(icon);
}

// Each entry of a file of translucent 16, 32 and 48 and opaque (24-bit) 40 pixel
// entries, as an icon and as a cursor.
TEST(WindowsIcons, LoadImageAndDrawIconExSeeWhatWasWritten) {
  const std::filesystem::path folder = Folder();
  const Picture pictures[] = {Make(16, true), Make(32, true), Make(48, true), Make(40, false)};
  std::vector<IconEntry> entries;
  for (const Picture& p : pictures) {
    IconEntry e;
    e.pixels = p.rgba.data();
    e.stride = p.size * 4;
    e.width = e.height = p.size;
    e.format = PixelFormat::Rgba8;
    e.kind = EntryKind::Bmp;
    e.hotspotX = p.size / 3;
    e.hotspotY = p.size - 2;
    entries.push_back(e);
  }
  for (const bool cursor : {false, true}) {
    const std::filesystem::path file = folder / (cursor ? "pointer.cur" : "app.ico");
    ASSERT_EQ(orl::bmp::EncodeIconFile(file.string().c_str(), entries.data(), 4, cursor), Status::Ok);
    for (const Picture& p : pictures) CheckEntry(file, cursor, p, true, p.size / 3, p.size - 2);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// PNG entries, which this build cannot write (it has no libpng): the icon and cursor
// of 256 and 40 pixel entries the native writer made (tests/windows/data, beside
// this program), each entry loaded at its size and compared with its picture.
TEST(WindowsIcons, LoadImageAndDrawIconExSeePngEntries) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  const std::filesystem::path folder = std::filesystem::path(self).parent_path();
  for (const bool cursor : {false, true}) {
    const std::filesystem::path file = folder / (cursor ? orl::fixture::kPngCursor : orl::fixture::kPngIcon);
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file.string();
    for (const int size : orl::fixture::kPngSizes)
      CheckEntry(file, cursor, Picture{size, orl::fixture::PngPicture(size)}, false, orl::fixture::HotspotX(size),
                 orl::fixture::HotspotY(size));
  }
}

}  // namespace
