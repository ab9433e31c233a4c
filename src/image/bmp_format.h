#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // MinGW: __MINGW_PRINTF_FORMAT
#include <cstring>

#include <orlevane/bmp.h>

// What the decoder's parts share: the description of a picture taken from its
// headers, and where its rows go in the decoded image.
namespace orl::bmp {

enum class HeaderKind : std::uint8_t {
  Os2v1,    // 12 bytes: 16-bit width and height, 3-byte palette entries
  Os2v2,    // 16 or 64 bytes, laid out like the Windows header
  Windows,  // 40, 52, 56, 108 or 124 bytes
};

// How the pixel data gives pixels; decided once per picture from the bit count and
// the compression.
enum class Layout : std::uint8_t {
  Indexed1,
  Indexed2,
  Indexed4,
  Indexed8,
  Bgr24,
  Bgrx32,
  BitFields16,  // 16 bits per pixel; red, green and blue under `masks`
  BitFields32,
  Rle8,
  Rle4,
  Rle24,      // OS/2 2.x: run-length with 3-byte pixels
  Huffman1D,  // OS/2 2.x: 1 bit per pixel, T.4 one-dimensional code
  Rgba64,     // 16-bit blue, green, red, alpha; linear light in fixed point
  Jpeg,  // a whole JPEG stream (compression 4), rows top row first
  Png,   // a whole PNG stream (compression 5), rows top row first
};

struct Header {
  HeaderKind kind = HeaderKind::Windows;
  std::uint32_t headerSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // the number of rows, whatever their order
  bool topDown = false;     // rows stored top row first: a negative height, or JPEG and PNG data
  bool negativeHeight = false;  // the header's height is negative
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  Layout layout = Layout::Bgr24;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha, for the bit-field layouts
  std::size_t paletteOffset = 0;
  std::uint32_t paletteCount = 0;      // entries stored in the file, at most 2^bitCount
  std::uint32_t paletteEntrySize = 4;  // 4 (blue, green, red, unused) or 3 (OS/2 1.x)
  std::uint32_t dataOffset = 0;        // bfOffBits
  std::uint32_t imageSize = 0;         // biSizeImage: a JPEG or PNG stream's length, 0 to the end of the file
  std::uint64_t maxPixels = kMaxPixels;  // the caller's limit, for the size a JPEG or PNG stream gives
  std::int32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
  std::uint32_t colourSpace = 0;       // bV4CSType as stored
  // An embedded ICC profile (124-byte header, colour space "MBED"): where it lies in
  // the file and the rendering intent the header names. Size 0: the pixels are sRGB.
  std::uint64_t profileOffset = 0;
  std::uint32_t profileSize = 0;
  std::uint32_t intent = 0;
};

// The picture's pixels, and the bytes of a stored row: rows are padded to a
// multiple of 4 bytes.
inline std::uint64_t Pixels(const Header& h) {
  return static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
}
inline std::uint64_t StoredStride(const Header& h) {
  return (std::uint64_t{h.bitCount} * static_cast<std::uint64_t>(h.width) + 31) / 32 * 4;
}

// TooLarge, with its reason, for a picture of more than `maxPixels` pixels.
Status CheckPixelLimit(const Header& header, std::uint64_t maxPixels);

// Whether the layout's decoder writes its rows blue, green, red, alpha when the
// target asks: the palette layouts (their palette is given in that order) and 24-
// and 32-bit pixels.
bool WritesBgra(Layout layout);

// Whether a bit-field layout has a channel of more than 8 bits.
bool HasWideChannel(const Header& header);

// Whether pixels of the layout can carry alpha: an alpha mask, the fourth byte of
// uncompressed 32-bit pixels, 64-bit pixels, PNG.
bool CarriesAlpha(const Header& header);

// The reason of the last failure on this thread, for the decoder's message. Fail
// records one and returns its status; a reason already recorded for the same
// failure (deeper down) is kept.
Status Fail(Status status, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
#ifdef __MINGW32__
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))  // the C99 printf, not the system's
#else
    __attribute__((format(printf, 2, 3)))
#endif
#endif
    ;
void ClearReason();
const char* Reason();
bool HasReason();

// The file header, the largest info header, the masks behind a 40-byte one and a
// palette of 256 entries all end before this offset.
inline constexpr std::size_t kHeadBytes = 2048;

