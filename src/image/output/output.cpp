// The output stage: each completed row is taken through the profile, premultiplied
// and converted to the caller's format while it is still in the cache.
#include "output/output.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "common/cpu_level.h"
#include "common/memory_block.h"
#include "common/reason.h"
#include "common/test_hooks.h"
#include "container/container.h"
#include "output/convert.h"
#include "output/profile.h"

namespace orl::bmp {

namespace {
std::atomic<std::uint64_t> g_nonTemporalBytes{kNonTemporalBytes};
}  // namespace

bool StoresNonTemporal(std::uint64_t bytes) {
#ifdef __SSE2__
  return bytes >= g_nonTemporalBytes.load(std::memory_order_relaxed);
#else
  (void)bytes;
  return false;
#endif
}

void SetNonTemporalBytes(std::uint64_t bytes) noexcept {
  g_nonTemporalBytes.store(bytes == 0 ? kNonTemporalBytes : bytes, std::memory_order_relaxed);
}

Status Output::Prepare(const OutputPlan& plan, const ProfileTransform* profile, bool wide, bool deferred,
                       bool bgra) {
  plan_ = plan;
  profile_ = profile;
  wide_ = wide;
  deferred_ = deferred && plan.sink == nullptr;
  deferred = deferred_;
  stopped_ = false;
  nonTemporal_ = plan.nonTemporal && !deferred && plan.sink == nullptr;
  const std::size_t width = static_cast<std::size_t>(plan.width);
  const bool premultiply = plan.alpha == Alpha::Premultiplied;
  bgra_ = bgra && plan.format == PixelFormat::Bgra8 && profile == nullptr && !deferred;
  direct_ = (plan.format == PixelFormat::Rgba8 || bgra_) && !premultiply && profile == nullptr && !deferred &&
            !wide && !plan.stageRows;
  // Formats of 4 bytes a pixel are converted where the RGBA8 row lies; RGBA16 rows
  // are written there by the decoders themselves when they are wide.
  inPlace_ = !plan.stageRows && (FormatBytes(plan.format) == 4 || wide || (deferred && FormatBytes(plan.format) > 4));
  if (plan.sink != nullptr) {
    // Row mode: every row is made in a row of the stage's own and leaves from there,
    // or from the one row of the caller's format it is converted into.
    direct_ = inPlace_ = false;
    passThrough_ = wide || ((plan.format == PixelFormat::Rgba8 || bgra_) && FormatBytes(plan.format) == 4);
    const std::size_t rowBytes = width * std::max<std::size_t>(4, FormatBytes(plan.format)) + kRowSlack;
    const std::size_t bytes = (plan.stageRows ? 2 : 1) * rowBytes;
    if (bytes <= sizeof local_) {
      scratch_ = local_;
      return Status::Ok;
    }
    block_.reset(NewBlock(bytes, false));
    if (!block_) return Fail(Status::OutOfMemory, "no memory for a row of %zu pixels", width);
    scratch_ = block_.get();
    return Status::Ok;
  }
  if (direct_ || inPlace_) return Status::Ok;
  // Any other format: each row is decoded into a row of its own first, or, when
  // the rows wait for a profile that comes after them, every row.
  // Run-length rows may be made in one row while the last one leaves.
  const std::size_t rows = deferred ? static_cast<std::size_t>(plan.height) : 1;
  const std::size_t rowBytes = width * std::max<std::size_t>(4, FormatBytes(plan.format));
  const std::size_t bytes = plan.stageRows && !deferred ? 2 * (rowBytes + kRowSlack) : width * 4 * rows + kRowSlack;
  if (bytes <= sizeof local_) {
    scratch_ = local_;
    return Status::Ok;
  }
  block_.reset(NewBlock(bytes, plan.hugePages && deferred));
  if (!block_) return Fail(Status::OutOfMemory, "no memory for %zu rows of %zu pixels", rows, width);
  scratch_ = block_.get();
  return Status::Ok;
}

void Output::Bind(RowTarget& target) {
  target.wide = wide_;
  target.bgra = bgra_;
  target.output = direct_ ? nullptr : this;
  target.scratch = nullptr;
  target.nonTemporal = direct_ && nonTemporal_;
  target.slack = 0;
  // Rows leave in pieces only as they are: not through an icon's mask, which takes
  // whole rows.
  pieces_ = nonTemporal_ && !direct_ && !inPlace_ && !deferred_ && mask_ == nullptr;
  // RGBA8 rows as they are (BGRA8 as the palette was given), and rows of palette
  // entries in any format, are sent out by the decoder itself. (Palette entries are
  // opaque, and the pixels a stream skips black: premultiplying changes neither.)
  const bool asTheyAre = (plan_.format == PixelFormat::Rgba8 || bgra_) && plan_.alpha != Alpha::Premultiplied;
  sends_ = pieces_ && WideVectors() && plan_.stageRows && profile_ == nullptr && (asTheyAre || plan_.paletteRuns) &&
           plan_.format != PixelFormat::Index8;
  if (sends_) {
    pieces_ = false;
    target.sends = true;
    target.sendFormat = asTheyAre || FormatBytes(plan_.format) == 4 ? PixelFormat::Rgba8 : plan_.format;
    target.spare = scratch_ + static_cast<std::size_t>(plan_.width) * std::max<std::size_t>(4, FormatBytes(plan_.format)) +
                   kRowSlack;
    target.sendFirst = plan_.first;
    target.sendStep = plan_.step;
  }
  target.pieces = pieces_;
  if (direct_ || inPlace_) {
    target.first = plan_.first;
    target.step = plan_.step;
  } else if (deferred_) {
    target.first = scratch_;
    target.step = static_cast<std::ptrdiff_t>(plan_.width) * 4;
    target.slack = kRowSlack;
  } else {
    target.scratch = scratch_;
    target.slack = kRowSlack;
  }
}

std::uint8_t* Output::StagedRow(int r) const {
  if (inPlace_) return OutRow(r);
  if (deferred_) return scratch_ + static_cast<std::size_t>(r) * static_cast<std::size_t>(plan_.width) * 4;
  return scratch_;
}

void Output::Convert(std::uint8_t* p, int r, std::size_t from, std::size_t to) {
  const std::size_t n = to - from;
  const bool premultiply = plan_.alpha == Alpha::Premultiplied;
  if (wide_) {
    if (premultiply) Premultiply16(p + 8 * from, n);
    return;
  }
  p += 4 * from;
  if (profile_ != nullptr && !deferred_) profile_->Apply(p, n);
  if (premultiply) Premultiply8(p, n);
  if (passThrough_) return;
  std::uint8_t* out = OutRow(r) + FormatBytes(plan_.format) * from;
  switch (plan_.format) {
    case PixelFormat::Rgba8:
      if (!inPlace_) CopyRow(p, out, 4 * n, nonTemporal_);
      break;
    case PixelFormat::Bgra8:
      if (inPlace_) {
        if (!bgra_) SwapRedBlue(p, n);
      } else if (bgra_) {
        CopyRow(p, out, 4 * n, nonTemporal_);
      } else {
        SwapRedBlue(p, out, n, nonTemporal_);
      }
      break;
    case PixelFormat::Rgba16:
      if (inPlace_) {
        ToRgba16(p, n);
      } else {
        ToRgba16(p, out, n, nonTemporal_);
      }
      break;
    case PixelFormat::Rgb8: ToRgb8(p, out, n, false, nonTemporal_); break;
    case PixelFormat::Bgr8: ToRgb8(p, out, n, true, nonTemporal_); break;
    case PixelFormat::Grey8: ToGrey8(p, out, n, nonTemporal_); break;
    case PixelFormat::Index8: ToIndex8(p, out, n); break;
  }
}

void Output::Deliver(int r) {
  const std::uint8_t* row = passThrough_ ? StagedRow(r) : OutRow(r);
  const int y = plan_.topDown ? r : plan_.height - 1 - r;
  if (plan_.sink(plan_.user, y, row) != 0) stopped_ = true;
}

void Output::RowDone(int r) {
  if (sends_ || stopped_) return;
  if (mask_ != nullptr) mask_->Apply(StagedRow(r), r, plan_.width, wide_);
  if (deferred_) return;
  Convert(StagedRow(r), r, done_, static_cast<std::size_t>(plan_.width));
  done_ = 0;
  if (plan_.sink != nullptr) Deliver(r);
}

void Output::RowPiece(int r, int x) {
  if (!pieces_) return;
  // A piece ends where a 64-byte line of the caller's row begins, so that no line
  // is written in two goes (each with a read of the line first).
  const std::size_t bytes = FormatBytes(plan_.format);
  const auto start = reinterpret_cast<std::uintptr_t>(OutRow(r));
  std::uintptr_t end = (start + bytes * static_cast<std::size_t>(x)) & ~std::uintptr_t{63};
  // A pixel of 3 bytes begins with a line every third line; other sizes always or never.
  for (int tries = 0; tries < 3 && end > start && (end - start) % bytes != 0; ++tries) end -= 64;
  if (end <= start || (end - start) % bytes != 0) return;
  const std::size_t upTo = (end - start) / bytes;
  if (upTo <= done_) return;
  Convert(StagedRow(r), r, done_, upTo);
  done_ = upTo;
}

namespace {

// A palette's entries as decoded, looked up by value: each pixel of a palette
// picture is one of them.
class PaletteMap {
 public:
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
    return v;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static std::size_t Hash(std::uint32_t v) { return (v * 0x9E3779B1u) >> 22; }

