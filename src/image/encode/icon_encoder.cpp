// Writing icons and cursors (encode/icon_encoder.h): the entries checked, each one's
// kind and size decided (PNG streams made here, in memory), then the directory and
// the entries in the order given.
//
// The file: reserved 0, type 1 (icon) or 2 (cursor), the count; 16 bytes an entry
// (width and height, 0 for 256 and more; colour count 0; reserved 0; planes and bit
// count, or a cursor's hotspot x and y; the entry's size and offset); the entries.
// A BMP entry is a 40-byte header whose height is twice the picture's, the pixels
// bottom row first (blue, green, red, alpha; or 24-bit where every pixel is opaque),
// then the AND mask: a bit a pixel, rows of 4-byte multiples, 1 where alpha is 0.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "common/reason.h"
#include "encode/icon_encoder.h"
#include "encode/into_block.h"
#include "encode/message.h"
#include "encode/row_packing.h"
#include "output/convert.h"

namespace orl::bmp {
namespace {

// Builds an icon or cursor in two stages that share a list of plans. Prepare checks the entries,
// then plans each one: a PNG entry is encoded to memory at once, a BMP entry gets its depth and
// strides, and the sizes add up to the file's. Write puts out the directory from those plans, then
// the entries in the same order, since the offsets were counted that way. The scratch row made in
// Prepare serves both the opacity scan and the mask, so Write depends on a Prepare that succeeded.
constexpr std::int32_t kMaxSide = 65535;
constexpr std::uint32_t kMaxEntries = 65535;
constexpr std::uint64_t kDirectoryHeader = 6, kDirectoryEntry = 16, kBmpHeader = 40;
// With an automatic kind, one side of at least this many pixels is enough for PNG, if the build
// can write it.
constexpr std::int32_t kPngFrom = 256;

// Keeps the low 16 bits, low byte first; higher bits are dropped, so the caller must know that the
// value fits.
void Store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Store32(std::uint8_t* p, std::uint32_t v) {
  Store16(p, v & 0xFFFF);
  Store16(p + 2, v >> 16);
}

// Whether every pixel's alpha is full (formats without alpha always are).
bool Opaque(const Picture& p, std::uint8_t* scratch) noexcept {
  if (p.format != PixelFormat::Rgba8 && p.format != PixelFormat::Bgra8 && p.format != PixelFormat::Rgba16) return true;
  const auto w = static_cast<std::size_t>(p.width);
  for (std::int32_t y = 0; y < p.height; ++y)
    for (std::size_t x = 0; x < w; x += kChunkPixels) {
      const std::size_t n = std::min(kChunkPixels, w - x);
      // Rgba16 is judged by its alpha after conversion to 8 bits, the depth the entry would store.
      ToRgba8(p.format, p.Row(y) + x * FormatBytes(p.format), n, scratch);
      for (std::size_t i = 0; i < n; ++i)
        if (scratch[4 * i + 3] != 255) return false;
    }
  return true;
}

}  // namespace

// Reads cursor_, so that must be set first. The sides are checked before the stride tests, which
// divide by the height, and the format before FormatBytes is asked about it.
Status IconEncoder::Check(const IconEntry& e, std::uint32_t i) const noexcept {
  if (e.pixels == nullptr) return Fail(Status::InvalidArgument, "entry %u has no pixels", i);
  if (e.width < 1 || e.width > kMaxSide || e.height < 1 || e.height > kMaxSide)
    return Fail(Status::InvalidArgument, "entry %u is %d x %d pixels; an icon's are 1 to 65535 a side", i,
                static_cast<int>(e.width), static_cast<int>(e.height));
  if (static_cast<unsigned>(e.format) > static_cast<unsigned>(PixelFormat::Rgba16))
    return Fail(Status::InvalidArgument, "entry %u has an unknown pixel format", i);
  if (static_cast<unsigned>(e.kind) > static_cast<unsigned>(EntryKind::Png))
    return Fail(Status::InvalidArgument, "entry %u has an unknown entry kind", i);
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(e.width) * FormatBytes(e.format);
  // The size of the stride without its sign, taken in unsigned arithmetic so that the most
  // negative value does not overflow.
  const std::uint64_t magnitude =
      e.stride < 0 ? 0 - static_cast<std::uint64_t>(e.stride) : static_cast<std::uint64_t>(e.stride);
  if (magnitude < rowBytes)
    return Fail(Status::BufferTooSmall, "entry %u: a stride of %lld bytes for rows of %llu", i,
                static_cast<long long>(e.stride), static_cast<unsigned long long>(rowBytes));
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
                      static_cast<std::uint64_t>(e.height))
    return Fail(Status::InvalidArgument, "entry %u: a stride of %lld bytes for %d rows", i,
                static_cast<long long>(e.stride), static_cast<int>(e.height));
  // A cursor 32 pixels wide takes a hotspot x of 0 to 31. For an icon the fields are ignored, and
  // PlanEntry stores 0.
  if (cursor_ && (e.hotspotX < 0 || e.hotspotX >= e.width || e.hotspotY < 0 || e.hotspotY >= e.height))
    return Fail(Status::InvalidArgument, "entry %u: the hotspot (%d, %d) lies outside its %d x %d pixels", i,
                static_cast<int>(e.hotspotX), static_cast<int>(e.hotspotY), static_cast<int>(e.width),
                static_cast<int>(e.height));
  // Just an explicit request for PNG fails here; an automatic entry falls back to BMP in
  // PlanEntry.
  if (e.kind == EntryKind::Png && !CanWritePng())
    return Fail(Status::Unsupported, "entry %u: this build writes no PNG entries", i);
  return Status::Ok;
}

