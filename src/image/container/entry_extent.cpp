// Where an icon's entry ends. Some writers state an entry's size too small (a few
// bytes, or the rows without the palette); its picture is read from the bytes that
// follow it when the file holds them before the next entry begins.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>

#include "common/reason.h"
#include "container/container.h"

namespace orl::bmp {
namespace {

// `v` with its thousands grouped: "1,064".
void Grouped(std::uint64_t v, char (&out)[32]) {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%" PRIu64, v);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out[k++] = ',';
    out[k++] = digits[i];
  }
  out[k] = '\0';
}

}  // namespace

EntryNeeds PictureNeeds(const Parsed& parsed, std::uint64_t room) {
  const Header& h = parsed.header;
  EntryNeeds needs;
  if (!parsed.iconMask) return needs;  // a PNG stream: its stated size
  const std::uint64_t rows = StoredStride(h) * static_cast<std::uint64_t>(h.height);
  // A mask where the profile lies is taken as absent.
  const std::uint64_t mask = IconMaskOverlapsProfile(h) ? 0 : IconMaskBytes(h);
  const std::uint64_t pixels = std::uint64_t{h.dataOffset} + rows;
  // A 32-bit picture may lack its mask.
  needs.least = h.bitCount == 32 ? pixels : pixels + mask;
  needs.most = pixels + mask <= room ? pixels + mask : needs.least;
  return needs;
}

void IconFile::SettleExtent(int index, Parsed& scratch) {
  Record& r = entries_[index];
  r.extent = r.size;
  r.needed = 0;
  WindowSource all(*source_, r.offset, r.room);
  if (ParsePacked(all, UINT64_MAX, DibKind::Icon, scratch) != Status::Ok) return;
  const EntryNeeds needs = PictureNeeds(scratch, r.room);
  r.needed = needs.least;
  // An entry that holds what it must is read as stated, whatever lies after it.
  if (needs.least > r.size && needs.least <= r.room) r.extent = needs.most;
}

Status IconFile::CheckEnd(int index) const {
  const Record& r = entries_[index];
  if (r.needed <= r.extent) return Status::Ok;
  char end[32], needed[32];
  Grouped(r.extent, end);
  Grouped(r.needed, needed);
  return Fail(Status::Truncated, "%s entry %d ends at byte %s of its %s", cursor_ ? "cursor" : "icon", index, end,
              needed);
}

}  // namespace orl::bmp