// Reads and checks the file header and the info header (and the masks behind it).
// Does not look at the palette or the pixel data. A picture of more than
// `maxPixels` is TooLarge.
Status ParseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, Header& header);

// A DIB without the file header: its palette and masks follow the info header and
// its pixels follow them. An icon's DIB (Icon) has a height twice the picture's,
// the picture's rows followed by its AND mask; it is never compressed.
enum class DibKind : std::uint8_t { File, Packed, Icon };
// Reads a DIB that starts at data[0] (Packed or Icon); offsets are from there.
Status ParseDib(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, DibKind kind, Header& header);
// Whether the bytes begin as a DIB's header does: a known size, one plane, a known
// bit count and compression.
bool PlausibleDib(const std::uint8_t* data, std::size_t size);

class Output;
// Converts a completed row to the caller's format (bmp_output.cpp).
void RowDone(Output& output, int r);
// Converts the first x pixels of stored row r, which are complete, ahead of the rest.
void RowPiece(Output& output, int r, int x);

// An icon's AND mask, which gives the alpha of each completed row before the output
// stage converts it (bmp_icon.cpp): stored row r of `width` pixels at `row`, RGBA8,
// or RGBA16 when `wide`.
class IconMask;
void ApplyIconMask(const IconMask& mask, std::uint8_t* row, int r, int width, bool wide);

// The room past the end of a row that the output stage's own rows have, for row
// loops that write whole blocks of pixels.
inline constexpr std::size_t kRowSlack = 1024;

// Where the decoded rows go: the rows are handed over in the order the file stores
// them, and stored row r lands at Row(r): RGBA8 pixels (RGBA16 when `wide`), with
// alpha from the file when `fileAlpha` (else 255). With an output stage, Row(r) may
// be a scratch row, and every decoder calls Done(r) once row r is complete, in order.
// With `bgra`, the decoders that can write blue, green, red, alpha do (see
// WritesBgra); the others write RGBA8 as always.
struct RowTarget {
  std::uint8_t* first = nullptr;
  std::ptrdiff_t step = 0;
  int width = 0;
  int height = 0;
  bool fileAlpha = false;
  bool wide = false;
  bool bgra = false;  // rows blue, green, red, alpha: the palette's and the 24- and 32-bit loops' own order
  std::uint8_t* scratch = nullptr;  // when set, every row is decoded here
  Output* output = nullptr;
  // Set when uncompressed 32-bit pixels turn out to carry alpha in their fourth byte.
  bool* fourthByteAlpha = nullptr;
  // Their fourth byte is known to be alpha before the first row (an icon's entry,
  // looked at whole first).
  bool fourthByteKnown = false;
  // The rows are the caller's, in a picture larger than the caches: the row loops
  // that can write them with streaming stores do.
  bool streaming = false;
  // Bytes past the end of Row(r) that may be written (and are written over later):
  // kRowSlack for the output stage's own rows, else 0.
  std::size_t slack = 0;
  // Whether a decoder that makes long rows a piece at a time may call Piece as it goes:
  // the pieces then leave while the row is made.
  bool pieces = false;
  // With `sends`, a decoder that can sends each finished row to the caller's rows
  // itself, row r to sendFirst + r * sendStep, with streaming stores
  // spread over the making of the next row, which it makes in `spare` (a second row
  // with the same slack). Done(r) is called for each row all the same.
  bool sends = false;
  // The format of the rows sent: RGBA8 (as the palette is given), or, for rows of
  // palette entries, any other (the entries converted to it).
  PixelFormat sendFormat = PixelFormat::Rgba8;
  std::uint8_t* spare = nullptr;
  std::uint8_t* sendFirst = nullptr;
  std::ptrdiff_t sendStep = 0;
  // When set: how many stored rows are complete, in order (Done keeps it).
  int* rowsDone = nullptr;
  // When set and true: the rows' receiver wants no more; decoders stop at the next row.
  const bool* stop = nullptr;

