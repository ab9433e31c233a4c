// The decoder object: open a source, read the headers once, describe the picture,
// decode it once into the caller's buffer.
#include <orlevane/bmp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/reason.h"
#include "api/decoder_impl.h"
#include "container/container.h"
#include "decode/header.h"
#include "decode/palette.h"
#include "decode/pipeline.h"
#include "decode/row_decoders.h"
#include "decode/warnings.h"
#include "io/source.h"

namespace orl::bmp {

namespace {

// Opens a picture from memory, a file or a stream, describes it, and decodes it into a block the
// caller supplies. Each open call wraps a Source in a Decoder::Impl; an open that failed is kept
// there in `opened`, and the later calls return it before they touch the source. Headers are
// parsed on the first call that needs them, through Impl::Entry, and kept for the rest. Decode
// goes through BeginDecode, checks the caller's block, marks the decoder as used and hands over to
// DecodeEntry; a second decode is refused, while the description and the warnings can still be
// asked for.
std::size_t ReadFromReader(void* user, void* into, std::size_t n) {
  return static_cast<Reader*>(user)->Read(into, n);
}

// The 16- and 32-bit layouts take their name from the compression field as well: 0 gives the plain
// name, 6 the alpha one, and any other value the bitfields one, so BitFields16 with compression 3
// is "bitfields16".
const char* KindName(const Header& h) {
  switch (h.layout) {
    case Layout::Indexed1: return "pal1";
    case Layout::Indexed2: return "pal2";
    case Layout::Indexed4: return "pal4";
    case Layout::Indexed8: return "pal8";
    case Layout::Bgr24: return "rgb24";
    case Layout::Bgrx32:
    case Layout::BitFields32:
      return h.compression == 0 ? "rgb32" : h.compression == 6 ? "alphabitfields32" : "bitfields32";
    case Layout::BitFields16:
      return h.compression == 0 ? "rgb16" : h.compression == 6 ? "alphabitfields16" : "bitfields16";
    case Layout::Rle8: return "rle8";
    case Layout::Rle4: return "rle4";
    case Layout::Rle24: return "rle24";
    case Layout::Huffman1D: return "huffman1d";
    case Layout::Rgba64: return "rgba64";
    case Layout::Jpeg: return "jpeg";
    case Layout::Png: return "png";
  }
  return "";
}

// Starts from an empty Info, so a field that does not apply to this layout keeps its default
// instead of a value from an earlier picture.
void Describe(const Header& h, const Source& source, Info& info) {
  info = Info{};
  info.width = h.width;
  info.height = h.height;
  info.topDown = h.negativeHeight;
  info.headerSize = h.headerSize;
  info.bitCount = h.bitCount;
  info.compression = h.compression;
  info.kind = KindName(h);
  info.paletteEntries = HasPalette(h.layout) ? h.paletteCount : 0;
  switch (h.layout) {
    case Layout::Bgr24:
      info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF;
      break;
    case Layout::Bgrx32:
    case Layout::BitFields16:
    case Layout::BitFields32:
      for (int i = 0; i < 4; ++i) info.masks[i] = h.masks[i];
      // With compression 0 the fixed blue, green, red, spare byte order holds, so the masks just
      // copied from the header are replaced. The fourth mask is reported even when hasAlpha,
      // decided separately by CarriesAlpha, is false.
      if (h.compression == 0 && h.layout == Layout::Bgrx32) {
        info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF, info.masks[3] = 0xFF000000u;
      }
      break;
    default:
      break;
  }
  info.hasAlpha = CarriesAlpha(h);
  info.xPixelsPerMetre = h.xPixelsPerMetre;
  info.yPixelsPerMetre = h.yPixelsPerMetre;
  info.colourSpace = h.colourSpace;
  info.intent = h.intent;
  info.profileSize = h.profileSize;
  info.dataOffset = h.dataOffset;
  if (!IsCompressed(h.layout)) {
    info.dataSize = StoredStride(h) * static_cast<std::uint64_t>(h.height);
  } else if (h.imageSize != 0) {
    // A compressed picture's size cannot be computed from its dimensions, so the header's own
    // figure comes first. Without one, the rest of the source counts: 1000 bytes with data at 54
    // give 946. A source of unknown size leaves the default.
    info.dataSize = h.imageSize;
  } else if (source.SizeKnown() && source.Size() > h.dataOffset) {
    info.dataSize = source.Size() - h.dataOffset;
  }
}

// A decoder refused for its arguments: it answers InvalidArgument with the reason.
Decoder::Impl* Refused(const char* reason) {
  auto* impl = new (std::nothrow) Decoder::Impl;
  if (impl != nullptr) {
    impl->opened = Status::InvalidArgument;
    // Record copies the current reason into the message, so one left by an earlier call is cleared
    // first.
    ClearReason();
    impl->Record(Fail(Status::InvalidArgument, "%s", reason));
  }
  return impl;
}

// Owns the source from the start, so it is freed if the Impl cannot be allocated. A null result
// becomes a Decoder whose calls answer Missing().
Decoder::Impl* NewImpl(std::unique_ptr<Source> source) {
  if (!source) return nullptr;
  auto* impl = new (std::nothrow) Decoder::Impl;
  if (impl != nullptr) impl->source = std::move(source);
  return impl;
}

}  // namespace

Decoder Decoder::OpenMemory(const void* data, std::size_t size) noexcept {
  if (data == nullptr && size > 0) return Decoder(Refused("no block: a null pointer for bytes to read"));
  // A null pointer with size 0 is accepted as an empty block. The byte is static so that the
  // address given to the source stays valid after this call returns.
  static const std::uint8_t kEmpty = 0;
  const auto* bytes = data != nullptr ? static_cast<const std::uint8_t*>(data) : &kEmpty;
  return Decoder(NewImpl(std::unique_ptr<Source>(new (std::nothrow) MemorySource(bytes, data ? size : 0))));
}

Decoder Decoder::OpenFile(const char* filenameUtf8) noexcept {
  if (filenameUtf8 == nullptr) return Decoder(Refused("no file name: a null pointer"));
  auto* file = new (std::nothrow) FileSource(filenameUtf8, true);
  // The failure is read before the file passes to NewImpl, which destroys it when there is no
  // memory for the Impl.
  const Status opened = file != nullptr && !file->IsOpen() ? file->Failure() : Status::Ok;
  Impl* impl = NewImpl(std::unique_ptr<Source>(file));
  if (impl != nullptr && opened != Status::Ok) {
    impl->opened = opened;
    ClearReason();
    Fail(opened, "%s cannot be opened as a regular file", filenameUtf8);
    impl->Record(opened);
  }
  return Decoder(impl);
}

Decoder Decoder::OpenStream(ReadFn read, void* user) noexcept {
  if (read == nullptr) return Decoder(Refused("no read function: a null pointer"));
  Impl* impl = NewImpl(std::unique_ptr<Source>(new (std::nothrow) StreamSource(read, user, true)));
  // Warnings reads this flag to leave a stream's pixel data alone.
  if (impl != nullptr) impl->stream = true;
  return Decoder(impl);
}

Decoder Decoder::OpenStream(Reader& reader) noexcept {
  // Only the reader's address is passed on, so the reader must outlive the decoder's use of it.
  return OpenStream(ReadFromReader, &reader);
}

Decoder::~Decoder() { delete impl_; }

Decoder::Decoder(Decoder&& other) noexcept : impl_(other.impl_), noMemory_(other.noMemory_) {
  // The emptied object deletes nothing in its destructor and answers later calls as one without an
  // Impl.
  other.impl_ = nullptr;
  other.noMemory_ = false;
}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
  // Without this test a self-assignment would delete the Impl and then keep the dangling pointer.
  if (this != &other) {
    delete impl_;
    impl_ = other.impl_;
    noMemory_ = other.noMemory_;
    other.impl_ = nullptr;
    other.noMemory_ = false;
  }
  return *this;
}

