// Writing a file: the bytes go to a new temporary file beside the target, which is
// renamed over the target only once every byte is written and the file is closed.
// On any failure (the folder cannot be written, the disk is full, a write error)
// the temporary file is removed: no part of a file is left behind, and a file
// already at the target stays as it was.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "bmp_encode.h"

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
// Windows opens Unicode names as UTF-16; a name that is not valid UTF-8 opens nothing.
std::unique_ptr<wchar_t[]> Wide(const char* utf8) noexcept {
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[static_cast<std::size_t>(length)]);
  if (!wide || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.get(), length) != length)
    return nullptr;
  return wide;
}

int OpenNew(const char* name) noexcept {
  const auto wide = Wide(name);
  if (!wide) return -1;
  return ::_wopen(wide.get(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
bool AlreadyThere() noexcept { return errno == EEXIST; }
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) noexcept {
  while (n > 0) {
    const unsigned piece = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
    const int done = ::_write(fd, p, piece);
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}
bool Close(int fd) noexcept { return ::_close(fd) == 0; }
void Remove(const char* name) noexcept {
  if (const auto wide = Wide(name)) ::_wunlink(wide.get());
}
bool Replace(const char* from, const char* to) noexcept {
  const auto wideFrom = Wide(from);
  const auto wideTo = Wide(to);
  return wideFrom && wideTo && ::MoveFileExW(wideFrom.get(), wideTo.get(), MOVEFILE_REPLACE_EXISTING) != 0;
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
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}
bool Close(int fd) noexcept { return ::close(fd) == 0; }
void Remove(const char* name) noexcept { ::unlink(name); }
bool Replace(const char* from, const char* to) noexcept { return ::rename(from, to) == 0; }
#endif

class FileWriter final : public Writer {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  bool Write(const void* data, std::size_t n) noexcept override {
    return WriteAll(fd_, static_cast<const std::uint8_t*>(data), n);
  }

 private:
  int fd_;
};

// Makes the temporary file once the encoder knows it has something to write.
class TemporaryFile final : public WriterOpener {
 public:
  explicit TemporaryFile(const char* target) : target_(target) {}
  ~TemporaryFile() { Discard(); }

  Writer* Open(std::uint64_t) noexcept override {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      name_ = TemporaryName(target_);
      if (!name_) return nullptr;
      fd_ = OpenNew(name_.get());
      if (fd_ < 0 && !AlreadyThere()) break;
    }
    if (fd_ < 0) {
      name_.reset();
      return nullptr;
    }
    writer_ = FileWriter(fd_);
    return &writer_;
  }

  // Closes the file and renames it over the target; false (and the file removed)
  // when either fails.
  bool Commit() noexcept {
    if (fd_ < 0) return false;
    const bool closed = Close(fd_);
    fd_ = -1;
    if (closed && Replace(name_.get(), target_)) {
      name_.reset();
      return true;
    }
    Discard();
    return false;
  }

  void Discard() noexcept {
    if (fd_ >= 0) Close(fd_);
    fd_ = -1;
    if (name_) Remove(name_.get());
    name_.reset();
  }

 private:
  const char* target_;
  std::unique_ptr<char[]> name_;
  int fd_ = -1;
  FileWriter writer_{-1};
};

}  // namespace

namespace {

Status ToFile(const char* filenameUtf8, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
              std::int32_t height, PixelFormat format, const EncodeOptions& options, const GivenPalette* given) noexcept {
  if (filenameUtf8 == nullptr || *filenameUtf8 == '\0') return Status::InvalidArgument;
  TemporaryFile file(filenameUtf8);
  const Status s = EncodeWith(file, pixels, stride, width, height, format, options, given);
  if (s != Status::Ok) return s;  // the temporary file, if made, goes with `file`
  return file.Commit() ? Status::Ok : Status::WriteFailed;
}

}  // namespace

Status EncodeFile(const char* filenameUtf8, const void* pixels, std::ptrdiff_t stride, std::int32_t width,
                  std::int32_t height, PixelFormat format, const EncodeOptions& options) noexcept {
  return ToFile(filenameUtf8, pixels, stride, width, height, format, options, nullptr);
}

Status EncodeIndexedFile(const char* filenameUtf8, const void* indices, std::ptrdiff_t stride, std::int32_t width,
                         std::int32_t height, const std::uint8_t* paletteRgba, std::uint32_t count,
                         const EncodeOptions& options) noexcept {
  const GivenPalette given{paletteRgba, count};
  return ToFile(filenameUtf8, indices, stride, width, height, PixelFormat::Index8, options, &given);
}

}  // namespace orl::bmp
