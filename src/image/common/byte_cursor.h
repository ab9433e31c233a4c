#pragma once

// Loads of the numbers files store, from pointers the caller has checked, and a
// bounds-checked read position.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orl::bmp {

// Little-endian loads from a pointer that the caller has checked.
inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int32_t LoadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadU32(p)); }

// Big-endian loads: PNG chunks and ICC profiles.
inline std::uint32_t LoadBigU16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

inline std::uint32_t LoadBigU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Loads in the host's own order: words of pixels in memory, not of a file.
inline std::uint32_t LoadNativeU16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline std::uint32_t LoadNativeU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void StoreNativeU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// A read position in a span of bytes. Every read says whether the bytes were there;
// a read that falls short takes nothing and leaves the position where it was.
class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return size_ - pos_; }
  const std::uint8_t* Here() const { return data_ + pos_; }

  bool Seek(std::size_t pos) {
    if (pos > size_) return false;
    pos_ = pos;
    return true;
  }

  bool Skip(std::size_t n) {
    if (n > Remaining()) return false;
    pos_ += n;
    return true;
  }

  bool U8(std::uint8_t& v) {
    if (Remaining() < 1) return false;
    v = data_[pos_++];
    return true;
  }

  bool U16(std::uint16_t& v) {
    if (Remaining() < 2) return false;
    v = LoadU16(data_ + pos_);
    pos_ += 2;
    return true;
  }

  bool U32(std::uint32_t& v) {
    if (Remaining() < 4) return false;
    v = LoadU32(data_ + pos_);
    pos_ += 4;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace orl::bmp
