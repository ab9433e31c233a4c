// The icon writer's C interface: the entries translated, then the C++ writer.
#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "capi/c_enums.h"
#include "common/reason.h"
#include "encode/icon_encoder.h"
#include "encode/message.h"

namespace {

using orl::bmp::EntryKind;
using orl::bmp::IconEntry;
using orl::bmp::PixelFormat;
using orl::bmp::Status;

using orl::bmp::capi::InRange;
using orl::bmp::capi::RawValue;

// The C entries as C++ ones, in a block of their own (null without memory). Values
// outside the enums stay as they are: the writer refuses them.
std::unique_ptr<IconEntry[]> Translate(const orl_bmp_icon_entry* c, std::uint32_t count) {
  std::unique_ptr<IconEntry[]> entries(new (std::nothrow) IconEntry[count]);
  if (!entries) return entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    IconEntry& e = entries[i];
    e.pixels = c[i].pixels;
    e.stride = c[i].stride;
    e.width = c[i].width;
    e.height = c[i].height;
    e.format = InRange(c[i].format, ORL_BMP_RGBA16) ? static_cast<PixelFormat>(RawValue(c[i].format))
                                                    : static_cast<PixelFormat>(255);
    e.kind = InRange(c[i].kind, ORL_BMP_ENTRY_PNG) ? static_cast<EntryKind>(RawValue(c[i].kind))
                                                   : static_cast<EntryKind>(255);
    e.hotspotX = c[i].hotspot_x;
    e.hotspotY = c[i].hotspot_y;
  }
  return entries;
}

// The arguments a C caller can get wrong before there is anything to translate; the
// reason of a refusal is the encode message.
Status Entries(const orl_bmp_icon_entry* entries, uint32_t count, std::unique_ptr<IconEntry[]>& out) {
  orl::bmp::ClearReason();
  if (entries == nullptr) return orl::bmp::Fail(Status::InvalidArgument, "no entries");
  if (count < 1 || count > 65535)
    return orl::bmp::Fail(Status::InvalidArgument, "%u entries; an icon holds 1 to 65535", count);
  out = Translate(entries, count);
  if (!out) return orl::bmp::Fail(Status::OutOfMemory, "no memory for %u entries", count);
  return Status::Ok;
}

void* Allocate(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }
void Release(void* p) { std::free(p); }

}  // namespace

extern "C" {

orl_bmp_status orl_bmp_encode_icon_file(const char* filename_utf8, const orl_bmp_icon_entry* entries, uint32_t count,
                                        int cursor) {
  std::unique_ptr<IconEntry[]> e;
  if (Status s = Entries(entries, count, e); s != Status::Ok)
    return static_cast<orl_bmp_status>(orl::bmp::FinishEncode(s));
  return static_cast<orl_bmp_status>(orl::bmp::EncodeIconFile(filename_utf8, e.get(), count, cursor != 0));
}

orl_bmp_status orl_bmp_encode_icon_memory(void** out, size_t* out_size, const orl_bmp_icon_entry* entries,
                                          uint32_t count, int cursor) {
  std::unique_ptr<IconEntry[]> e;
  if (Status s = Entries(entries, count, e); s != Status::Ok)
    return static_cast<orl_bmp_status>(orl::bmp::FinishEncode(s));
  return static_cast<orl_bmp_status>(
      orl::bmp::EncodeIconBlock(out, out_size, e.get(), count, cursor != 0, Allocate, Release));
}

}  // extern "C"
