#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <orlevane/bmp.h>

#include "bmp_format.h"

// Where a decode takes the file's bytes from: a block in memory, or the file itself,
// read a piece at a time into one buffer that is reused for the whole picture.
namespace orl::bmp {

// Uncompressed pixel data is read in pieces of at most this many bytes.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

class Source {
 public:
  virtual ~Source() = default;

  // A stream does not know its size until it ends.
  bool SizeKnown() const { return sizeKnown_; }
  std::uint64_t Size() const { return size_; }

  // The `n` bytes at `offset`, which the caller has checked to lie within Size()
  // where the size is known. They stay valid until the next call. Null when they
  // cannot be had; Failure() then says why. A stream goes forward only.
  virtual const std::uint8_t* Bytes(std::uint64_t offset, std::size_t n) = 0;
  // The first bytes, at most `n`: *got says how many there are.
  virtual const std::uint8_t* Head(std::size_t n, std::size_t& got);
  // The bytes from `offset` to the end, at most `most`: *got says how many.
  virtual const std::uint8_t* Rest(std::uint64_t offset, std::uint64_t most, std::size_t& got);
  Status Failure() const { return failure_; }
  // Whether large buffers ask for huge pages.
  virtual void SetHugePages(bool) {}
  // A source of the same bytes through a buffer of its own, which another thread
  // may read at the same time as this one; it must not outlive this one. Null where
  // there can be none (a stream) or without memory.
  virtual std::unique_ptr<Source> Share() const { return nullptr; }

 protected:
  std::uint64_t size_ = 0;
  bool sizeKnown_ = true;
  Status failure_ = Status::Ok;
};

class MemorySource final : public Source {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data) { size_ = size; }
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t) override { return data_ + offset; }
  std::unique_ptr<Source> Share() const override;

 private:
  const std::uint8_t* data_;
};

// A stream the caller supplies, read forward only into one buffer: what a request
// leaves behind stays for the next one, and bytes between requests are read and
// dropped.
class StreamSource final : public Source {
 public:
  StreamSource(ReadFn read, void* user, bool hugePages) noexcept;
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t n) override;
  const std::uint8_t* Head(std::size_t n, std::size_t& got) override;
  const std::uint8_t* Rest(std::uint64_t offset, std::uint64_t most, std::size_t& got) override;
  void SetHugePages(bool hugePages) override { hugePages_ = hugePages; }

 private:
  // Moves the buffer's start to `offset`; false when it lies behind.
  bool MoveTo(std::uint64_t offset);
  // Reads until the buffer holds `n` bytes or the stream ends; false without memory.
  bool Fill(std::size_t n);
  bool Reserve(std::size_t n);

  ReadFn read_;
  void* user_;
  bool hugePages_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::uint64_t start_ = 0;  // the stream offset of buffer_[begin_]
  std::size_t begin_ = 0;    // where the bytes held start in the buffer
  std::size_t length_ = 0;   // the bytes held
  bool ended_ = false;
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
  void SetHugePages(bool hugePages) override { hugePages_ = hugePages; }
  // Every read names its offset (pread, or ReadFile at an offset): the file has no
  // position that readers share, and a shared source reads the same file at once.
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t n) override;
  std::unique_ptr<Source> Share() const override;

 private:
  struct SharedTag {};
  FileSource(const FileSource& owner, SharedTag) noexcept;

  std::FILE* file_ = nullptr;
  bool owner_ = true;  // a shared source leaves the file open
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  bool hugePages_;
};

// A new[] block of `bytes`, null when it cannot be had. With `hugePages`, where the
// platform can, the block's whole 2 MiB pages are advised for huge pages before
// anything is written (fewer page faults; the contents are the same either way).
std::uint8_t* NewBlock(std::size_t bytes, bool hugePages) noexcept;

// A picture's headers as read from its source: the description, and the first
// bytes of the file, which hold the palette.
struct Parsed {
  Header header;
  std::uint8_t head[kHeadBytes];
  std::size_t headSize = 0;
  // An icon's DIB: its pixel rows are followed by an AND mask of as many rows.
  bool iconMask = false;
};

// Reads the first bytes of the source and parses the headers of a BMP file.
Status Parse(Source& source, std::uint64_t maxPixels, Parsed& parsed) noexcept;
// The same for a DIB that begins the source (Packed) or an icon's entry (Icon),
// which may also be a PNG stream.
Status ParsePacked(Source& source, std::uint64_t maxPixels, DibKind kind, Parsed& parsed) noexcept;

// Where the caller wants the pixels: rows `stride` bytes apart from `pixels`, the
// lowest address (with a negative stride the first row lies at the highest).
// Row mode: no block; each row goes to `sink` as it is complete. `rows`, when set,
// gets how many stored rows were completed (delivered in row mode).
struct Destination {
  std::uint8_t* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  RowFn sink = nullptr;
  void* user = nullptr;
  int* rows = nullptr;
};

// What can be checked before the caller's block is had: the pixel limit, the
// palette within the first bytes, the pixel data within a file of known size.
Status CheckBeforeDecode(const Source& source, const Parsed& parsed, std::uint64_t maxPixels) noexcept;

// Decodes the pixels of a parsed picture into the destination, which the caller has
// checked holds them. `pieceBytes` bounds each read of uncompressed pixel data.
// After Truncated or BadData, the rows completed before the fault are in the block
// and every other row is zero bytes; a file that ends inside its uncompressed rows
// gives the rows it holds whole.
Status DecodePixels(Source& source, const Parsed& parsed, const DecodeOptions& options, const Destination& out,
                    std::size_t pieceBytes) noexcept;

// Decodes from any source into a new block; Decode and DecodeFile come here.
Status DecodeSource(Source& source, unsigned char** pixels, int* width, int* height, bool flip,
                    const DecodeOptions& options, std::size_t pieceBytes = kPieceBytes) noexcept;

// DecodeFile with the size of its pieces chosen (tests use small ones).
Status DecodeFileInPieces(const char* filename, unsigned char** pixels, int* width, int* height,
                          bool flip, const DecodeOptions& options, std::size_t pieceBytes) noexcept;

// Whether the options name a known format and alpha mode.
bool ValidOptions(const DecodeOptions& options);

}  // namespace orl::bmp
