// Pictures read from BMP files (the library's decoder) or PNG files (libpng), and
// the reasons of inputs that are neither.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "picture.h"

namespace orl::cli {
namespace {

using orl::bmp::PixelFormat;

// A channel of more than 8 bits: the decode keeps 16 bits.
bool WideChannels(const orl::bmp::Info& info) {
  // At 64 bits a pixel the masks are not looked at. Otherwise the set bits of each mask are
  // counted: 0x3FF00000 has 10 and makes the picture wide, while the masks of a 5-6-5 pixel have 6
  // at most and do not.
  if (info.bitCount == 64) return true;
  return std::any_of(std::begin(info.masks), std::end(info.masks), [](std::uint32_t m) { return std::popcount(m) > 8; });
}

// The length comes from strlen, so `text` cannot hold a zero byte; ForeignFormat tests the zero in
// a TIFF signature by itself. A head too short for the text is no match.
bool Starts(const ByteSource& s, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  return s.headSize >= at + n && std::memcmp(s.head + at, text, n) == 0;
}

}  // namespace

// Looks only at the bytes already in the head and consumes nothing, so it works on standard input
// too. A null result means none of these formats, which includes BMP and PNG.
const char* ForeignFormat(const ByteSource& s) {
  if (s.headSize >= 3 && s.head[0] == 0xff && s.head[1] == 0xd8 && s.head[2] == 0xff) return "a JPEG file";
  if (Starts(s, 0, "GIF87a") || Starts(s, 0, "GIF89a")) return "a GIF file";
  // TIFF stores the number 42, which is '*', after its byte order mark: low byte first after II,
  // high byte first after MM. The zero byte therefore changes sides between the two tests.
  if (Starts(s, 0, "II*") && s.headSize >= 4 && s.head[3] == 0) return "a TIFF file";
  if (Starts(s, 0, "MM") && s.headSize >= 4 && s.head[2] == 0 && s.head[3] == '*') return "a TIFF file";
  // RIFF is a container for other kinds of file as well, so the form type at byte 8 has to match
  // too.
  if (Starts(s, 0, "RIFF") && Starts(s, 8, "WEBP")) return "a WebP file";
  return nullptr;
}

namespace {

// A thread's pixel block kept from its last picture for its next one, when it is at
// most this large: pictures of many files in a row then reuse their pages instead of
// asking the system for fresh ones (and waiting on each other's page faults).
constexpr std::size_t kKeptPixelBytes = std::size_t{16} << 20;
// One block for each thread, so PixelBlock and KeepPixels need no lock.
thread_local std::vector<std::uint8_t> tKeptPixels;

void FlipRows(Picture& picture) {
  const std::size_t stride = picture.Stride();
  std::vector<std::uint8_t> row(stride);
  // Swaps rows from the outside in. With 5 rows it swaps 0 with 4 and 1 with 3, and the middle row
  // stays; with no rows, bottom starts at -1 and nothing is done.
  for (std::int32_t top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = picture.pixels.data() + stride * static_cast<std::size_t>(top);
    std::uint8_t* b = picture.pixels.data() + stride * static_cast<std::size_t>(bottom);
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
}

// The format keeps its four channels and only the alpha samples change. For 16 bits both bytes
// become 255, which is 65535 in either byte order.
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
  // Widened before the product: 70000 x 70000 is 4,900,000,000 pixels, which 32 bits cannot hold.
  // The limit is checked before any memory is asked for.
  const std::uint64_t pixels = std::uint64_t(info.width) * std::uint64_t(info.height);
  if (pixels > orl::bmp::kMaxPixels) {
    return {Status::TooLarge, std::to_string(info.width) + " x " + std::to_string(info.height) +
                                  " pixels, more than the " + std::to_string(orl::bmp::kMaxPixels) + " accepted"};
  }
  const bool alpha = options.keepAlpha && info.hasAlpha;
  picture.width = info.width;
  picture.height = info.height;
  // Wide channels get Rgba16 even when alpha is not wanted; the decode then asks for opaque alpha,
  // so the fourth channel is still filled.
  picture.format = WideChannels(info) ? PixelFormat::Rgba16 : alpha ? PixelFormat::Rgba8 : PixelFormat::Rgb8;
  picture.xPixelsPerMetre = info.xPixelsPerMetre;
  picture.yPixelsPerMetre = info.yPixelsPerMetre;
  const std::size_t stride = picture.Stride();
  const std::size_t bytes = stride * static_cast<std::size_t>(info.height);
  // The share of the budget is taken before the block is allocated, so the memory is accounted for
  // by the time it is in use.
  TakeShare(options, bytes, pixels, picture);
  try {
    // At least one byte, so that the decoder gets a real pointer even for a picture without
    // pixels. The resize to `bytes` after the decode takes the extra byte away again.
    PixelBlock(picture.pixels, std::max<std::size_t>(bytes, 1));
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
  decode.colour = options.asStored ? orl::bmp::Colour::AsStored : orl::bmp::Colour::Srgb;
  // Asked for before the decode: a stream reads forward to it and keeps the pixels.
  if (options.keepProfile && info.profileSize > 0 && decoder.ReadProfile(picture.profile) != Status::Ok)
    picture.profile.clear();
  status = decoder.Decode(decode, picture.pixels.data(), static_cast<std::ptrdiff_t>(stride), picture.pixels.size());
  // A damaged file's block holds the rows decoded before the fault, the rest zero.
  picture.partial = options.partial && (status == Status::Truncated || status == Status::BadData);
  // A partial picture still returns its failure status, so a caller who wants the rows that were
  // decoded has to look at picture.partial as well.
  if (status != Status::Ok) {
    if (picture.partial) picture.pixels.resize(bytes);
    return {status, decoder.Message()};
  }
  picture.pixels.resize(bytes);
  return {};
}

}  // namespace

void PixelBlock(std::vector<std::uint8_t>& pixels, std::size_t bytes) {
  // The kept block is swapped in, not copied, and only when the picture's own is too small and the
  // kept one is large enough. KeepPixels empties a block before keeping it, so the resize below
  // fills it with zeros and nothing of the last picture shows in rows that are not decoded.
  if (pixels.capacity() < bytes && tKeptPixels.capacity() >= bytes) pixels.swap(tKeptPixels);
  pixels.resize(bytes);
}

// Call this only when the picture's samples are no longer needed, and on the thread that will read
// the next picture. The larger of the two blocks is kept, and the picture is left holding the
// smaller one.
void KeepPixels(Picture& picture) {
  std::vector<std::uint8_t>& pixels = picture.pixels;
  if (pixels.capacity() > kKeptPixelBytes || pixels.capacity() <= tKeptPixels.capacity()) return;
  pixels.clear();
  tKeptPixels.swap(pixels);
}

// The decoder's stream callback: `user` is the ByteSource given to OpenStream, which must live as
// long as the decoder reads from it.
extern "C" std::size_t ReadByteSource(void* user, void* into, std::size_t n) {
  return static_cast<ByteSource*>(user)->Read(into, n);
}

// Serves the head first, then the rest in memory, then the file, and one call may cross from one
// to the next. With 6 bytes left in the head, a request for 20 takes those 6 and looks for 14 more
// further on. A count below n means the end of the input or a read error; `failed` tells which.
std::size_t ByteSource::Read(void* into, std::size_t n) {
  std::size_t got = 0;
  auto* out = static_cast<std::uint8_t*>(into);
  if (headUsed < headSize) {
    got = std::min(n, headSize - headUsed);
    std::memcpy(out, head + headUsed, got);
    headUsed += got;
  }
  if (got < n && restUsed < restSize) {
    const std::size_t more = std::min(n - got, restSize - restUsed);
    std::memcpy(out + got, rest + restUsed, more);
    restUsed += more;
    got += more;
  }
  if (got < n && file != nullptr) {
    got += std::fread(out + got, 1, n - got, file);
    if (std::ferror(file)) failed = true;
  }
  return got;
}

// Stops at the first pixel that is not opaque, so an opaque picture costs a pass over all its
// pixels. Rgb8 has no alpha and is opaque without a look.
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

// `out` must have room for 4 * width bytes, whatever the picture's format.
void Picture::Rgba8Row(std::int32_t y, std::uint8_t* out) const {
  const std::uint8_t* in = pixels.data() + Stride() * static_cast<std::size_t>(y);
  const auto n = static_cast<std::size_t>(width);
  if (format == PixelFormat::Rgba8) {
    std::memcpy(out, in, n * 4);
  } else if (format == PixelFormat::Rgb8) {
    for (std::size_t x = 0; x < n; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  } else {
    for (std::size_t i = 0; i < n * 4; ++i) {
      std::uint16_t v = 0;
      std::memcpy(&v, in + 2 * i, 2);
      // Scales 0..65535 to 0..255, rounding to the nearest: 128 gives 65407 / 65535 = 0 and 129
      // gives 65662 / 65535 = 1. The largest sum, 16,744,192, fits in 32 bits.
      out[i] = static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
    }
  }
}

// Standard input is not owned and stays open. A second call does nothing, as the file is null by
// then.
void OpenedInput::Close() {
  if (owned && source.file != nullptr) std::fclose(source.file);
  source.file = nullptr;
  owned = false;
}

Outcome OpenInput(const std::string& path, OpenedInput& input) {
  input.Close();
  input.source = ByteSource{};
  if (path == "-") {
    input.source.file = stdin;
  } else {
    // Not blocking on a FIFO's open; a regular file never blocks anyway.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {Status::CannotOpen, std::strerror(errno)};
    // Zeroed so that a failed fstat leaves a mode that is no folder, and the message is then "not
    // a regular file".
    struct stat st {};
    // Asks about the open descriptor and not the path, so the file checked is the one that will be
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const bool folder = S_ISDIR(st.st_mode);
      close(fd);
      return {Status::CannotOpen, folder ? std::strerror(EISDIR) : "not a regular file"};
    }
    // Non-blocking mode was wanted for the open alone; reads should wait for their data.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    input.source.file = fdopen(fd, "rb");
    // Once fdopen succeeds, the stream owns the descriptor and fclose closes both. Only when it
    // fails does the descriptor need a close of its own.
    if (input.source.file == nullptr) {
      close(fd);
      return {Status::OutOfMemory, "cannot buffer the input"};
    }
    input.owned = true;
  }
  ByteSource& s = input.source;
  // These bytes are gone from the file, but ByteSource::Read hands them out again before it reads
  // on. A file shorter than the head is no error here; even an empty one passes and is left to the
  // decoder to judge.
  s.headSize = std::fread(s.head, 1, sizeof s.head, s.file);
  if (std::ferror(s.file)) return {Status::CannotOpen, std::strerror(errno)};
  input.png = s.headSize >= sizeof kPngSignature && std::memcmp(s.head, kPngSignature, sizeof kPngSignature) == 0;
  if (const char* other = ForeignFormat(s)) return {Status::NotBmp, std::string("unsupported format: ") + other};
  return {};
}

Outcome ExplainFailure(const std::string& path, const Outcome& fallback) {
  // Standard input cannot be read a second time, so its failure stands as it is. Other statuses
  // come from a file that was recognised, where a second look at its first bytes would add
  // nothing.
  if (path == "-" || (fallback.status != Status::CannotOpen && fallback.status != Status::NotBmp)) return fallback;
  OpenedInput input;
  Outcome outcome = OpenInput(path, input);
  return outcome.ok() ? fallback : outcome;
}

void TakeShare(const ReadOptions& options, std::size_t pictureBytes, std::uint64_t pixels, Picture& picture) {
  // Without a budget nothing is counted. Otherwise the share covers the picture and what its
  // writer will need: 3,000,000 bytes of picture and 1,000,000 pixels at 4 writer bytes each make
  // 7,000,000. The picture holds the share, so it lasts as long as the picture or a copy that
  // shares it.
  if (options.budget == nullptr) return;
  picture.share = std::make_shared<MemoryBudget::Share>(options.budget,
                                                        pictureBytes + pixels * options.writerBytesPerPixel);
}

Outcome ReadPicture(const std::string& path, const ReadOptions& options, Picture& picture) {
  OpenedInput input;
  // Files of a known foreign format end here with their name in the message, before a decoder is
  // started.
  if (Outcome opened = OpenInput(path, input); !opened.ok()) return opened;
  if (input.png) {
    Outcome outcome = ReadPng(input.source, options, picture);
    // The PNG path turns rows and drops alpha afterwards; for a BMP the decoder does both while it
    // decodes.
    if (outcome.ok() && options.flip) FlipRows(picture);
    if (outcome.ok() && !options.keepAlpha) DropAlpha(picture);
    return outcome;
  }
  // The head has already been taken from standard input, so the decoder must read through the
  // ByteSource, which replays it.
  if (path == "-") {
    orl::bmp::Decoder decoder = orl::bmp::Decoder::OpenStream(ReadByteSource, &input.source);
    return DecodeBmp(decoder, options, picture);
  }
  // The decoder opens the path itself, so this handle has served its purpose. ExplainFailure opens
  // the file once more if the decoder could not open it or did not see a BMP.
  input.Close();
  orl::bmp::Decoder decoder = orl::bmp::Decoder::OpenFile(path.c_str());
  return ExplainFailure(path, DecodeBmp(decoder, options, picture));
}

}  // namespace orl::cli
