// Reading the file: one function per platform that opens a regular file by its
// UTF-8 name and tells its size, and one that reads at an offset.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "bmp_source.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace orl::bmp {
namespace {

#ifdef _WIN32
std::FILE* OpenRegularFile(const char* filename, std::uint64_t& size) noexcept {
  // Windows opens Unicode names as UTF-16; a name that is not valid UTF-8 opens nothing.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, filename, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[static_cast<std::size_t>(length)]);
  if (!wide || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, filename, -1, wide.get(), length) != length)
    return nullptr;
  std::FILE* file = ::_wfopen(wide.get(), L"rb");
  if (file == nullptr) return nullptr;
  struct _stat64 st {};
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
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) file = ::fdopen(fd, "rb");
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
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, std::size_t{1} << 30));
    DWORD read = 0;
    if (!::ReadFile(handle, into + got, want, &read, &where)) return ::GetLastError() == ERROR_HANDLE_EOF;
    if (read == 0) break;
    got += read;
  }
  return true;
#else
  const int fd = ::fileno(file);
  while (got < n) {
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

FileSource::FileSource(const FileSource& owner, SharedTag) noexcept
    : file_(owner.file_), owner_(false), hugePages_(owner.hugePages_) {
  size_ = owner.size_;
  sizeKnown_ = owner.sizeKnown_;
}

std::unique_ptr<Source> FileSource::Share() const {
  if (file_ == nullptr) return nullptr;
  return std::unique_ptr<Source>(new (std::nothrow) FileSource(*this, SharedTag{}));
}

std::unique_ptr<Source> MemorySource::Share() const {
  return std::unique_ptr<Source>(new (std::nothrow) MemorySource(data_, static_cast<std::size_t>(size_)));
}

const std::uint8_t* FileSource::Bytes(std::uint64_t offset, std::size_t n) {
  if (file_ == nullptr) return nullptr;
  if (n > capacity_) {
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
  if (got < n) {
    failure_ = Fail(Status::Truncated, "the file shrank to %llu bytes from %llu while it was read",
                    static_cast<unsigned long long>(offset + got), static_cast<unsigned long long>(size_));
    return nullptr;
  }
  return buffer_.get();
}

std::uint8_t* NewBlock(std::size_t bytes, bool hugePages) noexcept {
  auto* block = new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes];
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (block != nullptr && hugePages && bytes >= kHuge) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    // Only advice: where the kernel declines, the block works as it is.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)hugePages;
#endif
  return block;
}

Status DecodeFileInPieces(const char* filename, unsigned char** pixels, int* width, int* height,
                          bool flip, const DecodeOptions& options, std::size_t pieceBytes) noexcept {
  FileSource source(filename, options.hugePages);
  if (!source.IsOpen()) return source.Failure();
  return DecodeSource(source, pixels, width, height, flip, options, pieceBytes);
}

Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip) noexcept {
  return DecodeFileInPieces(filename, pixels, width, height, flip, DecodeOptions{}, kPieceBytes);
}

Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip, const DecodeOptions& options) noexcept {
  return DecodeFileInPieces(filename, pixels, width, height, flip, options, kPieceBytes);
}

}  // namespace orl::bmp
