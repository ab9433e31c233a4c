#pragma once

// Builds BMP files field by field for the decoder's tests, and writes them to
// temporary files, since LoadBMP reads from a file name.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace orl::test {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian fields to a byte vector.
class ByteWriter {
 public:
  explicit ByteWriter(Bytes& out) : out_(out) {}
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  void Append(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }

 private:
  Bytes& out_;
};

// One BMP file. Header sizes 12 (OS/2 1.x), 16 and 64 (OS/2 2.x), 40, 52, 56, 108
// and 124 (Windows); any other size is written as a Windows header cut or padded to
// that size. Fields that the declared size does not cover are left out.
struct BmpBuilder {
  char type[2] = {'B', 'M'};
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t clrUsed = 0;
  // Red, green, blue, alpha. In the header from 52 bytes on (alpha from 56); after a
  // 40-byte header with compression 3 (three masks) or 6 (all four).
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::vector<std::uint32_t> palette;  // 0xRRGGBB per entry
  std::size_t gap = 0;                 // bytes between the palette and the pixel data
  Bytes pixels;                        // the pixel data as stored
  bool overrideOffBits = false;
  std::uint32_t offBits = 0;           // used when overrideOffBits

  Bytes Build() const {
    Bytes info;
    WriteInfoHeader(info);
    ByteWriter tail(info);
    if (headerSize == 40 && (compression == 3 || compression == 6)) {
      for (int i = 0; i < (compression == 6 ? 4 : 3); ++i) tail.U32(masks[i]);
    }
    const bool core = headerSize == 12;
    for (std::uint32_t rgb : palette) {
      tail.U8(static_cast<std::uint8_t>(rgb));        // blue
      tail.U8(static_cast<std::uint8_t>(rgb >> 8));   // green
      tail.U8(static_cast<std::uint8_t>(rgb >> 16));  // red
      if (!core) tail.U8(0);                          // reserved
    }
    tail.Zeros(gap);

    const auto dataStart = static_cast<std::uint32_t>(14 + info.size());
    Bytes file;
    ByteWriter w(file);
    w.U8(static_cast<std::uint8_t>(type[0]));  // bfType: "BM"
    w.U8(static_cast<std::uint8_t>(type[1]));
    w.U32(static_cast<std::uint32_t>(dataStart + pixels.size()));  // bfSize
    w.U16(0);                                                      // bfReserved1
    w.U16(0);                                                      // bfReserved2
    w.U32(overrideOffBits ? offBits : dataStart);                  // bfOffBits
    w.Append(info);
    w.Append(pixels);
    return file;
  }

 private:
  void WriteInfoHeader(Bytes& out) const {
    ByteWriter w(out);
    if (headerSize == 12) {
      w.U32(12);                                     // bcSize
      w.U16(static_cast<std::uint16_t>(width));      // bcWidth
      w.U16(static_cast<std::uint16_t>(height));     // bcHeight
      w.U16(1);                                      // bcPlanes
      w.U16(bitCount);                               // bcBitCount
      return;
    }
    Bytes h;
    ByteWriter f(h);
    f.U32(headerSize);   // biSize
    f.I32(width);        // biWidth
    f.I32(height);       // biHeight: negative when rows are stored top row first
    f.U16(1);            // biPlanes
    f.U16(bitCount);     // biBitCount
    f.U32(compression);  // biCompression
    f.U32(0);            // biSizeImage: may be 0 for uncompressed data
    f.I32(2835);         // biXPelsPerMeter (72 dpi)
    f.I32(2835);         // biYPelsPerMeter
    f.U32(clrUsed);      // biClrUsed: palette entries, 0 for 2^bits
    f.U32(0);            // biClrImportant
    if (headerSize == 16 || headerSize == 64) {
      f.U16(0);  // usUnits
      f.U16(0);  // usReserved
      f.U16(0);  // usRecording: rows bottom up
      f.U16(0);  // usRendering
      f.U32(0);  // cSize1
      f.U32(0);  // cSize2
      f.U32(0);  // ulColorEncoding: RGB
      f.U32(0);  // ulIdentifier
    } else {
      f.U32(masks[0]);    // bV4RedMask
      f.U32(masks[1]);    // bV4GreenMask
      f.U32(masks[2]);    // bV4BlueMask
      f.U32(masks[3]);    // bV4AlphaMask
      f.U32(0x73524742);  // bV4CSType: "sRGB"
      f.Zeros(36);        // bV4Endpoints
      f.U32(0);           // bV4GammaRed
      f.U32(0);           // bV4GammaGreen
      f.U32(0);           // bV4GammaBlue
      f.U32(4);           // bV5Intent: LCS_GM_IMAGES
      f.U32(0);           // bV5ProfileData
      f.U32(0);           // bV5ProfileSize
      f.U32(0);           // bV5Reserved
    }
    h.resize(headerSize, 0);
    w.Append(h);
  }
};

