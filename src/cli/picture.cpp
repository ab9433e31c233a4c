// Pictures read from BMP (the library's decoder) or PNG files, and written to either
// through a temporary file renamed into place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli.h"

namespace orl::cli {
namespace {

using orl::bmp::PixelFormat;

// Loads a picture from a path or standard input and saves one to a path or standard output. The
// first bytes of an input land in a ByteSource, and it then goes through ReadPng or DecodeBmp,
// which fill the same Picture. For output, WriteTo runs the encoder on an open stream, while
// WritePicture looks after that stream and the temporary name. gFileMode outlives the calls:
// InitFileMode has to run before WritePicture, or new files get 0644.
mode_t gFileMode = 0644;

// A channel of more than 8 bits: the decode keeps 16 bits.
bool WideChannels(const orl::bmp::Info& info) {
  if (info.bitCount == 64) return true;
  // Counts the set bits of each mask: 5-6-5 masks count 5, 6 and 5 and stay narrow, while a 10-bit
  // mask such as 0x3ff00000 counts 10.
  return std::any_of(std::begin(info.masks), std::end(info.masks), [](std::uint32_t m) { return std::popcount(m) > 8; });
}

// Opens a file to look at its first bytes: only a regular file that opens is looked
// at; anything else goes to the decoder, which refuses it in its own words.
std::FILE* OpenRegular(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before fstat could turn
  // it down.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// Swaps rows from both ends through one spare row: with 5 rows, 0 and 4 change places, then 1 and
// 3, and row 2 stays. DecodeBmp does not need it, as the decoder takes the row order.
void FlipRows(Picture& picture) {
  const std::size_t stride = picture.Stride();
  std::vector<std::uint8_t> row(stride);
  for (std::int32_t top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = picture.pixels.data() + stride * static_cast<std::size_t>(top);
    std::uint8_t* b = picture.pixels.data() + stride * static_cast<std::size_t>(bottom);
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
}

// Keeps the format, so the alpha channel stays but Opaque() holds afterwards. An Rgba16 pixel has
// its alpha in bytes 6 and 7; 255 in both is 65535 in either byte order.
void DropAlpha(Picture& picture) {
  if (picture.format == PixelFormat::Rgba8) {
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
  } else if (picture.format == PixelFormat::Rgba16) {
    for (std::size_t i = 6; i + 1 < picture.pixels.size(); i += 8) picture.pixels[i] = picture.pixels[i + 1] = 255;
  }
}

Outcome DecodeBmp(orl::bmp::Decoder& decoder, const ReadOptions& options, Picture& picture) {
  orl::bmp::Info info;
  Status status = decoder.ReadImageInfo(options.imageIndex, info);
  if (status != Status::Ok) return {status, decoder.Message()};
  const bool alpha = options.keepAlpha && info.hasAlpha;
  picture.width = info.width;
  picture.height = info.height;
  // Wide channels win over the alpha choice: a 10-bit picture without alpha still becomes Rgba16,
  // the one 16-bit format a Picture holds, and is decoded as opaque.
  picture.format = WideChannels(info) ? PixelFormat::Rgba16 : alpha ? PixelFormat::Rgba8 : PixelFormat::Rgb8;
  picture.xPixelsPerMetre = info.xPixelsPerMetre;
  picture.yPixelsPerMetre = info.yPixelsPerMetre;
  const std::size_t stride = picture.Stride();
  const std::size_t bytes = stride * static_cast<std::size_t>(info.height);
  try {
    // At least one byte, because data() of an empty vector may be null; the resize after the
    // decode takes the extra byte off again.
    picture.pixels.resize(std::max<std::size_t>(bytes, 1));
  } catch (const std::bad_alloc&) {
    return {Status::OutOfMemory, "no memory for " + std::to_string(info.width) + " x " +
                                     std::to_string(info.height) + " pixels"};
  }
  orl::bmp::DecodeOptions decode;
  decode.format = picture.format;
  decode.alpha = alpha ? orl::bmp::Alpha::Straight : orl::bmp::Alpha::Opaque;
  decode.topRowFirst = !options.flip;
  decode.threads = options.threads;
  decode.imageIndex = options.imageIndex;
  status = decoder.Decode(decode, picture.pixels.data(), static_cast<std::ptrdiff_t>(stride), picture.pixels.size());
  if (status != Status::Ok) return {status, decoder.Message()};
  picture.pixels.resize(bytes);
  return {};
}

std::string ErrnoText() { return std::strerror(errno); }

// Buffered writes to a file for the encoder.
class FileWriter : public orl::bmp::Writer {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}
  bool Write(const void* data, std::size_t n) noexcept override { return std::fwrite(data, 1, n, file_) == n; }

 private:
  std::FILE* file_;
};

Outcome WriteTo(std::FILE* file, const Picture& picture, const WriteOptions& options) {
  if (options.format == FileFormat::Png) return WritePng(file, picture, options.pngLevel);
  orl::bmp::EncodeOptions encode;
  encode.kind = options.kind;
  encode.dib = options.format == FileFormat::Dib;
  if (picture.xPixelsPerMetre > 0 && picture.yPixelsPerMetre > 0) {
    encode.xPixelsPerMetre = picture.xPixelsPerMetre;
    encode.yPixelsPerMetre = picture.yPixelsPerMetre;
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

}  // namespace

extern "C" std::size_t ReadByteSource(void* user, void* into, std::size_t n) {
  return static_cast<ByteSource*>(user)->Read(into, n);
}

// Hands out what is left of the head, then reads on from the file, so the bytes looked at are not
// lost: with 16 head bytes unread, a request for 20 takes 16 from the head and 4 from the file.
std::size_t ByteSource::Read(void* into, std::size_t n) {
  std::size_t got = 0;
  auto* out = static_cast<std::uint8_t*>(into);
  if (headUsed < headSize) {
    got = std::min(n, headSize - headUsed);
    std::memcpy(out, head + headUsed, got);
    headUsed += got;
  }
  if (got < n && file != nullptr) {
    got += std::fread(out + got, 1, n - got, file);
    if (std::ferror(file)) failed = true;
  }
  return got;
}

bool Picture::Opaque() const {
  if (format == PixelFormat::Rgba8) {
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
      if (pixels[i] != 255) return false;
    }
  } else if (format == PixelFormat::Rgba16) {
    for (std::size_t i = 6; i + 1 < pixels.size(); i += 8) {
      if (pixels[i] != 255 || pixels[i + 1] != 255) return false;
    }
  }
  return true;
}

void InitFileMode() {
  // umask can only be read by replacing it, so it is 0 for a moment in the whole process; call
  // this before other threads create files. A mask of 022 gives 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  gFileMode = 0666 & ~mask;
}

Outcome ReadPicture(const std::string& path, const ReadOptions& options, Picture& picture) {
  ByteSource source;
  std::FILE* opened = nullptr;
  if (path == "-") {
    source.file = stdin;
  } else {
    opened = OpenRegular(path);
    source.file = opened;
  }
  if (source.file != nullptr) {
    source.headSize = std::fread(source.head, 1, sizeof source.head, source.file);
  }
  Outcome outcome;
  if (source.headSize == sizeof kPngSignature && std::memcmp(source.head, kPngSignature, sizeof kPngSignature) == 0) {
    outcome = ReadPng(source, picture);
    if (outcome.ok() && options.flip) FlipRows(picture);
    if (outcome.ok() && !options.keepAlpha) DropAlpha(picture);
  } else if (path == "-") {
    // A pipe cannot be rewound, so the decoder reads through the source, which replays the head
    // bytes first. The source has to outlive the decoder.
    orl::bmp::Decoder decoder = orl::bmp::Decoder::OpenStream(ReadByteSource, &source);
    outcome = DecodeBmp(decoder, options, picture);
  } else {
    // OpenFile opens the path again by itself. Clearing the pointer keeps the fclose below from
    // closing the stream twice.
    if (opened != nullptr) std::fclose(opened);
    opened = nullptr;
    orl::bmp::Decoder decoder = orl::bmp::Decoder::OpenFile(path.c_str());
    outcome = DecodeBmp(decoder, options, picture);
  }
  if (opened != nullptr) std::fclose(opened);
  return outcome;
}

Outcome WritePicture(const std::string& path, const Picture& picture, const WriteOptions& options) {
  if (picture.width <= 0 || picture.height <= 0) {
    return {Status::InvalidArgument, "an empty picture (" + std::to_string(picture.width) + " x " +
                                         std::to_string(picture.height) + ") cannot be written"};
  }
  if (path == "-") {
    Outcome outcome = WriteTo(stdout, picture, options);
    // Bytes may still sit in stdio's buffer, and a full disk may show only at the flush. An
    // earlier failure keeps its own message.
    if (std::fflush(stdout) != 0 && outcome.ok()) outcome = {Status::WriteFailed, "standard output: " + ErrnoText()};
    return outcome;
  }

  // The picture goes to a hidden file beside its name, which becomes the file only
  // when complete: a failure or a stop leaves no part of a file.
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // In the target's own folder, since rename cannot cross file systems: out/a.bmp is written as
  // out/.a.bmp.XXXXXX. mkostemp replaces the six X in this string, so temp then holds the real
  // name for the rename and unlink calls.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return {Status::WriteFailed, "cannot write in " + folder.string() + ": " + ErrnoText()};
  // mkostemp makes the file 0600, so the usual permission bits have to be set here.
  fchmod(fd, gFileMode);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return {Status::OutOfMemory, "cannot buffer the output"};
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
  Outcome outcome = WriteTo(file, picture, options);
  // fclose stands first in the test so that it also runs after a failed write. It writes out the
  // last buffer, whose error would otherwise be lost.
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
        // After link both names lead to the same file, and the temporary one must go. unlink runs
        // only on success, so a failed link's errno is still there for the message below.
        if (renamed == 0) unlink(temp.c_str());
      }
    }
    if (renamed != 0) {
      outcome = {Status::WriteFailed, errno == EEXIST ? path + " exists (--force replaces it)" : path + ": " + ErrnoText()};
    }
  }
  if (!outcome.ok()) unlink(temp.c_str());
  return outcome;
}

}  // namespace orl::cli
