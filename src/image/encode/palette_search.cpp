// Exact palettes: a picture's own colours, found in one pass over its pixels. The
// colours are kept in a small open-addressed table (1024 slots for at most 256
// colours), which stays in the first-level cache, or for a large picture in a
// table indexed by the colour (see encode/palette_search.h); a pixel equal to the one before
// it is not looked up again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/byte_cursor.h"
#include "encode/palette_search.h"
#include "output/convert.h"

namespace orl::bmp {
namespace {

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }

// A pixel's colour as 0xRRGGBB, and whether its alpha is 255.
template <PixelFormat F>
std::uint32_t KeyOf(const std::uint8_t* p) {
  if constexpr (F == PixelFormat::Rgba8 || F == PixelFormat::Rgb8) return Rgb(p[0], p[1], p[2]);
  if constexpr (F == PixelFormat::Bgra8 || F == PixelFormat::Bgr8) return Rgb(p[2], p[1], p[0]);
  if constexpr (F == PixelFormat::Grey8) return p[0] * 0x010101u;
  if constexpr (F == PixelFormat::Rgba16)
    return Rgb(Narrow16(LoadNativeU16(p)), Narrow16(LoadNativeU16(p + 2)), Narrow16(LoadNativeU16(p + 4)));
  return 0;
}

template <PixelFormat F>
bool OpaqueAt(const std::uint8_t* p) {
  if constexpr (F == PixelFormat::Rgba8 || F == PixelFormat::Bgra8) return p[3] == 255;
  if constexpr (F == PixelFormat::Rgba16) return Narrow16(LoadNativeU16(p + 6)) == 255;
  return true;
}

template <PixelFormat F>
constexpr std::size_t kSize = F == PixelFormat::Rgba16 ? 8
                              : F == PixelFormat::Grey8 ? 1
                              : (F == PixelFormat::Rgb8 || F == PixelFormat::Bgr8) ? 3
                                                                                   : 4;

template <PixelFormat F>
constexpr bool kHasAlpha = F == PixelFormat::Rgba8 || F == PixelFormat::Bgra8 || F == PixelFormat::Rgba16;

// Calls `f` with the format as a constant of its type (std::integral_constant), so
// that each format gets a loop of its own.
template <typename Fn>
void ForFormat(PixelFormat format, Fn f) {
  switch (format) {
    case PixelFormat::Rgba8: return f(std::integral_constant<PixelFormat, PixelFormat::Rgba8>{});
    case PixelFormat::Bgra8: return f(std::integral_constant<PixelFormat, PixelFormat::Bgra8>{});
    case PixelFormat::Rgb8: return f(std::integral_constant<PixelFormat, PixelFormat::Rgb8>{});
    case PixelFormat::Bgr8: return f(std::integral_constant<PixelFormat, PixelFormat::Bgr8>{});
    case PixelFormat::Grey8: return f(std::integral_constant<PixelFormat, PixelFormat::Grey8>{});
    case PixelFormat::Rgba16: return f(std::integral_constant<PixelFormat, PixelFormat::Rgba16>{});
    case PixelFormat::Index8: return;  // indices come with their palette: never searched
  }
}

}  // namespace

bool ColourTable::Add(std::uint32_t rgb, unsigned limit) noexcept {
  std::size_t slot = SlotOf(rgb);
  while (keys_[slot] != kEmpty) {
    if (keys_[slot] == rgb) return true;
    slot = (slot + 1) & (kSlots - 1);
  }
  if (count_ >= limit) return false;
  keys_[slot] = rgb;
  values_[slot] = static_cast<std::uint8_t>(count_);
  colours_[count_++] = rgb;
  return true;
}

void ColourTable::Free::operator()(void* p) const noexcept { std::free(p); }

