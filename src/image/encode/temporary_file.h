#pragma once

// A file written whole or not at all: the bytes go to a new temporary file beside
// the target, which is renamed over the target only once every byte is written and
// the file is closed. On any failure (the folder cannot be written, the disk is
// full, a write error) the temporary file is removed: no part of a file is left
// behind, and a file already at the target stays as it was.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <orlevane/bmp.h>

#include "encode/encoder.h"
#include "encode/sink.h"

namespace orl::bmp {

// Makes the temporary file once the encoder knows it has something to write.
class TemporaryFile final : public WriterOpener {
 public:
  explicit TemporaryFile(const char* target) : target_(target) {}
  ~TemporaryFile() { Discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  Writer* Open(std::uint64_t fileSize) noexcept override;
  GatherWriter* Gathering() noexcept override { return fd_ >= 0 ? &writer_ : nullptr; }
  // Closes the file and renames it over the target; false (and the file removed)
  // when either fails.
  bool Commit() noexcept;
  // Removes the file, if made.
  void Discard() noexcept;

 private:
  class FileWriter final : public GatherWriter {
   public:
    FileWriter(int fd, const char* target) : fd_(fd), target_(target) {}
    bool Write(const void* data, std::size_t n) noexcept override;
    bool WritePieces(const Piece* pieces, std::size_t count) noexcept override;

   private:
    int fd_;
    const char* target_;  // named in a failure's reason
  };

  const char* target_;
  std::unique_ptr<char[]> name_;
  int fd_ = -1;
  FileWriter writer_{-1, nullptr};
};

}  // namespace orl::bmp
