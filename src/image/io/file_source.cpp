// Reading the file: one function per platform that opens a regular file by its
// UTF-8 name and tells its size, and one that reads at an offset.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "common/memory_block.h"
#include "common/reason.h"
#include "common/utf16_name.h"
#include "io/source.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orl::bmp {
namespace {

#ifdef _WIN32
// Sets `size` only on success; the caller gets null for a missing file and for one of the wrong
// kind alike.
std::FILE* OpenRegularFile(const char* filename, std::uint64_t& size) noexcept {
  const std::unique_ptr<wchar_t[]> wide = Utf16Name(filename);
  if (!wide) return nullptr;
  std::FILE* file = ::_wfopen(wide.get(), L"rb");
  if (file == nullptr) return nullptr;
  struct _stat64 st {};
  // Asking the open file, not the name, makes the kind and size those of the file that will be
  // read.
  if (::_fstat64(::_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || st.st_size < 0) {
    std::fclose(file);
    return nullptr;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}
#else
std::FILE* OpenRegularFile(const char* filename, std::uint64_t& size) noexcept {
  // Opening without blocking and then checking the kind of file keeps a FIFO with
  // no writer from holding the caller up.
  const int fd = ::open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::FILE* file = nullptr;
  // On success the stream takes over the descriptor, and fclose closes both.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) file = ::fdopen(fd, "rb");
  // Reached when fstat fails, the kind is wrong or fdopen fails; in each case the descriptor is
  // still ours to close.
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}
#endif

// Reads `n` bytes at `offset` into `into`; *got says how many there were before the
// end. False when the file cannot be read.
bool ReadAt(std::FILE* file, std::uint64_t offset, std::uint8_t* into, std::size_t n, std::size_t& got) {
  got = 0;
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  while (got < n) {
    const std::uint64_t at = offset + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile counts in 32 bits, so a request is cut into reads of at most 1 GiB: 3 GiB takes at
    // least three.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, std::size_t{1} << 30));
    DWORD read = 0;
    // With an explicit offset, a read that starts at the end fails with this error; it counts as
    // the end, with `got` short, not as a failure.
    if (!::ReadFile(handle, into + got, want, &read, &where)) return ::GetLastError() == ERROR_HANDLE_EOF;
    if (read == 0) break;
    got += read;
  }
  return true;
#else
  const int fd = ::fileno(file);
  while (got < n) {
    // pread may return fewer bytes than asked, so each turn goes on from offset + got until all
    // are read or a read of 0 marks the end.
    const ssize_t read = ::pread(fd, into + got, n - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  return true;
#endif
}

}  // namespace

// A null name leaves file_ null and ends in CannotOpen too.
FileSource::FileSource(const char* filename, bool hugePages) noexcept : hugePages_(hugePages) {
  if (filename != nullptr) file_ = OpenRegularFile(filename, size_);
  if (file_ == nullptr) {
    failure_ = Status::CannotOpen;
    return;
  }
}

FileSource::~FileSource() {
  if (file_ != nullptr && owner_) std::fclose(file_);
}

// The buffer is not taken over: this source starts with none and allocates its own at its first
// read, so the two never write into the same memory.
FileSource::FileSource(const FileSource& owner, SharedTag) noexcept
    : file_(owner.file_), owner_(false), hugePages_(owner.hugePages_) {
  size_ = owner.size_;
  sizeKnown_ = owner.sizeKnown_;
}

std::unique_ptr<Source> FileSource::Share() const {
  if (file_ == nullptr) return nullptr;
  return std::unique_ptr<Source>(new (std::nothrow) FileSource(*this, SharedTag{}));
}

const std::uint8_t* FileSource::Bytes(std::uint64_t offset, std::size_t n) {
  if (file_ == nullptr) return nullptr;
  if (n > capacity_) {
    // The old block goes first, so that the two are not held at once; its bytes are not needed,
    // since each call reads its whole range again. Capacity 0 keeps the pair consistent if the
    // allocation fails, and the next call tries again.
    buffer_.reset();
    capacity_ = 0;
    buffer_.reset(NewBlock(n, hugePages_));
    if (!buffer_) {
      failure_ = Status::OutOfMemory;
      return nullptr;
    }
    capacity_ = n;
  }
  std::size_t got = 0;
  const bool read = ReadAt(file_, offset, buffer_.get(), n, got);
  if (!read) {
    failure_ = Fail(Status::CannotOpen, "the file cannot be read at byte %llu", static_cast<unsigned long long>(offset));
    return nullptr;
  }
  // The size was taken at opening. If a file of 1000 bytes now has 600, a request for 200 at
  // offset 500 gets 100, and the reason names 600 and 1000.
  if (got < n) {
    failure_ = Fail(Status::Truncated, "the file shrank to %llu bytes from %llu while it was read",
                    static_cast<unsigned long long>(offset + got), static_cast<unsigned long long>(size_));
    return nullptr;
  }
  return buffer_.get();
}

}  // namespace orl::bmp
