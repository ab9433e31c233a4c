// An icon's AND mask: one bit a pixel after the picture's rows, read before the
// pixels and applied to each row as its alpha.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/bmp_constants.h"
#include "common/byte_cursor.h"
#include "common/reason.h"
#include "container/container.h"

namespace orl::bmp {
namespace {

// The bits of a 32-bit pixel that hold alpha: the fourth byte, or the alpha mask.
std::uint32_t AlphaBits(const Header& h) { return h.compression == kCompressionRgb ? 0xFF000000u : h.masks[3]; }

}  // namespace

std::uint64_t IconMaskStride(const Header& h) { return (static_cast<std::uint64_t>(h.width) + 31) / 32 * 4; }

std::uint64_t IconMaskOffset(const Header& h) {
  return h.dataOffset + StoredStride(h) * static_cast<std::uint64_t>(h.height);
}

std::uint64_t IconMaskBytes(const Header& h) {
  if (h.width == 0 || h.height == 0) return 0;
  return IconMaskStride(h) * static_cast<std::uint64_t>(h.height - 1) + (static_cast<std::uint64_t>(h.width) + 7) / 8;
}

bool IconMaskOverlapsProfile(const Header& h) {
  const std::uint64_t mask = IconMaskOffset(h);
  return h.profileSize > 0 && h.profileOffset < mask + IconMaskBytes(h) && mask < h.profileOffset + h.profileSize;
}

Status IconMask::Prepare(Source& source, const Header& h) {
  active_ = false;
  ownAlpha_ = false;
  const std::uint64_t rows = static_cast<std::uint64_t>(h.height);
  // A mask where the entry's own profile lies is no mask: the picture is opaque.
  if (h.width == 0 || rows == 0 || IconMaskOverlapsProfile(h)) return Status::Ok;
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
  const std::uint64_t needed = IconMaskBytes(h);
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

}  // namespace orl::bmp
