#pragma once

// What a decoder object holds between its calls: the source, the headers read once,
// an icon's directory, and the outcome of the last call.
#include <cstdio>
#include <memory>
#include <new>

#include <orlevane/bmp.h>

#include "common/reason.h"
#include "container/container.h"
#include "decode/header.h"
#include "decode/pipeline.h"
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
  bool stream = false;    // a stream: its pixel data is not read twice
  int decodedIndex = -1;  // the entry decoded, for its warnings
  int rowsDecoded = 0;  // whole rows the last decode delivered
  int lastIndex = -1;   // the entry the last options named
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
    if (!ValidOptions(options))
      return Record(Fail(Status::InvalidArgument, "an unknown pixel format, alpha mode or colour option"));
    lastIndex = options.imageIndex;
    if (Status s = Entry(options.imageIndex, out, resolved); s != Status::Ok) return s;
    ClearReason();
    return Record(CheckPixelLimit(out->header, options.maxPixels));
  }
};

// Checks the decoder's one decode, the options and the pixel limit, and finds the
// entry they name; records the failure. The caller marks the decode begun once it
// reads pixel data, so that a refusal before that leaves the decoder for another try.
Status BeginDecode(Decoder::Impl& d, const DecodeOptions& options, const Parsed*& parsed, int& entry);

// Decodes the pixels of the entry BeginDecode found: an animated cursor's frame, an
// icon's entry (refused first when it ends before its picture), else the file's.
Status DecodeEntry(Decoder::Impl& d, const Parsed& parsed, int entry, const DecodeOptions& options,
                   const Destination& out);

}  // namespace orl::bmp
