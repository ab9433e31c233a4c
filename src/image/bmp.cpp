/*
 * Reads a whole regular file into memory, then hands the bytes to the in-memory Decode, so the
 * descriptor is closed before decoding starts. The shorter DecodeFile supplies default options,
 * and LoadBMP reduces the resulting status to an int.
 */
#include <orlevane/bmp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>


namespace orl::bmp {

Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip) noexcept {
  return DecodeFile(filename, pixels, width, height, flip, DecodeOptions{});
}

Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                  bool flip, const DecodeOptions& options) noexcept {
  if (filename == nullptr) return Status::CannotOpen;
  const int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::CannotOpen;

  struct stat st {};
  // Only a regular file's st_size says how much to read, so directories and pipes are refused
  // here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return Status::CannotOpen;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // An empty file still gets one byte and reaches Decode with a count of 0. The nothrow form turns
  // a failed allocation into a status, since an exception could not leave this noexcept function.
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
  if (!bytes) {
    ::close(fd);
    return Status::OutOfMemory;
  }

  // One read takes the whole file; the loop only resumes after a signal or a short
  // read. A file that shrank meanwhile is decoded as far as it goes.
  std::size_t got = 0;
  bool failed = false;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) return Status::CannotOpen;

  return Decode(bytes.get(), got, pixels, width, height, flip, options);
}

}  // namespace orl::bmp

int LoadBMP(const char* filename, unsigned char** pixels, int* width, int* height, bool flip) {
  const orl::bmp::Status status = orl::bmp::DecodeFile(filename, pixels, width, height, flip);
  if (status != orl::bmp::Status::Ok) return 0;
  // Null `pixels` matters only after success: a bad file gives 0 either way.
  return pixels == nullptr ? -1 : 1;
}
