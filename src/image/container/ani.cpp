// Animated cursors. The file is a RIFF chunk: "RIFF", its size, the form "ACON",
// then chunks of a four-byte name, a size and that many bytes (padded to an even
// length):
//   "anih"  36 bytes: its own size, the frames, the steps, width, height, bit count
//           and planes (unused: each frame says its own), the display time of a step
//           in jiffies (1/60 s), flags (1: the frames are icon or cursor files;
//           2: a "seq " chunk orders them)
//   "rate"  one display time a step, in jiffies (optional)
//   "seq "  the frame each step shows (optional; without it step k shows frame k)
//   "LIST"  of type "fram": one "icon" chunk a frame, each an icon or cursor file
// Other chunks ("LIST" of type "INFO": a title and an author) are skipped.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_cursor.h"
#include "common/reason.h"
#include "container/container.h"

namespace orl::bmp {
namespace {

constexpr std::size_t kRiffHeader = 12, kChunkHeader = 8, kAnihBytes = 36;

bool Is(const std::uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// A chunk's name for a reason: its four bytes, anything unprintable as '?'.
struct Name {
  char text[5];
  explicit Name(const std::uint8_t* id) {
    for (int i = 0; i < 4; ++i) text[i] = id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    text[4] = '\0';
  }
};

}  // namespace

bool IsAniSignature(const std::uint8_t* head, std::size_t size) {
  return size >= kRiffHeader && Is(head, "RIFF") && Is(head + 8, "ACON");
}

Status AniFile::Open(Source& source) {
  source_ = &source;
  std::size_t got = 0;
  const std::uint8_t* head = source.Head(kRiffHeader, got);
  if (head == nullptr || got < kRiffHeader)
    return source.Failure() != Status::Ok ? source.Failure()
                                          : Fail(Status::Truncated, "the file ends in its RIFF header");
  const std::uint64_t end = std::uint64_t{LoadU32(head + 4)} + 8;
  // A stream is read whole, to the end of the RIFF chunk, and kept.
  if (!source.SizeKnown()) {
    const std::uint8_t* all = source.Rest(0, end, got);
    if (all == nullptr) return source.Failure();
    held_.reset(new (std::nothrow) MemorySource(all, got));
    if (!held_) return Fail(Status::OutOfMemory, "no memory for the animated cursor's source");
    source_ = held_.get();
  }
  if (end > source_->Size())
    return Fail(Status::Truncated, "the RIFF chunk of %llu bytes passes the end of the %llu-byte file",
                static_cast<unsigned long long>(end - 8), static_cast<unsigned long long>(source_->Size()));
  if (Status s = ReadChunks(end); s != Status::Ok) return s;
  return Check();
}

Status AniFile::ReadChunks(std::uint64_t end) {
  bool haveFrames = false;
  for (std::uint64_t at = kRiffHeader; at < end;) {
    if (end - at < kChunkHeader)
      return Fail(Status::Truncated, "the chunk at byte %llu passes the end of the RIFF chunk",
                  static_cast<unsigned long long>(at));
    const std::uint8_t* h = source_->Bytes(at, kChunkHeader);
    if (h == nullptr) return source_->Failure();
    std::uint8_t id[4];
    std::memcpy(id, h, 4);
    const Chunk chunk{at + kChunkHeader, LoadU32(h + 4)};
    if (chunk.size > end - chunk.offset)
      return Fail(Status::Truncated, "the '%s' chunk of %llu bytes at byte %llu passes the end of the RIFF chunk",
                  Name(id).text, static_cast<unsigned long long>(chunk.size), static_cast<unsigned long long>(at));
    at = chunk.offset + chunk.size + (chunk.size & 1);
    if (Is(id, "anih")) {
      if (haveHeader_) return Fail(Status::BadHeader, "a second 'anih' chunk at byte %llu",
                                   static_cast<unsigned long long>(chunk.offset - kChunkHeader));
      if (chunk.size < kAnihBytes)
        return Fail(Status::BadHeader, "an 'anih' chunk of %llu bytes; it has 36",
                    static_cast<unsigned long long>(chunk.size));
      const std::uint8_t* a = source_->Bytes(chunk.offset, kAnihBytes);
      if (a == nullptr) return source_->Failure();
      if (LoadU32(a) != kAnihBytes)
        return Fail(Status::BadHeader, "the 'anih' header gives its size as %u bytes; it has 36", LoadU32(a));
      haveHeader_ = true;
      headerFrames_ = LoadU32(a + 4);
      headerSteps_ = LoadU32(a + 8);
      jiffies_ = LoadU32(a + 28);
    } else if (Is(id, "rate") || Is(id, "seq ")) {
      const bool rate = Is(id, "rate");
      bool& have = rate ? haveRate_ : haveSeq_;
      std::vector<std::uint32_t>& values = rate ? rate_ : seq_;
      if (have) return Fail(Status::BadHeader, "a second '%s' chunk", Name(id).text);
      if (chunk.size % 4 != 0)
        return Fail(Status::BadHeader, "a '%s' chunk of %llu bytes, not a multiple of 4", Name(id).text,
                    static_cast<unsigned long long>(chunk.size));
      have = true;
      try {
        values.resize(static_cast<std::size_t>(chunk.size / 4));
      } catch (...) {
        return Fail(Status::OutOfMemory, "no memory for a '%s' chunk of %llu bytes", Name(id).text,
                    static_cast<unsigned long long>(chunk.size));
      }
      // Read a piece at a time: the chunk may be as large as the file.
      for (std::size_t i = 0; i < values.size();) {
        const std::size_t n = std::min(values.size() - i, kPieceBytes / 4);
        const std::uint8_t* p = source_->Bytes(chunk.offset + 4 * std::uint64_t{i}, 4 * n);
        if (p == nullptr) return source_->Failure();
        for (std::size_t k = 0; k < n; ++k) values[i + k] = LoadU32(p + 4 * k);
        i += n;
      }
    } else if (Is(id, "LIST") && chunk.size >= 4) {
      const std::uint8_t* type = source_->Bytes(chunk.offset, 4);
      if (type == nullptr) return source_->Failure();
      if (!Is(type, "fram")) continue;
      if (haveFrames) return Fail(Status::BadHeader, "a second list of frames");
      haveFrames = true;
      if (Status s = ReadFrames(chunk); s != Status::Ok) return s;
    }
  }
  return Status::Ok;
}

Status AniFile::ReadFrames(const Chunk& list) {
  const std::uint64_t end = list.offset + list.size;
  for (std::uint64_t at = list.offset + 4; at < end;) {
    if (end - at < kChunkHeader)
      return Fail(Status::Truncated, "the frame chunk at byte %llu passes the end of its list",
                  static_cast<unsigned long long>(at));
    const std::uint8_t* h = source_->Bytes(at, kChunkHeader);
    if (h == nullptr) return source_->Failure();
    const bool icon = Is(h, "icon");
    const Chunk chunk{at + kChunkHeader, LoadU32(h + 4)};
    if (chunk.size > end - chunk.offset)
      return Fail(Status::Truncated, "frame %zu of %llu bytes at byte %llu passes the end of its list",
                  frames_.size(), static_cast<unsigned long long>(chunk.size), static_cast<unsigned long long>(at));
    at = chunk.offset + chunk.size + (chunk.size & 1);
    if (!icon) continue;
    try {
      frames_.push_back(chunk);
    } catch (...) {
      return Fail(Status::OutOfMemory, "no memory for %zu frames", frames_.size());
    }
  }
  return Status::Ok;
}

Status AniFile::Check() {
  if (!haveHeader_) return Fail(Status::BadHeader, "the animated cursor has no 'anih' header");
  if (frames_.empty()) return Fail(Status::BadHeader, "the animated cursor has no frames");
  if (headerFrames_ != frames_.size())
    return Fail(Status::BadHeader, "the 'anih' header says %u frames; the file holds %zu", headerFrames_,
                frames_.size());
  const std::size_t steps = haveSeq_ ? seq_.size() : frames_.size();
  if (steps == 0) return Fail(Status::BadHeader, "the 'seq ' chunk lists no steps");
  if (steps > INT32_MAX) return Fail(Status::TooLarge, "%zu steps", steps);
  steps_ = static_cast<std::uint32_t>(steps);
  if (headerSteps_ != steps_)
    return Fail(Status::BadHeader, "the 'anih' header says %u steps; the file holds %u", headerSteps_, steps_);
  if (haveRate_ && rate_.size() != steps_)
    return Fail(Status::BadHeader, "the 'rate' chunk times %zu steps of %u", rate_.size(), steps_);
  for (std::size_t i = 0; i < seq_.size(); ++i)
    if (seq_[i] >= frames_.size())
      return Fail(Status::BadHeader, "step %zu shows frame %u of %zu", i, seq_[i], frames_.size());
  // Every frame an icon or cursor with a sound directory; its entries are read
  // when its step is.
  for (std::uint32_t f = 0; f < frames_.size(); ++f)
    if (Status s = OpenFrame(f); s != Status::Ok) return s;
  return Status::Ok;
}

Status AniFile::OpenFrame(std::uint32_t frame) {
  if (frame == open_) return Status::Ok;
  open_ = UINT32_MAX;
  icon_.reset();
  window_.reset(new (std::nothrow) WindowSource(*source_, frames_[frame].offset, frames_[frame].size));
  icon_.reset(new (std::nothrow) IconFile);
  if (!window_ || !icon_) return Fail(Status::OutOfMemory, "no memory for a frame's directory");
  std::size_t got = 0;
  const std::uint8_t* head = window_->Head(kHeadBytes, got);
  if (head == nullptr && window_->Failure() != Status::Ok) return window_->Failure();
  const Container kind = head != nullptr ? Recognise(head, got) : Container::Bmp;
  if (kind != Container::Ico && kind != Container::Cur)
    return Fail(Status::BadHeader, "frame %u of the animated cursor is not an icon or cursor", frame);
  if (Status s = icon_->Open(*window_); s != Status::Ok) return s;
  open_ = frame;
  return Status::Ok;
}

Status AniFile::ParseStep(int step, Parsed& parsed) {
  if (Status s = OpenFrame(FrameOf(step)); s != Status::Ok) return s;
  if (Status s = icon_->DefaultEntry(entry_); s != Status::Ok) return s;
  return icon_->ParseEntry(entry_, parsed);
}

std::uint32_t AniFile::DelayMs(int step) const {
  const std::uint64_t jiffies = haveRate_ ? rate_[static_cast<std::size_t>(step)] : jiffies_;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((jiffies * 1000 + 30) / 60, UINT32_MAX));
}

std::uint64_t AniFile::EntryOffset() const { return frames_[open_].offset + icon_->Offset(entry_); }

}  // namespace orl::bmp
