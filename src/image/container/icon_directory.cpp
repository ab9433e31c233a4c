// The directory of an icon or a cursor, whose entries are each a DIB whose rows
// are followed by a 1-bit AND mask (container/and_mask.cpp), or a PNG stream
// (container/png_entry.cpp).
//
// The file begins with reserved 0, type 1 (icon) or 2 (cursor) and the number of
// entries; then 16 bytes an entry: width, height and colour count (hints only; 0
// means 256), a reserved byte, planes and bit count (a cursor's hotspot x and y),
// the entry's size and its offset from the start of the file.
#include <algorithm>
#include <new>

#include "common/byte_cursor.h"
#include "common/reason.h"
#include "container/container.h"

namespace orl::bmp {
namespace {

constexpr std::size_t kDirectoryHeader = IconFile::kHeaderBytes;
constexpr std::size_t kDirectoryEntry = 16;

}  // namespace

Status IconFile::Open(Source& source) {
  source_ = &source;
  std::size_t got = 0;
  const std::uint8_t* head = source.Head(kDirectoryHeader, got);
  if (head == nullptr || got < kDirectoryHeader)
    return source.Failure() != Status::Ok ? source.Failure() : Fail(Status::Truncated, "the file ends in its icon directory");
  cursor_ = LoadU16(head + 2) == 2;
  count_ = LoadU16(head + 4);
  const std::size_t directoryEnd = kDirectoryHeader + kDirectoryEntry * static_cast<std::size_t>(count_);
  const char* what = cursor_ ? "cursor" : "icon";
  if (count_ == 0) return Fail(Status::BadHeader, "the %s directory lists no entries", what);

  // A stream cannot go back to an entry that lies before another: it is read to the
  // end of its last entry and kept.
  if (!source.SizeKnown()) {
    const std::uint8_t* all = source.Rest(0, directoryEnd, got);
    if (all == nullptr) return source.Failure();
    if (got < directoryEnd)
      return Fail(Status::Truncated, "the %s directory of %d entries passes the end of the file", what, count_);
    // And the headers of the last entry, whose picture may pass its stated end.
    std::uint64_t end = 0;
    for (int i = 0; i < count_; ++i) {
      const std::uint8_t* e = all + kDirectoryHeader + kDirectoryEntry * static_cast<std::size_t>(i);
      end = std::max({end, std::uint64_t{LoadU32(e + 8)} + LoadU32(e + 12), std::uint64_t{LoadU32(e + 12)} + kHeadBytes});
    }
    all = source.Rest(0, end, got);
    if (all == nullptr) return source.Failure();
    held_.reset(new (std::nothrow) MemorySource(all, got));
    if (!held_) return Fail(Status::OutOfMemory, "no memory for the %s's source", what);
    source_ = held_.get();
  }
  if (source_->Size() < directoryEnd)
    return Fail(Status::Truncated, "the %s directory of %d entries passes the end of the %llu-byte file", what,
                count_, static_cast<unsigned long long>(source_->Size()));
  const std::uint8_t* dir = source_->Bytes(0, directoryEnd);
  if (dir == nullptr) return source_->Failure();

  const auto entries = static_cast<std::size_t>(count_);
  entries_.reset(new (std::nothrow) Record[entries]);
  const std::unique_ptr<int[]> order(new (std::nothrow) int[entries]);
  if (!entries_ || !order) return Fail(Status::OutOfMemory, "no memory for the %s directory of %d entries", what, count_);
  for (int i = 0; i < count_; ++i) {
    const std::uint8_t* e = dir + kDirectoryHeader + kDirectoryEntry * static_cast<std::size_t>(i);
    Record& r = entries_[i];
    r.planes = LoadU16(e + 4);
    r.bitCount = LoadU16(e + 6);
    r.size = LoadU32(e + 8);
    r.offset = LoadU32(e + 12);
    order[i] = i;
    if (r.size == 0) return Fail(Status::BadHeader, "%s entry %d is empty", what, i);
    if (r.offset < directoryEnd)
      return Fail(Status::BadHeader, "%s entry %d at byte %u lies inside the directory of %u bytes", what, i,
                  r.offset, static_cast<unsigned>(directoryEnd));
    if (std::uint64_t{r.offset} + r.size > source_->Size())
      return Fail(Status::Truncated, "%s entry %d of %u bytes at byte %u passes the end of the %llu-byte file",
                  what, i, r.size, r.offset, static_cast<unsigned long long>(source_->Size()));
  }
  // No two entries share a byte.
  std::sort(order.get(), order.get() + count_, [this](int a, int b) { return entries_[a].offset < entries_[b].offset; });
  for (int k = 1; k < count_; ++k) {
    const Record& before = entries_[order[k - 1]];
    if (std::uint64_t{before.offset} + before.size > entries_[order[k]].offset)
      return Fail(Status::BadHeader, "%s entries %d and %d overlap", what, std::min(order[k - 1], order[k]),
                  std::max(order[k - 1], order[k]));
  }
  for (int k = 0; k < count_; ++k) {
    Record& r = entries_[order[k]];
    r.room = (k + 1 < count_ ? entries_[order[k + 1]].offset : source_->Size()) - r.offset;
  }
  const auto scratch = std::unique_ptr<Parsed>(new (std::nothrow) Parsed);
  if (!scratch) return Fail(Status::OutOfMemory, "no memory for an entry's headers");
  if (!source.SizeKnown()) {
    // The last entry's picture may need more of the stream than its stated size:
    // as much as a picture within the default pixel limit costs is read for it.
    Record& last = entries_[order[count_ - 1]];
    SettleExtent(order[count_ - 1], *scratch);
    if (last.needed > last.room && Pixels(scratch->header) <= kMaxPixels) {
      const std::uint8_t* all = source.Rest(0, std::uint64_t{last.offset} + last.needed, got);
      if (all == nullptr) return source.Failure();
      held_.reset(new (std::nothrow) MemorySource(all, got));
      if (!held_) return Fail(Status::OutOfMemory, "no memory for the %s's source", what);
      source_ = held_.get();
      last.room = source_->Size() - last.offset;
    }
  }
  for (int i = 0; i < count_; ++i) SettleExtent(i, *scratch);
  ClearReason();
  return Status::Ok;
}

WindowSource IconFile::Entry(int index) {
  return WindowSource(*source_, entries_[index].offset, entries_[index].extent);
}

Status IconFile::ParseEntry(int index, Parsed& parsed) {
  WindowSource entry = Entry(index);
  // The pixel limit is the decode's, as for any picture's description.
  const Status s = ParsePacked(entry, UINT64_MAX, DibKind::Icon, parsed);
  // Headers that pass the entry's end, which the bytes after it hold but not all
  // of its picture: the entry ends early.
  if (s != Status::Truncated || entries_[index].needed <= entries_[index].extent) return s;
  ClearReason();
  return CheckEnd(index);
}

Status IconFile::DefaultEntry(int& index) {
  if (!chosen_) {
    chosen_ = true;
    std::uint64_t bestPixels = 0;
    unsigned bestBits = 0;
    int best = -1;
    const auto parsed = std::unique_ptr<Parsed>(new (std::nothrow) Parsed);
    if (!parsed) return defaultStatus_ = Fail(Status::OutOfMemory, "no memory for an entry's headers");
    for (int i = 0; i < count_; ++i) {
      const Status s = ParseEntry(i, *parsed);
      if (i == 0) defaultStatus_ = s;
      if (s != Status::Ok) continue;
      const std::uint64_t pixels = Pixels(parsed->header);
      const unsigned bits = parsed->header.bitCount;
      if (best < 0 || pixels > bestPixels || (pixels == bestPixels && bits > bestBits))
        best = i, bestPixels = pixels, bestBits = bits;
    }
    // Another entry's failure is not this file's.
    if (best >= 0) {
      ClearReason();
      defaultStatus_ = Status::Ok;
      default_ = best;
    }
  }
  index = default_;
  return defaultStatus_;
}

}  // namespace orl::bmp
