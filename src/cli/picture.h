#pragma once

// Pictures in memory, the inputs they are read from (BMP through the library's
// decoder, PNG through libpng) and the files they are written to (BMP, PNG, PPM, PAM,
// JPEG, WebP).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"

namespace orl::cli {

struct Picture {
  std::int32_t width = 0, height = 0;
  // Rgb8, Rgba8 or Rgba16 (native byte order); rows top row first, MinStride apart.
  orl::bmp::PixelFormat format = orl::bmp::PixelFormat::Rgba8;
  std::vector<std::uint8_t> pixels;
  std::int32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;  // 0: not known
  std::size_t Stride() const { return orl::bmp::MinStride(width, format); }
  bool HasAlphaChannel() const { return format != orl::bmp::PixelFormat::Rgb8; }
  // Every alpha value is the largest (true for a picture without alpha).
  bool Opaque() const;
  // Row y as 8-bit RGBA (width * 4 bytes at `out`).
  void Rgba8Row(std::int32_t y, std::uint8_t* out) const;
  // The memory budget's share the picture holds while it lives (none: null).
  std::shared_ptr<MemoryBudget::Share> share;  // copies of the picture share it
  // What a damaged BMP file held (ReadOptions::partial): its rows decoded before the
  // fault, every other row transparent black.
  bool partial = false;
  // The embedded ICC profile's bytes, written with the pixels (ReadOptions::keepProfile).
  std::vector<std::uint8_t> profile;
};

// Bytes from a file or standard input, with its first bytes looked at beforehand,
// or from memory (`rest` after the head).
struct ByteSource {
  std::FILE* file = nullptr;
  std::uint8_t head[16] = {};
  std::size_t headSize = 0, headUsed = 0;
  const std::uint8_t* rest = nullptr;
  std::size_t restSize = 0, restUsed = 0;
  bool failed = false;  // a read error (not the end)
  std::size_t Read(void* into, std::size_t n);
};

// orl::bmp::ReadFn over a ByteSource (the `user` pointer).
extern "C" std::size_t ReadByteSource(void* user, void* into, std::size_t n);

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// An input opened to look at its first bytes: a regular file, or standard input
// for "-". Closes the file it opened.
struct OpenedInput {
  ByteSource source;
  bool png = false;  // the first bytes are the PNG signature
  OpenedInput() = default;
  OpenedInput(const OpenedInput&) = delete;
  OpenedInput& operator=(const OpenedInput&) = delete;
  ~OpenedInput() { Close(); }
  void Close();
  bool owned = false;
};

// Opens `path` and reads its first bytes. Fails with the system's reason ("No such
// file or directory", "Permission denied", ...), for what is no regular file, and
// with "unsupported format: a JPEG file" for the signatures of other formats.
Outcome OpenInput(const std::string& path, OpenedInput& input);
// The other formats a file named .bmp may be ("a JPEG file"), by its first bytes;
// null for none of them.
const char* ForeignFormat(const ByteSource& source);

// A regular file's bytes, read whole with one read into a buffer the calling thread
// reuses (valid until its next call) when the file has at most `most` bytes; `data`
// stays null for a larger one. Fails as OpenInput does for what cannot be opened or
// is no regular file.
struct FileBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint64_t fileSize = 0;
};
Outcome ReadSmallFile(const std::string& path, std::size_t most, FileBytes& bytes);
// A source over bytes read whole, its first bytes as the head.
void MemorySource(const FileBytes& bytes, ByteSource& source);
// Why a file that a decoder could not open or did not take for BMP failed: the
// system's reason or another format's name; `fallback` when neither explains it.
Outcome ExplainFailure(const std::string& path, const Outcome& fallback);

struct ReadOptions {
  bool flip = false;          // the picture upside down
  bool keepAlpha = true;      // else every pixel opaque
  unsigned threads = 1;       // for the decoder
  int imageIndex = -1;        // an icon's entry, an animated cursor's step (-1: the default)
  MemoryBudget* budget = nullptr;  // the picture holds a share of it
  std::uint64_t writerBytesPerPixel = 0;  // in the share beside the picture's own bytes
  bool partial = false;       // a BMP file that is cut short or damaged gives what it holds
  bool asStored = false;      // no embedded profile applied: the colours as the file stores them
  bool keepProfile = false;   // the embedded profile's bytes kept for the output
};

