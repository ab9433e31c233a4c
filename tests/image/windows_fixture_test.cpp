// The Windows suite's icon and cursor of PNG entries (tests/windows/data) are the
// bytes the writer makes now, and decode to the pictures that suite compares them
// with. ORLEVANE_WRITE_FIXTURES=1 writes them anew, after a change to the writer or
// to its PNG library:
//   ORLEVANE_WRITE_FIXTURES=1 build/tests/image/orlevane_image_tests --gtest_filter='WindowsFixtures.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include <orlevane/bmp.h>

#include "../windows/png_entries.h"
#include "icon_helpers.h"

namespace orl::test {
namespace {

TEST(WindowsFixtures, PngEntriesAreWhatTheWriterMakes) {
  if (ORLEVANE_WITH_PNG == 0) GTEST_SKIP() << "a build without libpng";
  for (const bool cursor : {false, true}) {
    const std::string path =
        std::string(ORLEVANE_WINDOWS_FIXTURES) + "/" + (cursor ? fixture::kPngCursor : fixture::kPngIcon);
    SCOPED_TRACE(path);
    Bytes made;
    ASSERT_EQ(fixture::WritePngEntries(cursor, made), bmp::Status::Ok);
    if (std::getenv("ORLEVANE_WRITE_FIXTURES") != nullptr) WriteFile(path, made);
    const Bytes committed = ReadFile(path);
    EXPECT_EQ(committed, made) << "the writer makes other bytes now: ORLEVANE_WRITE_FIXTURES=1 writes them anew";
    for (int i = 0; i < static_cast<int>(std::size(fixture::kPngSizes)); ++i) {
      SCOPED_TRACE(::testing::Message() << "entry " << i);
      const int size = fixture::kPngSizes[i];
      bmp::Info info;
      EXPECT_EQ(DecodeEntry(committed, i, &info), fixture::PngPicture(size));
      EXPECT_STREQ(info.kind, "png");
      EXPECT_EQ(info.width, size);
      EXPECT_EQ(info.hotspotX, cursor ? fixture::HotspotX(size) : 0);
      EXPECT_EQ(info.hotspotY, cursor ? fixture::HotspotY(size) : 0);
    }
  }
}

}  // namespace
}  // namespace orl::test
