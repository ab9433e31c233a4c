// The output stage: each completed row is taken through the profile, premultiplied
// and converted to the caller's format while it is still in the cache.
#include "bmp_output.h"

#include <cstring>

#include "bmp_source.h"

namespace orl::bmp {

// Measures the caller's format, not the staged rows, which take 4 bytes a pixel until converted,
// or 8 when wide. A value outside the enumeration gives 0.
std::size_t FormatBytes(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8: return 4;
    case PixelFormat::Rgb8:
    case PixelFormat::Bgr8: return 3;
    case PixelFormat::Grey8: return 1;
    case PixelFormat::Rgba16: return 8;
  }
  return 0;
}

// Has to run before SetMask, whose clearing of direct_ it would overwrite, and before Bind, which
// reads the flags and scratch_ set here.
Status Output::Prepare(const OutputPlan& plan, const ProfileTransform* profile, bool wide, bool deferred,
                       bool bgra) {
  plan_ = plan;
  profile_ = profile;
  wide_ = wide;
  deferred_ = deferred;
  const std::size_t width = static_cast<std::size_t>(plan.width);
  const bool premultiply = plan.alpha == Alpha::Premultiplied;
  // A profile, present or still to come, is handed rows in RGBA order, so either one turns this
  // shortcut off and Convert swaps the channels afterwards.
  bgra_ = bgra && plan.format == PixelFormat::Bgra8 && profile == nullptr && !deferred;
  direct_ = (plan.format == PixelFormat::Rgba8 || bgra_) && !premultiply && profile == nullptr && !deferred && !wide;
  // Formats of 4 bytes a pixel are converted where the RGBA8 row lies; RGBA16 rows
  // are written there by the decoders themselves when they are wide.
  inPlace_ = FormatBytes(plan.format) == 4 || wide || (deferred && FormatBytes(plan.format) > 4);
  // A deferred RGBA16 picture needs no block: the 4n bytes of a staged row fit in the front of its
  // 8n-byte output row. direct_ implies 4 bytes a pixel and so inPlace_ as well, which is why no
  // scratch is missing when SetMask later clears direct_.
  if (direct_ || inPlace_) return Status::Ok;
  // Any other format: each row is decoded into a row of its own first, or, when
  // the rows wait for a profile that comes after them, every row.
  const std::size_t rows = deferred ? static_cast<std::size_t>(plan.height) : 1;
  // A deferred 64 x 64 picture takes 64 * 4 * 64 = 16384 bytes and just fits; 65 x 64 needs a
  // block. scratch_ then points into this object, which must stay put until its last row is done.
  if (width * 4 * rows <= sizeof local_) {
    scratch_ = local_;
    return Status::Ok;
  }
  block_.reset(NewBlock(width * 4 * rows, plan.hugePages && deferred));
  if (!block_) return Fail(Status::OutOfMemory, "no memory for %zu rows of %zu pixels", rows, width);
  scratch_ = block_.get();
  return Status::Ok;
}

void Output::Bind(RowTarget& target) {
  target.wide = wide_;
  target.bgra = bgra_;
  target.output = direct_ ? nullptr : this;
  target.scratch = nullptr;
  if (direct_ || inPlace_) {
    target.first = plan_.first;
    target.step = plan_.step;
  } else if (deferred_) {
    target.first = scratch_;
    target.step = static_cast<std::ptrdiff_t>(plan_.width) * 4;
  } else {
    // The single row is reused, so RowDone must convert it before the next row is decoded.
    target.scratch = scratch_;
  }
}

std::uint8_t* Output::StagedRow(int r) const {
  // Tested before deferred_, because deferred rows may also wait in the caller's buffer, spaced by
  // plan_.step instead of packed.
  if (inPlace_) return OutRow(r);
  if (deferred_) return scratch_ + static_cast<std::size_t>(r) * static_cast<std::size_t>(plan_.width) * 4;
  return scratch_;
}

void Output::Convert(std::uint8_t* p, int r) {
  const auto n = static_cast<std::size_t>(plan_.width);
  const bool premultiply = plan_.alpha == Alpha::Premultiplied;
  if (wide_) {
    if (premultiply) Premultiply16(p, n);
    return;
  }
  // Comes before the format change, since RGB and grey rows no longer carry the alpha it needs.
  if (premultiply) Premultiply8(p, n);
  switch (plan_.format) {
    case PixelFormat::Rgba8: break;
    case PixelFormat::Bgra8:
      if (!bgra_) SwapRedBlue(p, n);
      break;
    case PixelFormat::Rgba16:
      if (inPlace_) {
        ToRgba16(p, n);
      } else {
        ToRgba16(p, OutRow(r), n);
      }
      break;
    case PixelFormat::Rgb8: ToRgb8(p, OutRow(r), n, false); break;
    case PixelFormat::Bgr8: ToRgb8(p, OutRow(r), n, true); break;
    case PixelFormat::Grey8: ToGrey8(p, OutRow(r), n); break;
  }
}

