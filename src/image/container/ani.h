#pragma once

// Animated cursors: a RIFF file of form "ACON" whose frames are each an icon or a
// cursor file, shown in a sequence of steps, each for its own time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bmp_container.h"
#include "bmp_source.h"

namespace orl::bmp {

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
