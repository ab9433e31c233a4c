#pragma once

// The BMP decoder and encoder. LoadBMP is the call the texture manager uses; the
// rest, in orl::bmp, decodes from memory, a file or a stream into the caller's
// buffer in one of six pixel formats, says why a file failed, and writes BMP files.
// Nothing here throws; every failure is a status. C++17.
//
// Threads: separate Decoders may be used on separate threads at once; one Decoder
// is used by one thread at a time. The encoder functions are reentrant, and
// EncodeMessage is the calling thread's own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export.h"
#include <orlevane/version.h>

// Reads the BMP file `filename` (UTF-8) into a new block of 32-bit RGBA pixels
// (width * height * 4 bytes, alpha always 255), which the caller releases with
// delete[]. With `flip` false the block's first row is the picture's bottom row,
// the order in which OpenGL takes texture rows; with `flip` true it is the top row.
//
// Returns 1 when the file was decoded, -1 when `pixels` is null (only *width and
// *height are written, each whose pointer is given), and 0 on any failure: the
// file cannot be opened, is not a BMP file, is damaged or truncated, or uses a
// format this decoder does not read. On 0 nothing is allocated and no output is
// written.
ORLEVANE_IMAGE_API int LoadBMP(const char* filename, unsigned char** pixels, int* width, int* height, bool flip);

namespace orl::bmp {

// The same values as orl_bmp_status in <orlevane/bmp_c.h>.
enum class Status {
  Ok,
  CannotOpen,       // the file cannot be opened or read, or is not a regular file
  Truncated,        // headers, palette or pixel data reach past the end of the bytes
  NotBmp,           // not a BMP file
  BadHeader,        // the headers contradict themselves or the format
  BadData,          // compressed pixel data that breaks its format's rules (an invalid code)
  Unsupported,      // a valid file in a format this decoder (or this build of it) does not read
  TooLarge,         // more pixels than the caller accepts
  OutOfMemory,      // an allocation failed
  BufferTooSmall,   // the caller's buffer or stride cannot hold the picture
  InvalidArgument,  // a null pointer, an unknown enum value, a second decode
  TooManyColours,   // a palette kind asked for a picture of more colours than it holds
  WriteFailed,      // the output cannot be made or written
  Stopped,          // the caller's row sink asked to stop
};

// A short lower-case name of the status ("truncated", "bad header", ...).
ORLEVANE_IMAGE_API const char* StatusName(Status status);

// The layout of decoded pixels (the same values as orl_bmp_format).
enum class PixelFormat {
  Rgba8,   // 4 bytes a pixel: red, green, blue, alpha
  Bgra8,   // 4 bytes: blue, green, red, alpha
  Rgb8,    // 3 bytes: red, green, blue
  Bgr8,    // 3 bytes: blue, green, red
  Grey8,   // 1 byte: (299 R + 587 G + 114 B + 500) / 1000 of the RGBA8 decode
  Rgba16,  // 8 bytes: 16 bits a channel in native byte order
  Index8,  // 1 byte: the palette index as stored (palette kinds only; alpha does not apply)
};

// Where alpha comes from (the same values as orl_bmp_alpha).
enum class Alpha {
  Opaque,         // alpha 255 everywhere
  Straight,       // the file's alpha, colours as stored
  Premultiplied,  // the file's alpha, colours multiplied by it: (c * a + 127) / 255
};

// What the colours are (the same values as orl_bmp_colour).
enum class Colour {
  Srgb,      // an embedded profile takes the pixels to sRGB
  AsStored,  // no profile is applied: the file's values (64-bit pixels still to sRGB)
};

// Pictures of more pixels than this are refused before anything is allocated
// (2^28 pixels are 1 GiB of RGBA).
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

struct DecodeOptions {
  // The largest picture the caller accepts, in pixels; a larger one is TooLarge,
  // found from the headers before anything is allocated.
  std::uint64_t maxPixels = kMaxPixels;
  // Where the platform can, ask for huge pages for large blocks (fewer page faults
  // on large pictures). The decoded bytes are the same either way.
  bool hugePages = true;
  PixelFormat format = PixelFormat::Rgba8;
  Alpha alpha = Alpha::Opaque;
  // Decoder::Decode: the picture's top row is the buffer's first (false: its bottom
  // row). Decode and DecodeFile take `flip` instead.
  bool topRowFirst = true;
  // At most this many threads; 0: as many as the cores this process may run on (its
  // CPU affinity). Each thread takes a band of at least 4 MiB of RGBA pixels, so
  // smaller pictures, and pictures read from a stream, use one. The pixels and the
  // status are the same whatever the count. LoadBMP always uses one.
  unsigned threads = 1;
  // The entry of an icon or cursor: -1, the largest; else that entry. The step of
  // an animated cursor: -1, step 0; else that step (its frame's largest entry).
  int imageIndex = -1;
  Colour colour = Colour::Srgb;
};

// Decodes the BMP file held in `data`. With `pixels` null only the headers are read:
// on Ok, *width and *height are written, each whose pointer is given. Otherwise, on
// Ok, *pixels receives a new[] block of width * height pixels of options.format
// (RGBA8 without options; bottom row first unless `flip`, rows MinStride bytes
// apart) and *width, *height the picture's size. On any other status nothing is
// allocated and no output is written.
ORLEVANE_IMAGE_API Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
                                 int* height, bool flip) noexcept;