  std::uint32_t keys_[kSlots] = {};
  std::uint32_t values_[kSlots] = {};
  bool used_[kSlots] = {};
};

}  // namespace

void Output::Finish(const ProfileTransform* profile, const Palette* palette, const Palette* converted, int rows) {
  if (!deferred_) return;
  const auto n = static_cast<std::size_t>(plan_.width);
  std::unique_ptr<PaletteMap> map;
  if (palette != nullptr && converted != nullptr) map.reset(new (std::nothrow) PaletteMap(*palette, *converted));
  for (int r = 0; r < rows; ++r) {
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
    Convert(p, r, 0, n);
  }
}

void Output::Transparent(int r, int x) {
  const auto n = static_cast<std::size_t>(plan_.width);
  const bool premultiply = plan_.alpha == Alpha::Premultiplied;
  // In row mode the rows before r have left already, opaque.
  for (int q = 0; q < r && plan_.sink == nullptr; ++q) {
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
  std::uint8_t* p = StagedRow(r);
  for (int i = 0; i < x; ++i) {
    if (wide_) {
      p[8 * i + 6] = p[8 * i + 7] = 0;
    } else {
      p[4 * i + 3] = 0;
    }
  }
}

void RowDone(Output& output, int r) { output.RowDone(r); }
void RowPiece(Output& output, int r, int x) { output.RowPiece(r, x); }

void MakeTransparent(const RowTarget& target, int r, int x) {
  if (target.output != nullptr) {
    target.output->Transparent(r, x);
    return;
  }
  for (int q = 0; q < r; ++q)
    for (int i = 0; i < target.width; ++i) target.Row(q)[4 * i + 3] = 0;
  for (int i = 0; i < x; ++i) target.Row(r)[4 * i + 3] = 0;
}

}  // namespace orl::bmp
