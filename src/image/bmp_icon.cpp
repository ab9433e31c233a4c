// Icons and cursors: the directory, each entry's picture (a DIB whose rows are
// followed by a 1-bit AND mask, or a PNG stream), and the mask as alpha.
//
// The file begins with reserved 0, type 1 (icon) or 2 (cursor) and the number of
// entries; then 16 bytes an entry: width, height and colour count (hints only; 0
// means 256), a reserved byte, planes and bit count (a cursor's hotspot x and y),
// the entry's size and its offset from the start of the file.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bmp_container.h"
#include "byte_cursor.h"

namespace orl::bmp {
namespace {

constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kDirectoryEntry = 16;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t LoadBigU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The bits of a 32-bit pixel that hold alpha: the fourth byte, or the alpha mask.
std::uint32_t AlphaBits(const Header& h) { return h.compression == 0 ? 0xFF000000u : h.masks[3]; }

}  // namespace

const char* ContainerName(Container container) {
  switch (container) {
    case Container::Bmp: return "bmp";
    case Container::Dib: return "dib";
    case Container::Ico: return "ico";
    case Container::Cur: return "cur";
  }
  return "";
}

Container Recognise(const std::uint8_t* head, std::size_t size) {
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') return Container::Bmp;
  if (size >= kDirectoryHeader && LoadU16(head) == 0) {
    const std::uint16_t type = LoadU16(head + 2), count = LoadU16(head + 4);
    if ((type == 1 || type == 2) && count >= 1 && count <= IconFile::kMaxEntries)
      return type == 1 ? Container::Ico : Container::Cur;
  }
  if (PlausibleDib(head, size)) return Container::Dib;
  return Container::Bmp;
}

const std::uint8_t* WindowSource::Bytes(std::uint64_t offset, std::size_t n) {
  const std::uint8_t* p = inner_.Bytes(base_ + offset, n);
  if (p == nullptr) failure_ = inner_.Failure();
  return p;
}

Status IconFile::Open(Source& source) {
  source_ = &source;
  std::size_t got = 0;
  const std::uint8_t* head = source.Head(kDirectoryHeader, got);
  if (head == nullptr || got < kDirectoryHeader)
    return source.Failure() != Status::Ok ? source.Failure() : Fail(Status::Truncated, "the file ends in its icon directory");
  cursor_ = LoadU16(head + 2) == 2;
  count_ = LoadU16(head + 4);
  const std::size_t directoryEnd = kDirectoryHeader + kDirectoryEntry * static_cast<std::size_t>(count_);
  const char* what = cursor_ ? "cursor" : "icon";

  // A stream cannot go back to an entry that lies before another: it is read to the
  // end of its last entry and kept.
  if (!source.SizeKnown()) {
    const std::uint8_t* all = source.Rest(0, directoryEnd, got);
    if (all == nullptr) return source.Failure();
    if (got < directoryEnd)
      return Fail(Status::Truncated, "the %s directory of %d entries passes the end of the file", what, count_);
    std::uint64_t end = 0;
    for (int i = 0; i < count_; ++i) {
      const std::uint8_t* e = all + kDirectoryHeader + kDirectoryEntry * static_cast<std::size_t>(i);
      end = std::max(end, std::uint64_t{LoadU32(e + 8)} + LoadU32(e + 12));
    }
    all = source.Rest(0, end, got);
    if (all == nullptr) return source.Failure();
    held_.reset(new (std::nothrow) MemorySource(all, got));
    if (!held_) return Fail(Status::OutOfMemory, "no memory for the %s's source", what);
    source_ = held_.get();
  }
  if (source_->Size() < directoryEnd)
    return Fail(Status::Truncated, "the %s directory of %d entries passes the end of the %llu-byte file", what,
                count_, static_cast<unsigned long long>(source_->Size()));
  const std::uint8_t* dir = source_->Bytes(0, directoryEnd);
  if (dir == nullptr) return source_->Failure();

  int order[kMaxEntries];
  for (int i = 0; i < count_; ++i) {
    const std::uint8_t* e = dir + kDirectoryHeader + kDirectoryEntry * static_cast<std::size_t>(i);
    Record& r = entries_[i];
    r.planes = LoadU16(e + 4);
    r.bitCount = LoadU16(e + 6);
    r.size = LoadU32(e + 8);
    r.offset = LoadU32(e + 12);
    order[i] = i;
    if (r.size == 0) return Fail(Status::BadHeader, "%s entry %d is empty", what, i);
    if (r.offset < directoryEnd)
      return Fail(Status::BadHeader, "%s entry %d at byte %u lies inside the directory of %u bytes", what, i,
                  r.offset, static_cast<unsigned>(directoryEnd));
    if (std::uint64_t{r.offset} + r.size > source_->Size())
      return Fail(Status::Truncated, "%s entry %d of %u bytes at byte %u passes the end of the %llu-byte file",
                  what, i, r.size, r.offset, static_cast<unsigned long long>(source_->Size()));
  }
  // No two entries share a byte.
  std::sort(order, order + count_, [this](int a, int b) { return entries_[a].offset < entries_[b].offset; });
  for (int k = 1; k < count_; ++k) {
    const Record& before = entries_[order[k - 1]];
    if (std::uint64_t{before.offset} + before.size > entries_[order[k]].offset)
      return Fail(Status::BadHeader, "%s entries %d and %d overlap", what, std::min(order[k - 1], order[k]),
                  std::max(order[k - 1], order[k]));
  }
  return Status::Ok;
}

WindowSource IconFile::Entry(int index) {
  return WindowSource(*source_, entries_[index].offset, entries_[index].size);
}

Status IconFile::ParseEntry(int index, Parsed& parsed) {
  WindowSource entry = Entry(index);
  // The pixel limit is the decode's, as for any picture's description.
  return ParsePacked(entry, UINT64_MAX, DibKind::Icon, parsed);
}

Status IconFile::DefaultEntry(int& index) {
  if (!chosen_) {
    chosen_ = true;
    std::uint64_t bestPixels = 0;
    unsigned bestBits = 0;
    int best = -1;
    const auto parsed = std::unique_ptr<Parsed>(new (std::nothrow) Parsed);
    if (!parsed) return defaultStatus_ = Fail(Status::OutOfMemory, "no memory for an entry's headers");
    for (int i = 0; i < count_; ++i) {
      const Status s = ParseEntry(i, *parsed);
      if (i == 0) defaultStatus_ = s;
      if (s != Status::Ok) continue;
      const std::uint64_t pixels = Pixels(parsed->header);
      const unsigned bits = parsed->header.bitCount;
      if (best < 0 || pixels > bestPixels || (pixels == bestPixels && bits > bestBits))
        best = i, bestPixels = pixels, bestBits = bits;
    }
    // Another entry's failure is not this file's.
    if (best >= 0) {
      ClearReason();
      defaultStatus_ = Status::Ok;
      default_ = best;
    }
  }
  index = default_;
  return defaultStatus_;
}

Status ParsePngEntry(const std::uint8_t* data, std::size_t size, std::uint64_t entrySize, std::uint64_t maxPixels,
                     Header& h) {
  // The signature, then the IHDR chunk: length 13, its type, width, height, bit
  // depth, colour type.
  if (size < 26) return Fail(Status::Truncated, "the PNG stream of an icon ends in its header");
  if (LoadBigU32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return Fail(Status::BadHeader, "the PNG stream of an icon does not begin with its header chunk");
  const std::uint32_t width = LoadBigU32(data + 16), height = LoadBigU32(data + 20);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    return Fail(Status::BadHeader, "a PNG stream of %u x %u pixels", width, height);
  h = Header{};
  h.layout = Layout::Png;
  h.compression = 5;
  h.width = static_cast<std::int32_t>(width);
  h.height = static_cast<std::int32_t>(height);
  h.topDown = true;
  // Bits a pixel: the depth times the channels of the colour type.
  const unsigned depth = data[24], type = data[25];
  const unsigned channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  h.bitCount = static_cast<std::uint16_t>(depth * channels);
  h.imageSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(entrySize, UINT32_MAX));
  h.maxPixels = maxPixels;
  if (!CanDecode(Layout::Png)) return Fail(Status::Unsupported, "this build reads no PNG pictures");
  if (Pixels(h) > maxPixels)
    return Fail(Status::TooLarge, "%u x %u pixels, more than the %llu accepted", width, height,
                static_cast<unsigned long long>(maxPixels));
  return Status::Ok;
}

bool IsPngSignature(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

std::uint64_t IconMaskStride(const Header& h) { return (static_cast<std::uint64_t>(h.width) + 31) / 32 * 4; }

std::uint64_t IconMaskOffset(const Header& h) {
  return h.dataOffset + StoredStride(h) * static_cast<std::uint64_t>(h.height);
}

Status IconMask::Prepare(Source& source, const Header& h) {
  active_ = false;
  ownAlpha_ = false;
  const std::uint64_t rows = static_cast<std::uint64_t>(h.height);
  if (h.width == 0 || rows == 0) return Status::Ok;
  if (h.bitCount == 32) {
    // A 32-bit picture whose alpha is not 0 everywhere keeps it. Read a piece at a
    // time; the rows were checked to lie inside the entry.
    const std::uint32_t alphaBits = AlphaBits(h);
    const std::uint64_t total = StoredStride(h) * rows;
    for (std::uint64_t at = 0; alphaBits != 0 && at < total;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(total - at, kPieceBytes));
      const std::uint8_t* p = source.Bytes(h.dataOffset + at, n);
      if (p == nullptr) return source.Failure();
      for (std::size_t i = 0; i + 4 <= n; i += 4)
        if ((LoadU32(p + i) & alphaBits) != 0) {
          ownAlpha_ = true;
          return Status::Ok;
        }
      at += n;
    }
  }
  active_ = true;
  stride_ = static_cast<std::size_t>(IconMaskStride(h));
  // Only the last row's padding may be missing; a 32-bit picture may lack the mask,
  // and is then opaque.
  const std::uint64_t needed = stride_ * (rows - 1) + (static_cast<std::uint64_t>(h.width) + 7) / 8;
  const std::uint64_t offset = IconMaskOffset(h);
  if (offset > source.Size() || source.Size() - offset < needed) {
    if (h.bitCount == 32) return Status::Ok;
    return Fail(Status::Truncated, "the icon's AND mask of %llu bytes passes the end of its entry",
                static_cast<unsigned long long>(needed));
  }
  const std::size_t bytes = static_cast<std::size_t>(stride_ * rows);
  bits_.reset(new (std::nothrow) std::uint8_t[bytes]);
  if (!bits_)
    return Fail(Status::OutOfMemory, "no memory for an AND mask of %llu bytes", static_cast<unsigned long long>(bytes));
  const std::uint8_t* p = source.Bytes(offset, static_cast<std::size_t>(needed));
  if (p == nullptr) return source.Failure();
  std::memcpy(bits_.get(), p, static_cast<std::size_t>(needed));
  std::memset(bits_.get() + needed, 0, bytes - static_cast<std::size_t>(needed));
  return Status::Ok;
}

namespace {

// For each mask byte, four words that keep two RGBA8 pixels each but for the alpha of
// those whose bit is set: eight pixels are then eight bytes of the mask at a time.
struct MaskWords {
  std::uint64_t words[256][4];
  constexpr MaskWords() : words() {
    for (unsigned byte = 0; byte < 256; ++byte)
      for (unsigned k = 0; k < 8; ++k) {
        const std::uint64_t keep = ((byte >> (7 - k)) & 1) != 0 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        words[byte][k / 2] |= kLittleEndianHost ? keep << (32 * (k % 2)) : 0;
      }
  }
  static constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;
};
constexpr MaskWords kMaskWords;

}  // namespace

void IconMask::Apply(std::uint8_t* row, int r, int pixels, bool wide) const {
  const auto width = static_cast<std::size_t>(pixels);
  const std::uint8_t* bits = bits_ ? bits_.get() + static_cast<std::size_t>(r) * stride_ : nullptr;
  // A set bit gives alpha 0, a clear one 255 (65535 at 16 bits a channel).
  const auto clear = [bits](std::size_t x) { return bits != nullptr && ((bits[x >> 3] >> (7 - (x & 7))) & 1) != 0; };
  if (wide) {
    for (std::size_t x = 0; x < width; ++x) row[8 * x + 6] = row[8 * x + 7] = clear(x) ? 0 : 0xFF;
    return;
  }
  std::size_t x = 0;
  if (bits != nullptr && MaskWords::kLittleEndianHost) {
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 8 <= width; x += 8) {
      const auto* keep = reinterpret_cast<const __m128i*>(kMaskWords.words[bits[x >> 3]]);
      auto* p = reinterpret_cast<__m128i*>(row + 4 * x);
      _mm_storeu_si128(p, _mm_and_si128(_mm_or_si128(_mm_loadu_si128(p), opaque), _mm_loadu_si128(keep)));
      _mm_storeu_si128(p + 1, _mm_and_si128(_mm_or_si128(_mm_loadu_si128(p + 1), opaque), _mm_loadu_si128(keep + 1)));
    }
#else
    constexpr std::uint64_t kOpaque = 0xFF000000FF000000u;
    for (; x + 8 <= width; x += 8) {
      const std::uint64_t* keep = kMaskWords.words[bits[x >> 3]];
      std::uint8_t* p = row + 4 * x;
      for (int j = 0; j < 4; ++j) {
        std::uint64_t v;
        std::memcpy(&v, p + 8 * j, 8);
        v = (v | kOpaque) & keep[j];
        std::memcpy(p + 8 * j, &v, 8);
      }
    }
#endif
  }
  for (; x < width; ++x) row[4 * x + 3] = clear(x) ? 0 : 0xFF;
}

void ApplyIconMask(const IconMask& mask, std::uint8_t* row, int r, int width, bool wide) {
  mask.Apply(row, r, width, wide);
}

}  // namespace orl::bmp