Status Decoder::ReadInfo(Info& info) noexcept { return ReadImageInfo(-1, info); }

Status Decoder::ReadImageInfo(int index, Info& info) noexcept {
  if (impl_ == nullptr) return Missing();
  Impl& d = *impl_;
  if (d.opened != Status::Ok) return d.opened;
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (Status s = d.Entry(index, parsed, entry); s != Status::Ok) return s;
  // Tested after Entry, because the first parse is what creates `ani` or `icon`.
  if (d.ani) {
    // EntrySource, EntryOffset and Frame are given no step: they speak of the frame that Entry has
    // just opened. DelayMs is told the step.
    WindowSource source = d.ani->EntrySource();
    Describe(parsed->header, source, info);
    info.dataOffset += d.ani->EntryOffset();
    info.images = static_cast<std::uint32_t>(d.ani->Steps());
    info.hotspotX = d.ani->Frame().HotspotX(d.ani->FrameEntry());
    info.hotspotY = d.ani->Frame().HotspotY(d.ani->FrameEntry());
    info.delayMs = d.ani->DelayMs(entry);
  } else if (d.icon) {
    WindowSource source = d.icon->Entry(entry);
    Describe(parsed->header, source, info);
    // The header counts from the start of its entry, and the caller is told the place in the whole
    // file: an entry at byte 22 with pixels 40 bytes into it gives 62.
    info.dataOffset += d.icon->Offset(entry);
    info.images = static_cast<std::uint32_t>(d.icon->Count());
    info.hotspotX = d.icon->HotspotX(entry);
    info.hotspotY = d.icon->HotspotY(entry);
  } else {
    Describe(parsed->header, *d.source, info);
  }
  info.container = ContainerName(d.container);
  return Status::Ok;
}