ORLEVANE_IMAGE_API Status Decode(const std::uint8_t* data, std::size_t size, unsigned char** pixels, int* width,
                                 int* height, bool flip, const DecodeOptions& options) noexcept;

// Reads the file `filename` (UTF-8) and decodes it as Decode does.
ORLEVANE_IMAGE_API Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                                     bool flip) noexcept;
ORLEVANE_IMAGE_API Status DecodeFile(const char* filename, unsigned char** pixels, int* width, int* height,
                                     bool flip, const DecodeOptions& options) noexcept;

// What the headers say (the fields of orl_bmp_info).
struct Info {
  std::int32_t width = 0, height = 0;  // height always positive
  bool topDown = false;                // the header's height is negative
  std::uint32_t headerSize = 0;        // 12, 16, 40, 52, 56, 64, 108, 124
  std::uint32_t bitCount = 0;
  std::uint32_t compression = 0;       // as stored
  const char* kind = "";               // "rgb24", "pal8", "rle4", "huffman1d", "jpeg", ...
  std::uint32_t paletteEntries = 0;    // the entries the decoder uses; 0 above 8 bits
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha in effect
  bool hasAlpha = false;               // the kind can carry alpha
  std::int32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
  std::uint32_t colourSpace = 0;       // as stored, 0 where there is none
  std::uint32_t intent = 0;
  std::uint32_t profileSize = 0;       // the embedded profile's size; 0 unless "MBED"
  std::uint64_t dataOffset = 0, dataSize = 0;
  const char* container = "bmp";       // "bmp", "dib", "ico", "cur" or "ani"
  std::uint32_t images = 1;            // 1 for BMP and DIB, the directory's count for icons,
                                       // the steps of an animated cursor
  std::int32_t hotspotX = 0, hotspotY = 0;  // a cursor's hotspot
  std::uint32_t delayMs = 0;           // an animated cursor's step: its display time
};

// A stream the caller supplies: Read gives up to n bytes and returns how many, 0 at
// the end, kReadError (below) when the source failed. It must not throw. Read
// forward only, never seeked.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::size_t Read(void* into, std::size_t n) noexcept = 0;
};
using ReadFn = std::size_t (*)(void* user, void* into, std::size_t n);

// Where Decoder::DecodeRows hands its rows, one call a row in the order the file
// stores them, on the decoding thread: `y` is the row's index in the picture (0 the
// top row), `row` width pixels of the options' format, valid during the call. Return
// false to stop. It must not throw.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool Row(std::int32_t y, const void* row) noexcept = 0;
};
using RowFn = int (*)(void* user, std::int32_t y, const void* row);  // nonzero: stop

// Smallest row stride in bytes for `width` pixels of `format`; 0 for a negative width.
ORLEVANE_IMAGE_API std::size_t MinStride(std::int32_t width, PixelFormat format) noexcept;

// Open, ask, then decode into the caller's memory. A decoder that could not be made
// (no memory) answers OutOfMemory; one whose open failed answers that failure.
class ORLEVANE_IMAGE_API Decoder {
 public:
  Decoder() noexcept = default;  // answers InvalidArgument
  // The block must stay valid while the decoder is used.
  static Decoder OpenMemory(const void* data, std::size_t size) noexcept;
  static Decoder OpenFile(const char* filenameUtf8) noexcept;
  // The reader must outlive the decoder.
  static Decoder OpenStream(Reader& reader) noexcept;
  static Decoder OpenStream(ReadFn read, void* user) noexcept;

