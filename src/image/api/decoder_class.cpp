// The decoder object: open a source, read the headers once, describe the picture,
// decode it once into the caller's buffer.
#include <orlevane/bmp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/reason.h"
#include "container/container.h"
#include "decode/header.h"
#include "decode/palette.h"
#include "decode/pipeline.h"
#include "decode/row_decoders.h"
#include "io/source.h"

namespace orl::bmp {

struct Decoder::Impl {
  std::unique_ptr<Source> source;
  Status opened = Status::Ok;
  bool parsedOnce = false;
  Status parsedStatus = Status::Ok;
  Container container = Container::Bmp;
  Parsed parsed;  // a BMP file's or DIB's headers, or an icon's default entry's
  std::unique_ptr<IconFile> icon;
  std::unique_ptr<AniFile> ani;  // an animated cursor: `parsed` is step 0's
  int defaultEntry = 0;
  std::unique_ptr<Parsed> other;  // another entry of an icon
  bool decoded = false;
  char message[256] = "";

  Status Record(Status s) {
    if (s == Status::Ok) {
      message[0] = '\0';
    } else if (HasReason()) {
      std::snprintf(message, sizeof message, "%s", Reason());
    } else {
      std::snprintf(message, sizeof message, "%s", StatusName(s));
    }
    return s;
  }

  Status ParseOnce() {
    if (!parsedOnce) {
      parsedOnce = true;
      ClearReason();
      parsedStatus = Record(ParseContainer());
    }
    return parsedStatus;
  }

  // The pixel limit is the decode's: the description of any picture can be had.
  Status ParseContainer() {
    std::size_t got = 0;
    const std::uint8_t* head = source->Head(kHeadBytes, got);
    if (head == nullptr && source->Failure() != Status::Ok) return source->Failure();
    container = Recognise(head, got);
    switch (container) {
      case Container::Bmp: return Parse(*source, UINT64_MAX, parsed);
      case Container::Dib: return ParsePacked(*source, UINT64_MAX, DibKind::Packed, parsed);
      case Container::Ico:
      case Container::Cur: break;
      case Container::Ani: {
        ani.reset(new (std::nothrow) AniFile);
        if (!ani) return Fail(Status::OutOfMemory, "no memory for an animated cursor's chunks");
        if (Status s = ani->Open(*source); s != Status::Ok) return s;
        return ani->ParseStep(0, parsed);
      }
    }
    icon.reset(new (std::nothrow) IconFile);
    if (!icon) return Fail(Status::OutOfMemory, "no memory for an icon's directory");
    if (Status s = icon->Open(*source); s != Status::Ok) return s;
    if (Status s = icon->DefaultEntry(defaultEntry); s != Status::Ok) return s;
    return icon->ParseEntry(defaultEntry, parsed);
  }

  // The headers of picture `index` (-1: the default one) and its index.
  Status Entry(int index, const Parsed*& out, int& resolved) {
    if (Status s = ParseOnce(); s != Status::Ok) return s;
    ClearReason();
    const int count = ani ? ani->Steps() : icon ? icon->Count() : 1;
    if (index < -1 || index >= count)
      return Record(Fail(Status::InvalidArgument, "entry %d of a file of %d picture%s", index, count,
                         count == 1 ? "" : "s"));
    resolved = index == -1 ? (icon ? defaultEntry : 0) : index;
    if (ani) return AniStep(resolved, out);
    if (!icon || resolved == defaultEntry) {
      out = &parsed;
      return Status::Ok;
    }
    if (!other) other.reset(new (std::nothrow) Parsed);
    if (!other) return Record(Fail(Status::OutOfMemory, "no memory for an entry's headers"));
    if (Status s = icon->ParseEntry(resolved, *other); s != Status::Ok) return Record(s);
    out = other.get();
    return Status::Ok;
  }

  // The step's frame opened and its default entry parsed (step 0's kept from the
  // first parse).
  Status AniStep(int step, const Parsed*& out) {
    Parsed* into = &parsed;
    if (step != 0) {
      if (!other) other.reset(new (std::nothrow) Parsed);
      if (!other) return Record(Fail(Status::OutOfMemory, "no memory for an entry's headers"));
      into = other.get();
    }
    if (Status s = ani->ParseStep(step, *into); s != Status::Ok) return Record(s);
    out = into;
    return Status::Ok;
  }

  // What a decode and its size need before any pixel data is read: known options,
  // the entry's headers, and the pixel limit. A refusal here leaves the decoder as
  // it was.
  Status Prepare(const DecodeOptions& options, const Parsed*& out, int& resolved) {
    if (!ValidOptions(options)) return Record(Fail(Status::InvalidArgument, "an unknown pixel format or alpha mode"));
    if (Status s = Entry(options.imageIndex, out, resolved); s != Status::Ok) return s;
    ClearReason();
    return Record(CheckPixelLimit(out->header, options.maxPixels));
  }
};

namespace {

std::size_t ReadFromReader(void* user, void* into, std::size_t n) {
  return static_cast<Reader*>(user)->Read(into, n);
}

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
    ClearReason();
    impl->Record(Fail(Status::InvalidArgument, "%s", reason));
  }
  return impl;
}

