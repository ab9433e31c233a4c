#pragma once

// Where the encoder's bytes go.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <orlevane/bmp.h>

namespace orl::bmp {

// Rows pass through one buffer of this size (256 KiB: it stays in the
// second-level cache while rows are packed into it and the system copies it out).
inline constexpr std::size_t kEncodeBufferBytes = std::size_t{1} << 18;

// A writer that also takes several pieces in one call, in order (a gathered write):
// rows that the file stores as the caller's memory holds them go to it from there,
// uncopied.
class GatherWriter : public Writer {
 public:
  struct Piece {
    const void* data;
    std::size_t size;
  };
  // At most kMaxPieces pieces a call.
  static constexpr std::size_t kMaxPieces = 1024;
  virtual bool WritePieces(const Piece* pieces, std::size_t count) noexcept = 0;

 protected:
  ~GatherWriter() = default;
};

// Where the encoded bytes go: a block the caller's memory (the whole file, no
// flushes) or a buffer emptied into a Writer whenever it fills. A failed write
// is remembered; later bytes go nowhere.
class Sink {
 public:
  // The whole file goes straight into `block` of `size` bytes.
  Sink(std::uint8_t* block, std::size_t size) noexcept : buffer_(block), capacity_(size) {}
  // Through a buffer of kEncodeBufferBytes (false from Ok() when it cannot be had).
  explicit Sink(Writer& writer) noexcept;
  // The same, with the bytes of PutInPlace handed to `gather` where they are.
  explicit Sink(GatherWriter& gather) noexcept;

  bool Ok() const { return ok_; }
  // Room for `n` bytes (at most the buffer's size) at the returned address, to be
  // filled and then passed to Commit. Null after a failure.
  std::uint8_t* Reserve(std::size_t n) noexcept;
  void Commit(std::size_t n) noexcept { used_ += n; }
  void Put(const void* data, std::size_t n) noexcept;
  // As Put, for bytes that stay where they are until the encode ends (the caller's
  // pixels): a gathering writer takes them from there, at the next flush.
  void PutInPlace(const void* data, std::size_t n) noexcept;
  // Hands everything buffered to the writer.
  bool Flush() noexcept;
  std::uint64_t Written() const { return flushed_ + used_ + placed_; }

 private:
  // The buffered bytes since the last piece become a piece of their own.
  void EndPiece() noexcept;

  Writer* writer_ = nullptr;
  GatherWriter* gather_ = nullptr;
  std::unique_ptr<GatherWriter::Piece[]> pieces_;  // with gather_, once used: what the next flush writes
  std::size_t pieceCount_ = 0;
  std::size_t pieceStart_ = 0;  // the buffered bytes from here on are in no piece yet
  std::uint64_t placed_ = 0;    // bytes in pieces that are not the buffer's
  std::unique_ptr<std::uint8_t[]> own_;
  std::uint8_t* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  bool ok_ = true;
};

}  // namespace orl::bmp