  std::uint8_t* Row(int r) const {
    return scratch != nullptr ? scratch : first + static_cast<std::ptrdiff_t>(r) * step;
  }
  // Every pixel of stored row r has been written to Row(r).
  void Done(int r) const {
    if (output != nullptr) RowDone(*output, r);
    if (rowsDone != nullptr) *rowsDone = r + 1;
  }
  bool Stopped() const { return stop != nullptr && *stop; }
  // The first x pixels of stored row r have been written (only when `pieces`).
  void Piece(int r, int x) const { RowPiece(*output, r, x); }
  // Whether the rows are where first and step say (not a scratch row), so a codec
  // can write them all at once before Done is called for each.
  bool InPlace() const { return scratch == nullptr; }
  std::size_t PixelBytes() const { return wide ? 8 : 4; }
};

// An opaque pixel as the decoded image holds it: red, green, blue, 255 in memory.
inline std::uint32_t OpaqueRgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::uint8_t rgba[4] = {red, green, blue, 255};
  std::uint32_t v;
  std::memcpy(&v, rgba, 4);
  return v;
}

// A palette expanded to RGBA, 4 bytes per entry in output order. Indices past the
// entries the file stores are opaque black.
struct Palette {
  std::uint32_t rgba[256];
};

// Whether pixels of the format index a palette.
bool HasPalette(Layout format);
// Expands the header's palette, which lies within `data` (the file from its start).
void ExpandPalette(const Header& header, const std::uint8_t* data, Palette& palette);

class Source;

// Decodes the uncompressed rows that start at `offset` in `source`, whose every row
// the caller has checked to lie within it, reading at most `pieceBytes` at a time.
// Fails only when the source cannot give bytes it said it has.
Status DecodeUncompressed(const Header& header, Source& source, std::uint64_t offset, std::size_t stride,
                          const Palette& palette, const RowTarget& target, std::size_t pieceBytes);

// 64 bits per pixel: `width` pixels from `s` to RGBA8 at `d`, or to RGBA16 (the
// colours in sRGB at 16 bits); alpha from the pixels when `alpha`, else opaque.
void Rgba64Row(const std::uint8_t* s, std::uint8_t* d, int width, bool alpha);
void Rgba64RowWide(const std::uint8_t* s, std::uint8_t* d, int width, bool alpha);

// Pixel data that is one compressed stream, decoded from the whole stream at once
// (run-length and the other compressed kinds); the rest is decoded row by row.
bool IsCompressed(Layout format);

// The length of the compressed stream that starts at the data offset, `available`
// bytes before the end of the file: all of them, or the biSizeImage of a JPEG or PNG
// stream (0 there also means all). False when the stream passes the end of the file.
bool StreamLength(const Header& header, std::uint64_t available, std::size_t& length);

// Decodes the compressed stream of `size` bytes at `stream` (its StreamLength) into
// every pixel of the target.
Status DecodeCompressed(const Header& header, const std::uint8_t* stream, std::size_t size,
                        const Palette& palette, const RowTarget& target);

// Whether this build reads JPEG or PNG pixel data (each needs its codec library);
// true for every other format.
bool CanDecode(Layout format);

// The picture a JPEG or PNG stream gives must be the header's, and within the
// caller's limit.
Status CheckEmbeddedSize(const Header& header, std::uint64_t width, std::uint64_t height);

// Decode a JPEG or PNG stream, the pixel data of an embedded picture, into every
// pixel of the target, stored row r (top row first) to target.Row(r).
Status DecodeJpeg(const Header& header, const std::uint8_t* stream, std::size_t size, const RowTarget& target);
Status DecodePng(const Header& header, const std::uint8_t* stream, std::size_t size, const RowTarget& target);

// A PNG stream with more compressed text chunks than this before its image data
// is TooLarge: libpng inflates each, up to 8 MB.
inline constexpr std::uint32_t kMaxPngCompressedChunks = 16;
// The chunks before the image data of the stream of `size` bytes at `stream`:
// TooLarge over that limit, Truncated when one runs past the end of the stream
// (libpng would first allocate and clear all it says it holds), else Ok.
Status CheckPngChunks(const std::uint8_t* stream, std::size_t size);