// Must give the exact size of the entry, as the directory ahead of it states the size and the
// later offsets. For a PNG that means encoding it now and holding the stream until Write; for a
// BMP the size is plain arithmetic.
Status IconEncoder::PlanEntry(const IconEntry& e, Plan& plan) noexcept {
  plan.picture = {static_cast<const std::uint8_t*>(e.pixels), e.stride, e.width, e.height, e.format};
  plan.hotspotX = cursor_ ? e.hotspotX : 0;
  plan.hotspotY = cursor_ ? e.hotspotY : 0;
  plan.png = e.kind == EntryKind::Png ||
             (e.kind == EntryKind::Auto && CanWritePng() && (e.width >= kPngFrom || e.height >= kPngFrom));
  if (plan.png) {
    if (Status s = EncodePngStream(plan.picture, plan.stream); s != Status::Ok) return s;
    plan.size = plan.stream.size();
    return Status::Ok;
  }
  const auto w = static_cast<std::uint64_t>(e.width);
  const auto h = static_cast<std::uint64_t>(e.height);
  // 24 bits where that is exact (every pixel opaque) and smaller.
  const std::uint64_t stride24 = (w * 24 + 31) / 32 * 4;
  // Padding eats the gain in narrow pictures: at width 3 both strides are 12 bytes and 32 bits are
  // kept, at width 4 it is 12 against 16. Testing the strides first spares the scan of the pixels
  // where 24 bits would not pay.
  plan.bits = stride24 < w * 4 && Opaque(plan.picture, scratch_.get()) ? 24 : 32;
  plan.stride = plan.bits == 24 ? stride24 : w * 4;
  // One bit a pixel, rounded up to whole 32-bit words: 48 pixels need 6 bytes and take 8.
  plan.maskStride = (w + 31) / 32 * 4;
  // An opaque 32 x 32 entry at 24 bits takes 40 + (96 + 4) * 32 = 3240 bytes.
  plan.size = kBmpHeader + (plan.stride + plan.maskStride) * h;
  return Status::Ok;
}

