// The temporary file beside the target (encode/temporary_file.h): its name, and
// each platform's calls to make, write, close, rename and remove it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/reason.h"
#include "common/utf16_name.h"
#include "encode/temporary_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orl::bmp {
namespace {

// A name for the temporary file: the target's with a suffix of hex digits that
// differs from call to call and from process to process.
std::unique_ptr<char[]> TemporaryName(const char* target) noexcept {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t mix = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
  mix ^= static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32;
#else
  mix ^= static_cast<std::uint64_t>(::getpid()) << 32;
#endif
  mix ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  mix ^= mix >> 29;
  mix *= 0xBF58476D1CE4E5B9ull;
  mix ^= mix >> 32;
  const std::size_t length = std::strlen(target);
  std::unique_ptr<char[]> name(new (std::nothrow) char[length + 32]);
  if (name) std::snprintf(name.get(), length + 32, "%s.%08x.tmp", target, static_cast<unsigned>(mix));
  return name;
}

#ifdef _WIN32
int OpenNew(const char* name) noexcept {
  const auto wide = Utf16Name(name);
  if (!wide) return -1;
  return ::_wopen(wide.get(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
bool AlreadyThere() noexcept { return errno == EEXIST; }
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) noexcept {
  while (n > 0) {
    const unsigned piece = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
    const int done = ::_write(fd, p, piece);
    if (done == 0) errno = ENOSPC;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}
bool Close(int fd) noexcept { return ::_close(fd) == 0; }
void Remove(const char* name) noexcept {
  if (const auto wide = Utf16Name(name)) ::_wunlink(wide.get());
}
bool Replace(const char* from, const char* to) noexcept {
  const auto wideFrom = Utf16Name(from);
  const auto wideTo = Utf16Name(to);
  if (wideFrom && wideTo && ::MoveFileExW(wideFrom.get(), wideTo.get(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  Fail(Status::WriteFailed, "cannot rename %s to %s (Windows error %lu)", from, to,
       static_cast<unsigned long>(::GetLastError()));
  return false;
}
#else
int OpenNew(const char* name) noexcept {
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
bool AlreadyThere() noexcept { return errno == EEXIST; }
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = ENOSPC;  // a regular file that takes nothing is full
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}
bool Close(int fd) noexcept { return ::close(fd) == 0; }
void Remove(const char* name) noexcept { ::unlink(name); }
bool Replace(const char* from, const char* to) noexcept {
  if (::rename(from, to) == 0) return true;
  Fail(Status::WriteFailed, "cannot rename %s to %s: %s", from, to, std::strerror(errno));
  return false;
}
#endif

}  // namespace

Writer* TemporaryFile::Open(std::uint64_t) noexcept {
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    name_ = TemporaryName(target_);
    if (!name_) return nullptr;
    fd_ = OpenNew(name_.get());
    if (fd_ < 0 && !AlreadyThere()) break;
  }
  if (fd_ < 0) {
    if (name_) Fail(Status::WriteFailed, "cannot create %s: %s", name_.get(), std::strerror(errno));
    else Fail(Status::OutOfMemory, "no memory for a file name");
    name_.reset();
    return nullptr;
  }
  writer_ = FileWriter(fd_, target_);
  return &writer_;
}

bool TemporaryFile::Commit() noexcept {
  if (fd_ < 0) return false;
  const bool closed = Close(fd_);
  if (!closed) Fail(Status::WriteFailed, "closing %s: %s", name_.get(), std::strerror(errno));
  fd_ = -1;
  if (closed && Replace(name_.get(), target_)) {
    name_.reset();
    return true;
  }
  Discard();
  return false;
}

void TemporaryFile::Discard() noexcept {
  if (fd_ >= 0) Close(fd_);
  fd_ = -1;
  if (name_) Remove(name_.get());
  name_.reset();
}

// The system's words for a failed write are the reason.
bool TemporaryFile::FileWriter::Write(const void* data, std::size_t n) noexcept {
  if (WriteAll(fd_, static_cast<const std::uint8_t*>(data), n)) return true;
  Fail(Status::WriteFailed, "writing %s: %s", target_, std::strerror(errno));
  return false;
}

}  // namespace orl::bmp
