#pragma once

// Writing icons and cursors: IconEncoder checks the entries, decides each one's kind
// and lays out the directory, then writes the file to a sink; the PNG entries are
// made by libpng (encode/png_stream.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <orlevane/bmp.h>

#include "encode/encoder.h"
#include "encode/picture.h"
#include "encode/sink.h"

namespace orl::bmp {

// Whether this build writes PNG entries (it has libpng).
bool CanWritePng() noexcept;

// The picture as one PNG stream of 8-bit RGBA (RGBA16 rounded to 8 bits a
// channel) in `out`. OutOfMemory, or Unsupported without libpng.
Status EncodePngStream(const Picture& picture, std::vector<std::uint8_t>& out) noexcept;

// One icon's or cursor's encode: Prepare checks the entries (each refusal with its
// reason) and makes the PNG streams, Write then writes the file to a sink.
class IconEncoder {
 public:
  Status Prepare(const IconEntry* entries, std::uint32_t count, bool cursor) noexcept;
  std::uint64_t FileSize() const { return fileSize_; }
  Status Write(Sink& sink) noexcept;

 private:
  struct Plan {
    Picture picture;
    bool png = false;
    unsigned bits = 32;  // a BMP entry's: 32, or 24 where every pixel is opaque
    std::uint64_t stride = 0, maskStride = 0;
    std::vector<std::uint8_t> stream;  // a PNG entry's
    std::uint64_t size = 0;
    std::int32_t hotspotX = 0, hotspotY = 0;
  };
  Status Check(const IconEntry& e, std::uint32_t i) const noexcept;
  Status PlanEntry(const IconEntry& e, Plan& plan) noexcept;
  void PutDirectory(Sink& sink) const noexcept;
  void PutBmp(const Plan& plan, Sink& sink) noexcept;

  bool cursor_ = false;
  std::vector<Plan> plans_;
  std::unique_ptr<std::uint8_t[]> scratch_;  // kChunkPixels pixels as RGBA8
  std::uint64_t fileSize_ = 0;
};

// The whole icon or cursor into a block from `allocate`, which `release` frees
// again on a failure (the C interface: malloc and free).
Status EncodeIconBlock(void** out, std::size_t* outSize, const IconEntry* entries, std::uint32_t count, bool cursor,
                       void* (*allocate)(std::size_t), void (*release)(void*)) noexcept;

}  // namespace orl::bmp
