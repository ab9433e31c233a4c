// What an embedded ICC profile would cost Little CMS, judged from its tag table
// before the profile is opened. The library reads a tag when a transform needs it
// and evaluates the chain of stages it builds from it, once per sample of the
// table an optimised transform precalculates; tables with many inputs, chains of
// many stages (each stage of a multi-process element tag is inserted at the end
// of a list walked from its start) and segmented curves of many segments (each
// evaluated by a walk over them, for every entry of the curve's table) all cost
// out of proportion to the profile's size. A real profile has a few of each.
#include "common/byte_cursor.h"
#include "output/profile.h"

namespace orl::bmp {
namespace {

constexpr std::size_t kTagTable = 128;  // the tag count, then 12 bytes a tag

constexpr std::uint32_t Sig(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// A part of the profile, bounds checked: every read outside it gives false.
struct Span {
  const std::uint8_t* data;
  std::size_t size;

  bool Has(std::size_t offset, std::size_t n) const { return offset <= size && n <= size - offset; }
  Span Sub(std::size_t offset, std::size_t n) const { return Has(offset, n) ? Span{data + offset, n} : Span{data, 0}; }
};

// The grid of a table with `inputs` inputs, `points[i]` points along input i
// (one count for all when `step` is 0).
bool GridBounded(std::uint32_t inputs, const std::uint8_t* points, std::size_t step) {
  if (inputs > kMaxProfileLutInputs) return false;
  std::uint64_t total = 1;
  for (std::uint32_t i = 0; i < inputs; ++i) {
    total *= points[i * step];
    if (total > kMaxProfileGridPoints) return false;
  }
  return true;
}

// lut8Type and lut16Type: inputs, outputs, grid points, then the tables.
bool Lut1Bounded(Span tag) {
  if (!tag.Has(0, 11)) return true;  // too short to be read at all
  return GridBounded(tag.data[8], tag.data + 10, 0);
}

// lutAtoBType and lutBtoAType: inputs, outputs, then the offsets of their parts;
// the colour table's grid points, one byte per input, at its offset.
bool LutABBounded(Span tag) {
  if (!tag.Has(0, 32)) return true;
  const std::uint32_t inputs = tag.data[8];
  const std::uint32_t clut = LoadBigU32(tag.data + 24);
  if (clut == 0 || !tag.Has(clut, 16)) return inputs <= kMaxProfileLutInputs;
  return GridBounded(inputs, tag.data + clut, 1);
}

// A curve set element: one segmented curve per channel, each with its segment count.
bool CurveSetBounded(Span element) {
  if (!element.Has(0, 12)) return true;
  const std::uint32_t curves = LoadBigU16(element.data + 8);
  for (std::uint32_t i = 0; i < curves; ++i) {
    const std::size_t entry = 12 + 8 * std::size_t{i};
    if (!element.Has(entry, 8)) return true;
    const Span curve = element.Sub(LoadBigU32(element.data + entry), LoadBigU32(element.data + entry + 4));
    if (curve.Has(0, 10) && LoadBigU32(curve.data) == Sig("curf") && LoadBigU16(curve.data + 8) > kMaxProfileCurveSegments)
      return false;
  }
  return true;
}

// multiProcessElementsType: inputs, outputs, the element count, then each
// element's offset and size from the tag's start.
bool MultiProcessBounded(Span tag) {
  if (!tag.Has(0, 16)) return true;
  const std::uint32_t elements = LoadBigU32(tag.data + 12);
  if (elements > kMaxProfileStages) return false;
  for (std::uint32_t i = 0; i < elements; ++i) {
    const std::size_t entry = 16 + 8 * std::size_t{i};
    if (!tag.Has(entry, 8)) return true;
    const Span element = tag.Sub(LoadBigU32(tag.data + entry), LoadBigU32(tag.data + entry + 4));
    if (!element.Has(0, 12)) continue;
    switch (LoadBigU32(element.data)) {
      case Sig("cvst"):
        if (!CurveSetBounded(element)) return false;
        break;
      case Sig("clut"):
        // Inputs, outputs, then 16 bytes of grid points.
        if (element.Has(0, 28) && !GridBounded(LoadBigU16(element.data + 8), element.data + 12, 1)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool ProfileCostBounded(const std::uint8_t* profile, std::size_t size) {
  const Span all{profile, size};
  if (!all.Has(kTagTable, 4)) return false;
  const std::uint32_t tags = LoadBigU32(profile + kTagTable);
  if (tags > kMaxProfileTags) return false;
  for (std::uint32_t i = 0; i < tags; ++i) {
    const std::size_t entry = kTagTable + 4 + 12 * std::size_t{i};
    if (!all.Has(entry, 12)) return false;
    // A tag outside the profile is one Little CMS never reads.
    const Span tag = all.Sub(LoadBigU32(profile + entry + 4), LoadBigU32(profile + entry + 8));
    if (!tag.Has(0, 8)) continue;
    bool bounded = true;
    switch (LoadBigU32(tag.data)) {
      case Sig("mft1"):
      case Sig("mft2"):
        bounded = Lut1Bounded(tag);
        break;
      case Sig("mAB "):
      case Sig("mBA "):
        bounded = LutABBounded(tag);
        break;
      case Sig("mpet"):
        bounded = MultiProcessBounded(tag);
        break;
      default:
        break;
    }
    if (!bounded) return false;
  }
  return true;
}

}  // namespace orl::bmp