Status BeginDecode(Decoder::Impl& d, const DecodeOptions& options, const Parsed*& parsed, int& entry) {
  ClearReason();
  // Tested before Prepare and before the row count is reset, so a refused second decode leaves
  // RowsDecoded telling of the first.
  if (d.decoded) return d.Record(Fail(Status::InvalidArgument, "the picture was decoded already"));
  if (Status s = d.Prepare(options, parsed, entry); s != Status::Ok) return s;
  d.rowsDecoded = 0;
  ClearReason();
  return Status::Ok;
}

// Entries inside a container are read through a window, since their header offsets count from the
// entry's start. Failures are returned unrecorded; both callers pass the result to Record.
Status DecodeEntry(Decoder::Impl& d, const Parsed& parsed, int entry, const DecodeOptions& options,
                   const Destination& out) {
  if (d.ani) {
    WindowSource source = d.ani->EntrySource();
    return DecodePixels(source, parsed, options, out, kPieceBytes);
  }
  if (d.icon) {
    if (Status c = d.icon->CheckEnd(entry); c != Status::Ok) return c;
    WindowSource source = d.icon->Entry(entry);
    return DecodePixels(source, parsed, options, out, kPieceBytes);
  }
  return DecodePixels(*d.source, parsed, options, out, kPieceBytes);
}

