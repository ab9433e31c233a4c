// Reading a stream the caller supplies (a pipe, a socket, an archive entry):
// forward only, through one buffer, never seeked.
#include <algorithm>
#include <cstring>

#include "common/memory_block.h"
#include "common/reason.h"
#include "io/source.h"

namespace orl::bmp {

// Serves byte ranges of a forward-only stream out of one growing buffer filled by a caller's read
// function. The bytes held are stream bytes start_ to start_ + length_, lying in buffer_ from
// begin_ on. Bytes, Head and Rest first call MoveTo, which drops what lies before the wanted
// offset for good, then Fill, which makes room through Reserve and reads. Offsets must therefore
// never fall below start_, and a returned pointer holds only until the next request, which may
// move or replace the buffer.
StreamSource::StreamSource(ReadFn read, void* user, bool hugePages) noexcept
    : read_(read), user_(user), hugePages_(hugePages) {
  sizeKnown_ = false;
}

// n counts from begin_ and includes the bytes already held, so it is a total, not an addition.
bool StreamSource::Reserve(std::size_t n) {
  if (begin_ + n <= capacity_) return true;
  if (n <= capacity_) {
    // Room enough once the bytes held move to the front.
    if (length_ > 0) std::memmove(buffer_.get(), buffer_.get() + begin_, length_);
    begin_ = 0;
    return true;
  }
  // At least doubling keeps repeated growth cheap: with 65536 bytes, a request for 65537 allocates
  // 131072.
  const std::size_t capacity = std::max(n, capacity_ * 2);
  std::unique_ptr<std::uint8_t[]> grown(NewBlock(capacity, hugePages_));
  if (!grown) {
    failure_ = Fail(Status::OutOfMemory, "no memory for %zu bytes of the stream", capacity);
    return false;
  }
  if (length_ > 0) std::memcpy(grown.get(), buffer_.get() + begin_, length_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
  begin_ = 0;
  return true;
}

// True does not promise n bytes: at the end of the stream fewer are held, so callers compare
// length_ themselves.
bool StreamSource::Fill(std::size_t n) {
  if (broken_ != Status::Ok) return Broken();
  if (!Reserve(n)) return false;
  while (length_ < n && !ended_) {
    std::uint8_t* end = buffer_.get() + begin_ + length_;
    // Only the missing bytes are asked for, so the stream is never consumed past the request.
    const std::size_t asked = n - length_;
    const std::size_t got = read_ == nullptr ? 0 : read_(user_, end, asked);
    if (got == kReadError || got > asked) {
      // Nothing more is read; every later request fails the same way.
      broken_ = got == kReadError ? Status::CannotOpen : Status::InvalidArgument;
      brokenAt_ = start_ + length_;
      returned_ = got;
      asked_ = asked;
      return Broken();
    }
    if (got == 0) {
      ended_ = true;
      break;
    }
    length_ += got;
  }
  return true;
}

// Rebuilds the message from the saved values, since another failure may have overwritten failure_
// in between.
bool StreamSource::Broken() {
  if (broken_ == Status::CannotOpen)
    failure_ = Fail(broken_, "the read function reported an error at byte %llu",
                    static_cast<unsigned long long>(brokenAt_));
  else
    failure_ = Fail(broken_, "the read function returned %zu bytes at byte %llu when asked for at most %zu", returned_,
                    static_cast<unsigned long long>(brokenAt_), asked_);
  return false;
}

bool StreamSource::MoveTo(std::uint64_t offset) {
  if (offset < start_) {
    failure_ = Fail(Status::CannotOpen, "the stream cannot go back to byte %llu",
                    static_cast<unsigned long long>(offset));
    return false;
  }
  // Holding 50 bytes from 100, a move to 120 drops 20 and keeps 30; a move to 150 empties the
  // buffer without reading.
  if (offset - start_ <= length_) {
    const auto drop = static_cast<std::size_t>(offset - start_);
    begin_ += drop;
    length_ -= drop;
    start_ = offset;
    return true;
  }
  // Bytes nobody asked for are read and dropped, a buffer at a time.
  std::uint64_t skip = offset - start_ - length_;
  start_ += length_;
  begin_ = 0;
  length_ = 0;
  constexpr std::size_t kSkipPiece = std::size_t{64} << 10;
  while (skip > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, kSkipPiece));
    if (!Fill(n)) return false;
    if (length_ == 0) break;  // the stream ended
    start_ += length_;
    skip -= length_;
    begin_ = 0;
    length_ = 0;
  }
  if (skip > 0) {
    failure_ = Fail(Status::Truncated, "the stream ends at byte %llu, before byte %llu",
                    static_cast<unsigned long long>(start_), static_cast<unsigned long long>(offset));
    return false;
  }
  return true;
}

const std::uint8_t* StreamSource::Bytes(std::uint64_t offset, std::size_t n) {
  if (!MoveTo(offset) || !Fill(n)) return nullptr;
  if (length_ < n) {
    failure_ = Fail(Status::Truncated, "the stream ends at byte %llu, before byte %llu",
                    static_cast<unsigned long long>(start_ + length_), static_cast<unsigned long long>(offset + n));
    return nullptr;
  }
  return buffer_.get() + begin_;
}

// Works only while nothing has been dropped. A stream shorter than n is no failure here; got tells
// how much there is.
const std::uint8_t* StreamSource::Head(std::size_t n, std::size_t& got) {
  got = 0;
  if (!MoveTo(0) || !Fill(n)) return nullptr;
  got = std::min(length_, n);
  return buffer_.get() + begin_;
}

const std::uint8_t* StreamSource::Rest(std::uint64_t offset, std::uint64_t most, std::size_t& got) {
  got = 0;
  if (!MoveTo(offset)) return nullptr;
  // Everything to the end, in growing pieces.
  std::size_t want = std::max<std::size_t>(capacity_, std::size_t{64} << 10);
  while (!ended_ && length_ < most) {
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, most));
    if (!Fill(want)) return nullptr;
    // Fill came back short, so the stream has ended.
    if (length_ < want) break;
    want *= 2;
  }
  // Earlier requests may have left more than `most` bytes in the buffer.
  got = static_cast<std::size_t>(std::min<std::uint64_t>(length_, most));
  // Asking for at least one byte gives even an empty rest a buffer, so null means failure alone.
  if (!Reserve(std::max<std::size_t>(length_, 1))) return nullptr;
  return buffer_.get() + begin_;
}

}  // namespace orl::bmp
