// The decoder object's other ways in: rows handed over as they are decoded, the
// palette as stored, the embedded profile's bytes.
#include <orlevane/bmp.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "api/decoder_impl.h"
#include "common/reason.h"
#include "container/container.h"
#include "decode/header.h"
#include "decode/palette.h"
#include "decode/pipeline.h"
#include "io/source.h"

namespace orl::bmp {
namespace {

// Hands decoded rows to a callback one at a time, and copies out the stored palette and the
// embedded profile. DecodeRows shares BeginDecode and DecodeEntry with the decode into a buffer,
// so the two share the single decode a decoder allows. A RowSink is reached through ToSink, which
// turns its true into 0 and its false into 1. ReadPalette and ReadProfile find their headers
// through LastEntry, which follows the index of the last options given; a stream's profile is best
// asked for before the decode.
int ToSink(void* user, std::int32_t y, const void* row) { return static_cast<RowSink*>(user)->Row(y, row) ? 0 : 1; }

// The headers of the entry the last options named (the default one before any).
Status LastEntry(Decoder::Impl& d, const Parsed*& parsed, int& entry) {
  if (d.opened != Status::Ok) return d.opened;
  ClearReason();
  return d.Entry(d.lastIndex, parsed, entry);
}

}  // namespace

Status Decoder::DecodeRows(const DecodeOptions& options, RowSink& sink) noexcept {
  return DecodeRows(options, ToSink, &sink);
}

Status Decoder::DecodeRows(const DecodeOptions& options, RowFn row, void* user) noexcept {
  if (impl_ == nullptr) return Missing();
  Impl& d = *impl_;
  if (d.opened != Status::Ok) return d.opened;
  ClearReason();
  if (row == nullptr && !d.decoded) return d.Record(Fail(Status::InvalidArgument, "no row function"));
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (Status s = BeginDecode(d, options, parsed, entry); s != Status::Ok) return s;
  // Marked at once, since there is no caller's block left to check before pixel data is read.
  d.decoded = true;
  d.decodedIndex = entry;
  d.source->SetHugePages(options.hugePages);
  Destination out;
  out.sink = row;
  out.user = user;
  out.rows = &d.rowsDecoded;
  // One thread: the rows reach the caller from the thread that called.
  DecodeOptions one = options;
  one.threads = 1;
  return d.Record(DecodeEntry(d, *parsed, entry, one, out));
}

std::int32_t Decoder::RowsDecoded() const noexcept { return impl_ == nullptr ? 0 : impl_->rowsDecoded; }

// `capacity` counts entries of 4 bytes, while `count` reports the stored total: with room for 16
// of 256 entries, 64 bytes are written and `count` is 256. A null buffer with capacity 0 just asks
// for the number. A picture without a palette gives Ok and 0.
Status Decoder::ReadPalette(std::uint8_t* rgba, std::uint32_t capacity, std::uint32_t& count) noexcept {
  count = 0;
  if (impl_ == nullptr) return Missing();
  Impl& d = *impl_;
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (Status s = LastEntry(d, parsed, entry); s != Status::Ok) return s;
  const Header& h = parsed->header;
  if (!HasPalette(h.layout)) return d.Record(Status::Ok);
  if (rgba == nullptr && capacity > 0) return d.Record(Fail(Status::InvalidArgument, "no buffer for the palette"));
  // The whole palette must lie in the header bytes already held, even if the caller wants less of
  // it. The product is taken in 64 bits: 256 entries of 4 bytes at offset 54 need 1078 bytes.
  if (h.paletteOffset + std::uint64_t{h.paletteCount} * h.paletteEntrySize > parsed->headSize)
    return d.Record(Fail(Status::Truncated, "the file ends inside the palette of %u entries", h.paletteCount));
  // Entries are stored blue, green, red (and a reserved byte in the 4-byte form).
  const std::uint8_t* entries = parsed->head + h.paletteOffset;
  for (std::uint32_t i = 0; i < std::min(capacity, h.paletteCount); ++i) {
    const std::uint8_t* e = entries + std::size_t{i} * h.paletteEntrySize;
    rgba[4 * i + 0] = e[2];
    rgba[4 * i + 1] = e[1];
    rgba[4 * i + 2] = e[0];
    // The reserved byte is not read as alpha; each entry comes out opaque.
    rgba[4 * i + 3] = 255;
  }
  count = h.paletteCount;
  return d.Record(Status::Ok);
}

Status Decoder::ReadPalette(std::vector<std::uint8_t>& rgba) noexcept {
  std::uint8_t entries[256 * 4];
  std::uint32_t count = 0;
  if (Status s = ReadPalette(entries, 256, count); s != Status::Ok) return s;
  try {
    // `count` is the stored total, not the number copied, so this relies on a parsed palette
    // having at most 256 entries.
    rgba.assign(entries, entries + 4 * std::size_t{count});
  } catch (...) {
    return Status::OutOfMemory;
  }
  return Status::Ok;
}

// Meant to be called twice if need be: a block too small gives BufferTooSmall with `size` set to
// what is needed. No profile gives Ok and 0.
Status Decoder::ReadProfile(void* bytes, std::size_t capacity, std::size_t& size) noexcept {
  size = 0;
  if (impl_ == nullptr) return Missing();
  Impl& d = *impl_;
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (Status s = LastEntry(d, parsed, entry); s != Status::Ok) return s;
  const Header& h = parsed->header;
  if (h.profileSize == 0) return d.Record(Status::Ok);
  WindowSource window = d.ani    ? d.ani->EntrySource()
                        : d.icon ? d.icon->Entry(entry)
                                 : WindowSource(*d.source, 0, d.source->Size());
  // The profile's offset counts from the entry's start, hence the window for a container. Any
  // other file is read through its own source, and the window made for it goes unused.
  Source& source = d.ani || d.icon ? static_cast<Source&>(window) : *d.source;
  // The offset is compared first so that the subtraction cannot wrap. In 1000 bytes, a profile of
  // 200 at 900 has 100 left and is refused. A stream skips this and fails at the read instead.
  if (source.SizeKnown() && (h.profileOffset > source.Size() || source.Size() - h.profileOffset < h.profileSize))
    return d.Record(Fail(Status::Truncated, "the profile of %u bytes at byte %llu passes the end of the file",
                         h.profileSize, static_cast<unsigned long long>(h.profileOffset)));
  size = h.profileSize;
  // Tested before the null pointer, so that a null block with capacity 0 learns the size.
  if (capacity < h.profileSize)
    return d.Record(Fail(Status::BufferTooSmall, "%zu bytes for a profile of %u", capacity, h.profileSize));
  if (bytes == nullptr) return d.Record(Fail(Status::InvalidArgument, "no buffer for the profile"));
  // A stream before its decode: read forward to the profile's end in one request, so
  // that a profile after the pixel data leaves them in the buffer for the decode.
  std::uint64_t from = h.profileOffset;
  if (!source.SizeKnown() && !d.decoded) from = std::min<std::uint64_t>(from, h.dataOffset);
  const std::uint64_t span = h.profileOffset + h.profileSize - from;
  const std::uint8_t* p = span <= SIZE_MAX ? source.Bytes(from, static_cast<std::size_t>(span)) : nullptr;
  if (p == nullptr) {
    // The size was already set for the caller, and a failed read must not leave it standing.
    size = 0;
    if (!source.SizeKnown() && d.decoded) {
      // Drops any reason the failed read left, so that the message explains the order of calls.
      ClearReason();
      return d.Record(Fail(Status::InvalidArgument, "the stream is past its profile: ask for it before decoding"));
    }
    return d.Record(source.Failure() != Status::Ok
                        ? source.Failure()
                        : Fail(Status::Truncated, "the profile of %u bytes cannot be read", h.profileSize));
  }
  // Skips what was read ahead of the profile: with pixels at 138 and the profile at 30138, a
  // stream's request starts at 138 and the copy 30000 bytes into it.
  std::memcpy(bytes, p + (h.profileOffset - from), h.profileSize);
  return d.Record(Status::Ok);
}

Status Decoder::ReadProfile(std::vector<std::uint8_t>& bytes) noexcept {
  std::size_t size = 0;
  // With no block given, BufferTooSmall is the expected answer for a file that has a profile, so
  // it is let through.
  if (Status s = ReadProfile(nullptr, 0, size); s != Status::Ok && s != Status::BufferTooSmall) return s;
  std::vector<std::uint8_t> profile;
  try {
    profile.resize(size);
  } catch (...) {
    return Status::OutOfMemory;
  }
  if (size > 0)
    if (Status s = ReadProfile(profile.data(), profile.size(), size); s != Status::Ok) return s;
  // Swapped in at the end, so a failure leaves the caller's vector as it was; a file without a
  // profile empties it.
  bytes.swap(profile);
  return Status::Ok;
}

}  // namespace orl::bmp
