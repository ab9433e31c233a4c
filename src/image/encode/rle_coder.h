#pragma once

// The run-length coder of the RLE8 and RLE4 kinds.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "encode/sink.h"

namespace orl::bmp {

// Run-length coding of rows of palette indices, RLE8 (bits 8) or RLE4 (bits 4):
// the shortest stream of encoded and absolute runs for each chunk of a row, found
// by dynamic programming, followed by nothing (the caller ends the line).
class RleCoder {
 public:
  explicit RleCoder(unsigned bits) noexcept : bits_(bits) {}
  bool Ok() const { return ok_; }
  // Allocates the coder's tables for chunks of up to `n` pixels.
  bool Prepare(std::size_t n) noexcept;
  // The bytes that `n` indices code to.
  std::uint64_t Size(const std::uint8_t* indices, std::size_t n) noexcept;
  // Codes `n` indices into `sink`; returns the bytes they code to (also when the
  // sink has no room for them).
  std::uint64_t Code(const std::uint8_t* indices, std::size_t n, Sink& sink) noexcept;

 private:
  // Fills cost_ (and choice_) for the n indices; returns cost_[n].
  std::uint64_t Plan(const std::uint8_t* indices, std::size_t n) noexcept;

  unsigned bits_;
  bool ok_ = true;
  std::size_t capacity_ = 0;
  std::unique_ptr<std::uint32_t[]> cost_;    // cost_[x]: fewest bytes for the first x pixels
  std::unique_ptr<std::uint32_t[]> choice_;  // the run that ends at x: its length, absolute ones flagged
  std::unique_ptr<std::uint32_t[]> window_;  // the sliding-window minima's queues
};

}  // namespace orl::bmp
