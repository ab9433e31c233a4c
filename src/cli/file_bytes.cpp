// Small files read whole: one open, one stat, one read into a buffer the thread
// keeps for its next file, and no stdio stream (whose list every thread shares).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "picture.h"

namespace orl::cli {
namespace {

struct Buffer {
  std::unique_ptr<std::uint8_t[]> block;
  std::size_t size = 0;
};

thread_local Buffer tBuffer;

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() { close(fd); }
};

}  // namespace

Outcome ReadSmallFile(const std::string& path, std::size_t most, FileBytes& bytes) {
  bytes = FileBytes{};
  // Not blocking on a FIFO's open; a regular file never blocks anyway.
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return {Status::CannotOpen, std::strerror(errno)};
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return {Status::CannotOpen, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"};
  bytes.fileSize = static_cast<std::uint64_t>(st.st_size);
  if (bytes.fileSize > most) return {};
  const auto size = static_cast<std::size_t>(bytes.fileSize);
  Buffer& buffer = tBuffer;
  if (size > buffer.size || buffer.block == nullptr) {
    buffer.block.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
    buffer.size = buffer.block == nullptr ? 0 : std::max<std::size_t>(size, 1);
    if (buffer.block == nullptr) return {Status::OutOfMemory, "no memory for the file's " + std::to_string(size) + " bytes"};
  }
  // A file that shrinks meanwhile is what it holds now; one that grows, what it held.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(file.fd, buffer.block.get() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Status::CannotOpen, std::strerror(errno)};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.data = buffer.block.get();
  bytes.size = got;
  return {};
}

void MemorySource(const FileBytes& bytes, ByteSource& source) {
  source = ByteSource{};
  source.headSize = std::min(bytes.size, sizeof source.head);
  std::memcpy(source.head, bytes.data, source.headSize);
  source.rest = bytes.data + source.headSize;
  source.restSize = bytes.size - source.headSize;
}

}  // namespace orl::cli
