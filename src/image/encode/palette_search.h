#pragma once

// The palette search: a picture's own colours, when there are few enough.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <orlevane/bmp.h>

#include "encode/picture.h"

namespace orl::bmp {

// A picture's exact palette: its distinct colours (0xRRGGBB), at most 256, and a
// table that maps each to its index. Small pictures look colours up in an
// open-addressed table of 1024 slots; pictures of kDirectPixels pixels or more in
// one indexed by the colour itself, which needs no probe: a bit per colour (2 MiB)
// says which are present, a byte per colour (16 MiB) gives its index. Of the
// latter only the pages that hold the present colours are ever touched: at most
// 256 pages of each, however large the picture. A grey picture has at most 256
// colours: a table of 256 marks which greys are present, and the scan stops once
// all of them are.
class ColourTable {
 public:
  static constexpr unsigned kMaxColours = 256;
  static constexpr std::uint64_t kDirectPixels = std::uint64_t{1} << 16;

  // Collects the colours of the whole picture until there are more than `limit`
  // (at most 256); also tells whether every alpha is 255 when `opaque` is given,
  // in which case a translucent pixel ends the scan at once. False when the table
  // cannot be allocated.
  bool Collect(const Picture& picture, unsigned limit, bool* opaque) noexcept;
  // More colours than the limit given to Collect.
  bool Overflowed() const { return overflow_; }
  unsigned Count() const { return count_; }
  const std::uint32_t* Colours() const { return colours_; }
  // Sorts the colours by value (so black, when present, is entry 0) and numbers them.
  void Sort() noexcept;
  // The palette indices of `n` pixels of the picture's format at `s`; every colour
  // must be in the table.
  void Indices(PixelFormat format, const std::uint8_t* s, std::size_t n, std::uint8_t* out) const noexcept;
  // After Sort, for a grey picture: whether each grey value is its own index (the
  // greys present are 0 to Count() - 1), so that the pixels are the indices.
  bool GreysAreIndices() const { return grey_ && identity_; }

 private:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static std::size_t SlotOf(std::uint32_t rgb) { return (rgb * 2654435761u) >> 22; }
  bool Add(std::uint32_t rgb, unsigned limit) noexcept;
  bool AddDirect(std::uint32_t rgb, unsigned limit) noexcept;
  std::uint8_t IndexOf(std::uint32_t rgb) const noexcept;
  void CollectGreys(const Picture& picture, unsigned limit) noexcept;

  struct Free {
    void operator()(void* p) const noexcept;
  };
  std::unique_ptr<std::uint64_t[], Free> present_;  // the direct table, when in use
  std::unique_ptr<std::uint8_t[], Free> index_;
  std::uint32_t keys_[kSlots];
  std::uint8_t values_[kSlots];
  std::uint32_t colours_[kMaxColours];
  unsigned count_ = 0;
  bool overflow_ = false;
  bool grey_ = false;                 // collected from a Grey8 picture: greyIndex_ in use
  bool identity_ = false;             // greyIndex_[v] == v for every grey present
  std::uint8_t greyIndex_[256] = {};  // a grey's index once sorted
};

}  // namespace orl::bmp
