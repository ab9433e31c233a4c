#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <orlevane/bmp.h>

// Where a decode takes the file's bytes from: a block in memory, or the file itself,
// read a piece at a time into one buffer that is reused for the whole picture.
namespace orl::bmp {

// Uncompressed pixel data is read in pieces of at most this many bytes.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

class Source {
 public:
  virtual ~Source() = default;

  std::uint64_t Size() const { return size_; }

  // The `n` bytes at `offset`, which the caller has checked to lie within Size().
  // They stay valid until the next call. Null when they cannot be had; Failure()
  // then says why.
  virtual const std::uint8_t* Bytes(std::uint64_t offset, std::size_t n) = 0;
  Status Failure() const { return failure_; }

 protected:
  std::uint64_t size_ = 0;
  Status failure_ = Status::Ok;
};

class MemorySource final : public Source {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data) { size_ = size; }
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t) override { return data_ + offset; }

 private:
  const std::uint8_t* data_;
};

class FileSource final : public Source {
 public:
  // Opens a regular file named in UTF-8; anything else (a folder, a FIFO, a device)
  // is refused without being opened, so that nothing blocks.
  FileSource(const char* filename, bool hugePages) noexcept;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t n) override;

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t position_ = 0;  // where the next read starts
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  bool hugePages_;
};

// A new[] block of `bytes`, null when it cannot be had. With `hugePages`, where the
// platform can, the block's whole 2 MiB pages are advised for huge pages before
// anything is written (fewer page faults; the contents are the same either way).
std::uint8_t* NewBlock(std::size_t bytes, bool hugePages) noexcept;

// Decodes from any source; Decode and DecodeFile come here. `pieceBytes` bounds
// each read of uncompressed pixel data.
Status DecodeSource(Source& source, unsigned char** pixels, int* width, int* height, bool flip,
                    const DecodeOptions& options, std::size_t pieceBytes = kPieceBytes) noexcept;

// DecodeFile with the size of its pieces chosen (tests use small ones).
Status DecodeFileInPieces(const char* filename, unsigned char** pixels, int* width, int* height,
                          bool flip, const DecodeOptions& options, std::size_t pieceBytes) noexcept;

}  // namespace orl::bmp
