// The temporary file beside the target (encode/temporary_file.h): its name, and
// each platform's calls to make, write, close, rename and remove it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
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
#include <limits.h>
#include <sys/uio.h>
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
bool WritePiecesAll(int fd, const GatherWriter::Piece* pieces, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i)
    if (!WriteAll(fd, static_cast<const std::uint8_t*>(pieces[i].data), pieces[i].size)) return false;
  return true;
}
void Reserve(int, std::uint64_t) noexcept {}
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
// The file's blocks taken at once, before it is written: the writes then go to
// blocks already the file's, and the rename over an existing file does not have to
// allocate (and start writing out) the whole file first. Only a hint: where the
// file system cannot, the writes allocate as they go, and a full disk fails them.
void Reserve(int fd, std::uint64_t size) noexcept {
#ifdef __linux__
  if (size > 0 && size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    int r;
    do {
      r = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
  }
#else
  (void)fd, (void)size;
#endif
}
// writev takes at most IOV_MAX pieces a call, and may take fewer bytes than given:
// the rest of a piece is written on, then the pieces after it.
bool WritePiecesAll(int fd, const GatherWriter::Piece* pieces, std::size_t count) noexcept {
  constexpr std::size_t kBatch = GatherWriter::kMaxPieces < IOV_MAX ? GatherWriter::kMaxPieces : IOV_MAX;
  struct iovec vectors[kBatch];
  while (count > 0) {
    const std::size_t k = count < kBatch ? count : kBatch;
    std::size_t total = 0;
    for (std::size_t i = 0; i < k; ++i) {
      vectors[i].iov_base = const_cast<void*>(pieces[i].data);
      vectors[i].iov_len = pieces[i].size;
      total += pieces[i].size;
    }
    ssize_t done;
    do {
      done = ::writev(fd, vectors, static_cast<int>(k));
    } while (done < 0 && errno == EINTR);
    if (done == 0 && total > 0) errno = ENOSPC;
    if (done <= 0 && total > 0) return false;
    // Past the pieces written whole; the rest of a piece cut short, on its own.
    auto left = static_cast<std::size_t>(done);
    std::size_t i = 0;
    for (; i < k && left >= pieces[i].size; ++i) left -= pieces[i].size;
    if (i < k && left > 0) {
      if (!WriteAll(fd, static_cast<const std::uint8_t*>(pieces[i].data) + left, pieces[i].size - left)) return false;
      ++i;
    }
    pieces += i;
    count -= i;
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

Writer* TemporaryFile::Open(std::uint64_t fileSize) noexcept {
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
  Reserve(fd_, fileSize);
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

bool TemporaryFile::FileWriter::WritePieces(const Piece* pieces, std::size_t count) noexcept {
  if (WritePiecesAll(fd_, pieces, count)) return true;
  Fail(Status::WriteFailed, "writing %s: %s", target_, std::strerror(errno));
  return false;
}

}  // namespace orl::bmp
