// The description an ICC profile gives itself: its 'desc' tag, as ICC v2 stores it
// (textDescriptionType: a count and that many ASCII bytes) or v4 does
// (multiLocalizedUnicodeType: records of UTF-16BE text; the first record's, or the
// English one's). Every read stays inside the profile.
#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace orl::cli {
namespace {

std::uint32_t Big32(const std::vector<std::uint8_t>& p, std::size_t at) {
  return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 | std::uint32_t{p[at + 2]} << 8 | p[at + 3];
}

bool Has(const std::vector<std::uint8_t>& p, std::uint64_t at, std::uint64_t n) { return at <= p.size() && n <= p.size() - at; }

constexpr std::uint32_t Sig(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Printable ASCII kept, anything else a '?'; at most 200 characters.
void Put(std::string& out, std::uint32_t c) {
  if (out.size() >= 200) return;
  out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
}

std::string TextDescription(const std::vector<std::uint8_t>& p, std::size_t at, std::size_t size) {
  if (size < 12) return "";
  const std::uint32_t count = Big32(p, at + 8);
  std::string out;
  for (std::uint64_t i = 0; i < count && i < size - 12 && p[at + 12 + i] != 0; ++i) Put(out, p[at + 12 + i]);
  return out;
}

std::string Localized(const std::vector<std::uint8_t>& p, std::size_t at, std::size_t size) {
  if (size < 16) return "";
  const std::uint32_t records = Big32(p, at + 8), recordSize = Big32(p, at + 12);
  if (recordSize < 12) return "";
  std::uint64_t chosen = 0;
  bool found = false;
  for (std::uint64_t r = 0; r < records && 16 + (r + 1) * recordSize <= size; ++r) {
    const std::size_t e = at + 16 + static_cast<std::size_t>(r * recordSize);
    if (!found || (p[e] == 'e' && p[e + 1] == 'n')) chosen = e, found = true;
    if (p[e] == 'e' && p[e + 1] == 'n') break;
  }
  if (!found) return "";
  const std::uint64_t length = Big32(p, chosen + 4), offset = Big32(p, chosen + 8);
  if (offset > size || length > size - offset) return "";
  std::string out;
  for (std::uint64_t i = 0; i + 1 < length; i += 2) {
    const std::uint32_t c = std::uint32_t{p[at + offset + i]} << 8 | p[at + offset + i + 1];
    if (c == 0) break;
    Put(out, c);
  }
  return out;
}

}  // namespace

std::string ProfileDescription(const std::vector<std::uint8_t>& profile) {
  // The header is 128 bytes, then the tag count and 12 bytes a tag.
  if (!Has(profile, 128, 4)) return "";
  const std::uint32_t tags = Big32(profile, 128);
  for (std::uint64_t t = 0; t < tags && Has(profile, 132 + 12 * t, 12); ++t) {
    const std::size_t e = static_cast<std::size_t>(132 + 12 * t);
    if (Big32(profile, e) != Sig("desc")) continue;
    const std::uint32_t offset = Big32(profile, e + 4), size = Big32(profile, e + 8);
    if (!Has(profile, offset, size) || size < 8) return "";
    const std::uint32_t type = Big32(profile, offset);
    if (type == Sig("desc")) return TextDescription(profile, offset, size);
    if (type == Sig("mluc")) return Localized(profile, offset, size);
    return "";
  }
  return "";
}

}  // namespace orl::cli
