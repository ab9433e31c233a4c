// Pictures written to a file of the chosen format through a temporary file renamed
// into place, or to standard output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "picture.h"

namespace orl::cli {
namespace {

mode_t gFileMode = 0644;

// Bytes an output file gets in each write.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

std::string ErrnoText() { return std::strerror(errno); }

// Buffered writes to a file for the encoder.
class FileWriter : public orl::bmp::Writer {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}
  bool Write(const void* data, std::size_t n) noexcept override { return std::fwrite(data, 1, n, file_) == n; }

 private:
  std::FILE* file_;
};

// The header of a BMP file of no pixels, which the encoder does not write: 24 bits a
// pixel, bottom-up, its size as given.
Outcome WriteEmptyBmp(std::FILE* file, const Picture& picture) {
  std::uint8_t bytes[54] = {'B', 'M'};
  auto put = [&](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(2, sizeof bytes, 4);   // bfSize
  put(10, sizeof bytes, 4);  // bfOffBits
  put(14, 40, 4);            // biSize
  put(18, static_cast<std::uint32_t>(picture.width), 4);
  put(22, static_cast<std::uint32_t>(picture.height), 4);
  put(26, 1, 2);   // biPlanes
  put(28, 24, 2);  // biBitCount
  put(38, static_cast<std::uint32_t>(picture.xPixelsPerMetre), 4);
  put(42, static_cast<std::uint32_t>(picture.yPixelsPerMetre), 4);
  if (std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes) {
    return {Status::WriteFailed, "the output cannot be written: " + ErrnoText()};
  }
  return {};
}

Outcome WriteBmp(std::FILE* file, const Picture& picture, const WriteOptions& options) {
  if ((picture.width == 0 || picture.height == 0) && options.format == FileFormat::Bmp) {
    return WriteEmptyBmp(file, picture);
  }
  orl::bmp::EncodeOptions encode;
  encode.kind = options.kind;
  encode.dib = options.format == FileFormat::Dib;
  if (picture.xPixelsPerMetre > 0 && picture.yPixelsPerMetre > 0) {
    encode.xPixelsPerMetre = picture.xPixelsPerMetre;
    encode.yPixelsPerMetre = picture.yPixelsPerMetre;
  }
  if (!picture.profile.empty()) {
    encode.iccProfile = picture.profile.data();
    encode.iccProfileSize = static_cast<std::uint32_t>(picture.profile.size());
  }
  FileWriter writer(file);
  const Status status = orl::bmp::Encode(writer, picture.pixels.data(), static_cast<std::ptrdiff_t>(picture.Stride()),
                                         picture.width, picture.height, picture.format, encode);
  if (status == Status::Ok) return {};
  std::string message = orl::bmp::StatusName(status);
  if (status == Status::TooManyColours) message = "the picture has more colours than the kind's palette holds";
  if (status == Status::InvalidArgument) message = "the encoder refuses the picture or the kind";
  if (status == Status::WriteFailed) message = "the output cannot be written: " + ErrnoText();
  return {status, message};
}

Outcome WriteTo(std::FILE* file, const Picture& picture, const WriteOptions& options, unsigned threads) {
  if ((picture.width == 0 || picture.height == 0) && options.format != FileFormat::Bmp) {
    std::string name = options.format == FileFormat::Webp ? "WebP" : FormatName(options.format);
    if (options.format == FileFormat::Dib) name = "a DIB of this encoder";
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' && name != "WebP" ? c - 'a' + 'A' : c);
    return {Status::InvalidArgument, name + " holds no empty picture (" + std::to_string(picture.width) + " x " +
                                         std::to_string(picture.height) + " pixels); BMP does"};
  }
  switch (options.format) {
    case FileFormat::Png: return WritePng(file, picture, options.pngLevel);
    case FileFormat::Ppm: return WritePpm(file, picture);
    case FileFormat::Pam: return WritePam(file, picture);
    case FileFormat::Jpeg: return WriteJpeg(file, picture, options.quality < 0 ? 90 : options.quality, options.background);
    case FileFormat::Webp: return WriteWebp(file, picture, options.quality, threads);
    case FileFormat::Bmp:
    case FileFormat::Dib: break;
  }
  return WriteBmp(file, picture, options);
}

// Standard output is a pipe whose reader went away.
bool PipeClosed(int error) {
  if (error == EPIPE) return true;
  pollfd p{STDOUT_FILENO, 0, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

Outcome WriteToStandardOutput(const Picture& picture, const WriteOptions& options, unsigned threads) {
  errno = 0;
  Outcome outcome = WriteTo(stdout, picture, options, threads);
  int error = errno;
  if (outcome.ok() && std::fflush(stdout) != 0) {
    error = errno;
    outcome = {Status::WriteFailed, "standard output: " + ErrnoText()};
  }
  if (!outcome.ok() && PipeClosed(error)) RequestStop(SIGPIPE);
  return outcome;
}

}  // namespace

const char* FormatName(FileFormat format) {
  switch (format) {
    case FileFormat::Bmp: return "bmp";
    case FileFormat::Png: return "png";
    case FileFormat::Ppm: return "ppm";
    case FileFormat::Pam: return "pam";
    case FileFormat::Jpeg: return "jpeg";
    case FileFormat::Webp: return "webp";
    case FileFormat::Dib: return "dib";
  }
  return "bmp";
}

const char* FormatExtension(FileFormat format) {
  return format == FileFormat::Jpeg ? ".jpg" : format == FileFormat::Bmp ? ".bmp"
                                           : format == FileFormat::Dib   ? ".dib"
                                           : format == FileFormat::Png   ? ".png"
                                           : format == FileFormat::Ppm   ? ".ppm"
                                           : format == FileFormat::Pam   ? ".pam"
                                                                         : ".webp";
}

bool FormatFromName(const std::string& name, FileFormat& format) {
  for (FileFormat f : {FileFormat::Bmp, FileFormat::Png, FileFormat::Ppm, FileFormat::Pam, FileFormat::Jpeg,
                       FileFormat::Webp, FileFormat::Dib}) {
    if (name == FormatName(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

bool FormatFromPath(const std::string& path, FileFormat& format) {
  const std::string ext = Lower(std::filesystem::path(path).extension().string());
  if (ext == ".dib") {  // a .dib named output is a whole BMP file
    format = FileFormat::Bmp;
  } else if (ext == ".jpg" || ext == ".jpeg") {
    format = FileFormat::Jpeg;
  } else {
    return !ext.empty() && FormatFromName(ext.substr(1), format);
  }
  return true;
}

void InitFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  gFileMode = 0666 & ~mask;
}

Outcome WritePicture(const std::string& path, const Picture& picture, const WriteOptions& options, unsigned threads) {
  if (path == "-") return WriteToStandardOutput(picture, options, threads);

  // The picture goes to a hidden file beside its name, which becomes the file only
  // when complete: a failure or a stop leaves no part of a file.
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Appended, not concatenated: GCC 12 warns falsely (-Wrestrict) on `"." + name`.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  std::string temp = (folder / hidden).string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return {Status::WriteFailed, "cannot write in " + folder.string() + ": " + ErrnoText()};
  const int slot = RegisterTemporary(temp);
  fchmod(fd, gFileMode);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    UnregisterTemporary(slot);
    return {Status::OutOfMemory, "cannot buffer the output"};
  }
  // Without a block of its own stdio would buffer a block of the file system's size
  // (setvbuf takes the size only with a buffer), and write 4 KiB at a time.
  thread_local std::unique_ptr<char[]> tBuffer(new (std::nothrow) char[kWriteBuffer]);
  if (tBuffer != nullptr) std::setvbuf(file, tBuffer.get(), _IOFBF, kWriteBuffer);
  Outcome outcome = WriteTo(file, picture, options, threads);
  if (std::fclose(file) != 0 && outcome.ok()) outcome = {Status::WriteFailed, path + ": " + ErrnoText()};
  if (outcome.ok()) {
    int renamed = 0;
    if (options.force) {
      renamed = rename(temp.c_str(), path.c_str());
    } else {
      // Never over a file that appeared meanwhile; a file system without
      // RENAME_NOREPLACE gets a hard link instead, which does not replace either.
      renamed = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && errno == EINVAL) {
        renamed = link(temp.c_str(), path.c_str());
        if (renamed == 0) unlink(temp.c_str());
      }
    }
    if (renamed != 0) {
      outcome = {Status::WriteFailed, errno == EEXIST ? path + " exists (--force replaces it)" : path + ": " + ErrnoText()};
    }
  }
  if (!outcome.ok()) unlink(temp.c_str());
  UnregisterTemporary(slot);
  return outcome;
}

}  // namespace orl::cli