bool ColourTable::AddDirect(std::uint32_t rgb, unsigned limit) noexcept {
  std::uint64_t& word = present_[rgb >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (rgb & 63);
  if ((word & bit) != 0) return true;
  if (count_ >= limit) return false;
  word |= bit;
  index_[rgb] = static_cast<std::uint8_t>(count_);
  colours_[count_++] = rgb;
  return true;
}

std::uint8_t ColourTable::IndexOf(std::uint32_t rgb) const noexcept {
  if (index_) return index_[rgb];
  std::size_t slot = SlotOf(rgb);
  // Every colour looked up is in the table, which is never full: the probe ends.
  while (keys_[slot] != rgb && keys_[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
  return values_[slot];
}

namespace {

// The scan for one pixel format. It stops at the first translucent pixel, and
// once the colours overflow unless alpha is still to be looked at.
template <PixelFormat F, bool kSkipRepeats, typename AddFn>
void Scan(const Picture& picture, AddFn add, bool* opaque, bool& overflow) {
  const std::size_t w = static_cast<std::size_t>(picture.width);
  std::uint32_t last = 0xFFFFFFFFu;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* p = picture.Row(y);
    std::size_t x = 0;
    if (!overflow) {
      for (; x < w; ++x, p += kSize<F>) {
        if constexpr (kHasAlpha<F>) {
          if (opaque != nullptr && !OpaqueAt<F>(p)) {
            *opaque = false;
            return;
          }
        }
        const std::uint32_t key = KeyOf<F>(p);
        if constexpr (kSkipRepeats) {
          if (key == last) continue;
          last = key;
        }
        if (!add(key)) {
          overflow = true;
          break;
        }
      }
    }
    if (overflow) {
      // Only alpha is left to look at.
      if (opaque == nullptr || !kHasAlpha<F>) return;
      for (; x < w; ++x, p += kSize<F>) {
        if (!OpaqueAt<F>(p)) {
          *opaque = false;
          return;
        }
      }
    }
  }
}

// A repeated pixel skips the hash table's probe; the direct table's single test is
// cheaper than the branch that would skip it.
template <bool kSkipRepeats, typename AddFn>
void ScanFormat(const Picture& picture, AddFn add, bool* opaque, bool& overflow) {
  ForFormat(picture.format, [&](auto f) { Scan<decltype(f)::value, kSkipRepeats>(picture, add, opaque, overflow); });
}

}  // namespace

void ColourTable::CollectGreys(const Picture& picture, unsigned limit) noexcept {
  bool seen[256] = {};
  const std::size_t w = static_cast<std::size_t>(picture.width);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* p = picture.Row(y);
    for (std::size_t x = 0; x < w; ++x) {
      if (seen[p[x]]) continue;
      if (count_ >= limit) {
        overflow_ = true;
        return;
      }
      seen[p[x]] = true;
      colours_[count_++] = p[x] * 0x010101u;
      if (count_ == kMaxColours) return;  // every grey: nothing more to find
    }
  }
}

bool ColourTable::Collect(const Picture& picture, unsigned limit, bool* opaque) noexcept {
  std::fill(std::begin(keys_), std::end(keys_), kEmpty);
  count_ = 0;
  overflow_ = false;
  if (opaque != nullptr) *opaque = true;
  limit = std::min(limit, kMaxColours);
  present_.reset();
  index_.reset();
  grey_ = picture.format == PixelFormat::Grey8;
  identity_ = false;
  if (grey_) {
    CollectGreys(picture, limit);
    return true;
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
  if (pixels >= kDirectPixels) {
    // Fresh zero pages: only those written to are ever made. Without them, the
    // small table does the same more slowly.
    present_.reset(static_cast<std::uint64_t*>(std::calloc(std::size_t{1} << 18, sizeof(std::uint64_t))));
    index_.reset(static_cast<std::uint8_t*>(std::malloc(std::size_t{1} << 24)));
    if (!present_ || !index_) present_.reset(), index_.reset();
  }
  if (index_) {
    ScanFormat<false>(picture, [this, limit](std::uint32_t key) { return AddDirect(key, limit); }, opaque, overflow_);
  } else {
    ScanFormat<true>(picture, [this, limit](std::uint32_t key) { return Add(key, limit); }, opaque, overflow_);
  }
  // The bits are needed no more: the indices of the present colours are set.
  present_.reset();
  return true;
}

void ColourTable::Sort() noexcept {
  std::sort(colours_, colours_ + count_);
  if (grey_) {
    identity_ = true;
    for (unsigned i = 0; i < count_; ++i) {
      greyIndex_[colours_[i] & 0xFF] = static_cast<std::uint8_t>(i);
      identity_ = identity_ && (colours_[i] & 0xFF) == i;
    }
    return;
  }
  if (index_) {
    for (unsigned i = 0; i < count_; ++i) index_[colours_[i]] = static_cast<std::uint8_t>(i);
    return;
  }
  std::fill(std::begin(keys_), std::end(keys_), kEmpty);
  for (unsigned i = 0; i < count_; ++i) {
    std::size_t slot = SlotOf(colours_[i]);
    while (keys_[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
    keys_[slot] = colours_[i];
    values_[slot] = static_cast<std::uint8_t>(i);
  }
}

namespace {

template <PixelFormat F, typename IndexFn>
void IndicesOf(const std::uint8_t* s, std::size_t n, std::uint8_t* out, IndexFn index) {
  std::uint32_t last = 0xFFFFFFFFu;
  std::uint8_t lastIndex = 0;
  for (std::size_t x = 0; x < n; ++x, s += kSize<F>) {
    const std::uint32_t key = KeyOf<F>(s);
    if (key != last) {
      last = key;
      lastIndex = index(key);
    }
    out[x] = lastIndex;
  }
}

// One load a pixel, no branch.
template <PixelFormat F>
void DirectIndices(const std::uint8_t* s, std::size_t n, std::uint8_t* out, const std::uint8_t* table) {
  for (std::size_t x = 0; x < n; ++x, s += kSize<F>) out[x] = table[KeyOf<F>(s)];
}

}  // namespace

void ColourTable::Indices(PixelFormat format, const std::uint8_t* s, std::size_t n,
                          std::uint8_t* out) const noexcept {
  if (grey_) {
    for (std::size_t x = 0; x < n; ++x) out[x] = greyIndex_[s[x]];
    return;
  }
  if (index_) {
    const std::uint8_t* table = index_.get();
    return ForFormat(format, [&](auto f) { DirectIndices<decltype(f)::value>(s, n, out, table); });
  }
  const auto index = [this](std::uint32_t key) { return IndexOf(key); };
  ForFormat(format, [&](auto f) { IndicesOf<decltype(f)::value>(s, n, out, index); });
}

}  // namespace orl::bmp
