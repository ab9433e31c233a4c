// The sink: the caller's block, or a buffer emptied into a writer.
#include "encode/sink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/reason.h"

namespace orl::bmp {

Sink::Sink(Writer& writer) noexcept
    : writer_(&writer), own_(new (std::nothrow) std::uint8_t[kEncodeBufferBytes]) {
  buffer_ = own_.get();
  capacity_ = buffer_ != nullptr ? kEncodeBufferBytes : 0;
  ok_ = buffer_ != nullptr;
}

std::uint8_t* Sink::Reserve(std::size_t n) noexcept {
  if (!ok_) return nullptr;
  if (n > capacity_ - used_) {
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

bool Sink::Flush() noexcept {
  if (!ok_) return false;
  if (writer_ != nullptr && used_ > 0) {
    if (!writer_->Write(buffer_, used_)) {
      ok_ = false;
      Fail(Status::WriteFailed, "the writer took no %zu bytes at byte %llu", used_,
           static_cast<unsigned long long>(flushed_));
    }
    flushed_ += used_;
    used_ = 0;
  }
  return ok_;
}

}  // namespace orl::bmp