Decoder::Impl* NewImpl(std::unique_ptr<Source> source) {
  if (!source) return nullptr;
  auto* impl = new (std::nothrow) Decoder::Impl;
  if (impl != nullptr) impl->source = std::move(source);
  return impl;
}

}  // namespace

Decoder Decoder::OpenMemory(const void* data, std::size_t size) noexcept {
  if (data == nullptr && size > 0) return Decoder(Refused("no block: a null pointer for bytes to read"));
  static const std::uint8_t kEmpty = 0;
  const auto* bytes = data != nullptr ? static_cast<const std::uint8_t*>(data) : &kEmpty;
  return Decoder(NewImpl(std::unique_ptr<Source>(new (std::nothrow) MemorySource(bytes, data ? size : 0))));
}

Decoder Decoder::OpenFile(const char* filenameUtf8) noexcept {
  if (filenameUtf8 == nullptr) return Decoder(Refused("no file name: a null pointer"));
  auto* file = new (std::nothrow) FileSource(filenameUtf8, true);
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
  return Decoder(NewImpl(std::unique_ptr<Source>(new (std::nothrow) StreamSource(read, user, true))));
}

Decoder Decoder::OpenStream(Reader& reader) noexcept {
  return OpenStream(ReadFromReader, &reader);
}

Decoder::~Decoder() { delete impl_; }

Decoder::Decoder(Decoder&& other) noexcept : impl_(other.impl_), noMemory_(other.noMemory_) {
  other.impl_ = nullptr;
  other.noMemory_ = false;
}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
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
  if (d.ani) {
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

Status Decoder::Decode(const DecodeOptions& options, void* pixels, std::ptrdiff_t stride, std::size_t bytes) noexcept {
  if (impl_ == nullptr) return Missing();
  Impl& d = *impl_;
  if (d.opened != Status::Ok) return d.opened;
  ClearReason();
  if (d.decoded) return d.Record(Fail(Status::InvalidArgument, "the picture was decoded already"));
  if (pixels == nullptr) return d.Record(Fail(Status::InvalidArgument, "no buffer"));
  const Parsed* parsed = nullptr;
  int entry = 0;
  if (Status s = d.Prepare(options, parsed, entry); s != Status::Ok) return s;
  const Header& h = parsed->header;

  // The caller's block must hold every row at its stride before anything is read;
  // until then a refusal leaves the decoder for another try.
  const std::size_t minimum = MinStride(h.width, options.format);
  const std::uint64_t span = stride < 0 ? 0 - static_cast<std::uint64_t>(stride) : static_cast<std::uint64_t>(stride);
  if (span < minimum)
    return d.Record(Fail(Status::BufferTooSmall, "a stride of %lld bytes for rows of %zu", static_cast<long long>(stride),
                         minimum));
  const std::uint64_t height = static_cast<std::uint64_t>(h.height);
  if (height > 0 && (span > UINT64_MAX / height || span * height > bytes))
    return d.Record(Fail(Status::BufferTooSmall, "%zu bytes for %llu rows of %llu bytes", bytes,
                         static_cast<unsigned long long>(height), static_cast<unsigned long long>(span)));
  d.decoded = true;
  ClearReason();
  d.source->SetHugePages(options.hugePages);
  const Destination out{static_cast<std::uint8_t*>(pixels), stride};
  if (d.ani) {
    WindowSource source = d.ani->EntrySource();
    return d.Record(DecodePixels(source, *parsed, options, out, kPieceBytes));
  }
  if (d.icon) {
    if (Status s = d.icon->CheckEnd(entry); s != Status::Ok) return d.Record(s);
    WindowSource source = d.icon->Entry(entry);
    return d.Record(DecodePixels(source, *parsed, options, out, kPieceBytes));
  }
  return d.Record(DecodePixels(*d.source, *parsed, options, out, kPieceBytes));
}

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
  const std::size_t each = MinStride(1, options.format);
  const std::uint64_t pixels = Pixels(h);
  if (pixels > SIZE_MAX / each)
    return d.Record(Fail(Status::TooLarge, "%d x %d pixels of %zu bytes are more bytes than a size_t holds", h.width,
                         h.height, each));
  bytes = static_cast<std::size_t>(pixels) * each;
  return Status::Ok;
}

const char* Decoder::Message() const noexcept { return impl_ == nullptr ? "" : impl_->message; }

}  // namespace orl::bmp
