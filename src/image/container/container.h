#pragma once

// The files a BMP picture lives in besides a BMP file: a DIB without its file header,
// icons and cursors, whose directory lists pictures that are each a DIB followed by
// an AND mask, or a PNG stream, and animated cursors, whose frames are each an icon
// or cursor file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <orlevane/bmp.h>

#include "decode/header.h"
#include "io/source.h"

namespace orl::bmp {

enum class Container : std::uint8_t { Bmp, Dib, Ico, Cur, Ani };

// A short static name: "bmp", "dib", "ico", "cur", "ani".
const char* ContainerName(Container container);

// What the first bytes say the file is. Anything not recognised is Bmp, so that the
// BMP parser gives its reason for refusing it.
Container Recognise(const std::uint8_t* head, std::size_t size);

// An icon's or cursor's directory, checked as a whole when it is opened: every
// entry lies inside the file, after the directory, and apart from every other. Its
// records are kept only once the file is known to hold the whole directory, so their
// memory is in proportion to the file.
class IconFile {
 public:
  // The directory's count is 16 bits.
  static constexpr int kMaxEntries = 65535;
  // Reserved 0, the type, the number of entries.
  static constexpr std::size_t kHeaderBytes = 6;

  // Reads the directory of the file `source` holds. A stream is read whole first,
  // to the end of its last entry: entries may lie in any order.
  Status Open(Source& source);
  bool Cursor() const { return cursor_; }
  int Count() const { return count_; }
  std::int32_t HotspotX(int index) const { return cursor_ ? entries_[index].planes : 0; }
  std::int32_t HotspotY(int index) const { return cursor_ ? entries_[index].bitCount : 0; }
  std::uint64_t Offset(int index) const { return entries_[index].offset; }
  // The entry's bytes as a source of their own.
  WindowSource Entry(int index);
  // Parses entry `index` (0 <= index < Count()).
  Status ParseEntry(int index, Parsed& parsed);
  // Truncated, naming the entry, when its picture passes the entry's end: the end
  // it states, or the bytes after it up to the next entry (bmp_icon_extent.cpp).
  Status CheckEnd(int index) const;
  // The entry decoded by default: the largest picture (most pixels, then most bits
  // a pixel) of those whose headers can be read; the first one at a tie. The
  // status of the first entry when none can be read.
  Status DefaultEntry(int& index);

 private:
  struct Record {
    std::uint32_t size = 0, offset = 0;
    std::uint16_t planes = 0, bitCount = 0;  // a cursor's hotspot
    // The bytes up to the next entry or the end of the file; those the entry is
    // read from (its size, or more where its picture needs more and they are
    // there); those its picture needs (0 where its headers cannot be read).
    std::uint64_t room = 0, extent = 0, needed = 0;
  };
  // Where entry `index` ends, from its picture's headers read from the bytes of
  // its room.
  void SettleExtent(int index, Parsed& scratch);
  Source* source_ = nullptr;
  std::unique_ptr<MemorySource> held_;  // a stream's bytes
  bool cursor_ = false;
  int count_ = 0;
  std::unique_ptr<Record[]> entries_;  // count_ of them, once the file holds the directory
  bool chosen_ = false;
  Status defaultStatus_ = Status::Ok;
  int default_ = 0;
};

// The AND mask of an icon's DIB, read before the pixels when the caller keeps alpha:
// alpha 0 where a bit is 1, 255 elsewhere. A 32-bit picture whose alpha is not 0
// everywhere keeps its own alpha and takes no mask.
class IconMask {
 public:
  // Reads what the picture needs; Active() says whether the mask applies.
  Status Prepare(Source& source, const Header& header);
  bool Active() const { return active_; }
  // A 32-bit picture whose alpha is not 0 everywhere: its fourth byte (or alpha mask)
  // is alpha in every pixel, known before the first row.
  bool OwnAlpha() const { return ownAlpha_; }
  // Stored row r of `width` pixels at `row`: RGBA8, or RGBA16 when `wide`.
  void Apply(std::uint8_t* row, int r, int width, bool wide) const;

 private:
  bool active_ = false;
  bool ownAlpha_ = false;
  std::size_t stride_ = 0;
  std::unique_ptr<std::uint8_t[]> bits_;  // stored row order, as the pixels; null: every bit 0
};

// The bytes from an icon entry's start that its DIB picture needs: at least its
// headers, palette, rows and, but in a 32-bit picture, its AND mask; at most those
// and the mask of a 32-bit picture too, when `room` holds it. Both 0 for a PNG
// stream, which is read as its size says.
struct EntryNeeds {
  std::uint64_t least = 0, most = 0;
};
EntryNeeds PictureNeeds(const Parsed& parsed, std::uint64_t room);

// Bytes of an icon's AND mask row, where the mask starts, and the bytes it takes
// (the last row's padding may be missing).
std::uint64_t IconMaskStride(const Header& header);
std::uint64_t IconMaskOffset(const Header& header);
std::uint64_t IconMaskBytes(const Header& header);
// Whether the mask shares bytes with the entry's embedded profile: it is then
// taken as absent.
bool IconMaskOverlapsProfile(const Header& header);

// A PNG stream that is an icon's entry: the size and bit depth from its header.
Status ParsePngEntry(const std::uint8_t* data, std::size_t size, std::uint64_t entrySize, std::uint64_t maxPixels,
                     Header& header);

// Whether the first bytes are those of a RIFF "ACON" file.
bool IsAniSignature(const std::uint8_t* head, std::size_t size);

// The file's chunks, checked as a whole when it is opened: the header agrees with
// the frames and the steps, every step names a frame, every frame is an icon or
// cursor whose directory is sound. One frame at a time is then opened as an icon.
class AniFile {
 public:
  // Reads the chunks of the file `source` holds; a stream is read whole first.
  Status Open(Source& source);
  int Steps() const { return static_cast<int>(steps_); }
  // The step's display time in milliseconds.
  std::uint32_t DelayMs(int step) const;
  // Opens the frame step `step` shows and parses its default (largest) entry.
  Status ParseStep(int step, Parsed& parsed);
  // Of the frame opened last: its icon directory, its default entry, that entry's
  // bytes as a source, and where they begin in the file.
  const IconFile& Frame() const { return *icon_; }
  int FrameEntry() const { return entry_; }
  WindowSource EntrySource() { return icon_->Entry(entry_); }
  std::uint64_t EntryOffset() const;

 private:
  struct Chunk {
    std::uint64_t offset = 0, size = 0;  // the chunk's data
  };
  Status ReadChunks(std::uint64_t end);
  Status ReadFrames(const Chunk& list);
  Status Check();
  std::uint32_t FrameOf(int step) const { return haveSeq_ ? seq_[static_cast<std::size_t>(step)] : static_cast<std::uint32_t>(step); }
  Status OpenFrame(std::uint32_t frame);

  Source* source_ = nullptr;
  std::unique_ptr<MemorySource> held_;  // a stream's bytes
  bool haveHeader_ = false;
  std::uint32_t headerFrames_ = 0, headerSteps_ = 0, jiffies_ = 0;
  std::vector<Chunk> frames_;
  std::vector<std::uint32_t> seq_, rate_;
  bool haveSeq_ = false, haveRate_ = false;
  std::uint32_t steps_ = 0;
  // The frame opened last, as an icon file over its chunk.
  std::uint32_t open_ = UINT32_MAX;
  std::unique_ptr<WindowSource> window_;
  std::unique_ptr<IconFile> icon_;
  int entry_ = 0;
};

}  // namespace orl::bmp