void Output::RowDone(int r) {
  // Masks a deferred row before it is left waiting, as Finish applies no mask.
  if (mask_ != nullptr) ApplyIconMask(*mask_, StagedRow(r), r, plan_.width, wide_);
  if (deferred_) return;
  std::uint8_t* p = StagedRow(r);
  if (profile_ != nullptr && !wide_) profile_->Apply(p, static_cast<std::size_t>(plan_.width));
  Convert(p, r);
}

namespace {

// A palette's entries as decoded, looked up by value: each pixel of a palette
// picture is one of them.
class PaletteMap {
 public:
  // Open addressing with linear probing. At most 256 of the 1024 slots fill, so a probe always
  // meets a free one and ends. Equal entries share a slot and the last one's conversion wins.
  PaletteMap(const Palette& from, const Palette& to) {
    for (int i = 0; i < 256; ++i) {
      std::size_t slot = Hash(from.rgba[i]);
      while (used_[slot] && keys_[slot] != from.rgba[i]) slot = (slot + 1) & (kSlots - 1);
      used_[slot] = true;
      keys_[slot] = from.rgba[i];
      values_[slot] = to.rgba[i];
    }
  }

  std::uint32_t operator()(std::uint32_t v) const {
    for (std::size_t slot = Hash(v); used_[slot]; slot = (slot + 1) & (kSlots - 1))
      if (keys_[slot] == v) return values_[slot];
    // A value that is no entry comes back unchanged.
    return v;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  // Keeps the top 10 bits of the 32-bit product, 0 to 1023; the shift must change along with
  // kSlots.
  static std::size_t Hash(std::uint32_t v) { return (v * 0x9E3779B1u) >> 22; }

  std::uint32_t keys_[kSlots] = {};
  std::uint32_t values_[kSlots] = {};
  bool used_[kSlots] = {};
};

}  // namespace

void Output::Finish(const ProfileTransform* profile, const Palette* palette, const Palette* converted) {
  if (!deferred_) return;
  const auto n = static_cast<std::size_t>(plan_.width);
  std::unique_ptr<PaletteMap> map;
  // If the map cannot be allocated, the rows go through the profile pixel by pixel instead.
  if (palette != nullptr && converted != nullptr) map.reset(new (std::nothrow) PaletteMap(*palette, *converted));
  for (int r = 0; r < plan_.height; ++r) {
    std::uint8_t* p = StagedRow(r);
    if (map) {
      for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t v;
        std::memcpy(&v, p + 4 * x, 4);
        v = (*map)(v);
        std::memcpy(p + 4 * x, &v, 4);
      }
    } else if (profile != nullptr) {
      profile->Apply(p, n);
    }
    Convert(p, r);
  }
}

void Output::Transparent(int r, int x) {
  const auto n = static_cast<std::size_t>(plan_.width);
  const bool premultiply = plan_.alpha == Alpha::Premultiplied;
  for (int q = 0; q < r; ++q) {
    // Deferred rows are still RGBA8, so clearing alpha is enough: Convert premultiplies them
    // later. Rows past this branch have already been converted and are edited in the output
    // format.
    if (deferred_) {
      std::uint8_t* p = StagedRow(q);
      for (std::size_t i = 0; i < n; ++i) p[4 * i + 3] = 0;
      continue;
    }
    std::uint8_t* p = OutRow(q);
    const std::size_t bytes = FormatBytes(plan_.format);
    if (premultiply) {
      std::memset(p, 0, n * bytes);
    } else if (plan_.format == PixelFormat::Rgba8 || plan_.format == PixelFormat::Bgra8) {
      for (std::size_t i = 0; i < n; ++i) p[4 * i + 3] = 0;
    } else if (plan_.format == PixelFormat::Rgba16) {
      for (std::size_t i = 0; i < n; ++i) p[8 * i + 6] = p[8 * i + 7] = 0;
    }
  }
  if (x == 0) return;  // r may be the row past the last
  // Row r has not been through RowDone yet, so its pixels are changed where they are staged and
  // converted with the rest of the row.
  std::uint8_t* p = StagedRow(r);
  for (int i = 0; i < x; ++i) p[4 * i + 3] = 0;
}

void RowDone(Output& output, int r) { output.RowDone(r); }

void MakeTransparent(const RowTarget& target, int r, int x) {
  // Without an output the rows are direct: 4 bytes a pixel, alpha last and never premultiplied, so
  // colour can stay.
  if (target.output != nullptr) {
    target.output->Transparent(r, x);
    return;
  }
  for (int q = 0; q < r; ++q)
    for (int i = 0; i < target.width; ++i) target.Row(q)[4 * i + 3] = 0;
  for (int i = 0; i < x; ++i) target.Row(r)[4 * i + 3] = 0;
}

}  // namespace orl::bmp