  ~Decoder();
  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Reads the headers once; later calls give the same answer.
  [[nodiscard]] Status ReadInfo(Info& info) noexcept;
  // Entry `index` of an icon or cursor (-1: the default one; 0 for a BMP or DIB).
  [[nodiscard]] Status ReadImageInfo(int index, Info& info) noexcept;
  // Decodes into `pixels`, the lowest address of a block of `bytes` bytes, rows
  // `stride` bytes apart (negative: the rows in the opposite order). One decode per
  // decoder; after Truncated or BadData the block holds the rows RowsDecoded counts
  // and zero bytes elsewhere, after any other failure its contents are unspecified.
  [[nodiscard]] Status Decode(const DecodeOptions& options, void* pixels, std::ptrdiff_t stride,
                              std::size_t bytes) noexcept;
  // The reason of the last failure, in English; "" after success.
  const char* Message() const noexcept;
  // The bytes of the picture `options` would decode at the smallest stride
  // (MinStride(width, format) x height of the entry imageIndex names). Reads the
  // headers if they were not read. TooLarge above maxPixels or where a size_t
  // cannot hold the bytes; the headers' failure as ReadInfo gives it. Ask before
  // allocating the buffer for Decode.
  [[nodiscard]] Status DecodedSize(const DecodeOptions& options, std::size_t& bytes) noexcept;

  // Decodes on this thread, each row to the sink as it is complete, with no buffer
  // of the picture's size (options.topRowFirst and options.threads do not apply).
  // Takes the decoder's one decode; Stopped when the sink asks to stop.
  [[nodiscard]] Status DecodeRows(const DecodeOptions& options, RowSink& sink) noexcept;
  [[nodiscard]] Status DecodeRows(const DecodeOptions& options, RowFn row, void* user) noexcept;
  // Whole rows the last decode delivered: the height after Ok, 0 before any. After
  // Truncated or BadData from Decode, those rows (in the file's order) are in the
  // block as a success puts them and every other row is zero bytes.
  std::int32_t RowsDecoded() const noexcept;
  // The palette entries in file order, red, green, blue, 255, as stored: `count` the
  // number (0 without a palette), at most `capacity` written. An icon's: the entry
  // of the last options' imageIndex.
  [[nodiscard]] Status ReadPalette(std::uint8_t* rgba, std::uint32_t capacity, std::uint32_t& count) noexcept;
  [[nodiscard]] Status ReadPalette(std::vector<std::uint8_t>& rgba) noexcept;
  // The embedded profile's bytes (`size` 0 without one); BufferTooSmall with `size`
  // set when `capacity` is less. On a stream, ask before decoding.
  [[nodiscard]] Status ReadProfile(void* bytes, std::size_t capacity, std::size_t& size) noexcept;
  [[nodiscard]] Status ReadProfile(std::vector<std::uint8_t>& bytes) noexcept;
  // What the decoder tolerated in the picture decoded (before a decode: the one
  // described by default), the ORL_BMP_WARN_* bits of <orlevane/bmp_c.h>, named by
  // orl_bmp_warning_name; as orl_bmp_warnings says.
  std::uint32_t Warnings() const noexcept;

  struct Impl;

 private:
  explicit Decoder(Impl* impl) noexcept : impl_(impl), noMemory_(impl == nullptr) {}
  Status Missing() const noexcept { return noMemory_ ? Status::OutOfMemory : Status::InvalidArgument; }
  Impl* impl_ = nullptr;
  bool noMemory_ = false;
};

// Writing BMP files (the same values as orl_bmp_kind).
// Pal2 (2 bits a pixel, up to four colours) is written only when asked for.
enum class Kind { Auto, Pal1, Pal4, Pal8, Rle4, Rle8, Rgb555, Rgb565, Rgb24, Rgb32, Rgba32, Pal2 };

struct EncodeOptions {
  Kind kind = Kind::Auto;  // Auto: the smallest file that keeps the picture exactly
  bool topDown = false;    // a negative height (uncompressed kinds only)
  std::int32_t xPixelsPerMetre = 2835, yPixelsPerMetre = 2835;  // 72 dpi
  const void* iccProfile = nullptr;  // embedded with a 124-byte header
  std::uint32_t iccProfileSize = 0;
  std::uint32_t intent = 4;          // with a profile: perceptual
  // No 14-byte file header: a DIB as the clipboard holds it (CF_DIB; CF_DIBV5, the
  // 124-byte header, for Rgba32 and with a profile).
  bool dib = false;
};

// Where an encoder's bytes go: Write takes all n bytes or returns false. It must
// not throw.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual bool Write(const void* data, std::size_t n) noexcept = 0;
};