Status IconEncoder::Prepare(const IconEntry* entries, std::uint32_t count, bool cursor) noexcept {
  cursor_ = cursor;
  if (entries == nullptr) return Fail(Status::InvalidArgument, "no entries");
  if (count < 1 || count > kMaxEntries)
    return Fail(Status::InvalidArgument, "%u entries; an icon holds 1 to 65535", count);
  // The whole list is checked before anything is allocated or encoded, so a bad last entry costs
  // no PNG work.
  for (std::uint32_t i = 0; i < count; ++i)
    if (Status s = Check(entries[i], i); s != Status::Ok) return s;
  // A chunk of pixels as RGBA8, for the opacity scan and the mask.
  scratch_.reset(new (std::nothrow) std::uint8_t[kChunkPixels * 4]);
  if (!scratch_) return Fail(Status::OutOfMemory, "no memory for the encoder's rows");
  // A resize can throw, and an exception leaving this noexcept method would end the program.
  try {
    plans_.resize(count);
  } catch (...) {
    return Fail(Status::OutOfMemory, "no memory for %u entries", count);
  }
  fileSize_ = kDirectoryHeader + kDirectoryEntry * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Status s = PlanEntry(entries[i], plans_[i]); s != Status::Ok) return s;
    fileSize_ += plans_[i].size;
    // The directory stores sizes and offsets in 32 bits. Testing after each entry stops before
    // further PNG streams are made, and keeps the casts in PutDirectory exact.
    if (fileSize_ > std::numeric_limits<std::uint32_t>::max())
      return Fail(Status::TooLarge, "the icon would pass 4 GiB at entry %u", i);
  }
  return Status::Ok;
}

void IconEncoder::PutDirectory(Sink& sink) const noexcept {
  std::uint8_t head[kDirectoryHeader];
  Store16(head, 0);
  Store16(head + 2, cursor_ ? 2 : 1);
  Store16(head + 4, static_cast<std::uint32_t>(plans_.size()));
  sink.Put(head, sizeof head);
  // The first entry follows the directory: with 2 entries that is 6 + 2 * 16 = 38, and the second
  // starts at 38 plus the first one's size.
  std::uint64_t offset = kDirectoryHeader + kDirectoryEntry * plans_.size();
  for (const Plan& p : plans_) {
    std::uint8_t e[kDirectoryEntry];
    // 0 stands for 256; larger sizes are given by the entry itself.
    e[0] = static_cast<std::uint8_t>(p.picture.width >= 256 ? 0 : p.picture.width);
    e[1] = static_cast<std::uint8_t>(p.picture.height >= 256 ? 0 : p.picture.height);
    e[2] = 0;  // colours: no palette
    e[3] = 0;
    Store16(e + 4, cursor_ ? static_cast<std::uint32_t>(p.hotspotX) : 1);
    Store16(e + 6, cursor_ ? static_cast<std::uint32_t>(p.hotspotY) : (p.png ? 32 : p.bits));
    Store32(e + 8, static_cast<std::uint32_t>(p.size));
    Store32(e + 12, static_cast<std::uint32_t>(offset));
    sink.Put(e, sizeof e);
    offset += p.size;
  }
}