// Sizes a picture's block to `bytes` (zero bytes), taking the block the thread kept
// from its last picture when that one holds them (it may throw std::bad_alloc).
void PixelBlock(std::vector<std::uint8_t>& pixels, std::size_t bytes);
// Keeps a picture's block (up to 16 MiB) for the thread's next picture; the picture
// is left empty.
void KeepPixels(Picture& picture);

// The share of the budget a picture of that many bytes and pixels holds.
void TakeShare(const ReadOptions& options, std::size_t pictureBytes, std::uint64_t pixels, Picture& picture);

// Reads a BMP or PNG picture from a file or, for "-", standard input; the format is
// found from the first bytes (the PNG signature, else the BMP decoder decides).
Outcome ReadPicture(const std::string& path, const ReadOptions& options, Picture& picture);

// --- PNG (png_io.cpp)

// The header of a PNG file, as info describes it.
struct PngInfo {
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0, channels = 0;
  int paletteEntries = 0;
  bool transparency = false;  // a tRNS chunk
  std::int32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
  bool srgb = false, iccProfile = false, gamma = false;
  std::vector<std::uint8_t> palette;  // red, green, blue, alpha (from tRNS) an entry
};

// libpng, from a source whose first bytes were the PNG signature.
Outcome ReadPng(ByteSource& source, const ReadOptions& options, Picture& picture);
// The header alone; with `validate` every row is decoded (a row at a time) and the
// whole stream checked to its end.
Outcome InspectPng(ByteSource& source, PngInfo& info, bool validate);
// 8 or 16 bits a sample, RGB or RGBA (RGB when the picture is opaque); the picture's
// profile as an iCCP chunk, else an sRGB chunk.
Outcome WritePng(std::FILE* file, const Picture& picture, int level);

// The description an ICC profile gives itself (its 'desc' tag), "" when it has none
// (profile_text.cpp).
std::string ProfileDescription(const std::vector<std::uint8_t>& profile);

// --- Other writers

// Binary PPM (P6; alpha dropped) and PAM (P7; RGB_ALPHA when the picture has alpha),
// 16-bit samples big-endian where the picture has them.
Outcome WritePpm(std::FILE* file, const Picture& picture);
Outcome WritePam(std::FILE* file, const Picture& picture);
// libjpeg: 8-bit RGB at `quality`; alpha flattened on `background` (0xRRGGBB).
Outcome WriteJpeg(std::FILE* file, const Picture& picture, int quality, std::uint32_t background);
// libwebp: lossless unless `quality` is 0 to 100; alpha kept.
Outcome WriteWebp(std::FILE* file, const Picture& picture, int quality, unsigned threads);

enum class FileFormat { Bmp, Png, Ppm, Pam, Jpeg, Webp, Dib };  // Dib: a BMP file without its file header

// "bmp", "png", ...: the name of --to; and the extension a file of it gets.
const char* FormatName(FileFormat format);
const char* FormatExtension(FileFormat format);
bool FormatFromName(const std::string& name, FileFormat& format);
// The format an output file's extension names; false for none.
bool FormatFromPath(const std::string& path, FileFormat& format);

struct WriteOptions {
  FileFormat format = FileFormat::Png;
  orl::bmp::Kind kind = orl::bmp::Kind::Auto;
  int pngLevel = 6;
  int quality = -1;                   // JPEG: -1 is 90; WebP: -1 is lossless
  std::uint32_t background = 0xffffff;  // JPEG's flattening of alpha
  bool force = false;                 // replace an existing file
};

// Writes a file beside `path`, renamed into place when complete (never over an
// existing file without `force`); "-" writes to standard output, and a closed pipe
// there stops the program as SIGPIPE does.
// `threads`: the encoder's, where it has them (WebP).
Outcome WritePicture(const std::string& path, const Picture& picture, const WriteOptions& options, unsigned threads);

// The permission bits of new files (0666 less the umask), read once at start.
void InitFileMode();

}  // namespace orl::cli
