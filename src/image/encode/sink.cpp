// The sink: the caller's block, or a buffer emptied into a writer.
#include "encode/sink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/reason.h"

namespace orl::bmp {

// When the allocation fails, capacity_ stays 0 and ok_ is false, so later calls return before they
// touch the null buffer.
Sink::Sink(Writer& writer) noexcept
    : writer_(&writer), own_(new (std::nothrow) std::uint8_t[kEncodeBufferBytes]) {
  buffer_ = own_.get();
  capacity_ = buffer_ != nullptr ? kEncodeBufferBytes : 0;
  ok_ = buffer_ != nullptr;
}

// The cast picks the Writer constructor; without it this one would delegate to itself.
Sink::Sink(GatherWriter& gather) noexcept : Sink(static_cast<Writer&>(gather)) { gather_ = &gather; }

std::uint8_t* Sink::Reserve(std::size_t n) noexcept {
  if (!ok_) return nullptr;
  if (n > capacity_ - used_) {
    // A request larger than the whole buffer fails before anything is flushed, and a block has no
    // writer to make room.
    if (writer_ == nullptr || n > capacity_ || !Flush()) {
      ok_ = false;
      return nullptr;
    }
  }
  return buffer_ + used_;
}

void Sink::Put(const void* data, std::size_t n) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (ok_ && n > 0) {
    const std::size_t k = std::min(n, capacity_ - used_);
    // The buffer is full: a flush empties it and the loop goes on, while a full block fails and
    // keeps the bytes that fitted.
    if (k == 0) {
      if (writer_ == nullptr || !Flush()) ok_ = false;
      continue;
    }
    std::memcpy(buffer_ + used_, p, k);
    used_ += k;
    p += k;
    n -= k;
  }
}

void Sink::EndPiece() noexcept {
  if (used_ > pieceStart_) pieces_[pieceCount_++] = {buffer_ + pieceStart_, used_ - pieceStart_};
  pieceStart_ = used_;
}

void Sink::PutInPlace(const void* data, std::size_t n) noexcept {
  if (gather_ != nullptr && !pieces_) {
    // Made on first use; without it every byte goes through the buffer.
    pieces_.reset(new (std::nothrow) GatherWriter::Piece[GatherWriter::kMaxPieces]);
    // writer_ is the same object, so Flush then hands it the whole buffer through Write.
    if (!pieces_) gather_ = nullptr;
  }
  if (gather_ == nullptr || n == 0) return Put(data, n);
  if (!ok_) return;
  // Room for three pieces: the buffered bytes before these, these, and those that
  // the flush finds buffered after them.
  if (pieceCount_ + 3 > GatherWriter::kMaxPieces && !Flush()) return;
  EndPiece();
  pieces_[pieceCount_++] = {data, n};
  placed_ += n;
}

// The sink's destructor does not flush, so the last buffered bytes need a call of their own.
bool Sink::Flush() noexcept {
  if (!ok_) return false;
  if (pieceCount_ > 0) {
    // With 54 bytes buffered, 3000 placed and 2 more buffered, this adds the third piece, and the
    // total is 56 + 3000 = 3056.
    EndPiece();
    const std::uint64_t bytes = used_ + placed_;
    if (!gather_->WritePieces(pieces_.get(), pieceCount_)) {
      ok_ = false;
      Fail(Status::WriteFailed, "the writer took no %llu bytes at byte %llu", static_cast<unsigned long long>(bytes),
           static_cast<unsigned long long>(flushed_));
    }
    // The count moves here from used_ and placed_, so Written() gives the same sum before and
    // after.
    flushed_ += bytes;
    used_ = pieceStart_ = pieceCount_ = 0;
    placed_ = 0;
  } else if (writer_ != nullptr && used_ > 0) {
    if (!writer_->Write(buffer_, used_)) {
      ok_ = false;
      Fail(Status::WriteFailed, "the writer took no %zu bytes at byte %llu", used_,
           static_cast<unsigned long long>(flushed_));
    }
    flushed_ += used_;
    used_ = pieceStart_ = 0;
  }
  return ok_;
}

}  // namespace orl::bmp
