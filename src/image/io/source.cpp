// What every source does the same way, and the block in memory.
#include <algorithm>
#include <new>

#include "io/source.h"

namespace orl::bmp {

const std::uint8_t* Source::Head(std::size_t n, std::size_t& got) {
  // The minimum is taken in 64 bits, so a size too large for std::size_t is cut to `n` before the
  // cast.
  got = static_cast<std::size_t>(std::min<std::uint64_t>(Size(), n));
  return got == 0 ? nullptr : Bytes(0, got);
}

const std::uint8_t* Source::Rest(std::uint64_t offset, std::uint64_t most, std::size_t& got) {
  got = offset >= Size() ? 0 : static_cast<std::size_t>(std::min(Size() - offset, most));
  // An empty rest is no failure: it gets a non-null address, which leaves null to mean that Bytes
  // failed.
  static const std::uint8_t kNone = 0;
  return got == 0 ? &kNone : Bytes(offset, got);
}

std::unique_ptr<Source> MemorySource::Share() const {
  return std::unique_ptr<Source>(new (std::nothrow) MemorySource(data_, static_cast<std::size_t>(size_)));
}

const std::uint8_t* WindowSource::Bytes(std::uint64_t offset, std::size_t n) {
  const std::uint8_t* p = inner_.Bytes(base_ + offset, n);
  // Callers ask the window for the reason, so it is copied from the inner source.
  if (p == nullptr) failure_ = inner_.Failure();
  return p;
}

}  // namespace orl::bmp
