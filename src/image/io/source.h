#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <orlevane/bmp.h>

// Where a decode takes the file's bytes from: a block in memory, the file itself or
// a stream the caller supplies, each read a piece at a time into one buffer that is
// reused for the whole picture, or a part of one of them.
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
  // Reads until the buffer holds `n` bytes or the stream ends; false without memory
  // or once the read function has failed (kReadError) or returned more than asked.
  bool Fill(std::size_t n);
  bool Broken();  // false, with the read function's failure as the reason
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
  Status broken_ = Status::Ok;  // the read function failed: CannotOpen or InvalidArgument
  std::uint64_t brokenAt_ = 0;
  std::size_t returned_ = 0, asked_ = 0;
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

// A part of another source: offsets from `base`, `size` bytes long (an icon's
// entry).
class WindowSource final : public Source {
 public:
  WindowSource(Source& inner, std::uint64_t base, std::uint64_t size) : inner_(inner), base_(base) { size_ = size; }
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t n) override;
  void SetHugePages(bool hugePages) override { inner_.SetHugePages(hugePages); }

 private:
  Source& inner_;
  std::uint64_t base_;
};

}  // namespace orl::bmp