// Goes over the picture twice, since the format wants the colour rows complete before the mask
// begins. It returns early when the sink gives no room; Write finds that out at the end.
void IconEncoder::PutBmp(const Plan& p, Sink& sink) noexcept {
  const Picture& pic = p.picture;
  const auto w = static_cast<std::size_t>(pic.width);
  const std::size_t step = FormatBytes(pic.format);
  // Zeroed first, so the fields not set below stay 0, among them the compression, which means
  // plain pixels.
  std::uint8_t header[kBmpHeader] = {};
  Store32(header, kBmpHeader);
  Store32(header + 4, static_cast<std::uint32_t>(pic.width));
  Store32(header + 8, static_cast<std::uint32_t>(pic.height) * 2);  // the pixels and the mask
  Store16(header + 12, 1);                                         // planes
  Store16(header + 14, p.bits);
  Store32(header + 20, static_cast<std::uint32_t>(p.size - kBmpHeader));  // biSizeImage
  sink.Put(header, sizeof header);

  // Exact, as a pixel is 3 or 4 whole bytes here. A 24-bit row of 5 pixels has 15 bytes and 1 of
  // padding; a 32-bit row needs none.
  const std::size_t rowBytes = w * p.bits / 8;
  const std::size_t padding = static_cast<std::size_t>(p.stride) - rowBytes;
  for (std::int32_t i = pic.height - 1; i >= 0 && sink.Ok(); --i) {
    const std::uint8_t* row = pic.Row(i);
    for (std::size_t x = 0; x < w; x += kChunkPixels) {
      const std::size_t n = std::min(kChunkPixels, w - x);
      std::uint8_t* d = sink.Reserve(n * p.bits / 8);
      if (d == nullptr) return;
      if (p.bits == 32)
        PackBgra32(pic.format, row + x * step, n, d, true);
      else
        PackRgb24(pic.format, row + x * step, n, d);
      sink.Commit(n * p.bits / 8);
    }
    static constexpr std::uint8_t kZeros[4] = {};
    // The padding is at most 3 bytes, so the four zeros suffice.
    sink.Put(kZeros, padding);
  }
  // The AND mask, in the same row order. Chunks hold whole bytes of it: kChunkPixels
  // is a multiple of 8.
  for (std::int32_t i = pic.height - 1; i >= 0 && sink.Ok(); --i) {
    const std::uint8_t* row = pic.Row(i);
    std::uint64_t written = 0;
    for (std::size_t x = 0; x < w; x += kChunkPixels) {
      const std::size_t n = std::min(kChunkPixels, w - x);
      const std::size_t bytes = (n + 7) / 8;
      std::uint8_t* d = sink.Reserve(bytes);
      if (d == nullptr) return;
      // Cleared because the bits below are ORed in. For a 24-bit entry the zeros are already the
      // finished mask, all of its pixels being opaque.
      std::memset(d, 0, bytes);
      if (p.bits == 32) {
        ToRgba8(pic.format, row + x * step, n, scratch_.get());
        // The leftmost pixel takes the highest bit: k = 10 sets 0x80 >> 2 = 0x20 in byte 1. Partly
        // transparent pixels leave their bit at 0.
        for (std::size_t k = 0; k < n; ++k)
          if (scratch_[4 * k + 3] == 0) d[k >> 3] = static_cast<std::uint8_t>(d[k >> 3] | 0x80u >> (k & 7));
      }
      sink.Commit(bytes);
      written += bytes;
    }
    static constexpr std::uint8_t kZeros[4] = {};
    // A row of 33 pixels has written 5 bytes of its 8, so 3 zeros follow; there are never more
    // than 3.
    sink.Put(kZeros, static_cast<std::size_t>(p.maskStride - written));
  }
}

// PutDirectory and this loop walk the plans in the same order, on which the offsets rest.
Status IconEncoder::Write(Sink& sink) noexcept {
  if (!sink.Ok()) return Fail(Status::OutOfMemory, "no memory for the output buffer");
  PutDirectory(sink);
  for (const Plan& p : plans_) {
    if (p.png)
      sink.Put(p.stream.data(), p.stream.size());
    else
      PutBmp(p, sink);
  }
  // The count is compared too, so an entry that came out shorter or longer than planned is
  // reported as a failure and not passed on with wrong offsets.
  if (!sink.Flush() || sink.Written() != fileSize_) return Fail(Status::WriteFailed, "the icon could not be written");
  return Status::Ok;
}

Status EncodeIconBlock(void** out, std::size_t* outSize, const IconEntry* entries, std::uint32_t count, bool cursor,
                       void* (*allocate)(std::size_t), void (*release)(void*)) noexcept {
  StartEncode();
  return FinishEncode(EncodeIntoBlock<IconEncoder>(out, outSize, allocate, release,
                                                   {"no place for the result", "an icon"},
                                                   [&](IconEncoder& e) { return e.Prepare(entries, count, cursor); }));
}

}  // namespace orl::bmp