// What a JPEG stream may cost beyond its picture. The codec's own memory: a
// progressive or multi-scan stream keeps every coefficient of the picture, 128
// bytes per block of 8 x 8 samples of each component; one that needs more is
// TooLarge. And its scans, each a pass over the coefficients: a stream of more
// than JpegScanLimit(width * height) is TooLarge.
inline constexpr std::size_t kJpegMemoryBytes = std::size_t{48} << 20;
inline constexpr std::uint64_t kJpegScanBudget = std::uint64_t{1} << 29;
inline constexpr std::uint32_t kMinJpegScans = 32;
inline constexpr std::uint32_t kMaxJpegScans = 500;
// kJpegScanBudget / pixels, within kMinJpegScans and kMaxJpegScans.
std::uint32_t JpegScanLimit(std::uint64_t pixels);

// Profiles are a few KiB, a large one with lookup tables a few hundred; a larger
// one is no real profile, and is ignored without being read.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{4} << 20;

// The most a profile may hold before it is taken as too costly to use (the pixels
// stay as they are, as for a profile that cannot be parsed): tags, stages in a
// multi-process element tag (D2Bx, B2Dx), segments in one of its curves, inputs of
// a lookup table and points in its grid.
inline constexpr std::uint32_t kMaxProfileTags = 100;
inline constexpr std::uint32_t kMaxProfileStages = 16;
inline constexpr std::uint32_t kMaxProfileCurveSegments = 64;
inline constexpr std::uint32_t kMaxProfileLutInputs = 4;
inline constexpr std::uint64_t kMaxProfileGridPoints = std::uint64_t{1} << 20;

// Whether the profile of `size` bytes at `profile` is within those limits, read
// from its tag table and the headers of its tables alone.
bool ProfileCostBounded(const std::uint8_t* profile, std::size_t size);

// A transform from an embedded profile to sRGB, made once per picture and applied
// to RGBA8 pixels in place, alpha kept. A profile that cannot be used (or a build
// without Little CMS) makes none, and the pixels stay as they are.
class ProfileTransform {
 public:
  ProfileTransform() = default;
  ~ProfileTransform();
  ProfileTransform(const ProfileTransform&) = delete;
  ProfileTransform& operator=(const ProfileTransform&) = delete;

  // `pixels`: how many pixels it will convert in all; a few go through the chain
  // itself rather than through a table sampled from it first.
  bool Make(const Header& header, const std::uint8_t* profile, std::size_t size, std::uint64_t pixels);
  bool Usable() const { return transform_ != nullptr; }
  void Apply(std::uint8_t* rgba, std::size_t count) const;

 private:
  [[maybe_unused]] void* context_ = nullptr;
  void* transform_ = nullptr;
};

// Converts `count` RGBA pixels in place from the embedded profile of `size` bytes at
// `profile` to sRGB. A profile that cannot be used leaves the pixels as they are.
void ConvertToSrgb(const Header& header, const std::uint8_t* profile, std::size_t size,
                   std::uint8_t* rgba, std::size_t count);

// Decodes a run-length stream that starts at `stream` and may run to the end of the
// file. Every pixel of the target is written, the ones the stream skips opaque black.
// Truncated when the stream ends before its last row is complete.
Status DecodeRle(const Header& header, const std::uint8_t* stream, std::size_t size,
                 const Palette& palette, const RowTarget& target);

// A run-length picture in bands of rows: where band k, which begins at stored row
// firsts[k], takes up the stream: at byte `offset`, in row `row` (firsts[k] or
// later; past the band's rows when the stream writes none of them) at pixel `x`.
struct RleStart {
  std::size_t offset = 0;
  int row = 0;
  int x = 0;
};
// Follows the stream without writing to find the start of each band. False when the
// stream ends before its last row is complete (one thread then decodes it and says
// where).
bool FindRleStarts(const Header& header, const std::uint8_t* stream, std::size_t size, int width, int height,
                   const int* firsts, int count, RleStart* starts);
// Decodes one band: the target's rows are stored rows `first` on of the picture's
// `height`, and the band's rows are all the stream writes from `start` on.
Status DecodeRleBand(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                     const RowTarget& target, int first, int height, const RleStart& start);

// Decodes a one-dimensional Huffman stream (1 bit per pixel) that starts at `stream`
// and may run to the end of the file into every pixel of the target. Truncated when
// the stream ends before its last row; BadData for an invalid code or a row whose
// runs do not add up to the width.
Status DecodeHuffman(const std::uint8_t* stream, std::size_t size, const Palette& palette,
                     const RowTarget& target);

}  // namespace orl::bmp