Status Decoder::Decode(const DecodeOptions& options, void* pixels, std::ptrdiff_t stride, std::size_t bytes) noexcept {
  if (impl_ == nullptr) return Missing();
  Impl& d = *impl_;
  if (d.opened != Status::Ok) return d.opened;
  ClearReason();
  // After a decode the null test is skipped, so that BeginDecode can give the truer answer that
  // the picture was decoded already.
  if (pixels == nullptr && !d.decoded) return d.Record(Fail(Status::InvalidArgument, "no buffer"));
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (Status s = BeginDecode(d, options, parsed, entry); s != Status::Ok) return s;
  d.decodedIndex = entry;
  const Header& h = parsed->header;

  // The caller's block must hold every row at its stride before anything is read;
  // until then a refusal leaves the decoder for another try.
  const std::size_t minimum = MinStride(h.width, options.format);
  // The stride's magnitude, taken in unsigned arithmetic because negating the most negative signed
  // value would overflow. A stride of -400 gives 400.
  const std::uint64_t span = stride < 0 ? 0 - static_cast<std::uint64_t>(stride) : static_cast<std::uint64_t>(stride);
  if (span < minimum)
    return d.Record(Fail(Status::BufferTooSmall, "a stride of %lld bytes for rows of %zu", static_cast<long long>(stride),
                         minimum));
  const std::uint64_t height = static_cast<std::uint64_t>(h.height);
  // The division guards the product against wrapping. The last row needs its full stride too: 50
  // rows at 400 bytes need 20000, and a block of 19999 is refused.
  if (height > 0 && (span > UINT64_MAX / height || span * height > bytes))
    return d.Record(Fail(Status::BufferTooSmall, "%zu bytes for %llu rows of %llu bytes", bytes,
                         static_cast<unsigned long long>(height), static_cast<unsigned long long>(span)));
  // Set before any pixel data is read: from here on even a failure uses up the decoder's one
  // decode.
  d.decoded = true;
  ClearReason();
  d.source->SetHugePages(options.hugePages);
  Destination out;
  out.pixels = static_cast<std::uint8_t*>(pixels);
  out.stride = stride;
  out.rows = &d.rowsDecoded;
  const Status s = DecodeEntry(d, *parsed, entry, options, out);
  // A damaged file that gave no rows leaves every row zero bytes, as one that gave some.
  if ((s == Status::Truncated || s == Status::BadData) && d.rowsDecoded == 0) {
    // `pixels` is the block's lowest address for a negative stride too, so the rows are cleared
    // upwards by the magnitude. Only the pixel bytes of each row are written, not the padding up
    // to the stride.
    std::uint8_t* lowest = static_cast<std::uint8_t*>(pixels);
    for (std::uint64_t r = 0; r < height; ++r) std::memset(lowest + r * span, 0, minimum);
  }
  return d.Record(s);
}

// Gives the size for rows without padding, or 0 on failure. It uses Prepare and not BeginDecode,
// so it does not spend the decode and also works after it, but the options' index becomes the
// entry that ReadPalette and ReadProfile refer to.
Status Decoder::DecodedSize(const DecodeOptions& options, std::size_t& bytes) noexcept {
  bytes = 0;
  if (impl_ == nullptr) return Missing();
  Impl& d = *impl_;
  if (d.opened != Status::Ok) return d.opened;
  ClearReason();
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (Status s = d.Prepare(options, parsed, entry); s != Status::Ok) return s;
  const Header& h = parsed->header;
  // The stride of a one-pixel row is the size of a pixel: 100 x 50 pixels of 4 bytes give 20000.
  const std::size_t each = MinStride(1, options.format);
  const std::uint64_t pixels = Pixels(h);
  if (pixels > SIZE_MAX / each)
    return d.Record(Fail(Status::TooLarge, "%d x %d pixels of %zu bytes are more bytes than a size_t holds", h.width,
                         h.height, each));
  bytes = static_cast<std::size_t>(pixels) * each;
  return Status::Ok;
}

// The text lives inside the Impl: later calls may overwrite it, and it goes with the decoder.
const char* Decoder::Message() const noexcept { return impl_ == nullptr ? "" : impl_->message; }

// Returns 0 also when the headers cannot be read, so 0 alone does not say that the file has
// nothing to warn of.
std::uint32_t Decoder::Warnings() const noexcept {
  if (impl_ == nullptr || impl_->opened != Status::Ok) return 0;
  Impl& d = *impl_;
  // The entry decoded, else the one described by default.
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (d.Entry(d.decodedIndex, parsed, entry) != Status::Ok) return 0;
  const bool followData = !d.stream;
  if (d.icon) {
    WindowSource source = d.icon->Entry(entry);
    return FindWarnings(source, *parsed, false, followData);
  }
  return FindWarnings(*d.source, *parsed, d.container == Container::Bmp, followData);
}

}  // namespace orl::bmp