// Pads each row to a multiple of 4 bytes and joins the rows.
// Writes a little-endian 32-bit field of a built file.
inline void PutU32(Bytes& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes PadRows(std::initializer_list<Bytes> rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}

inline Bytes Cut(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

// A file in the test's temporary folder, removed again when it goes out of scope.
// Its name is `name` behind a tag that differs between processes; path() gives it
// in UTF-8, as LoadBMP takes it.
// Icons and cursors: a directory over entries, each a DIB (a BMP file without its
// file header, its height doubled, an AND mask behind its rows) or any bytes.

struct IconEntry {
  Bytes bytes;
  std::uint8_t width = 0, height = 0;
  std::uint16_t planes = 1, bitCount = 0;  // a cursor's hotspot x and y
  bool overrideOffset = false;
  std::uint32_t offset = 0;
  bool overrideSize = false;
  std::uint32_t size = 0;
};

inline Bytes IconFileOf(const std::vector<IconEntry>& entries, std::uint16_t type = 1, int count = -1) {
  Bytes file;
  ByteWriter w(file);
  w.U16(0);
  w.U16(type);
  w.U16(static_cast<std::uint16_t>(count < 0 ? static_cast<int>(entries.size()) : count));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    w.U8(e.width);
    w.U8(e.height);
    w.U8(0);
    w.U8(0);
    w.U16(e.planes);
    w.U16(e.bitCount);
    w.U32(e.overrideSize ? e.size : static_cast<std::uint32_t>(e.bytes.size()));
    w.U32(e.overrideOffset ? e.offset : offset);
    offset += static_cast<std::uint32_t>(e.bytes.size());
  }
  for (const IconEntry& e : entries) w.Append(e.bytes);
  return file;
}

// The AND mask of a picture `width` wide: one row of bits a string, top row first
// ('1' transparent), stored bottom row first and padded to 4 bytes.
inline Bytes MaskRows(int width, const std::vector<std::string>& rowsTopFirst) {
  const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  Bytes out;
  for (auto row = rowsTopFirst.rbegin(); row != rowsTopFirst.rend(); ++row) {
    Bytes bits(stride, 0);
    for (std::size_t x = 0; x < row->size(); ++x)
      if ((*row)[x] == '1') bits[x / 8] = static_cast<std::uint8_t>(bits[x / 8] | (0x80 >> (x % 8)));
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}

// A DIB entry: the BMP file without its first 14 bytes, its height doubled, then the mask.
inline Bytes IconDib(const BmpBuilder& b, const Bytes& mask) {
  Bytes file = b.Build();
  Bytes dib(file.begin() + 14, file.end());
  const std::int32_t doubled = b.height * 2;
  for (int i = 0; i < 4; ++i) dib[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(doubled) >> (8 * i));
  dib.insert(dib.end(), mask.begin(), mask.end());
  return dib;
}

// An animated cursor: a RIFF "ACON" file of an "anih" header, optional "rate" and
// "seq " chunks and a "LIST" "fram" of one "icon" chunk a frame. The header's counts
// follow the chunks unless given; a title list ("LIST" "INFO") stands before them.
struct AniParts {
  std::vector<Bytes> frames;
  bool withSeq = false, withRate = false;
  std::vector<std::uint32_t> seq, rate;
  std::uint32_t jiffies = 10;
  std::int64_t headerFrames = -1, headerSteps = -1;
  std::uint32_t anihSize = 36;
  std::uint32_t flags = 1;  // the frames are icons (2: in a sequence)
};

inline void PutChunk(ByteWriter& w, const char* id, const Bytes& data) {
  for (int i = 0; i < 4; ++i) w.U8(static_cast<std::uint8_t>(id[i]));
  w.U32(static_cast<std::uint32_t>(data.size()));
  w.Append(data);
  if (data.size() % 2 == 1) w.U8(0);
}

inline Bytes AniFileOf(const AniParts& a) {
  Bytes body;
  ByteWriter w(body);
  for (const char c : std::string("ACON")) w.U8(static_cast<std::uint8_t>(c));
  PutChunk(w, "LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'A', 'n', 'i', 0});
  Bytes anih;
  ByteWriter h(anih);
  const std::size_t steps = a.withSeq ? a.seq.size() : a.frames.size();
  h.U32(a.anihSize);
  h.U32(static_cast<std::uint32_t>(a.headerFrames >= 0 ? a.headerFrames : static_cast<std::int64_t>(a.frames.size())));
  h.U32(static_cast<std::uint32_t>(a.headerSteps >= 0 ? a.headerSteps : static_cast<std::int64_t>(steps)));
  h.Zeros(16);  // width, height, bit count, planes: unused
  h.U32(a.jiffies);
  h.U32(a.flags | (a.withSeq ? 2u : 0u));
  PutChunk(w, "anih", anih);
  const auto words = [](const std::vector<std::uint32_t>& v) {
    Bytes out;
    ByteWriter o(out);
    for (const std::uint32_t x : v) o.U32(x);
    return out;
  };
  if (a.withRate) PutChunk(w, "rate", words(a.rate));
  if (a.withSeq) PutChunk(w, "seq ", words(a.seq));
  Bytes list{'f', 'r', 'a', 'm'};
  ByteWriter l(list);
  for (const Bytes& f : a.frames) PutChunk(l, "icon", f);
  PutChunk(w, "LIST", list);
  Bytes file;
  ByteWriter r(file);
  PutChunk(r, "RIFF", body);
  return file;
}

class TempFile {
 public:
  explicit TempFile(const Bytes& bytes, const std::u8string& name = u8".bmp") {
    static const std::string tag = std::to_string(std::random_device{}());
    static int counter = 0;
    file_ = std::filesystem::temp_directory_path() / ("orlevane-bmp-" + tag + "-" + std::to_string(counter++));
    file_ += name;
    const std::u8string utf8 = file_.u8string();
    path_.assign(utf8.begin(), utf8.end());
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::filesystem::path file_;
  std::string path_;
};

// A fresh folder under the system's temporary one, removed with everything in it.
class TempFolder {
 public:
  // Named orlevane-WHAT-N.
  explicit TempFolder(const std::string& what) {
    static std::mt19937_64 random(std::random_device{}());
    path_ = std::filesystem::temp_directory_path() / ("orlevane-" + what + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file's bytes; none where it cannot be read.
inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orl::test