// The picture: width x height pixels of `format`; `pixels` is the lowest address of
// its block, rows `stride` bytes apart, the top row first with a positive stride and
// the bottom row first with a negative one. A file is written beside its name and
// renamed into place when complete.
[[nodiscard]] ORLEVANE_IMAGE_API Status EncodeFile(const char* filenameUtf8, const void* pixels,
                                                   std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                                                   PixelFormat format, const EncodeOptions& options = {}) noexcept;
[[nodiscard]] ORLEVANE_IMAGE_API Status EncodeMemory(std::vector<std::uint8_t>& out, const void* pixels,
                                                     std::ptrdiff_t stride, std::int32_t width,
                                                     std::int32_t height, PixelFormat format,
                                                     const EncodeOptions& options = {}) noexcept;
[[nodiscard]] ORLEVANE_IMAGE_API Status Encode(Writer& out, const void* pixels, std::ptrdiff_t stride,
                                               std::int32_t width, std::int32_t height, PixelFormat format,
                                               const EncodeOptions& options = {}) noexcept;

// A read function's answer when its source failed, as against its end: the decoder
// stops reading and answers CannotOpen ("the read function reported an error at
// byte N"). A function that returns more than it was asked for is InvalidArgument.
inline constexpr std::size_t kReadError = static_cast<std::size_t>(-1);
// The reason of the calling thread's last failed encode, in English ("" after a
// success), e.g. "a pal4 file holds 16 colours; the picture has 17".
ORLEVANE_IMAGE_API const char* EncodeMessage() noexcept;
// The library's version, major x 10000 + minor x 100 + patch: compare it with the
// ORLEVANE_VERSION_ macros of the headers a program was built with.
ORLEVANE_IMAGE_API unsigned Version() noexcept;

// Writing icons and cursors (the same values as orl_bmp_entry_kind).
enum class EntryKind {
  Auto,  // PNG for 256 x 256 and larger, else a BMP entry
  Bmp,   // 32-bit BGRA with alpha, and its AND mask (24-bit where every pixel is opaque)
  Png,   // a PNG stream (Unsupported in a build without libpng)
};

// One picture of an icon or cursor (the fields of orl_bmp_icon_entry): rows as
// EncodeFile takes them, 1 to 65,535 pixels a side.
struct IconEntry {
  const void* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  std::int32_t width = 0, height = 0;
  PixelFormat format = PixelFormat::Rgba8;
  EntryKind kind = EntryKind::Auto;
  std::int32_t hotspotX = 0, hotspotY = 0;  // cursors only; inside the picture
};

// 1 to 65,535 entries, written in the order given; `cursor` writes a cursor with
// each entry's hotspot. A file is written beside its name and renamed into place.
[[nodiscard]] ORLEVANE_IMAGE_API Status EncodeIconFile(const char* filenameUtf8, const IconEntry* entries,
                                                       std::uint32_t count, bool cursor) noexcept;
[[nodiscard]] ORLEVANE_IMAGE_API Status EncodeIconMemory(std::vector<std::uint8_t>& out, const IconEntry* entries,
                                                         std::uint32_t count, bool cursor) noexcept;

// Palette indices, one byte a pixel (rows as for EncodeFile), with `count` palette
// entries (red, green, blue, alpha ignored) written as given. Kinds Pal1, Pal4, Pal8,
// Rle4, Rle8, or Auto: the smallest of those that holds `count` entries. An index of
// `count` or more: InvalidArgument.
[[nodiscard]] ORLEVANE_IMAGE_API Status EncodeIndexedFile(const char* filenameUtf8, const void* indices,
                                                          std::ptrdiff_t stride, std::int32_t width,
                                                          std::int32_t height, const std::uint8_t* paletteRgba,
                                                          std::uint32_t count,
                                                          const EncodeOptions& options = {}) noexcept;
[[nodiscard]] ORLEVANE_IMAGE_API Status EncodeIndexedMemory(std::vector<std::uint8_t>& out, const void* indices,
                                                            std::ptrdiff_t stride, std::int32_t width,
                                                            std::int32_t height, const std::uint8_t* paletteRgba,
                                                            std::uint32_t count,
                                                            const EncodeOptions& options = {}) noexcept;
[[nodiscard]] ORLEVANE_IMAGE_API Status EncodeIndexed(Writer& out, const void* indices, std::ptrdiff_t stride,
                                                      std::int32_t width, std::int32_t height,
                                                      const std::uint8_t* paletteRgba, std::uint32_t count,
                                                      const EncodeOptions& options = {}) noexcept;

}  // namespace orl::bmp
