#pragma once

// Pieces of orlevane-bmp shared between its files: the inputs it is given, the
// parallel runner, the description of headers, pictures in memory and their files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <orlevane/bmp.h>

namespace orl::cli {

using orl::bmp::Status;

// A status and, unless it is Ok, why.
struct Outcome {
  Status status = Status::Ok;
  std::string message;
  bool ok() const { return status == Status::Ok; }
};

// --- Inputs (inputs.cpp)

struct InputOptions {
  std::vector<std::string> paths;   // files and folders; "-" is standard input
  bool recursive = false;           // folders: their subfolders too
  bool allFiles = false;            // folders: every regular file, not only the extensions below
  std::vector<std::string> extensions = {".bmp", ".dib"};  // lower case; matched in any case
  std::string filesFrom;            // a list of paths, "-" for standard input; "" for none
  bool nulSeparated = false;        // the list's paths end with NUL instead of a newline
};

struct Input {
  std::string path;      // as named, or as found under a folder
  std::string relative;  // its path under the folder it was found in, else its name
  std::string error;     // a folder that could not be read; the input fails with this
};

// The inputs in their order: arguments first, then the list; a folder's files sorted
// by name. False, with `error` set, when the list cannot be read.
bool CollectInputs(const InputOptions& options, std::vector<Input>& inputs, std::string& error);

// --- Running many files (runner.cpp)

// SIGINT, SIGTERM and SIGHUP from now on only ask the runner to stop; SIGPIPE is
// ignored, and a write to a closed pipe asks to stop instead.
void InstallStopHandlers();
// The signal that asked to stop, 0 when none did.
int StopSignal();
// Stops as that signal would (standard output's reader went away: SIGPIPE).
void RequestStop(int signal);
// Writes all of `text` to `file`; a closed pipe asks to stop.
void Write(std::FILE* file, const std::string& text);
// How many cores this process may run on.
unsigned DefaultJobs();

// Runs work(i) for every i below n on `jobs` threads and calls emit(i) on the calling
// thread for i = 0, 1, 2 ... in that order, each as soon as it and all before it are
// done. After a stop signal no new item starts; those under way finish and are
// emitted. With `progress`, a bar on standard error (cleared before each emit and at
// the end). Returns how many items were done.
std::size_t RunInOrder(std::size_t n, unsigned jobs, bool progress, const std::function<void(std::size_t)>& work,
                       const std::function<void(std::size_t)>& emit);

// --- Headers in words (describe.cpp)

std::string HeaderName(std::uint32_t headerSize);
std::string CompressionName(const orl::bmp::Info& info);
std::string ColourSpaceName(const orl::bmp::Info& info);
std::string IntentName(const orl::bmp::Info& info);
// The readable block of one picture's fields, each line starting with `indent`.
std::string DescribeText(const orl::bmp::Info& info, const std::string& indent);
nlohmann::ordered_json DescribeJson(const orl::bmp::Info& info);

// --- Pictures (picture.cpp, png_io.cpp)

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
};

enum class FileFormat { Bmp, Png, Dib };  // Dib: a BMP file without its file header

// Bytes from a file or standard input, with its first bytes looked at beforehand.
struct ByteSource {
  std::FILE* file = nullptr;
  std::uint8_t head[8] = {};
  std::size_t headSize = 0, headUsed = 0;
  bool failed = false;  // a read error (not the end)
  std::size_t Read(void* into, std::size_t n);
};

// orl::bmp::ReadFn over a ByteSource (the `user` pointer).
extern "C" std::size_t ReadByteSource(void* user, void* into, std::size_t n);

// ASCII lower case, for file name extensions.
inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct ReadOptions {
  bool flip = false;          // the picture upside down
  bool keepAlpha = true;      // else every pixel opaque
  unsigned threads = 1;       // for the decoder
  int imageIndex = -1;        // an icon's entry, an animated cursor's step (-1: the default)
};

// Reads a BMP or PNG picture from a file or, for "-", standard input; the format is
// found from the first bytes (the PNG signature, else the BMP decoder decides).
Outcome ReadPicture(const std::string& path, const ReadOptions& options, Picture& picture);
// libpng, from a source whose first bytes were the PNG signature.
Outcome ReadPng(ByteSource& source, Picture& picture);
// libpng: 8 or 16 bits a sample, RGB or RGBA (RGB when the picture is opaque).
Outcome WritePng(std::FILE* file, const Picture& picture, int level);

struct WriteOptions {
  FileFormat format = FileFormat::Png;
  orl::bmp::Kind kind = orl::bmp::Kind::Auto;
  int pngLevel = 6;
  bool force = false;  // replace an existing file
};

// Writes a file beside `path`, renamed into place when complete (never over an
// existing file without `force`); "-" writes to standard output.
Outcome WritePicture(const std::string& path, const Picture& picture, const WriteOptions& options);

// The permission bits of new files (0666 less the umask), read once at start.
void InitFileMode();

}  // namespace orl::cli
